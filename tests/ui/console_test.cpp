/*
 * Checks the console layer by calling its functions against a fake terminal and a fake clock and
 * comparing the bytes, keys and call counts that come out. Drawing calls change a screen held in
 * memory; a wait or a due refresh turns the changes into one write, which the tests collect with
 * take_output. Presenting begins with the first clear_screen, so most drawing tests clear and
 * present once before they measure anything. Keys go the other way: type() queues raw bytes, and
 * key_waiting and read_key give back the decoded codes. The console's state is global, shared by
 * free functions, and console_reset_for_tests returns it to its start.
 */
#include "ui/console.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "base/waiter.h"
#include "support/console_fakes.h"
#include "ui/terminal.h"
#include "ui/text_screen.h"

namespace quern {
namespace {

// How a frame drawn whole begins: cursor hidden, colours reset, cursor home, screen erased. A
// frame of changes also begins by hiding the cursor, so the tests match all four sequences to tell
// the two apart.
constexpr char kWholeFrame[] = "\x1b[?25l\x1b[0m\x1b[H\x1b[2J";

// Present what is pending, without waiting.
std::string present(FakeTerminal& terminal) {
  // A wait of 0 returns at once but still presents, which makes it the way to force a frame here.
  wait_for_input(0);
  return terminal.take_output();
}

// Tries each call that could present (the refresh, a wait, a blocking key read) before any clear.
// The write count is checked beside the output because a write of no bytes would leave the output
// empty too.
TEST_F(ConsoleTest, NothingIsPresentedBeforeTheFirstClear) {
  console_start();
  set_text_colour(15);
  output_text("drawn before the screen phase");
  beep();
  refresh_screen_if_due();
  wait_for_input(0);
  terminal.type("k");
  EXPECT_EQ(read_key(), 'k');
  EXPECT_EQ(terminal.take_output(), "");
  EXPECT_EQ(terminal.write_calls, 0);

  clear_screen();
  output_text("now");
  const std::string first = present(terminal);
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(first.rfind(kWholeFrame, 0), 0u) << "the first frame is drawn whole";
  EXPECT_NE(first.find("now"), std::string::npos);
  EXPECT_NE(first.find('\a'), std::string::npos) << "the bell asked for earlier";
  EXPECT_EQ(terminal.write_calls, 1);
}

TEST_F(ConsoleTest, EachFrameIsOneWriteOfTheChanges) {
  clear_screen();
  present(terminal);
  // The first frame has already been written, so writes are counted from here.
  const int writes = terminal.write_calls;
  set_text_position(3, 3);
  output_text("abc");
  set_text_position(20, 70);
  output_text("def");
  // Each changed run gets one move to its row and column, counted from 1. No move follows "def"
  // because the cursor already stands behind it, at column 73.
  EXPECT_EQ(present(terminal), "\x1b[?25l\x1b[3;3Habc\x1b[20;70Hdef\x1b[?25h");
  EXPECT_EQ(terminal.write_calls, writes + 1);
  EXPECT_EQ(present(terminal), "");
  EXPECT_EQ(terminal.write_calls, writes + 1) << "an empty frame is not written";
}

// A frame looks only at the rows changed since the last one; changes that touch every row
// (a clear in colours, the screen scrolling) must reach the terminal whole.
TEST_F(ConsoleTest, ChangesToEveryRowReachTheNextFrame) {
  clear_screen();
  present(terminal);
  set_background_colour(1);
  clear_screen();
  const std::string cleared = present(terminal);
  // Blanks in a colour must be sent as spaces, at least 25 * 80 = 2000 of them; an erase sequence
  // in their place would fail here.
  EXPECT_GE(std::count(cleared.begin(), cleared.end(), ' '), 25 * 80) << "every cell blue";

  set_text_position(1, 1);
  output_text("top");
  present(terminal);
  set_text_position(25, 1);
  output_text("\n");  // scrolls the screen: "top" leaves, row 1 is blank again
  const std::string scrolled = present(terminal);
  // Three blanks at row 1, column 1 overwrite the three letters of "top" on the terminal.
  EXPECT_NE(scrolled.find("\x1b[1;1H   "), std::string::npos) << scrolled;
}

TEST_F(ConsoleTest, RefreshPresentsOnlyWhenTheLastFrameIsOld) {
  clear_screen();
  present(terminal);
  const int writes = terminal.write_calls;
  for (int i = 0; i < 1000; ++i) {
    set_text_position(10, static_cast<int16_t>(1 + i % 80));
    output_text(i % 2 ? "x" : "y");
    refresh_screen_if_due();
  }
  // The slack of 3 allows for frames that fall due while the 1000 passes run.
  EXPECT_LE(terminal.write_calls, writes + 3) << "a write per byte would drown the terminal";

  // Once a frame is due, the clock is looked at again within a hundred bytes' passes.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  set_text_position(11, 1);
  output_text("z");
  for (int i = 0; i < 100; ++i) refresh_screen_if_due();
  // Takes the output directly: present() would wait, and so draw the frame that the refresh calls
  // alone must have drawn.
  EXPECT_NE(terminal.take_output().find('z'), std::string::npos);
}

TEST_F(ConsoleTest, ResizeAndFailedWriteDrawTheNextFrameWhole) {
  clear_screen();
  output_text("kept");
  present(terminal);

  terminal.set_size(30, 100);
  const std::string resized = present(terminal);
  EXPECT_EQ(resized.rfind(kWholeFrame, 0), 0u);
  EXPECT_NE(resized.find("kept"), std::string::npos);

  // After a failed write nobody knows what the terminal shows, so changes alone no longer suffice.
  // Nothing is drawn between the failure and the next present, yet that frame must come, whole and
  // with the "!" that was lost.
  terminal.set_write_fails(true);
  output_text("!");
  present(terminal);
  terminal.set_write_fails(false);
  const std::string after_failure = present(terminal);
  EXPECT_EQ(after_failure.rfind(kWholeFrame, 0), 0u);
  EXPECT_NE(after_failure.find("kept!"), std::string::npos);
}

TEST_F(ConsoleTest, TerminalTooSmallShowsANoticeOverTheTopRowWhileItIs) {
  clear_screen();
  set_background_colour(1);
  set_text_colour(15);
  output_text("Banner row");
  // An arbitrary field away from the top row, so that a cursor left behind the notice would be
  // noticed below.
  set_text_position(4, 38);
  present(terminal);

  terminal.set_size(20, 60);
  const std::string small = present(terminal);
  // set_size takes rows first, while the notice names columns first: 20 rows and 60 columns read
  // 60x20.
  EXPECT_NE(small.find("Terminal 60x20 is too small: Quern needs 80x24"), std::string::npos)
      << small;
  EXPECT_EQ(small.find("Banner"), std::string::npos) << small;
  EXPECT_TRUE(small.ends_with("\x1b[4;38H\x1b[?25h")) << "the cursor stays in its field";
  // The notice is laid over the frame and not stored in the screen, which is how the banner can
  // come back once the terminal has grown.
  EXPECT_EQ(screen().row_text(1).substr(0, 10), "Banner row") << "only the frame carries it";
  output_text("x");
  EXPECT_EQ(present(terminal).find("too small"), std::string::npos) << "drawn once";

  // Cut to the columns the terminal shows.
  terminal.set_size(25, 30);
  const std::string narrow = present(terminal);
  // Exactly 30 characters, the last being the Q of "Quern". The 25 rows would do, so too few
  // columns alone bring the notice.
  EXPECT_NE(narrow.find("Terminal 30x25 is too small: Q"), std::string::npos) << narrow;
  EXPECT_EQ(narrow.find("Quern"), std::string::npos) << narrow;

  terminal.set_size(25, 80);
  const std::string whole = present(terminal);
  EXPECT_NE(whole.find("Banner row"), std::string::npos) << whole;
  EXPECT_EQ(whole.find("too small"), std::string::npos) << whole;

  // The last frame leaves the terminal clear for the final message.
  terminal.set_size(20, 60);
  present(terminal);
  set_background_colour(kTerminalDefault);
  set_text_colour(kTerminalDefault);
  clear_screen();
  console_finish();
  EXPECT_EQ(terminal.take_output().find("too small"), std::string::npos);
}

TEST_F(ConsoleTest, AsciiTerminalGetsStandIns) {
  terminal.set_utf8(false);
  clear_screen();
  output_text("\xcd\xcd");
  EXPECT_NE(present(terminal).find("=="), std::string::npos);
}

TEST_F(ConsoleTest, BeepRingsOnceInTheNextFrame) {
  clear_screen();
  present(terminal);
  beep();
  beep();
  // Two requests merge into one bell, and a frame with nothing else to say carries no cursor
  // sequences.
  EXPECT_EQ(present(terminal), "\a");
  EXPECT_EQ(present(terminal), "");
}

TEST_F(ConsoleTest, KeysAreDecodedAndKeyWaitingConsumesNothing) {
  terminal.type("a\r");
  EXPECT_EQ(key_waiting(), 1);
  EXPECT_EQ(key_waiting(), 1);
  EXPECT_EQ(read_key(), 'a');
  EXPECT_EQ(read_key(), 13);
  EXPECT_EQ(key_waiting(), 0);

  terminal.type("\x1b[A");
  const uint8_t first = read_key();
  // An arrow key takes two reads: a prefix of 0 or 0xE0, then the key's scan code, 72 for up and
  // 75 for left.
  EXPECT_TRUE(first == 0 || first == 0xE0) << int{first};
  EXPECT_EQ(read_key(), 72);

  // A sequence split over two reads still makes one key.
  terminal.type("\x1b");
  terminal.type("[D");
  const uint8_t split = read_key();
  EXPECT_TRUE(split == 0 || split == 0xE0) << int{split};
  EXPECT_EQ(read_key(), 75);
}

TEST_F(ConsoleTest, ReadKeyWaitsForTheKeyAndPresentsFirst) {
  clear_screen();
  output_text("prompt");
  // The key is typed only from inside the wait, and the expectation there fixes the order: the
  // prompt must be out before the program blocks.
  terminal.on_idle = [](FakeTerminal& t) {
    EXPECT_NE(t.take_output().find("prompt"), std::string::npos);
    t.type("y");
  };
  EXPECT_EQ(read_key(), 'y');
  EXPECT_GE(terminal.wait_calls, 1);
}

TEST_F(ConsoleTest, LoneEscapeBecomesEscapeAfterTheQuietTime) {
  terminal.type("\x1b");
  EXPECT_EQ(key_waiting(), 0) << "it may still be the start of a sequence";
  EXPECT_EQ(read_key(), 27);
  // A timeout of 0 would turn the wait into a busy loop.
  EXPECT_GE(terminal.last_wait_timeout, 1);
  EXPECT_LE(terminal.last_wait_timeout, 11) << "waits the quiet time, not forever";
  EXPECT_EQ(key_waiting(), 0);

  // Polling alone lets it expire too, as the monitoring loop does.
  terminal.type("\x1b");
  int polls = 0;
  // The limit of 1000 polls, about a millisecond apart, ends the loop even if the Escape never
  // expires.
  while (key_waiting() == 0 && polls < 1000) {
    ++polls;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(read_key(), 27);
}

TEST_F(ConsoleTest, WaitIsShortenedWhileAPartialSequenceIsHeld) {
  terminal.type("\x1b[");
  // Takes the two bytes in, so that a partial sequence is already held when the wait works out its
  // timeout: 60000 must shrink to 11 or less.
  key_waiting();
  wait_for_input(60000);
  EXPECT_LE(terminal.last_wait_timeout, 11);
  EXPECT_GE(terminal.last_wait_timeout, 1);
}

TEST_F(ConsoleTest, BackspaceIsTheTerminalsEraseCharacter) {
  terminal.set_erase(0x17);
  console_start();
  terminal.type("\x17\x7f\x08");
  // The terminal's own erase character, 0x17 here, is accepted beside 0x7f and 0x08; each of the
  // three gives 8.
  EXPECT_EQ(read_key(), 8);
  EXPECT_EQ(read_key(), 8);
  EXPECT_EQ(read_key(), 8);
}

TEST_F(ConsoleTest, IdlePassReadsTheKeyboardOnlyWhenTheWaitFoundKeys) {
  wait_for_input(0);
  // Counted after the wait, so that a read made by the wait itself does not matter.
  const int reads = terminal.read_calls;
  EXPECT_EQ(key_waiting(), 0);
  EXPECT_EQ(key_waiting(), 0);
  EXPECT_EQ(terminal.read_calls, reads) << "the wait has just found the keyboard empty";

  terminal.type("q");
  wait_for_input(0);
  EXPECT_EQ(key_waiting(), 1);
  EXPECT_EQ(read_key(), 'q');
}

TEST_F(ConsoleTest, KeyboardIsLookedAtWhileInputStreamsWithoutWaits) {
  key_waiting();
  terminal.type("s");
  // No wait in between, as while serial bytes keep coming: the key is still seen.
  int passes = 0;
  // With no wait to report the key, key_waiting must look at the keyboard by itself within 200
  // polls.
  while (key_waiting() == 0 && passes < 200) {
    ++passes;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(read_key(), 's');
}

TEST_F(ConsoleTest, TerminationSignalEndsEveryWaitForAKey) {
  EXPECT_EQ(termination_signal(), 0);
  terminal.type("x");
  record_termination_signal(SIGTERM);
  EXPECT_EQ(termination_signal(), SIGTERM);
  EXPECT_EQ(key_waiting(), 1);
  // The signal goes before the "x" typed earlier, and Escape comes again on the next read, so code
  // that asks for key after key keeps getting it.
  EXPECT_EQ(read_key(), 27);
  EXPECT_EQ(read_key(), 27);
}

TEST_F(ConsoleTest, RecordedTerminationSignalEndsAWaitAtOnce) {
  record_termination_signal(SIGTERM);
  wait_for_input();
  // The wait has no timeout, so it must notice the signal before it asks the terminal to wait at
  // all.
  EXPECT_EQ(terminal.wait_calls, 0);
}

TEST_F(ConsoleTest, SignalDuringABlockingReadGivesEscape) {
  terminal.on_idle = [](FakeTerminal&) { record_termination_signal(SIGHUP); };
  EXPECT_EQ(read_key(), 27);
  EXPECT_EQ(termination_signal(), SIGHUP);
}

// Lines read at every byte wait often: their waits present the screen only once the frame
// interval is over, and a wait with nothing else to end it ends then, with the frame.
TEST_F(ConsoleTest, WaitWhileStreamingPresentsOnlyWhenTheFrameIsDue) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  Waiter& waiter = program_waiter();
  const WaitHandle line = waiter.add();
  waiter.watch(line, fds[0]);
  clear_screen();
  // Presents a frame now, so that the frame interval starts just before the streaming wait.
  wait_for_input(0);
  terminal.take_output();
  ASSERT_EQ(write(fds[1], "b", 1), 1);
  set_text_position(10, 1);
  output_text("x");
  wait_for_input_while_streaming();
  EXPECT_TRUE(waiter.ready(line));
  EXPECT_EQ(terminal.take_output().find('x'), std::string::npos) << "the last frame is recent";
  char byte = 0;
  // Drains the pipe; with the byte left in it the next wait would end for the line and not for the
  // frame.
  ASSERT_EQ(read(fds[0], &byte, 1), 1);
  const auto start = std::chrono::steady_clock::now();
  wait_for_input_while_streaming();
  EXPECT_FALSE(waiter.ready(line));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_NE(terminal.take_output().find('x'), std::string::npos) << "the frame that fell due";
  // Removed before the descriptors are closed, as the waiter is shared by the whole program and
  // would go on watching a closed one.
  waiter.remove(line);
  close(fds[0]);
  close(fds[1]);
}

TEST_F(ConsoleTest, WaitWakesForWhatOthersRegisteredWithTheWaiter) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  Waiter& waiter = program_waiter();
  const WaitHandle line = waiter.add();
  waiter.watch(line, fds[0]);
  wait_for_input(0);
  EXPECT_FALSE(waiter.ready(line));
  ASSERT_EQ(write(fds[1], "b", 1), 1);
  wait_for_input(1000);
  EXPECT_TRUE(waiter.ready(line));
  EXPECT_EQ(terminal.last_wait_fd, fds[0]);

  // A deadline alone wakes the wait, which would otherwise be a wait for a key.
  waiter.watch(line, -1);
  // The byte is still unread in the pipe, so the line had to stop watching it first; now only
  // these 5 milliseconds can make it ready.
  waiter.set_deadline_in(line, 5);
  wait_for_input();
  EXPECT_TRUE(waiter.ready(line));
  close(fds[0]);
  close(fds[1]);
}

TEST_F(ConsoleTest, GetTimeComesFromTheInstalledClock) {
  // Four different values, so that fields mixed up would show.
  clock.set(23, 59, 58, 99);
  TimeOfDay time{};
  get_time(time);
  EXPECT_EQ(time.hour, 23);
  EXPECT_EQ(time.minute, 59);
  EXPECT_EQ(time.second, 58);
  EXPECT_EQ(time.hundredths, 99);
}

TEST_F(ConsoleTest, TimeIsReadAfreshAfterEveryWaitAndEveryFewCalls) {
  TimeOfDay time{};
  get_time(time);
  clock.set(8, 30, 0);
  int calls = 0;
  // Counts how many calls still return the old time after the clock has moved; the 1000 only ends
  // the loop should the new hour never come.
  for (; time.hour != 8 && calls < 1000; ++calls) get_time(time);
  EXPECT_LE(calls, 64) << "while bytes stream the time may lag only a few calls";

  const int readings = clock.readings;
  for (int i = 0; i < 10; ++i) get_time(time);
  EXPECT_LE(clock.readings, readings + 1) << "the clock is not read on every call";

  clock.set(8, 31, 0);
  // Gives the wait without a timeout something to end it.
  terminal.type("k");
  wait_for_input();
  get_time(time);
  EXPECT_EQ(time.minute, 31) << "after a wait the time is the clock's own";
}

TEST_F(ConsoleTest, FinishLeavesTheTerminalClearedInItsOwnColours) {
  console_start();
  EXPECT_EQ(terminal.start_calls, 1);
  const uint8_t saved_background = get_background_colour();
  const uint8_t saved_text = get_text_colour();
  set_background_colour(1);
  set_text_colour(15);
  clear_screen();
  output_text("screen");
  show_cursor(0);
  present(terminal);

  set_background_colour(saved_background);
  set_text_colour(saved_text);
  clear_screen();
  console_finish();
  // The cursor is shown again although the program had hidden it.
  EXPECT_EQ(terminal.take_output(), "\x1b[0m\x1b[H\x1b[2J\x1b[?25h");
  EXPECT_EQ(terminal.restore_calls, 1);

  console_finish();
  EXPECT_EQ(terminal.take_output(), "");
  EXPECT_EQ(terminal.restore_calls, 1) << "finishing twice restores once";
}

TEST_F(ConsoleTest, FinishWithoutAScreenWritesNothing) {
  console_start();
  output_text("never shown");
  console_finish();
  // Without a clear no frame was ever due, so the text is dropped, but the terminal is still
  // restored.
  EXPECT_EQ(terminal.write_calls, 0);
  EXPECT_EQ(terminal.restore_calls, 1);
}

TEST_F(ConsoleTest, FinishResetsColoursAndShowsTheCursor) {
  console_start();
  set_text_colour(14);
  clear_screen();
  output_text("left");
  show_cursor(0);
  present(terminal);
  console_finish();
  // No clear came before the finish, so "left" stays on the terminal and only the colours and the
  // cursor are put right.
  EXPECT_EQ(terminal.take_output(), "\x1b[0m\x1b[?25h");
}

TEST_F(ConsoleTest, ResetForTestsStartsAfresh) {
  set_text_colour(3);
  clear_screen();
  output_text("old");
  terminal.type("zz");
  // Moves the typed keys from the terminal into the console, where the reset has to drop them.
  key_waiting();
  record_termination_signal(SIGINT);

  console_reset_for_tests();
  install_terminal(terminal);
  terminal.take_output();
  EXPECT_EQ(termination_signal(), 0);
  EXPECT_EQ(key_waiting(), 0) << "the keys already read are forgotten";
  EXPECT_EQ(screen().row_text(1), std::string(80, ' '));
  EXPECT_EQ(get_text_colour(), kTerminalDefault);
  // Draws without a clear, to show that the reset also closed the gate that the earlier
  // clear_screen had opened.
  output_text("new");
  refresh_screen_if_due();
  wait_for_input(0);
  EXPECT_EQ(terminal.take_output(), "") << "not presenting before a clear";
}

}  // namespace
}  // namespace quern

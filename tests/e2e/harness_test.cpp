// The harness itself, driven by /bin/sh: what it reports must be what the program did.

#include "harness.h"

#include <gtest/gtest.h>

#include <csignal>

namespace quern {
namespace {

// dir has to outlive the run, which works inside it; the tests declare it first, so it is
// destroyed last.
std::unique_ptr<QuernRun> shell(const TempDir& dir, const std::string& script,
                                bool separate_stderr = false) {
  RunOptions options;
  options.program = "/bin/sh";
  options.args = {"-c", script};
  options.working_dir = dir.path();
  options.separate_stderr = separate_stderr;
  return QuernRun::start(options);
}

TEST(HarnessTest, ScreenShowsGlyphsPcPaletteColoursAndCursor) {
  TempDir dir;
  // The doubled backslashes leave the escapes to the shell's printf; \342\225\220 are the three
  // UTF-8 bytes of ═. The final sleep keeps the program alive while its screen is looked at.
  auto run = shell(dir,
                   "printf '\\033[44mX\\033[93;41mY\\033[0mZ\\342\\225\\220"
                   "\\033[1;37mB\\033[0m\\033[97;100mW\\033[0m\\n'; stty size;"
                   " printf '\\033[5;10H\\033[?25l'; sleep 30");
  ASSERT_TRUE(run);
  ASSERT_TRUE(run->wait_for([&] { return run->cursor() == std::pair(5, 10); }, "cursor at 5,10"));

  EXPECT_EQ(run->screen_row(1), "XYZ═BW");
  EXPECT_EQ(run->screen_row(2), "25 80");
  // Bold with white (37) is expected as 15, not 7, and 97 on 100 as 15 on 8. X sets only a
  // background, so its foreground stays -1.
  const struct {
    int column;
    const char* glyph;
    int fg, bg;
  } expected[] = {
      // Terminal blue is PC colour 1, bright yellow 14, red 4.
      {1, "X", -1, 1},  {2, "Y", 14, 4}, {3, "Z", -1, -1}, {4, "═", -1, -1},
      {5, "B", 15, -1}, {6, "W", 15, 8}, {7, " ", -1, -1},
  };
  for (const auto& want : expected) {
    const Cell got = run->cell(1, want.column);
    EXPECT_EQ(got.glyph, want.glyph) << "column " << want.column;
    EXPECT_EQ(got.fg, want.fg) << "column " << want.column;
    EXPECT_EQ(got.bg, want.bg) << "column " << want.column;
  }
  EXPECT_FALSE(run->cursor_visible());
  EXPECT_NE(run->raw_output().find("\033[93;41mY"), std::string::npos);
}

TEST(HarnessTest, TypedKeysReachTheProgramAndExitStatusAndModesAreReported) {
  TempDir dir;
  auto run = shell(dir, "read line; echo \"got:$line\"; stty raw -echo; exit 3");
  ASSERT_TRUE(run);
  // Enter sends CR, which the terminal's input mode turns into the newline that read waits for.
  // The echoed keys take row 1, so the answer lands on row 2.
  ASSERT_TRUE(run->type("abc\r"));
  ASSERT_TRUE(run->wait_for_text(2, "got:abc"));

  const auto status = run->wait_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 3) << describe(*status);
  // A program that leaves the terminal raw must be caught by the modes comparison.
  ASSERT_TRUE(run->modes_after());
  EXPECT_FALSE(same_modes(run->modes_before(), *run->modes_after()));
  EXPECT_NE(run->modes_before().c_lflag & ECHO, 0u);
  EXPECT_EQ(run->modes_after()->c_lflag & ECHO, 0u);
}

TEST(HarnessTest, WaitEndsEarlyWhenTheProgramEndsAndOutputIsComplete) {
  TempDir dir;
  auto run = shell(dir, "echo last words; echo oops >&2; kill -TERM $$", true);
  ASSERT_TRUE(run);
  // The shell kills itself, and the wait has to end at that, long before its 60 seconds, with a
  // message saying so.
  const auto waited = run->wait_for_text(0, "never shown", std::chrono::seconds(60));
  EXPECT_FALSE(waited);
  EXPECT_NE(std::string(waited.message()).find("the program ended"), std::string::npos)
      << waited.message();
  EXPECT_EQ(run->screen_row(1), "last words");
  // A bare newline, because standard error is a pipe here; the terminal would make it CR LF.
  EXPECT_EQ(run->error_output(), "oops\n");

  const auto status = run->wait_exit();
  ASSERT_TRUE(status);
  EXPECT_FALSE(status->exited);
  EXPECT_EQ(status->signal, SIGTERM);
  ASSERT_TRUE(run->modes_after());
  EXPECT_TRUE(same_modes(run->modes_before(), *run->modes_after()));
}

TEST(HarnessTest, RunsInTheWorkingDirectoryWithTheEnvironmentGiven) {
  TempDir dir;
  RunOptions options;
  options.program = "/bin/sh";
  options.args = {"-c", "pwd; echo \"$TERM $LC_ALL $QUERN_COM1\"; date +%Y-%m-%dT%H:%M"};
  options.working_dir = dir.path();
  options.env = {{"QUERN_COM1", "/dev/null"}};
  // The faked clock runs on from this start, so the script prints only up to the minute, which
  // leaves 55 seconds before the expected text would change.
  options.fake_time = "@2026-12-22 14:03:05";
  auto run = QuernRun::start(options);
  ASSERT_TRUE(run);
  ASSERT_TRUE(run->wait_exit());
  EXPECT_EQ(run->screen_row(1), dir.path());
  EXPECT_EQ(run->screen_row(2), "xterm-256color C.UTF-8 /dev/null");
  EXPECT_EQ(run->screen_row(3), "2026-12-22T14:03");
}

TEST(HarnessTest, PtyLineCarriesBytesUnchanged) {
  TempDir dir;
  auto line = SerialLine::open_pty(dir.file("com1"));
  ASSERT_TRUE(line);
  EXPECT_EQ(line->path(), dir.file("com1"));
  // tr puts each mode on a line of its own for grep -x to match whole; head ends after the six
  // bytes sent below.
  auto run = shell(dir,
                   "stty -F com1 -a | tr ' ' '\\n' | grep -x -e -icanon -e -echo | tr '\\n' ' ';"
                   " echo; head -c 6 com1 | od -An -tx1");
  ASSERT_TRUE(run);
  ASSERT_TRUE(run->wait_for_text(1, "-icanon -echo"));
  // Line ends, a NUL and a byte above 127 would show up translation or stripping on the way. The
  // explicit length keeps the NUL from ending the string early.
  ASSERT_TRUE(line->write(std::string("A\nB\r\0\xff", 6)));
  ASSERT_TRUE(run->wait_for_text(2, "41 0a 42 0d 00 ff"));
}

}  // namespace
}  // namespace quern

#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "ui/clock.h"
#include "ui/console.h"
#include "ui/terminal.h"
#include "ui/text_screen.h"

namespace quern {

// A terminal that keeps what is written and hands out typed keys. Waiting never hangs a
// test: with no key queued, on_idle may type more (or record a termination signal, which
// the wait then reports). With still nothing to give and nothing else to wait for, the
// test fails and the wait reports a termination signal, so that every wait in the code
// under test ends. Other waits really sleep, at most kWaitCapMs.
class FakeTerminal : public Terminal {
 public:
  FakeTerminal();
  ~FakeTerminal() override;
  FakeTerminal(const FakeTerminal&) = delete;
  FakeTerminal& operator=(const FakeTerminal&) = delete;

  // Queues bytes as one read's worth: each call is handed out by a read of its own, so a
  // test can split a key sequence over two reads.
  void type(std::string_view bytes);
  std::string take_output();
  bool keys_queued() const { return !typed_.empty(); }

  void set_size(int rows, int columns) { size_ = TerminalSize{rows, columns}; }
  void set_utf8(bool on) { utf8_ = on; }
  void set_erase(uint8_t erase) { erase_ = erase; }
  // Makes every write fail, as a terminal that has gone away.
  void set_write_fails(bool fails) { write_fails_ = fails; }

  // Called when a wait finds no key queued.
  std::function<void(FakeTerminal&)> on_idle;

  int start_calls = 0;
  int restore_calls = 0;
  int write_calls = 0;
  int read_calls = 0;
  int wait_calls = 0;
  int last_wait_fd = -1;  // the first descriptor waited on besides the keyboard, or -1
  int last_wait_timeout = -1;

  void start() override { ++start_calls; }
  void restore() override { ++restore_calls; }
  bool write_all(std::string_view bytes) override;
  std::size_t read_available(uint8_t* buffer, std::size_t capacity) override;
  // The keyboard is a descriptor of the fake's own that never becomes readable by itself:
  // a wait reports it ready while keys are queued.
  int input_descriptor() override { return keyboard_read_; }
  int poll(pollfd* fds, nfds_t count, int timeout_ms) override;
  TerminalSize size() override { return size_; }
  bool utf8() override { return utf8_; }
  uint8_t erase_character() override { return erase_; }

  // The longest a wait really sleeps.
  static constexpr int kWaitCapMs = 2000;

 private:
  std::deque<std::string> typed_;
  std::string output_;
  TerminalSize size_{25, 80};
  bool utf8_ = true;
  uint8_t erase_ = 0;
  bool write_fails_ = false;
  int keyboard_read_ = -1;
  int keyboard_write_ = -1;
};

class FakeClock : public Clock {
 public:
  void set(uint8_t hour, uint8_t minute, uint8_t second, uint8_t hundredths = 0) {
    time = TimeOfDay{hour, minute, second, hundredths};
  }
  TimeOfDay now() override;

  TimeOfDay time{12, 0, 0, 0};
  // Called on every reading before the time is given, e.g. to move it on.
  std::function<void(FakeClock&)> on_now;
  int readings = 0;
};

// Each test starts with the console as the program finds it at start-up (blank screen,
// terminal's own colours, nothing presented, no keys), over a fresh FakeTerminal and
// FakeClock.
class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The screen as the next frame shows it, the window's grid copied onto it.
  TextScreen& screen() {
    compose_window();
    return console_screen();
  }
  // The screen as the run sets it up: bright white on blue, cleared.
  void clear_to_run_colours();

  FakeTerminal terminal;
  FakeClock clock;
};

}  // namespace quern

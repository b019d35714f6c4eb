#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "harness.h"

struct VTerm;
struct VTermScreen;

namespace quern {

// The screen of an xterm-like terminal, fed with a program's output. Replies the terminal
// owes the program (to status queries) go to reply. Not thread-safe.
class EmulatedScreen {
 public:
  using Reply = void (*)(const char* bytes, size_t length, void* user);
  EmulatedScreen(int rows, int columns, Reply reply, void* user);
  ~EmulatedScreen();
  EmulatedScreen(const EmulatedScreen&) = delete;
  EmulatedScreen& operator=(const EmulatedScreen&) = delete;

  void feed(std::string_view bytes);
  // Keeps what fits, as terminals do; the rest is blank.
  void resize(int rows, int columns);
  int rows() const { return rows_; }
  int columns() const { return columns_; }
  std::string row_text(int row) const;
  Cell cell(int row, int column) const;
  std::pair<int, int> cursor() const;
  bool cursor_visible() const { return cursor_visible_; }
  // The window title a program set, empty until one does.
  const std::string& title() const { return title_; }

  // Used by the emulator's callbacks.
  void set_cursor_visible(bool visible) { cursor_visible_ = visible; }
  void set_title(std::string title) { title_ = std::move(title); }

 private:
  int rows_;
  int columns_;
  VTerm* vt_;
  VTermScreen* screen_;
  bool cursor_visible_ = true;
  std::string title_;
};

}  // namespace quern

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ui/text_view.h"

struct VTerm;
struct VTermScreen;

namespace quern {

// libvterm as the judge of the text view: a terminal of the same size, set up as the view
// works (newline mode, UTF-8, no alternate screen), fed the same bytes. What it would answer
// goes nowhere.
class ReferenceTerminal {
 public:
  ReferenceTerminal(int rows, int columns);
  ~ReferenceTerminal();
  ReferenceTerminal(const ReferenceTerminal&) = delete;
  ReferenceTerminal& operator=(const ReferenceTerminal&) = delete;

  void feed(const uint8_t* bytes, std::size_t count);
  void feed(std::string_view bytes) {
    feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }

  // How the view differs from the reference, cell for cell (character, width, colours,
  // attributes) and in its cursor (place and visibility), as lines of text for a failure
  // message; empty when it does not. At most max_cells cells are named.
  std::string differences(const TextView& view, int max_cells = 8) const;

 private:
  int rows_;
  int columns_;
  VTerm* vt_;
  VTermScreen* screen_;
  bool cursor_visible_ = true;
};

// A view and its reference, fed alike.
struct ViewAndReference {
  ViewAndReference(int rows, int columns) : view(rows, columns), reference(rows, columns) {}

  void feed(std::string_view bytes) {
    view.feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    reference.feed(bytes);
  }
  std::string differences() const { return reference.differences(view); }

  TextView view;
  ReferenceTerminal reference;
};

}  // namespace quern

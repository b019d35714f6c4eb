#include "ui/entry_fields.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "ui/console.h"
#include "ui/key_codes.h"
#include "ui/screen_layout.h"

namespace quern {

char input_buffer[kInputBufferSize];

namespace {

enum class Accepts { kAnything, kDigits };

// One cell of a field: a key's code as the byte it stands for, or a character typed in
// UTF-8, which the text keeps in UTF-8.
struct FieldCharacter {
  uint8_t code = 0;
  char32_t typed = 0;

  void append_to(std::string& text) const {
    if (typed != 0) {
      append_utf8(typed, text);
    } else {
      text += static_cast<char>(code);
    }
  }
};

struct Field {
  int16_t row = 0;
  int16_t first_column = 0;
  int width = 0;
  int count = 0;
  int cursor = 0;
  std::vector<FieldCharacter> characters;  // one a cell, count of them

  int16_t column_of(int index) const { return static_cast<int16_t>(first_column + index); }
  void place_cursor() const { set_text_position(row, column_of(cursor)); }
};

// The field's characters as input_buffer holds them, zero bytes to its end; false, with the
// buffer left as it was, when they do not fit.
bool store(const std::vector<FieldCharacter>& characters) {
  std::string text;
  for (const FieldCharacter& character : characters) character.append_to(text);
  if (text.size() >= sizeof input_buffer) return false;
  std::memset(input_buffer, 0, sizeof input_buffer);
  text.copy(input_buffer, text.size());
  return true;
}

// The pre-filled text's characters: its UTF-8 characters as such, any other byte as its code.
std::vector<FieldCharacter> characters_of(const char* text) {
  std::vector<FieldCharacter> characters;
  for (std::string_view rest(text); !rest.empty();) {
    const std::size_t length = utf8_sequence_length(rest);
    if (length != 0) {
      characters.push_back(FieldCharacter{0, decode_utf8(rest.substr(0, length))});
      rest.remove_prefix(length);
    } else {
      characters.push_back(FieldCharacter{static_cast<uint8_t>(rest[0]), 0});
      rest.remove_prefix(1);
    }
  }
  return characters;
}

void start(Field& field, int width) {
  get_text_position(field.row, field.first_column);
  field.width = width;
  if (input_buffer[0] == '\0') {
    std::memset(input_buffer, 0, sizeof input_buffer);
    field.count = 0;
    field.cursor = 0;
    paint_field(field.row, field.first_column, static_cast<int16_t>(width), kFieldAttribute);
  } else {
    // The pre-filled text already stands on the screen; only the cells after it are painted.
    field.characters = characters_of(input_buffer);
    const int length = static_cast<int>(field.characters.size());
    field.count = length;
    field.cursor = length;
    paint_field(field.row, field.column_of(length), static_cast<int16_t>(width - length),
                kFieldAttribute);
    field.place_cursor();
  }
}

// Overwrites the cell under the cursor. The last cell keeps the cursor, so further
// characters replace the last one instead of running past the field.
void type(Field& field, FieldCharacter character) {
  std::vector<FieldCharacter> characters = field.characters;
  if (field.cursor == field.count) {
    characters.push_back(character);
  } else {
    characters[static_cast<std::size_t>(field.cursor)] = character;
  }
  if (!store(characters)) {
    show_message();  // no room left for its bytes
    return;
  }
  field.characters = std::move(characters);
  if (character.typed != 0) {
    const Colours saved = get_colours();
    set_colours(Colours{kFieldAttribute >> 4, kFieldAttribute & 0x0F});
    output_character(character.typed);
    set_colours(saved);
  } else {
    const char text[2] = {static_cast<char>(character.code), '\0'};
    print_in_colour(text, kFieldAttribute);
  }
  if (field.cursor == field.count) ++field.count;
  if (field.cursor == field.width - 1) {
    field.place_cursor();
  } else {
    ++field.cursor;
  }
}

// Deletes the last character wherever the cursor stands.
void backspace(Field& field) {
  if (field.count == 0) {
    show_message();
    return;
  }
  --field.count;
  field.characters.pop_back();
  store(field.characters);
  paint_field(field.row, field.column_of(field.count), 1, kFieldAttribute);
  field.cursor = field.count;
}

void extended_key(Field& field, uint8_t scan) {
  switch (scan) {
    case kScanLeft:
      if (field.cursor == 0) {
        show_message();
        return;
      }
      --field.cursor;
      break;
    case kScanRight:
      if (field.cursor == field.width - 1) {
        show_message();
        return;
      }
      if (field.cursor == field.count) return;
      ++field.cursor;
      break;
    case kScanHome:
    case kScanUp:
      field.cursor = 0;
      break;
    case kScanEnd:
    case kScanDown:
      field.cursor = field.count < field.width - 1 ? field.count : field.width - 1;
      break;
    default:
      show_message("Unknown function...");
      return;
  }
  field.place_cursor();
}

// The editor behind both variants: 0 on Enter with a text in input_buffer, 1 on ESC.
int edit(int width, Accepts accepts, const char* empty_message) {
  Field field;
  start(field, width);
  for (;;) {
    const uint8_t code = read_key();
    if (code == kFunctionKeyPrefix || code == kGreyKeyPrefix) {
      extended_key(field, read_key());
    } else if (code == kKeyEnter) {
      if (field.count > 0) return 0;
      show_message(empty_message);
    } else if (code == kKeyEscape) {
      return 1;
    } else if (code == kKeyBackspace) {
      backspace(field);
    } else if (accepts == Accepts::kDigits && (code < '0' || code > '9')) {
      show_message("You must enter a digit...");
    } else {
      type(field, FieldCharacter{code, typed_character()});
    }
  }
}

}  // namespace

void paint_field(int16_t row, int16_t column, int16_t length, uint8_t attribute) {
  set_text_position(row, column);
  char blanks[kInputBufferSize];
  const int cells = length < 0 ? 0 : (length < kInputBufferSize ? length : kInputBufferSize - 1);
  std::memset(blanks, ' ', static_cast<std::size_t>(cells));
  blanks[cells] = '\0';
  print_in_colour(blanks, attribute);
  set_text_position(row, column);
}

int enter_text(char* destination, int width) {
  if (edit(width, Accepts::kAnything, "You have to enter a string, to cancel press <ESC>") != 0) {
    return 1;
  }
  std::strcpy(destination, input_buffer);
  return 0;
}

int enter_number(int64_t& destination, int width) {
  if (edit(width, Accepts::kDigits, "You have to enter a number, to cancel press <ESC>") != 0) {
    return 1;
  }
  // Exact for up to 18 digits, the maximum's 15 among them. Unsigned arithmetic keeps a
  // wider field defined: it wraps where the signed would overflow.
  uint64_t value = 0;
  for (const char* digit = input_buffer; *digit != '\0'; ++digit) {
    value = value * 10u + static_cast<uint64_t>(*digit - '0');
  }
  destination = static_cast<int64_t>(value);
  return 0;
}

}  // namespace quern

#include "params/parameter_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/visible_text.h"

namespace quern {

namespace {

constexpr int kCtrlZ = 26;
// A line is read into 255 bytes with its terminating zero, so a longer one comes in pieces.
constexpr std::size_t kLineBufferSize = 255;
constexpr std::size_t kMaxKey = 21;
constexpr std::size_t kMaxValue = 80;

// The file is opened in binary, so the text-mode rules are applied here: CR LF reads as LF, and
// Ctrl-Z is the end of the file even when bytes follow it.
struct TextInput {
  std::FILE* file;
  bool ended = false;

  int get() {
    if (ended) return EOF;
    const int c = std::fgetc(file);
    if (c == kCtrlZ || c == EOF) {
      ended = true;
      return EOF;
    }
    if (c == '\r') {
      const int next = std::fgetc(file);
      if (next == '\n') return '\n';
      if (next != EOF) std::ungetc(next, file);
    }
    return c;
  }
};

// Reads one line or piece the way fgets does: up to and including its line feed, at most
// kLineBufferSize - 1 bytes. False when nothing was left.
bool read_piece(TextInput& input, char (&buffer)[kLineBufferSize]) {
  std::size_t count = 0;
  while (count < kLineBufferSize - 1) {
    const int c = input.get();
    if (c == EOF) break;
    buffer[count++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buffer[count] = '\0';
  return count > 0;
}

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_separator(char c) { return c == '=' || c == ' ' || c == '\t'; }

// Skips the separator after a key and takes the value into value; pos is left on the character
// that ended it. An 80-character value is accepted only where the line text ends right after it.
bool scan_value(char (&value)[kMaxValue + 1], const char*& pos) {
  while (is_separator(*pos)) ++pos;
  std::size_t count = 0;
  while (count < kMaxValue && *pos != '\t' && *pos != '\n' && *pos != '\0') {
    value[count++] = lower_ascii(*pos++);
  }
  value[count] = '\0';
  if (count == 0) return false;
  return count < kMaxValue || *pos == '\0';
}

// Decimal, as atoi reads it, kept modulo 65536. Accumulating in unsigned 32 bits keeps any run
// of digits defined, and 65536 divides 2^32, so the low 16 bits come out right.
int16_t parse_number(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  const bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  uint32_t magnitude = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    magnitude = magnitude * 10u + static_cast<uint32_t>(*text - '0');
  }
  if (negative) magnitude = 0u - magnitude;
  return static_cast<int16_t>(static_cast<uint16_t>(magnitude));
}

// Reports the error; gives false, for the parser to return.
bool syntax_error(std::FILE* out, int16_t line_number, const char* text) {
  std::fprintf(out, "Syntax error in QUERN.DAT line: %d %s\n", line_number,
               visible_text(text, LineFeeds::kKept).c_str());
  return false;
}

struct NumberKey {
  const char* key;
  const char* echo;
  int16_t& (*field)(PortSettings&);
  uint8_t bit;
};

constexpr NumberKey kNumberKeys[] = {
    {"port", ">> PORT      = %d\n", [](PortSettings& s) -> int16_t& { return s.port; }, kPortKey},
    {"baud", ">> BAUD      = %d\n", [](PortSettings& s) -> int16_t& { return s.line.baud; },
     kBaudKey},
    {"data", ">> DATA BITS = %d\n", [](PortSettings& s) -> int16_t& { return s.line.data_bits; },
     kDataKey},
    {"stop", ">> STOP BITS = %d\n", [](PortSettings& s) -> int16_t& { return s.line.stop_bits; },
     kStopKey},
};

const NumberKey* find_number_key(const char* key) {
  for (const NumberKey& number_key : kNumberKeys) {
    if (std::strcmp(key, number_key.key) == 0) return &number_key;
  }
  return nullptr;
}

struct ParityWord {
  const char* value;
  int16_t code;
  const char* echo_text;
};

constexpr ParityWord kParityWords[] = {{"odd", 1, "ODD"}, {"even", 2, "EVEN"}, {"none", 0, "NONE"}};

const ParityWord* find_parity_word(const char* value) {
  for (const ParityWord& word : kParityWords) {
    if (std::strcmp(value, word.value) == 0) return &word;
  }
  return nullptr;
}

// Parses one line or piece, which may hold several settings; false after a syntax error.
bool parse_line(const char* line, int16_t line_number, PortSettings& settings, std::FILE* out,
                uint8_t& keys_read) {
  const char* pos = line;
  while (*pos != '\n' && *pos != '\0') {
    if (*pos == ' ' || *pos == '\t') ++pos;
    if (*pos == '\0' || *pos == ';') break;
    char key[kMaxKey + 1];
    std::size_t length = 0;
    while (length < kMaxKey && *pos != '\0' && !is_separator(*pos)) {
      key[length++] = lower_ascii(*pos++);
    }
    key[length] = '\0';
    const bool is_parity = std::strcmp(key, "parity") == 0;
    const NumberKey* number_key = is_parity ? nullptr : find_number_key(key);
    if (length == kMaxKey || (!is_parity && number_key == nullptr)) {
      return syntax_error(out, line_number, key);
    }
    char value[kMaxValue + 1];
    if (!scan_value(value, pos)) return syntax_error(out, line_number, value);
    if (is_parity) {
      const ParityWord* word = find_parity_word(value);
      if (word == nullptr) return syntax_error(out, line_number, value);
      settings.line.parity = word->code;
      keys_read |= kParityKey;
      std::fprintf(out, ">> PARITY    = %s\n", word->echo_text);
    } else {
      int16_t& field = number_key->field(settings);
      field = parse_number(value);
      keys_read |= number_key->bit;
      std::fprintf(out, number_key->echo, field);
    }
  }
  return true;
}

// Why the latest open_parameter_file found a file it could not read; empty otherwise.
std::string failure;

// Non-blocking, so that a FIFO of that name gives what waits in it instead of holding the
// start; a directory opens for reading but holds no text, so it is refused like an unreadable
// file.
std::FILE* open_text(const char* name, int& error) {
  const int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return nullptr;
  }
  struct stat status {};
  std::FILE* file = nullptr;
  if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
    error = EISDIR;
  } else {
    file = ::fdopen(fd, "rb");
    if (file == nullptr) error = errno;
  }
  if (file == nullptr) ::close(fd);
  return file;
}

}  // namespace

std::FILE* open_parameter_file() {
  failure.clear();
  const char* name = kParameterFileName;
  int error = 0;
  std::FILE* file = open_text(name, error);
  if (file == nullptr && error == ENOENT) {
    name = kParameterFileUpperName;
    file = open_text(name, error);
  }
  if (file == nullptr && error != ENOENT) failure = std::string(name) + ": " + std::strerror(error);
  return file;
}

const char* parameter_file_failure() { return failure.c_str(); }

int read_parameter_file(std::FILE* file, PortSettings& settings, std::FILE* out,
                        uint8_t* keys_read) {
  uint8_t keys = 0;
  if (keys_read == nullptr) keys_read = &keys;
  *keys_read = 0;
  std::fputs("Reading QUERN.DAT...\n", out);
  TextInput input{file};
  char line[kLineBufferSize];
  int16_t line_number = 0;
  // A line is handled as a C string: a zero byte ends its text, and whatever the same read took
  // after the zero is dropped with it, as it would be by fgets and the string functions after it.
  while (read_piece(input, line)) {
    // Past 32767 lines the count wraps as a 16-bit one would.
    line_number = static_cast<int16_t>(static_cast<uint16_t>(line_number) + 1u);
    if (!parse_line(line, line_number, settings, out, *keys_read)) return 1;
  }
  return 0;
}

}  // namespace quern

#include "params/parameter_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>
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
  long taken = 0;  // bytes taken from the file

  int get() {
    if (ended) return EOF;
    const int c = std::fgetc(file);
    if (c != EOF) ++taken;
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

// A number as written in the file, and what it reads as.
struct FileNumber {
  int16_t value = 0;
  bool fits = true;     // within -32768 to 32767, so value is what was written
  std::string written;  // the sign and digits read
};

// Decimal, as atoi reads it, kept modulo 65536. Accumulating in unsigned 32 bits keeps any run
// of digits defined, and 65536 divides 2^32, so the low 16 bits come out right.
FileNumber parse_number(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  const char* const start = text;
  const bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  uint32_t magnitude = 0;
  // Beyond 32768 the magnitude is no longer looked at: it fits in no case.
  uint32_t capped = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    magnitude = magnitude * 10u + static_cast<uint32_t>(*text - '0');
    capped = std::min<uint32_t>(capped * 10u + static_cast<uint32_t>(*text - '0'), 32769u);
  }
  FileNumber number;
  number.written.assign(start, text);
  number.fits = capped <= (negative ? 32768u : 32767u);
  if (negative) magnitude = 0u - magnitude;
  number.value = static_cast<int16_t>(static_cast<uint16_t>(magnitude));
  return number;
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

// Per number key, what the latest reading found written that did not fit 16 bits.
NumberBeyond16Bits beyond_16_bits[std::size(kNumberKeys)];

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
      const FileNumber number = parse_number(value);
      number_key->field(settings) = number.value;
      beyond_16_bits[number_key - kNumberKeys] =
          number.fits ? NumberBeyond16Bits{} : NumberBeyond16Bits{number.written, number.value};
      keys_read |= number_key->bit;
      std::fprintf(out, number_key->echo, number.value);
    }
  }
  return true;
}

// Why the latest open_parameter_file found a file it could not read; empty otherwise.
std::string failure;

// What a file that is no regular file is, for the refusal.
const char* file_kind(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "no regular file";
}

// Only a regular file is read: a device such as /dev/zero never ends, and a FIFO may never
// give its first byte. Opened non-blocking, so that not even the opening waits for a FIFO's
// writer (or a device's carrier); a regular file reads the same either way. nullptr with the
// reason, or with an empty one when there is no such file.
std::FILE* open_text(const char* name, std::string& reason) {
  const int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) reason = std::string(name) + ": " + std::strerror(errno);
    return nullptr;
  }
  struct stat status {};
  std::FILE* file = nullptr;
  if (::fstat(fd, &status) != 0) {
    reason = std::string(name) + ": " + std::strerror(errno);
  } else if (S_ISDIR(status.st_mode)) {
    reason = std::string(name) + ": " + std::strerror(EISDIR);
  } else if (!S_ISREG(status.st_mode)) {
    reason = std::string(name) + ": " + file_kind(status.st_mode) + ", not a regular file";
  } else {
    file = ::fdopen(fd, "rb");
    if (file == nullptr) reason = std::string(name) + ": " + std::strerror(errno);
  }
  if (file == nullptr) ::close(fd);
  return file;
}

}  // namespace

std::FILE* open_parameter_file() {
  failure.clear();
  std::FILE* file = open_text(kParameterFileName, failure);
  if (file == nullptr && failure.empty()) file = open_text(kParameterFileUpperName, failure);
  return file;
}

const char* parameter_file_failure() { return failure.c_str(); }

int read_parameter_file(std::FILE* file, PortSettings& settings, std::FILE* out,
                        uint8_t* keys_read) {
  uint8_t keys = 0;
  if (keys_read == nullptr) keys_read = &keys;
  *keys_read = 0;
  std::fputs("Reading QUERN.DAT...\n", out);
  for (NumberBeyond16Bits& number : beyond_16_bits) number = {};
  TextInput input{file};
  char line[kLineBufferSize];
  int16_t line_number = 0;
  int32_t lines = 0;
  // A line is handled as a C string: a zero byte ends its text, and whatever the same read took
  // after the zero is dropped with it, as it would be by fgets and the string functions after it.
  while (read_piece(input, line)) {
    if (++lines > kParameterFileMaxLines || input.taken > kParameterFileMaxBytes) {
      std::fprintf(out, "QUERN.DAT goes on past %ld bytes or %ld lines: the rest is not read\n",
                   static_cast<long>(kParameterFileMaxBytes),
                   static_cast<long>(kParameterFileMaxLines));
      return kParametersTooLong;
    }
    // Past 32767 lines the count wraps as a 16-bit one would.
    line_number = static_cast<int16_t>(static_cast<uint16_t>(line_number) + 1u);
    if (!parse_line(line, line_number, settings, out, *keys_read)) return kParametersSyntaxError;
  }
  return kParametersRead;
}

NumberBeyond16Bits parameter_number_beyond_16_bits(const char* key) {
  const NumberKey* number_key = find_number_key(key);
  return number_key != nullptr ? beyond_16_bits[number_key - kNumberKeys] : NumberBeyond16Bits{};
}

}  // namespace quern

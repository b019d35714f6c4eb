#include "session/pattern_watch.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <dlfcn.h>
#include <pcre2.h>

#include <algorithm>

#include "session/text_lines.h"

namespace quern {
namespace {

// PCRE2 is loaded when a run first has a pattern, not with the program: most runs have none,
// and a library loaded at the start is resident all the run (its tables, its relocated data,
// the loader's look-ups in it), some 70 KiB.
constexpr const char* kPcre2Library = "libpcre2-8.so.0";

struct Pcre2 {
  decltype(&pcre2_compile) compile = nullptr;
  decltype(&pcre2_get_error_message) get_error_message = nullptr;
  decltype(&pcre2_code_free) code_free = nullptr;
  decltype(&pcre2_jit_compile) jit_compile = nullptr;
  decltype(&pcre2_match_data_create) match_data_create = nullptr;
  decltype(&pcre2_match_data_free) match_data_free = nullptr;
  decltype(&pcre2_match) match = nullptr;
  decltype(&pcre2_jit_match) jit_match = nullptr;
  decltype(&pcre2_get_ovector_pointer) get_ovector_pointer = nullptr;
  std::string error;  // why it could not be loaded; "" once it is
};

template <typename Function>
bool find(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

Pcre2 load_pcre2() {
  Pcre2 pcre;
  void* library = dlopen(kPcre2Library, RTLD_NOW | RTLD_LOCAL);
  // The names are the library's own: the header's short names are macros for them.
  if (library == nullptr || !find(library, "pcre2_compile_8", pcre.compile) ||
      !find(library, "pcre2_get_error_message_8", pcre.get_error_message) ||
      !find(library, "pcre2_code_free_8", pcre.code_free) ||
      !find(library, "pcre2_jit_compile_8", pcre.jit_compile) ||
      !find(library, "pcre2_match_data_create_8", pcre.match_data_create) ||
      !find(library, "pcre2_match_data_free_8", pcre.match_data_free) ||
      !find(library, "pcre2_match_8", pcre.match) ||
      !find(library, "pcre2_jit_match_8", pcre.jit_match) ||
      !find(library, "pcre2_get_ovector_pointer_8", pcre.get_ovector_pointer)) {
    const char* why = dlerror();
    pcre.error = std::string("patterns need ") + kPcre2Library + ", which cannot be loaded" +
                 (why != nullptr ? std::string(" (") + why + ")" : std::string());
  }
  return pcre;
}

// The library, loaded at the first call; nullptr, with error saying why, where it cannot be.
const Pcre2* loaded_pcre2(std::string& error) {
  static const Pcre2 loaded = load_pcre2();
  error = loaded.error;
  return loaded.error.empty() ? &loaded : nullptr;
}

pcre2_code* compile(const Pcre2& pcre, std::string_view pattern, std::string& error) {
  int code = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* compiled = pcre.compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                      PCRE2_UTF, &code, &offset, nullptr);
  if (compiled == nullptr) {
    PCRE2_UCHAR message[256];
    if (pcre.get_error_message(code, message, sizeof message) < 0) message[0] = '\0';
    error = reinterpret_cast<const char*>(message) + std::string(" at offset ") +
            std::to_string(offset);
  }
  return compiled;
}

}  // namespace

bool check_pattern(std::string_view pattern, std::string& error) {
  // Most likely a script's variable that was never set; it would end the run at the first line.
  if (pattern.empty()) {
    error = "an empty pattern matches any text";
    return false;
  }
  const Pcre2* pcre = loaded_pcre2(error);
  if (pcre == nullptr) return false;
  pcre2_code* compiled = compile(*pcre, pattern, error);
  pcre->code_free(compiled);
  return compiled != nullptr;
}

class PatternWatch::Matcher {
 public:
  Matcher(const std::vector<std::string>& until, const std::vector<std::string>& fail,
          std::size_t source)
      : lines_(*this), source_(source) {
    // The patterns were checked, so the library is there.
    std::string error;
    pcre_ = loaded_pcre2(error);
    if (pcre_ == nullptr) return;
    data_ = pcre_->match_data_create(1, nullptr);
    for (const auto& [texts, role] :
         {std::pair{&fail, PatternRole::kFail}, std::pair{&until, PatternRole::kUntil}}) {
      for (const std::string& text : *texts) {
        pcre2_code* code = compile(*pcre_, text, error);
        if (code == nullptr) continue;
        // Compiled to machine code where the system allows it (it may forbid executable
        // memory); the interpreter matches otherwise, only slower.
        const bool jit = pcre_->jit_compile(code, PCRE2_JIT_COMPLETE | PCRE2_JIT_PARTIAL_HARD) == 0;
        patterns_.push_back({code, jit, role, text});
      }
    }
  }
  ~Matcher() {
    if (pcre_ == nullptr) return;
    for (const Pattern& pattern : patterns_) pcre_->code_free(pattern.code);
    pcre_->match_data_free(data_);
  }
  Matcher(const Matcher&) = delete;
  Matcher& operator=(const Matcher&) = delete;

  bool feed(const uint8_t* bytes, std::size_t count) {
    if (match_) return true;
    lines_.feed(bytes, count);
    // Only a line that has grown can match where it did not before.
    if (const std::string_view unfinished = lines_.unfinished();
        !match_ && unfinished.size() > matched_up_to_) {
      matched_up_to_ = unfinished.size();
      try_patterns(unfinished, PCRE2_PARTIAL_HARD);
    }
    return match_.has_value();
  }

  const std::optional<PatternMatch>& match() const { return match_; }

  // TextLines' sink. A piece of an overlong line is matched as a line of its own.
  void line(std::string_view text, TextLineEnd /*end*/) {
    if (!match_) try_patterns(text, 0);
    for (Pattern& pattern : patterns_) pattern.resume = 0;
    matched_up_to_ = 0;
  }

 private:
  struct Pattern {
    pcre2_code* code;
    bool jit;
    PatternRole role;
    std::string text;
    // In the unfinished line: no match can begin before this, whatever follows.
    std::size_t resume = 0;
  };

  // The text is the whole line (or what came of it) every time, so that ^, lookbehinds and
  // \b see what stands before the place a match is tried from.
  void try_patterns(std::string_view text, uint32_t options) {
    const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    for (Pattern& pattern : patterns_) {
      // The machine code's own entry skips the checks of every call, a good part of a
      // match's cost on lines this short; among them the one of the text's UTF-8, which
      // TextLines makes valid.
      const int result = pattern.jit ? pcre_->jit_match(pattern.code, subject, text.size(),
                                                        pattern.resume, options, data_, nullptr)
                                     : pcre_->match(pattern.code, subject, text.size(),
                                                    pattern.resume, options, data_, nullptr);
      if (result >= 0) {
        match_ = PatternMatch{pattern.role, pattern.text, std::string(text), source_};
        return;
      }
      // A partial match may still become one with more text: it is tried again from its
      // start. Where there is none, nothing before the end can begin a match any more; the
      // same holds after an error (a match limit that a pathological pattern reached), so
      // that the text is not gone through again.
      pattern.resume =
          result == PCRE2_ERROR_PARTIAL ? pcre_->get_ovector_pointer(data_)[0] : text.size();
    }
  }

  TextLines<Matcher> lines_;
  const Pcre2* pcre_ = nullptr;
  std::vector<Pattern> patterns_;
  pcre2_match_data* data_ = nullptr;
  // Of the unfinished line, the bytes that the patterns have seen.
  std::size_t matched_up_to_ = 0;
  std::optional<PatternMatch> match_;
  const std::size_t source_;
};

PatternWatch::PatternWatch(const std::vector<std::string>& until,
                           const std::vector<std::string>& fail, std::size_t sources) {
  for (std::size_t i = 0; i < std::max<std::size_t>(sources, 1); ++i) {
    matchers_.push_back(std::make_unique<Matcher>(until, fail, i));
  }
}

PatternWatch::~PatternWatch() = default;

bool PatternWatch::feed(const uint8_t* bytes, std::size_t count, std::size_t source) {
  if (source >= matchers_.size()) return false;
  if (matchers_[matched_]->match()) return true;
  if (!matchers_[source]->feed(bytes, count)) return false;
  matched_ = source;
  return true;
}

const std::optional<PatternMatch>& PatternWatch::match() const {
  return matchers_[matched_]->match();
}

}  // namespace quern

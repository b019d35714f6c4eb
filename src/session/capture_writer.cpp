#include "session/capture_writer.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "base/decimal_text.h"
#include "base/monotonic_clock.h"
#include "session/capture_file.h"
#include "session/run_report.h"
#include "session/text_capture.h"
#include "ui/console.h"

namespace quern {
namespace {

constexpr int kMarkerSize = 100;  // every marker fits, with a line break on each side

// A marker's text, put together in place. Not with snprintf: markers are all that a run
// formats, and the C library's formatting code lies in 64 KiB stretches of it that nothing else
// a run calls reaches, which the kernel would map, and count as resident, for them alone.
class MarkerText {
 public:
  explicit MarkerText(char* out) : begin_(out), end_(out) {}

  MarkerText& operator<<(std::string_view text) {
    end_ = std::copy(text.begin(), text.end(), end_);
    return *this;
  }
  MarkerText& operator<<(uint64_t number) {
    end_ += write_decimal(number, end_);
    return *this;
  }
  MarkerText& operator<<(int64_t number) {
    if (number < 0) *end_++ = '-';
    return *this << (number < 0 ? 0 - static_cast<uint64_t>(number)
                                : static_cast<uint64_t>(number));
  }
  // hh:mm:ss
  MarkerText& operator<<(const TimeOfDay& time) {
    two_digits(time.hour) << ":";
    two_digits(time.minute) << ":";
    return two_digits(time.second);
  }

  std::size_t length() const { return static_cast<std::size_t>(end_ - begin_); }

 private:
  MarkerText& two_digits(unsigned value) {
    write_two_digits(value, end_);
    end_ += 2;
    return *this;
  }

  char* const begin_;
  char* end_;
};

// The marker's text, without line breaks, from position 1 of marker; its length. name is the
// line the event is of, where there are several to tell apart (at most kLongestLineName long).
std::size_t marker_text(CaptureEvent event, const TimeOfDay& time, int64_t count,
                        const std::string& name, char (&marker)[kMarkerSize]) {
  MarkerText text(marker + 1);
  switch (event) {
    case CaptureEvent::kSessionStarted:
      text << "$---Monitor session started: " << time << "---$";
      break;
    case CaptureEvent::kTime:
      text << "$---time: " << time << "---$";
      break;
    case CaptureEvent::kCount:
      text << "$---" << count << "---$";
      break;
    case CaptureEvent::kLineLost:
    case CaptureEvent::kLineBack:
      text << "$---Line ";
      if (!name.empty()) text << name << " ";
      text << (event == CaptureEvent::kLineLost ? "lost: " : "back: ") << time << "---$";
      break;
    case CaptureEvent::kLineChanged:
      text << "$---Line " << name << "---$";
      break;
    case CaptureEvent::kEndedByUser:
    case CaptureEvent::kEndedByPattern:
    case CaptureEvent::kEndedByTimeout:
    case CaptureEvent::kEndedByIdle: {
      const char* why = event == CaptureEvent::kEndedByUser      ? "user breaked"
                        : event == CaptureEvent::kEndedByPattern ? "pattern matched"
                        : event == CaptureEvent::kEndedByTimeout ? "time limit"
                                                                 : "idle limit";
      text << "$---Monitor session ended - " << why << ": " << time << "---$";
      break;
    }
    case CaptureEvent::kEndedAtMaximum:
      text << "$---Monitor session ended - max nr of chars (" << count << "): " << time << "---$";
      break;
  }
  return text.length();
}

std::string gap_marker_text(const CaptureGap& gap) {
  TimeOfDay now{};
  get_time(now);
  char marker[kMarkerSize];
  MarkerText text(marker);
  text << "$---Bytes not stored: " << gap.bytes_not_stored << ", " << now << "---$";
  return std::string(marker, text.length());
}

// As every marker of the format but the first: a line of its own, with a line break before.
std::string quern_gap_mark(const CaptureGap& gap) {
  std::string mark = "\r\n";
  mark += gap_marker_text(gap);
  mark += "\r\n";
  return mark;
}

// Between lines; a line whose start went into the gap is a continued one.
std::string text_gap_mark(const CaptureGap& gap) {
  std::string mark = gap.stored_ends_mid_line ? "\n" : "";
  mark += gap_marker_text(gap);
  mark += '\n';
  if (gap.resumes_mid_line) mark += kContinuedLineMark;
  return mark;
}

}  // namespace

CaptureWriter::CaptureWriter(const CaptureSettings& settings)
    : settings_(settings),
      turn_(std::make_unique<TextFileTurn>()),
      stampers_(std::max<std::size_t>(settings.line_names.size(), 1),
                CaptureStamper(settings.stamped_lines, settings.gap_ms)) {
  switch (settings.format) {
    case CaptureFormat::kQuern:
      capture_set_gap_mark(quern_gap_mark);
      break;
    case CaptureFormat::kText:
      if (several_lines()) {
        for (const std::string& name : settings.line_names) {
          texts_.push_back(std::make_unique<TextCapture>(settings.stamped_lines, settings.gap_ms,
                                                         name + ": ", *turn_));
        }
        texts_.front()->file_changed();
      } else {
        texts_.push_back(std::make_unique<TextCapture>(settings.stamped_lines, settings.gap_ms));
      }
      capture_set_gap_mark(text_gap_mark);
      marker_wait_ = program_waiter().add();
      break;
    case CaptureFormat::kRaw:
      capture_set_gap_mark(nullptr);
      break;
  }
}

TextCapture& CaptureWriter::current_text() const {
  return turn_->holder != nullptr ? *turn_->holder : *texts_.front();
}

CaptureWriter::~CaptureWriter() {
  if (marker_wait_ >= 0) program_waiter().remove(marker_wait_);
}

void CaptureWriter::put_bytes(const uint8_t* bytes, std::size_t count, int line) {
  if (line < 0 || line >= static_cast<int>(stampers_.size())) return;
  PreciseTime arrival{};
  switch (settings_.format) {
    case CaptureFormat::kQuern: {
      // Bytes of another line than the last ones: the marker says whose they are.
      if (several_lines() && line != line_) {
        line_ = line;
        mark(CaptureEvent::kLineChanged, TimeOfDay{}, 0, line);
        stampers_[line].line_interrupted();
      }
      CaptureStamper& stamper = stampers_[line];
      if (stamper.stamping()) get_precise_time(arrival);
      stamper.put_bytes(bytes, count, arrival);
      return;
    }
    case CaptureFormat::kText: {
      if (settings_.stamped_lines != StampedLines::kNone) get_precise_time(arrival);
      TextCapture& text = *texts_[line];
      text.put_bytes(bytes, count, arrival, monotonic_ms());
      // Text of another line than the file's last one ends that one's there, to be continued
      // after this; a line end or a colour sequence alone changes nothing in the file. Text
      // that went in whole has taken its turn already.
      if (several_lines() && text.holds_unwritten_text()) text.take_turn();
      return;
    }
    case CaptureFormat::kRaw:
      // Each line's own file; file 0 stays the one selected for everything else.
      capture_select(line);
      capture_append(bytes, count);
      capture_select(0);
      return;
  }
}

void CaptureWriter::mark(CaptureEvent event, const TimeOfDay& time, int64_t count, int line) {
  const bool named = several_lines() && line >= 0 && line < static_cast<int>(stampers_.size());
  char marker[kMarkerSize];
  const std::size_t length =
      marker_text(event, time, count, named ? settings_.line_names[line] : std::string(), marker);
  switch (settings_.format) {
    case CaptureFormat::kQuern:
      // Each marker on a line of its own, after a line break; the first one continues what
      // the file ends with.
      marker[0] = '\n';
      marker[length + 1] = '\n';
      marker[length + 2] = '\0';
      capture_write(event == CaptureEvent::kSessionStarted ? marker + 1 : marker);
      // A count marker is in the file at once: the count tells how much is stored.
      if (event == CaptureEvent::kCount) capture_flush();
      return;
    case CaptureFormat::kText:
      current_text().mark(std::string_view(marker + 1, length));
      return;
    case CaptureFormat::kRaw:
      return;
  }
}

void CaptureWriter::flush(bool at_silence) {
  if (!texts_.empty() && at_silence) {
    TextCapture& text = current_text();
    text.write_unfinished();
    if (const int64_t due = text.markers_due_ms(); due >= 0) {
      program_waiter().set_deadline_in(marker_wait_, due - monotonic_ms());
    } else {
      program_waiter().clear_deadline(marker_wait_);
    }
  }
  capture_flush();
}

void CaptureWriter::follow_silence() {
  if (texts_.empty()) return;
  TextCapture& text = current_text();
  if (const int64_t due = text.markers_due_ms(); due >= 0 && monotonic_ms() >= due) {
    text.break_line();
  }
}

void CaptureWriter::reopen() {
  if (capture_is_standard_output()) {
    run_report("capture to standard output: there is no file to open again");
    return;
  }
  // The old file ends with whole lines.
  if (!texts_.empty()) current_text().break_line();
  // A raw capture of several lines has a file for each; the others have one.
  const int files =
      settings_.format == CaptureFormat::kRaw ? static_cast<int>(stampers_.size()) : 1;
  for (int file = 0; file < files; ++file) {
    capture_select(file);
    if (capture_reopen() != 0) {
      run_report("capture %s cannot be opened again (%s): writing on to the file open until now",
                 capture_name(), capture_failure_reason());
      continue;
    }
    if (!texts_.empty()) current_text().file_changed();
    // The new file says whose bytes come first, as the old one did.
    line_ = -1;
    TimeOfDay now{};
    get_time(now);
    mark(CaptureEvent::kTime, now);
    run_report("capture %s opened again", capture_name());
  }
  capture_select(0);
}

void CaptureWriter::finish() {
  if (!texts_.empty()) current_text().break_line();
}

}  // namespace quern

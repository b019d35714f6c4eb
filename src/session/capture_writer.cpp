#include "session/capture_writer.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "base/monotonic_clock.h"
#include "session/capture_file.h"
#include "session/run_report.h"
#include "session/text_capture.h"
#include "ui/console.h"

namespace quern {
namespace {

constexpr int kMarkerSize = 100;  // every marker fits, with a line break on each side

// The marker's text, without line breaks, from position 1 of marker; its length. name is the
// line the event is of, where there are several to tell apart.
std::size_t marker_text(CaptureEvent event, const TimeOfDay& time, int64_t count,
                        const std::string& name, char (&marker)[kMarkerSize]) {
  const unsigned hour = time.hour;
  const unsigned minute = time.minute;
  const unsigned second = time.second;
  const auto received = static_cast<long long>(count);
  char* const text = marker + 1;
  constexpr std::size_t kRoom = kMarkerSize - 3;
  int length = 0;
  switch (event) {
    case CaptureEvent::kSessionStarted:
      length = std::snprintf(text, kRoom, "$---Monitor session started: %02u:%02u:%02u---$", hour,
                             minute, second);
      break;
    case CaptureEvent::kTime:
      length = std::snprintf(text, kRoom, "$---time: %02u:%02u:%02u---$", hour, minute, second);
      break;
    case CaptureEvent::kCount:
      length = std::snprintf(text, kRoom, "$---%lld---$", received);
      break;
    case CaptureEvent::kLineLost:
    case CaptureEvent::kLineBack: {
      const char* const what = event == CaptureEvent::kLineLost ? "lost" : "back";
      length = name.empty() ? std::snprintf(text, kRoom, "$---Line %s: %02u:%02u:%02u---$", what,
                                            hour, minute, second)
                            : std::snprintf(text, kRoom, "$---Line %s %s: %02u:%02u:%02u---$",
                                            name.c_str(), what, hour, minute, second);
      break;
    }
    case CaptureEvent::kLineChanged:
      length = std::snprintf(text, kRoom, "$---Line %s---$", name.c_str());
      break;
    case CaptureEvent::kEndedByUser:
    case CaptureEvent::kEndedByPattern:
    case CaptureEvent::kEndedByTimeout:
    case CaptureEvent::kEndedByIdle: {
      const char* why = event == CaptureEvent::kEndedByUser      ? "user breaked"
                        : event == CaptureEvent::kEndedByPattern ? "pattern matched"
                        : event == CaptureEvent::kEndedByTimeout ? "time limit"
                                                                 : "idle limit";
      length = std::snprintf(text, kRoom, "$---Monitor session ended - %s: %02u:%02u:%02u---$", why,
                             hour, minute, second);
      break;
    }
    case CaptureEvent::kEndedAtMaximum:
      length = std::snprintf(
          text, kRoom, "$---Monitor session ended - max nr of chars (%lld): %02u:%02u:%02u---$",
          received, hour, minute, second);
      break;
  }
  return static_cast<std::size_t>(length);
}

std::string gap_marker_text(const CaptureGap& gap) {
  TimeOfDay now{};
  get_time(now);
  char text[kMarkerSize];
  std::snprintf(text, sizeof text, "$---Bytes not stored: %llu, %02u:%02u:%02u---$",
                static_cast<unsigned long long>(gap.bytes_not_stored), unsigned{now.hour},
                unsigned{now.minute}, unsigned{now.second});
  return text;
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

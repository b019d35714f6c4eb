#include "session/text_capture.h"

#include <utility>

#include "session/capture_file.h"

namespace quern {
namespace {

// Markers that wait for a line's end go in once this many wait: a line that streams without
// an end or a pause holds no more of them.
constexpr std::size_t kMostHeldMarkers = 4;

}  // namespace

TextCapture::TextCapture(StampedLines stamped_lines, int32_t gap_ms)
    : lines_(*this), stamped_lines_(stamped_lines), gap_ms_(gap_ms) {
  file_changed();
}

TextCapture::TextCapture(StampedLines stamped_lines, int32_t gap_ms, std::string label,
                         TextFileTurn& turn)
    : lines_(*this),
      stamped_lines_(stamped_lines),
      gap_ms_(gap_ms),
      label_(std::move(label)),
      stamp_pieces_(true),
      turn_(&turn) {}

void TextCapture::file_changed() { turn_->foreign_line_open = capture_found_mid_line(); }

void TextCapture::take_turn() {
  if (turn_->holder == this) return;
  // The other line ends its part while the turn is still its own.
  if (turn_->holder != nullptr) turn_->holder->break_line();
  turn_->holder = this;
}

void TextCapture::put_bytes(const uint8_t* bytes, std::size_t count, const PreciseTime& arrival,
                            int64_t now_ms) {
  if (count == 0) return;
  last_bytes_ms_ = now_ms;
  if (stamped_lines_ == StampedLines::kSilences) {
    if (!received_before_ || arrival.epoch_ms - last_arrival_epoch_ms_ >= gap_ms_) {
      // What follows a silence begins a stamped line of the file; the line of text goes on
      // there, without a continuation mark: the break is the stamp's.
      write_unfinished();
      if (in_file_line_) {
        end_file_line();
        ended_early_ = true;
      }
      silence_stamp_due_ = true;
      silence_arrival_ = arrival;
    }
    received_before_ = true;
    last_arrival_epoch_ms_ = arrival.epoch_ms;
  }
  // A piece of a line after its break is stamped as a line of its own.
  if (stamp_pieces_ && ended_early_ && !in_file_line_) line_arrival_ = arrival;
  const bool begun = lines_.line_begun() || !lines_.unfinished().empty();
  first_ended_arrival_ = begun ? line_arrival_ : arrival;
  current_arrival_ = arrival;
  ended_in_this_read_ = 0;
  lines_.feed(bytes, count);
  if (ended_in_this_read_ > 0 || !begun) line_arrival_ = arrival;
}

void TextCapture::line(std::string_view text, TextLineEnd end) {
  const std::string_view rest = text.substr(written_);
  written_ = 0;
  const PreciseTime& began = ended_in_this_read_ == 0 ? first_ended_arrival_ : current_arrival_;
  if (end == TextLineEnd::kCut) {
    // The file's line goes on with the next piece; waiting markers wait no longer.
    if (!rest.empty()) {
      begin_file_line(began);
      write(rest);
    }
    if (!held_markers_.empty()) {
      if (in_file_line_) end_file_line();
      ended_early_ = true;
      continued_ = true;
      write_held_markers();
    }
    return;
  }
  // A line ended early in the file ends here with whatever came after its break.
  if (!rest.empty() || !ended_early_) {
    begin_file_line(began);
    write(rest);
  }
  if (in_file_line_) end_file_line();
  ended_early_ = false;
  continued_ = false;
  write_held_markers();
  ++ended_in_this_read_;
}

void TextCapture::mark(std::string_view marker) {
  if (in_file_line_ || written_ < lines_.unfinished().size()) {
    held_markers_.emplace_back(marker);
    if (held_markers_.size() >= kMostHeldMarkers) break_line();
    return;
  }
  write(marker);
  write("\n");
}

void TextCapture::write_unfinished() {
  const std::string_view rest = lines_.unfinished().substr(written_);
  if (rest.empty()) return;
  begin_file_line(line_arrival_);
  write(rest);
  written_ += rest.size();
}

void TextCapture::break_line() {
  write_unfinished();
  if (in_file_line_) {
    end_file_line();
    ended_early_ = true;
    continued_ = true;
  }
  write_held_markers();
}

int64_t TextCapture::markers_due_ms() const {
  return held_markers_.empty() ? -1 : last_bytes_ms_ + kMarkerWaitMs;
}

void TextCapture::begin_file_line(const PreciseTime& line_began) {
  if (in_file_line_) return;
  take_turn();
  in_file_line_ = true;
  char stamp[kStampLength];
  if (stamped_lines_ == StampedLines::kLineEnds) {
    format_stamp(line_began, stamp);
    write(std::string_view(stamp, kStampLength));
  } else if (silence_stamp_due_) {
    format_stamp(silence_arrival_, stamp);
    write(std::string_view(stamp, kStampLength));
    silence_stamp_due_ = false;
  }
  write(label_);
  if (continued_) {
    write(kContinuedLineMark);
    continued_ = false;
  }
}

void TextCapture::end_file_line() {
  write("\n");
  in_file_line_ = false;
}

void TextCapture::write_held_markers() {
  for (const std::string& marker : held_markers_) {
    write(marker);
    write("\n");
  }
  held_markers_.clear();
}

void TextCapture::write(std::string_view bytes) {
  if (turn_->foreign_line_open) {
    // Someone else's unfinished line is left as it was, and nothing of ours joins it.
    turn_->foreign_line_open = false;
    capture_append("\n");
  }
  capture_append(bytes);
}

}  // namespace quern

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "session/capture_stamps.h"
#include "session/text_lines.h"
#include "ui/clock.h"

// The text format of the capture: the received text as lines that end with LF alone, for grep
// and scripts, with the markers as lines of their own between them.
namespace quern {

// What begins the rest of a line that a marker had to interrupt: the line was written up to
// there, then the marker, and the rest follows on a line of its own that begins so.
inline constexpr std::string_view kContinuedLineMark = "... ";
// How long a line may stay unfinished while a marker waits for its end: after a silence this
// long the marker goes in, and the line is continued after it.
inline constexpr int64_t kMarkerWaitMs = 1000;

class TextCapture;

// What the text captures of several lines that write into one file share: whose line the
// file's last line is, and whether the file was found ending in someone else's.
struct TextFileTurn {
  TextCapture* holder = nullptr;
  bool foreign_line_open = false;
};

class TextCapture {
 public:
  TextCapture(StampedLines stamped_lines, int32_t gap_ms);
  // The text of one of several lines that share the file through turn: each line of the file
  // it writes begins with label, after the stamp; each piece of a line (after a marker, or
  // another line's text, ended the file's line) has the stamp of its own first byte, so that
  // the file's stamps never go back.
  TextCapture(StampedLines stamped_lines, int32_t gap_ms, std::string label, TextFileTurn& turn);
  TextCapture(const TextCapture&) = delete;
  TextCapture& operator=(const TextCapture&) = delete;

  // The bytes, which all arrived at the given time (looked at only for stamps) and at now_ms
  // on the monotonic clock. Each line is written whole as soon as it ends.
  void put_bytes(const uint8_t* bytes, std::size_t count, const PreciseTime& arrival,
                 int64_t now_ms);
  // A marker line (without its line end): at once between two lines, else after the line.
  void mark(std::string_view marker);
  // At a silence: the part of the line received so far goes to the file as well.
  void write_unfinished();
  // Ends the file's line where it is, with the markers waiting for it after it (the run ends,
  // the file is about to change); what the device sends of it later is a continued line.
  void break_line();
  // Markers wait for a line's end: the monotonic time when they go in anyway, or -1.
  int64_t markers_due_ms() const;
  // The capture goes on in a new file, which may end inside a line someone else wrote.
  void file_changed();
  // Whether text has come that is not in the file yet.
  bool holds_unwritten_text() const { return written_ < lines_.unfinished().size(); }
  // This line's text is next in the file: the line that wrote the file's last line, if
  // another, ends it there (with its text so far), to be continued after this one's.
  void take_turn();

  // TextLines' sink.
  void line(std::string_view text, TextLineEnd end);

 private:
  // Begins the file's line, unless it has begun: its stamp, the continuation mark.
  void begin_file_line(const PreciseTime& line_began);
  void end_file_line();
  void write_held_markers();
  void write(std::string_view bytes);

  TextLines<TextCapture> lines_;
  const StampedLines stamped_lines_;
  const int32_t gap_ms_;
  const std::string label_;
  const bool stamp_pieces_ = false;
  // Bytes of the unfinished line that are in the file already.
  std::size_t written_ = 0;
  // The file's last line has begun and is not ended.
  bool in_file_line_ = false;
  // The file ended inside a line of someone else's when it was opened: a line end first.
  TextFileTurn own_turn_;
  TextFileTurn* const turn_ = &own_turn_;
  // The line has been ended in the file before the device ended it: its rest, if any, is a
  // line of its own, which begins with the continuation mark when continued_ says so.
  bool ended_early_ = false;
  bool continued_ = false;
  std::vector<std::string> held_markers_;
  int64_t last_bytes_ms_ = 0;
  // With stamps at line ends: when the unfinished line's first byte came, and while bytes are
  // read, when the first line they end began.
  PreciseTime line_arrival_{};
  PreciseTime first_ended_arrival_{};
  PreciseTime current_arrival_{};
  int ended_in_this_read_ = 0;
  // With stamps after silences: the stamp that the next line of the file begins with.
  bool silence_stamp_due_ = false;
  PreciseTime silence_arrival_{};
  bool received_before_ = false;
  int64_t last_arrival_epoch_ms_ = 0;
};

}  // namespace quern

#include "session/capture_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "base/waiter.h"
#include "session/capture_file.h"
#include "session/text_capture.h"
#include "support/console_fakes.h"
#include "support/small_tmpfs.h"

namespace quern {
namespace {

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

const uint8_t* bytes_of(std::string_view text) {
  return reinterpret_cast<const uint8_t*>(text.data());
}

// The real capture file in a fresh directory, the fake clock at 10:15:07.
class CaptureWriterTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    char pattern[] = "/tmp/quern-writer-XXXXXX";
    directory_ = mkdtemp(pattern);
    path_ = directory_ + "/cap.txt";
    clock.set(10, 15, 7);
  }
  void TearDown() override {
    capture_close();
    std::remove(path_.c_str());
    rmdir(directory_.c_str());
    ConsoleTest::TearDown();
  }

  // Opened as the driver opens it, over a file that holds before (none when empty).
  std::string capture(const CaptureSettings& settings,
                      const std::function<void(CaptureWriter&)>& run,
                      const std::string& before = "") {
    std::remove(path_.c_str());
    if (!before.empty()) std::ofstream(path_, std::ios::binary) << before;
    EXPECT_EQ(capture_prepare(path_.c_str()), 0);
    EXPECT_EQ(capture_begin(settings.format == CaptureFormat::kQuern), 0);
    {
      CaptureWriter writer(settings);
      run(writer);
    }
    capture_close();
    return file_bytes(path_);
  }

  // The text format alone, with the arrival of each piece and the monotonic time in hand.
  std::string text_capture(StampedLines stamps, const std::function<void(TextCapture&)>& run,
                           int32_t gap_ms = 0) {
    std::remove(path_.c_str());
    EXPECT_EQ(capture_open(path_.c_str()), 0);
    {
      TextCapture text(stamps, gap_ms);
      run(text);
    }
    capture_close();
    return file_bytes(path_);
  }

  std::string directory_;
  std::string path_;
};

// 10:15:07 and so many milliseconds.
PreciseTime at_ms(int ms) {
  return PreciseTime{TimeOfDay{10, 15, static_cast<uint8_t>(7 + ms / 1000), 0},
                     static_cast<uint16_t>(ms % 1000), 36907000 + ms};
}

void put(TextCapture& text, std::string_view bytes, int ms) {
  text.put_bytes(bytes_of(bytes), bytes.size(), at_ms(ms), ms);
}

// The same session through each format: a coloured line, a prompt that the count marker
// falls into and that is answered after a silence, a minute change, the end.
TEST_F(CaptureWriterTest, EachFormatWritesTheSameSessionItsWay) {
  const auto session = [this](CaptureWriter& writer) {
    writer.mark(CaptureEvent::kSessionStarted, clock.time);
    const std::string_view first = "\x1b[32mOK\x1b[0m\r\nlog";
    writer.put_bytes(bytes_of(first), first.size());
    writer.mark(CaptureEvent::kCount, clock.time, 10000);
    writer.put_bytes(bytes_of("in: "), 4);
    writer.flush(true);
    writer.put_bytes(bytes_of("root\r\n"), 6);
    writer.mark(CaptureEvent::kTime, TimeOfDay{10, 16, 0, 0});
    writer.finish();
    writer.mark(CaptureEvent::kEndedByUser, TimeOfDay{10, 16, 3, 0});
  };
  EXPECT_EQ(capture({CaptureFormat::kQuern}, session),
            "$---Monitor session started: 10:15:07---$\r\n\x1b[32mOK\x1b[0m\r\r\nlog"
            "\r\n$---10000---$\r\nin: root\r\r\n\r\n$---time: 10:16:00---$\r\n"
            "\r\n$---Monitor session ended - user breaked: 10:16:03---$\r\n");
  EXPECT_EQ(capture({CaptureFormat::kText}, session),
            "$---Monitor session started: 10:15:07---$\nOK\nlogin: root\n$---10000---$\n"
            "$---time: 10:16:00---$\n$---Monitor session ended - user breaked: 10:16:03---$\n");
  EXPECT_EQ(capture({CaptureFormat::kRaw}, session), "\x1b[32mOK\x1b[0m\r\nlogin: root\r\n");
}

// Every marker's words, each part of the time in two digits, the counts in full.
TEST_F(CaptureWriterTest, EveryMarkerSaysWhatHappenedAndWhen) {
  const struct {
    CaptureEvent event;
    int64_t count;
    const char* text;
  } cases[] = {
      {CaptureEvent::kSessionStarted, 0, "$---Monitor session started: 09:05:00---$"},
      {CaptureEvent::kTime, 0, "$---time: 09:05:00---$"},
      {CaptureEvent::kCount, 0, "$---0---$"},
      {CaptureEvent::kCount, 9223372036854775807, "$---9223372036854775807---$"},
      {CaptureEvent::kLineLost, 0, "$---Line lost: 09:05:00---$"},
      {CaptureEvent::kLineBack, 0, "$---Line back: 09:05:00---$"},
      {CaptureEvent::kEndedByUser, 0, "$---Monitor session ended - user breaked: 09:05:00---$"},
      {CaptureEvent::kEndedByPattern, 0,
       "$---Monitor session ended - pattern matched: 09:05:00---$"},
      {CaptureEvent::kEndedByTimeout, 0, "$---Monitor session ended - time limit: 09:05:00---$"},
      {CaptureEvent::kEndedByIdle, 0, "$---Monitor session ended - idle limit: 09:05:00---$"},
      {CaptureEvent::kEndedAtMaximum, 20000000,
       "$---Monitor session ended - max nr of chars (20000000): 09:05:00---$"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(capture({CaptureFormat::kText},
                      [&c](CaptureWriter& writer) {
                        writer.mark(c.event, TimeOfDay{9, 5, 0, 0}, c.count);
                      }),
              std::string(c.text) + "\n");
  }
}

TEST_F(CaptureWriterTest, RawFormatKeepsEveryByteAndNoEndOfFileRule) {
  std::string every_byte;
  for (int byte = 0; byte < 256; ++byte) every_byte += static_cast<char>(byte);
  const std::string long_run(3 * kCaptureBufferBytes + 17, 'r');
  EXPECT_EQ(capture(
                {CaptureFormat::kRaw},
                [&](CaptureWriter& writer) {
                  writer.put_bytes(bytes_of(every_byte), every_byte.size());
                  writer.put_bytes(bytes_of(long_run), long_run.size());
                  writer.put_bytes(bytes_of("\x1a"), 1);
                  writer.mark(CaptureEvent::kLineLost, clock.time);
                  writer.reopen();
                  writer.put_bytes(bytes_of("\n"), 1);
                },
                "old\x1a"),
            "old\x1a" + every_byte + long_run + "\x1a\n");
}

// A marker that falls due inside a line waits for its end, or for a silence of a second,
// after which the line is written up to there and continued after the marker.
TEST_F(CaptureWriterTest, TextMarkersStandBetweenLines) {
  struct Case {
    const char* what;
    StampedLines stamps;
    std::function<void(TextCapture&)> run;
    std::string file;
  };
  const Case cases[] = {
      {"a marker at a line's start goes in at once, one inside waits for the end",
       StampedLines::kNone,
       [](TextCapture& text) {
         put(text, "ab\r\n", 0);
         text.mark("$---10000---$");
         put(text, "\x1b[1mcd", 10);
         text.mark("$---Line lost: 10:15:07---$");
         text.mark("$---Line back: 10:15:07---$");
         put(text, "ef\r\ngh\r\n", 20);
       },
       "ab\n$---10000---$\ncdef\n$---Line lost: 10:15:07---$\n$---Line back: 10:15:07---$\ngh\n"},
      {"after a silence the marker goes in, and the line is continued", StampedLines::kNone,
       [](TextCapture& text) {
         put(text, "login: ", 0);
         text.mark("$---time: 10:16:00---$");
         EXPECT_EQ(text.markers_due_ms(), kMarkerWaitMs);
         text.break_line();
         EXPECT_EQ(text.markers_due_ms(), -1);
         put(text, "ro", 1500);
         text.write_unfinished();
         put(text, "ot\r\nnext\n", 1600);
       },
       "login: \n$---time: 10:16:00---$\n... root\nnext\n"},
      {"a line that ends right after its break has no continuation", StampedLines::kNone,
       [](TextCapture& text) {
         put(text, "prompt> ", 0);
         text.write_unfinished();
         text.mark("$---10000---$");
         text.break_line();
         put(text, "\r\nnext\r\n", 2000);
       },
       "prompt> \n$---10000---$\nnext\n"},
      {"with stamps, a continued line has its line's stamp", StampedLines::kLineEnds,
       [](TextCapture& text) {
         put(text, "login: ", 250);
         text.mark("$---time: 10:16:00---$");
         text.break_line();
         put(text, "root\r\n", 2000);
       },
       "[10:15:07.250] login: \n$---time: 10:16:00---$\n[10:15:07.250] ... root\n"},
      {"markers wait no longer than a line's piece", StampedLines::kNone,
       [](TextCapture& text) {
         put(text, "x", 0);
         text.mark("$---10000---$");
         const std::string rest(kLongestTextLine, 'y');
         put(text, rest, 1);
         put(text, "\n", 2);
       },
       "x" + std::string(kLongestTextLine - 1, 'y') + "\n$---10000---$\n... y\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(text_capture(c.stamps, c.run), c.file);
  }
}

// Each line's stamp is the arrival of its first byte, however the reads cut the lines.
TEST_F(CaptureWriterTest, TextStampsEachLineOnceWithItsFirstBytesArrival) {
  EXPECT_EQ(text_capture(StampedLines::kLineEnds,
                         [](TextCapture& text) {
                           put(text, "ab", 0);
                           put(text, "c\r", 150);
                           put(text, "\nd\r\ne\n\x1b[0m", 300);
                           put(text, "\n\r\n", 420);
                           text.write_unfinished();
                           put(text, "f", 500);
                           text.write_unfinished();
                           put(text, "g\n", 600);
                         }),
            "[10:15:07.000] abc\n[10:15:07.300] d\n[10:15:07.300] e\n[10:15:07.300] \n"
            "[10:15:07.420] \n[10:15:07.500] fg\n");
  // With a gap, a silence starts a stamped line, within a line of text as well.
  EXPECT_EQ(text_capture(
                StampedLines::kSilences,
                [](TextCapture& text) {
                  put(text, "ab", 0);
                  put(text, "c\r\nd", 99);
                  put(text, "e", 250);
                  put(text, "f\r\n", 300);
                  put(text, "g\n", 301);
                },
                100),
            "[10:15:07.000] abc\nd\n[10:15:07.250] ef\ng\n");
}

// Several lines through each format: who sent what is written wherever the line changes, a
// line interrupted by another's goes on after it, losses name their line.
TEST_F(CaptureWriterTest, SeveralLinesAreToldApartInEachFormat) {
  const auto session = [this](CaptureWriter& writer) {
    writer.mark(CaptureEvent::kSessionStarted, clock.time);
    const auto put = [&writer](int line, std::string_view bytes) {
      writer.put_bytes(bytes_of(bytes), bytes.size(), line);
    };
    put(0, "REQ 1\r\n");
    put(1, "ANS 1\r\n");
    put(0, "hello wor");
    put(1, "xyz\n");
    put(0, "ld\n");
    // A piece without text (the LF of a CR LF read late) leaves the other line's text whole.
    put(1, "more from B\r");
    put(0, "\x1b[0m");
    put(1, "\n");
    writer.mark(CaptureEvent::kLineLost, clock.time, 0, 1);
    put(0, "more");
    put(0, "\n");
    writer.mark(CaptureEvent::kLineBack, clock.time, 0, 1);
    writer.finish();
    writer.mark(CaptureEvent::kEndedByUser, TimeOfDay{10, 16, 3, 0});
  };
  const std::vector<std::string> names = {"A", "B"};
  EXPECT_EQ(capture({CaptureFormat::kQuern, StampedLines::kNone, 0, names}, session),
            "$---Monitor session started: 10:15:07---$\r\n"
            "\r\n$---Line A---$\r\nREQ 1\r\r\n\r\n$---Line B---$\r\nANS 1\r\r\n"
            "\r\n$---Line A---$\r\nhello wor\r\n$---Line B---$\r\nxyz\r\n"
            "\r\n$---Line A---$\r\nld\r\n\r\n$---Line B---$\r\nmore from B\r"
            "\r\n$---Line A---$\r\n\x1b[0m\r\n$---Line B---$\r\n\r\n"
            "\r\n$---Line B lost: 10:15:07---$\r\n\r\n$---Line A---$\r\nmore\r\n"
            "\r\n$---Line B back: 10:15:07---$\r\n"
            "\r\n$---Monitor session ended - user breaked: 10:16:03---$\r\n");
  EXPECT_EQ(capture({CaptureFormat::kText, StampedLines::kNone, 0, names}, session),
            "$---Monitor session started: 10:15:07---$\nA: REQ 1\nB: ANS 1\nA: hello wor\n"
            "B: xyz\nA: ... ld\nB: more from B\n$---Line B lost: 10:15:07---$\nA: more\n"
            "$---Line B back: 10:15:07---$\n"
            "$---Monitor session ended - user breaked: 10:16:03---$\n");
}

// With stamps each line's file lines carry the arrival of their own first byte, the pieces
// of an interrupted line too, so that the stamps go forward with the file; the stamps at line
// ends go by each line's own line ends.
TEST_F(CaptureWriterTest, StampsOfSeveralLinesNeverGoBack) {
  const auto session = [this](CaptureWriter& writer) {
    const auto put_at = [&](int hundredths, int line, std::string_view bytes) {
      clock.set(10, 15, 7, static_cast<uint8_t>(hundredths));
      writer.put_bytes(bytes_of(bytes), bytes.size(), line);
    };
    put_at(0, 0, "hello wor");
    put_at(10, 1, "xyz\r");
    put_at(20, 0, "ld\nnext");
    put_at(30, 1, "\nB2\n");
    put_at(40, 0, " line\n");
    writer.finish();
  };
  const std::vector<std::string> names = {"A", "B"};
  EXPECT_EQ(capture({CaptureFormat::kText, StampedLines::kLineEnds, 0, names}, session),
            "[10:15:07.000] A: hello wor\n[10:15:07.100] B: xyz\n[10:15:07.200] A: ... ld\n"
            "[10:15:07.200] A: next\n[10:15:07.300] B: B2\n[10:15:07.400] A: ...  line\n");
  EXPECT_EQ(capture({CaptureFormat::kQuern, StampedLines::kLineEnds, 0, names}, session),
            "\r\n$---Line A---$\r\n[10:15:07.000] hello wor"
            "\r\n$---Line B---$\r\n[10:15:07.100] xyz\r"
            "\r\n$---Line A---$\r\n[10:15:07.200] ld\r\n[10:15:07.200] next"
            "\r\n$---Line B---$\r\n\r\n[10:15:07.300] B2\r\n"
            "\r\n$---Line A---$\r\n[10:15:07.400]  line\r\n");
}

TEST_F(CaptureWriterTest, RawFormatOfSeveralLinesWritesAFileForEach) {
  const std::string second = directory_ + "/cap-B.bin";
  ASSERT_EQ(capture_prepare(path_.c_str()), 0);
  capture_select(1);
  ASSERT_EQ(capture_prepare(second.c_str()), 0);
  for (int file : {1, 0}) {
    capture_select(file);
    ASSERT_EQ(capture_begin(false), 0);
  }
  {
    CaptureWriter writer({CaptureFormat::kRaw, StampedLines::kNone, 0, {"A", "B"}});
    writer.mark(CaptureEvent::kSessionStarted, clock.time);
    writer.put_bytes(bytes_of("a1"), 2, 0);
    writer.put_bytes(bytes_of("b1\n"), 3, 1);
    writer.mark(CaptureEvent::kLineLost, clock.time, 0, 1);
    writer.put_bytes(bytes_of("a2"), 2, 0);
    writer.reopen();
    writer.put_bytes(bytes_of("b2"), 2, 1);
  }
  EXPECT_STREQ(capture_name(), path_.c_str()) << "file 0 stays the one selected";
  capture_close();
  EXPECT_EQ(file_bytes(path_), "a1a2");
  EXPECT_EQ(file_bytes(second), "b1\nb2");
  std::remove(second.c_str());
}

// A file that ends inside someone else's line gets a line end before the first line.
TEST_F(CaptureWriterTest, TextBeginsOnANewLineOfAFileThatEndsInsideOne) {
  std::ofstream(path_, std::ios::binary) << "old";
  ASSERT_EQ(capture_open(path_.c_str()), 0);
  {
    CaptureWriter writer({CaptureFormat::kText});
    writer.mark(CaptureEvent::kSessionStarted, clock.time);
  }
  capture_close();
  EXPECT_EQ(file_bytes(path_), "old\n$---Monitor session started: 10:15:07---$\n");
}

// A line held for its end sets the loop's wait; a pass after the wait writes the markers.
TEST_F(CaptureWriterTest, WaitingMarkersWakeTheLoop) {
  ASSERT_EQ(capture_open(path_.c_str()), 0);
  CaptureWriter writer({CaptureFormat::kText});
  writer.put_bytes(bytes_of("login: "), 7);
  writer.flush(true);
  EXPECT_EQ(program_waiter().timeout_ms(), -1) << "nothing waits";
  writer.mark(CaptureEvent::kCount, clock.time, 10000);
  writer.follow_silence();
  writer.flush(true);
  EXPECT_EQ(file_bytes(path_), "login: ");
  const int timeout = program_waiter().timeout_ms();
  EXPECT_GT(timeout, kMarkerWaitMs - 200);
  EXPECT_LE(timeout, kMarkerWaitMs);
  program_waiter().wait();
  writer.follow_silence();
  writer.flush();
  EXPECT_EQ(file_bytes(path_), "login: \n$---10000---$\n");
}

// A file system that fills and then has room again: where storing resumes, the gap's marker
// says how many bytes are missing, in the format's own form.
TEST_F(CaptureWriterTest, TheGapOfAFullFileSystemIsMarkedWhereStoringResumes) {
  const SmallTmpfs small(directory_ + "/small", "64k");
  if (!small.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here: " << small.error();
  const std::string filler = small.file("filler");
  const std::string capture_path = small.file("cap.txt");
  const struct {
    CaptureFormat format;
    const char* before_gap;  // the first line's end
    const char* mark;
  } cases[] = {{CaptureFormat::kQuern, "\r\n", "\r\n$---Bytes not stored: 7, 10:15:07---$\r\n"},
               {CaptureFormat::kText, "\n", "$---Bytes not stored: 6, 10:15:07---$\n... "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before_gap);
    std::remove(capture_path.c_str());
    ASSERT_EQ(capture_open(capture_path.c_str()), 0);
    // The first line fills the file's first page of the file system exactly, so that the
    // next byte needs a page the filler has taken.
    const std::string first(4096 - std::strlen(c.before_gap), 'o');
    {
      CaptureWriter writer({c.format});
      writer.put_bytes(bytes_of(first), first.size());
      writer.put_bytes(bytes_of("\n"), 1);
      writer.flush();
      std::ofstream(filler, std::ios::binary) << std::string(64 * 1024, 'f');
      writer.put_bytes(bytes_of("two\nth"), 6);
      writer.flush(true);
      EXPECT_EQ(capture_loss().error, ENOSPC);
      std::remove(filler.c_str());
      writer.put_bytes(bytes_of("ree\n"), 4);
      writer.flush();
    }
    capture_close();
    EXPECT_EQ(
        file_bytes(capture_path),
        first + c.before_gap + c.mark + (c.format == CaptureFormat::kQuern ? "ree\r\n" : "ree\n"));
  }
}

}  // namespace
}  // namespace quern

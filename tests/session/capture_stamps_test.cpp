/*
 * Tests how a CaptureStamper puts arrival times into a capture file. A list of events is replayed
 * through the real capture file: received bytes go through the stamper with a computed time, while
 * markers are written straight to the file, as the stamper never sees them. The file is then read
 * back and compared byte for byte, so the expected texts also show the CR that the capture file
 * puts before each LF.
 */
#include "session/capture_stamps.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "session/capture_file.h"

namespace quern {
namespace {

// What reaches the stamper: bytes arriving so many milliseconds after 12:59:59.000, or a
// marker the loop writes between them.
struct Event {
  // Counts for bytes only; the replay ignores it when marker is set.
  int ms;
  std::string bytes;
  std::string marker;
};

Event at(int ms, std::string bytes) { return Event{ms, std::move(bytes), {}}; }
Event marker(std::string text) { return Event{0, {}, std::move(text)}; }

PreciseTime time_after_start(int ms) {
  // For ms = 1001 this is 46799000 + 1001 = 46800001, which gives 13:00:00 and 1 ms, so carries
  // into the next minute and hour need no special case.
  const int64_t since_midnight = (int64_t{12} * 3600 + 59 * 60 + 59) * 1000 + ms;
  const int64_t seconds = since_midnight / 1000;
  return PreciseTime{
      TimeOfDay{static_cast<uint8_t>(seconds / 3600 % 24), static_cast<uint8_t>(seconds / 60 % 60),
                static_cast<uint8_t>(seconds % 60),
                static_cast<uint8_t>(since_midnight % 1000 / 10)},
      static_cast<uint16_t>(since_midnight % 1000), since_midnight};
}

class CaptureStampsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quern-stamps-XXXXXX";
    directory_ = mkdtemp(pattern);
    path_ = directory_ + "/cap.txt";
  }
  void TearDown() override {
    std::remove(path_.c_str());
    rmdir(directory_.c_str());
  }

  // The stamper is taken by value, so each replay starts from the state it was built with.
  std::string capture(CaptureStamper stamper, const std::vector<Event>& events) {
    // EXPECT, not ASSERT: a fatal assertion cannot return from a function that has a result.
    EXPECT_EQ(capture_open(path_.c_str()), 0);
    for (const Event& event : events) {
      if (!event.marker.empty()) {
        capture_write(event.marker.c_str());
        continue;
      }
      stamper.put_bytes(reinterpret_cast<const uint8_t*>(event.bytes.data()), event.bytes.size(),
                        time_after_start(event.ms));
    }
    capture_close();
    std::ifstream in(path_, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), {}};
    // The next case must find no file, or its bytes would follow these.
    std::remove(path_.c_str());
    return bytes;
  }

  std::string directory_;
  std::string path_;
};

TEST_F(CaptureStampsTest, EachLineIsStampedWithTheArrivalOfItsFirstByte) {
  struct Case {
    const char* what;
    std::vector<Event> events;
    std::string file;
  };
  // A CR ends a line, but an LF after it still belongs to that line, even in a later read: "d\r"
  // at 300 and "\ne" at 400 stamp only the e with .400. A marker inside a line leads to no new
  // stamp for the rest of it.
  const Case cases[] = {
      {"CR LF, a line spread over reads",
       {at(0, "ab"), at(150, "c\r\n"), at(300, "d\r"), at(400, "\ne")},
       "[12:59:59.000] abc\r\r\n[12:59:59.300] d\r\r\n[12:59:59.400] e"},
      {"LF alone, and empty lines",
       {at(7, "a\nb\n\n"), at(20, "c")},
       "[12:59:59.007] a\r\n[12:59:59.007] b\r\n[12:59:59.007] \r\n[12:59:59.020] c"},
      {"CR alone",
       {at(0, "a\rb\r"), at(5, "c")},
       "[12:59:59.000] a\r[12:59:59.000] b\r[12:59:59.005] c"},
      {"CR CR LF is one line end", {at(0, "a\r\r\nb")}, "[12:59:59.000] a\r\r\r\n[12:59:59.000] b"},
      {"a line spanning a minute change and a count marker",
       {at(900, "ab"), marker("\n$---time: 13:00:00---$\n"), at(1001, "c"),
        marker("\n$---10000---$\n"), at(1002, "d\r\n"), at(61234, "e")},
       "[12:59:59.900] ab\r\n$---time: 13:00:00---$\r\nc\r\n$---10000---$\r\nd\r\r\n"
       "[13:01:00.234] e"},
      {"a marker after a line end",
       {at(0, "a\n"), marker("\n$---10000---$\n"), at(1, "b")},
       "[12:59:59.000] a\r\n\r\n$---10000---$\r\n[12:59:59.001] b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(capture(CaptureStamper(StampedLines::kLineEnds), c.events), c.file);
  }
}

TEST_F(CaptureStampsTest, WithAGapASilenceStartsTheStampedLine) {
  // 99 ms after the first bytes is no silence, but 199 - 99 = 100 reaches the gap. The silence
  // before 400 falls inside "de", so a line end is added before the stamp, and the received LF
  // then ends an empty stamped line; f follows without a stamp.
  const std::vector<Event> events = {at(0, "ab"),  at(99, "c\n"),  at(199, "d"),
                                     at(250, "e"), at(400, "\nf"), at(401, "g")};
  EXPECT_EQ(capture(CaptureStamper(StampedLines::kSilences, 100), events),
            "[12:59:59.000] abc\r\n[12:59:59.199] de\r\n[12:59:59.400] \r\nfg");
}

TEST_F(CaptureStampsTest, WithoutStampsTheBytesGoAsReceived) {
  EXPECT_EQ(capture(CaptureStamper(), {at(0, "a\r\nb"), at(5000, "c")}), "a\r\r\nbc");
}

}  // namespace
}  // namespace quern

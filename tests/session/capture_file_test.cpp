#include "session/capture_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/small_tmpfs.h"

namespace quern {
namespace {

class CaptureFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quern-capture-XXXXXX";
    directory_ = mkdtemp(pattern);
    path_ = directory_ + "/cap.txt";
  }
  void TearDown() override {
    std::remove(path_.c_str());
    rmdir(directory_.c_str());
  }

  void write_file(const std::string& bytes) { std::ofstream(path_, std::ios::binary) << bytes; }
  std::string file_bytes() const {
    std::ifstream in(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  std::string directory_;
  std::string path_;
};

TEST_F(CaptureFileTest, LineFeedsBecomeCrLfAndEveryOtherByteIsKept) {
  ASSERT_EQ(capture_open(path_.c_str()), 0);
  const std::string received("A\nB\r\n\0\x1a\x80\xff\r", 10);
  for (char c : received) capture_put(static_cast<uint8_t>(c));
  capture_write("\n$---time: 12:34:56---$\n");
  capture_close();
  EXPECT_EQ(file_bytes(),
            std::string("A\r\nB\r\r\n\0\x1a\x80\xff\r", 12) + "\r\n$---time: 12:34:56---$\r\n");
}

TEST_F(CaptureFileTest, OneTrailingEndOfFileMarkIsRemovedAtOpening) {
  struct Case {
    std::string before;
    std::string after_opening;
  };
  const Case cases[] = {
      {"old text\x1a", "old text"},
      {"old text\x1a\x1a", "old text\x1a"},
      {"old\x1a text", "old\x1a text"},
      {"\x1a", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    write_file(c.before);
    ASSERT_EQ(capture_open(path_.c_str()), 0);
    capture_put('x');
    capture_close();
    EXPECT_EQ(file_bytes(), c.after_opening + "x") << "file was: " << c.before;
  }
}

TEST_F(CaptureFileTest, NewFileIsCreated) {
  ASSERT_EQ(capture_open(path_.c_str()), 0);
  capture_close();
  struct stat status {};
  ASSERT_EQ(stat(path_.c_str(), &status), 0);
  EXPECT_EQ(status.st_size, 0);
}

// Preparing, before the port is opened, changes nothing: an existing file keeps every byte
// and a missing one is not made. Beginning, once the port is open, does what opening did.
TEST_F(CaptureFileTest, PreparingTouchesNothingAndBeginningDoesTheRest) {
  write_file("old\x1a");
  ASSERT_EQ(capture_prepare(path_.c_str()), 0);
  capture_close();
  EXPECT_EQ(file_bytes(), "old\x1a") << "a run that ends at its port";

  ASSERT_EQ(capture_prepare(path_.c_str()), 0);
  ASSERT_EQ(capture_begin(true), 0);
  capture_put('x');
  capture_close();
  EXPECT_EQ(file_bytes(), "oldx");

  write_file("old\x1a");
  ASSERT_EQ(capture_prepare(path_.c_str()), 0);
  ASSERT_EQ(capture_begin(false), 0);
  capture_append(reinterpret_cast<const uint8_t*>("\n"), 1);
  capture_close();
  EXPECT_EQ(file_bytes(), "old\x1a\n") << "formats without the end-of-file rule";

  std::remove(path_.c_str());
  ASSERT_EQ(capture_prepare(path_.c_str()), 0);
  capture_close();
  struct stat status {};
  EXPECT_NE(stat(path_.c_str(), &status), 0) << "not created";
  ASSERT_EQ(capture_prepare(path_.c_str()), 0);
  ASSERT_EQ(capture_begin(true), 0);
  capture_close();
  EXPECT_EQ(stat(path_.c_str(), &status), 0) << "created once the port is open";

  // What a missing file's directory refuses is found before anything is opened, with the
  // reason creating the file would give.
  const std::string locked = directory_ + "/locked";
  ASSERT_EQ(mkdir(locked.c_str(), 0500), 0);
  const bool root_overrides = access(locked.c_str(), W_OK) == 0;
  const struct {
    std::string name;
    const char* reason;
  } refused[] = {
      {directory_ + "/no/such/file", "No such file or directory"},
      {path_ + "/below-a-file", "Not a directory"},
      {directory_ + "/new/", "Is a directory"},
      {locked + "/cap.txt", root_overrides ? nullptr : "Permission denied"},
  };
  for (const auto& c : refused) {
    if (c.reason == nullptr) continue;
    EXPECT_NE(capture_prepare(c.name.c_str()), 0) << c.name;
    EXPECT_STREQ(capture_failure_reason(), c.reason) << c.name;
  }
  rmdir(locked.c_str());
}

// The reopen of a rotation removes an end-of-file mark only from a file this run has not
// opened: its own received 0x1A stays, a new file of the name is as any new file.
TEST_F(CaptureFileTest, ReopeningTrimsNoByteOfThisRunsOwn) {
  ASSERT_EQ(capture_open(path_.c_str()), 0);
  capture_write("A\x1a");
  ASSERT_EQ(capture_reopen(), 0);
  capture_write("B");
  capture_flush();
  EXPECT_EQ(file_bytes(),
            "A\x1a"
            "B")
      << "the same file: its 0x1A is a received byte";

  const std::string rotated = path_ + ".1";
  ASSERT_EQ(rename(path_.c_str(), rotated.c_str()), 0);
  write_file("other\x1a");  // another program's file under the name
  ASSERT_EQ(capture_reopen(), 0);
  EXPECT_TRUE(capture_found_mid_line()) << "trimmed, it ends inside a line of its own";
  capture_write("C\x1a");
  ASSERT_EQ(rename(path_.c_str(), (path_ + ".2").c_str()), 0);
  ASSERT_EQ(rename(rotated.c_str(), path_.c_str()), 0);  // back to a file of this run
  ASSERT_EQ(capture_reopen(), 0);
  capture_write("D");
  capture_close();
  EXPECT_EQ(file_bytes(),
            "A\x1a"
            "BD");
  std::ifstream in(path_ + ".2", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "otherC\x1a");
  std::remove((path_ + ".2").c_str());
}

TEST_F(CaptureFileTest, FlushWritesWhatIsBufferedAndAFullBufferIsWrittenUnasked) {
  ASSERT_EQ(capture_open(path_.c_str()), 0);
  capture_put('a');
  capture_write("\n$---time: 12:34:56---$\n");
  EXPECT_TRUE(capture_pending());
  EXPECT_EQ(file_bytes(), "");
  capture_flush();
  EXPECT_FALSE(capture_pending());
  EXPECT_EQ(file_bytes(), "a\r\n$---time: 12:34:56---$\r\n");
  capture_flush();  // nothing buffered: nothing written
  EXPECT_EQ(file_bytes().size(), 27u);

  // Counted before expansion: a buffer of line feeds is written as twice as many bytes.
  for (std::size_t i = 0; i + 1 < kCaptureBufferBytes; ++i) capture_put('\n');
  EXPECT_EQ(file_bytes().size(), 27u);
  capture_put('\n');
  EXPECT_EQ(file_bytes().size(), 27u + 2 * kCaptureBufferBytes);
  capture_put('z');
  capture_close();
  EXPECT_EQ(file_bytes().size(), 28u + 2 * kCaptureBufferBytes);
}

// Pieces of every length, from one byte to more than the buffer, with line feeds landing
// on its edges: after each piece the file holds the expanded bytes of every whole buffer
// so far, stored at once or one by one.
TEST_F(CaptureFileTest, BytesStoredAtOnceFillTheBufferAsOneByOne) {
  unsigned state = 7;
  auto next = [&state] { return state = state * 1103515245u + 12345u, (state >> 16) & 0x7FFF; };
  std::string received(4 * kCaptureBufferBytes + 123, 'x');
  for (char& byte : received) byte = next() % 4 == 0 ? '\n' : static_cast<char>('a' + next() % 26);
  std::vector<std::size_t> pieces;
  for (std::size_t done = 0; done < received.size();) {
    const std::size_t longest = kCaptureBufferBytes + kCaptureBufferBytes / 3;
    const std::size_t piece =
        std::min<std::size_t>(1 + (next() << 15 | next()) % longest, received.size() - done);
    pieces.push_back(piece);
    done += piece;
  }
  auto expanded = [](const std::string& bytes) {
    std::string file;
    for (char byte : bytes) {
      if (byte == '\n') file += '\r';
      file += byte;
    }
    return file;
  };

  for (bool at_once : {true, false}) {
    SCOPED_TRACE(at_once ? "at once" : "one by one");
    std::remove(path_.c_str());
    ASSERT_EQ(capture_open(path_.c_str()), 0);
    std::size_t done = 0;
    for (std::size_t piece : pieces) {
      const auto* bytes = reinterpret_cast<const uint8_t*>(received.data()) + done;
      if (at_once) {
        capture_put_bytes(bytes, piece);
      } else {
        for (std::size_t i = 0; i < piece; ++i) capture_put(bytes[i]);
      }
      done += piece;
      const std::size_t whole_buffers = done / kCaptureBufferBytes * kCaptureBufferBytes;
      ASSERT_EQ(file_bytes(), expanded(received.substr(0, whole_buffers))) << done;
    }
    capture_close();
    EXPECT_EQ(file_bytes(), expanded(received));
  }
}

// Whatever is named, what can hold no capture is refused with its reason and never written
// to: a terminal would send the bytes onto a line or into the user's terminal, a FIFO or a
// socket could hold every write.
TEST_F(CaptureFileTest, OpeningRefusesWhatIsNoFileWithTheReason) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string fifo = directory_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string socket_path = directory_ + "/socket";
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

  const struct {
    std::string name;
    const char* reason;
  } cases[] = {
      {directory_, "Is a directory"},
      {directory_ + "/no/such/file", "No such file or directory"},
      {ptsname(master), "Is a terminal device"},
      {"/dev/tty", "Is a terminal device"},
      {fifo, "Is a FIFO"},
      {socket_path, "Is a socket"},
  };
  for (const auto& c : cases) {
    EXPECT_NE(capture_open(c.name.c_str()), 0) << c.name;
    EXPECT_STREQ(capture_failure_reason(), c.reason) << c.name;
  }
  char byte = 0;
  EXPECT_EQ(read(master, &byte, 1), -1) << "nothing reached the pty";

  // Watching without storing stays possible.
  ASSERT_EQ(capture_open("/dev/null"), 0);
  EXPECT_STREQ(capture_failure_reason(), "");
  capture_put('x');
  capture_close();
  close(listener);
  close(master);
  std::remove(fifo.c_str());
  std::remove(socket_path.c_str());
}

TEST_F(CaptureFileTest, FailedWritesAreCountedAndTheNextFileStartsAfresh) {
  ASSERT_EQ(capture_open("/dev/full"), 0);
  EXPECT_EQ(capture_loss().error, 0);
  for (int i = 0; i < 2000; ++i) capture_put('y');
  capture_put('\n');
  capture_flush();
  EXPECT_EQ(capture_loss().error, ENOSPC);
  EXPECT_EQ(capture_loss().bytes_not_stored, 2002u);
  capture_write("\n$---time: 12:34:56---$\n");
  capture_close();  // a device cannot be synced, and that loses nothing more
  EXPECT_EQ(capture_loss().bytes_not_stored, 2002u + 26u);
  EXPECT_STREQ(capture_name(), "/dev/full");

  ASSERT_EQ(capture_open(path_.c_str()), 0);
  EXPECT_EQ(capture_loss().error, 0);
  capture_put('k');
  capture_close();
  EXPECT_EQ(file_bytes(), "k");
  EXPECT_EQ(capture_loss().bytes_not_stored, 0u);
}

// The raw capture of several lines: a file for each, written, flushed, counted and closed
// together, each holding only what was handed to it.
TEST_F(CaptureFileTest, SeveralFilesAreWrittenApartAndHandledTogether) {
  const std::string second = directory_ + "/cap-B.bin";
  ASSERT_EQ(capture_prepare(path_.c_str()), 0);
  capture_select(1);
  ASSERT_EQ(capture_prepare(second.c_str()), 0);
  capture_select(2);
  ASSERT_EQ(capture_prepare("/dev/full"), 0);
  for (int file = 0; file < 3; ++file) {
    capture_select(file);
    ASSERT_EQ(capture_begin(false), 0) << file;
  }
  capture_select(1);
  capture_append(std::string_view("b1\n"));
  EXPECT_STREQ(capture_name(), second.c_str());
  capture_select(0);
  capture_append(std::string_view("a1"));
  capture_select(2);
  capture_append(std::string_view("lost"));
  capture_select(1);
  capture_append(std::string_view("b2"));
  EXPECT_TRUE(capture_pending());
  capture_flush();
  EXPECT_FALSE(capture_pending()) << "every file written";
  EXPECT_EQ(capture_file_loss().bytes_not_stored, 0u) << "file 1's own loss";
  EXPECT_EQ(capture_loss().error, ENOSPC) << "the loss of all of them";
  EXPECT_EQ(capture_loss().bytes_not_stored, 4u);
  capture_select(0);
  capture_close();
  EXPECT_EQ(file_bytes(), "a1");
  std::ifstream in(second, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "b1\nb2");
  std::remove(second.c_str());

  // The next capture starts with nothing lost.
  ASSERT_EQ(capture_open(path_.c_str()), 0);
  EXPECT_EQ(capture_loss().bytes_not_stored, 0u);
  capture_close();
}

// A file system that fills up and then has room again: every byte either reaches the file
// or is counted, and writing resumes at the next flush.
TEST_F(CaptureFileTest, FullFileSystemLosesOnlyWhatDidNotFitAndWritingResumes) {
  const SmallTmpfs small(directory_ + "/small", "64k");
  if (!small.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here: " << small.error();
  const std::string filler = small.file("filler");
  const std::string capture_path = small.file("cap.txt");
  {
    std::ofstream out(filler, std::ios::binary);
    out << std::string(32 * 1024, 'f');
  }
  ASSERT_EQ(capture_open(capture_path.c_str()), 0);
  const std::string piece(1000, 'p');
  uint64_t handed_in = 0;
  for (int i = 0; i < 100 && capture_loss().error == 0; ++i) {
    capture_put_bytes(reinterpret_cast<const uint8_t*>(piece.data()), piece.size());
    capture_flush();
    handed_in += piece.size();
  }
  EXPECT_EQ(capture_loss().error, ENOSPC);
  const uint64_t lost = capture_loss().bytes_not_stored;
  EXPECT_GT(lost, 0u);

  std::remove(filler.c_str());
  capture_write("after\n");
  capture_close();
  std::ifstream in(capture_path, std::ios::binary);
  const std::string stored{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(stored.size() + lost, handed_in + 7);
  EXPECT_TRUE(stored.ends_with("after\r\n"));
  EXPECT_EQ(stored.find_first_not_of('p'), stored.size() - 7);
  EXPECT_EQ(capture_loss().bytes_not_stored, lost) << "nothing lost once there was room";
}

}  // namespace
}  // namespace quern

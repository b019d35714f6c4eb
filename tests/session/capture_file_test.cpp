#include "session/capture_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

TEST_F(CaptureFileTest, BufferOf512BytesCountedBeforeExpansion) {
  ASSERT_EQ(capture_open(path_.c_str()), 0);
  for (int i = 0; i < 511; ++i) capture_put('\n');
  EXPECT_EQ(file_bytes(), "") << "nothing reaches the file before the buffer is full";
  capture_put('\n');
  EXPECT_EQ(file_bytes().size(), 1024u);
  capture_put('z');
  EXPECT_EQ(file_bytes().size(), 1024u);
  capture_flush();
  EXPECT_EQ(file_bytes().size(), 1025u);
  capture_close();
}

// Pieces of every length, from one byte to more than the buffer, with line feeds landing
// on its edges: after each piece the file holds the expanded bytes of every whole buffer
// so far, stored at once or one by one.
TEST_F(CaptureFileTest, BytesStoredAtOnceFillTheBufferAsOneByOne) {
  unsigned state = 7;
  auto next = [&state] { return state = state * 1103515245u + 12345u, (state >> 16) & 0x7FFF; };
  std::string received(20000, 'x');
  for (char& byte : received) byte = next() % 4 == 0 ? '\n' : static_cast<char>('a' + next() % 26);
  std::vector<std::size_t> pieces;
  for (std::size_t done = 0; done < received.size();) {
    const std::size_t piece = std::min<std::size_t>(1 + next() % 700, received.size() - done);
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
      ASSERT_EQ(file_bytes(), expanded(received.substr(0, done / 512 * 512))) << done;
    }
    capture_close();
    EXPECT_EQ(file_bytes(), expanded(received));
  }
}

TEST_F(CaptureFileTest, OpeningFailsForADirectoryOrAMissingFolder) {
  EXPECT_NE(capture_open(directory_.c_str()), 0);
  EXPECT_NE(capture_open((directory_ + "/no/such/file").c_str()), 0);
}

TEST_F(CaptureFileTest, WriteErrorsAreNotFatal) {
  ASSERT_EQ(capture_open("/dev/full"), 0);
  for (int i = 0; i < 2000; ++i) capture_put('y');
  capture_flush();
  capture_close();
  // Monitoring would go on: the writer swallowed the errors and is ready for the next file.
  ASSERT_EQ(capture_open(path_.c_str()), 0);
  capture_put('k');
  capture_close();
  EXPECT_EQ(file_bytes(), "k");
}

}  // namespace
}  // namespace quern

// The ser2net the remote-line tests rely on: it serves the test's pty on both ports, and its
// record of what clients send to the device is complete.

#include "ser2net_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "harness.h"

namespace quern {
namespace {

// Returns a connected socket that the caller must close, or -1 if nothing accepts on the port.
int connect_loopback(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Waits for at most the timeout and takes one read of up to 256 bytes. A timeout, an error and a
// closed connection all give an empty string, so callers gather the pieces in a loop.
std::string receive_some(int fd, milliseconds timeout) {
  pollfd watch{fd, POLLIN, 0};
  char buffer[256];
  if (poll(&watch, 1, static_cast<int>(timeout.count())) <= 0) return "";
  const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
  return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : "";
}

TEST(Ser2net, RawPortCarriesBothWaysAndRecordsWhatReachesTheDevice) {
  TempDir dir;
  auto line = SerialLine::open_pty();
  ASSERT_TRUE(line);
  auto server = Ser2netServer::start(line->slave_path(), dir.path());
  ASSERT_TRUE(server);
  const int client = connect_loopback(server->raw_port());
  ASSERT_GE(client, 0);
  // ser2net opens the device once the connection is there; until then the line drops bytes.
  std::string received;
  ASSERT_TRUE(wait_until(
      [&] {
        // Written anew each round, because earlier copies may have been dropped. Several can
        // arrive, hence the search for one instead of a comparison with the whole.
        line->write("ping");
        received += receive_some(client, milliseconds(50));
        return received.find("ping") != std::string::npos;
      },
      "the device's bytes to reach the client"));
  ASSERT_EQ(send(client, "probe", 5, MSG_NOSIGNAL), 5);
  std::string at_device;
  EXPECT_TRUE(wait_until(
      [&] {
        // Taking the bytes removes them from the line, so they are added up over the rounds, while
        // the record is read whole each time. Comparing for equality also catches surplus bytes.
        at_device += line->take_sent();
        return at_device == "probe" && server->data_sent_to_device() == "probe";
      },
      "the client's bytes at the device and in the record"))
      << "device: " << at_device << ", record: " << server->data_sent_to_device();
  close(client);
}

TEST(Ser2net, ComesBackOnTheSamePortsAfterAKill) {
  TempDir dir;
  // Locals are destroyed in reverse order: the server ends first, then the line it serves, then
  // the directory with its configuration and log.
  auto line = SerialLine::open_pty();
  ASSERT_TRUE(line);
  auto server = Ser2netServer::start(line->slave_path(), dir.path());
  ASSERT_TRUE(server);
  server->kill_now();
  // Shows that the old process has let go of the port, so that the checks after the restart can
  // only be met by the new one.
  EXPECT_FALSE(listening_on(server->telnet_port()));
  ASSERT_TRUE(server->restart()) << server->log();
  EXPECT_TRUE(listening_on(server->telnet_port()));
  EXPECT_TRUE(listening_on(server->raw_port()));
}

}  // namespace
}  // namespace quern

/*
 * Runs ser2net as a child process on two loopback ports, so that tests can reach one device over
 * telnet and over raw TCP. Starting picks the ports and writes the configuration once, then hands
 * over to the step that forks and waits for both ports to listen. A restart repeats only that last
 * step, so ports, trace files and log stay the same. The process id is the shared state: it is
 * positive while a child needs ending and -1 once it has been reaped.
 */
#include "ser2net_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace quern {

namespace {

constexpr const char* kSer2net = "/usr/sbin/ser2net";

// Binds to port 0 so that the kernel picks a number, reads it back and releases it. The number is
// thus only known to have been free at that moment; 0 means that binding or reading back failed.
uint16_t free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  uint16_t port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

}  // namespace

// Searches the kernel's socket table for a row with this local address, no peer and the listening
// state. The port stands there as four hex digits: 8080 is looked for as 0100007F:1F90.
bool listening_on(uint16_t port) {
  // Asking by connecting would itself be a client of ser2net, which opens the device for it.
  const auto table = read_file("/proc/net/tcp");
  if (!table) return false;
  char local[32];
  std::snprintf(local, sizeof local, "0100007F:%04X 00000000:0000 0A", unsigned{port});
  return table->find(local) != std::string::npos;
}

std::unique_ptr<Ser2netServer> Ser2netServer::start(const std::string& device,
                                                    const std::string& dir) {
  std::unique_ptr<Ser2netServer> server(new Ser2netServer);
  server->dir_ = dir;
  server->config_ = dir + "/ser2net.yaml";
  server->telnet_port_ = free_port();
  server->raw_port_ = free_port();
  // The device keeps whatever format the last client set; a raw client gets 9600 8N1.
  std::ostringstream config;
  config << "connection: &quern_rfc2217\n"
         << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << server->telnet_port_ << "\n"
         << "  connector: serialdev," << device << ",9600n81,local\n"
         << "  options:\n"
         << "    trace-write: " << dir << "/sent-telnet\n"
         << "connection: &quern_raw\n"
         << "  accepter: tcp,127.0.0.1," << server->raw_port_ << "\n"
         << "  connector: serialdev," << device << ",9600n81,local\n"
         << "  options:\n"
         << "    trace-write: " << dir << "/sent-raw\n";
  if (!write_file(server->config_, config.str())) {
    ADD_FAILURE() << "writing " << server->config_;
    return nullptr;
  }
  if (!server->run()) return nullptr;
  return server;
}

bool Ser2netServer::run() {
  const std::string log_path = dir_ + "/ser2net.log";
  const int log_fd = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  pid_ = fork();
  if (pid_ == 0) {
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    // The log descriptor is close-on-exec, but the copies made by dup2 are not, so ser2net keeps
    // its output after execl.
    dup2(log_fd, STDOUT_FILENO);
    dup2(log_fd, STDERR_FILENO);
    // In the foreground, without lock files, with this configuration only.
    execl(kSer2net, kSer2net, "-n", "-u", "-c", config_.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (log_fd >= 0) close(log_fd);
  if (pid_ < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return false;
  }
  bool ended = false;
  const auto ready = wait_until(
      [&] {
        // A child can be reaped only once, so the flag must keep the result for later rounds.
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) ended = true;
        return ended || (listening_on(telnet_port_) && listening_on(raw_port_));
      },
      "ser2net to listen");
  if (!ready || ended) {
    ADD_FAILURE() << "ser2net did not come up: " << ready.message() << "\n" << log();
    // The child is already reaped, so its number must not be signalled later. After a mere timeout
    // the id stays, and the destructor ends the process.
    if (ended) pid_ = -1;
    return false;
  }
  return true;
}

Ser2netServer::~Ser2netServer() { kill_now(); }

void Ser2netServer::kill_now() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  // Reaping leaves no zombie and makes sure the process has ended before a restart binds the same
  // ports.
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

bool Ser2netServer::restart() {
  kill_now();
  return run();
}

std::string Ser2netServer::rfc2217_url() const {
  return "rfc2217://127.0.0.1:" + std::to_string(telnet_port_);
}

std::string Ser2netServer::tcp_url() const {
  return "tcp://127.0.0.1:" + std::to_string(raw_port_);
}

std::string Ser2netServer::data_sent_to_device() const {
  // All telnet data comes before all raw data, whatever the order of sending. A trace that cannot
  // be read counts as empty.
  return read_file(dir_ + "/sent-telnet").value_or("") + read_file(dir_ + "/sent-raw").value_or("");
}

std::string Ser2netServer::log() const { return read_file(dir_ + "/ser2net.log").value_or(""); }

}  // namespace quern

/*
 * Checks the line of text that port_refusal makes from a status, the settings and a port label.
 * The refused value is read from the settings, so these must still be as they were when the port
 * was refused. The tests supply them in three ways: filled by hand, through open_port on a
 * pseudo-terminal and on a missing path, and by reading a parameter file from memory. The reason a
 * device gave outlasts its opening, so the order of opening attempts matters to the text.
 */
#include "session/port_refusal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "params/parameter_file.h"
#include "serial/port_operations.h"
#include "serial/serial_service.h"
#include "serial/serial_status.h"
#include "session/session_state.h"

namespace quern {
namespace {

// Every refusal of open_port names the port, the setting and what it may be.
TEST(PortRefusal, SaysWhichSettingWasRefusedAndWhatIsPossible) {
  PortSettings settings{};
  store_start_values(settings);
  settings.port = 3;
  settings.rx_size = 5;
  settings.tx_size = 6;
  settings.irq = 9;
  // The message shows this address in hexadecimal without a prefix, as 1234.
  settings.base_address = 0x1234;
  // Everything here is out of range at once, so the status alone decides which setting is named.
  // The five on/off settings hold different numbers (2, -1, 4, 5, 6), so a message that read a
  // neighbouring field would fail.
  settings.line = LineParams{.baud = -15872,
                             .parity = 7,
                             .data_bits = 9,
                             .stop_bits = 3,
                             .xon_xoff_out = 2,
                             .xon_xoff_in = -1,
                             .strip_bit7 = 4,
                             .set_bit7 = 5,
                             .cts_flow = 6,
                             .break_ms = 300};
  // Statuses 54 to 63 follow the order of the LineParams fields above, from baud to break_ms. 99
  // has no text of its own and falls back to the bare number.
  const struct {
    int16_t status;
    std::string line;
  } cases[] = {
      {kSerialBadPort, "COM3: there is no such port (QUERN.DAT takes port 1 to 4)"},
      {kSerialNotOpen, "COM3: the port is not open"},
      {kSerialNoUart, "COM3: the device refused the line settings"},
      {kSerialAlreadyOpen, "COM3: the port is already open"},
      {kSerialNoIrq, "COM3: I/O address 1234 has no interrupt line of its own"},
      {kSerialNoMemory, "COM3: no memory for buffers of 5 and 6 bytes"},
      {kSerialBadRxSize, "COM3: receive buffer size 5 is below 8 bytes"},
      {kSerialBadTxSize, "COM3: transmit buffer size 6 is below 8 bytes"},
      {kSerialBadIrq, "COM3: interrupt line 9 is not one of 0 to 7"},
      {54,
       "COM3: baud rate -15872 is not supported (QUERN.DAT takes 110, 150, 300, 600, 1200, "
       "2400, 4800, 9600 or 19200; --baud takes any rate)"},
      {55, "COM3: parity 7 is not supported (QUERN.DAT takes odd, even or none)"},
      {56, "COM3: 9 data bits are not supported (QUERN.DAT takes 5 to 8)"},
      {57, "COM3: 3 stop bits are not supported (QUERN.DAT takes 1 or 2)"},
      {58, "COM3: XON/XOFF flow control of sending is 2, neither 0 (off) nor 1 (on)"},
      {59, "COM3: XON/XOFF flow control of receiving is -1, neither 0 (off) nor 1 (on)"},
      {60, "COM3: stripping bit 7 is 4, neither 0 (off) nor 1 (on)"},
      {61, "COM3: setting bit 7 is 5, neither 0 (off) nor 1 (on)"},
      {62, "COM3: CTS flow control is 6, neither 0 (off) nor 1 (on)"},
      {63, "COM3: a break of 300 ms is not 1 to 255 ms"},
      {99, "COM3: the port was refused (status 99)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(port_refusal(c.status, settings, "COM3"), c.line) << c.status;
  }
}

// What open_port really refuses: a line setting of a device it could take, and a device it
// could not take, with the device's own reason after its whole path however long it is.
TEST(PortRefusal, FollowsOpenPort) {
  // A pseudo-terminal stands in for a serial device that can be opened. O_NOCTTY keeps it from
  // becoming the controlling terminal of the test, and grantpt and unlockpt must succeed before
  // the other end can be opened.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  PortSettings settings{};
  store_start_values(settings);
  // The device itself is usable, so this rate, which is not on the list, is what gets refused.
  settings.line.baud = 2000;
  ASSERT_EQ(setenv("QUERN_COM1", ptsname(master), 1), 0);
  int16_t status = open_port(settings);
  // Compares just the first 43 characters, enough to see the rate and the start of the list.
  EXPECT_EQ(port_refusal(status, settings, "COM1").substr(0, 43),
            "COM1: baud rate 2000 is not supported (QUER");

  // The path comes to 4 + 4 * 101 + 8 = 416 characters, long enough to expose a short buffer. Each
  // part stays at 100, within the usual limit for one name, so the error is a missing file and not
  // a name too long.
  std::string missing = "/tmp";
  for (int i = 0; i < 4; ++i) missing += "/" + std::string(100, 'd');
  missing += "/ttyUSB0";
  ASSERT_EQ(setenv("QUERN_COM1", missing.c_str(), 1), 0);
  // The rate is still 2000, yet the message is about the device, and its path takes the place of
  // the COM1 label.
  status = open_port(settings);
  EXPECT_EQ(port_refusal(status, settings, "COM1"), missing + ": No such file or directory");
  unsetenv("QUERN_COM1");
  close(master);
}

// A number the parameter file wrote beyond its 16 bits is refused as what it became, with
// what was written and why; a value that does not come from such a number keeps the list of
// what the file takes.
TEST(PortRefusal, SaysWhatTheParameterFileWroteBeyondItsNumbers) {
  // The expected values are the written ones wrapped to 16 bits: 115200 - 131072 = -15872, 65545 -
  // 65536 = 9 and 65541 - 65536 = 5. In the last case the later baud=2000 replaces the oversized
  // number, so the message must no longer mention 115200.
  const struct {
    const char* file;
    int16_t status;
    std::string line;
  } cases[] = {
      {"baud=115200\n", kSerialBadBaud,
       "COM1: baud rate -15872 is not supported: QUERN.DAT says baud = 115200, but 115200 does "
       "not fit QUERN.DAT's 16-bit numbers; use --baud 115200"},
      {"data=65545\n", kSerialBadBaud + 2,
       "COM1: 9 data bits are not supported: QUERN.DAT says data = 65545, but 65545 does not fit "
       "QUERN.DAT's 16-bit numbers"},
      {"port=65541\n", kSerialBadPort,
       "COM1: there is no such port: QUERN.DAT says port = 65541, but 65541 does not fit "
       "QUERN.DAT's 16-bit numbers"},
      {"baud=2000\n", kSerialBadBaud,
       "COM1: baud rate 2000 is not supported (QUERN.DAT takes 110, 150, 300, 600, 1200, 2400, "
       "4800, 9600 or 19200; --baud takes any rate)"},
      {"baud=115200\nbaud=2000\n", kSerialBadBaud,
       "COM1: baud rate 2000 is not supported (QUERN.DAT takes 110, 150, 300, 600, 1200, 2400, "
       "4800, 9600 or 19200; --baud takes any rate)"},
  };
  // An opening refused before it began leaves no device's reason of an earlier one.
  ASSERT_EQ(serial_open(0, 64, 16, 0, 0), kSerialBadPort);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    PortSettings settings{};
    // Has to come before the file is read, or the start values would overwrite what the file sets.
    store_start_values(settings);
    // A writable copy, because fmemopen takes a non-const buffer; it must outlive the stream,
    // which reads straight from it.
    std::string text = c.file;
    std::FILE* file = fmemopen(text.data(), text.size(), "rb");
    std::FILE* echo = std::fopen("/dev/null", "w");
    ASSERT_NE(file, nullptr);
    ASSERT_NE(echo, nullptr);
    read_parameter_file(file, settings, echo);
    std::fclose(file);
    std::fclose(echo);
    // No port is opened in this loop: the status comes from the table, and only the settings and
    // what was read from the file shape the text.
    EXPECT_EQ(port_refusal(c.status, settings, "COM1"), c.line);
  }
}

}  // namespace
}  // namespace quern

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "serial/port_settings.h"
#include "session/options.h"

// Opening the lines of a run with several DEVICEs, and what the screen's row 3 and the report
// of a run without a screen say is in force on a line, of one or of several.
namespace quern {

// The frame as the command line writes it: 8N1, 7E2, and 8N1.5 for one and a half stop bits
// (which only a console server may report).
std::string asked_frame(const LineParams& line);
// The frame in force where the port's line tells it (a console server may keep one of its
// own) and it is not the one asked for; else empty.
std::string other_frame_in_force(int16_t port, const LineParams& line);
// Whether a line on another machine has left its frame unconfirmed.
bool frame_unconfirmed(int16_t port, bool remote);

// The report's line for an open port (port_name as the user knows it): its rate and frame in
// force, or what was asked where the line did not confirm it; then the opening's notice.
void report_port_in_force(const std::string& port_name, int16_t port, bool remote, bool raw_tcp,
                          int32_t asked, const std::string& notice);

// The ports of several lines: port i + 1 for line i, named to its device as
// find_named_device finds it (COMn: the device of that COM port).
void name_line_ports(const std::vector<NamedLine>& lines, const std::string& root);

struct LinesOpened {
  int16_t status = 0;      // kSerialOk, or the first failure's
  std::size_t failed = 0;  // the line that failed
  // What each opening found that the user should know although the line works (empty when
  // nothing), by line.
  std::vector<std::string> notices;
};
// Opens the lines' ports (name_line_ports) with the settings of port_settings and the rate
// (0: the settings' own), one after another, each as a single line is opened; a line on
// another machine says on the prompt row that it is being reached. A line that cannot be
// opened closes again the ports opened before it.
LinesOpened open_lines(const std::vector<NamedLine>& lines, int32_t baud);
void close_lines(std::size_t count);

// Row 3 of several lines: every line's name and device, then the rate and frame asked of all,
// then what is in force otherwise on any of them, within width columns ("Using A ttyUSB0,
// B ttyUSB1 at 115200 8N1").
std::string lines_in_use(const std::vector<NamedLine>& lines, int32_t asked, std::size_t width);

}  // namespace quern

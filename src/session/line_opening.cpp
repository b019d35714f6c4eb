/*
 * Gives each of a run's lines a port, opens and closes those ports, and words how the rate and
 * frame in force compare with those asked. The line at index i has port number i + 1 throughout,
 * so name_line_ports has to come before open_lines for the ports to stand for the right devices.
 * The frame asked is read from the shared port_settings, one for all lines, while what is in force
 * is asked of the serial service port by port. A rate of 0 or a frame that cannot be told counts
 * as unknown, not as a difference.
 */
#include "session/line_opening.h"

#include <algorithm>

#include "serial/port_devices.h"
#include "serial/port_operations.h"
#include "serial/serial_service.h"
#include "session/run_report.h"
#include "session/session_state.h"
#include "ui/console.h"
#include "ui/screen_layout.h"

namespace quern {
namespace {

std::string frame_text(const LineFrameInForce& frame) {
  static constexpr char kParityLetters[] = "NOEMS";
  // The parity number indexes the letters, and one outside 0 to 4 shows as '?'. A stop_bits of 3
  // stands for one and a half: 7 data bits, parity 2 and stop_bits 3 give "7E1.5".
  const char parity = frame.parity >= 0 && frame.parity <= 4 ? kParityLetters[frame.parity] : '?';
  return std::to_string(frame.data_bits) + parity +
         (frame.stop_bits == 3 ? std::string("1.5") : std::to_string(frame.stop_bits));
}

bool raw_tcp(const NamedLine& line) {
  return line.network && line.network->scheme == NetworkAddress::Scheme::kTcp;
}

// What is in force on the line otherwise than asked, for row 3; empty when nothing.
std::string line_notes(const NamedLine& line, int16_t port, int32_t asked) {
  if (raw_tcp(line)) return "raw bytes, the server sets the rate and frame";
  const int32_t rate = serial_line_rate(port);
  std::string notes;
  if (rate != 0 && rate != asked) notes = std::to_string(rate) + " baud in force";
  if (const std::string frame = other_frame_in_force(port, port_settings.line); !frame.empty()) {
    notes += (notes.empty() ? "" : ", ") + frame + " in force";
  }
  // Only a network line can be unconfirmed, and the note may follow another: 9600 asked, 19200
  // told and no frame told give "19200 baud in force, not confirmed".
  if (line.network && (rate == 0 || frame_unconfirmed(port, true))) {
    notes += (notes.empty() ? "" : ", ") + std::string("not confirmed");
  }
  return notes;
}

// The name shortened to length by giving up its middle.
std::string shortened(const std::string& name, std::size_t length) {
  if (name.size() <= length || length < 5) return name;
  // Three characters go to the dots, and the odd one of the rest to the front: "/dev/ttyUSB0" at
  // length 10 keeps 4 and 3, "/dev...SB0". Below length 5 the name comes back whole, which
  // lines_in_use takes as its sign to stop.
  const std::size_t kept = length - 3;
  return name.substr(0, kept - kept / 2) + "..." + name.substr(name.size() - kept / 2);
}

}  // namespace

std::string asked_frame(const LineParams& line) {
  return frame_text({line.data_bits, line.parity, line.stop_bits});
}

// Empty both when the frame matches and when it cannot be told; frame_unconfirmed tells these
// apart for a remote port.
std::string other_frame_in_force(int16_t port, const LineParams& line) {
  LineFrameInForce in_force;
  if (!serial_line_frame(port, in_force)) return {};
  const std::string text = frame_text(in_force);
  return text != asked_frame(line) ? text : std::string();
}

bool frame_unconfirmed(int16_t port, bool remote) {
  LineFrameInForce told;
  return remote && !serial_line_frame(port, told);
}

void report_port_in_force(const std::string& port_name, int16_t port, bool remote, bool raw,
                          int32_t asked, const std::string& notice) {
  if (raw) {
    run_report("port %s, raw bytes: the server sets the line's rate and frame", port_name.c_str());
  } else {
    const std::string asked_text = asked_frame(port_settings.line);
    const std::string other_frame = other_frame_in_force(port, port_settings.line);
    const std::string frame = !other_frame.empty()
                                  ? other_frame + " in force, " + asked_text + " asked"
                                  : asked_text + (frame_unconfirmed(port, remote) ? " asked" : "");
    if (const int32_t rate_in_force = serial_line_rate(port); rate_in_force != 0) {
      run_report("port %s at %ld bps, %s", port_name.c_str(), static_cast<long>(rate_in_force),
                 frame.c_str());
    } else {
      run_report("port %s, %ld bps asked, %s", port_name.c_str(), static_cast<long>(asked),
                 frame.c_str());
    }
  }
  if (!notice.empty()) run_report("%s", notice.c_str());
}

void name_line_ports(const std::vector<NamedLine>& lines, const std::string& root) {
  // Every path is found before any port is named: naming port 1 changes what COM1 is.
  std::vector<std::string> paths;
  for (const NamedLine& line : lines) {
    const NamedDevice device = find_named_device(line.device, root);
    paths.push_back(device.path.empty() ? port_device_path(device.port) : device.path);
  }
  serial_use_ports(static_cast<int16_t>(std::max<std::size_t>(lines.size(), 4)));
  for (std::size_t i = 0; i < paths.size(); ++i) {
    name_port_device(static_cast<int16_t>(i + 1), paths[i]);
  }
}

LinesOpened open_lines(const std::vector<NamedLine>& lines, int32_t baud) {
  LinesOpened opened;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Reaching a console server may take seconds; meanwhile the screen says what it waits for.
    if (lines[i].network) {
      set_text_position(kPromptRow, 1);
      blank_line();
      set_text_position(kPromptRow, 1);
      print_in_colour(("Connecting to " + lines[i].network->text + " ...").c_str(), kInfoAttribute);
      refresh_screen_if_due();
    }
    // A copy, so that the shared settings keep their own port number.
    PortSettings settings = port_settings;
    settings.port = static_cast<int16_t>(i + 1);
    opened.status = open_port(settings, baud);
    if (opened.status != 0) {
      opened.failed = i;
      // Opening is all or nothing: when index 2 fails, ports 1 and 2 are closed again, and failed
      // and status tell which line and why.
      close_lines(i);
      return opened;
    }
    // Added for each opened line, even when empty, so that notices keep the indexes of lines.
    opened.notices.emplace_back(serial_open_notice());
  }
  return opened;
}

void close_lines(std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    PortSettings settings = port_settings;
    settings.port = static_cast<int16_t>(i + 1);
    close_port(settings);
  }
}

std::string lines_in_use(const std::vector<NamedLine>& lines, int32_t asked, std::size_t width) {
  std::string settings = " at " + std::to_string(asked) + " " + asked_frame(port_settings.line);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string notes = line_notes(lines[i], static_cast<int16_t>(i + 1), asked);
    if (!notes.empty()) settings += "; " + lines[i].name + " " + notes;
  }
  // Devices whose names are too long for the row give up their middles, the longest first.
  std::vector<std::string> devices;
  devices.reserve(lines.size());
  for (const NamedLine& line : lines) devices.push_back(line.device);
  const auto text = [&] {
    std::string row = "Using ";
    for (std::size_t i = 0; i < lines.size(); ++i) {
      row += (i == 0 ? "" : ", ") + lines[i].name + " " + devices[i];
    }
    return row + settings;
  };
  for (std::string row = text(); row.size() > width; row = text()) {
    const auto longest = std::max_element(
        devices.begin(), devices.end(),
        [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
    // Cut afresh from the full device name, so dots never pile up, and one character shorter each
    // pass, so the loop ends.
    const std::string shorter = shortened(
        lines[static_cast<std::size_t>(longest - devices.begin())].device, longest->size() - 1);
    // No name can give up more, so the row itself is cut at width, losing the end of the settings
    // first.
    if (shorter.size() >= longest->size()) return row.substr(0, width);
    *longest = shorter;
  }
  return text();
}

}  // namespace quern

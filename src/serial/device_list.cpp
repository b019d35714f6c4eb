#include "serial/device_list.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/json_text.h"
#include "base/visible_text.h"
#include "serial/uucp_lock.h"

namespace quern {

namespace {

namespace fs = std::filesystem;

// The first line of a sysfs attribute, "" when there is none.
std::string attribute(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

std::string link_name(const fs::path& link) {
  std::error_code error;
  const fs::path target = fs::read_symlink(link, error);
  return error ? std::string() : target.filename().string();
}

// The device's driver: the serial core's own port and controller devices stand between a tty
// and the hardware's driver on current kernels, so they are passed over.
std::string driver_of(fs::path device, const fs::path& sys) {
  while (device.string().size() > sys.string().size() &&
         link_name(device / "subsystem") == "serial-base") {
    device = device.parent_path();
  }
  return link_name(device / "driver");
}

void read_usb(fs::path device, const fs::path& sys, SerialDeviceEntry& entry) {
  std::error_code error;
  for (; device.string().size() > sys.string().size(); device = device.parent_path()) {
    if (!fs::exists(device / "idVendor", error)) continue;
    entry.usb_id = attribute(device / "idVendor") + ":" + attribute(device / "idProduct");
    entry.serial = attribute(device / "serial");
    const std::string maker = attribute(device / "manufacturer");
    const std::string product = attribute(device / "product");
    entry.product = maker.empty() || product.empty() ? maker + product : maker + " " + product;
    return;
  }
}

std::string by_id_name(const fs::path& folder, const std::string& name) {
  std::error_code error;
  for (const auto& link : fs::directory_iterator(folder, error)) {
    if (link_name(link.path()) == name) return link.path().filename().string();
  }
  return {};
}

std::string flock_holder(const std::string& node, const std::string& locks) {
  const pid_t pid = flock_holder_pid(node, locks);
  return pid > 0 ? describe_process(pid) + " (flock)" : "";
}

// ttyS2 before ttyS10: runs of digits compare as numbers.
bool name_order(const std::string& a, const std::string& b) {
  const auto split = [](const std::string& name) {
    const auto digits = name.find_last_not_of("0123456789") + 1;
    const std::string number = name.substr(digits);
    return std::pair(name.substr(0, digits), number.empty() ? -1L : std::atol(number.c_str()));
  };
  return split(a) < split(b);
}

}  // namespace

// The kernel's table of locks has lines such as "1: FLOCK  ADVISORY  WRITE 4242 00:05:88 0
// EOF": the node as major:minor (hexadecimal) of its file system and its inode number.
pid_t flock_holder_pid(const std::string& node, const std::string& locks_table) {
  struct stat status {};
  if (stat(node.c_str(), &status) != 0) return 0;
  std::ifstream in(locks_table);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string number, kind, advisory, mode, place;
    long pid = 0;
    if (!(fields >> number >> kind) || kind == "->") continue;  // a waiter, not a holder
    if (kind != "FLOCK" || !(fields >> advisory >> mode >> pid >> place)) continue;
    unsigned high = 0, low = 0;
    unsigned long inode = 0;
    if (std::sscanf(place.c_str(), "%x:%x:%lu", &high, &low, &inode) != 3) continue;
    if (high == major(status.st_dev) && low == minor(status.st_dev) && inode == status.st_ino) {
      return static_cast<pid_t>(pid);
    }
  }
  return 0;
}

std::vector<SerialDeviceEntry> find_serial_devices(const std::string& root) {
  const fs::path sys = root + "/sys";
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& tty : fs::directory_iterator(sys / "class/tty", error)) {
    // Terminals without hardware (consoles, ptys, virtual terminals) have no device.
    if (fs::exists(tty.path() / "device", error)) names.push_back(tty.path().filename());
  }
  std::sort(names.begin(), names.end(), name_order);

  // Devices are found by their real paths; the walk up from each stops at sysfs's top.
  const fs::path top = fs::canonical(sys, error);
  std::vector<SerialDeviceEntry> devices;
  for (const std::string& name : names) {
    const fs::path tty = sys / "class/tty" / name;
    // The 8250 driver keeps every port it may have; those without a UART report type 0.
    if (attribute(tty / "type") == "0") continue;
    const fs::path device = fs::canonical(tty / "device", error);
    if (error) continue;
    SerialDeviceEntry entry;
    entry.path = "/dev/" + name;
    entry.by_id = by_id_name(root + "/dev/serial/by-id", name);
    entry.driver = driver_of(device, top);
    read_usb(device, top, entry);
    entry.holder = flock_holder(root + entry.path, root + "/proc/locks");
    if (entry.holder.empty()) {
      std::vector<std::string> directories = default_lock_directories();
      for (std::string& directory : directories) directory.insert(0, root);
      entry.holder = uucp_lock_holder(name, directories);
    }
    devices.push_back(entry);
  }
  return devices;
}

void print_serial_devices(const std::vector<SerialDeviceEntry>& devices, std::FILE* out) {
  if (devices.empty()) std::fputs("No serial devices found.\n", out);
  for (const SerialDeviceEntry& d : devices) {
    std::fprintf(out, "%s\n", visible_text(d.path).c_str());
    const std::pair<const char*, const std::string&> fields[] = {{"by-id", d.by_id},
                                                                 {"driver", d.driver},
                                                                 {"usb", d.usb_id},
                                                                 {"serial", d.serial},
                                                                 {"product", d.product}};
    // The names and texts come from the devices themselves (a USB product string); shown
    // visibly, none can drive the terminal.
    for (const auto& [label, value] : fields) {
      if (!value.empty()) std::fprintf(out, "    %-8s %s\n", label, visible_text(value).c_str());
    }
    // A holder is named by its program's name, which that program chose.
    std::fprintf(out, "    %-8s %s\n", "in use",
                 d.holder.empty() ? "no" : visible_text(d.holder).c_str());
  }
}

void print_serial_devices_json(const std::vector<SerialDeviceEntry>& devices, std::FILE* out) {
  std::fputs("[", out);
  const char* between = "\n";
  for (const SerialDeviceEntry& d : devices) {
    const std::pair<const char*, const std::string&> fields[] = {
        {"path", d.path},     {"by_id", d.by_id},     {"driver", d.driver}, {"usb_id", d.usb_id},
        {"serial", d.serial}, {"product", d.product}, {"in_use", d.holder}};
    std::fprintf(out, "%s  {", between);
    const char* separator = "\n";
    for (const auto& [name, value] : fields) {
      std::fprintf(out, "%s    \"%s\": %s", separator, name,
                   value.empty() ? "null" : json_string(value).c_str());
      separator = ",\n";
    }
    std::fputs("\n  }", out);
    between = ",\n";
  }
  std::fputs(devices.empty() ? "]\n" : "\n]\n", out);
}

}  // namespace quern

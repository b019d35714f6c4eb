#include "serial/device_list.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "base/json_text.h"
#include "base/real_path.h"
#include "base/visible_text.h"
#include "serial/uucp_lock.h"

namespace quern {

namespace {

// The listing reads sysfs with the system's calls and stdio, not std::filesystem and
// iostreams: those would link the C++ library's locale machinery into the program (most of
// its code) and set it up at every start, for a listing that few runs make.
using File = std::unique_ptr<std::FILE, decltype(&std::fclose)>;

File open_file(const std::string& path) { return {std::fopen(path.c_str(), "re"), &std::fclose}; }

// The next line of the file without its line feed; false at its end.
bool next_line(std::FILE* file, std::string& line) {
  line.clear();
  for (int c; (c = std::getc(file)) != EOF;) {
    if (c == '\n') return true;
    line += static_cast<char>(c);
  }
  return !line.empty();
}

// The first line of a sysfs attribute, "" when there is none.
std::string attribute(const std::string& file) {
  std::string line;
  if (const File in = open_file(file); in != nullptr) next_line(in.get(), line);
  return line;
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// The names in a folder, none when it cannot be read.
std::vector<std::string> folder_entries(const std::string& folder) {
  std::vector<std::string> names;
  const std::unique_ptr<DIR, void (*)(DIR*)> dir(opendir(folder.c_str()),
                                                 [](DIR* open) { closedir(open); });
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  return names;
}

std::string parent_of(const std::string& path) { return path.substr(0, path.rfind('/')); }

// The last name of a symbolic link's target, "" when it is no link.
std::string link_name(const std::string& link) {
  char target[PATH_MAX];
  const ssize_t length = readlink(link.c_str(), target, sizeof target);
  if (length <= 0 || length == static_cast<ssize_t>(sizeof target)) return "";
  const std::string_view text(target, static_cast<std::size_t>(length));
  return std::string(text.substr(text.rfind('/') + 1));
}

// The device's driver: the serial core's own port and controller devices stand between a tty
// and the hardware's driver on current kernels, so they are passed over.
std::string driver_of(std::string device, const std::string& sys) {
  while (device.size() > sys.size() && link_name(device + "/subsystem") == "serial-base") {
    device = parent_of(device);
  }
  return link_name(device + "/driver");
}

void read_usb(std::string device, const std::string& sys, SerialDeviceEntry& entry) {
  for (; device.size() > sys.size(); device = parent_of(device)) {
    if (!exists(device + "/idVendor")) continue;
    entry.usb_id = attribute(device + "/idVendor") + ":" + attribute(device + "/idProduct");
    entry.serial = attribute(device + "/serial");
    const std::string maker = attribute(device + "/manufacturer");
    const std::string product = attribute(device + "/product");
    entry.product = maker.empty() || product.empty() ? maker + product : maker + " " + product;
    return;
  }
}

std::string by_id_name(const std::string& folder, const std::string& name) {
  for (const std::string& link : folder_entries(folder)) {
    if (link_name(folder + "/" + link) == name) return link;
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
  const File in = open_file(locks_table);
  if (in == nullptr) return 0;
  std::string line;
  while (next_line(in.get(), line)) {
    // A waiter's line has "->" where a holder's has its kind.
    char kind[16] = "";
    long pid = 0;
    unsigned high = 0, low = 0;
    unsigned long inode = 0;
    if (std::sscanf(line.c_str(), "%*s %15s %*s %*s %ld %x:%x:%lu", kind, &pid, &high, &low,
                    &inode) != 5 ||
        std::string_view(kind) != "FLOCK") {
      continue;
    }
    if (high == major(status.st_dev) && low == minor(status.st_dev) && inode == status.st_ino) {
      return static_cast<pid_t>(pid);
    }
  }
  return 0;
}

std::vector<SerialDeviceEntry> find_serial_devices(const std::string& root) {
  const std::string sys = root + "/sys";
  const std::string ttys = sys + "/class/tty/";
  std::vector<std::string> names = folder_entries(ttys);
  // Terminals without hardware (consoles, ptys, virtual terminals) have no device.
  std::erase_if(names, [&](const std::string& name) { return !exists(ttys + name + "/device"); });
  std::sort(names.begin(), names.end(), name_order);

  // Devices are found by their real paths; the walk up from each stops at sysfs's top.
  const std::string top = real_path(sys);
  std::vector<SerialDeviceEntry> devices;
  for (const std::string& name : names) {
    const std::string tty = ttys + name;
    // The 8250 driver keeps every port it may have; those without a UART report type 0.
    if (attribute(tty + "/type") == "0") continue;
    const std::string device = real_path(tty + "/device");
    if (device.empty()) continue;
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

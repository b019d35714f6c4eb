#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

// The serial devices present, as sysfs describes them, for quern --list.
namespace quern {

struct SerialDeviceEntry {
  std::string path;     // /dev/ttyUSB0
  std::string by_id;    // its name in /dev/serial/by-id, where udev made one
  std::string driver;   // ftdi_sio, cdc_acm, serial8250, ...
  std::string usb_id;   // vendor:product of a USB device, such as 0403:6001
  std::string serial;   // the USB serial number
  std::string product;  // the USB manufacturer and product texts
  std::string holder;   // who holds it now ("" when nobody is seen to)
};

// Every terminal device under root/sys/class/tty that has hardware behind it, in name order
// (ttyS2 before ttyS10), with its holder as root/proc/locks (flock) and the UUCP lock files
// under root tell. Nothing is opened, so no device sees its modem
// lines change. root is "" for the running system.
std::vector<SerialDeviceEntry> find_serial_devices(const std::string& root);

void print_serial_devices(const std::vector<SerialDeviceEntry>& devices, std::FILE* out);
// The same as a JSON array of objects, one per device, for scripts: "path", "by_id",
// "driver", "usb_id", "serial", "product" and "in_use", each a string, or null where the
// device tells nothing (in_use: where nobody is seen to hold it).
void print_serial_devices_json(const std::vector<SerialDeviceEntry>& devices, std::FILE* out);

// The process holding an flock on the device node (a path to it), as the kernel's table of
// locks at locks_table (/proc/locks) says; 0 when none does.
pid_t flock_holder_pid(const std::string& node, const std::string& locks_table);

}  // namespace quern

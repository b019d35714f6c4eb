#include "serial/line_source.h"

#include "serial/network_line.h"
#include "serial/tty_line.h"

namespace quern {

std::unique_ptr<LineSource> make_line_source(const std::string& name, bool wait_if_absent) {
  // A name written as an address that does not parse (from $QUERN_COM1, say) stays one: it
  // fails to open as such, where opening it as a path would fail with a misleading reason.
  if (looks_like_network_address(name)) {
    NetworkAddress address;
    if (!parse_network_address(name, address).empty()) address = NetworkAddress{};
    address.text = name;
    return std::make_unique<NetworkLine>(address, wait_if_absent);
  }
  return std::make_unique<TtyLine>(name, wait_if_absent);
}

}  // namespace quern

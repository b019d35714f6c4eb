#include "serial/port_operations.h"

#include "serial/serial_service.h"

namespace quern {

int16_t open_port(const PortSettings& settings, int32_t baud) {
  int16_t status = serial_open(settings.port, settings.rx_size, settings.tx_size, settings.irq,
                               settings.base_address);
  if (status != kSerialOk) return status;
  status = serial_set_line_rate(settings.port, settings.line, baud);
  if (status == kSerialOk) {
    status = serial_set_flow_lines(settings.port, settings.rts_flow, settings.dtr_flow);
  }
  // The caller ends the run on a failure without closing the port, so it is closed here:
  // that gives the device its settings back and releases it for other programs.
  if (status != kSerialOk) serial_close(settings.port);
  return status;
}

int16_t close_port(const PortSettings& settings) { return serial_close(settings.port); }

uint16_t port_base_address(int16_t port) {
  SerialPortInfo info{};
  if (serial_port_info(port, info) != kSerialOk) return 0;
  return info.base_address;
}

void set_rts(uint16_t base_address, int16_t on) {
  constexpr uint8_t kRts = 0x02;
  const auto modem_control_register = static_cast<uint16_t>(base_address + 4);
  uint8_t value = serial_read_modem_control(modem_control_register);
  value = on != 0 ? static_cast<uint8_t>(value | kRts) : static_cast<uint8_t>(value & ~kRts);
  serial_write_modem_control(modem_control_register, value);
}

}  // namespace quern

// The final configuration space as `lspci -xxxx` prints it: a "BB:DD.F description" line, then the
// 4096 bytes sixteen to a line ("00: 00 00 ...", up to "ff0: ..."), then an empty line. `lspci -F`
// reads this back and decodes it like a live machine. A processor node appears at bus 0, device
// 18h + its node number, functions 0 to 4; a chain device at its chain's secondary bus and its base
// UnitID, function 0. Processors outside the fabric and devices of chains without a bus range have
// no address a host could reach them at, and a device hidden behind another at the same address
// does not answer, so none of these is written.
#include <set>
#include <utility>

#include "cli/report.h"
#include "cli/text_format.h"

namespace htfabric::cli {
namespace {

constexpr int CONFIG_SPACE_BYTES = 0x1000;
constexpr int BYTES_PER_LINE = 16;
constexpr int PROCESSOR_FUNCTIONS = 5;
constexpr int FIRST_NODE_DEVICE = 0x18;

template <typename ReadDword>
void dump_space(std::string& out, const std::string& header, ReadDword read) {
  out += header + "\n";
  for (int line = 0; line < CONFIG_SPACE_BYTES; line += BYTES_PER_LINE) {
    out += strf("%02x:", line);
    for (int dword = line; dword < line + BYTES_PER_LINE; dword += 4) {
      const uint32_t v = read(static_cast<uint16_t>(dword));
      out += strf(" %02x %02x %02x %02x", v & 0xFFu, (v >> 8) & 0xFFu, (v >> 16) & 0xFFu, v >> 24);
    }
    out += "\n";
  }
  out += "\n";
}

}  // namespace

std::string render_lspci_dump(const FabricView& v, const sim::Machine& m) {
  std::string out;
  std::set<std::pair<int, int>> taken;  // (bus, device) already written
  for (const auto& n : v.nodes) {
    taken.insert({0, FIRST_NODE_DEVICE + n.node});
    for (int f = 0; f < PROCESSOR_FUNCTIONS; ++f) {
      const std::string header =
          strf("%s Host bridge: htfabric node %d (position %d, family %s) function %d",
               bdf_text(0, FIRST_NODE_DEVICE + n.node, f).c_str(), n.node, n.position,
               sim::family_description(n.family).name, f);
      dump_space(out, header, [&](uint16_t offset) {
        return m.reg(n.position, static_cast<uint8_t>(f), offset);
      });
    }
  }
  for (const auto& c : v.chains) {
    if (!c.mapped || c.node < 0) continue;
    for (const auto& d : c.devices) {
      if (!taken.insert({c.secondary, d.unit_id}).second) continue;
      const std::string header =
          strf("%s HyperTransport device: htfabric chain %s device %d",
               bdf_text(c.secondary, d.unit_id, 0).c_str(), c.name.c_str(), d.index);
      dump_space(out, header,
                 [&](uint16_t offset) { return m.device_reg(c.name, d.index, offset); });
      // A device whose base UnitID is still 0 answers at device 0 and hides every device behind it.
      if (d.unit_id == 0) break;
    }
  }
  return out;
}

}  // namespace htfabric::cli

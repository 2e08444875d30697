// The access trace as text, one line per access in the form `setpci -v` prints: a read as
// "0000:00:18.0 @60 = 00000000", a write as "0000:00:18.0 @60 00010000", followed by who answered.
#include "cli/report.h"
#include "cli/text_format.h"

namespace htfabric::cli {
namespace {

constexpr uint32_t REGISTER_MASK = 0xFFF;
constexpr uint32_t EXTENDED_REGISTER_BITS = 0xF00;  // reach the target only with the MSR switch on

std::string claimant_text(const FabricView& v, const sim::Claimant& c) {
  switch (c.type) {
    case sim::Claimant::Type::None:
      return "master abort";
    case sim::Claimant::Type::Processor:
      for (const auto& n : v.nodes) {
        if (n.position == c.position) return strf("position %d (node %d)", c.position, n.node);
      }
      return strf("position %d", c.position);
    case sim::Claimant::Type::Device:
      return strf("%s device %d", c.chain.c_str(), c.device);
  }
  return "";
}

}  // namespace

std::string render_trace_text(const FabricView& v, const std::vector<sim::Access>& trace) {
  std::string out;
  for (const auto& a : trace) {
    const auto value32 = static_cast<uint32_t>(a.value);
    switch (a.kind) {
      case sim::AccessKind::ConfigRead:
      case sim::AccessKind::ConfigWrite: {
        const bool read = a.kind == sim::AccessKind::ConfigRead;
        out += config_address_text(a.address);
        out += read ? strf(" = %08x", value32) : strf(" %08x", value32);
        if (a.faulted) {
          out += read ? "  access fault: read all ones" : "  access fault: write dropped";
        } else {
          out += "  " + claimant_text(v, a.claimed_by);
        }
        if (!a.extended && (a.address & EXTENDED_REGISTER_BITS) != 0) {
          out += strf(" (extended access off: reached @%02x)", a.address & REGISTER_MASK & 0xFF);
        }
        out += "\n";
        break;
      }
      case sim::AccessKind::MsrRead:
        out += strf("msr %08x = %016llx\n", a.address, static_cast<unsigned long long>(a.value));
        break;
      case sim::AccessKind::MsrWrite:
        out += strf("msr %08x %016llx\n", a.address, static_cast<unsigned long long>(a.value));
        break;
      case sim::AccessKind::Cpuid:
        out += strf("cpuid %08x = edx %08x ecx %08x\n", a.address,
                    static_cast<uint32_t>(a.value >> 32), value32);
        break;
      case sim::AccessKind::Halt:
        out += "halt on " + config_address_text(a.address) + "\n";
        break;
    }
  }
  return out;
}

}  // namespace htfabric::cli

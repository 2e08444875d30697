// The access trace as text, one line per access in the form `setpci -v` prints: a read as
// "0000:00:18.0 @60 = 00000000", a write as "0000:00:18.0 @60 00010000", followed by who answered.
// The configuration form leaves out MSR and CPUID accesses and shows each event where it was
// raised.
#include <limits>

#include "cli/event_catalogue.h"
#include "cli/report.h"
#include "cli/text_format.h"

namespace htfabric::cli {
namespace {

constexpr uint32_t REGISTER_MASK = 0xFFF;
constexpr uint32_t EXTENDED_REGISTER_BITS = 0xF00;  // reach the target only with the MSR switch on

// A processor is looked up by its board position to add the node number. When the view lists no
// node at that position, the position stands alone, as in "position 2" instead of "position 2
// (node 1)".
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

std::string access_text(const FabricView& v, const sim::Access& a) {
  // Keeps the low 32 bits: the whole printed value of a configuration access, and the ecx half of
  // a CPUID result.
  const auto value32 = static_cast<uint32_t>(a.value);
  switch (a.kind) {
    case sim::AccessKind::ConfigRead:
    case sim::AccessKind::ConfigWrite: {
      const bool read = a.kind == sim::AccessKind::ConfigRead;
      std::string out = config_address_text(a.address);
      out += read ? strf(" = %08x", value32) : strf(" %08x", value32);
      if (a.faulted) {
        out += read ? "  access fault: read all ones" : "  access fault: write dropped";
      } else {
        out += "  " + claimant_text(v, a.claimed_by);
      }
      // With extended access off, the register bits above the low byte do not count, so the line
      // also names the register that was reached. For register 0x160, 0x160 & 0xF00 is 0x100, not
      // zero, and 0x160 & 0xFF gives "reached @60".
      if (!a.extended && (a.address & EXTENDED_REGISTER_BITS) != 0) {
        out += strf(" (extended access off: reached @%02x)", a.address & REGISTER_MASK & 0xFF);
      }
      return out + "\n";
    }
    case sim::AccessKind::MsrRead:
      return strf("msr %08x = %016llx\n", a.address, static_cast<unsigned long long>(a.value));
    case sim::AccessKind::MsrWrite:
      return strf("msr %08x %016llx\n", a.address, static_cast<unsigned long long>(a.value));
    case sim::AccessKind::Cpuid:
      // One 64-bit value carries both registers, edx in the upper half: 0x0000000100000002 prints
      // as edx 00000001 ecx 00000002.
      return strf("cpuid %08x = edx %08x ecx %08x\n", a.address,
                  static_cast<uint32_t>(a.value >> 32), value32);
    case sim::AccessKind::Halt:
      return "halt on " + config_address_text(a.address) + "\n";
  }
  return "";
}

bool is_config_access(const sim::Access& a) {
  return a.kind == sim::AccessKind::ConfigRead || a.kind == sim::AccessKind::ConfigWrite;
}

std::string event_text(const sim::Event& e) {
  // The widths 7 and 24 are minimums: a longer name is printed whole and pushes the rest of the
  // line to the right.
  return strf("event %-7s  %-24s %s\n", severity_label(e.severity).c_str(),
              event_name(e.code).c_str(), decode_event_record(e.code, e.record).c_str());
}

}  // namespace

std::string render_trace_text(const FabricView& v, const std::vector<sim::Access>& trace) {
  std::string out;
  for (const auto& a : trace) out += access_text(v, a);
  return out;
}

// Merges two sequences in one pass. The iterator into v.events only moves forward, so the events
// must be ordered by config_accesses_before. An event with the value 2 is printed after the second
// configuration access and before the next printed access.
std::string render_config_trace_text(const FabricView& v, const std::vector<sim::Access>& trace) {
  std::string out;
  // Counts configuration accesses alone, the unit of config_accesses_before. Counting halts or
  // skipped accesses here would print events too early.
  uint64_t config_done = 0;
  auto next_event = v.events.begin();
  auto events_up_to = [&](uint64_t accesses) {
    for (; next_event != v.events.end() && next_event->config_accesses_before <= accesses;
         ++next_event) {
      out += event_text(*next_event);
    }
  };
  for (const auto& a : trace) {
    const bool config = is_config_access(a);
    if (!config && a.kind != sim::AccessKind::Halt) continue;
    events_up_to(config_done);  // the events raised before this access come first
    out += access_text(v, a);
    if (config) ++config_done;
  }
  // The largest limit flushes what is left: events raised after the last printed access, or all of
  // them when the trace is empty.
  events_up_to(std::numeric_limits<uint64_t>::max());
  return out;
}

}  // namespace htfabric::cli

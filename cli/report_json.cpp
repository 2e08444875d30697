// The JSON report (docs/report-format.md). Keys keep their order so that the same board always
// gives the same text; register values are strings "0x" + eight hex digits.
#include <limits>

#include "cli/event_catalogue.h"
#include "cli/link_state.h"
#include "cli/report.h"
#include "cli/text_format.h"

namespace htfabric::cli {
namespace {

using ojson = nlohmann::ordered_json;

// A configuration address holds the register in bits 0-11, the function in bits 12-14, the device
// in bits 15-19 and the bus from bit 20 up. Address 0x000C2068 is therefore bus 0, device 0x18
// (24), function 2, register 0x068.
constexpr uint32_t BUS_SHIFT = 20, DEVICE_SHIFT = 15, FUNCTION_SHIFT = 12;

std::string hex32(uint32_t v) {
  return strf("0x%08X", v);
}
std::string hex16(uint16_t v) {
  return strf("0x%04X", v);
}
// The cast gives `%llX` the type it expects, whichever integer type uint64_t is on the platform.
std::string hex64(uint64_t v) {
  return strf("0x%016llX", static_cast<unsigned long long>(v));
}

// The view marks a missing number with a negative value, which becomes null here. Zero stays a
// number, because node 0 and bus 0 are real: -1 gives null, 0 gives 0.
ojson optional_int(int v) {
  return v < 0 ? ojson(nullptr) : ojson(v);
}

ojson route_json(const RouteSet& r) {
  return ojson{{"self", r.self}, {"links", r.links}};
}

// Both core counts are reported: "cores" is the node's own number and "enabled_cores" is the
// counted one, which the text report compares to say that the rest are disabled.
ojson nodes_json(const FabricView& v) {
  ojson out = ojson::array();
  for (const auto& n : v.nodes) {
    // Every inner pair starts with a string, so the JSON library builds an object from the list,
    // and the ordered type keeps the keys as written here. Moving a line changes the report's
    // text.
    out.push_back({{"node", n.node},
                   {"position", n.position},
                   {"family", sim::family_description(n.family).name},
                   {"model", n.model},
                   {"stepping", n.stepping},
                   {"cores", n.cores},
                   {"enabled_cores", n.counted_cores}});
  }
  return out;
}

ojson pairs_json(const std::vector<std::array<int, 2>>& pairs) {
  ojson out = ojson::array();
  // The inner list starts with a number, so it becomes a two-element array such as [0,3] and not
  // an object.
  for (const auto& p : pairs) out.push_back({p[0], p[1]});
  return out;
}

// Has two shapes. Without a comparison, "discovered" and "closest" are null and
// "other_node_counts" is absent; with one, all three are filled. topology_json calls it only when
// a fallback took place.
ojson fallback_json(const FallbackView& f) {
  ojson out{{"summary", f.summary}, {"causes", f.causes}};
  if (!f.compared) {
    out["discovered"] = nullptr;
    out["closest"] = nullptr;
    return out;
  }
  ojson nodes = ojson::array();
  // The index is the node number, and `degrees` runs parallel to `node_positions`, so it needs at
  // least as many entries.
  for (size_t k = 0; k < f.node_positions.size(); ++k) {
    nodes.push_back({{"node", static_cast<int>(k)},
                     {"position", optional_int(f.node_positions[k])},
                     {"degree", f.degrees[k]}});
  }
  ojson links = ojson::array();
  for (const auto& l : f.links) {
    // A link is an array of its two ends, A first. The ends carry no letter, so their place in the
    // array is the only thing that tells them apart.
    links.push_back(ojson::array({ojson{{"node", l.node_a}, {"link", l.link_a}},
                                  ojson{{"node", l.node_b}, {"link", l.link_b}}}));
  }
  out["discovered"] = {{"nodes", nodes}, {"links", links}};
  // An empty array means that the comparison ran and had no graph to show, which a reader can tell
  // from the null written when nothing was compared.
  ojson closest = ojson::array();
  for (const auto& c : f.closest) {
    closest.push_back({{"graph", c.graph},
                       {"shape", c.shape.empty() ? ojson(nullptr) : ojson(c.shape)},
                       {"nodes", c.nodes},
                       {"degrees", c.degrees},
                       {"degrees_match", c.degrees_match},
                       {"node_order", c.node_order},
                       {"missing", pairs_json(c.missing)},
                       {"extra", pairs_json(c.extra)}});
  }
  out["closest"] = closest;
  out["other_node_counts"] = f.other_node_counts;
  return out;
}

// `matched` decides which keys follow: the graph's description and node order, or just a note. The
// fallback is written independently of it, since a run can fall back and still end with a matched
// graph.
ojson topology_json(const TopologyView& t) {
  ojson out{{"list", t.builtin_list ? "built-in" : "platform"}, {"matched", t.matched}};
  if (t.matched) {
    out["graph"] = t.graph;
    out["nodes"] = t.graph_nodes;
    out["shape"] = t.shape.empty() ? ojson(nullptr) : ojson(t.shape);
    out["node_order"] = t.node_order;
  } else {
    out["note"] = t.note;
  }
  // The key is left out, not written as an empty array, when no graph was passed over.
  if (!t.passed_over.empty()) {
    ojson passed = ojson::array();
    for (const auto& g : t.passed_over)
      passed.push_back({{"graph", g.graph}, {"reason", g.reason}});
    out["passed_over"] = passed;
  }
  // Null says that no fallback happened; the key itself is present in both cases.
  out["fallback"] = t.fallback.fell_back ? fallback_json(t.fallback) : ojson(nullptr);
  return out;
}

// Gives the whole register value of an entry next to the three routes decoded from it, so that a
// reader can check the decoding against the raw bits.
ojson routes_json(const FabricView& v) {
  ojson out = ojson::array();
  for (const auto& r : v.routes) {
    ojson entries = ojson::array();
    for (const auto& e : r.entries) {
      entries.push_back({{"destination", e.destination},
                         {"value", hex32(e.value)},
                         {"request", route_json(e.request)},
                         {"response", route_json(e.response)},
                         {"broadcast", route_json(e.broadcast)}});
    }
    out.push_back({{"node", r.node}, {"position", r.position}, {"entries", entries}});
  }
  return out;
}

ojson maps_json(const FabricView& v) {
  ojson out = ojson::array();
  for (const auto& m : v.maps) {
    ojson entries = ojson::array();
    for (const auto& e : m.entries) {
      ojson entry{{"index", e.index}, {"value", hex32(e.value)}, {"enabled", e.enabled}};
      // A disabled entry carries only its index, raw value and the false flag. Bus range, node and
      // link are left out so that they cannot be taken for a real mapping.
      if (e.enabled) {
        entry["secondary"] = e.secondary;
        entry["subordinate"] = e.subordinate;
        entry["node"] = e.node;
        entry["link"] = e.link;
      }
      entries.push_back(entry);
    }
    out.push_back({{"node", m.node}, {"position", m.position}, {"entries", entries}});
  }
  return out;
}

// Writes only the number of devices of a chain; the devices themselves are in the flat list of
// devices_json, where each names its chain. Node and bus numbers are null when the view has them
// negative.
ojson chains_json(const FabricView& v) {
  ojson out = ojson::array();
  for (const auto& c : v.chains) {
    out.push_back({{"name", c.name},
                   {"position", c.position},
                   {"node", optional_int(c.node)},
                   {"link", c.link},
                   {"mapped", c.mapped},
                   {"secondary", optional_int(c.secondary)},
                   {"subordinate", optional_int(c.subordinate)},
                   {"devices", static_cast<int>(c.devices.size())}});
  }
  return out;
}

// The order of this array is part of the format: config_trace_json refers to an event by its index
// in `v.events`, so sorting or filtering here would break those references.
ojson events_json(const FabricView& v) {
  ojson out = ojson::array();
  for (const auto& e : v.events) {
    // The code appears both as a name and as a number, and the record both raw and decoded, so
    // that the raw data stays available beside its reading.
    out.push_back({{"severity", severity_name(e.severity)},
                   {"code", event_name(e.code)},
                   {"code_value", strf("0x%04X", e.code)},
                   {"record", e.record},
                   {"decoded", decode_event_record(e.code, e.record)}});
  }
  return out;
}

ojson processors_json(const FabricView& v) {
  ojson out = ojson::array();
  for (const auto& p : v.processor_registers) {
    ojson registers = ojson::object();
    for (const auto& r : p.registers) {
      // The key joins function and offset: function 2, offset 0x68 gives "F2:068". Offsets are
      // padded to three digits, enough for a 4096-byte space. Assigning through the key means that
      // a repeated register would keep its last value.
      registers[strf("F%u:%03X", unsigned{r.function}, unsigned{r.offset})] = hex32(r.value);
    }
    out.push_back(
        {{"position", p.position}, {"node", optional_int(p.node)}, {"registers", registers}});
  }
  return out;
}

// Flattens the chains into one list in chain order, then device order. Chains without a bus range
// are included as well, as nothing here tests for one.
ojson devices_json(const FabricView& v) {
  ojson out = ojson::array();
  for (const auto& c : v.chains) {
    for (const auto& d : c.devices) {
      ojson registers = ojson::object();
      // Devices have no function in the key, unlike processors: offset 0xC4 gives just "0C4".
      for (const auto& [offset, value] : d.registers)
        registers[strf("%03X", unsigned{offset})] = hex32(value);
      out.push_back({{"chain", d.chain},
                     {"position", d.index},
                     {"bus", optional_int(d.bus)},
                     {"device", d.unit_id},
                     {"id", hex32(d.id)},
                     {"units", d.units},
                     {"upstream_link", d.upstream_link},
                     {"capabilities", d.capabilities},
                     {"registers", registers}});
    }
  }
  return out;
}

// Describes one end of a link. Identity comes first and differs by kind: a device is found by
// chain and position in it, a processor by position and node. The settings that follow are common
// to both, and a last group is written for processors only.
ojson end_json(const LinkEndView& e) {
  ojson out;
  if (e.device) {
    out = {{"kind", "device"},
           {"chain", e.chain},
           {"position", e.device_index},
           {"link", e.device_link}};
  } else {
    out = {{"kind", "processor"},
           {"position", e.position},
           {"node", optional_int(e.node)},
           {"link", e.link}};
  }
  // A width of 0 stands for no usable width and becomes null. The code keys below are written
  // regardless, so the register's own value is not lost.
  out["width_in"] = e.width_in == 0 ? ojson(nullptr) : ojson(e.width_in);
  out["width_out"] = e.width_out == 0 ? ojson(nullptr) : ojson(e.width_out);
  out["width_in_code"] = e.width_in_code;
  out["width_out_code"] = e.width_out_code;
  out["frequency"] = e.freq;
  // A frequency code for which frequency_mhz returns 0 gives null here, while "frequency" above
  // still holds the code.
  out["mhz"] = frequency_mhz(e.freq) == 0 ? ojson(nullptr) : ojson(frequency_mhz(e.freq));
  out["freq_caps"] = hex16(e.freq_caps);
  // Leaving the key out separates an end without the bit from one whose bit is clear, which reads
  // false.
  if (e.has_gang_bit) out["ganged"] = e.ganged;
  out["examined"] = e.facts.examined;
  out["programmed"] = e.facts.programmed;
  // These facts are written for processor ends alone, so a reader must not expect the keys on an
  // end of kind "device".
  if (!e.device) {
    out["held_node"] = optional_int(e.held_node);
    out["link_type"] = e.facts.link_type;
    out["failure_flag"] = e.facts.failure_flag;
    out["crc_flags"] = e.facts.crc_flags;
    out["stopped"] = e.facts.stopped;
    out["failure_reported"] = e.facts.failure_reported;
    out["crc_reported"] = e.facts.crc_reported;
    out["skipped"] = e.facts.skipped;
  }
  return out;
}

// Names the ends that the state was seen at: an empty array, ["A"], ["B"] or ["A","B"]. The
// letters refer to the first and second element of "ends" in links_json.
ojson state_ends_json(const LinkStatus& s) {
  ojson out = ojson::array();
  if (s.at_a) out.push_back("A");
  if (s.at_b) out.push_back("B");
  return out;
}

ojson links_json(const FabricView& v) {
  ojson out = ojson::array();
  for (const auto& l : v.links) {
    // "ends" must keep A before B, because "state_ends" speaks of them by letter.
    out.push_back({{"coherent", l.coherent},
                   {"ganged", l.ganged},
                   {"ends", ojson::array({end_json(l.a), end_json(l.b)})},
                   {"state", link_state_name(l.status.state)},
                   {"state_ends", state_ends_json(l.status)},
                   {"failure", l.status.failure == LinkFailure::None
                                   ? ojson(nullptr)
                                   : ojson(link_failure_name(l.status.failure))},
                   {"in_use", l.status.in_use},
                   {"reason", l.status.reason.empty() ? ojson(nullptr) : ojson(l.status.reason)}});
  }
  return out;
}

// Such a link has a single end, so its fields stand directly in the entry and there is no "ends"
// array. The reason is written as it is, even when empty, whereas links_json turns an empty one
// into null.
ojson unconnected_links_json(const FabricView& v) {
  ojson out = ojson::array();
  for (const auto& u : v.unconnected_links) {
    out.push_back({{"position", u.end.position},
                   {"node", optional_int(u.end.node)},
                   {"link", u.end.link},
                   {"link_type", u.end.facts.link_type},
                   {"state", link_state_name(u.status.state)},
                   {"reason", u.status.reason}});
  }
  return out;
}

// The overall "passed" is copied from the verifier's report, not worked out again from the checks.
ojson verify_json(const sim::VerifyReport& r) {
  ojson checks = ojson::array();
  for (const auto& c : r.checks) {
    checks.push_back({{"name", c.name}, {"passed", c.passed}, {"messages", c.messages}});
  }
  return {{"passed", r.passed}, {"checks", checks}};
}

// These strings are part of the report format, so a reader may compare against them. The switch
// has no default label, which lets a compiler warn when an enumerator is added without a name.
const char* access_kind(sim::AccessKind k) {
  switch (k) {
    case sim::AccessKind::ConfigRead:
      return "config-read";
    case sim::AccessKind::ConfigWrite:
      return "config-write";
    case sim::AccessKind::MsrRead:
      return "msr-read";
    case sim::AccessKind::MsrWrite:
      return "msr-write";
    case sim::AccessKind::Cpuid:
      return "cpuid";
    case sim::AccessKind::Halt:
      return "halt";
  }
  // Reached only by a value that is none of the enumerators above.
  return "";
}

// Tells who answered a configuration access. Null means nobody did; otherwise "kind" says whether
// "position" counts processors or the devices of "chain".
ojson claimant_json(const sim::Claimant& c) {
  switch (c.type) {
    case sim::Claimant::Type::None:
      return nullptr;
    case sim::Claimant::Type::Processor:
      return {{"kind", "processor"}, {"position", c.position}};
    case sim::Claimant::Type::Device:
      return {{"kind", "device"}, {"chain", c.chain}, {"position", c.device}};
  }
  return nullptr;
}

// `kind` and `address` are common to all accesses; the rest depends on the kind, because only a
// configuration address can be split into bus, device, function and register.
ojson access_json(const sim::Access& a) {
  ojson entry{{"kind", access_kind(a.kind)}, {"address", hex32(a.address)}};
  switch (a.kind) {
    case sim::AccessKind::ConfigRead:
    case sim::AccessKind::ConfigWrite:
      // Masks follow the shifts: eight bits of bus, five of device, three of function. Anything
      // above bit 27 shows only in "address".
      entry["bus"] = (a.address >> BUS_SHIFT) & 0xFFu;
      entry["device"] = (a.address >> DEVICE_SHIFT) & 0x1Fu;
      entry["function"] = (a.address >> FUNCTION_SHIFT) & 7u;
      entry["register"] = strf("%03X", a.address & 0xFFFu);
      // The trace keeps values in a wider field; a configuration register has 32 bits, hence the
      // cast and eight digits.
      entry["value"] = hex32(static_cast<uint32_t>(a.value));
      entry["extended"] = a.extended;
      entry["claimed_by"] = claimant_json(a.claimed_by);
      // Only on the accesses a board's access fault struck.
      if (a.faulted) {
        // The access carries only a flag, so the kind of fault is derived from the direction: a
        // struck read is named as ReadAllOnes and a struck write as DropWrite.
        entry["fault"] = access_fault_name(a.kind == sim::AccessKind::ConfigRead
                                               ? sim::AccessFault::Kind::ReadAllOnes
                                               : sim::AccessFault::Kind::DropWrite);
      }
      break;
    case sim::AccessKind::MsrRead:
    case sim::AccessKind::MsrWrite:
    case sim::AccessKind::Cpuid:
      // Sixteen digits here, because an MSR is 64 bits wide.
      entry["value"] = hex64(a.value);
      break;
    // A halt has no value, so the entry ends with its kind and address.
    case sim::AccessKind::Halt:
      break;
  }
  return entry;
}

ojson trace_json(const std::vector<sim::Access>& trace) {
  ojson out = ojson::array();
  for (const auto& a : trace) out.push_back(access_json(a));
  return out;
}

// The configuration accesses and the halt, each event placed after the access it followed.
ojson config_trace_json(const FabricView& v, const std::vector<sim::Access>& trace) {
  ojson out = ojson::array();
  // `config_done` counts the configuration accesses written so far, and `next_event` is the first
  // event not yet written. Both only grow, so the merge takes one pass over each list.
  uint64_t config_done = 0;
  size_t next_event = 0;
  // Writes the pending events raised after at most `accesses` configuration accesses. It stops at
  // the first later one, so `v.events` must be in the order raised. An event with a count of 3
  // comes out once three accesses are written, before the fourth.
  auto events_up_to = [&](uint64_t accesses) {
    for (; next_event < v.events.size() && v.events[next_event].config_accesses_before <= accesses;
         ++next_event) {
      const sim::Event& e = v.events[next_event];
      out.push_back({{"kind", "event"},
                     {"event", next_event},
                     {"severity", severity_name(e.severity)},
                     {"code", event_name(e.code)},
                     {"decoded", decode_event_record(e.code, e.record)}});
    }
  };
  for (const auto& a : trace) {
    const bool config =
        a.kind == sim::AccessKind::ConfigRead || a.kind == sim::AccessKind::ConfigWrite;
    // MSR and CPUID accesses are dropped and must not raise the count either, since the events are
    // counted in configuration accesses alone.
    if (!config && a.kind != sim::AccessKind::Halt) continue;
    // Events go out before the access, since those pending here were raised before it was made.
    events_up_to(config_done);
    out.push_back(access_json(a));
    // The halt is written but not counted, in line with `config_accesses_before`.
    if (config) ++config_done;
  }
  // Events raised after the last access are still pending. The largest count lets every remaining
  // one through.
  events_up_to(std::numeric_limits<uint64_t>::max());
  return out;
}

}  // namespace

// Builds the whole report in a fixed order of keys. `trace` may be null, in which case there is no
// "trace" key at all; a traced run with no accesses gives an empty array or one of events only.
nlohmann::ordered_json render_json_report(const FabricView& v,
                                          const std::vector<sim::Access>* trace, TraceScope scope) {
  ojson out;
  out["format"] = "htfabric-report";
  out["version"] = REPORT_FORMAT_VERSION;
  out["board"] = {{"name", v.board_name}, {"file", v.board_file}};
  out["engine"] = v.engine.object ? "object" : "host";
  // Written only for the checked entry, so its absence means another entry was used.
  if (v.engine.entry == Entry::Checked) out["entry"] = entry_name(v.engine.entry);
  // A stop by the engine takes precedence over the outcome in the view, as it does in the text
  // report.
  out["outcome"] = v.engine.stop.empty() ? outcome_name(v.outcome) : "stopped";
  out["halt_address"] =
      v.outcome == sim::Outcome::Halted ? ojson(hex32(v.halt_address)) : ojson(nullptr);
  out["config_accesses"] = v.config_accesses;
  // Instruction and stack figures exist only for the object engine; null keeps a host run from
  // looking like one that used 0.
  out["instructions"] = v.engine.object ? ojson(v.engine.instructions) : ojson(nullptr);
  out["stack_bytes"] = v.engine.object ? ojson(v.engine.stack_bytes) : ojson(nullptr);
  // Null when the engine did not stop the run, so a reader can test this key alone.
  out["engine_stop"] = v.engine.stop.empty() ? ojson(nullptr)
                                             : ojson{{"kind", v.engine.stop},
                                                     {"eip", hex32(v.engine.stop_eip)},
                                                     {"message", v.engine.stop_message}};
  out["node_count"] = v.node_count;
  out["total_cores"] = v.total_cores;
  out["nodes"] = nodes_json(v);
  out["outside_positions"] = v.outside_positions;
  out["topology"] = topology_json(v.topology);
  out["routes"] = routes_json(v);
  out["config_maps"] = maps_json(v);
  out["config_maps_agree"] = v.maps_agree;
  out["chains"] = chains_json(v);
  out["events"] = events_json(v);
  out["processors"] = processors_json(v);
  out["devices"] = devices_json(v);
  out["links"] = links_json(v);
  out["unconnected_links"] = unconnected_links_json(v);
  out["verify"] = verify_json(v.verify);
  out["unexpected_accesses"] = v.unexpected;
  if (trace != nullptr) {
    out["trace"] = scope == TraceScope::All ? trace_json(*trace) : config_trace_json(v, *trace);
  }
  return out;
}

}  // namespace htfabric::cli

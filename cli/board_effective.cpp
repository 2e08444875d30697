// `htfabric board --effective`: the board as the simulator builds it, every default written out,
// in a form that loads back to the same board.
#include <cstdio>

#include "cli/board_file.h"
#include "cli/board_topology.h"
#include "cli/event_catalogue.h"
#include "sim/board_defaults.h"

namespace htfabric::cli {
namespace {

using ojson = nlohmann::ordered_json;

// `digits` is a minimum width, padded with zeros on the left: hex(0x7F, 4) gives "0x007F" and
// hex(0xE, 8) gives "0x0000000E". With the widths of 4 and 8 used below, the text and its
// terminator take at most 11 of the 16 bytes.
std::string hex(uint32_t v, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%0*X", digits, v);
  return buf;
}

// The keys are named as in a processor link and in an element of `end_caps`, so one object serves
// both: processor_json merges it into a link's object, coherent_json appends it as it is.
ojson figures_json(const sim::LinkFigures& f) {
  return ojson{
      {"width_in", f.width_in}, {"width_out", f.width_out}, {"freq_caps", hex(f.freq_caps, 4)}};
}

// Takes two views of one processor, which must stand at the same position: `p` holds what the
// board gave, `r` what resolving the defaults made of it. Values with a default that depends on
// the board, such as the model or the southbridge link, come from `r`; the others are plain
// members of `p`.
ojson processor_json(const sim::Processor& p, const sim::ResolvedProcessor& r) {
  ojson out;
  out["family"] = r.family->name;
  out["model"] = r.model;
  out["stepping"] = r.stepping;
  out["cores"] = p.cores;
  out["disabled_cores"] = p.disabled_cores;
  out["capacity"] = p.capacity;
  out["southbridge_link"] = r.southbridge_link;
  // Every link that is present: listed ones and the ends of coherent links, in link order.
  ojson links = ojson::array();
  for (const sim::ResolvedLink& link : r.links) {
    // Null for a link that the board did not list itself, such as one that is there because a
    // coherent link ends on it. Its chain is then written as null, which the loader takes as
    // absent; an empty string would be refused there.
    const sim::ProcessorLink* listed = link.listed;
    ojson l;
    l["link"] = link.link;
    l["chain"] = (listed && !listed->chain.empty()) ? ojson(listed->chain) : ojson(nullptr);
    l.update(figures_json(link.figures));
    l["fault"] = listed ? ojson(listed->faults) : ojson::array();
    links.push_back(l);
  }
  out["links"] = links;
  ojson regs = ojson::object();
  for (const auto& [key, value] : p.registers) {
    char name[16];
    // Function 3, register D4h comes out as "F3:0D4". The loader's key parser takes up to three
    // hexadecimal digits, so the padded form leads back to the same register.
    std::snprintf(name, sizeof name, "F%u:%03X", key.function, key.reg);
    regs[name] = hex(value, 8);
  }
  out["registers"] = regs;
  // Written only for a processor that does not answer, so that the boards of processors that do
  // read back as they always have.
  if (!p.answers) out["answers"] = false;
  return out;
}

// Writes the figures per end and leaves out `width` and `freq_caps`, because the loader refuses a
// link that gives both forms. Both lists follow the order of `c.ends`, so element k of `end_caps`
// describes end k. The position indexes `r.processors` unchecked, so the board must have passed
// the loader.
ojson coherent_json(const sim::ResolvedBoard& r, const sim::CoherentLink& c) {
  ojson out;
  out["ends"] = ojson::array({ojson::array({c.ends[0].first, c.ends[0].second}),
                              ojson::array({c.ends[1].first, c.ends[1].second})});
  ojson caps = ojson::array();
  for (const auto& [position, link] : c.ends) {
    // The loader has checked both ends; a resolved link is there for each.
    const sim::ResolvedLink* end = r.processors[static_cast<size_t>(position)].link(link);
    caps.push_back(figures_json(end != nullptr ? end->figures : sim::LinkFigures{}));
  }
  out["end_caps"] = caps;
  return out;
}

ojson device_json(const sim::Device& d) {
  ojson out;
  out["id"] = hex(d.id, 8);
  out["units"] = d.units;
  out["upstream_link"] = d.upstream_link;
  out["capabilities"] = d.capabilities;
  ojson links = ojson::array();
  for (const auto& l : d.links) {
    links.push_back(ojson{
        {"width_in", l.width_in}, {"width_out", l.width_out}, {"freq_caps", hex(l.freq_caps, 4)}});
  }
  out["links"] = links;
  out["faults"] = d.faults;
  return out;
}

// An unset value leaves its key out, and the loader reads a missing key back as unset. Writing
// some default instead would turn a hook that says nothing about a figure into one that answers.
template <class T>
void put_optional(ojson& o, const char* key, const std::optional<T>& v) {
  if (v) o[key] = *v;
}

// Keeps two states apart: no list becomes null, a list without entries becomes []. The loader
// reads null as an absent key and [] as a present but empty vector, so the difference survives the
// round trip.
template <class T, class F>
ojson hook_json(const std::optional<std::vector<T>>& entries, F each) {
  if (!entries) return ojson(nullptr);
  ojson list = ojson::array();
  for (const auto& e : *entries) list.push_back(each(e));
  return list;
}

ojson platform_json(const sim::Platform& p) {
  ojson out;
  out["bus_first"] = p.bus_first;
  out["bus_limit"] = p.bus_limit;
  out["bus_step"] = p.bus_step;
  if (p.topologies) {
    ojson graphs = ojson::array();
    for (const auto& g : *p.topologies) graphs.push_back(topology_rows(g));
    out["topologies"] = graphs;
  } else {
    out["topologies"] = nullptr;
  }
  out["skip_link"] = hook_json(p.skip_link, [](const auto& e) { return ojson(e); });
  out["assign_bus_numbers"] = hook_json(p.assign_bus_numbers, [](const sim::AssignBusEntry& e) {
    return ojson{{"node", e.node},
                 {"link", e.link},
                 {"secondary", e.secondary},
                 {"subordinate", e.subordinate}};
  });
  out["manual_chain_list"] = hook_json(p.manual_chain_list, [](const sim::ManualChainEntry& e) {
    std::string list;
    // Joins the bytes into the string form that the loader's manual_list splits again: 00h, 01h,
    // FFh give "0x00 0x01 0xFF". The list is empty just before the first byte, which keeps the
    // separator off the front.
    for (uint8_t byte : e.list) {
      char b[8];
      std::snprintf(b, sizeof b, "%s0x%02X", list.empty() ? "" : " ", byte);
      list += b;
    }
    return ojson{{"node", e.node}, {"link", e.link}, {"list", list}};
  });
  out["override_device_caps"] =
      hook_json(p.override_device_caps, [](const sim::DeviceCapsOverride& e) {
        ojson o{{"node", e.node}, {"link", e.link}, {"depth", e.depth}};
        put_optional(o, "device_link", e.device_link);
        put_optional(o, "width_in", e.width_in);
        put_optional(o, "width_out", e.width_out);
        // Set here and not through put_optional, which would write the mask as a decimal number.
        if (e.freq_caps) o["freq_caps"] = hex(*e.freq_caps, 4);
        return o;
      });
  out["limit_processor_link"] =
      hook_json(p.limit_processor_link, [](const sim::ProcessorLinkLimit& e) {
        ojson o{{"near", e.near}, {"far", e.far}};
        put_optional(o, "width_near_to_far", e.width_near_to_far);
        put_optional(o, "width_far_to_near", e.width_far_to_near);
        if (e.freq_mask) o["freq_mask"] = hex(*e.freq_mask, 4);
        return o;
      });
  out["limit_io_link"] = hook_json(p.limit_io_link, [](const sim::IoLinkLimit& e) {
    ojson o{{"node", e.node}, {"link", e.link}, {"depth", e.depth}};
    put_optional(o, "width_down", e.width_down);
    put_optional(o, "width_up", e.width_up);
    if (e.freq_mask) o["freq_mask"] = hex(*e.freq_mask, 4);
    return o;
  });
  out["skip_regang"] = hook_json(p.skip_regang, [](const auto& e) { return ojson(e); });
  out["custom_traffic"] = p.custom_traffic ? ojson(*p.custom_traffic) : ojson(nullptr);
  out["custom_buffers"] = p.custom_buffers ? ojson(*p.custom_buffers) : ojson(nullptr);
  out["override_io_port"] = hook_json(p.override_io_port, [](const sim::IoPortOverride& e) {
    ojson o{{"node", e.node}, {"link", e.link}, {"depth", e.depth}};
    put_optional(o, "device_link", e.device_link);
    put_optional(o, "width_in", e.width_in);
    put_optional(o, "width_out", e.width_out);
    put_optional(o, "freq", e.freq);
    return o;
  });
  out["override_processor_port"] =
      hook_json(p.override_processor_port, [](const sim::ProcessorPortOverride& e) {
        ojson o{{"node", e.node}, {"link", e.link}};
        put_optional(o, "width_in", e.width_in);
        put_optional(o, "width_out", e.width_out);
        put_optional(o, "freq", e.freq);
        return o;
      });
  out["notify_event"] = p.notify_event;
  return out;
}

ojson expect_json(const Expectation& e) {
  ojson out;
  out["outcome"] = e.outcome;
  ojson events = ojson::array();
  for (uint32_t code : e.events) events.push_back(event_name(code));
  out["events"] = events;
  out["nodes"] = e.nodes ? ojson(*e.nodes) : ojson(nullptr);
  out["failed_checks"] = e.failed_checks;
  return out;
}

}  // namespace

// Defaults are resolved once for the whole board, since a processor's links depend on the coherent
// links too. Board and resolved processors are paired by index, so both lists must have the same
// length and order. Keys appear in the order they are assigned here, as an ordered object keeps
// it.
nlohmann::ordered_json effective_board(const BoardFile& file) {
  const sim::Board& b = file.board;
  ojson out;
  out["name"] = b.name;
  const sim::ResolvedBoard resolved = sim::resolve_defaults(b);
  out["extended_config"] = resolved.extended_config;
  out["bootstrap"] = b.bootstrap;
  ojson processors = ojson::array();
  for (size_t i = 0; i < b.processors.size(); ++i) {
    processors.push_back(processor_json(b.processors[i], resolved.processors[i]));
  }
  out["processors"] = processors;
  ojson coherent = ojson::array();
  for (const auto& c : b.coherent_links) coherent.push_back(coherent_json(resolved, c));
  out["coherent_links"] = coherent;
  ojson chains = ojson::object();
  for (const auto& [name, chain] : b.chains) {
    ojson devices = ojson::array();
    for (const auto& d : chain.devices) devices.push_back(device_json(d));
    chains[name] = ojson{{"devices", devices}};
  }
  out["chains"] = chains;
  out["platform"] = platform_json(b.platform);
  // Written only when the board has access faults, so that boards without them read back as they
  // always have.
  if (!b.access_faults.empty()) {
    ojson faults = ojson::array();
    for (const sim::AccessFault& f : b.access_faults) {
      faults.push_back(ojson{{"access", f.access_index}, {"kind", access_fault_name(f.kind)}});
    }
    out["access_faults"] = faults;
  }
  if (file.expect.present) out["expect"] = expect_json(file.expect);
  return out;
}

}  // namespace htfabric::cli

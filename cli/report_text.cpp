// The text report, in the order a person checks a bring-up: did it finish, which nodes and which
// topology, how each node routes, the configuration maps, the chains, the links, what the module
// reported, and whether the verifier agrees with the result.

#include <algorithm>
#include <functional>

#include "cli/event_catalogue.h"
#include "cli/link_state.h"
#include "cli/report.h"
#include "cli/text_format.h"
#include "core/htfabric.h"
#include "hw/link_block_registers.h"

namespace htfabric::cli {
namespace {

// ANSI attributes, only when the report goes to a terminal.
class Paint {
 public:
  // The style is reduced to one flag, so the sections can call the methods below without asking
  // whether colour is on.
  explicit Paint(const TextStyle& style) : on_(style.color) {}
  std::string heading(const std::string& s) const { return wrap("1", s); }
  std::string good(const std::string& s) const { return wrap("32", s); }
  std::string bad(const std::string& s) const { return wrap("1;31", s); }
  std::string warn(const std::string& s) const { return wrap("33", s); }
  std::string dim(const std::string& s) const { return wrap("2", s); }

 private:
  // The closing code resets all attributes, so painted strings should not be nested: the inner
  // reset would end the outer colour too. The escapes also count as characters, so text has to be
  // padded to its column before it is painted.
  std::string wrap(const char* code, const std::string& s) const {
    if (!on_) return s;
    return std::string("\x1b[") + code + "m" + s + "\x1b[0m";
  }
  bool on_;
};

// An engine stop is tested first, because it ended the run from outside and the outcome in the
// view then does not tell the story.
std::string outcome_line(const FabricView& v, const Paint& paint) {
  if (!v.engine.stop.empty()) {
    return paint.bad("stopped") + " (the object engine stopped the run: " + v.engine.stop_message +
           ")";
  }
  switch (v.outcome) {
    case sim::Outcome::Completed:
      return paint.good("completed") + strf(" (%llu configuration accesses)",
                                            static_cast<unsigned long long>(v.config_accesses));
    case sim::Outcome::NotBootstrap:
      return paint.warn("not-bootstrap") +
             " (position 0 is not the bootstrap processor: the module returned at once)";
    case sim::Outcome::Halted:
      return paint.bad("halted") +
             strf(" (the module halted on configuration address %08Xh)", v.halt_address);
  }
  return "";
}

// Gives "0-1, 2-3" for two pairs and an empty string for none, so callers test for emptiness
// before writing a label.
std::string pairs_text(const std::vector<std::array<int, 2>>& pairs) {
  std::string out;
  for (const auto& p : pairs) out += strf("%s%d-%d", out.empty() ? "" : ", ", p[0], p[1]);
  return out;
}

std::string degrees_text(const std::vector<int>& degrees) {
  std::string out;
  for (int d : degrees) out += strf("%s%d", out.empty() ? "" : " ", d);
  return out;
}

// What discovery found and how the list's graphs differ from it, under the Topology line.
void fallback_section(std::string& out, const TopologyView& t, const Paint& paint) {
  const FallbackView& f = t.fallback;
  if (!f.fell_back) return;
  // Starts at the second cause: "also" continues the line that nodes_section has already written.
  for (size_t i = 1; i < f.causes.size(); ++i) out += "  also: " + f.causes[i] + "\n";
  // Without a comparison the nodes, links and closest graphs hold nothing to report.
  if (!f.compared) return;
  const int n = static_cast<int>(f.node_positions.size());
  out += strf("  discovered: %d node%s, %zu link%s\n", n, n == 1 ? "" : "s", f.links.size(),
              f.links.size() == 1 ? "" : "s");
  // `k` is a fabric node number. Each round searches all links for those touching the node, which
  // is cheap for fabrics this small and needs no index.
  for (int k = 0; k < n; ++k) {
    std::vector<std::array<int, 3>> neighbours;  // own link, node, its link
    for (const auto& l : f.links) {
      // A link is stored once but belongs to both its nodes, so either end may match. A link from
      // node 0 link 1 to node 2 link 0 gives {1, 2, 0} under node 0 and {0, 0, 1} under node 2.
      if (l.node_a == k) neighbours.push_back({l.link_a, l.node_b, l.link_b});
      if (l.node_b == k) neighbours.push_back({l.link_b, l.node_a, l.link_a});
    }
    // Arrays compare element by element, so this orders the neighbours by the node's own link
    // number.
    std::sort(neighbours.begin(), neighbours.end());
    std::string ends;
    for (const auto& e : neighbours) {
      ends += strf("%slink %d to node %d link %d", ends.empty() ? "" : ", ", e[0], e[1], e[2]);
    }
    const int degree = f.degrees[static_cast<size_t>(k)];
    out += strf("    node %d (position %d), degree %d%s%s\n", k,
                f.node_positions[static_cast<size_t>(k)], degree, ends.empty() ? "" : ": ",
                ends.c_str());
  }
  // Sorted in a copy, highest first, because `f.degrees` is indexed by node. Degrees 1, 2, 1 are
  // shown as "2 1 1".
  std::vector<int> sorted = f.degrees;
  std::sort(sorted.begin(), sorted.end(), std::greater<>());
  const char* list = t.builtin_list ? "built-in" : "platform";
  // With no graph to compare, the line says that the list has none of this size, and the loop
  // below does nothing.
  if (f.closest.empty()) {
    out += strf("  no graph of the %s list has %d node%s\n", list, n, n == 1 ? "" : "s");
  } else {
    out += strf(
        "  closest graphs of the %s list (the fabric's degrees: %s; node pairs below are "
        "fabric nodes):\n",
        list, degrees_text(sorted).c_str());
  }
  for (const auto& c : f.closest) {
    out += strf("    graph %d", c.graph);
    if (!c.shape.empty()) out += " (" + c.shape + ")";
    out += strf(": degrees %s%s", degrees_text(c.degrees).c_str(),
                c.degrees_match ? "" : paint.warn(", not the fabric's").c_str());
    // Stays true only if every fabric node maps to its own number; an empty order counts as
    // identity too. The orders {0, 1, 2} and {1, 0, 2} give true and false.
    bool identity = true;
    for (size_t k = 0; k < c.node_order.size(); ++k) {
      identity = identity && c.node_order[k] == static_cast<int>(k);
    }
    if (identity) {
      out += "; each fabric node as the graph node of its own number\n";
    } else {
      out += "; fabric node -> graph node";
      // The second order above is written as " 0->1 1->0 2->2".
      for (size_t k = 0; k < c.node_order.size(); ++k) out += strf(" %zu->%d", k, c.node_order[k]);
      out += "\n";
    }
    // Missing and extra are seen from the graph's side: missing links would have to be added to
    // the fabric to match it, extra ones taken away.
    if (!c.missing.empty()) {
      out += "      links the graph has and the fabric lacks: " + pairs_text(c.missing) + "\n";
    }
    if (!c.extra.empty()) {
      out += "      links the fabric has and the graph lacks: " + pairs_text(c.extra) + "\n";
    }
  }
  if (!f.other_node_counts.empty()) {
    std::string counts;
    for (int c : f.other_node_counts) counts += strf("%s%d", counts.empty() ? "" : ", ", c);
    // The singular is right only when the sole count listed is 1; "1, 2" already needs the plural.
    out += strf("  the list's other graphs have %s node%s\n", counts.c_str(),
                f.other_node_counts.size() == 1 && f.other_node_counts[0] == 1 ? "" : "s");
  }
}

// Graphs of the platform's list that matching passed over, each with its first breach.
void passed_over_lines(std::string& out, const TopologyView& t) {
  for (const auto& g : t.passed_over) {
    out += strf("  platform graph %d passed over: ", g.graph) + g.reason + "\n";
  }
}

// Writes two headings, Nodes and Topology. The topology part has three endings: no match, a match
// after a fallback, and a plain match.
void nodes_section(std::string& out, const FabricView& v, const Paint& paint) {
  out += paint.heading("Nodes") + strf(": %d in the fabric, %d core%s\n", v.node_count,
                                       v.total_cores, v.total_cores == 1 ? "" : "s");
  out += "  node  position  family  model  stepping  cores\n";
  for (const auto& n : v.nodes) {
    std::string cores = std::to_string(n.counted_cores);
    // The total is added only when it differs: 2 counted of 4 gives "2 (of 4, the rest disabled)".
    if (n.counted_cores != n.cores) cores += strf(" (of %d, the rest disabled)", n.cores);
    out += strf("  %-4d  %-8d  %-6s  %-5d  %-8d  %s\n", n.node, n.position,
                sim::family_description(n.family).name, n.model, n.stepping, cores.c_str());
  }
  // These processors have no node number, hence the dash in the first column, but they are listed
  // so that each position on the board is accounted for.
  for (int p : v.outside_positions) {
    out += strf("  -     %-8d  not part of the fabric\n", p);
  }

  const TopologyView& t = v.topology;
  out += paint.heading("Topology") + ": ";
  // A note is painted as a problem, while a plain "not matched" is not. The return matters,
  // because the graph fields used below are filled only for a match.
  if (!t.matched) {
    out += (t.note.empty() ? std::string("not matched") : paint.bad(t.note)) + "\n";
    passed_over_lines(out, t);
    fallback_section(out, t, paint);
    return;
  }
  // The fallback comes first and "then matched" leads into the graph named by the next statement,
  // so the two must stay together.
  if (t.fallback.fell_back) {
    out += paint.bad(t.fallback.summary) + "\n";
    fallback_section(out, t, paint);
    out += "  then matched ";
  }
  out += t.builtin_list ? strf("built-in graph %d", t.graph) : strf("platform graph %d", t.graph);
  if (!t.shape.empty()) out += " (" + t.shape + ")";
  out += strf(", %d node%s\n", t.graph_nodes, t.graph_nodes == 1 ? "" : "s");
  // The same test as in fallback_section, here for the graph that was matched.
  bool identity = true;
  for (size_t f = 0; f < t.node_order.size(); ++f)
    identity = identity && t.node_order[f] == static_cast<int>(f);
  if (identity) {
    out += "  every fabric node plays the graph node of its own number\n";
  } else {
    out += "  renumbering (fabric node -> graph node it plays):";
    for (size_t f = 0; f < t.node_order.size(); ++f) out += strf(" %zu->%d", f, t.node_order[f]);
    out += "\n";
  }
  passed_over_lines(out, t);
}

// Writes one line for each entry, with the raw register value dimmed at the end so that the
// decoded routes can be checked against it.
void routes_section(std::string& out, const FabricView& v, const Paint& paint) {
  out += paint.heading("Routing tables") + " (destination: request, response, broadcast)\n";
  for (const auto& r : v.routes) {
    out += strf("  node %d (position %d)\n", r.node, r.position);
    for (const auto& e : r.entries) {
      out += strf("    to %d: request %s; response %s; broadcast %s  %s\n", e.destination,
                  route_text(e.request).c_str(), route_text(e.response).c_str(),
                  route_text(e.broadcast).c_str(), paint.dim(strf("[%08Xh]", e.value)).c_str());
    }
  }
}

// A disabled entry shows just its number, as its other fields mean nothing. An enabled one reads
// like "entry 0: buses 00-0a -> node 0 link 2", with buses in hexadecimal.
std::string map_entry_text(const MapEntryView& e) {
  if (!e.enabled) return strf("entry %d: unused", e.index);
  return strf("entry %d: buses %02x-%02x -> node %d link %d", e.index, e.secondary, e.subordinate,
              e.node, e.link);
}

void maps_section(std::string& out, const FabricView& v, const Paint& paint) {
  out += paint.heading("Configuration maps");
  if (v.maps.empty()) {
    out += ": none\n";
    return;
  }
  // When all nodes agree, the first map speaks for the rest; it exists because an empty list has
  // returned above. With a single map the remark about every node would say nothing, so it is
  // dropped.
  if (v.maps_agree) {
    out += v.maps.size() > 1 ? " (the same on every node)\n" : "\n";
    for (const auto& e : v.maps.front().entries) out += "  " + map_entry_text(e) + "\n";
    return;
  }
  out += " (" + paint.bad("the nodes disagree") + ")\n";
  // On disagreement all maps are written in full, so that the differing entries can be found by
  // eye.
  for (const auto& m : v.maps) {
    out += strf("  node %d (position %d)\n", m.node, m.position);
    for (const auto& e : m.entries) out += "    " + map_entry_text(e) + "\n";
  }
}

// The ID register has the vendor in its low half and the device in its high half, so 0x12345678 is
// shown as [5678:1234].
std::string vendor_device(uint32_t id) {
  return strf("[%04x:%04x]", id & 0xFFFFu, id >> 16);
}

// Like `lspci -t`: the chain's bus range, then one branch per device on that bus.
void chains_section(std::string& out, const FabricView& v, const Paint& paint) {
  out += paint.heading("Chains");
  if (v.chains.empty()) {
    out += ": none\n";
    return;
  }
  out += "\n";
  for (const auto& c : v.chains) {
    // A negative node means that the processor holding the chain is not in the fabric; it is then
    // named by position.
    std::string owner = c.node >= 0
                            ? strf("node %d link %d", c.node, c.link)
                            : strf("position %d link %d, outside the fabric", c.position, c.link);
    out += strf("  %s (%s)", c.name.c_str(), owner.c_str());
    if (!c.mapped) {
      out += ": " + paint.warn("no bus range: no configuration map entry leads to it") + "\n";
    } else {
      out += "\n";
    }
    const std::string range =
        c.mapped ? strf("-[%02x-%02x]-", c.secondary, c.subordinate) : "-[--]-";
    // Blanks as wide as the range keep the later branches under the first: "-[00-02]-" and nine
    // spaces.
    const std::string pad(range.size(), ' ');
    if (c.devices.empty()) {
      out += "  " + range + "  (no devices)\n";
      continue;
    }
    for (size_t i = 0; i < c.devices.size(); ++i) {
      const DeviceView& d = c.devices[i];
      const bool first = i == 0;
      const bool last = i + 1 == c.devices.size();
      // A lone device gets "--". Otherwise the last one gets "\-" to close the tree and the others
      // "+-".
      const char* branch = c.devices.size() == 1 ? "--" : first ? "+-" : last ? "\\-" : "+-";
      // `units` counts consecutive UnitIDs from the base, so base 2 with 3 units covers 2-4.
      std::string units = d.units > 1 ? strf("UnitIDs %d-%d", d.unit_id, d.unit_id + d.units - 1)
                                      : strf("UnitID %d", d.unit_id);
      // Replaces the text just built, since a base of 0 means that no UnitID was assigned.
      if (d.unit_id == 0) units = paint.warn("no UnitID (answers at device 0)");
      std::string caps;
      for (const auto& cap : d.capabilities) caps += (caps.empty() ? "" : ", ") + cap;
      out += strf("  %s%s%02x.0  %s  device %d, %s, upstream link %d, capabilities: %s\n",
                  first ? range.c_str() : pad.c_str(), branch, d.unit_id & 0x1F,
                  vendor_device(d.id).c_str(), d.index, units.c_str(), d.upstream_link,
                  caps.empty() ? "none" : caps.c_str());
    }
  }
}

// Describes one direction of a link, where what `from` sends is what `to` receives. It is one
// width when both codes agree, and both ends' settings when they differ. links_section calls it
// twice with the ends swapped.
std::string direction_text(const LinkEndView& from, const LinkEndView& to) {
  if (from.width_out_code == to.width_in_code) return width_text(from.width_out_code);
  return strf("%s out, %s in", width_text(from.width_out_code).c_str(),
              width_text(to.width_in_code).c_str());
}

// The tests run from the strongest statement to the weakest: a merged link first, then a second
// sublink standing alone, and only then the bits at the two ends.
std::string ganging_text(const LinkView& l) {
  if (l.ganged) return ", ganged (both sublinks merged into one link)";
  // Must follow the test above, as reaching it proves that the link was not merged with its
  // partner.
  if (l.a.link >= link_block::FIRST_SUBLINK1 || l.b.link >= link_block::FIRST_SUBLINK1) {
    return ", a second sublink, not ganged";
  }
  // Nothing is said unless both ends have the bit, for otherwise there are not two settings to
  // compare.
  if (!l.a.has_gang_bit || !l.b.has_gang_bit) return "";
  if (l.a.ganged && l.b.ganged) return ", ganged";
  if (!l.a.ganged && !l.b.ganged) return ", not ganged";
  // One bit is set and the other clear here, so naming one end is enough.
  return l.a.ganged ? ", ganged at A only" : ", ganged at B only";
}

// Only the colour is chosen here; the wording comes from link_state_text. Working links stay
// unpainted so that the others stand out.
std::string state_label(const LinkStatus& s, const Paint& paint) {
  const std::string text = link_state_text(s);
  switch (s.state) {
    case LinkState::Working:
      return text;
    case LinkState::Failed:
      return paint.bad(text);
    case LinkState::Skipped:
    case LinkState::NotConnected:
      return paint.warn(text);
    case LinkState::NotReached:
      return paint.dim(text);
  }
  return text;
}

void links_section(std::string& out, const FabricView& v, const Paint& paint) {
  out += paint.heading("Links");
  if (v.links.empty() && v.unconnected_links.empty()) {
    out += ": none\n";
    return;
  }
  out += " (A <-> B  state: kind, width A->B, width B->A, frequency)\n";
  for (const auto& l : v.links) {
    std::string a = end_text(l.a);
    std::string b = end_text(l.b);
    // A ganged link is one entry standing for two sublinks, the second numbered 4 higher. Link 1
    // gets "+5" after its end text.
    if (l.ganged) {
      a = strf("%s+%d", a.c_str(), l.a.link + 4);
      b = strf("%s+%d", b.c_str(), l.b.link + 4);
    }
    std::string freq = mhz_text(l.a.freq);
    // Compares the codes and not the texts, and shows both values in the colour of a fault, since
    // the two ends of a link should run at one frequency.
    if (l.a.freq != l.b.freq) {
      freq = paint.bad(
          strf("%s at A, %s at B", mhz_text(l.a.freq).c_str(), mhz_text(l.b.freq).c_str()));
    }
    const std::string kind = l.coherent ? "coherent" + ganging_text(l) : "non-coherent";
    std::string settings = strf("A->B %s, B->A %s, %s", direction_text(l.a, l.b).c_str(),
                                direction_text(l.b, l.a).c_str(), freq.c_str());
    // The widths and frequency of such a link are what reset left, so they are put in brackets to
    // keep them from being read as the module's choice.
    if (!l.status.in_use && l.status.state != LinkState::Working) {
      settings = "not programmed (" + settings + " as at reset)";
    }
    out += strf("  %s <-> %s  %s: %s, %s\n", a.c_str(), b.c_str(),
                state_label(l.status, paint).c_str(), kind.c_str(), settings.c_str());
    if (!l.status.reason.empty()) out += "    " + l.status.reason + "\n";
  }
  // These have one end and so no width or frequency to compare; the line is just the end, its
  // state and the reason.
  for (const auto& u : v.unconnected_links) {
    out += strf("  %s  %s: %s\n", end_text(u.end).c_str(), state_label(u.status, paint).c_str(),
                u.status.reason.c_str());
  }
}

void events_section(std::string& out, const FabricView& v, const Paint& paint) {
  out += paint.heading("Events");
  if (v.events.empty()) {
    out += ": none\n";
    return;
  }
  out += strf(" (%zu, in the order raised)\n", v.events.size());
  for (const auto& e : v.events) {
    // Padding comes before painting. Were the painted label padded to 7, its escape codes would
    // use up the width and the columns would shift.
    std::string label = strf("%-7s", severity_label(e.severity).c_str());
    // Severities other than error, fault and warning keep the plain label.
    if (e.severity == SEV_ERROR || e.severity == SEV_FAULT)
      label = paint.bad(label);
    else if (e.severity == SEV_WARNING)
      label = paint.warn(label);
    out += strf("  %s  %-24s %s\n", label.c_str(), event_name(e.code).c_str(),
                decode_event_record(e.code, e.record).c_str());
  }
}

// The verdict at the top is the verifier's own. Messages are written below their check whether it
// passed or not.
void verify_section(std::string& out, const FabricView& v, const Paint& paint) {
  out += paint.heading("Verification") + ": ";
  out += v.verify.passed ? paint.good("passed") : paint.bad("failed");
  out += "\n";
  for (const auto& c : v.verify.checks) {
    out += strf("  %-12s %s\n", c.name.c_str(),
                c.passed ? paint.good("passed").c_str() : paint.bad("failed").c_str());
    for (const auto& m : c.messages) out += "    " + m + "\n";
  }
  // Shown only when there are some. They are listed beside the verification and do not change the
  // verdict above.
  if (!v.unexpected.empty()) {
    out += paint.warn(strf("Unexpected accesses (%zu)", v.unexpected.size())) + "\n";
    for (const auto& u : v.unexpected) out += "  " + u + "\n";
  }
}

}  // namespace

// Every section appends to one string, and the blank lines between them are written here, not in
// the sections. `trace` may be null, which leaves out the trace at the end.
std::string render_text_report(const FabricView& v, const std::vector<sim::Access>* trace,
                               const TextStyle& style, TraceScope scope) {
  const Paint paint(style);
  std::string out;
  out += paint.heading("Board") + ": " + (v.board_name.empty() ? "(unnamed)" : v.board_name) +
         "  " + paint.dim(v.board_file) + "\n";
  out += paint.heading("Outcome") + ": " + outcome_line(v, paint) + "\n";
  // The ordinary entry is not mentioned; only the checked one adds a line, as in the JSON report.
  if (v.engine.entry == Entry::Checked) {
    out += paint.heading("Entry") + ": " + entry_name(v.engine.entry) +
           " (the bring-up, then a check that reads back what it programmed)\n";
  }
  // Instruction and stack figures are written for the object engine alone, which is the one that
  // measures them.
  if (v.engine.object) {
    out += paint.heading("Engine") +
           ": object (the firmware object htfabric_fw.o, emulated instruction by instruction)\n";
    out += strf("  instructions  %llu\n", static_cast<unsigned long long>(v.engine.instructions));
    out += strf("  stack         %u bytes (deepest use, %s's return address included)\n",
                v.engine.stack_bytes, entry_name(v.engine.entry));
  }
  out += "\n";
  nodes_section(out, v, paint);
  out += "\n";
  routes_section(out, v, paint);
  out += "\n";
  maps_section(out, v, paint);
  out += "\n";
  chains_section(out, v, paint);
  out += "\n";
  links_section(out, v, paint);
  out += "\n";
  events_section(out, v, paint);
  out += "\n";
  verify_section(out, v, paint);
  // The full scope counts every access in the trace. The narrower one writes the view's count of
  // configuration accesses, because the size of the trace would include MSR and CPUID accesses
  // that are not shown.
  if (trace != nullptr && scope == TraceScope::All) {
    out += "\n" + paint.heading("Trace") + strf(" (%zu accesses)\n", trace->size());
    out += render_trace_text(v, *trace);
  } else if (trace != nullptr) {
    out += "\n" + paint.heading("Trace") +
           strf(" of configuration accesses (%llu accesses, %zu events where raised)\n",
                static_cast<unsigned long long>(v.config_accesses), v.events.size());
    out += render_config_trace_text(v, *trace);
  }
  return out;
}

}  // namespace htfabric::cli

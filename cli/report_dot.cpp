// The Graphviz picture: one cluster per node holding the node and its chains' devices, one edge per
// link labelled with the link numbers at both ends, the width each way and the frequency. Nothing
// in it depends on memory layout or hash order, so the same board always gives the same bytes.
#include <algorithm>

#include "cli/report.h"
#include "cli/text_format.h"

namespace htfabric::cli {
namespace {

// A DOT double-quoted string: backslash and quote escaped, line breaks as \n.
std::string dot_string(const std::string& s) {
  std::string out = "\"";
  for (char ch : s) {
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (ch == '\n') {
      out += "\\n";
    } else if (static_cast<unsigned char>(ch) >= 0x20) {
      out += ch;
    }
  }
  return out + "\"";
}

std::string processor_id(int position) {
  return dot_string(strf("p%d", position));
}
std::string device_id(const std::string& chain, int index) {
  return dot_string(strf("chain %s device %d", chain.c_str(), index));
}
std::string end_id(const LinkEndView& e) {
  return e.device ? device_id(e.chain, e.device_index) : processor_id(e.position);
}

std::string widths_label(const LinkView& l) {
  const auto width = [](int code) {
    const int bits = width_bits(code);
    return bits == 0 ? strf("code %d", code) : std::to_string(bits);
  };
  if (l.a.width_out_code == l.a.width_in_code) return width(l.a.width_out_code) + " bit";
  return width(l.a.width_out_code) + "/" + width(l.a.width_in_code) + " bit";
}

std::string link_label(const LinkView& l) {
  const auto end = [&](const LinkEndView& e) {
    if (e.device) return strf("D%d", e.device_link);
    return l.ganged ? strf("L%d+%d", e.link, e.link + 4) : strf("L%d", e.link);
  };
  std::string label =
      end(l.a) + " - " + end(l.b) + "\n" + widths_label(l) + ", " + mhz_text(l.a.freq);
  if (l.a.freq != l.b.freq) label += " / " + mhz_text(l.b.freq);
  return label;
}

void chain_devices(std::string& out, const FabricView& v, int position, const char* indent) {
  for (const auto& c : v.chains) {
    if (c.position != position) continue;
    for (const auto& d : c.devices) {
      std::string label =
          strf("%s device %d\n[%04x:%04x]\n", c.name.c_str(), d.index, d.id & 0xFFFFu, d.id >> 16);
      if (c.mapped) {
        label += strf("%02x:%02x.0, ", d.bus & 0xFF, d.unit_id & 0x1F);
      }
      label += d.units > 1 ? strf("UnitIDs %d-%d", d.unit_id, d.unit_id + d.units - 1)
                           : strf("UnitID %d", d.unit_id);
      out += strf("%s%s [label=%s, shape=box];\n", indent, device_id(c.name, d.index).c_str(),
                  dot_string(label).c_str());
    }
  }
}

}  // namespace

std::string render_dot(const FabricView& v) {
  std::string out = "graph htfabric {\n";
  std::string title = v.board_name.empty() ? std::string("htfabric") : v.board_name;
  title += strf("\n%s", outcome_name(v.outcome));
  if (!v.verify.passed) title += ", verification failed";
  out += "  graph [label=" + dot_string(title) + ", labelloc=t, fontname=\"Helvetica\"];\n";
  out += "  node [fontname=\"Helvetica\", fontsize=10];\n";
  out += "  edge [fontname=\"Helvetica\", fontsize=9];\n";

  std::vector<NodeView> nodes = v.nodes;
  std::sort(nodes.begin(), nodes.end(),
            [](const NodeView& a, const NodeView& b) { return a.node < b.node; });
  for (const auto& n : nodes) {
    out += strf("  subgraph \"cluster node %d\" {\n", n.node);
    out += "    label=" + dot_string(strf("node %d", n.node)) + ";\n";
    std::string label = strf("node %d (position %d)\nfamily %s, %d cores", n.node, n.position,
                             sim::family_description(n.family).name, n.counted_cores);
    out += strf("    %s [label=%s, shape=box3d];\n", processor_id(n.position).c_str(),
                dot_string(label).c_str());
    chain_devices(out, v, n.position, "    ");
    out += "  }\n";
  }
  for (int p : v.outside_positions) {
    out += strf("  subgraph \"cluster position %d\" {\n", p);
    out += "    label=" + dot_string(strf("position %d, outside the fabric", p)) +
           ";\n    style=dashed;\n";
    out += strf("    %s [label=%s, shape=box3d];\n", processor_id(p).c_str(),
                dot_string(strf("position %d", p)).c_str());
    chain_devices(out, v, p, "    ");
    out += "  }\n";
  }
  for (const auto& l : v.links) {
    const bool sound = l.a.freq == l.b.freq && l.a.width_out_code == l.b.width_in_code &&
                       l.b.width_out_code == l.a.width_in_code;
    out += strf("  %s -- %s [label=%s%s%s];\n", end_id(l.a).c_str(), end_id(l.b).c_str(),
                dot_string(link_label(l)).c_str(), l.coherent ? ", penwidth=2" : ", style=dashed",
                sound ? "" : ", color=red");
  }
  out += "}\n";
  return out;
}

}  // namespace htfabric::cli

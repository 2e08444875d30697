// The Graphviz picture: every processor placed in the shape of the board's wiring (cli/
// picture_layout.h), its chain devices hanging outward, one edge per link with the link number at
// each end and the width and frequency on the edge; a link that is not working says so in its
// label and style (a failed one red and dashed). The title says how the run ended, and any
// fallback or error. Nothing in it depends on memory layout or hash order, so the same board
// always gives the same bytes.
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <utility>

#include "cli/event_catalogue.h"
#include "cli/link_state.h"
#include "cli/picture_layout.h"
#include "cli/report.h"
#include "cli/text_format.h"
#include "core/htfabric.h"

namespace htfabric::cli {
namespace {

// Graphviz places the label of an edge end this many times 10 points from the end.
constexpr double END_LABEL_DISTANCE = 2.2;
constexpr size_t TITLE_WIDTH = 72;        // characters on a line of the title
constexpr double PARALLEL_SPACING = 0.7;  // inches between links that join the same two ends
constexpr double STUB_LENGTH = 1.5;       // inches: a link with nothing wired to it
constexpr int STUB_DIRECTIONS = 12;       // directions tried for it, every 30 degrees
constexpr double PI_HALF = 1.57079632679489661923;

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

std::string pos(PicturePoint p) {
  return dot_string(strf("%.2f,%.2f!", p.x, p.y));
}

std::string processor_id(int position) {
  return dot_string(strf("p%d", position));
}
std::string device_id(const std::string& chain, int index) {
  return dot_string(strf("chain %s device %d", chain.c_str(), index));
}
std::string unconnected_id(const LinkEndView& e) {
  return dot_string(strf("p%d link %d", e.position, e.link));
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

std::string end_label(const LinkView& l, const LinkEndView& e) {
  if (e.device) return strf("D%d", e.device_link);
  return l.ganged ? strf("L%d+%d", e.link, e.link + 4) : strf("L%d", e.link);
}

// The state as the picture says it: the failing end named, since the picture has no A and B.
std::string state_label(const LinkView& l) {
  const LinkStatus& s = l.status;
  if (s.at_a == s.at_b || (s.state != LinkState::Failed && s.state != LinkState::Skipped)) {
    return link_state_text(s);
  }
  if (s.state == LinkState::Skipped) return "skipped at " + end_text(s.at_a ? l.a : l.b);
  return "failed at " + end_text(s.at_a ? l.a : l.b) + failure_suffix(s.failure);
}

std::string link_label(const LinkView& l) {
  if (l.status.state != LinkState::Working && !l.status.in_use) return state_label(l);
  std::string label;
  if (l.status.state != LinkState::Working) label = state_label(l) + ", in use\n";
  label += widths_label(l) + ", " + mhz_text(l.a.freq);
  if (l.a.freq != l.b.freq) label += " / " + mhz_text(l.b.freq);
  return label;
}

struct EdgeStyle {
  std::string attributes;      // of the edge
  const char* text = "black";  // colour of its labels
};

EdgeStyle link_style(const LinkView& l) {
  const bool sound = l.a.freq == l.b.freq && l.a.width_out_code == l.b.width_in_code &&
                     l.b.width_out_code == l.a.width_in_code;
  const std::string width = l.coherent ? "penwidth=2" : "penwidth=1";
  switch (l.status.state) {
    case LinkState::Working:
      if (sound) return {width};
      return {width + ", color=red, fontcolor=red", "red"};
    case LinkState::Failed:
      return {"penwidth=2, style=dashed, color=red, fontcolor=red", "red"};
    case LinkState::Skipped:
      return {width + ", style=dotted, color=darkorange, fontcolor=darkorange", "darkorange"};
    case LinkState::NotConnected:
      return {"penwidth=1, style=dotted, color=gray50, fontcolor=gray40", "gray40"};
    case LinkState::NotReached:
      return {"penwidth=1, color=gray60, fontcolor=gray45", "gray45"};
  }
  return {width};
}

// Breaks a line of the title at spaces so that no line runs much past `width` characters.
std::string wrapped(const std::string& line, size_t width) {
  std::string out;
  size_t column = 0;
  size_t start = 0;
  while (start < line.size()) {
    size_t end = line.find(' ', start);
    if (end == std::string::npos) end = line.size();
    const std::string word = line.substr(start, end - start);
    if (column > 0 && column + 1 + word.size() > width) {
      out += "\n";
      column = 0;
    } else if (column > 0) {
      out += " ";
      ++column;
    }
    out += word;
    column += word.size();
    start = end + 1;
  }
  return out;
}

// How the run ended, for the title: the outcome, a fallback with its cause, the errors raised.
std::string title(const FabricView& v) {
  std::string out = v.board_name.empty() ? std::string("htfabric") : v.board_name;
  out += "\n" + std::string(v.engine.stop.empty() ? outcome_name(v.outcome) : "stopped");
  const TopologyView& t = v.topology;
  if (t.matched) {
    out += strf(", %s graph %d", t.builtin_list ? "built-in" : "platform", t.graph);
    if (!t.shape.empty()) out += " (" + t.shape + ")";
  } else if (t.applicable) {
    out += "\n" + wrapped(t.fallback.summary.empty() ? t.note : t.fallback.summary, TITLE_WIDTH);
    if (!t.fallback.closest.empty()) {
      const GraphComparison& c = t.fallback.closest.front();
      out += strf("\nclosest: graph %d%s, %zu link%s missing, %zu extra", c.graph,
                  c.shape.empty() ? "" : (" (" + c.shape + ")").c_str(), c.missing.size(),
                  c.missing.size() == 1 ? "" : "s", c.extra.size());
    }
  }
  // The error and fault events raised, each name once, errors first.
  for (const uint32_t severity : {uint32_t{SEV_ERROR}, uint32_t{SEV_FAULT}}) {
    std::vector<std::string> names;
    for (const auto& e : v.events) {
      if (e.severity != severity) continue;
      const std::string name = event_name(e.code);
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    if (names.empty()) continue;
    out += severity == SEV_ERROR ? "\nerrors:" : "\nfaults:";
    for (size_t i = 0; i < names.size(); ++i) out += (i == 0 ? " " : ", ") + names[i];
  }
  if (!v.verify.passed) out += "\nverification failed";
  return out;
}

using Places = std::map<std::string, PicturePoint>;  // by node id

void chain_devices(std::string& out, const FabricView& v, const PictureLayout& layout, int position,
                   Places& places) {
  const PicturePoint p = places.at(processor_id(position));
  int chains = 0;
  for (const auto& c : v.chains) chains += c.position == position ? 1 : 0;
  int slot = 0;
  for (const auto& c : v.chains) {
    if (c.position != position) continue;
    for (const auto& d : c.devices) {
      std::string label;
      if (d.index == 0) {
        label = c.mapped ? strf("chain %s, buses %02x-%02x\n", c.name.c_str(), c.secondary,
                                c.subordinate)
                         : strf("chain %s, no bus range\n", c.name.c_str());
      }
      label +=
          strf("%s device %d [%04x:%04x]\n", c.name.c_str(), d.index, d.id & 0xFFFFu, d.id >> 16);
      if (c.mapped) label += strf("%02x:%02x.0, ", d.bus & 0xFF, d.unit_id & 0x1F);
      label += d.units > 1 ? strf("UnitIDs %d-%d", d.unit_id, d.unit_id + d.units - 1)
                           : strf("UnitID %d", d.unit_id);
      const std::string id = device_id(c.name, d.index);
      places[id] = device_place(layout, p, slot, chains, d.index);
      out += strf("  %s [label=%s, shape=box, pos=%s];\n", id.c_str(), dot_string(label).c_str(),
                  pos(places[id]).c_str());
    }
    ++slot;
  }
}

// Where the middle labels go. Graphviz puts an edge's label at its midpoint, and in a mesh the
// midpoints of the long diagonals coincide; so each label is a text node of its own, placed on
// its edge at the first of a few points along it that keeps clear of the boxes and of the labels
// placed before it.
class LabelPlacer {
 public:
  void add_box(PicturePoint centre) { boxes_.push_back(centre); }

  // Where edges cross, a label would sit on two of them: the crossings of every pair of edges
  // that share no end are kept clear too.
  void add_edges(const std::vector<std::pair<PicturePoint, PicturePoint>>& edges) {
    for (size_t i = 0; i < edges.size(); ++i) {
      for (size_t j = i + 1; j < edges.size(); ++j) {
        if (const auto x = crossing(edges[i], edges[j])) crossings_.push_back(*x);
      }
    }
  }

  PicturePoint place(PicturePoint a, PicturePoint b, int lines) {
    static constexpr double FRACTIONS[] = {0.5, 0.38, 0.62, 0.28, 0.72, 0.2, 0.8};
    PicturePoint best{};
    int fewest = -1;
    for (double t : FRACTIONS) {
      const PicturePoint p{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
      int clashes = 0;
      for (const auto& box : boxes_) clashes += near(p, box, BOX_HALF_WIDTH, BOX_HALF_HEIGHT);
      for (const auto& l : labels_) clashes += near(p, l, LABEL_WIDTH, LABEL_LINE * (lines + 1));
      for (const auto& x : crossings_) clashes += near(p, x, LABEL_WIDTH / 2, LABEL_LINE * lines);
      if (fewest < 0 || clashes < fewest) {
        fewest = clashes;
        best = p;
      }
      if (clashes == 0) break;
    }
    labels_.push_back(best);
    return best;
  }

 private:
  // Inches: half a processor box plus half a label, and a label's width and line height.
  static constexpr double BOX_HALF_WIDTH = 1.35, BOX_HALF_HEIGHT = 0.45;
  static constexpr double LABEL_WIDTH = 1.15, LABEL_LINE = 0.14;

  static int near(PicturePoint p, PicturePoint q, double dx, double dy) {
    return std::abs(p.x - q.x) < dx && std::abs(p.y - q.y) < dy ? 1 : 0;
  }

  static std::optional<PicturePoint> crossing(const std::pair<PicturePoint, PicturePoint>& e,
                                              const std::pair<PicturePoint, PicturePoint>& f) {
    const double rx = e.second.x - e.first.x, ry = e.second.y - e.first.y;
    const double sx = f.second.x - f.first.x, sy = f.second.y - f.first.y;
    const double denominator = rx * sy - ry * sx;
    if (std::abs(denominator) < 1e-9) return std::nullopt;
    const double qx = f.first.x - e.first.x, qy = f.first.y - e.first.y;
    const double t = (qx * sy - qy * sx) / denominator;
    const double u = (qx * ry - qy * rx) / denominator;
    constexpr double INSIDE = 0.02;  // not at a shared end
    if (t <= INSIDE || t >= 1 - INSIDE || u <= INSIDE || u >= 1 - INSIDE) return std::nullopt;
    return PicturePoint{e.first.x + t * rx, e.first.y + t * ry};
  }

  std::vector<PicturePoint> boxes_;
  std::vector<PicturePoint> crossings_;
  std::vector<PicturePoint> labels_;
};

}  // namespace

std::string render_dot(const FabricView& v) {
  const PictureLayout layout = picture_layout(v);
  Places places;
  for (const auto& [position, point] : layout.processors) places[processor_id(position)] = point;

  std::string out = "graph htfabric {\n";
  out += "  graph [label=" + dot_string(title(v)) +
         ", labelloc=t, fontname=\"Helvetica\", layout=neato, splines=line, "
         "outputorder=edgesfirst, pad=0.3];\n";
  out += "  node [fontname=\"Helvetica\", fontsize=10, style=filled, fillcolor=white];\n";
  out += "  edge [fontname=\"Helvetica\", fontsize=9];\n";

  std::vector<NodeView> nodes = v.nodes;
  std::sort(nodes.begin(), nodes.end(),
            [](const NodeView& a, const NodeView& b) { return a.node < b.node; });
  for (const auto& n : nodes) {
    const std::string label = strf("node %d (position %d)\nfamily %s, %d cores", n.node, n.position,
                                   sim::family_description(n.family).name, n.counted_cores);
    out += strf("  %s [label=%s, shape=box3d, pos=%s];\n", processor_id(n.position).c_str(),
                dot_string(label).c_str(), pos(places.at(processor_id(n.position))).c_str());
    chain_devices(out, v, layout, n.position, places);
  }
  for (int p : v.outside_positions) {
    int held = -1;
    for (const auto& l : v.links) {
      for (const LinkEndView* e : {&l.a, &l.b}) {
        if (!e->device && e->position == p) held = e->held_node;
      }
    }
    const std::string label =
        held < 0 ? strf("position %d\noutside the fabric", p)
                 : strf("position %d, outside the fabric\ndiscovery numbered it node %d", p, held);
    out += strf(
        "  %s [label=%s, shape=box3d, style=\"filled,dashed\", color=gray45, "
        "fontcolor=gray30, pos=%s];\n",
        processor_id(p).c_str(), dot_string(label).c_str(),
        pos(places.at(processor_id(p))).c_str());
    chain_devices(out, v, layout, p, places);
  }

  LabelPlacer labels;
  for (const auto& [id, point] : places) labels.add_box(point);
  std::vector<std::pair<PicturePoint, PicturePoint>> edges;
  for (const auto& l : v.links) edges.emplace_back(places.at(end_id(l.a)), places.at(end_id(l.b)));
  labels.add_edges(edges);
  int label_count = 0;
  int bend_count = 0;
  const auto middle_label = [&](PicturePoint a, PicturePoint b, const std::string& text,
                                const char* colour) {
    int lines = 1;
    for (char ch : text) lines += ch == '\n' ? 1 : 0;
    const PicturePoint at = labels.place(a, b, lines);
    out += strf(
        "  %s [label=%s, shape=plaintext, fontsize=8, margin=0.02, width=0, height=0, "
        "fontcolor=%s, pos=%s];\n",
        dot_string(strf("label %d", label_count++)).c_str(), dot_string(text).c_str(), colour,
        pos(at).c_str());
  };

  // A listed link with nothing wired to it is a short dotted stub, pointing where no other edge
  // of its processor goes.
  std::map<int, std::vector<double>> used;  // by position: directions of the edges, in radians
  const auto note_direction = [&](const std::string& from, const std::string& to, int position) {
    const PicturePoint a = places.at(from), b = places.at(to);
    used[position].push_back(std::atan2(b.y - a.y, b.x - a.x));
  };
  for (const auto& l : v.links) {
    if (!l.a.device) note_direction(end_id(l.a), end_id(l.b), l.a.position);
    if (!l.b.device) note_direction(end_id(l.b), end_id(l.a), l.b.position);
  }
  for (const auto& u : v.unconnected_links) {
    const PicturePoint p = places.at(processor_id(u.end.position));
    std::vector<double>& taken = used[u.end.position];
    double best = 0, clearest = -1;
    for (int k = 0; k < STUB_DIRECTIONS; ++k) {
      const double angle = -PI_HALF + 2 * PI_HALF * 2 * k / STUB_DIRECTIONS;  // from straight down
      double clear = 2 * PI_HALF * 2;
      for (double t : taken) {
        double d = std::fmod(std::abs(angle - t), 4 * PI_HALF);
        clear = std::min(clear, std::min(d, 4 * PI_HALF - d));
      }
      if (clear > clearest + 1e-9) {
        clearest = clear;
        best = angle;
      }
    }
    taken.push_back(best);
    const PicturePoint end{p.x + STUB_LENGTH * std::cos(best), p.y + STUB_LENGTH * std::sin(best)};
    labels.add_box(end);
    out += strf(
        "  %s [label=\"not connected\", shape=plaintext, fontsize=8, margin=0.02, width=0, "
        "height=0, fontcolor=gray40, pos=%s];\n",
        unconnected_id(u.end).c_str(), pos(end).c_str());
    out += strf(
        "  %s -- %s [taillabel=%s, labeldistance=%.1f, penwidth=1, style=dotted, "
        "color=gray50, fontcolor=gray40];\n",
        processor_id(u.end.position).c_str(), unconnected_id(u.end).c_str(),
        dot_string(strf("L%d", u.end.link)).c_str(), END_LABEL_DISTANCE);
  }
  // Links between the same two ends are drawn bent apart, through a point beside the straight
  // line, so that each stays visible.
  std::map<std::pair<std::string, std::string>, int> parallel, drawn;
  for (const auto& l : v.links) ++parallel[{end_id(l.a), end_id(l.b)}];
  for (const auto& l : v.links) {
    const EdgeStyle style = link_style(l);
    const std::string a = end_id(l.a), b = end_id(l.b);
    const PicturePoint pa = places.at(a), pb = places.at(b);
    const int count = parallel[{a, b}];
    if (count == 1) {
      out +=
          strf("  %s -- %s [taillabel=%s, headlabel=%s, labeldistance=%.1f, %s];\n", a.c_str(),
               b.c_str(), dot_string(end_label(l, l.a)).c_str(),
               dot_string(end_label(l, l.b)).c_str(), END_LABEL_DISTANCE, style.attributes.c_str());
      middle_label(pa, pb, link_label(l), style.text);
      continue;
    }
    const int slot = drawn[{a, b}]++;
    const double dx = pb.x - pa.x, dy = pb.y - pa.y;
    const double length = std::max(std::hypot(dx, dy), 0.01);
    const double offset = (slot - (count - 1) / 2.0) * PARALLEL_SPACING;
    const PicturePoint bend{(pa.x + pb.x) / 2 - dy / length * offset,
                            (pa.y + pb.y) / 2 + dx / length * offset};
    const std::string via = dot_string(strf("bend %d", bend_count++));
    out += strf(
        "  %s [label=%s, shape=plaintext, fontsize=8, margin=0.02, width=0, height=0, "
        "fontcolor=%s, pos=%s];\n",
        via.c_str(), dot_string(link_label(l)).c_str(), style.text, pos(bend).c_str());
    out +=
        strf("  %s -- %s [taillabel=%s, labeldistance=%.1f, %s];\n", a.c_str(), via.c_str(),
             dot_string(end_label(l, l.a)).c_str(), END_LABEL_DISTANCE, style.attributes.c_str());
    out +=
        strf("  %s -- %s [headlabel=%s, labeldistance=%.1f, %s];\n", via.c_str(), b.c_str(),
             dot_string(end_label(l, l.b)).c_str(), END_LABEL_DISTANCE, style.attributes.c_str());
  }
  out += "}\n";
  return out;
}

}  // namespace htfabric::cli

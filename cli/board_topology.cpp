/*
 * Converts topology graphs from JSON to bytes and back to text, and judges whether the module
 * would use them. Reading descends from list to graph to row to cell, and goes on past a bad
 * element so that its siblings' errors are reported too; any error below makes the level above
 * return nullopt. A well-formed graph becomes its node count followed by two bytes per cell, and
 * graph_breaches works on those bytes alone. Malformed input is therefore an error, while a
 * well-formed graph that breaks the module's rules only draws a warning.
 */
#include "cli/board_topology.h"

#include <cstdio>

namespace htfabric::cli {
namespace {

constexpr size_t MAX_GRAPH_NODES = 8;    // nodes of a graph the module may match
// Larger than MAX_GRAPH_NODES on purpose: a graph of 9 to 255 rows can still be stored, so it
// loads with a warning, while 256 rows would wrap the count byte to 0.
constexpr size_t MAX_GRAPH_ROWS = 0xFF;  // what the node count byte can say
constexpr uint8_t BROADCAST_BITS = 8;
constexpr uint8_t REQUEST_ROUTE_BITS = 0x0F;
constexpr uint8_t RESPONSE_ROUTE_SHIFT = 4;
constexpr uint8_t SELF_ROUTE = 0xFF;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Exactly four digits are required, with no sign, prefix or space, so the shifts fill 16 bits
// without losing any: "0411" gives 0x0411. Nullopt leaves the message to the caller, which knows
// where the cell stands.
std::optional<uint16_t> parse_cell(std::string_view cell) {
  if (cell.size() != 4) return std::nullopt;
  uint16_t v = 0;
  for (char ch : cell) {
    const int d = hex_value(ch);
    if (d < 0) return std::nullopt;
    v = static_cast<uint16_t>((v << 4) | d);
  }
  return v;
}

// Where one cell was written, for messages: inside a row string, or as a list element.
struct CellSource {
  // For a row written as a string this names the whole row, since a JSON pointer cannot reach
  // inside a string; for a list it names the element itself.
  std::string pointer;
  std::optional<size_t> offset;  // byte offset inside the row string
};

struct Cell {
  uint16_t value;
  CellSource source;
};

// With an offset the message can point at the cell within its row string; without one the pointer
// alone already identifies the cell.
void cell_error(Checker& c, const CellSource& s, std::string message) {
  if (s.offset) {
    c.string_error(s.pointer, *s.offset, std::move(message));
  } else {
    c.error(s.pointer, std::move(message));
  }
}

// Quotes and escapes the text as JSON for a message. The replace handler matters: with the default
// one, dump throws on invalid UTF-8, and a bad cell may hold any bytes.
std::string cell_text(std::string_view cell) {
  return json(std::string(cell)).dump(-1, ' ', false, json::error_handler_t::replace);
}

// One row's cells, or nullopt after reporting what is wrong with it.
std::optional<std::vector<Cell>> read_row(Checker& c, const json& row, const std::string& ptr) {
  std::vector<Cell> cells;
  bool ok = true;
  const std::string expected =
      "expected cells of four hexadecimal digits (broadcast byte, route byte), such as \"06FF\"";
  if (row.is_string()) {
    const std::string& s = row.get_ref<const std::string&>();
    size_t i = 0;
    // Spaces, tabs and commas separate cells in any number and mix, so "06FF, 0411" gives cells at
    // offsets 0 and 5. An empty string gives no cells and no error here; read_graph then rejects
    // the row for its length.
    while (i < s.size()) {
      while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == ',')) ++i;
      if (i >= s.size()) break;
      const size_t start = i;
      while (i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != ',') ++i;
      const std::string_view text = std::string_view(s).substr(start, i - start);
      CellSource src{ptr, start};
      auto v = parse_cell(text);
      if (!v) {
        cell_error(c, src, expected + ", found " + cell_text(text));
        ok = false;
        // Scanning goes on after a bad cell so that one load reports every bad cell of the row;
        // `ok` makes the row fail at the end.
        continue;
      }
      cells.push_back(Cell{*v, src});
    }
  } else if (row.is_array()) {
    for (size_t i = 0; i < row.size(); ++i) {
      const std::string at = pointer_append(ptr, i);
      CellSource src{at, std::nullopt};
      if (!row[i].is_string()) {
        c.error(at, expected + ", found " + describe_type(row[i]));
        ok = false;
        continue;
      }
      auto v = parse_cell(row[i].get_ref<const std::string&>());
      if (!v) {
        c.error(at, expected + ", found " + cell_text(row[i].get_ref<const std::string&>()));
        ok = false;
        continue;
      }
      cells.push_back(Cell{*v, src});
    }
  } else {
    c.error(ptr,
            "expected a row: a string of cells such as \"06FF 0411 0222\" or a list of "
            "cells, found " +
                describe_type(row));
    return std::nullopt;
  }
  if (!ok) return std::nullopt;
  return cells;
}

// The high byte of a cell: 0x0411 has broadcast byte 04h and route byte 11h.
uint8_t broadcast_of(const Cell& cell) {
  return static_cast<uint8_t>(cell.value >> 8);
}
uint8_t route_of(const Cell& cell) {
  return static_cast<uint8_t>(cell.value & 0xFF);
}

void cell_warning(Checker& c, const CellSource& s, std::string message) {
  if (s.offset) {
    c.string_warning(s.pointer, *s.offset, std::move(message));
  } else {
    c.warning(s.pointer, std::move(message));
  }
}

// One warning for a graph the module passes over, at its first breach.
void warn_breaches(Checker& c, const std::string& ptr, const std::vector<std::vector<Cell>>& rows,
                   const std::vector<GraphBreach>& breaches) {
  // With three breaches the message describes the first and adds "(2 more entries break the
  // format)". Indexing `rows` by the breach's entry relies on read_graph having checked that the
  // rows are square.
  if (breaches.empty()) return;
  const GraphBreach& first = breaches.front();
  std::string message = first.message + "; the module passes over this graph";
  if (breaches.size() > 1) {
    message += " (" + std::to_string(breaches.size() - 1) + " more entr" +
               (breaches.size() == 2 ? "y breaks" : "ies break") + " the format)";
  }
  if (first.entry) {
    cell_warning(c, rows[first.entry->first][first.entry->second].source, std::move(message));
  } else {
    c.warning(ptr, std::move(message));
  }
}

// A self entry's route byte is FFh in the format; the module leaves a node's routes to itself at
// the node whatever the byte holds, but a request route naming the node itself links it to itself,
// which no discovered fabric does.
void warn_self_routes(Checker& c, const std::vector<std::vector<Cell>>& rows) {
  for (size_t a = 0; a < rows.size(); ++a) {
    const Cell& cell = rows[a][a];
    if (route_of(cell) == SELF_ROUTE) continue;
    const std::string node = std::to_string(a);
    std::string message = "entry (" + node + ", " + node + ") is node " + node +
                          "'s self entry: its route byte should be FF (the module does not use "
                          "its routes)";
    // Route 11h at entry (1, 1) has request digit 1, so node 1 counts as linked to itself. FFh can
    // never do this, because its digit 15 is beyond the largest node number, 7.
    if ((route_of(cell) & REQUEST_ROUTE_BITS) == a) {
      message += "; its request route " + node + " links node " + node +
                 " to itself, so the graph matches no fabric";
    }
    cell_warning(c, cell.source, std::move(message));
  }
}

std::optional<std::vector<uint8_t>> read_graph(Checker& c, const json& v, const std::string& ptr) {
  if (!v.is_array()) {
    c.error(ptr,
            "expected a topology graph: a list of rows such as [\"02FF 0011\", \"0000 "
            "01FF\"], found " +
                describe_type(v));
    return std::nullopt;
  }
  // Checked before any row is read, since the count is later cast to one byte.
  if (v.size() > MAX_GRAPH_ROWS) {
    c.error(ptr, "a topology graph's node count is one byte: it has at most " +
                     std::to_string(MAX_GRAPH_ROWS) + " rows, this one has " +
                     std::to_string(v.size()));
    return std::nullopt;
  }
  const size_t n = v.size();
  std::vector<std::vector<Cell>> rows;
  bool ok = true;
  for (size_t a = 0; a < n; ++a) {
    const std::string at = pointer_append(ptr, a);
    auto row = read_row(c, v[a], at);
    if (!row) {
      ok = false;
      continue;
    }
    if (row->size() != n) {
      c.error(at, "row " + std::to_string(a) + " has " + std::to_string(row->size()) +
                      " cells; a graph of " + std::to_string(n) + " rows needs " +
                      std::to_string(n) + " cells in every row");
      ok = false;
      continue;
    }
    // A bad row is not stored, which shifts the later ones up; this does no harm because the
    // function returns before `rows` is indexed by node.
    rows.push_back(std::move(*row));
  }
  if (!ok) return std::nullopt;
  // The list ["02FF 0011", "0000 01FF"] becomes 02 02 FF 00 11 00 00 01 FF: the node count, then
  // broadcast and route byte of each cell. An empty list becomes the single byte 00, which is
  // reported as a breach rather than an error.
  std::vector<uint8_t> bytes{static_cast<uint8_t>(n)};
  for (const auto& row : rows) {
    for (const auto& cell : row) {
      bytes.push_back(broadcast_of(cell));
      bytes.push_back(route_of(cell));
    }
  }
  const std::vector<GraphBreach> breaches = graph_breaches(bytes);
  if (breaches.empty()) {
    warn_self_routes(c, rows);  // the graph is used: say what in it the module ignores
  } else {
    warn_breaches(c, ptr, rows, breaches);
  }
  // The bytes are returned even when there are breaches, so the graph keeps its place in the list.
  return bytes;
}

}  // namespace

// Works on raw bytes and trusts neither their length nor their count. A wrong count or missing
// entries end the check at once, because the entries could not be indexed; otherwise each entry
// adds at most one breach, its first.
std::vector<GraphBreach> graph_breaches(const std::vector<uint8_t>& graph) {
  std::vector<GraphBreach> out;
  const size_t n = graph.empty() ? 0 : graph[0];
  if (n < 1 || n > MAX_GRAPH_NODES) {
    out.push_back(GraphBreach{std::nullopt, n == 0
                                                ? "the graph has no rows"
                                                : "the graph has " + std::to_string(n) +
                                                      " rows; a graph has 1 to 8, one per node"});
    return out;
  }
  if (graph.size() < 1 + 2 * n * n) {
    out.push_back(GraphBreach{std::nullopt, "the graph lacks entries"});
    return out;
  }
  // Entry (a, b) starts at byte 1 + 2 * (a * n + b), the 1 skipping the node count. With two
  // nodes, entry (1, 0) has its broadcast byte at 5 and its route byte at 6.
  const auto broadcast = [&](size_t a, size_t b) { return graph[1 + 2 * (a * n + b)]; };
  const auto request = [&](size_t a, size_t b) {
    return static_cast<uint8_t>(graph[2 + 2 * (a * n + b)] & REQUEST_ROUTE_BITS);
  };
  const auto response = [&](size_t a, size_t b) {
    return static_cast<uint8_t>(graph[2 + 2 * (a * n + b)] >> RESPONSE_ROUTE_SHIFT);
  };
  // As the module reads a graph: a and b are linked when a's request route for b is b.
  const auto linked = [&](size_t a, size_t b) { return b < n && request(a, b) == b; };
  for (size_t a = 0; a < n; ++a) {
    for (size_t b = 0; b < n; ++b) {
      const std::string entry = "entry (" + std::to_string(a) + ", " + std::to_string(b) + ")";
      const auto breach = [&](std::string message) {
        out.push_back(GraphBreach{std::make_pair(static_cast<uint8_t>(a), static_cast<uint8_t>(b)),
                                  entry + std::move(message)});
      };
      // An asymmetric pair is reported twice, once from each side. Its other rules are skipped,
      // since they rest on the links being known.
      if (linked(a, b) != linked(b, a)) {
        breach(std::string(linked(a, b) ? " links" : " does not link") + " nodes " +
               std::to_string(a) + " and " + std::to_string(b) + ", but entry (" +
               std::to_string(b) + ", " + std::to_string(a) +
               (linked(b, a) ? ") does" : ") does not") + ": the links are not symmetric");
        continue;
      }
      const uint8_t mask = broadcast(a, b);
      bool named_unlinked = false;
      // Bits at or above n also fail here, because linked() rejects them before it reads the
      // graph; without that bound a bit could index into another row or past the end. Broadcast
      // bits of self entries are checked too.
      for (uint8_t k = 0; k < BROADCAST_BITS && !named_unlinked; ++k) {
        if (((mask >> k) & 1u) && !linked(a, k)) {
          breach(": broadcast bit " + std::to_string(k) + " names node " + std::to_string(k) +
                 ", which is not linked to node " + std::to_string(a));
          named_unlinked = true;
        }
      }
      // Self entries stop here: their usual FFh route names node 15 and would fail both route
      // checks.
      if (named_unlinked || a == b) continue;
      // A route names the next node on the way, not the destination, so it must be a direct
      // neighbour. In row 0 of "06FF 0411 0222", request routes 1 and 2 each match their own
      // column, so nodes 1 and 2 are neighbours of node 0.
      if (!linked(a, request(a, b))) {
        breach(": the request route names node " + std::to_string(request(a, b)) +
               ", which is not linked to node " + std::to_string(a));
      } else if (!linked(a, response(a, b))) {
        breach(": the response route names node " + std::to_string(response(a, b)) +
               ", which is not linked to node " + std::to_string(a));
      }
    }
  }
  return out;
}

std::optional<std::vector<std::vector<uint8_t>>> read_topology_list(Checker& c, const json& v,
                                                                    const std::string& pointer) {
  if (!v.is_array()) {
    c.error(pointer, "expected null (the built-in list) or a list of topology graphs, found " +
                         describe_type(v));
    return std::nullopt;
  }
  std::vector<std::vector<uint8_t>> graphs;
  bool ok = true;
  // A bad graph does not stop the loop, but it does fail the whole list: dropping it alone would
  // shift the index of every later graph. An empty list is valid and gives an empty result,
  // distinct from nullopt.
  for (size_t i = 0; i < v.size(); ++i) {
    auto g = read_graph(c, v[i], pointer_append(pointer, i));
    if (!g) {
      ok = false;
      continue;
    }
    graphs.push_back(std::move(*g));
  }
  if (!ok) return std::nullopt;
  return graphs;
}

std::vector<std::string> topology_rows(const std::vector<uint8_t>& graph) {
  std::vector<std::string> rows;
  if (graph.empty()) return rows;
  const size_t n = graph[0];
  for (size_t a = 0; a < n; ++a) {
    std::string row;
    for (size_t b = 0; b < n; ++b) {
      const size_t i = 1 + 2 * (a * n + b);
      // A graph shorter than its count claims is cut off rather than read past its end; its
      // remaining rows come out short or empty.
      if (i + 1 >= graph.size()) break;
      char cell[8];
      std::snprintf(cell, sizeof cell, "%02X%02X", graph[i], graph[i + 1]);
      // The space goes before every cell but the first, so a row has no trailing space and
      // read_row can read it back.
      if (b) row += ' ';
      row += cell;
    }
    rows.push_back(row);
  }
  return rows;
}

}  // namespace htfabric::cli

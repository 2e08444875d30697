// The report forms of a run: the text report a person reads top to bottom, the versioned JSON
// report, the access trace, the Graphviz picture and the lspci-style dump of configuration space.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/fabric_view.h"
#include "sim/machine.h"

namespace htfabric::cli {

constexpr int REPORT_FORMAT_VERSION = 1;

// What the trace forms of a report show: every access, or only the configuration accesses (and
// the halt) with each event at the place in that sequence where the module raised it.
enum class TraceScope { All, Config };

struct TextStyle {
  bool color = false;  // ANSI colours, for a terminal only
};

// `trace` may be null: the report then has no trace section.
std::string render_text_report(const FabricView& view, const std::vector<sim::Access>* trace,
                               const TextStyle& style, TraceScope scope = TraceScope::All);
nlohmann::ordered_json render_json_report(const FabricView& view,
                                          const std::vector<sim::Access>* trace,
                                          TraceScope scope = TraceScope::All);

// One line per access, like `setpci -v`: bus:device.function, register, value, who answered.
std::string render_trace_text(const FabricView& view, const std::vector<sim::Access>& trace);
// The configuration accesses and the halt in the same form, with an "event ..." line for each of
// the view's events after the access it followed.
std::string render_config_trace_text(const FabricView& view, const std::vector<sim::Access>& trace);

// Graphviz: one cluster per node with its chains, links labelled with width and MHz. Sorted, so
// the same board always gives the same bytes.
std::string render_dot(const FabricView& view);

// The final configuration space of every fabric processor's functions and of every chain device
// that answers at a device number, in the hex-dump form of `lspci -xxxx` (readable with
// `lspci -F FILE`).
std::string render_lspci_dump(const FabricView& view, const sim::Machine& machine);

}  // namespace htfabric::cli

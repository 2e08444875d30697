// Putting a run's report where the user asked for it: standard output in text or JSON, or files
// whose form is chosen by their extension (.txt, .json, .dot, .svg and .png through Graphviz,
// .lspci). Output paths are checked before anything runs, so that a typo costs no simulation.
#pragma once

#include <optional>
#include <string>

#include "cli/board_run.h"
#include "cli/report.h"

namespace htfabric::cli {

enum class ReportFormat { Text, Json };
enum class OutputKind { Text, Json, Dot, Svg, Png, Lspci };

// The text report (with the trace when the run was traced) or the JSON report, ending in a newline.
std::string render_report(const BoardRun& run, ReportFormat format, const TextStyle& style);

// Colours only for a terminal, and not when NO_COLOR is set or TERM is "dumb".
TextStyle stdout_style();

// The form an output file takes from its extension (case does not matter), or nullopt.
std::optional<OutputKind> output_kind(const std::string& path);

// Why `path` cannot be written in its form: an unknown extension, or a picture that needs
// Graphviz's `dot` when it is not installed. nullopt when it can.
std::optional<std::string> output_problem(const std::string& path);

// Renders the run in the form of the file's extension and writes it. On failure returns false
// with the reason in `error`.
bool write_output(const std::string& path, const BoardRun& run, std::string* error);

}  // namespace htfabric::cli

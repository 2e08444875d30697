// Putting a run's report where the user asked for it: standard output in text or JSON, or files
// whose form is chosen by their extension (.txt, .json, .dot, .svg and .png through Graphviz,
// .lspci). Output paths are checked before anything runs, so that a typo costs no simulation. A
// file is replaced whole or not at all (output_file.h).
#pragma once

#include <optional>
#include <string>

#include "cli/board_run.h"
#include "cli/report.h"

namespace htfabric::cli {

enum class ReportFormat { Text, Json };

// The output path that stands for standard output, in the form --format names.
constexpr const char* STANDARD_OUTPUT_PATH = "-";
enum class OutputKind { Text, Json, Dot, Svg, Png, Lspci };

// The text report (with the trace when the run was traced) or the JSON report, ending in a newline.
std::string render_report(const BoardRun& run, ReportFormat format, const TextStyle& style);

// Colours only for a terminal, and not when NO_COLOR is set or TERM is "dumb".
TextStyle stdout_style();

// The form an output file takes from its extension (case does not matter), or nullopt.
std::optional<OutputKind> output_kind(const std::string& path);

// Why `path` cannot be written in its form: an unknown extension, a picture that needs Graphviz's
// `dot` when it is not installed, or a directory that does not exist or takes no new files.
// nullopt when it can, and for "-" (standard output).
std::optional<std::string> output_problem(const std::string& path);

// Renders the run in the form of the file's extension and puts it in place of the file. On
// failure returns false with the reason in `error`, and the file is as it was.
bool write_output(const std::string& path, const BoardRun& run, std::string* error);

}  // namespace htfabric::cli

// htfabric run [BOARD]: simulate a board (or the built-in one) and report what the module did.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "cli/board_run.h"
#include "cli/board_source.h"
#include "cli/commands.h"
#include "cli/engine_choice.h"
#include "cli/exit_codes.h"
#include "cli/output_file.h"
#include "cli/report_output.h"

namespace htfabric::cli {
namespace {

struct RunCommandOptions {
  std::string board;
  // The two `given` fields are filled from option counts in the callback. `format` has a default,
  // so its value alone cannot tell an explicit "--format text" from none.
  bool board_given = false;
  std::string format = "text";
  bool format_given = false;
  std::string trace;  // "" no trace; from the flag: "true" (bare --trace), "all" or "config"
  std::string engine = "host";
  uint64_t instruction_budget = DEFAULT_INSTRUCTION_BUDGET;
  std::vector<std::string> outputs;
  bool self_check = false;
};

// Anything but "json" means text here; the option's own check limits the names to these two.
ReportFormat report_format(const std::string& name) {
  return name == "json" ? ReportFormat::Json : ReportFormat::Text;
}

// An explicit --format names the form of standard output. When every report goes to files, it
// must be the form of those that are reports (.txt, .json): a file of the other form, or no file
// of this one, means the command asks for two things at once, and it is refused before anything
// runs rather than writing a form nobody asked for.
std::optional<std::string> format_problem(const RunCommandOptions& o) {
  // Without -o the report goes to standard output, where --format plainly applies. The same holds
  // below when "-" is among the outputs.
  if (!o.format_given || o.outputs.empty()) return std::nullopt;
  if (std::find(o.outputs.begin(), o.outputs.end(), STANDARD_OUTPUT_PATH) != o.outputs.end())
    return std::nullopt;
  const OutputKind wanted =
      report_format(o.format) == ReportFormat::Json ? OutputKind::Json : OutputKind::Text;
  // Kinds that are neither text nor JSON, such as a drawing, do not conflict with --format, but
  // they do not satisfy it either.
  const OutputKind other = wanted == OutputKind::Json ? OutputKind::Text : OutputKind::Json;
  bool any_wanted = false;
  for (const auto& path : o.outputs) {
    const auto kind = output_kind(path);
    if (kind == other) {
      // For "-o r.txt --format json" the wanted kind is JSON and the file's is text, so the
      // command is refused here, even if another output is a .json file.
      return "--format " + o.format +
             " names the form of standard output, but the report goes to " + path +
             ", which its extension makes " + (other == OutputKind::Json ? "json" : "text") +
             "; write a ." + (o.format == "json" ? "json" : "txt") +
             " file, drop --format, or add -o - to have standard output in " + o.format +
             " as well";
    }
    any_wanted = any_wanted || kind == wanted;
  }
  if (any_wanted) return std::nullopt;
  // Reached when no output is a report, as with "-o g.svg --format json": no file conflicts, yet
  // --format would have no effect.
  return "--format " + o.format +
         " names the form of standard output, but every output goes to a file and none is " +
         (wanted == OutputKind::Json ? "a .json" : "a .txt") +
         " report; drop --format, or add -o - to have standard output in " + o.format + " as well";
}

// Checks go from cheap to costly: option conflicts, then output paths, then loading the board,
// then the run. A command that cannot succeed thus fails before the simulation and before any
// output is written.
int run_command(const RunCommandOptions& o) {
  const Engine engine = parse_engine(o.engine);
  const Entry entry = o.self_check ? Entry::Checked : Entry::Plain;
  if (const std::string problem = engine_problem(engine, entry); !problem.empty()) {
    std::fprintf(stderr, "htfabric run: %s\n", problem.c_str());
    return EXIT_BAD_INPUT;
  }
  if (auto problem = format_problem(o)) {
    std::fprintf(stderr, "htfabric run: %s\n", problem->c_str());
    return EXIT_BAD_INPUT;
  }
  for (const auto& path : o.outputs) {
    if (auto problem = output_problem(path)) {
      std::fprintf(stderr, "htfabric run: %s\n", problem->c_str());
      return EXIT_BAD_INPUT;
    }
    // A report written over the board file would lose the board.
    std::error_code ec;
    // equivalent() compares the files on disk rather than the spelling, so "./b.json" and a link
    // to b.json are both caught. An output that does not exist yet makes it return false with `ec`
    // set instead of throwing. Standard input and output are left out because "-" is not a path.
    if (o.board_given && o.board != STANDARD_INPUT_PATH && path != STANDARD_OUTPUT_PATH &&
        std::filesystem::equivalent(path, o.board, ec)) {
      std::fprintf(stderr,
                   "htfabric run: %s is the board file itself; choose another output file\n",
                   path.c_str());
      return EXIT_BAD_INPUT;
    }
  }
  LoadedBoard loaded = load_board_or_default(o.board_given ? std::optional(o.board) : std::nullopt);
  // Warnings were already printed during loading; only the errors remain to be shown.
  if (!loaded.board) {
    print_diagnostics(loaded.errors, stderr);
    return EXIT_BAD_INPUT;
  }
  RunOptions options;
  // An empty string is the only value that means no trace. "true" and "all" both select the full
  // scope, and only "config" narrows it.
  options.trace = !o.trace.empty();
  options.trace_scope = o.trace == "config" ? TraceScope::Config : TraceScope::All;
  options.engine = engine;
  options.entry = entry;
  options.instruction_budget = o.instruction_budget;
  std::string error;
  // The label goes along so that a failure message names the board; it is already in `error`,
  // which is why no prefix is added below.
  auto run = run_board(*loaded.board, loaded.label, options, &error);
  if (!run) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return EXIT_BAD_INPUT;
  }
  // Without -o the report goes to standard output; "-o -" puts it there among the files, once
  // however often it is named.
  std::vector<std::string> outputs = o.outputs;
  if (outputs.empty()) outputs.push_back(STANDARD_OUTPUT_PATH);
  bool standard_output_written = false;
  // Every output is rendered from the same finished run, so several -o options never simulate the
  // board twice and their reports agree.
  for (const auto& path : outputs) {
    bool written = true;
    if (path == STANDARD_OUTPUT_PATH) {
      // A repeated "-" is skipped, so a pipe receives one report and not several run together.
      if (standard_output_written) continue;
      standard_output_written = true;
      written = write_standard_output(render_report(*run, report_format(o.format), stdout_style()),
                                      &error);
    } else {
      written = write_output(path, *run, &error);
    }
    if (!written) {
      std::fprintf(stderr, "htfabric run: %s\n", error.c_str());
      // The first failure ends the command: outputs already written stay, later ones are not
      // attempted, and the write status takes the place of the run's own.
      return EXIT_WRITE_FAILED;
    }
  }
  // Reached only once every output is written, so a run that fails its checks still leaves
  // complete reports.
  return run_status(*run);
}

}  // namespace

void add_run_command(CLI::App& app, int& status) {
  // Shared with the callback, which runs after this function has returned; the options below also
  // write into this object while the command line is parsed.
  auto o = std::make_shared<RunCommandOptions>();
  CLI::App* cmd =
      app.add_subcommand("run", "Simulate a board (or the built-in one) and print the report");
  cmd->footer(
      "The report shows the outcome, the nodes and the matched topology, each node's routing "
      "table, the configuration maps, the chains with their devices, every link, the events and "
      "the route verifier's result; with --engine object also the instructions the firmware object "
      "executed and the stack it used. Exit status: 0 success, 1 the module halted, a verifier "
      "check failed or the object engine stopped the run (a memory fault, an unserved port or "
      "instruction, the instruction budget), 2 bad usage, a bad board file or an output that "
      "cannot be written (a message on standard error says which; a file being replaced keeps "
      "its old contents). The status does not judge the board's \"expect\" key: `htfabric "
      "verify` does.");
  // The Option pointers are kept for BOARD and --format because only their counts show whether the
  // user gave them.
  CLI::Option* board = cmd->add_option(
      "BOARD", o->board,
      "Board file (JSON with comments; - reads standard input). Without one: the built-in "
      "board, two family "
      "10h nodes joined by two links with a southbridge chain of two devices.");
  CLI::Option* format =
      cmd->add_option("--format", o->format,
                      "Report form on standard output (also of -o -). Files take their form from "
                      "their extension; with -o files only, an explicit --format must be theirs "
                      "(-o r.txt --format json is refused)")
          ->check(CLI::IsMember({"text", "json"}))
          ->capture_default_str();
  cmd->add_flag("--trace", o->trace,
                "Add every access the module made (like setpci -v): to the text report, or as "
                "\"trace\" in the JSON report. --trace=config shows only the configuration "
                "accesses, with each event at the place where the module raised it")
      ->option_text("[=config]")
      // A bare --trace gives the flag's own value, "true".
      ->check(CLI::Validator(
          [](const std::string& value) -> std::string {
            if (value == "true" || value == "all" || value == "config") return "";
            return "expected no value, =all or =config, found \"" + value + "\"";
          },
          ""));
  add_self_check_flag(cmd, &o->self_check);
  add_engine_option(cmd, &o->engine);
  cmd->add_option("--max-instructions", o->instruction_budget,
                  "With --engine object: stop the run once the object has executed more than N "
                  "instructions (a loop that does not end)")
      ->type_name("N")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  cmd->add_option("-o,--output", o->outputs,
                  "Write to FILE instead of standard output, in the form its extension names: "
                  ".txt, .json, .dot, .svg or .png (through Graphviz), .lspci (the final "
                  "configuration space as lspci -xxxx prints it; read it with lspci -F FILE); "
                  "- is standard output, in the form of --format. May be given more than once. "
                  "A file is replaced only once its new contents are written whole: a failed "
                  "write leaves it as it was.")
      ->type_name("FILE")
      // One file per -o: a board named after it must stay the board, never become an output.
      ->allow_extra_args(false);
  // Parsing has filled the options by the time this runs, so the counts are final. `status`
  // changes only when this subcommand is the one chosen.
  cmd->callback([o, board, format, &status] {
    o->board_given = board->count() > 0;
    o->format_given = format->count() > 0;
    status = run_command(*o);
  });
}

}  // namespace htfabric::cli

// htfabric run [BOARD]: simulate a board (or the built-in one) and report what the module did.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "cli/board_run.h"
#include "cli/board_source.h"
#include "cli/commands.h"
#include "cli/engine_choice.h"
#include "cli/exit_codes.h"
#include "cli/report_output.h"

namespace htfabric::cli {
namespace {

struct RunCommandOptions {
  std::string board;
  bool board_given = false;
  std::string format = "text";
  std::string trace;  // "" no trace; from the flag: "true" (bare --trace), "all" or "config"
  std::string engine = "host";
  uint64_t instruction_budget = DEFAULT_INSTRUCTION_BUDGET;
  std::vector<std::string> outputs;
};

int run_command(const RunCommandOptions& o) {
  const Engine engine = parse_engine(o.engine);
  if (const std::string problem = engine_problem(engine); !problem.empty()) {
    std::fprintf(stderr, "htfabric run: %s\n", problem.c_str());
    return EXIT_BAD_INPUT;
  }
  for (const auto& path : o.outputs) {
    if (auto problem = output_problem(path)) {
      std::fprintf(stderr, "htfabric run: %s\n", problem->c_str());
      return EXIT_BAD_INPUT;
    }
    // A report written over the board file would lose the board.
    std::error_code ec;
    if (o.board_given && std::filesystem::equivalent(path, o.board, ec)) {
      std::fprintf(stderr,
                   "htfabric run: %s is the board file itself; choose another output file\n",
                   path.c_str());
      return EXIT_BAD_INPUT;
    }
  }
  LoadedBoard loaded = load_board_or_default(o.board_given ? std::optional(o.board) : std::nullopt);
  if (!loaded.board) {
    print_diagnostics(loaded.errors, stderr);
    return EXIT_BAD_INPUT;
  }
  RunOptions options;
  options.trace = !o.trace.empty();
  options.trace_scope = o.trace == "config" ? TraceScope::Config : TraceScope::All;
  options.engine = engine;
  options.instruction_budget = o.instruction_budget;
  std::string error;
  auto run = run_board(*loaded.board, loaded.label, options, &error);
  if (!run) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return EXIT_BAD_INPUT;
  }
  if (o.outputs.empty()) {
    const ReportFormat format = o.format == "json" ? ReportFormat::Json : ReportFormat::Text;
    const std::string report = render_report(*run, format, stdout_style());
    std::fwrite(report.data(), 1, report.size(), stdout);
  }
  for (const auto& path : o.outputs) {
    if (!write_output(path, *run, &error)) {
      std::fprintf(stderr, "htfabric run: %s\n", error.c_str());
      return EXIT_BAD_INPUT;
    }
  }
  if (std::fflush(stdout) != 0) return EXIT_BAD_INPUT;
  return run_status(*run);
}

}  // namespace

void add_run_command(CLI::App& app, int& status) {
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
      "cannot be written.");
  CLI::Option* board = cmd->add_option(
      "BOARD", o->board,
      "Board file (JSON with comments). Without one: the built-in board, two family "
      "10h nodes joined by two links with a southbridge chain of two devices.");
  cmd->add_option("--format", o->format, "Report form on standard output")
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
                  "configuration space as lspci -xxxx prints it; read it with lspci -F FILE). "
                  "May be given more than once.")
      ->type_name("FILE")
      // One file per -o: a board named after it must stay the board, never become an output.
      ->allow_extra_args(false);
  cmd->callback([o, board, &status] {
    o->board_given = board->count() > 0;
    status = run_command(*o);
  });
}

}  // namespace htfabric::cli

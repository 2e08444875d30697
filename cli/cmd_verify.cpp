// htfabric verify BOARD...: run each board, check the result with the route verifier and against
// what the board expects; one line per board and one per failure, or with --format json one JSON
// object per board on a line of its own. Exit status 1 when any board fails, 2 when any cannot be
// loaded.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>

#include "cli/board_run.h"
#include "cli/board_source.h"
#include "cli/commands.h"
#include "cli/engine_choice.h"
#include "cli/exit_codes.h"
#include "cli/expectation_check.h"
#include "cli/output_file.h"
#include "cli/verify_record.h"

namespace htfabric::cli {
namespace {

enum class VerifyFormat { Text, Json };

// Dumping without an indent keeps the record on one line, as line breaks inside strings are
// escaped; the newline added here ends the record.
void print_record(const nlohmann::ordered_json& record) {
  const std::string line = record.dump() + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
}

// Loads, runs and judges one board, printing its result in the chosen form and returning its exit
// status. The caller combines the statuses.
int verify_one(const std::string& path, Engine engine, Entry entry, VerifyFormat format) {
  const bool json = format == VerifyFormat::Json;
  LoadedBoard loaded = load_board_or_default(path);
  const std::string& label = loaded.label;  // "<stdin>" for "-"
  if (!loaded.board) {
    if (json) {
      print_record(verify_error_record(label, "not a valid board file", loaded.errors));
    } else {
      std::printf("ERROR %s: not a valid board file\n", label.c_str());
    }
    // Flushed so that the result line comes before the diagnostics on the unbuffered standard
    // error.
    std::fflush(stdout);
    print_diagnostics(loaded.errors, stderr);
    return EXIT_BAD_INPUT;
  }
  std::string error;
  RunOptions options;
  options.engine = engine;
  options.entry = entry;
  auto run = run_board(*loaded.board, loaded.label, options, &error);
  // No result means that the run could not be carried out. This counts as bad input and not as a
  // failed check, and the reason is in the error text.
  if (!run) {
    if (json) {
      print_record(verify_error_record(label, error, {}));
    } else {
      std::printf("ERROR %s\n", error.c_str());
    }
    return EXIT_BAD_INPUT;
  }
  // Evaluated before the engine stop is looked at, because the JSON record of a stopped run
  // includes this result as well.
  const ExpectationResult r = check_expectation(loaded.board->expect, run->view);
  // A stopped run fails whatever the expectation check said.
  if (!run->view.engine.stop.empty()) {
    const std::string stop = "the object engine stopped the run: " + run->view.engine.stop_message;
    if (json) {
      print_record(verify_run_record(label, *loaded.board, run->view, r, stop));
    } else {
      std::printf("FAIL  %s: %s\n", label.c_str(), stop.c_str());
    }
    return EXIT_CHECK_FAILED;
  }
  if (json) {
    print_record(verify_run_record(label, *loaded.board, run->view, r, ""));
    return r.passed ? EXIT_SUCCESS_STATUS : EXIT_CHECK_FAILED;
  }
  const std::string& name = loaded.board->board.name;
  // A board named demo in a.json prints as PASS  a.json (demo): and the summary; without a name
  // the parentheses are dropped. The temporary string holding the closing parenthesis lives until
  // the call returns.
  std::printf("%s  %s%s%s: %s\n", r.passed ? "PASS" : "FAIL", label.c_str(),
              name.empty() ? "" : " (", name.empty() ? "" : (name + ")").c_str(),
              r.summary.c_str());
  for (const auto& line : r.failures) std::printf("      %s\n", line.c_str());
  return r.passed ? EXIT_SUCCESS_STATUS : EXIT_CHECK_FAILED;
}

}  // namespace

void add_verify_command(CLI::App& app, int& status) {
  // These values are shared with the callback because the parser fills them after this function
  // returns. The strings start with their defaults, which the options capture on registration.
  auto boards = std::make_shared<std::vector<std::string>>();
  auto engine = std::make_shared<std::string>("host");
  auto format = std::make_shared<std::string>("text");
  CLI::App* cmd =
      app.add_subcommand("verify", "Run each board and check the result with the route verifier");
  cmd->footer(
      "Each board must meet its \"expect\" key; without one it must complete, raise no error or "
      "fault event and pass every verifier check (requests, responses, broadcasts, config-maps, "
      "chains, links). One line per board, one per failure; with --format json one JSON object per "
      "board, each on a line of its own (JSON Lines). Exit status: 0 every board passes, 1 any "
      "fails, 2 any cannot be loaded or standard output cannot be written.");
  cmd->add_option("BOARD", *boards, "Board files (- reads standard input)")->required();
  cmd->add_option("--format", *format,
                  "Result form: text, or json (one object per board and line: the result, each "
                  "verifier check, the events and the failures, for CI systems)")
      ->check(CLI::IsMember({"text", "json"}))
      ->capture_default_str();
  auto self_check = std::make_shared<bool>(false);
  // The parser keeps the raw pointers passed here and below; they stay valid because the callback
  // holds the shared pointers.
  add_self_check_flag(cmd, self_check.get());
  add_engine_option(cmd, engine.get());
  cmd->callback([boards, engine, format, self_check, &status] {
    const Engine chosen = parse_engine(*engine);
    const Entry entry = *self_check ? Entry::Checked : Entry::Plain;
    // The engine and entry are the same for all boards, so they are checked once, before the first
    // board is loaded.
    if (const std::string problem = engine_problem(chosen, entry); !problem.empty()) {
      std::fprintf(stderr, "htfabric verify: %s\n", problem.c_str());
      status = EXIT_BAD_INPUT;
      return;
    }
    int worst = EXIT_SUCCESS_STATUS;
    const VerifyFormat form = *format == "json" ? VerifyFormat::Json : VerifyFormat::Text;
    for (const auto& path : *boards) {
      // A failure does not end the loop: the remaining boards still run, and the worse status is
      // kept.
      worst = worse_status(worst, verify_one(path, chosen, entry, form));
    }
    status = finish_standard_output("htfabric verify", worst);
  });
}

}  // namespace htfabric::cli

// htfabric sweep [BOARD]: run the board once for every set of at most N failed coherent links and
// print one row per run; with --access-faults, once for every configuration access of its clean
// run with that access faulted, and tabulate what the runs left. The sweep is expected to show
// failures, so its status is that of the reference run (no link failed, no access faulted): 1 when
// that run halts or fails verification, 0 otherwise.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "cli/access_sweep.h"
#include "cli/board_source.h"
#include "cli/commands.h"
#include "cli/engine_choice.h"
#include "cli/exit_codes.h"
#include "cli/link_sweep.h"
#include "cli/output_file.h"
#include "cli/sweep_report.h"

namespace htfabric::cli {
namespace {

constexpr int JSON_INDENT = 2;
constexpr int MAX_JOBS = 1024;
// Number of cells between the brackets; a finished sweep fills all 40.
constexpr int PROGRESS_BAR_WIDTH = 40;
// Time between redraws and also the delay before the first one, so a sweep that ends sooner never
// shows a bar.
constexpr auto PROGRESS_INTERVAL = std::chrono::milliseconds(100);

// The parsed command line. The initial values double as the defaults shown in the help text, which
// captures them when the options are registered.
struct SweepCommandOptions {
  std::string board;
  // Set in the callback from the option's count, not by the parser.
  bool board_given = false;
  int fail = 1;
  int jobs = 0;  // 0: one per hardware thread
  uint64_t max_runs = DEFAULT_SWEEP_RUN_LIMIT;
  // The option check admits only text and json; the code compares with json and treats the rest as
  // text.
  std::string format = "text";
  std::string engine = "host";
  bool access_faults = false;
  bool self_check = false;
};

// A progress bar on standard error while the sweep runs, redrawn on one line and erased at the
// end; it is only shown when standard error is a terminal.
class ProgressBar {
 public:
  // The counter is held by reference and must outlive the bar. The total must be at least 1,
  // because drawing divides by it. The thread starts in the body, once the mutex, condition
  // variable and stop flag it uses are initialised.
  ProgressBar(const std::atomic<uint64_t>& done, uint64_t total) : done_(done), total_(total) {
    if (::isatty(STDERR_FILENO) != 1) return;
    try {
      thread_ = std::thread([this] { draw_until_stopped(); });
    } catch (const std::system_error&) {
      // No thread to draw it: the sweep runs without a progress bar.
    }
  }
  // Joins the drawing thread before clearing the line, so that no redraw can follow the erase.
  // When no thread was started, standard error is left untouched.
  ~ProgressBar() {
    if (!thread_.joinable()) return;
    {
      // The flag is set under the mutex the drawing thread tests it with; otherwise the
      // notification could fall between that test and the wait, and the stop would be noticed only
      // after another interval.
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
    // The carriage return goes back to the first column, and the escape sequence erases from there
    // to the end of the line.
    std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
  }
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

 private:
  void draw_until_stopped() {
    std::unique_lock<std::mutex> lock(mutex_);
    // A timeout with the flag still clear yields false and draws once; a set flag yields true and
    // ends the loop. The mutex is released during the wait and held while drawing.
    while (!wake_.wait_for(lock, PROGRESS_INTERVAL, [this] { return stop_; })) {
      // Relaxed order is enough because the count is only displayed; no other data is read on the
      // strength of it.
      const uint64_t done = done_.load(std::memory_order_relaxed);
      // Integer division rounds down: 3 of 8 runs gives 3 * 40 / 8 = 15 marks and 25 spaces. The
      // count must not pass the total, or the padding length below would be negative before its
      // cast.
      const int filled = static_cast<int>(done * PROGRESS_BAR_WIDTH / total_);
      const std::string bar = std::string(static_cast<size_t>(filled), '#') +
                              std::string(static_cast<size_t>(PROGRESS_BAR_WIDTH - filled), ' ');
      std::fprintf(stderr, "\rsweep [%s] %llu/%llu runs", bar.c_str(),
                   static_cast<unsigned long long>(done), static_cast<unsigned long long>(total_));
      std::fflush(stderr);
    }
  }

  const std::atomic<uint64_t>& done_;
  const uint64_t total_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

// The range check on -j starts at 1, so a 0 here means that the option was not given.
int worker_threads(const SweepCommandOptions& o) {
  return o.jobs > 0 ? o.jobs : static_cast<int>(std::thread::hardware_concurrency());
}

// Writes the finished report in one call and turns a failure into a message and an exit status,
// which both sweeps return ahead of their own verdict.
int write_sweep(const std::string& text) {
  std::string error;
  if (!write_standard_output(text, &error)) {
    std::fprintf(stderr, "htfabric sweep: %s\n", error.c_str());
    return EXIT_WRITE_FAILED;
  }
  return EXIT_SUCCESS_STATUS;
}

// Every configuration access of the clean run faulted in turn.
int access_fault_sweep(const SweepCommandOptions& o, const LoadedBoard& loaded, Engine engine,
                       Entry entry) {
  const BoardFile& board = *loaded.board;
  AccessFaultSweepResult sweep;
  sweep.board_name = board.board.name;
  sweep.board_file = loaded.label;
  sweep.entry = entry;
  // The clean run has to come first: the accesses it records decide which faulted runs there are
  // and how many.
  sweep.clean = clean_run(board, engine, entry);
  if (!sweep.clean.built) {
    std::fprintf(stderr, "%s: the simulator cannot build this board: %s\n", loaded.label.c_str(),
                 sweep.clean.build_error.c_str());
    return EXIT_BAD_INPUT;
  }
  if (!sweep.clean.engine_stop.empty()) {
    std::fprintf(stderr, "htfabric sweep: %s: the object engine stopped the clean run: %s\n",
                 loaded.label.c_str(), sweep.clean.engine_stop.c_str());
    return EXIT_CHECK_FAILED;
  }
  // One run per recorded access. The number is known only now, so the limit is applied here,
  // before the first faulted run; a count equal to the limit is accepted.
  const uint64_t runs = sweep.clean.accesses.size();
  if (runs > o.max_runs) {
    std::fprintf(stderr,
                 "htfabric sweep: the clean run of %s makes %llu configuration accesses, more "
                 "runs than the limit of %llu; raise the limit with --max-runs.\n",
                 loaded.label.c_str(), static_cast<unsigned long long>(runs),
                 static_cast<unsigned long long>(o.max_runs));
    return EXIT_BAD_INPUT;
  }
  std::atomic<uint64_t> done{0};
  {
    // A clean run without accesses gives 0 runs, and the bar needs a total of at least 1 to divide
    // by. The enclosing block destroys the bar, and so erases it, before any message or report is
    // written.
    ProgressBar bar(done, std::max<uint64_t>(runs, 1));
    sweep.runs =
        run_access_fault_sweep(board, sweep.clean, worker_threads(o), &done, engine, entry);
  }
  // One stopped run rejects the whole sweep: the first one found is reported, and no table is
  // written.
  for (const FaultedRun& run : sweep.runs) {
    if (run.engine_stop.empty()) continue;
    std::fprintf(stderr,
                 "htfabric sweep: %s: the object engine stopped the run faulting access "
                 "%llu: %s\n",
                 loaded.label.c_str(), static_cast<unsigned long long>(run.access),
                 run.engine_stop.c_str());
    return EXIT_CHECK_FAILED;
  }
  // The JSON dump does not end in a newline, so one is added.
  const int written = write_sweep(
      o.format == "json" ? render_access_fault_sweep_json(sweep).dump(JSON_INDENT) + "\n"
                         : render_access_fault_sweep_text(sweep));
  if (written != EXIT_SUCCESS_STATUS) return written;
  // Tested after the report is written, so a failing clean run still shows its table. The faulted
  // runs have no influence on the status.
  if (sweep.clean.outcome == sim::Outcome::Halted || !sweep.clean.verified) {
    return EXIT_CHECK_FAILED;
  }
  return EXIT_SUCCESS_STATUS;
}

int sweep_command(const SweepCommandOptions& o, bool fail_given) {
  const Engine engine = parse_engine(o.engine);
  const Entry entry = o.self_check ? Entry::Checked : Entry::Plain;
  // Asked before the board is loaded, so that an engine or entry this build lacks is reported
  // without touching any input.
  if (const std::string problem = engine_problem(engine, entry); !problem.empty()) {
    std::fprintf(stderr, "htfabric sweep: %s\n", problem.c_str());
    return EXIT_BAD_INPUT;
  }
  // The presence of --fail is passed in separately because its default of 1 cannot be told from a
  // 1 typed by the user.
  if (o.access_faults && fail_given) {
    std::fprintf(stderr,
                 "htfabric sweep: --fail sets the links a link-failure sweep fails, and "
                 "--access-faults fails no link; give one of them\n");
    return EXIT_BAD_INPUT;
  }
  LoadedBoard loaded = load_board_or_default(o.board_given ? std::optional(o.board) : std::nullopt);
  if (!loaded.board) {
    print_diagnostics(loaded.errors, stderr);
    return EXIT_BAD_INPUT;
  }
  if (o.access_faults) return access_fault_sweep(o, loaded, engine, entry);
  const BoardFile& board = *loaded.board;
  const int links = static_cast<int>(board.board.coherent_links.size());
  // Caps the set size at the links the board has: with 2 links, --fail 5 becomes 2.
  const int max_failed = std::min(o.fail, links);
  // Counts the sets without listing them, so an oversized sweep is refused before the list is
  // built. With 2 links and at most 1 failed there are 3 runs: no link, the first, the second.
  const uint64_t runs = sweep_run_count(links, max_failed);
  if (runs > o.max_runs) {
    std::fprintf(stderr,
                 "htfabric sweep: %s has %d coherent links; every set of at most %d failed is "
                 "%s runs, more than the limit of %llu. Lower --fail, or raise the limit with "
                 "--max-runs.\n",
                 loaded.label.c_str(), links, max_failed,
                 runs == UINT64_MAX ? "more than 2^64" : std::to_string(runs).c_str(),
                 static_cast<unsigned long long>(o.max_runs));
    return EXIT_BAD_INPUT;
  }

  SweepResult sweep;
  sweep.board_name = board.board.name;
  sweep.board_file = loaded.label;
  sweep.max_failed = max_failed;
  sweep.processors = static_cast<int>(board.board.processors.size());
  sweep.links = board.board.coherent_links;
  sweep.entry = entry;
  for (const auto& [name, chain] : board.board.chains) sweep.chains.push_back(name);
  std::atomic<uint64_t> done{0};
  {
    // The empty set is always one of the runs, so the total is at least 1. The block ends the bar
    // before anything else is printed.
    ProgressBar bar(done, runs);
    sweep.runs =
        run_sweep(board, sweep_subsets(links, max_failed), worker_threads(o), &done, engine, entry);
  }
  // A run the object engine had to stop has no result to show.
  for (const SweepOutcome& run : sweep.runs) {
    if (run.engine_stop.empty()) continue;
    std::fprintf(stderr, "htfabric sweep: %s: the object engine stopped a run: %s\n",
                 loaded.label.c_str(), run.engine_stop.c_str());
    return EXIT_CHECK_FAILED;
  }

  // The empty set comes first in the subset list, so the front result is the run with no failed
  // link. The list is never empty, which front() requires.
  const SweepOutcome& reference = sweep.runs.front();
  // There is no separate clean run here, so a board that cannot be built shows up in the reference
  // result, after the sweep.
  if (!reference.built) {
    std::fprintf(stderr, "%s: the simulator cannot build this board: %s\n", loaded.label.c_str(),
                 reference.build_error.c_str());
    return EXIT_BAD_INPUT;
  }
  const int written =
      write_sweep(o.format == "json" ? render_sweep_json(sweep).dump(JSON_INDENT) + "\n"
                                     : render_sweep_text(sweep));
  if (written != EXIT_SUCCESS_STATUS) return written;
  // Only the reference run decides the status, and only once the report has been written.
  if (reference.outcome == sim::Outcome::Halted || !reference.verified) return EXIT_CHECK_FAILED;
  return EXIT_SUCCESS_STATUS;
}

}  // namespace

void add_sweep_command(CLI::App& app, int& status) {
  // The parser writes into these fields after this function has returned. The callback's copy of
  // the shared pointer keeps them alive until then; the status is captured by reference and must
  // outlive parsing too.
  auto o = std::make_shared<SweepCommandOptions>();
  CLI::App* cmd = app.add_subcommand(
      "sweep",
      "Run the board once for every set of at most N failed coherent links, or (--access-faults) "
      "once for every configuration access of its clean run, that access faulted");
  cmd->footer(
      "A failed link is dead at both ends (its failure flag set and stuck). The empty set comes "
      "first, as the reference run. One row per run, in subset order: the outcome, the nodes "
      "found, the topology matched or the fallback and its event, the chains reached, the route "
      "verifier's verdict and the failed links (position:link at both ends). With "
      "--access-faults: one run per configuration access of the clean run, that access faulted, "
      "counted by outcome class and kind of access, each silent run listed by access index, kind "
      "and register (the kind and index a board's access_faults takes). A progress bar on "
      "standard error when it is a terminal. Exit status: 0 the reference (clean) run completes "
      "and passes verification (whatever the other runs show), 1 it halts or fails verification, "
      "2 bad usage, a bad board, more runs than --max-runs or an output that cannot be "
      "written.");
  CLI::Option* board = cmd->add_option(
      "BOARD", o->board,
      "Board file (JSON with comments; - reads standard input). Without one: the built-in "
      "board.");
  // Zero is accepted and leaves just the reference run. The option pointer is kept so that the
  // callback can ask whether the option was given.
  CLI::Option* fail =
      cmd->add_option("--fail", o->fail,
                      "Fail at most N coherent links at once (N larger than the board's link count "
                      "means every subset)")
          ->type_name("N")
          ->check(CLI::NonNegativeNumber)
          ->capture_default_str();
  cmd->add_option("-j,--jobs", o->jobs,
                  "Worker threads (default: one per hardware thread); the output does not depend "
                  "on it")
      ->type_name("J")
      ->check(CLI::Range(1, MAX_JOBS));
  cmd->add_option("--max-runs", o->max_runs,
                  "Refuse a sweep of more runs than this, before running anything")
      ->type_name("M")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  cmd->add_option("--format", o->format, "Output form on standard output")
      ->check(CLI::IsMember({"text", "json"}))
      ->capture_default_str();
  cmd->add_flag("--access-faults", o->access_faults,
                "In place of failing links: run the board once for every configuration access of "
                "its clean run, that access faulted (a read reads FFFFFFFFh, a write has no "
                "effect), and tabulate the outcomes: sound; sound, fallback announced; unsound, "
                "with an event; unsound, silent (each silent run listed)");
  add_self_check_flag(cmd, &o->self_check);
  add_engine_option(cmd, &o->engine);
  // Runs once parsing has filled the fields, which is when the option counts are meaningful.
  cmd->callback([o, board, fail, &status] {
    o->board_given = board->count() > 0;
    status = sweep_command(*o, fail->count() > 0);
  });
}

}  // namespace htfabric::cli

// htfabric: runs the fabric bring-up module on simulated boards and shows what it programmed.
#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <exception>
#include <new>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/output_file.h"

int main(int argc, char** argv) {
  using namespace htfabric::cli;
  CLI::App app{
      "htfabric: runs the fabric bring-up module on a simulated board and shows what it programs "
      "(node numbers, routes, bus numbers, UnitIDs, link widths and frequencies), what it reports, "
      "and whether the result is sound.",
      "htfabric"};
  app.footer(
      "Exit status: 0 success, 1 a halted module or a failed verifier check (run, sweep) or a "
      "board that does not show what its \"expect\" key says (verify), 2 bad usage, a bad "
      "board file or an output that cannot be written (standard output or a file; a message on "
      "standard error says which). `htfabric SUBCOMMAND --help` describes each subcommand.");
  app.require_subcommand(1);
  app.set_version_flag("--version", "htfabric 1");
  int status = EXIT_SUCCESS_STATUS;
  add_run_command(app, status);
  add_verify_command(app, status);
  add_validate_command(app, status);
  add_board_command(app, status);
  add_sweep_command(app, status);
  // A file size limit makes a write fail with an error the tool reports, instead of ending it.
  std::signal(SIGXFSZ, SIG_IGN);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    // --help and --version are successes; every other parse problem is bad usage.
    status = code == 0 ? EXIT_SUCCESS_STATUS : EXIT_BAD_INPUT;
  } catch (const std::bad_alloc&) {
    // Board files are limited in size and chains in length, so this is a machine short of memory.
    std::fflush(stdout);
    std::fprintf(stderr, "htfabric: out of memory\n");
    status = EXIT_BAD_INPUT;
  } catch (const std::exception& e) {
    // A fault of the tool itself: say so rather than end without a word.
    std::fflush(stdout);
    std::fprintf(stderr, "htfabric: internal error: %s\n", e.what());
    status = EXIT_BAD_INPUT;
  }
  // Whatever reached standard output unchecked (help, verify's lines) is checked here.
  return finish_standard_output("htfabric", status);
}

// The tool's exit statuses, shared by every subcommand.
#pragma once

namespace htfabric::cli {

constexpr int EXIT_SUCCESS_STATUS = 0;  // the run completed and every check passed
constexpr int EXIT_CHECK_FAILED = 1;    // a verification failure or a halted module
constexpr int EXIT_BAD_INPUT = 2;  // bad usage, a bad board file, an output that cannot be written
// A write to standard output or to an output file failed (a full disk, a closed pipe's error, a
// directory that cannot be written): the tool could not do what it was asked, as with bad input.
constexpr int EXIT_WRITE_FAILED = EXIT_BAD_INPUT;

// Several boards in one command: the worst status wins.
constexpr int worse_status(int a, int b) {
  return a > b ? a : b;
}

}  // namespace htfabric::cli

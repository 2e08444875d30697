// Board files: JSON (with // and /* */ comments) describing a board for the simulated machine and
// what the platform's hooks answer. The loader checks the whole file in one pass and reports every
// error it finds, each with its line, column and JSON pointer; a board with any error is not built.
// It never throws and never crashes, whatever the input.
#pragma once

#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/board.h"

namespace htfabric::cli {

struct Diagnostic {
  std::string file;
  int line = 1;
  int column = 1;
  std::string pointer;  // RFC 6901; "" is the whole document
  std::string message;  // what was expected
  // A warning: the board still loads and runs (a platform topology graph that breaks the format,
  // which the module passes over).
  bool warning = false;

  // "FILE:LINE:COL: error: /json/pointer: message" ("warning:" for a warning; the whole
  // document's pointer shows as "/", and an overlong member name in it is cut short)
  std::string format() const;
};

// What a board is expected to do when it is run; `htfabric verify` checks these. A board without
// an "expect" key is expected to complete, raise no error or fault event, and pass every check of
// the route verifier.
struct Expectation {
  std::string outcome = "completed";       // "completed", "not-bootstrap" or "halted"
  std::vector<uint32_t> events;            // event codes that must each be raised at least once
  std::optional<int> nodes;                // node count of the fabric after the run
  std::vector<std::string> failed_checks;  // verifier checks that must fail (all others pass)
  bool present = false;                    // the board file had an "expect" key
};

struct BoardFile {
  sim::Board board;
  Expectation expect;
};

struct LoadResult {
  std::optional<BoardFile> board;    // set exactly when `errors` is empty
  std::vector<Diagnostic> errors;    // in the order of their position in the file
  std::vector<Diagnostic> warnings;  // likewise; they do not keep the board from loading
};

// Board files larger than this are refused unread. The largest board a machine can have (eight
// processors with every link, chains of 65 devices) takes well under 1 MiB, and parsing keeps every
// value with its place in the text, at several dozen times the text's size.
constexpr size_t MAX_BOARD_FILE_BYTES = size_t{4} << 20;

// The board file name that stands for standard input, and how diagnostics name it.
constexpr std::string_view STANDARD_INPUT_PATH = "-";
constexpr std::string_view STANDARD_INPUT_LABEL = "<stdin>";

// `file_name` only labels the diagnostics.
LoadResult parse_board_text(std::string_view text, const std::string& file_name);
// `path` "-" reads standard input.
LoadResult load_board_file(const std::string& path);
// Reads `in` to its end, refusing more than MAX_BOARD_FILE_BYTES; `label` names it in diagnostics.
LoadResult load_board_stream(std::FILE* in, const std::string& label);

// The names of the access fault kinds in board files: "read-all-ones", "write-dropped".
const char* access_fault_name(sim::AccessFault::Kind kind);
std::optional<sim::AccessFault::Kind> access_fault_kind(std::string_view name);

// The board with every default filled in, as a board file that loads back to the same board.
nlohmann::ordered_json effective_board(const BoardFile& board);

}  // namespace htfabric::cli

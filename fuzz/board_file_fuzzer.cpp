// The board-file loader on arbitrary bytes. Whatever the text, the loader returns (it never throws
// or crashes), gives a board exactly when it reports no error, places every error at a line and
// column of the text, and a board it accepts can be built as a simulated machine; the effective
// board it writes back loads again, without error, to the same effective board.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cli/board_file.h"
#include "sim/machine.h"

namespace {

constexpr const char* FILE_LABEL = "fuzz.json";

[[noreturn]] void finding(const std::string& what) {
  std::fprintf(stderr, "board file fuzzer: invariant broken: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

void check_diagnostics(const htfabric::cli::LoadResult& r, std::string_view text) {
  if (r.board.has_value() == !r.errors.empty()) {
    finding(r.board ? "a board together with errors" : "neither a board nor an error");
  }
  // Lines end in LF, CR LF or a lone CR, as the loader counts them.
  int lines = 1;
  for (size_t i = 0; i < text.size(); ++i) {
    lines += text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'));
  }
  for (const auto& d : r.errors) {
    if (d.file != FILE_LABEL) finding("a diagnostic names file '" + d.file + "'");
    if (d.line < 1 || d.line > lines || d.column < 1) {
      finding("a diagnostic at line " + std::to_string(d.line) + ", column " +
              std::to_string(d.column) + " of a text of " + std::to_string(lines) + " lines");
    }
    if (d.message.empty()) finding("a diagnostic without a message at " + d.pointer);
    if (!d.pointer.empty() && d.pointer[0] != '/')
      finding("a malformed pointer '" + d.pointer + "'");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const htfabric::cli::LoadResult loaded = htfabric::cli::parse_board_text(text, FILE_LABEL);
  check_diagnostics(loaded, text);
  if (!loaded.board) return 0;

  try {
    sim::Machine machine(loaded.board->board, sim::MachineOptions{false, std::nullopt});
  } catch (const sim::BoardError& e) {
    finding(std::string("the loader accepted a board the simulator refuses: ") + e.what());
  }

  const std::string effective = htfabric::cli::effective_board(*loaded.board).dump(2);
  const htfabric::cli::LoadResult again = htfabric::cli::parse_board_text(effective, FILE_LABEL);
  if (!again.board) {
    finding("the effective board does not load back: " + again.errors.front().format() + "\n" +
            effective);
  }
  const std::string twice = htfabric::cli::effective_board(*again.board).dump(2);
  if (twice != effective)
    finding("the effective board changes when loaded back:\n" + effective + "\nbecomes\n" + twice);
  return 0;
}

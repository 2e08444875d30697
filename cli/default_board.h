// The board `htfabric run` simulates when it is given none: two family 10h nodes joined by two
// coherent links, with a southbridge chain of two devices behind node 0.
#pragma once

#include <string_view>

namespace htfabric::cli {

// What reports and messages call the built-in board in place of a file name.
constexpr std::string_view DEFAULT_BOARD_LABEL = "(built-in)";

// The board as board-file text, loaded through the same loader as any file.
std::string_view default_board_text();

}  // namespace htfabric::cli

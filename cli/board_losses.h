// Warnings about a board that loads and runs but will lose something: a chain left without buses
// or sharing them with another, a coherent link that works at one end only, family 10h registers
// that land on other registers. The board is checked as written, without running it.
#pragma once

#include "cli/board_checker.h"
#include "cli/board_file.h"

namespace htfabric::cli {

// Adds one warning to `c` per loss found on `board`, a board that loaded without errors (so that
// every list of the board stands at the index of its element in the file).
void warn_about_losses(const BoardFile& board, Checker& c);

}  // namespace htfabric::cli

/*
 * Supplies the built-in board as JSON text with comments, embedded in the program. The returned
 * view refers to a string literal, so it stays valid for the whole run.
 */
#include "cli/default_board.h"

namespace htfabric::cli {

std::string_view default_board_text() {
  return R"json({
  // Two family 10h processors joined by their links 0 and 1; processor 0's link 2 leads to the
  // southbridge chain: a tunnel with two UnitIDs, then the southbridge itself.
  "name": "two-node family 10h with a southbridge chain",
  "processors": [
    { "family": "10h", "links": [ { "link": 2, "chain": "sb" } ] },
    { "family": "10h" }
  ],
  "coherent_links": [
    { "ends": [[0, 0], [1, 0]] },
    { "ends": [[0, 1], [1, 1]] }
  ],
  "chains": {
    "sb": { "devices": [
      { "id": "0x00011234", "units": 2 },
      { "id": "0x00021234" }
    ] }
  }
})json";
}

}  // namespace htfabric::cli

// Small board files the tests share.
#pragma once

namespace cli_test {

// Four family 10h processors in a line, 2 - 0 - 1 - 3, with the platform's own topology list: the
// built-in four-node line, written out. Sound.
constexpr const char* SOUND_LINE_BOARD = R"json({
  "name": "four-node line",
  "processors": [ { "family": "10h" }, { "family": "10h" }, { "family": "10h" }, { "family": "10h" } ],
  "coherent_links": [ { "ends": [[0, 0], [1, 0]] }, { "ends": [[0, 1], [2, 0]] },
                      { "ends": [[1, 1], [3, 0]] } ],
  "platform": { "topologies": [ [ "06FF 0411 0222 0411",
                                  "0800 09FF 0800 0133",
                                  "0000 0000 01FF 0000",
                                  "0011 0011 0011 02FF" ] ] }
})json";

// The same line, but the graph's node 0 sends requests and responses for node 3 toward node 2,
// whose only way on is back to node 0: a routing loop the graph format itself allows.
constexpr const char* LOOPING_LINE_BOARD = R"json({
  "name": "four-node line, looping list",
  "processors": [ { "family": "10h" }, { "family": "10h" }, { "family": "10h" }, { "family": "10h" } ],
  "coherent_links": [ { "ends": [[0, 0], [1, 0]] }, { "ends": [[0, 1], [2, 0]] },
                      { "ends": [[1, 1], [3, 0]] } ],
  "platform": { "topologies": [ [ "06FF 0411 0222 0422",
                                  "0800 09FF 0800 0133",
                                  "0000 0000 01FF 0000",
                                  "0011 0011 0011 02FF" ] ] }
})json";

}  // namespace cli_test

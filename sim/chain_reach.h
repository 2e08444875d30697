// Whether a configuration access from node 0 can reach every device of every chain of the board
// after a run, and, for a chain where it cannot, whether an event of the run announced that loss.
// A chain is passed over when no bring-up could have reached it: its processor cannot be reached
// over working coherent links, or the link it hangs off is not a running non-coherent link, or the
// platform's skip_link hook told the module to leave it alone.
#pragma once

#include <string>
#include <vector>

#include "sim/fabric_readback.h"
#include "sim/machine.h"

namespace sim {

// One message per chain whose devices are not all reached and whose loss no event announced.
std::vector<std::string> unannounced_chain_losses(const FabricReadback& fabric,
                                                  const std::vector<Event>& events);

}  // namespace sim

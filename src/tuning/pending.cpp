// Placeholder until tuning lands.
#include "tuning/tuning.h"

namespace htfabric {
void tune_fabric(FabricState*) {}
}  // namespace htfabric

// The register map moved to hw/node_registers.h; this name stays only until the last includer moves.
#pragma once

#include "hw/node_registers.h"

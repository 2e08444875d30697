// The register map moved to hw/tuning_registers.h; this name stays only until the last includer moves.
#pragma once

#include "hw/tuning_registers.h"

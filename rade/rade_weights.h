#pragma once

// The weight tables the RADE networks bind by name, one per network, each ending
// with the entry whose name is NULL. The build generates stand-in tables (see
// standin/); QH_RADE_WEIGHTS_FILE supplies trained ones of the same names.

#include "rade_opus.h"

extern "C" {
extern const WeightArray radeenc_arrays[];
extern const WeightArray radedec_arrays[];
extern const WeightArray radeencv2_arrays[];
extern const WeightArray radedecv2_arrays[];
extern const WeightArray radesync_arrays[];
}

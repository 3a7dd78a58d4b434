#pragma once

// opus 1.5's internal neural-network and speech headers, with C linkage. Its
// config.h comes first so these units see the same architecture macros that opus
// itself was built with (the layer record and the vocoder state depend on none of
// them, but the headers pick their kernels by them).

extern "C" {
#include "config.h"
#include "cpu_support.h"
#include "fargan.h"
#include "lpcnet.h"
#include "nnet.h"
}

#pragma once
// The rig model: records, tables and pure helpers that describe a transceiver
// and its link. Include this header to get all of it.
#include "Model.RigControl.Types.h"

#if __has_include("Model.RigControl.Format.h")
#include "Model.RigControl.Format.h"
#endif
#if __has_include("Model.RigControl.Families.h")
#include "Model.RigControl.Families.h"
#endif
#if __has_include("Model.RigControl.Tones.h")
#include "Model.RigControl.Tones.h"
#endif
#if __has_include("Model.RigControl.Bands.h")
#include "Model.RigControl.Bands.h"
#endif
#if __has_include("Model.RigControl.Records.h")
#include "Model.RigControl.Records.h"
#endif
#if __has_include("Model.RigControl.BandPlan.h")
#include "Model.RigControl.BandPlan.h"
#endif
#if __has_include("Model.RigControl.Params.h")
#include "Model.RigControl.Params.h"
#endif
#if __has_include("Model.RigControl.Meters.h")
#include "Model.RigControl.Meters.h"
#endif

#pragma once
// The rig model: records, tables and pure helpers that describe a transceiver
// and its link. Include this header to get all of it.
#include "Model.RigControl.Types.h"

#include "Model.RigControl.Format.h"
#include "Model.RigControl.Families.h"
#include "Model.RigControl.Tones.h"
#include "Model.RigControl.Bands.h"
#include "Model.RigControl.Records.h"
#include "Model.RigControl.BandPlan.h"
#include "Model.RigControl.Params.h"
#include "Model.RigControl.Meters.h"
#include "Model.RigControl.ExtCat.h"
#include "Model.RigControl.CiV.h"

#pragma once
// The rig model's records by name only, for headers that pass them by reference:
// the full records (Model.RigControl.Records.h) reach about a third of the tree
// otherwise, and every edit there rebuilds all of it.

namespace Model::RigControl {

struct TCorrixSlotConfig;
struct TRigSnapshot;
struct TRigMemoryPreset;

} // namespace Model::RigControl

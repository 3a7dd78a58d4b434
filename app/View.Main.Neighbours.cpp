/*
 * Stands in for absent neighbours: a default rig snapshot, and Id 0 for a contact when there is no
 * logbook.
 */
#include "View.Main.Neighbours.h"

Model::RigControl::TRigSnapshot TMainNeighbours::Snapshot() const
{
    return CurrentRigSnapshot ? CurrentRigSnapshot() : Model::RigControl::TRigSnapshot::CreateDefault();
}

std::int64_t TMainNeighbours::LogContact(Model::ContactLogSeams::TContactRecord& ARec, const QString& ASourceApp) const
{
    IContactLogController* logbook = Log();
    if (!logbook)
        return 0;
    // Required by the call but not passed on; callers learn only the Id.
    bool duplicate = false;
    const std::int64_t id = logbook->IngestExternalContact(ARec, ASourceApp, true, true, Snapshot(), duplicate);
    if (IContactLogController* quick = Quick())
        quick->ReloadFromDatabase();
    return id;
}

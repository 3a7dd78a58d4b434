#pragma once
// TMainNeighbours: what the main window's subsystem parts ask of the rig tab and
// the logbook, as the main window gives it to each of them. Every getter may
// return null (the neighbour does not exist yet, or no more); the controllers may
// be replaced while the program runs, so a part asks each time. Main thread only.
#include "Model.ContactLogSeams.h"
#include "Model.RigControl.Records.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace Service::RigControl {
class TRigControlService;
}
namespace View::RigControl {
class TRigControlController;
}

struct TMainNeighbours
{
    using IContactLogController = Model::ContactLogSeams::IContactLogController;

    std::function<Service::RigControl::TRigControlService*()> RigService;
    std::function<View::RigControl::TRigControlController*()> RigTab;
    // The rig state tool windows open with and contacts are logged with.
    std::function<Model::RigControl::TRigSnapshot()> CurrentRigSnapshot;
    // The Contact Log tab's and the rig tab's quick-entry controllers.
    std::function<IContactLogController*()> Logbook;
    std::function<IContactLogController*()> QuickLog;

    Service::RigControl::TRigControlService* Rig() const { return RigService ? RigService() : nullptr; }
    View::RigControl::TRigControlController* Tab() const { return RigTab ? RigTab() : nullptr; }
    IContactLogController* Log() const { return Logbook ? Logbook() : nullptr; }
    IContactLogController* Quick() const { return QuickLog ? QuickLog() : nullptr; }
    Model::RigControl::TRigSnapshot Snapshot() const;
    // A contact another part hands to the logbook, stamped with the station and
    // the rig and completed from the callbook; the quick-entry log reloads. Its Id
    // (0 or less: not logged, also when there is no logbook).
    std::int64_t LogContact(Model::ContactLogSeams::TContactRecord& ARec, const QString& ASourceApp) const;
};

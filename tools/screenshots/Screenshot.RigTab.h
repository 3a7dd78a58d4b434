#pragma once
// The rig tab in one theme: rig-disconnected-<theme>.png at start, and
// rig-connected-<theme>.png once it is connected to a fake transceiver on a pty
// that this program starts (when built with the test support).
#include <QString>

namespace Screenshot {

// False when a file cannot be written or the fake transceiver does not answer.
bool SaveRigTab(const QString& AFolder, bool AIsDark);

} // namespace Screenshot

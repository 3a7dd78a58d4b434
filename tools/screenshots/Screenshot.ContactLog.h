#pragma once
// The Contact Log tab and the rig tab's quick entry with sample contacts.
#include <QString>

namespace Screenshot {

// contactlog-<w>x<h>-<theme>.png (a contact in edit mode), quicklog-<w>x<h>-<theme>.png
// and contactlog-status-<kind>-<theme>.png; false when a file cannot be written.
bool SaveContactLogTab(const QString& AFolder, bool AIsDark);

} // namespace Screenshot

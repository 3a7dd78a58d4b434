#pragma once
// A hover hint shown over a control, in one theme.
#include <QString>

namespace Screenshot {

// hint-light.png or hint-dark.png; false when the hint did not show or the file
// cannot be written.
bool SaveHintOverControl(const QString& AFolder, bool AIsDark);

} // namespace Screenshot

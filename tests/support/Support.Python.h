#pragma once
// The Python the test peers run on: Debian's own where it is installed. A
// version-manager shim earlier on PATH can take seconds to start on a busy machine,
// longer than a peer's start-up wait.
#include <QFileInfo>
#include <QString>

namespace Support {

inline QString Python3()
{
    static const QString path = QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                                       : QStringLiteral("python3");
    return path;
}

} // namespace Support

#pragma once
// Threads of this process, from /proc/self/task. Idle threads of Qt's global pool
// ("Thread (pooled)", started by Qt itself and expiring on their own) and abandoned
// name look-ups ("qh-lookup", which end when the resolver answers) are left out.
#include <QDir>
#include <QFile>
#include <QStringList>

namespace Support {

inline QStringList ThreadNames()
{
    QStringList names;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& t : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(t) + QStringLiteral("/comm"));
        const QString name = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
        if (name != QStringLiteral("Thread (pooled)") && name != QStringLiteral("qh-lookup"))
            names << name;
    }
    return names;
}

inline int ThreadCount()
{
    return int(ThreadNames().size());
}

} // namespace Support

#pragma once
// Reading the recorder's WAV files back in tests, and running the outside readers
// (soxi, python3) on them.
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace Support {

// The samples after a plain 44-byte header.
inline std::vector<std::int16_t> ReadWavSamples(const QString& APath)
{
    QFile f(APath);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = f.readAll();
    std::vector<std::int16_t> out(std::size_t(std::max<qsizetype>(all.size() - 44, 0)) / 2);
    if (!out.empty())
        std::memcpy(out.data(), all.constData() + 44, out.size() * 2);
    return out;
}

// The tool's output, trimmed; empty when it is missing or failed.
inline QString RunTool(const QString& AProgram, const QStringList& AArgs)
{
    QProcess p;
    p.start(AProgram, AArgs);
    if (!p.waitForFinished(20000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

inline bool HaveTool(const char* AName)
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(AName)).isEmpty();
}

} // namespace Support

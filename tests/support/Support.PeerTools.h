#pragma once
// What the tests and benches that measure against outside programs (ebook2cw
// keying CW, sox making and measuring noise) share: running a tool, reading its
// statistics and its WAV output, and the edit distance that scores a copy.
// Header only, so the benches take it without the test support library.
#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace Support::PeerTools {

// Runs a program in AFolder with AInput on its standard input; true when it
// ended by itself with status 0 within ATimeoutMs. Its standard error (where
// sox prints its statistics) goes to AStdErr.
inline bool RunTool(const QString& AProgram, const QStringList& AArgs, const QString& AFolder,
                    QString* AStdErr = nullptr, const QByteArray& AInput = QByteArray(), int ATimeoutMs = 60000)
{
    QProcess p;
    p.setWorkingDirectory(AFolder);
    p.start(AProgram, AArgs);
    if (!p.waitForStarted(10000))
        return false;
    if (!AInput.isEmpty())
        p.write(AInput);
    p.closeWriteChannel();
    if (!p.waitForFinished(ATimeoutMs))
        return false;
    if (AStdErr)
        *AStdErr = QString::fromLocal8Bit(p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A value of sox's "stat" output ("RMS     amplitude"); NaN when it is missing.
inline double SoxStat(const QString& AStat, const char* AName)
{
    const QRegularExpression re(
        QStringLiteral("%1:\\s+([-0-9.eE+]+)").arg(QRegularExpression::escape(QLatin1String(AName))));
    const QRegularExpressionMatch m = re.match(AStat);
    return m.hasMatch() ? m.captured(1).toDouble() : std::nan("");
}

// The samples of a 16-bit mono WAV file; empty when it cannot be read.
inline std::vector<std::int16_t> ReadWav(const QString& APath)
{
    QFile f(APath);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    const qsizetype data = bytes.indexOf("data");
    if (data < 0)
        return {};
    std::vector<std::int16_t> out(std::size_t((bytes.size() - data - 8) / 2));
    std::memcpy(out.data(), bytes.constData() + data + 8, out.size() * 2);
    return out;
}

// Insertions, deletions and substitutions that turn A into B.
inline int EditDistance(const QString& A, const QString& B)
{
    std::vector<int> prev(std::size_t(B.size()) + 1), cur(prev.size());
    for (std::size_t j = 0; j < prev.size(); ++j)
        prev[j] = int(j);
    for (int i = 1; i <= A.size(); ++i) {
        cur[0] = i;
        for (int j = 1; j <= B.size(); ++j)
            cur[std::size_t(j)] = std::min({prev[std::size_t(j - 1)] + (A[i - 1] == B[j - 1] ? 0 : 1),
                                            prev[std::size_t(j)] + 1, cur[std::size_t(j - 1)] + 1});
        std::swap(prev, cur);
    }
    return prev.back();
}

} // namespace Support::PeerTools

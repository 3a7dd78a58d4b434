#include "Support.Sqlite3Cli.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace Support {

TSqlite3Result RunSqlite3(const QString& ADatabasePath, const QString& ASql)
{
    TSqlite3Result r;
    QProcess p;
    p.start(QStringLiteral("sqlite3"),
            {QStringLiteral("-batch"), QStringLiteral("-noheader"), QStringLiteral("-separator"),
             QStringLiteral("|"), ADatabasePath, ASql});
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        r.Err = QStringLiteral("sqlite3 did not finish: ") + p.errorString();
        return r;
    }
    r.ExitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.Out = QString::fromUtf8(p.readAllStandardOutput());
    r.Err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QStringList Sqlite3Lines(const QString& ADatabasePath, const QString& ASql)
{
    const TSqlite3Result r = RunSqlite3(ADatabasePath, ASql);
    EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    QStringList lines = r.Out.split(QLatin1Char('\n'));
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace Support

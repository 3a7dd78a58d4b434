#include "Support.Sqlite3Cli.h"

#include "Base.Process.h"

#include <gtest/gtest.h>

namespace Support {

// Started through the base library's posix_spawn rather than QProcess: QProcess starts
// its child with a vfork-style clone in which the thread checker's fork hook runs on the
// parent's memory, after which the checker follows no lock of the test (false races) or
// ends the program when it next starts a thread.
TSqlite3Result RunSqlite3(const QString& ADatabasePath, const QString& ASql)
{
    TSqlite3Result r;
    Base::Process::TSpawnRequest request;
    request.Program = "sqlite3";
    request.Arguments = {"-batch", "-noheader", "-separator", "|", ADatabasePath.toStdString(), ASql.toStdString()};
    std::string error;
    const auto child = Base::Process::TProcess::Start(request, error);
    if (!child) {
        r.Err = QString::fromStdString(error);
        return r;
    }
    const std::optional<int> code = child->Wait(30000);
    if (!code) {
        r.Err = QStringLiteral("sqlite3 did not finish");
        return r;
    }
    // Its standard error shares the pipe: a failing run's text is the error.
    const QString text = QString::fromStdString(child->TakeOutput());
    r.ExitCode = *code;
    (r.ExitCode == 0 ? r.Out : r.Err) = text;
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

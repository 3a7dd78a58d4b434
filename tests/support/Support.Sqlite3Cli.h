#pragma once
// Runs the sqlite3 command-line tool on a database file, so tests check what is
// really in the file rather than what our own wrapper reads back.
#include <QString>
#include <QStringList>

namespace Support {

struct TSqlite3Result
{
    int ExitCode = -1;
    QString Out;
    QString Err;
};

// Runs `sqlite3 -batch -noheader -separator '|' <file> <sql>`; its standard error
// joins the output (Out when it succeeds, Err when it fails).
TSqlite3Result RunSqlite3(const QString& ADatabasePath, const QString& ASql);

// Output lines of a successful run (fails the current test otherwise).
QStringList Sqlite3Lines(const QString& ADatabasePath, const QString& ASql);

} // namespace Support

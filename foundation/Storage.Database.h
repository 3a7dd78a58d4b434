#pragma once
// A small RAII layer over the SQLite C API. One TDatabase is one connection; it is
// not locked here: every store guards its own connection with its own lock.
// Failures raise TDatabaseError carrying SQLite's own error text.
#include <QByteArray>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace Storage {

class TDatabaseError : public std::runtime_error
{
public:
    TDatabaseError(int ACode, const std::string& AMessage) : std::runtime_error(AMessage), FCode(ACode) {}
    int Code() const noexcept { return FCode; }
    QString Text() const { return QString::fromUtf8(what()); }

private:
    int FCode;
};

class TDatabase;

// A prepared statement. Parameters are bound by name (":Name"). When the object goes,
// the statement is reset, its bindings cleared and kept by the connection for the
// next statement of the same text, so a store's hot statements are prepared once.
class TStatement
{
public:
    TStatement(TDatabase& ADb, const char* ASql);
    ~TStatement();
    TStatement(const TStatement&) = delete;
    TStatement& operator=(const TStatement&) = delete;

    TStatement& Bind(const char* AName, const QString& AValue);
    TStatement& Bind(const char* AName, const char* AValue) { return Bind(AName, QString::fromUtf8(AValue)); }
    TStatement& Bind(const char* AName, std::int64_t AValue);
    TStatement& Bind(const char* AName, int AValue) { return Bind(AName, std::int64_t(AValue)); }
    TStatement& Bind(const char* AName, bool AValue) { return Bind(AName, std::int64_t(AValue ? 1 : 0)); }
    TStatement& Bind(const char* AName, double AValue);
    TStatement& BindBlob(const char* AName, const QByteArray& AValue);
    TStatement& BindNull(const char* AName);

    // By position, as ParamIndex gives it: a statement run row after row looks
    // its names up once.
    int ParamIndex(const char* AName) const; // raises when absent
    TStatement& BindAt(int AIndex, const QString& AValue);
    TStatement& BindAt(int AIndex, std::int64_t AValue);
    TStatement& BindAt(int AIndex, bool AValue) { return BindAt(AIndex, std::int64_t(AValue ? 1 : 0)); }
    TStatement& BindAt(int AIndex, double AValue);

    // Advances to the next row: true when a row is there, false when done.
    bool Step();
    // Runs a statement that returns no rows (or ignores them).
    void Exec();
    void Reset();
    // Ready to run again with the same bindings (a loop that binds every
    // parameter on each row skips clearing them).
    void Rewind();

    int ColumnCount() const;
    QString ColumnName(int AIndex) const;
    int ColumnIndex(const char* AName) const; // -1 when absent (case-insensitive)
    bool IsNull(int AIndex) const;

    QString Text(int AIndex) const;
    // The column's UTF-8 in place (data() null for NULL), valid until the next
    // Step, Reset or other read of that column.
    std::string_view Utf8(int AIndex) const;
    std::int64_t Int64(int AIndex) const;
    double Double(int AIndex) const;
    QByteArray Blob(int AIndex) const;

    // By column name; a missing column reads as empty/0.
    QString Text(const char* AName) const;
    std::int64_t Int64(const char* AName) const;
    int Int(const char* AName) const { return int(Int64(AName)); }
    bool Bool(const char* AName) const { return Int64(AName) != 0; }
    double Double(const char* AName) const;

private:
    TDatabase& FDb;
    sqlite3_stmt* FStmt = nullptr;
    // The UTF-8 of each bound text, by parameter index, read by SQLite in place;
    // reused row after row, so a statement run in a loop allocates nothing here.
    std::vector<std::string> FTexts;
    std::uint64_t FOpening = 0;
};

struct TConnectionSettings
{
    // Empty: the file keeps the journal mode it has.
    QString JournalMode = QStringLiteral("WAL");
    QString LockingMode = QStringLiteral("NORMAL");
    QString Synchronous = QStringLiteral("NORMAL");
    int BusyTimeoutMs = 5000;
    // A file from outside (a restored archive): defensive mode, schema not trusted,
    // triggers and views off, so its schema cannot run code or change files.
    bool Untrusted = false;
};

class TDatabase
{
public:
    TDatabase() = default;
    ~TDatabase();
    TDatabase(const TDatabase&) = delete;
    TDatabase& operator=(const TDatabase&) = delete;

    // Opens (creating the file when missing) and applies the settings; raises on
    // failure, including "file is not a database".
    void Open(const QString& APath, const TConnectionSettings& ASettings = {});
    void Close() noexcept;
    bool IsOpen() const noexcept { return FDb != nullptr; }
    const QString& Path() const noexcept { return FPath; }

    // Runs one or more statements without parameters (schema texts, pragmas).
    void Exec(const char* ASql);
    void Exec(const QString& ASql);

    std::int64_t LastInsertRowId() const;
    int Changes() const;
    bool InTransaction() const;

    // True when the table has the column (case-insensitive, from PRAGMA table_info).
    bool HasColumn(const QString& ATable, const QString& AColumn);
    // Adds the column when missing ("ALTER TABLE t ADD COLUMN c decl;"). Table and
    // column names come from the store's own constant lists, never from input.
    bool EnsureColumn(const QString& ATable, const QString& AColumn, const QString& ADeclaration);

    sqlite3* Handle() const noexcept { return FDb; }
    [[noreturn]] void Raise(int ACode) const;

private:
    friend class TStatement;
    // Idle prepared statements of this connection, kept reset and unbound.
    sqlite3_stmt* TakeIdleStatement(const char* ASql) noexcept;
    void PutIdleStatement(sqlite3_stmt* AStmt, std::uint64_t AOpening) noexcept;
    void FinalizeIdleStatements() noexcept;

    sqlite3* FDb = nullptr;
    QString FPath;
    std::vector<sqlite3_stmt*> FIdle;
    // Counts connections made by this object, so a statement of an earlier one is
    // finalized instead of kept.
    std::uint64_t FOpening = 0;
};

// BEGIN IMMEDIATE ... COMMIT; rolls back when left without Commit (an exception
// on the way out), so a multi-row write lands whole or not at all.
class TTransaction
{
public:
    explicit TTransaction(TDatabase& ADb);
    ~TTransaction();
    TTransaction(const TTransaction&) = delete;
    TTransaction& operator=(const TTransaction&) = delete;
    void Commit();

private:
    TDatabase& FDb;
    bool FDone = false;
};

} // namespace Storage

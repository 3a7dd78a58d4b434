/*
 * Wraps the SQLite C interface in a connection, a prepared statement and a scoped transaction,
 * raising SQLite's errors as TDatabaseError. A statement takes an already compiled form from the
 * connection's idle list when the SQL text matches, and hands it back on destruction, so repeated
 * queries skip compilation. Statements and transactions hold a reference to the connection object,
 * which must outlive them. The connection is opened without SQLite's own mutex, so it and its
 * statements must not be used by two threads at once.
 */
#include "Storage.Database.h"

#include <sqlite3.h>

#include <cstring>

namespace Storage {

// ---- TDatabase ---------------------------------------------------------------

TDatabase::~TDatabase()
{
    Close();
}

// The text is that of the connection's latest failure, so call this before another SQLite call
// replaces it.
void TDatabase::Raise(int ACode) const
{
    std::string msg = FDb ? sqlite3_errmsg(FDb) : sqlite3_errstr(ACode);
    throw TDatabaseError(ACode, msg);
}

void TDatabase::Open(const QString& APath, const TConnectionSettings& ASettings)
{
    Close();
    // The allocation counters cost a global lock on every allocation and
    // nothing reads them. Set before the library's first use; later calls are
    // refused and change nothing.
    static const bool noMemStatus = [] { return sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK; }();
    (void)noMemStatus;
    sqlite3* db = nullptr;
    const QByteArray path = APath.toUtf8();
    const int rc = sqlite3_open_v2(path.constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // SQLite usually hands back a handle even when opening fails, so the message is copied first
    // and the handle then closed.
    if (rc != SQLITE_OK) {
        std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close_v2(db);
        throw TDatabaseError(rc, msg);
    }
    FDb = db;
    FPath = APath;
    // Later errors carry extended codes: a UNIQUE violation arrives as 2067 = 19 + 8 * 256, so
    // compare the low byte to test for SQLITE_CONSTRAINT (19).
    sqlite3_extended_result_codes(FDb, 1);
    try {
        sqlite3_busy_timeout(FDb, ASettings.BusyTimeoutMs);
        // These switches go in before the first statement reads the schema, and opening fails if
        // one is refused.
        if (ASettings.Untrusted) {
            const int off = 0;
            const int on = 1;
            if (sqlite3_db_config(FDb, SQLITE_DBCONFIG_DEFENSIVE, on, nullptr) != SQLITE_OK ||
                sqlite3_db_config(FDb, SQLITE_DBCONFIG_TRUSTED_SCHEMA, off, nullptr) != SQLITE_OK ||
                sqlite3_db_config(FDb, SQLITE_DBCONFIG_ENABLE_TRIGGER, off, nullptr) != SQLITE_OK ||
                sqlite3_db_config(FDb, SQLITE_DBCONFIG_ENABLE_VIEW, off, nullptr) != SQLITE_OK)
                Raise(SQLITE_ERROR);
        }
        // The first statement reads the file header: a file that is not a database fails here.
        if (ASettings.JournalMode.isEmpty())
            Exec("PRAGMA schema_version;");
        else
            Exec(QStringLiteral("PRAGMA journal_mode=%1;").arg(ASettings.JournalMode));
        Exec(QStringLiteral("PRAGMA locking_mode=%1;").arg(ASettings.LockingMode));
        Exec(QStringLiteral("PRAGMA synchronous=%1;").arg(ASettings.Synchronous));
    } catch (...) {
        Close();
        throw;
    }
}

void TDatabase::Close() noexcept
{
    // Idle statements go first, because sqlite3_close_v2 keeps the connection alive internally
    // until its last statement is finalized.
    FinalizeIdleStatements();
    if (FDb) {
        sqlite3_close_v2(FDb);
        FDb = nullptr;
    }
    // A statement made in opening 3 finds 4 here after a close, even if the object is open again,
    // and so is never listed among the new connection's statements.
    ++FOpening;
}

namespace {
constexpr std::size_t kIdleStatementLimit = 32;
}

// The match is exact, so a different space means a new compilation. The entry leaves the list, so
// two live statements with the same SQL never share one compiled form.
sqlite3_stmt* TDatabase::TakeIdleStatement(const char* ASql) noexcept
{
    for (auto it = FIdle.begin(); it != FIdle.end(); ++it) {
        if (std::strcmp(sqlite3_sql(*it), ASql) == 0) {
            sqlite3_stmt* stmt = *it;
            FIdle.erase(it);
            return stmt;
        }
    }
    return nullptr;
}

void TDatabase::PutIdleStatement(sqlite3_stmt* AStmt, std::uint64_t AOpening) noexcept
{
    // SQL that is empty or only a comment compiles without error to a null statement.
    if (!AStmt)
        return;
    // Resetting ends an unfinished read, so an idle statement holds no lock.
    sqlite3_reset(AStmt);
    // Text bindings point into buffers owned by the TStatement now being destroyed, so they must
    // be dropped before the compiled form is kept.
    sqlite3_clear_bindings(AStmt);
    if (!FDb || AOpening != FOpening) {
        sqlite3_finalize(AStmt);
        return;
    }
    // Statements return to the back, so the front one has been idle longest and makes room for the
    // 33rd.
    if (FIdle.size() >= kIdleStatementLimit) {
        sqlite3_finalize(FIdle.front());
        FIdle.erase(FIdle.begin());
    }
    FIdle.push_back(AStmt);
}

void TDatabase::FinalizeIdleStatements() noexcept
{
    for (sqlite3_stmt* stmt : FIdle)
        sqlite3_finalize(stmt);
    FIdle.clear();
}

// Runs several statements separated by semicolons and discards rows. If one fails, those before it
// keep their effect unless a transaction surrounds them.
void TDatabase::Exec(const char* ASql)
{
    if (!FDb)
        throw TDatabaseError(SQLITE_MISUSE, "database connection is not open");
    char* err = nullptr;
    const int rc = sqlite3_exec(FDb, ASql, nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        std::string msg = err ? err : sqlite3_errmsg(FDb);
        sqlite3_free(err);
        throw TDatabaseError(rc, msg);
    }
}

void TDatabase::Exec(const QString& ASql)
{
    const QByteArray s = ASql.toUtf8();
    Exec(s.constData());
}

std::int64_t TDatabase::LastInsertRowId() const
{
    return FDb ? sqlite3_last_insert_rowid(FDb) : 0;
}

int TDatabase::Changes() const
{
    return FDb ? sqlite3_changes(FDb) : 0;
}

// SQLite may roll back by itself on some errors, which this reports as no longer in a transaction.
bool TDatabase::InTransaction() const
{
    return FDb && !sqlite3_get_autocommit(FDb);
}

// An unknown table yields no rows and so reads as false, which makes EnsureColumn fail in its
// ALTER TABLE.
bool TDatabase::HasColumn(const QString& ATable, const QString& AColumn)
{
    const QByteArray sql = QStringLiteral("PRAGMA table_info(%1);").arg(ATable).toUtf8();
    TStatement q(*this, sql.constData());
    while (q.Step()) {
        if (q.Text("name").compare(AColumn, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool TDatabase::EnsureColumn(const QString& ATable, const QString& AColumn, const QString& ADeclaration)
{
    if (HasColumn(ATable, AColumn))
        return false;
    Exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3;").arg(ATable, AColumn, ADeclaration));
    return true;
}

// ---- TStatement --------------------------------------------------------------

namespace {

// The UTF-8 of AText into AOut, reusing its memory. Text with a surrogate goes
// through QString's converter, which decides what a lone half becomes.
void Utf8Into(std::string& AOut, const QString& AText)
{
    // Three bytes per UTF-16 unit is the most this loop writes: U+20AC becomes E2 82 AC. The final
    // resize trims the rest.
    AOut.resize(std::size_t(AText.size()) * 3);
    char* p = AOut.data();
    for (const QChar qc : AText) {
        const char16_t c = qc.unicode();
        if (c < 0x80) {
            *p++ = char(c);
        } else if (c < 0x800) {
            *p++ = char(0xC0 | (c >> 6));
            *p++ = char(0x80 | (c & 0x3F));
        } else if (qc.isSurrogate()) {
            const QByteArray b = AText.toUtf8();
            AOut.assign(b.constData(), std::size_t(b.size()));
            return;
        } else {
            *p++ = char(0xE0 | (c >> 12));
            *p++ = char(0x80 | ((c >> 6) & 0x3F));
            *p++ = char(0x80 | (c & 0x3F));
        }
    }
    AOut.resize(std::size_t(p - AOut.data()));
}

} // namespace

TStatement::TStatement(TDatabase& ADb, const char* ASql) : FDb(ADb)
{
    if (!ADb.IsOpen())
        throw TDatabaseError(SQLITE_MISUSE, "database connection is not open");
    FOpening = ADb.FOpening;
    FStmt = ADb.TakeIdleStatement(ASql);
    if (FStmt)
        return;
    // Only the first statement in ASql is compiled; text after it is ignored.
    const int rc = sqlite3_prepare_v2(ADb.Handle(), ASql, -1, &FStmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(FStmt);
        FStmt = nullptr;
        ADb.Raise(rc);
    }
}

TStatement::~TStatement()
{
    FDb.PutIdleStatement(FStmt, FOpening);
}

// The name includes its prefix, as in ":id". Indexes start at 1, so 0 means not found, and raising
// keeps a misspelled name from leaving a parameter NULL.
int TStatement::ParamIndex(const char* AName) const
{
    const int i = sqlite3_bind_parameter_index(FStmt, AName);
    if (i == 0)
        throw TDatabaseError(SQLITE_RANGE, std::string("no such parameter: ") + AName);
    return i;
}

TStatement& TStatement::Bind(const char* AName, const QString& AValue)
{
    return BindAt(ParamIndex(AName), AValue);
}

TStatement& TStatement::Bind(const char* AName, std::int64_t AValue)
{
    return BindAt(ParamIndex(AName), AValue);
}

TStatement& TStatement::Bind(const char* AName, double AValue)
{
    return BindAt(ParamIndex(AName), AValue);
}

TStatement& TStatement::BindAt(int AIndex, const QString& AValue)
{
    if (AIndex < 1 || AIndex > sqlite3_bind_parameter_count(FStmt))
        FDb.Raise(sqlite3_bind_null(FStmt, AIndex)); // SQLite's own out-of-range error
    // Sized once for all parameters, so three give four slots with slot 0 unused. Growing it later
    // could move the strings and leave SQLite with stale pointers.
    if (FTexts.size() <= std::size_t(AIndex))
        FTexts.resize(std::size_t(sqlite3_bind_parameter_count(FStmt)) + 1);
    std::string& utf8 = FTexts[std::size_t(AIndex)];
    Utf8Into(utf8, AValue);
    // SQLite reads the buffer only while the statement runs; binding this
    // parameter again rewrites it and points SQLite at it anew.
    const int rc = sqlite3_bind_text(FStmt, AIndex, utf8.data(), int(utf8.size()), SQLITE_STATIC);
    if (rc != SQLITE_OK)
        FDb.Raise(rc);
    return *this;
}

TStatement& TStatement::BindAt(int AIndex, std::int64_t AValue)
{
    const int rc = sqlite3_bind_int64(FStmt, AIndex, AValue);
    if (rc != SQLITE_OK)
        FDb.Raise(rc);
    return *this;
}

TStatement& TStatement::BindAt(int AIndex, double AValue)
{
    const int rc = sqlite3_bind_double(FStmt, AIndex, AValue);
    if (rc != SQLITE_OK)
        FDb.Raise(rc);
    return *this;
}

TStatement& TStatement::BindBlob(const char* AName, const QByteArray& AValue)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so AValue need not outlive the call.
    const int rc = sqlite3_bind_blob(FStmt, ParamIndex(AName), AValue.constData(), int(AValue.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        FDb.Raise(rc);
    return *this;
}

TStatement& TStatement::BindNull(const char* AName)
{
    const int rc = sqlite3_bind_null(FStmt, ParamIndex(AName));
    if (rc != SQLITE_OK)
        FDb.Raise(rc);
    return *this;
}

bool TStatement::Step()
{
    const int rc = sqlite3_step(FStmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    FDb.Raise(rc);
}

void TStatement::Exec()
{
    // Rows are discarded, but stepping to the end matters: a statement left halfway stays active.
    while (Step()) {
    }
}

void TStatement::Reset()
{
    // The returned code only repeats a failure Step has already raised. Unbound parameters then
    // read as NULL.
    sqlite3_reset(FStmt);
    sqlite3_clear_bindings(FStmt);
}

// Keeps the bound values, so the same query can run again; use Reset before binding a fresh set.
void TStatement::Rewind()
{
    sqlite3_reset(FStmt);
}

int TStatement::ColumnCount() const
{
    return sqlite3_column_count(FStmt);
}

QString TStatement::ColumnName(int AIndex) const
{
    return QString::fromUtf8(sqlite3_column_name(FStmt, AIndex));
}

// When a join yields the same column name twice, the first one wins.
int TStatement::ColumnIndex(const char* AName) const
{
    const int n = sqlite3_column_count(FStmt);
    for (int i = 0; i < n; ++i) {
        if (sqlite3_stricmp(sqlite3_column_name(FStmt, i), AName) == 0)
            return i;
    }
    return -1;
}

bool TStatement::IsNull(int AIndex) const
{
    return sqlite3_column_type(FStmt, AIndex) == SQLITE_NULL;
}

QString TStatement::Text(int AIndex) const
{
    const std::string_view v = Utf8(AIndex);
    // SQL NULL gives a null QString, while empty text gives an empty one that is not null.
    return v.data() ? QString::fromUtf8(v.data(), qsizetype(v.size())) : QString();
}

std::string_view TStatement::Utf8(int AIndex) const
{
    // The text call comes before the byte count because it may convert the value and change its
    // length. The view is valid only until the next Step, reset or conversion of that column.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(FStmt, AIndex));
    if (!p)
        return {};
    return {p, std::size_t(sqlite3_column_bytes(FStmt, AIndex))};
}

std::int64_t TStatement::Int64(int AIndex) const
{
    return sqlite3_column_int64(FStmt, AIndex);
}

double TStatement::Double(int AIndex) const
{
    return sqlite3_column_double(FStmt, AIndex);
}

QByteArray TStatement::Blob(int AIndex) const
{
    const void* p = sqlite3_column_blob(FStmt, AIndex);
    // SQLite returns a null pointer for a zero-length blob too, so it reads the same as NULL.
    return p ? QByteArray(static_cast<const char*>(p), sqlite3_column_bytes(FStmt, AIndex)) : QByteArray();
}

QString TStatement::Text(const char* AName) const
{
    // A column missing from the result reads like NULL, without an error.
    const int i = ColumnIndex(AName);
    return i < 0 ? QString() : Text(i);
}

std::int64_t TStatement::Int64(const char* AName) const
{
    const int i = ColumnIndex(AName);
    return i < 0 ? 0 : Int64(i);
}

double TStatement::Double(const char* AName) const
{
    const int i = ColumnIndex(AName);
    return i < 0 ? 0.0 : Double(i);
}

// ---- TTransaction ------------------------------------------------------------

TTransaction::TTransaction(TDatabase& ADb) : FDb(ADb)
{
    // IMMEDIATE takes the write lock now, so a busy database fails here rather than at a later
    // write. Transactions cannot be nested: a second BEGIN raises.
    FDb.Exec("BEGIN IMMEDIATE;");
}

TTransaction::~TTransaction()
{
    if (!FDone && FDb.InTransaction()) {
        try {
            FDb.Exec("ROLLBACK;");
        } catch (...) {
            // The connection already rolled back (or is gone); nothing is left to undo.
        }
    }
}

void TTransaction::Commit()
{
    FDb.Exec("COMMIT;");
    // Set only after COMMIT succeeds; if it raises with the transaction still open, the destructor
    // rolls back.
    FDone = true;
}

} // namespace Storage

/*
 * Keeps the ARQ settings as text rows and the finished links as session rows in SQLite.
 * VisitSettings pairs a key with its field and read rule; running it with TSettingsReader loads
 * and with TSettingsWriter saves, so both directions share one list. Loading starts from the
 * defaults, lays the stored rows over them and then clamps the result, while saving clamps a copy
 * first and writes it in one transaction. The session methods are single statements that share no
 * state with the settings. Each public operation takes its own Session() and runs its statements
 * on that session's database.
 */
#include "Storage.ArqData.h"

#include "Model.BandActivity.h"
#include "Model.Numbers.h"
#include "Model.Text.h"

#include <cfloat>
#include <cmath>
#include <optional>

namespace Storage {

using namespace Model::ArqData;
using Model::Numbers::ClampLo;
using Model::Text::TrimLow;

namespace {

// IF NOT EXISTS skips the whole statement when the table is there, so a column added here does not
// reach an existing database. The index matches the SavedEpoch DESC order that GetRecentSessions
// asks for. SavedAtUTC is written but not read back by this class, which rebuilds the time from
// SavedEpoch.
constexpr const char* KSchema = R"sql(
CREATE TABLE IF NOT EXISTS arq_settings (
  SettingKey TEXT PRIMARY KEY,
  SettingValue TEXT
);
CREATE TABLE IF NOT EXISTS arq_sessions (
  Id INTEGER PRIMARY KEY AUTOINCREMENT,
  SavedAtUTC TEXT NOT NULL,
  SavedEpoch INTEGER NOT NULL,
  RemoteCallsign TEXT,
  RemoteGrid TEXT,
  FrequencyKHz REAL DEFAULT 0,
  Band TEXT,
  EngineName TEXT,
  BandwidthHz INTEGER DEFAULT 500,
  LastSnrDb REAL DEFAULT 0,
  BytesTransferred INTEGER DEFAULT 0,
  Transcript TEXT
);
CREATE INDEX IF NOT EXISTS idx_arq_sessions_epoch ON arq_sessions(SavedEpoch DESC);
)sql";

// How a key's stored integer is taken.
struct TOrdinal
{
    std::int64_t Max; // taken only when 0..Max, else the field keeps its value
};
struct TPortRange
{
    std::int64_t Lo, Hi; // limited to Lo..Hi
};

// The 28 keys in their stored order, each with its field and, for numbers, its
// read rule. Loading and saving walk this one list.
template <class S, class V>
void VisitSettings(S& s, V&& v)
{
    // The third argument selects the visitor's overload as well as carrying the limit. With
    // TOrdinal{3} a stored "3" is taken and a stored "4" leaves the default. The writer does not
    // check Max, so it has to grow along with the enum, or a newly added value would be saved and
    // then ignored on the next load.
    v("engine", s.Engine, TOrdinal{3});
    v("bandwidth", s.Bandwidth, TOrdinal{5});
    v("rx_in_dev", s.RxInputDevice);
    v("tx_out_dev", s.TxOutputDevice);
    v("tx_drive_db", s.TxDriveDb);
    v("rx_gain_db", s.RxGainDb);
    v("ptt_method", s.PttMethod, TOrdinal{3});
    v("ptt_serial_port", s.PttSerialPort);
    v("rig_lock_policy", s.RigLockPolicy, TOrdinal{2});
    v("listen_enabled", s.ListenEnabled);
    v("busy_detect", s.BusyChannelDetect);
    v("auto_save_rx_files", s.AutoSaveRxFiles);
    v("compress_transfers", s.CompressTransfers);
    v("call_retries", s.CallRetries);
    v("beacon_interval_min", s.BeaconIntervalMin);
    v("beacon_text", s.StatusBeaconText);
    v("tnc_server_mode", s.TncServerMode, TOrdinal{2});
    // Ports are limited instead of refused: a stored "70000" loads as 65530 and "0" as 1, while
    // "abc" keeps the default.
    v("tnc_server_port", s.TncServerPort, TPortRange{1, 65530});
    v("ext_tnc_host", s.ExtTncHost);
    v("ext_tnc_ctl_port", s.ExtTncControlPort, TPortRange{1, 65530});
    v("ext_tnc_dat_port", s.ExtTncDataPort, TPortRange{1, 65534});
    v("managed_ardop_port", s.ManagedArdopPort, TPortRange{1024, 65530});
    v("inc_snr_bw_notes", s.IncludeSnrAndBwInNotes);
    v("udp_broadcast", s.BroadcastWsjtxUdp);
    v("udp_host", s.WsjtxUdpHost);
    v("udp_port", s.WsjtxUdpPort, TPortRange{1, 65535});
    v("dir_band_filter", s.DirectoryBandFilter);
    v("dir_panel_width", s.DirectoryPanelWidth);
}

// Reads each key over the value the field holds (its default); a missing row
// keeps it, and so does a number that does not convert.
struct TSettingsReader
{
    TDatabase& Db;

    // The result is nullopt only when there is no row. The text overload depends on that
    // difference, because a stored empty text must replace the default while a missing row must
    // not.
    std::optional<QString> Read(const char* AKey) const
    {
        TStatement q(Db, "SELECT SettingValue FROM arq_settings WHERE SettingKey = :K");
        q.Bind(":K", AKey);
        if (!q.Step())
            return std::nullopt;
        return q.Text(0); // NULL reads as empty
    }
    // A missing row and text that does not convert both come out as nullopt, so the integer
    // overloads treat them alike and leave the field untouched.
    std::optional<std::int64_t> ReadInt(const char* AKey) const
    {
        const std::optional<QString> t = Read(AKey);
        return t ? Model::Numbers::ParseInt64(*t) : std::nullopt;
    }

    void operator()(const char* AKey, QString& AField) const
    {
        if (std::optional<QString> t = Read(AKey))
            AField = std::move(*t);
    }
    // True unless exactly "0".
    void operator()(const char* AKey, bool& AField) const
    {
        // Text such as "false" or an empty value therefore reads as true.
        if (const std::optional<QString> t = Read(AKey))
            AField = *t != u"0";
    }
    void operator()(const char* AKey, float& AField) const
    {
        const std::optional<QString> t = Read(AKey);
        const std::optional<double> v = t ? Model::Numbers::ParseDouble(*t) : std::nullopt;
        // "nan" and "inf" parse, but no clamp brings them into a range: not a number here.
        if (v && std::isfinite(*v))
            AField = float(ClampLo<double>(*v, -FLT_MAX, FLT_MAX));
    }
    // The value is parsed as 64 bits and limited before it is narrowed, so "3000000000" loads as
    // 2147483647 instead of wrapping to a negative number.
    void operator()(const char* AKey, std::int32_t& AField) const
    {
        if (const std::optional<std::int64_t> v = ReadInt(AKey))
            AField = std::int32_t(ClampLo<std::int64_t>(*v, INT32_MIN, INT32_MAX));
    }
    void operator()(const char* AKey, std::uint16_t& AField, TPortRange ARange) const
    {
        // The limit has to come before the cast: 70000 cast straight to 16 bits would become 4464.
        if (const std::optional<std::int64_t> v = ReadInt(AKey))
            AField = std::uint16_t(ClampLo<std::int64_t>(*v, ARange.Lo, ARange.Hi));
    }
    template <class E>
    void operator()(const char* AKey, E& AField, TOrdinal AOrdinal) const
    {
        // Out-of-range numbers are dropped, not limited, because the nearest enum value would be
        // an unrelated choice. The check runs on the integer, before the cast to E.
        if (const std::optional<std::int64_t> v = ReadInt(AKey); v && *v >= 0 && *v <= AOrdinal.Max)
            AField = E(*v);
    }
};

// Integers as decimal text, flags "1"/"0", floats with one decimal and a point.
struct TSettingsWriter
{
    TDatabase& Db;

    void Write(const char* AKey, const QString& AValue) const
    {
        // The upsert relies on SettingKey being the primary key: a first save inserts the row and
        // later ones overwrite its value. Keys outside VisitSettings are left alone.
        TStatement q(Db, "INSERT INTO arq_settings (SettingKey, SettingValue) VALUES (:K, :V) "
                         "ON CONFLICT(SettingKey) DO UPDATE SET SettingValue = excluded.SettingValue;");
        q.Bind(":K", AKey).Bind(":V", AValue).Exec();
    }

    void operator()(const char* AKey, const QString& AField) const { Write(AKey, AField); }
    void operator()(const char* AKey, const bool& AField) const
    {
        Write(AKey, AField ? QStringLiteral("1") : QStringLiteral("0"));
    }
    // One decimal is kept, so finer steps do not survive a save and load: 2.04 comes back as 2.0.
    void operator()(const char* AKey, const float& AField) const
    {
        Write(AKey, Model::Numbers::FormatFixed(double(AField), 1));
    }
    void operator()(const char* AKey, const std::int32_t& AField) const
    {
        Write(AKey, Model::Numbers::FormatInt(AField));
    }
    // The range is accepted only to match the call made by VisitSettings; it is applied on
    // loading, not here.
    void operator()(const char* AKey, const std::uint16_t& AField, TPortRange) const
    {
        Write(AKey, Model::Numbers::FormatInt(AField));
    }
    template <class E>
    void operator()(const char* AKey, const E& AField, TOrdinal) const
    {
        Write(AKey, Model::Numbers::FormatInt(std::int64_t(AField)));
    }
};

// 2026-05-01T12:34:56.789Z
QString FormatUtcWithMs(const QDateTime& AUtc)
{
    const QString seconds = Model::BandActivity::FormatIsoUtcTimestamp(AUtc); // ...:56Z
    const int ms = AUtc.toUTC().time().msec();
    // Cuts the closing "Z" so the milliseconds can go in before it. The three digits are made one
    // by one, which keeps leading zeros: 789 gives 7, 8, 9 and 5 gives "005".
    QString out = seconds.left(seconds.size() - 1);
    out += QLatin1Char('.');
    out += QChar(u'0' + ms / 100);
    out += QChar(u'0' + ms / 10 % 10);
    out += QChar(u'0' + ms % 10);
    out += QLatin1Char('Z');
    return out;
}

} // namespace

TArqDataStorage::TArqDataStorage(const QString& ACustomPath) : TStore(ACustomPath)
{
    // CreateSchema is virtual, and a call made while the base constructor runs would not reach
    // this class's override, so the set-up is started from this body.
    InitStore();
}

TArqDataStorage::~TArqDataStorage() = default;

void TArqDataStorage::CreateSchema(TDatabase& ADb)
{
    ADb.Exec(KSchema);
}

TArqSettings TArqDataStorage::LoadSettings()
{
    TArqSettings s = TArqSettings::CreateDefault();
    {
        // The inner block ends the session before the clamping below, which needs no database.
        auto session = Session();
        VisitSettings(s, TSettingsReader{session.Db()});
    }
    // The read rules see one key at a time and some are wide: call_retries, for one, is limited
    // only to the 32-bit range until this call.
    s.ClampAndValidate();
    return s;
}

void TArqDataStorage::SaveSettings(const TArqSettings& ASettings)
{
    // Works on a copy, so the caller's settings stay as they were and may differ from what is
    // stored.
    TArqSettings s = ASettings;
    s.ClampAndValidate();
    auto session = Session();
    // Declared after the session and so destroyed before it: when a write raises and Commit is not
    // reached, the rollback still happens inside the session.
    TTransaction tx(session.Db());
    VisitSettings(std::as_const(s), TSettingsWriter{session.Db()});
    tx.Commit();
}

std::int64_t TArqDataStorage::SaveSessionRecord(const TArqSessionRecord& ARec)
{
    using namespace Model::BandActivity;
    // One instant feeds both time columns, so they cannot disagree. The text keeps the
    // milliseconds and the epoch holds whole seconds.
    const QDateTime at =
        Model::FreeDV::IsAfterDateTimeZero(ARec.SavedAtUTC) ? ARec.SavedAtUTC.toUTC() : NowUtc();
    auto session = Session();
    TStatement q(session.Db(),
                 "INSERT INTO arq_sessions (SavedAtUTC, SavedEpoch, RemoteCallsign, RemoteGrid, FrequencyKHz, Band, "
                 "EngineName, BandwidthHz, LastSnrDb, BytesTransferred, Transcript) VALUES (:UTC, :EP, :CALL, :GRID, "
                 ":FREQ, :BAND, :ENG, :BW, :SNR, :BYTES, :TXT);");
    q.Bind(":UTC", FormatUtcWithMs(at))
        .Bind(":EP", ToUnixSeconds(at))
        .Bind(":CALL", TrimLow(ARec.RemoteCallsign))
        .Bind(":GRID", TrimLow(ARec.RemoteGrid))
        .Bind(":FREQ", ARec.FrequencyKHz)
        .Bind(":BAND", TrimLow(ARec.Band))
        .Bind(":ENG", TrimLow(ARec.EngineName))
        .Bind(":BW", std::int64_t(ARec.BandwidthHz))
        .Bind(":SNR", double(ARec.LastSnrDb))
        .Bind(":BYTES", ARec.BytesTransferred)
        .Bind(":TXT", ARec.Transcript)
        .Exec();
    // Read while the session is still held, so another insert through this store cannot change the
    // Id in between.
    return session.Db().LastInsertRowId();
}

QList<TArqSessionRecord> TArqDataStorage::GetRecentSessions(std::int32_t ALimit)
{
    auto session = Session();
    TStatement q(session.Db(),
                 "SELECT Id, SavedEpoch, RemoteCallsign, RemoteGrid, FrequencyKHz, Band, EngineName, BandwidthHz, "
                 "LastSnrDb, BytesTransferred, Transcript FROM arq_sessions ORDER BY SavedEpoch DESC, Id DESC "
                 "LIMIT :LIM;");
    // SQLite takes a negative LIMIT as no limit at all, so zero and below are turned into 1.
    q.Bind(":LIM", std::int64_t(ALimit <= 0 ? 1 : ALimit));
    QList<TArqSessionRecord> out;
    while (q.Step()) {
        TArqSessionRecord r;
        r.Id = q.Int64(0);
        const std::int64_t epoch = q.Int64(1);
        // Zero and negative epochs are turned into an invalid time on purpose, so that the check
        // below replaces them instead of showing a date around 1970.
        r.SavedAtUTC = epoch > 0 ? QDateTime::fromSecsSinceEpoch(epoch, Qt::UTC) : QDateTime();
        if (!r.SavedAtUTC.isValid())
            r.SavedAtUTC = Model::BandActivity::NowUtc();
        r.RemoteCallsign = q.Text(2);
        r.RemoteGrid = q.Text(3);
        r.FrequencyKHz = q.Double(4);
        r.Band = q.Text(5);
        r.EngineName = q.Text(6);
        r.BandwidthHz = std::int32_t(ClampLo<std::int64_t>(q.Int64(7), INT32_MIN, INT32_MAX));
        r.LastSnrDb = float(q.Double(8));
        r.BytesTransferred = q.Int64(9);
        r.Transcript = q.Text(10);
        out.push_back(std::move(r));
    }
    return out;
}

void TArqDataStorage::DeleteSession(std::int64_t AId)
{
    auto session = Session();
    // An Id that does not exist matches no row and passes without an error.
    TStatement(session.Db(), "DELETE FROM arq_sessions WHERE Id = :ID;").Bind(":ID", AId).Exec();
}

void TArqDataStorage::ClearSessions()
{
    auto session = Session();
    // AUTOINCREMENT goes on counting after this, so the Ids of cleared sessions are not handed out
    // again.
    TStatement(session.Db(), "DELETE FROM arq_sessions;").Exec();
}

} // namespace Storage

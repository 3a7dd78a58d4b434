/*
 * Stores the FreeDV settings and the receive history in two tables and reads them back. Loading
 * and saving walk the same field list with a different visitor: the reader replaces a field only
 * where a stored text converts, the writer turns each field into text. The whole record is clamped
 * after a load and before a save, so neither side hands on raw values. Each operation takes its
 * own session and does its statements inside it. History rows carry their time twice, as text for
 * the reader and as seconds for sorting.
 */
#include "Storage.FreeDV.h"

#include "Model.BandActivity.h"
#include "Model.Numbers.h"
#include "Model.Text.h"

#include <cfloat>
#include <cmath>
#include <optional>

namespace Storage {

using namespace Model::FreeDV;
using Model::Numbers::ClampLo;

namespace {

// IF NOT EXISTS lets this run on a file that already has the tables. LoggedEpoch repeats the time
// as an integer, so the newest-first query can use the index instead of sorting text.
constexpr const char* KSchema = R"sql(
CREATE TABLE IF NOT EXISTS freedv_settings (
  SettingKey TEXT PRIMARY KEY,
  SettingValue TEXT
);
CREATE TABLE IF NOT EXISTS freedv_rx_history (
  Id INTEGER PRIMARY KEY AUTOINCREMENT,
  LoggedAtUTC TEXT NOT NULL,
  LoggedEpoch INTEGER NOT NULL,
  FrequencyKHz REAL DEFAULT 0,
  Band TEXT,
  FreeDvMode TEXT,
  RemoteCallsign TEXT,
  SnrDb REAL DEFAULT 0,
  DecodedText TEXT
);
CREATE INDEX IF NOT EXISTS idx_fdv_rx_epoch ON freedv_rx_history(LoggedEpoch DESC);
)sql";

// The 30 keys in their stored order, each with its field; ordinals carry their
// highest value. Loading and saving walk this one list.
template <class S, class V>
void VisitSettings(S& s, V&& v)
{
    // S is deduced const for a save and mutable for a load, so one list serves both. A key is a
    // field's identity in the file: rename it and the old row is no longer found, which leaves the
    // field at its default. A third argument selects the ordinal overload.
    v("mode", s.Mode, 3);
    v("audio_path", s.AudioPath, 1);
    v("radio_rx_in", s.RadioRxInputDevice);
    v("speaker_out", s.SpeakerOutputDevice);
    v("mic_in", s.MicInputDevice);
    v("radio_tx_out", s.RadioTxOutputDevice);
    v("squelch_en", s.SquelchEnabled);
    v("squelch_db", s.SquelchThresholdDb);
    v("mic_gain_db", s.MicGainDb);
    v("tx_drive_db", s.TxDriveDb);
    v("rx_mon_gain_db", s.RxMonitorGainDb);
    v("ptt_method", s.PttMethod, 3);
    v("ptt_serial_port", s.PttSerialPort);
    v("vox_en", s.VoxEnabled);
    v("vox_thresh_db", s.VoxThresholdDb);
    v("vox_hang_ms", s.VoxHangMs);
    v("rig_lock_policy", s.RigLockPolicy, 2);
    v("tx_beacon_text", s.TxBeaconText);
    v("vk_wav_path", s.VoiceKeyerWavPath);
    v("vk_repeat_sec", s.VoiceKeyerRepeatSec);
    v("notes_inc_snr", s.IncludeModeAndSnrInNotes);
    v("udp_broadcast_en", s.BroadcastWsjtxUdp);
    v("udp_host", s.WsjtxUdpHost);
    v("udp_port", s.WsjtxUdpPort);
    v("rep_auto_connect", s.AutoConnectReporter);
    v("rep_host", s.ReporterHostname);
    v("rep_role", s.ReporterRole, 1);
    v("rep_status_msg", s.ReporterStatusMsg);
    v("rep_band_filter", s.ReporterBandFilter);
    v("rep_panel_width", s.ReporterPanelWidth);
}

// Reads each key over the value the field holds (its default); a missing row
// keeps it, a value that does not convert keeps it too.
struct TSettingsReader
{
    TDatabase& Db;

    std::optional<QString> Read(const char* AKey) const
    {
        TStatement q(Db, "SELECT SettingValue FROM freedv_settings WHERE SettingKey = :k");
        q.Bind(":k", AKey);
        if (!q.Step())
            return std::nullopt;
        return q.Text(0);
    }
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
    // True only for exactly "1".
    void operator()(const char* AKey, bool& AField) const
    {
        if (const std::optional<QString> t = Read(AKey))
            AField = *t == u"1";
    }
    // The clamp comes before the cast because converting a double beyond the float range is
    // undefined in C++; 1e300 becomes FLT_MAX instead.
    void operator()(const char* AKey, float& AField) const
    {
        const std::optional<QString> t = Read(AKey);
        const std::optional<double> v = t ? Model::Numbers::ParseDouble(*t) : std::nullopt;
        // "nan" and "inf" parse, but no clamp brings them into a range: not a number here.
        if (v && std::isfinite(*v))
            AField = float(ClampLo<double>(*v, -FLT_MAX, FLT_MAX));
    }
    // Parsed as 64 bits and then limited, so a stored 3000000000 reads as 2147483647 rather than
    // wrapping to a negative number.
    void operator()(const char* AKey, std::int32_t& AField) const
    {
        if (const std::optional<std::int64_t> v = ReadInt(AKey))
            AField = std::int32_t(ClampLo<std::int64_t>(*v, INT32_MIN, INT32_MAX));
    }
    // The UDP port: limited to 1..65535 here, so a stored 0 reads as 1.
    void operator()(const char* AKey, std::uint16_t& AField) const
    {
        if (const std::optional<std::int64_t> v = ReadInt(AKey))
            AField = std::uint16_t(ClampLo<std::int64_t>(*v, 1, 65535));
    }
    // Only calls with a maximum land here. With AMax 3 a stored 7 reads as 3 and a stored -2 as 0,
    // so the cast does not produce an ordinal outside the list's range.
    template <class E>
    void operator()(const char* AKey, E& AField, int AMax) const
    {
        if (const std::optional<std::int64_t> v = ReadInt(AKey))
            AField = E(ClampLo<std::int64_t>(*v, 0, AMax));
    }
};

// Integers as decimal text, flags "1"/"0", floats with one decimal and a point.
struct TSettingsWriter
{
    TDatabase& Db;

    // An upsert on the primary key: the first save inserts the row and later ones change its value
    // in place, so a key has at most one row.
    void Write(const char* AKey, const QString& AValue) const
    {
        TStatement q(Db, "INSERT INTO freedv_settings(SettingKey, SettingValue) VALUES(:k, :v) "
                         "ON CONFLICT(SettingKey) DO UPDATE SET SettingValue = excluded.SettingValue");
        q.Bind(":k", AKey).Bind(":v", AValue).Exec();
    }

    void operator()(const char* AKey, const QString& AField) const { Write(AKey, AField); }
    void operator()(const char* AKey, const bool& AField) const
    {
        Write(AKey, AField ? QStringLiteral("1") : QStringLiteral("0"));
    }
    // One decimal is all that survives: a field of 6.25 does not come back as 6.25 after a save
    // and a load.
    void operator()(const char* AKey, const float& AField) const
    {
        Write(AKey, Model::Numbers::FormatFixed(double(AField), 1));
    }
    void operator()(const char* AKey, const std::int32_t& AField) const
    {
        Write(AKey, Model::Numbers::FormatInt(AField));
    }
    void operator()(const char* AKey, const std::uint16_t& AField) const
    {
        Write(AKey, Model::Numbers::FormatInt(AField));
    }
    // The maximum is accepted only so that the shared field list fits both visitors; nothing is
    // limited here.
    template <class E>
    void operator()(const char* AKey, const E& AField, int /*AMax*/) const
    {
        Write(AKey, Model::Numbers::FormatInt(std::int64_t(AField)));
    }
};

} // namespace

TFreeDVStorage::TFreeDVStorage(const QString& ACustomPath) : TStore(ACustomPath)
{
    // Called from this constructor and not left to the base one, where a virtual call would not
    // yet reach this class's CreateSchema.
    InitStore();
}

TFreeDVStorage::~TFreeDVStorage() = default;

void TFreeDVStorage::CreateSchema(TDatabase& ADb)
{
    ADb.Exec(KSchema);
}

TFreeDvSettings TFreeDVStorage::LoadSettings()
{
    TFreeDvSettings s = TFreeDvSettings::CreateDefault();
    {
        // Each key is its own query, all under one session. The inner block ends that session
        // before the clamp, which needs no database.
        auto session = Session();
        VisitSettings(s, TSettingsReader{session.Db()});
    }
    s.ClampAndValidate();
    return s;
}

void TFreeDVStorage::SaveSettings(const TFreeDvSettings& ASettings)
{
    // Works on a copy, so the caller's record stays as it was even when the clamp changes a value.
    TFreeDvSettings s = ASettings;
    s.ClampAndValidate();
    auto session = Session();
    // Declared after the session, so it is destroyed first: when a write throws, the rollback
    // still runs while the session is held.
    TTransaction tx(session.Db());
    VisitSettings(std::as_const(s), TSettingsWriter{session.Db()});
    tx.Commit();
}

std::int64_t TFreeDVStorage::AppendRxLogEntry(const TFreeDvRxLogEntry& AEntry)
{
    using namespace Model::BandActivity;
    // Both time columns are made from this one value, so the text and the sort key cannot
    // disagree.
    const QDateTime at = IsAfterDateTimeZero(AEntry.LoggedAtUTC) ? AEntry.LoggedAtUTC.toUTC() : NowUtc();
    auto session = Session();
    TStatement q(session.Db(),
                 "INSERT INTO freedv_rx_history(LoggedAtUTC, LoggedEpoch, FrequencyKHz, Band, FreeDvMode, "
                 "RemoteCallsign, SnrDb, DecodedText) VALUES(:at, :epoch, :khz, :band, :mode, :call, :snr, :text)");
    q.Bind(":at", FormatIsoUtcTimestamp(at))
        .Bind(":epoch", ToUnixSeconds(at))
        .Bind(":khz", AEntry.FrequencyKHz)
        .Bind(":band", AEntry.Band)
        .Bind(":mode", AEntry.FreeDvMode)
        .Bind(":call", Model::Text::UpperAscii(Model::Text::TrimLow(AEntry.RemoteCallsign)))
        .Bind(":snr", double(AEntry.SnrDb))
        .Bind(":text", AEntry.DecodedText)
        .Exec();
    // Read in the same session as the insert, so the Id belongs to the row just added.
    return session.Db().LastInsertRowId();
}

QList<TFreeDvRxLogEntry> TFreeDVStorage::GetRecentRxLogEntries(std::int32_t ALimit)
{
    auto session = Session();
    TStatement q(session.Db(), "SELECT Id, LoggedAtUTC, FrequencyKHz, Band, FreeDvMode, RemoteCallsign, SnrDb, "
                               "DecodedText FROM freedv_rx_history ORDER BY LoggedEpoch DESC, Id DESC LIMIT :n");
    // SQLite takes a negative LIMIT as no limit at all, so 0 and below become 1 instead of loading
    // the whole history.
    q.Bind(":n", std::int64_t(ALimit <= 0 ? 1 : ALimit));
    QList<TFreeDvRxLogEntry> out;
    while (q.Step()) {
        TFreeDvRxLogEntry e;
        e.Id = q.Int64(0);
        // A view into the statement's current row, so it is parsed before the next Step.
        const std::string_view at = q.Utf8(1);
        e.LoggedAtUTC = Model::BandActivity::ParseIsoUtcTimestampUtf8(at.data(), qsizetype(at.size()));
        e.FrequencyKHz = q.Double(2);
        e.Band = q.Text(3);
        e.FreeDvMode = q.Text(4);
        e.RemoteCallsign = q.Text(5);
        e.SnrDb = float(q.Double(6));
        e.DecodedText = q.Text(7);
        out.push_back(std::move(e));
    }
    return out;
}

void TFreeDVStorage::ClearRxLogEntries()
{
    auto session = Session();
    // AUTOINCREMENT keeps its counter through a DELETE, so rows added later do not reuse the Ids
    // of cleared ones.
    TStatement(session.Db(), "DELETE FROM freedv_rx_history").Exec();
}

} // namespace Storage

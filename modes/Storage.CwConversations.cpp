/*
 * Keeps the CW settings and the saved conversations in two SQLite tables and writes a conversation
 * out as a text file. Each database operation takes a session and runs its statements on that
 * session's connection. Settings travel as text through ReadSetting and WriteSetting, and the
 * TIntKey constants give the numeric ones their key, field and range for both directions.
 * Conversations go in through SaveConversation, which completes the record first, and come back
 * through ReadRow, which fills what a row lacks. Time stamps share one text form and one
 * replaceable clock. The export works on the record it is given and needs no database.
 */
#include "Storage.CwConversations.h"

#include "Model.Numbers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace Storage {

using namespace Model::ModesCW;
using Model::Numbers::ClampLo;

namespace {

// The ON CONFLICT(key) in WriteSetting depends on key being the primary key of cw_settings.
// AUTOINCREMENT keeps SQLite from giving a deleted conversation's id to a later row, so an Id a
// caller still holds does not come to mean another conversation in the same table.
constexpr const char* KSchema = R"sql(
CREATE TABLE IF NOT EXISTS cw_settings (
  key TEXT PRIMARY KEY,
  value TEXT
);
CREATE TABLE IF NOT EXISTS cw_conversations (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  started_utc TEXT NOT NULL,
  saved_utc TEXT NOT NULL,
  callsign TEXT DEFAULT '',
  frequency_khz REAL DEFAULT 0,
  band TEXT DEFAULT '',
  mode TEXT DEFAULT 'CW',
  rx_wpm REAL DEFAULT 20,
  tx_wpm INTEGER DEFAULT 20,
  pitch_hz INTEGER DEFAULT 650,
  linked_contact_id INTEGER DEFAULT 0,
  title TEXT DEFAULT '',
  transcript_text TEXT NOT NULL,
  notes TEXT DEFAULT ''
);
)sql";

// The first index has the saved_utc DESC order that GetConversations asks for.
constexpr const char* KIndexes = R"sql(
CREATE INDEX IF NOT EXISTS idx_cw_conv_saved ON cw_conversations(saved_utc DESC);
CREATE INDEX IF NOT EXISTS idx_cw_conv_call ON cw_conversations(callsign);
)sql";

// The numeric keys: stored form and range (applied on load and on save).
struct TIntKey
{
    const char* Key;
    // A pointer to the member, so LoadInt and SaveInt handle any numeric setting with one body:
    // S.*K.Field is that member in a given settings object.
    int TCwSettings::*Field;
    int Lo;
    int Hi;
};
// Changing a range here also changes how rows already stored are read: with 5 to 60 for tx_wpm, a
// stored 75 loads as 60. A renamed key no longer finds its old row, so the setting falls back to
// its default.
constexpr TIntKey KTargetPitch{"target_pitch_hz", &TCwSettings::TargetPitchHz, 300, 1200};
constexpr TIntKey KFilterBw{"filter_bw_hz", &TCwSettings::FilterBandwidthHz, 50, 600};
constexpr TIntKey KManualRxWpm{"manual_rx_wpm", &TCwSettings::ManualRxWpm, 5, 60};
constexpr TIntKey KManualThresh{"manual_thresh_pct", &TCwSettings::ManualThresholdPct, 5, 95};
constexpr TIntKey KAutoMargin{"auto_margin_db", &TCwSettings::AutoMarginDb, 3, 24};
constexpr TIntKey KInputGain{"input_gain_db", &TCwSettings::InputGainDb, -12, 24};
constexpr TIntKey KTxWpm{"tx_wpm", &TCwSettings::TxWpm, 5, 60};
constexpr TIntKey KFarnsworth{"farnsworth_wpm", &TCwSettings::FarnsworthWpm, 0, 60};
constexpr TIntKey KWeight{"weight_pct", &TCwSettings::WeightPct, 35, 65};
constexpr TIntKey KSidetoneVol{"sidetone_vol_pct", &TCwSettings::SidetoneVolumePct, 0, 100};
constexpr TIntKey KPttLead{"ptt_lead_ms", &TCwSettings::PttLeadInMs, 0, 250};
// Unlike the lead above, the tail cannot be 0: a 0 is saved, and loaded, as 20.
constexpr TIntKey KPttTail{"ptt_tail_ms", &TCwSettings::PttTailMs, 20, 500};
constexpr TIntKey KWfPalette{"wf_palette_idx", &TCwSettings::WaterfallPaletteIndex, 0, 3};

// The default stands in only for a missing row. A row that holds an empty text returns that empty
// text, so callers that need a non-blank value check for it themselves.
QString ReadSetting(TDatabase& ADb, const QString& AKey, const QString& ADefault)
{
    TStatement q(ADb, "SELECT value FROM cw_settings WHERE key = :k");
    q.Bind(":k", AKey);
    return q.Step() ? q.Text(0) : ADefault;
}

// Inserts the key or overwrites its value in one statement, so the caller need not know whether
// the row exists. It opens no transaction; SaveSettings wraps its calls in one.
void WriteSetting(TDatabase& ADb, const QString& AKey, const QString& AValue)
{
    TStatement q(ADb, "INSERT INTO cw_settings(key, value) VALUES(:k, :v) "
                      "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    q.Bind(":k", AKey).Bind(":v", AValue).Exec();
}

QString Key(const char* AKey)
{
    return QString::fromLatin1(AKey);
}

// Slots count from 0 in the stored keys: slot 0 with "title" gives macro_0_title. Load and save
// both build their keys here, which keeps them matching.
QString MacroKey(int ASlot, const char* APart)
{
    return QStringLiteral("macro_%1_%2").arg(ASlot).arg(QLatin1String(APart));
}

QString Flag(bool AValue)
{
    return AValue ? QStringLiteral("1") : QStringLiteral("0");
}

// The field's value on entry is the fallback, so the settings object must already hold its
// defaults. A missing row or a text that is no integer gives that fallback, and the range is
// applied to it as well.
void LoadInt(TDatabase& ADb, TCwSettings& S, const TIntKey& K)
{
    const int fallback = S.*K.Field;
    const QString text = ReadSetting(ADb, Key(K.Key), Model::Numbers::FormatInt(fallback));
    const std::optional<std::int64_t> v = Model::Numbers::ParseInt64(text.trimmed());
    const std::int64_t value = v ? *v : fallback;
    // Clamped while still 64 bits wide and narrowed afterwards: a stored 5000000000 for tx_wpm
    // becomes 60, where narrowing first would cut off its high bits before the range check.
    S.*K.Field = int(ClampLo<std::int64_t>(value, K.Lo, K.Hi));
}

// Only the stored text is clamped. The caller's settings keep an out-of-range value until they are
// loaded again.
void SaveInt(TDatabase& ADb, const TCwSettings& S, const TIntKey& K)
{
    WriteSetting(ADb, Key(K.Key), Model::Numbers::FormatInt(ClampLo(S.*K.Field, K.Lo, K.Hi)));
}

} // namespace

TCwConversationStorage::TCwConversationStorage(const QString& ACustomPath) : TStore(ACustomPath)
{
    // Called in this constructor because virtual calls made while TStore is still being built
    // would not reach this class's CreateSchema.
    InitStore();
}

TCwConversationStorage::~TCwConversationStorage() = default;

void TCwConversationStorage::CreateSchema(TDatabase& ADb)
{
    ADb.Exec(KSchema);
    // CREATE TABLE IF NOT EXISTS leaves a table that is already there as it is, so these two
    // columns are ensured separately. Both have defaults, which gives existing rows a value.
    ADb.EnsureColumn(QStringLiteral("cw_conversations"), QStringLiteral("linked_contact_id"),
                     QStringLiteral("INTEGER DEFAULT 0"));
    ADb.EnsureColumn(QStringLiteral("cw_conversations"), QStringLiteral("notes"), QStringLiteral("TEXT DEFAULT ''"));
    ADb.Exec(KIndexes);
}

// An empty function brings back the system clock, since NowUtc tests FClock before calling it.
void TCwConversationStorage::SetClock(std::function<QDateTime()> AClock)
{
    std::lock_guard g(FClockLock);
    FClock = std::move(AClock);
}

// The clock function runs with FClockLock held, and that mutex is not recursive: a clock that
// calls SetClock or anything that asks for the time here would block itself. ReadRow calls this
// inside a session, so the clock should not wait for the store either.
QDateTime TCwConversationStorage::NowUtc() const
{
    std::lock_guard g(FClockLock);
    return FClock ? FClock().toUTC() : QDateTime::currentDateTimeUtc();
}

// Every part is zero-padded to a fixed width and always in UTC, so comparing the texts compares
// the times. The ORDER BY saved_utc in GetConversations rests on that: without padding, month 10
// would sort before month 9. The time passed in should be valid.
QString TCwConversationStorage::FormatTimeText(const QDateTime& AUtc)
{
    const QDateTime t = AUtc.toUTC();
    const QDate d = t.date();
    const QTime tm = t.time();
    return QStringLiteral("%1-%2-%3T%4:%5:%6.%7Z")
        .arg(d.year(), 4, 10, QLatin1Char('0'))
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(tm.hour(), 2, 10, QLatin1Char('0'))
        .arg(tm.minute(), 2, 10, QLatin1Char('0'))
        .arg(tm.second(), 2, 10, QLatin1Char('0'))
        .arg(tm.msec(), 3, 10, QLatin1Char('0'));
}

QDateTime TCwConversationStorage::ParseTimeText(const QString& AText)
{
    const QString t = AText.trimmed();
    if (t.isEmpty())
        return QDateTime();
    QDateTime d = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!d.isValid())
        d = QDateTime::fromString(t, Qt::ISODate);
    if (!d.isValid())
        return QDateTime();
    // A text without a zone designator is UTC.
    if (d.timeSpec() == Qt::LocalTime)
        d.setTimeSpec(Qt::UTC);
    // Moves a text with an offset to UTC: 2024-03-09T19:05:42+02:00 becomes 17:05:42. The text
    // without a zone has to be relabelled before this call, which would otherwise shift it by the
    // machine's own offset.
    return d.toUTC();
}

// ---- settings

TCwSettings TCwConversationStorage::LoadSettings()
{
    TCwSettings s = TCwSettings::CreateDefault();
    // One session spans all the reads, so a SaveSettings on another thread through this object
    // cannot fall between two keys.
    auto session = Session();
    TDatabase& db = session.Db();
    const auto text = [&](const char* AKey, const QString& ADefault) { return ReadSetting(db, Key(AKey), ADefault); };
    const auto flagOn = [&](const char* AKey, bool ADefault) {
        // CW flags are on unless exactly "0"; the snippet flag only for exactly "1".
        const QString v = text(AKey, Flag(ADefault));
        return v != u"0";
    };
    s.InputDeviceName = text("input_device", s.InputDeviceName);
    s.OutputDeviceName = text("output_device", s.OutputDeviceName);
    LoadInt(db, s, KTargetPitch);
    LoadInt(db, s, KFilterBw);
    // The flags and the mode texts take their defaults from the literals in this method, not from
    // CreateDefault; changing one there does not change what a missing row loads as.
    s.AfcEnabled = flagOn("afc_enabled", true);
    s.AutoRxWpm = flagOn("auto_rx_wpm", true);
    LoadInt(db, s, KManualRxWpm);
    s.LevelMode = LevelModeFromText(text("level_mode", QStringLiteral("AUTO")));
    LoadInt(db, s, KManualThresh);
    LoadInt(db, s, KAutoMargin);
    LoadInt(db, s, KInputGain);
    s.TxMethod = TxMethodFromText(text("tx_method", QStringLiteral("SIDETONE_ONLY")));
    LoadInt(db, s, KTxWpm);
    LoadInt(db, s, KFarnsworth);
    LoadInt(db, s, KWeight);
    LoadInt(db, s, KSidetoneVol);
    s.MonitorSidetoneOnTx = flagOn("monitor_sidetone", true);
    s.SendMode = SendModeFromText(text("send_mode", QStringLiteral("BUFFERED_LINE")));
    s.SerialPortName = text("serial_port", s.SerialPortName);
    if (s.SerialPortName.trimmed().isEmpty())
        s.SerialPortName = QString::fromLatin1(KCatSharedPortName);
    s.SerialKeyLine = SerialLineFromText(text("serial_key_line", QStringLiteral("DTR")));
    s.SerialPttLine = SerialLineFromText(text("serial_ptt_line", QStringLiteral("NONE")));
    LoadInt(db, s, KPttLead);
    LoadInt(db, s, KPttTail);
    LoadInt(db, s, KWfPalette);
    s.AppendSnippetToQsoNotes = text("append_snippet_notes", QStringLiteral("0")) == u"1";
    for (int n = 0; n < KCwMacroCount; ++n) {
        const TCwMacroItem def = DefaultMacro(n);
        TCwMacroItem& m = s.Macros[std::size_t(n)];
        m.SlotIndex = n;
        m.Title = ReadSetting(db, MacroKey(n, "title"), def.Title);
        // A blank title goes back to the slot's default title.
        if (m.Title.trimmed().isEmpty())
            m.Title = def.Title;
        // A body stored empty stays empty, so a macro the operator cleared does not return with
        // its default text.
        m.TemplateText = ReadSetting(db, MacroKey(n, "body"), def.TemplateText);
    }
    return s;
}

void TCwConversationStorage::SaveSettings(const TCwSettings& S)
{
    auto session = Session();
    TDatabase& db = session.Db();
    TTransaction tx(db);
    const auto put = [&](const char* AKey, const QString& AValue) { WriteSetting(db, Key(AKey), AValue); };
    put("input_device", S.InputDeviceName);
    put("output_device", S.OutputDeviceName);
    SaveInt(db, S, KTargetPitch);
    SaveInt(db, S, KFilterBw);
    put("afc_enabled", Flag(S.AfcEnabled));
    put("auto_rx_wpm", Flag(S.AutoRxWpm));
    SaveInt(db, S, KManualRxWpm);
    put("level_mode", LevelModeToText(S.LevelMode));
    SaveInt(db, S, KManualThresh);
    SaveInt(db, S, KAutoMargin);
    SaveInt(db, S, KInputGain);
    put("tx_method", TxMethodToText(S.TxMethod));
    SaveInt(db, S, KTxWpm);
    SaveInt(db, S, KFarnsworth);
    SaveInt(db, S, KWeight);
    SaveInt(db, S, KSidetoneVol);
    put("monitor_sidetone", Flag(S.MonitorSidetoneOnTx));
    put("send_mode", SendModeToText(S.SendMode));
    put("serial_port", S.SerialPortName);
    put("serial_key_line", SerialLineToText(S.SerialKeyLine));
    put("serial_ptt_line", SerialLineToText(S.SerialPttLine));
    SaveInt(db, S, KPttLead);
    SaveInt(db, S, KPttTail);
    SaveInt(db, S, KWfPalette);
    put("append_snippet_notes", Flag(S.AppendSnippetToQsoNotes));
    for (int n = 0; n < KCwMacroCount; ++n) {
        const TCwMacroItem& m = S.Macros[std::size_t(n)];
        WriteSetting(db, MacroKey(n, "title"), m.Title);
        WriteSetting(db, MacroKey(n, "body"), m.TemplateText);
    }
    // Has to stay after the last write: leaving the method before it, as a failed statement does
    // by throwing, undoes all the rows written above.
    tx.Commit();
}

// ---- conversations

TCwConversationRecord TCwConversationStorage::ReadRow(const TStatement& q) const
{
    // Columns are read by name, so their order in the table does not matter to SELECT *; a column
    // added by EnsureColumn comes last there.
    TCwConversationRecord r;
    r.Id = q.Int64("id");
    r.StartedAtUTC = ParseTimeText(q.Text("started_utc"));
    // An unreadable time is replaced by the present one in the record only. The row keeps its
    // text, and the list order still follows that text.
    if (!r.StartedAtUTC.isValid())
        r.StartedAtUTC = NowUtc();
    r.SavedAtUTC = ParseTimeText(q.Text("saved_utc"));
    if (!r.SavedAtUTC.isValid())
        r.SavedAtUTC = NowUtc();
    r.Callsign = q.Text("callsign").trimmed().toUpper();
    r.FrequencyKHz = q.Double("frequency_khz");
    r.Band = q.Text("band");
    r.Mode = q.Text("mode");
    if (r.Mode.isEmpty())
        r.Mode = QStringLiteral("CW");
    r.RxWpm = q.Double("rx_wpm");
    r.TxWpm = q.Int("tx_wpm");
    r.PitchHz = q.Int("pitch_hz");
    r.LinkedContactId = q.Int64("linked_contact_id");
    r.Title = q.Text("title");
    r.TranscriptText = q.Text("transcript_text");
    r.Notes = q.Text("notes");
    return r;
}

std::int64_t TCwConversationStorage::SaveConversation(TCwConversationRecord& R)
{
    // Read once, so the saved time, a missing start time and a generated title all agree. The
    // record is completed before any database work, so these changes stay in R even when a
    // statement throws.
    const QDateTime now = NowUtc();
    if (!R.StartedAtUTC.isValid())
        R.StartedAtUTC = now;
    R.SavedAtUTC = now;
    R.Callsign = R.Callsign.trimmed().toUpper();
    if (R.Mode.trimmed().isEmpty())
        R.Mode = QStringLiteral("CW");
    // Needs the callsign already trimmed and in capitals: " k1abc " gives "CW QSO with K1ABC", and
    // a blank one gives a title such as "CW Session 2024-03-09 17:05Z".
    if (R.Title.trimmed().isEmpty())
        R.Title = R.Callsign.isEmpty() ? QStringLiteral("CW Session ") + now.toString(QStringLiteral("yyyy-MM-dd HH:mm")) +
                                             QStringLiteral("Z")
                                       : QStringLiteral("CW QSO with ") + R.Callsign;

    auto session = Session();
    TDatabase& db = session.Db();
    // Binds what UPDATE and INSERT have in common; each adds its own :id or :link. Band, mode,
    // title and notes are trimmed for the row only, while the transcript is stored exactly as it
    // is.
    const auto bindFields = [&](TStatement& q) {
        q.Bind(":started", FormatTimeText(R.StartedAtUTC))
            .Bind(":saved", FormatTimeText(R.SavedAtUTC))
            .Bind(":callsign", R.Callsign)
            .Bind(":freq", R.FrequencyKHz)
            .Bind(":band", R.Band.trimmed())
            .Bind(":mode", R.Mode.trimmed())
            .Bind(":rxwpm", R.RxWpm)
            .Bind(":txwpm", R.TxWpm)
            .Bind(":pitch", R.PitchHz)
            .Bind(":title", R.Title.trimmed())
            .Bind(":transcript", R.TranscriptText)
            .Bind(":notes", R.Notes.trimmed());
    };
    if (R.Id > 0) {
        // linked_contact_id is left alone: only the quick-log's link writes it.
        TStatement q(db, "UPDATE cw_conversations SET started_utc = :started, saved_utc = :saved, callsign = :callsign, "
                         "frequency_khz = :freq, band = :band, mode = :mode, rx_wpm = :rxwpm, tx_wpm = :txwpm, "
                         "pitch_hz = :pitch, title = :title, transcript_text = :transcript, notes = :notes "
                         "WHERE id = :id");
        bindFields(q);
        q.Bind(":id", R.Id).Exec();
        // Read directly after the UPDATE, as SQLite reports the count of the latest write. Zero
        // means no row has this Id, and control falls through to the INSERT.
        if (db.Changes() > 0) {
            TStatement link(db, "SELECT linked_contact_id FROM cw_conversations WHERE id = :id");
            link.Bind(":id", R.Id);
            // The caller's copy may predate a link made since it was loaded, so the stored value
            // replaces it.
            if (link.Step())
                R.LinkedContactId = link.Int64(0);
            return R.Id;
        }
        // The row is gone (deleted, or another file was restored): saved anew below.
    }
    TStatement q(db, "INSERT INTO cw_conversations(started_utc, saved_utc, callsign, frequency_khz, band, mode, rx_wpm, "
                     "tx_wpm, pitch_hz, linked_contact_id, title, transcript_text, notes) VALUES(:started, :saved, "
                     ":callsign, :freq, :band, :mode, :rxwpm, :txwpm, :pitch, :link, :title, :transcript, :notes)");
    bindFields(q);
    // A new row does take the link from the record, so a conversation whose row had gone keeps the
    // contact it carried.
    q.Bind(":link", R.LinkedContactId).Exec();
    R.Id = db.LastInsertRowId();
    return R.Id;
}

QList<TCwConversationRecord> TCwConversationStorage::GetConversations(const QString& AFilter)
{
    const QString filter = AFilter.trimmed();
    auto session = Session();
    TDatabase& db = session.Db();
    QList<TCwConversationRecord> out;
    // A filter of nothing but spaces counts as none and lists everything.
    if (filter.isEmpty()) {
        TStatement q(db, "SELECT * FROM cw_conversations ORDER BY saved_utc DESC, id DESC");
        while (q.Step())
            out.append(ReadRow(q));
        return out;
    }
    TStatement q(db, "SELECT * FROM cw_conversations WHERE UPPER(callsign) LIKE :p OR UPPER(title) LIKE :p OR "
                     "UPPER(band) LIKE :p OR UPPER(transcript_text) LIKE :p OR UPPER(notes) LIKE :p "
                     "ORDER BY saved_utc DESC, id DESC");
    // One binding serves all five :p places. Capitals on both sides make the case irrelevant: " cq
    // " becomes %CQ% and finds "cq" anywhere in a field.
    q.Bind(":p", QStringLiteral("%") + filter.toUpper() + QStringLiteral("%"));
    while (q.Step())
        out.append(ReadRow(q));
    return out;
}

bool TCwConversationStorage::GetConversationById(std::int64_t AId, TCwConversationRecord& ARecord)
{
    // Cleared first, so on false the caller holds an empty record and not the one from an earlier
    // call.
    ARecord = TCwConversationRecord();
    if (AId <= 0)
        return false;
    auto session = Session();
    TStatement q(session.Db(), "SELECT * FROM cw_conversations WHERE id = :id");
    q.Bind(":id", AId);
    if (!q.Step())
        return false;
    ARecord = ReadRow(q);
    return true;
}

bool TCwConversationStorage::LinkConversationToContact(std::int64_t AConversationId, std::int64_t AContactId)
{
    if (AConversationId <= 0 || AContactId <= 0)
        return false;
    auto session = Session();
    TStatement q(session.Db(), "UPDATE cw_conversations SET linked_contact_id = :cid WHERE id = :id");
    q.Bind(":cid", AContactId).Bind(":id", AConversationId).Exec();
    // True says the ids were positive and the statement ran, not that a conversation with that Id
    // exists.
    return true;
}

bool TCwConversationStorage::DeleteConversation(std::int64_t AId)
{
    if (AId <= 0)
        return false;
    auto session = Session();
    TStatement q(session.Db(), "DELETE FROM cw_conversations WHERE id = :id");
    q.Bind(":id", AId).Exec();
    // Deleting an Id that has no row also returns true, so a repeated delete does no harm.
    return true;
}

int TCwConversationStorage::GetConversationCount()
{
    auto session = Session();
    TStatement q(session.Db(), "SELECT COUNT(*) FROM cw_conversations");
    return q.Step() ? int(q.Int64(0)) : 0;
}

// ---- export

QStringList TCwConversationStorage::ExportLines(const TCwConversationRecord& R)
{
    using Model::Numbers::FormatFixed;
    using Model::Numbers::FormatInt;
    const QString rule = QString(68, u'=');
    const QString dash = QString(68, u'-');
    QStringList lines{rule, QStringLiteral("Quillhaven CW Conversation Transcript"), rule,
                      QStringLiteral("Title      : ") + R.Title,
                      QStringLiteral("Saved UTC  : ") + R.GetSavedUtcDisplay()};
    if (!R.Callsign.isEmpty())
        lines << QStringLiteral("Callsign   : ") + R.Callsign;
    // Band and mode appear only on this line, so a record without a frequency shows neither. The
    // three values go into one arg() call, which does not look for place markers inside a text it
    // has just inserted.
    if (R.FrequencyKHz > 0)
        lines << QStringLiteral("Frequency  : %1 kHz (%2 %3)").arg(FormatFixed(R.FrequencyKHz, 3), R.Band, R.Mode);
    lines << QStringLiteral("Speed      : RX %1 WPM / TX %2 WPM  |  Pitch %3 Hz")
                 .arg(FormatFixed(R.RxWpm, 1), FormatInt(R.TxWpm), FormatInt(R.PitchHz));
    if (R.LinkedContactId > 0)
        lines << QStringLiteral("Linked QSO : #") + FormatInt(R.LinkedContactId);
    if (!R.Notes.trimmed().isEmpty())
        lines << QStringLiteral("Notes      : ") + R.Notes.trimmed();
    // The transcript is a single entry whatever line breaks it contains; the export passes those
    // through unchanged and adds its own only between entries.
    lines << dash << R.TranscriptText << dash;
    return lines;
}

bool TCwConversationStorage::ExportConversationToTextFile(const TCwConversationRecord& ARecord,
                                                          const QString& AFilePath, QString* AError)
{
    // Lets each failure set the reason and return false in one statement. AError may be null, and
    // it is left untouched on success.
    const auto fail = [&](const QString& AReason) {
        if (AError)
            *AError = AReason;
        return false;
    };
    if (AFilePath.trimmed().isEmpty())
        return fail(QStringLiteral("No file name given."));
    const QString folder = QFileInfo(AFilePath).absolutePath();
    // mkpath also returns true when the folder already exists.
    if (!QDir().mkpath(folder))
        return fail(QStringLiteral("Cannot create the folder %1.").arg(QDir::toNativeSeparators(folder)));
    QByteArray bytes("\xEF\xBB\xBF");
    bytes += ExportLines(ARecord).join(QStringLiteral("\r\n")).toUtf8();
    bytes += "\r\n";
    // QSaveFile writes to a temporary file and puts it in place of the target in commit(). Any
    // return before that leaves an existing file at AFilePath as it was.
    QSaveFile file(AFilePath);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    // A short write counts as a failure too, so a partly written transcript never reaches
    // commit().
    if (file.write(bytes) != bytes.size())
        return fail(file.errorString());
    if (!file.commit())
        return fail(file.errorString());
    return true;
}

} // namespace Storage

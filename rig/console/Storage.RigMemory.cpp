/*
 * Keeps the radio memory presets in an SQLite table and holds each row to one set of repeater
 * rules on its way in and out. When the schema is set up, the table is created, missing columns
 * are added and rows with a lower RepeaterSchemaVer are rewritten, in that order. A save fills
 * defaults into the caller's preset, normalises it and binds it to an update or an insert inside
 * one transaction. A read maps the row by column name and normalises again, so values changed by
 * other means still come out within the rules. The clock behind the time stamps has its own lock,
 * apart from the store's session.
 */
#include "Storage.RigMemory.h"

#include "Model.BandActivity.h"
#include "Model.Numbers.h"
#include "Model.RigControl.Format.h"
#include "Model.RigControl.Tones.h"

#include <algorithm>
#include <cmath>

namespace Storage {

using namespace Model::RigControl;

namespace {

// Used for adding columns only; the SQL texts below spell the table name out, so a rename has to
// touch them too.
const char* const kTable = "RigMemoryPresets";

// Running this against an existing table changes nothing in it, so a new column belongs here for
// new files and in kAddedColumns for existing ones. RepeaterSchemaVer defaults to 1 here because a
// fresh table has no rows to migrate.
const char* const kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS RigMemoryPresets (
  Id INTEGER PRIMARY KEY AUTOINCREMENT,
  Name TEXT NOT NULL,
  FreqAHz INTEGER NOT NULL DEFAULT 14074000,
  FreqBHz INTEGER DEFAULT 0,
  Band TEXT DEFAULT '',
  ModeA TEXT DEFAULT 'USB',
  ModeB TEXT DEFAULT 'USB',
  FilterPreset INTEGER DEFAULT 1,
  PassbandHz INTEGER DEFAULT 2400,
  SplitEnabled INTEGER DEFAULT 0,
  RitEnabled INTEGER DEFAULT 0,
  RitOffsetHz INTEGER DEFAULT 0,
  XitEnabled INTEGER DEFAULT 0,
  XitOffsetHz INTEGER DEFAULT 0,
  PreampDb INTEGER DEFAULT 0,
  AttenuatorDb INTEGER DEFAULT 0,
  AgcMode INTEGER DEFAULT 5,
  NoiseBlanker INTEGER DEFAULT 0,
  NoiseReduction INTEGER DEFAULT 0,
  AutoNotch INTEGER DEFAULT 0,
  TunerOn INTEGER DEFAULT 0,
  AntennaPort TEXT DEFAULT 'ANT 1',
  DuplexShift TEXT DEFAULT 'SIMPLEX',
  RepeaterOffsetHz INTEGER DEFAULT 0,
  ToneMode INTEGER DEFAULT 0,
  CtcssToneHz REAL DEFAULT 100.0,
  RxCtcssToneHz REAL DEFAULT 100.0,
  ToneSqlEnabled INTEGER DEFAULT 0,
  DcsCode INTEGER DEFAULT 23,
  DcsPolarity TEXT DEFAULT 'NN',
  RepeaterSchemaVer INTEGER DEFAULT 1,
  PowerWatts REAL DEFAULT 100,
  RigModel TEXT DEFAULT '',
  Notes TEXT DEFAULT '',
  CreatedAtUTC TEXT DEFAULT '',
  UpdatedAtUTC TEXT DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_rigmem_freq ON RigMemoryPresets(FreqAHz);
)SQL";

// Columns added after the table first shipped, in the order they are added. An
// added RepeaterSchemaVer gives existing rows 0 (the migration picks them up), an
// added RxCtcssToneHz gives them 0 (the migration puts the transmit tone there).
struct TAddedColumn
{
    const char* Name;
    const char* Declaration;
};
constexpr TAddedColumn kAddedColumns[] = {
    {"Notes", "TEXT DEFAULT ''"},
    {"AntennaPort", "TEXT DEFAULT 'ANT 1'"},
    {"DuplexShift", "TEXT DEFAULT 'SIMPLEX'"},
    {"CtcssToneHz", "REAL DEFAULT 100.0"},
    {"ToneSqlEnabled", "INTEGER DEFAULT 0"},
    {"PowerWatts", "REAL DEFAULT 100"},
    {"RepeaterOffsetHz", "INTEGER DEFAULT 0"},
    {"ToneMode", "INTEGER DEFAULT 0"},
    {"RxCtcssToneHz", "REAL DEFAULT 0"},
    {"DcsCode", "INTEGER DEFAULT 23"},
    {"DcsPolarity", "TEXT DEFAULT 'NN'"},
    {"RepeaterSchemaVer", "INTEGER DEFAULT 0"},
};

// Rows with a lower number are picked up by MigrateLegacyRows, and each save or migration stamps
// this one. Raising it sends the rows already stored through the migration again, so the rewrite
// has to accept rows in the present form too.
constexpr int kRepeaterSchemaVersion = 1;

// Id is left out so that SQLite assigns it. The parameter for RepeaterSchemaVer is called
// :SchemaVer, here and in kUpdate, so that BindPreset serves both.
const char* const kInsert =
    "INSERT INTO RigMemoryPresets (Name, FreqAHz, FreqBHz, Band, ModeA, ModeB, FilterPreset, PassbandHz, "
    "SplitEnabled, RitEnabled, RitOffsetHz, XitEnabled, XitOffsetHz, PreampDb, AttenuatorDb, AgcMode, NoiseBlanker, "
    "NoiseReduction, AutoNotch, TunerOn, AntennaPort, DuplexShift, RepeaterOffsetHz, ToneMode, CtcssToneHz, "
    "RxCtcssToneHz, ToneSqlEnabled, DcsCode, DcsPolarity, RepeaterSchemaVer, PowerWatts, RigModel, Notes, "
    "CreatedAtUTC, UpdatedAtUTC) VALUES (:Name, :FreqAHz, :FreqBHz, :Band, :ModeA, :ModeB, :FilterPreset, "
    ":PassbandHz, :SplitEnabled, :RitEnabled, :RitOffsetHz, :XitEnabled, :XitOffsetHz, :PreampDb, :AttenuatorDb, "
    ":AgcMode, :NoiseBlanker, :NoiseReduction, :AutoNotch, :TunerOn, :AntennaPort, :DuplexShift, "
    ":RepeaterOffsetHz, :ToneMode, :CtcssToneHz, :RxCtcssToneHz, :ToneSqlEnabled, :DcsCode, :DcsPolarity, "
    ":SchemaVer, :PowerWatts, :RigModel, :Notes, :CreatedAtUTC, :UpdatedAtUTC);";

// Takes the parameters of kInsert except :CreatedAtUTC, which an update leaves as stored, and
// needs :Id besides.
const char* const kUpdate =
    "UPDATE RigMemoryPresets SET Name = :Name, FreqAHz = :FreqAHz, FreqBHz = :FreqBHz, Band = :Band, "
    "ModeA = :ModeA, ModeB = :ModeB, FilterPreset = :FilterPreset, PassbandHz = :PassbandHz, "
    "SplitEnabled = :SplitEnabled, RitEnabled = :RitEnabled, RitOffsetHz = :RitOffsetHz, XitEnabled = :XitEnabled, "
    "XitOffsetHz = :XitOffsetHz, PreampDb = :PreampDb, AttenuatorDb = :AttenuatorDb, AgcMode = :AgcMode, "
    "NoiseBlanker = :NoiseBlanker, NoiseReduction = :NoiseReduction, AutoNotch = :AutoNotch, TunerOn = :TunerOn, "
    "AntennaPort = :AntennaPort, DuplexShift = :DuplexShift, RepeaterOffsetHz = :RepeaterOffsetHz, "
    "ToneMode = :ToneMode, CtcssToneHz = :CtcssToneHz, RxCtcssToneHz = :RxCtcssToneHz, "
    "ToneSqlEnabled = :ToneSqlEnabled, DcsCode = :DcsCode, DcsPolarity = :DcsPolarity, "
    "RepeaterSchemaVer = :SchemaVer, PowerWatts = :PowerWatts, RigModel = :RigModel, Notes = :Notes, "
    "UpdatedAtUTC = :UpdatedAtUTC WHERE Id = :Id;";

// Only these two shifts carry a repeater offset; simplex and split count as unshifted.
bool IsMinusOrPlus(TRigDuplexMode AMode)
{
    return AMode == rdmMinus || AMode == rdmPlus;
}

// Both ends are included. The 0 that an added RxCtcssToneHz column gives to existing rows fails
// the test, which is how a tone that was never stored is recognised.
bool ToneInRange(double AHz)
{
    return AHz >= 60.0 && AHz <= 260.0;
}

// Goes from the code to its table index and back, so a positive input comes out as an entry of the
// DCS table. Zero and negative input give 23, the column's default.
std::int32_t NearestDcsCode(std::int32_t ACode)
{
    return ACode > 0 ? DcsCodeAt(DcsCodeIndex(ACode)) : 23;
}

// The repeater rules every written and read preset obeys. On write a simplex or
// split preset carries no offset; a read keeps what the row holds there.
void NormalizeRepeaterFields(TRigMemoryPreset& APreset, bool AForWrite)
{
    // Parsing the text and writing it back leaves one spelling per mode, and the parsed mode
    // decides below whether an offset is allowed.
    const TRigDuplexMode duplex = ParseDuplexMode(APreset.DuplexShift);
    APreset.DuplexShift = DuplexModeToText(duplex);
    if (APreset.RepeaterOffsetHz < 0)
        APreset.RepeaterOffsetHz = 0;
    // A simplex preset with an offset of 600000 is saved with 0, but a row that holds 600000 is
    // read back with it.
    if (!IsMinusOrPlus(duplex)) {
        if (AForWrite)
            APreset.RepeaterOffsetHz = 0;
    } else if (APreset.RepeaterOffsetHz < 1) {
        // A shift without an offset would send on the receive frequency, so the default for
        // FreqAHz fills the gap. FreqAHz must therefore be set before this runs.
        APreset.RepeaterOffsetHz = DefaultRepeaterOffsetHz(APreset.FreqAHz);
    }
    // The transmit tone is settled first because the receive tone falls back on it: 88.5 and 0
    // become 88.5 and 88.5, while 0 and 0 become 100.0 and 100.0.
    if (!ToneInRange(APreset.CtcssToneHz))
        APreset.CtcssToneHz = 100.0;
    if (!ToneInRange(APreset.RxCtcssToneHz))
        APreset.RxCtcssToneHz = APreset.CtcssToneHz;
    APreset.ToneMode = TRigToneMode(Model::Numbers::ClampLo<int>(APreset.ToneMode, rtmOff, rtmCross));
    // The flag can only switch tone squelch on while no tone mode is chosen. A preset with another
    // mode and the flag set keeps its mode and loses the flag on the next line.
    if (APreset.ToneMode == rtmOff && APreset.ToneSqlEnabled)
        APreset.ToneMode = rtmToneSql;
    // From here on the flag is derived from the mode, so the two can't disagree in a stored or
    // returned preset.
    APreset.ToneSqlEnabled = APreset.ToneMode == rtmToneSql;
    APreset.DcsCode = NearestDcsCode(APreset.DcsCode);
    APreset.DcsPolarity = NormalizeDcsPolarity(APreset.DcsPolarity);
}

// The band lookup takes kHz, so 14074000 Hz is passed as 14074.0.
QString BandOf(std::int64_t AFreqHz)
{
    return Model::BandActivity::BandFromFrequencyKHz(double(AFreqHz) / 1000.0);
}

// Binds what kInsert and kUpdate have in common; the caller adds :CreatedAtUTC or :Id. The preset
// must have been through NormalizeRepeaterFields, since the duplex text, tones and DCS fields are
// stored as they stand. Names, modes and the like are trimmed, but Notes keeps its blanks and line
// breaks. The update time comes from ANow, not from the preset.
void BindPreset(TStatement& q, const TRigMemoryPreset& p, const QDateTime& ANow)
{
    q.Bind(":Name", p.Name.trimmed())
        .Bind(":FreqAHz", p.FreqAHz)
        .Bind(":FreqBHz", p.FreqBHz)
        .Bind(":Band", p.Band.trimmed())
        .Bind(":ModeA", p.ModeA.trimmed())
        .Bind(":ModeB", p.ModeB.trimmed())
        .Bind(":FilterPreset", int(p.FilterPreset))
        .Bind(":PassbandHz", p.PassbandHz)
        .Bind(":SplitEnabled", p.SplitEnabled)
        .Bind(":RitEnabled", p.RitEnabled)
        .Bind(":RitOffsetHz", p.RitOffsetHz)
        .Bind(":XitEnabled", p.XitEnabled)
        .Bind(":XitOffsetHz", p.XitOffsetHz)
        .Bind(":PreampDb", p.PreampDb)
        .Bind(":AttenuatorDb", p.AttenuatorDb)
        .Bind(":AgcMode", int(p.AgcMode))
        .Bind(":NoiseBlanker", p.NoiseBlanker)
        .Bind(":NoiseReduction", p.NoiseReduction)
        .Bind(":AutoNotch", p.AutoNotch)
        .Bind(":TunerOn", p.TunerOn)
        .Bind(":AntennaPort", p.AntennaPort.trimmed())
        .Bind(":DuplexShift", p.DuplexShift)
        .Bind(":RepeaterOffsetHz", std::max<std::int64_t>(0, p.RepeaterOffsetHz))
        .Bind(":ToneMode", int(p.ToneMode))
        .Bind(":CtcssToneHz", p.CtcssToneHz)
        .Bind(":RxCtcssToneHz", p.RxCtcssToneHz)
        .Bind(":ToneSqlEnabled", p.ToneSqlEnabled)
        .Bind(":DcsCode", p.DcsCode)
        .Bind(":DcsPolarity", p.DcsPolarity)
        .Bind(":SchemaVer", kRepeaterSchemaVersion)
        .Bind(":PowerWatts", p.PowerWatts)
        .Bind(":RigModel", p.RigModel.trimmed())
        .Bind(":Notes", p.Notes)
        .Bind(":UpdatedAtUTC", TRigMemoryStorage::FormatTimestamp(ANow));
}

// Reads by column name, so the differing column order of a table that had columns added later
// doesn't matter.
TRigMemoryPreset ReadPresetRow(const TStatement& q)
{
    TRigMemoryPreset p;
    p.Id = q.Int64("Id");
    p.Name = q.Text("Name");
    p.FreqAHz = q.Int64("FreqAHz");
    p.FreqBHz = q.Int64("FreqBHz");
    p.Band = q.Text("Band");
    // Fills the band in the returned preset only; the row itself keeps its empty text until the
    // preset is saved.
    if (p.Band.isEmpty() && p.FreqAHz > 0)
        p.Band = BandOf(p.FreqAHz);
    p.ModeA = q.Text("ModeA");
    p.ModeB = q.Text("ModeB");
    // The stored number is limited to the range as 64 bits before the cast. Narrowing it first
    // could turn a huge value into one that looks valid. AgcMode and ToneMode below are read the
    // same way.
    p.FilterPreset = TRigFilterPreset(Model::Numbers::ClampLo<std::int64_t>(q.Int64("FilterPreset"), 0, 2));
    p.PassbandHz = q.Int("PassbandHz");
    p.SplitEnabled = q.Bool("SplitEnabled");
    p.RitEnabled = q.Bool("RitEnabled");
    p.RitOffsetHz = q.Int("RitOffsetHz");
    p.XitEnabled = q.Bool("XitEnabled");
    p.XitOffsetHz = q.Int("XitOffsetHz");
    p.PreampDb = q.Int("PreampDb");
    p.AttenuatorDb = q.Int("AttenuatorDb");
    p.AgcMode = TRigAgcMode(Model::Numbers::ClampLo<std::int64_t>(q.Int64("AgcMode"), 0, 5));
    p.NoiseBlanker = q.Bool("NoiseBlanker");
    p.NoiseReduction = q.Bool("NoiseReduction");
    p.AutoNotch = q.Bool("AutoNotch");
    p.TunerOn = q.Bool("TunerOn");
    p.AntennaPort = q.Text("AntennaPort");
    p.DuplexShift = q.Text("DuplexShift");
    p.RepeaterOffsetHz = q.Int64("RepeaterOffsetHz");
    p.ToneMode = TRigToneMode(Model::Numbers::ClampLo<std::int64_t>(q.Int64("ToneMode"), 0, 4));
    p.CtcssToneHz = q.Double("CtcssToneHz");
    p.RxCtcssToneHz = q.Double("RxCtcssToneHz");
    p.ToneSqlEnabled = q.Bool("ToneSqlEnabled");
    p.DcsCode = q.Int("DcsCode");
    p.DcsPolarity = q.Text("DcsPolarity");
    p.PowerWatts = q.Double("PowerWatts");
    p.RigModel = q.Text("RigModel");
    p.Notes = q.Text("Notes");
    p.CreatedAtUTC = TRigMemoryStorage::ParseTimestamp(q.Text("CreatedAtUTC"));
    p.UpdatedAtUTC = TRigMemoryStorage::ParseTimestamp(q.Text("UpdatedAtUTC"));
    // Runs last because the default offset needs FreqAHz and the receive tone needs the transmit
    // tone.
    NormalizeRepeaterFields(p, false);
    return p;
}

// Folds the case of AText only, so the caller must pass the filter in lower case already.
bool Contains(const QString& AText, const QString& ALowerFilter)
{
    return AText.toLower().contains(ALowerFilter);
}

} // namespace

// InitStore is called here and not left to the base constructor: a virtual call made while TStore
// is being constructed would not reach this class's CreateSchema, and the members it sets would
// not exist yet.
TRigMemoryStorage::TRigMemoryStorage(const QString& ACustomPath) : TStore(ACustomPath)
{
    InitStore();
}

TRigMemoryStorage::~TRigMemoryStorage() = default;

bool TRigMemoryStorage::SchemaWasUpgraded() const
{
    return FSchemaWasUpgraded;
}

// Holds the count of the last migration that found rows; an open with nothing to migrate leaves it
// as it was.
int TRigMemoryStorage::LastMigratedRowCount() const
{
    return FLastMigratedRowCount;
}

// An empty function brings the system clock back.
void TRigMemoryStorage::SetClock(std::function<QDateTime()> AClock)
{
    std::lock_guard g(FClockLock);
    FClock = std::move(AClock);
}

// The injected clock runs while FClockLock is held, so it must not call SetClock on the same
// store: the mutex is not recursive. Its result may be in another time zone, as it is converted
// here.
QDateTime TRigMemoryStorage::NowUtc() const
{
    std::lock_guard g(FClockLock);
    return FClock ? FClock().toUTC() : QDateTime::currentDateTimeUtc();
}

QString TRigMemoryStorage::FormatTimestamp(const QDateTime& AUtc)
{
    // An invalid time is stored as empty text, which ParseTimestamp turns back into an invalid
    // time.
    if (!AUtc.isValid())
        return QString();
    // The Z is a quoted literal and not worked out from the value, so the conversion to UTC has to
    // come before the formatting.
    return AUtc.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
}

QDateTime TRigMemoryStorage::ParseTimestamp(const QString& AText)
{
    const QString text = AText.trimmed();
    if (text.isEmpty())
        return QDateTime();
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid())
        return QDateTime();
    // A text without a zone letter is UTC as well.
    if (t.timeSpec() == Qt::LocalTime)
        t.setTimeSpec(Qt::UTC);
    // A text with an offset is converted: "2026-01-31T12:00:00+02:00" gives 10:00 UTC.
    return t.toUTC();
}

// The order matters: columns can only be added to an existing table, and the migration's SELECT
// names columns that an older table gets in the loop.
void TRigMemoryStorage::CreateSchema(TDatabase& ADb)
{
    ADb.Exec(kSchema);
    bool added = false;
    // The |= evaluates EnsureColumn for each entry. A short-circuiting || would stop adding
    // columns after the first one that was missing.
    for (const TAddedColumn& c : kAddedColumns)
        added |= ADb.EnsureColumn(QLatin1String(kTable), QLatin1String(c.Name), QLatin1String(c.Declaration));
    if (added)
        FSchemaWasUpgraded = true;
    MigrateLegacyRows(ADb);
}

// Works in two passes: the outdated rows are read and their new values worked out in memory, then
// all are written in one transaction. The version stamp is part of that write, so a second run
// finds nothing, and a failed run leaves the rows unstamped for the next open.
void TRigMemoryStorage::MigrateLegacyRows(TDatabase& ADb)
{
    // The new values of the columns the migration rewrites; the other columns, UpdatedAtUTC among
    // them, stay untouched.
    struct TLegacyRowPatch
    {
        std::int64_t Id = 0;
        QString DuplexShift;
        std::int64_t RepeaterOffsetHz = 0;
        int ToneModeOrd = 0;
        double CtcssToneHz = 100.0;
        double RxCtcssToneHz = 100.0;
        int ToneSqlInt = 0;
        std::int32_t DcsCode = 23;
        QString DcsPolarity;
    };
    QList<TLegacyRowPatch> patches;
    {
        // COALESCE is needed because NULL < 1 isn't true in SQL, so rows without a version would
        // be passed over. The enclosing block ends this SELECT before the updates begin.
        TStatement q(ADb, "SELECT Id, FreqAHz, ModeA, DuplexShift, CtcssToneHz, ToneSqlEnabled, RepeaterOffsetHz, "
                          "ToneMode, RxCtcssToneHz, DcsCode, DcsPolarity FROM RigMemoryPresets "
                          "WHERE COALESCE(RepeaterSchemaVer, 0) < :TargetVer;");
        q.Bind(":TargetVer", kRepeaterSchemaVersion);
        while (q.Step()) {
            TLegacyRowPatch r;
            r.Id = q.Int64("Id");
            const std::int64_t freq = q.Int64("FreqAHz");
            const TRigDuplexMode duplex = ParseDuplexMode(q.Text("DuplexShift"));
            const bool shifted = IsMinusOrPlus(duplex);
            r.DuplexShift = DuplexModeToText(duplex);
            const std::int64_t storedOffset = q.Int64("RepeaterOffsetHz");
            // Unlike a plain read, this drops the offset of an unshifted row for good. A shifted
            // row keeps a positive offset and otherwise gets the default for its frequency.
            r.RepeaterOffsetHz = !shifted ? 0 : (storedOffset > 0 ? storedOffset : DefaultRepeaterOffsetHz(freq));
            const double storedTx = q.Double("CtcssToneHz");
            r.CtcssToneHz = ToneInRange(storedTx) ? storedTx : 100.0;
            const double storedRx = q.Double("RxCtcssToneHz");
            r.RxCtcssToneHz = ToneInRange(storedRx) ? storedRx : r.CtcssToneHz;
            // A mode of 1 to 4 is taken as stored. 0 is also what a newly added column holds, so
            // it proves nothing and the older fields decide. The squelch flag comes first. Failing
            // that, an FM row with a shift and a tone other than 100.0 is taken to send that tone:
            // minus shift with 88.5 gives rtmToneEnc. With 100.0 it stays off, because that is the
            // column's default and shows no choice. The raw storedTx is tested, not the corrected
            // tone.
            const std::int64_t storedToneMode = q.Int64("ToneMode");
            if (storedToneMode >= 1 && storedToneMode <= 4)
                r.ToneModeOrd = int(storedToneMode);
            else if (q.Int64("ToneSqlEnabled") != 0)
                r.ToneModeOrd = rtmToneSql;
            else if (shifted && q.Text("ModeA").trimmed().toUpper().startsWith(QLatin1String("FM")) &&
                     storedTx >= 67.0 && std::abs(storedTx - 100.0) > 0.05)
                r.ToneModeOrd = rtmToneEnc;
            else
                r.ToneModeOrd = rtmOff;
            r.ToneSqlInt = r.ToneModeOrd == rtmToneSql ? 1 : 0;
            r.DcsCode = NearestDcsCode(q.Int("DcsCode"));
            r.DcsPolarity = NormalizeDcsPolarity(q.Text("DcsPolarity"));
            patches.append(r);
        }
    }
    // An open with no outdated rows ends here without starting a write transaction.
    if (patches.isEmpty())
        return;
    TTransaction tx(ADb);
    for (const TLegacyRowPatch& r : patches) {
        TStatement u(ADb, "UPDATE RigMemoryPresets SET DuplexShift = :DuplexShift, RepeaterOffsetHz = "
                          ":RepeaterOffsetHz, ToneMode = :ToneMode, CtcssToneHz = :CtcssToneHz, RxCtcssToneHz = "
                          ":RxCtcssToneHz, ToneSqlEnabled = :ToneSqlEnabled, DcsCode = :DcsCode, DcsPolarity = "
                          ":DcsPolarity, RepeaterSchemaVer = :SchemaVer WHERE Id = :Id;");
        u.Bind(":DuplexShift", r.DuplexShift)
            .Bind(":RepeaterOffsetHz", r.RepeaterOffsetHz)
            .Bind(":ToneMode", r.ToneModeOrd)
            .Bind(":CtcssToneHz", r.CtcssToneHz)
            .Bind(":RxCtcssToneHz", r.RxCtcssToneHz)
            .Bind(":ToneSqlEnabled", r.ToneSqlInt)
            .Bind(":DcsCode", r.DcsCode)
            .Bind(":DcsPolarity", r.DcsPolarity)
            .Bind(":SchemaVer", kRepeaterSchemaVersion)
            .Bind(":Id", r.Id);
        u.Exec();
    }
    tx.Commit();
    // Set after the commit, so a migration that failed isn't reported as done.
    FSchemaWasUpgraded = true;
    FLastMigratedRowCount = int(patches.size());
}

std::int64_t TRigMemoryStorage::SavePreset(TRigMemoryPreset& APreset)
{
    // One clock reading serves both stamps, so a new preset has equal creation and update times.
    // The changes to APreset from here to the session stay in the caller's object even if the
    // database work then fails.
    const QDateTime now = NowUtc();
    if (!APreset.CreatedAtUTC.isValid())
        APreset.CreatedAtUTC = now;
    APreset.UpdatedAtUTC = now;
    // The band comes before the name because a blank name is built from it.
    if (APreset.Band.trimmed().isEmpty() && APreset.FreqAHz > 0)
        APreset.Band = BandOf(APreset.FreqAHz);
    if (APreset.Name.trimmed().isEmpty())
        APreset.Name = QStringLiteral("%1 %2 %3").arg(APreset.Band, APreset.ModeA, FormatFreqMHz(APreset.FreqAHz));
    NormalizeRepeaterFields(APreset, true);

    // Declared before the transaction, so it is destroyed after it: a rollback on an exception
    // still has its session.
    auto s = Session();
    TDatabase& db = s.Db();
    TTransaction tx(db);
    bool stored = false;
    if (APreset.Id >= 1) {
        TStatement q(db, kUpdate);
        BindPreset(q, APreset, now);
        q.Bind(":Id", APreset.Id);
        q.Exec();
        // SQLite counts the rows an UPDATE matched, even when their values stay the same. Saving
        // an unchanged preset is therefore not mistaken for a missing row.
        stored = db.Changes() > 0;
    }
    if (!stored) {
        TStatement q(db, kInsert);
        BindPreset(q, APreset, now);
        // A preset inserted again because its row was gone keeps its first creation time, as only
        // an invalid one was replaced above.
        q.Bind(":CreatedAtUTC", FormatTimestamp(APreset.CreatedAtUTC));
        q.Exec();
        // Read within the same session, right after the insert, so the number belongs to this row.
        APreset.Id = db.LastInsertRowId();
    }
    tx.Commit();
    return APreset.Id;
}

QList<TRigMemoryPreset> TRigMemoryStorage::GetPresets(const QString& AFilter)
{
    QList<TRigMemoryPreset> all;
    {
        // The block releases the session before the filtering, which needs no database.
        auto s = Session();
        TStatement q(s.Db(), "SELECT * FROM RigMemoryPresets ORDER BY FreqAHz ASC, Id ASC;");
        all.reserve(32);
        while (q.Step())
            all.append(ReadPresetRow(q));
    }
    const QString filter = AFilter.trimmed().toLower();
    if (filter.isEmpty())
        return all;
    QList<TRigMemoryPreset> kept;
    // The filter runs here and not in SQL because some of the searched texts, such as the repeater
    // and radio summaries, are built by the preset and have no column. One match is enough, and
    // the order of the query is kept.
    for (const TRigMemoryPreset& p : all) {
        if (Contains(p.Name, filter) || Contains(p.GetFreqAMHzText(), filter) || Contains(p.Band, filter) ||
            Contains(p.ModeA, filter) || Contains(p.GetRepeaterSummaryText(false), filter) ||
            Contains(p.GetRadioSummaryText(), filter) || Contains(p.Notes, filter))
            kept.append(p);
    }
    return kept;
}

bool TRigMemoryStorage::GetPresetById(std::int64_t AId, TRigMemoryPreset& APreset)
{
    APreset = TRigMemoryPreset();
    if (AId <= 0)
        return false;
    auto s = Session();
    TStatement q(s.Db(), "SELECT * FROM RigMemoryPresets WHERE Id = :Id;");
    q.Bind(":Id", AId);
    if (!q.Step())
        return false;
    APreset = ReadPresetRow(q);
    return true;
}

bool TRigMemoryStorage::DeletePreset(std::int64_t AId)
{
    if (AId <= 0)
        return false;
    auto s = Session();
    TStatement q(s.Db(), "DELETE FROM RigMemoryPresets WHERE Id = :Id;");
    q.Bind(":Id", AId);
    q.Exec();
    // Read in the same session, so the count is that of this DELETE.
    return s.Db().Changes() > 0;
}

int TRigMemoryStorage::GetCount()
{
    auto s = Session();
    TStatement q(s.Db(), "SELECT COUNT(*) AS Total FROM RigMemoryPresets;");
    return q.Step() ? q.Int("Total") : 0;
}

} // namespace Storage

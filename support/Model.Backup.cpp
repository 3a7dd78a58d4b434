/*
 * Converts backup records to text and back: display strings, archive base names, and the JSON of
 * the manifest and the operation history. Each JSON builder has a parser that looks up the same
 * key names, and both documents carry their times through FormatIsoUtcMs and ParseIsoUtc. The
 * parsers report no errors: a document that does not parse yields no data, and a missing field
 * gets an empty or default value or keeps what the record held. The functions work on strings and
 * byte arrays handed to them, so reading and writing the files is left to the caller.
 */
#include "Model.Backup.h"

#include "App.Paths.h"
#include "Model.Json.h"
#include "Model.OrderedJson.h"

#include <QLocale>

#include <algorithm>
#include <climits>

namespace Model::Backup {

namespace {

// The C locale keeps the decimal separator a dot whatever the user's regional settings are.
QString Fixed(double AValue, int ADecimals)
{
    return QLocale::c().toString(AValue, 'f', ADecimals);
}

// Fills with zeros on the left and never cuts: 7 at width 3 gives "007", while 1234 at width 3
// stays "1234".
QString Pad(int AValue, int AWidth)
{
    return QStringLiteral("%1").arg(AValue, AWidth, 10, QLatin1Char('0'));
}

// An integer count as written: a JSON number without fraction or exponent.
bool ReadCount(const Json::TJsonValue& AObject, QStringView AKey, int& ACount)
{
    // On a false result ACount is left untouched, so a caller that ignores the result keeps its
    // earlier value.
    const Json::TJsonValue* v = AObject.Find(AKey);
    if (!v || !v->IsNumber())
        return false;
    const std::optional<std::int64_t> n = v->AsInt64();
    // The range is checked in 64 bits before the cast, since narrowing a larger value to int would
    // change it.
    if (!n || *n < INT32_MIN || *n > INT32_MAX)
        return false;
    ACount = int(*n);
    return true;
}

// A missing key and a value that is not a string both give an empty text, so callers cannot tell
// them apart.
QString TextOf(const Json::TJsonValue& AObject, QStringView AKey)
{
    const Json::TJsonValue* v = AObject.Find(AKey);
    return v && v->IsString() ? v->Text() : QString();
}

} // namespace

QString TBackupCounts::BuildCompactSummary(bool AIncludesAudio) const
{
    // With 120 contacts, 8 memories, 3 rig files and 5 recordings this gives "120 QSOs | 8 Mem | 3
    // Rigs | 5 WAVs"; without audio the last part reads "Audio Excluded" and the WAV count is not
    // shown.
    const QString head = QStringLiteral("%1 QSOs | %2 Mem | %3 Rigs | ").arg(Contacts).arg(Memories).arg(RigIniFiles);
    return AIncludesAudio ? head + QStringLiteral("%1 WAVs").arg(AudioWavFiles) : head + QStringLiteral("Audio Excluded");
}

QString TBackupArchiveInfo::GetCreatedUtcText() const { return FormatDisplayUtc(CreatedUtc); }
QString TBackupArchiveInfo::GetSizeText() const { return FormatByteSize(FileSizeBytes); }

QString TBackupArchiveInfo::GetStatusBadgeText() const
{
    // There is no default label, so a status value outside the four falls through to "UNKNOWN"
    // below.
    switch (Status) {
    case TBackupArchiveStatus::basValid: return QStringLiteral("VALID");
    case TBackupArchiveStatus::basValidNoAudio: return QStringLiteral("NO AUDIO");
    case TBackupArchiveStatus::basAutoSafety: return QStringLiteral("SAFETY");
    case TBackupArchiveStatus::basCorrupt: return QStringLiteral("CORRUPT");
    }
    return QStringLiteral("UNKNOWN");
}

QString TBackupArchiveInfo::GetSummaryText() const
{
    // IsValid decides first: an error message on a valid archive is not shown, and the generic
    // text appears only when an invalid one has no message.
    if (IsValid)
        return Counts.BuildCompactSummary(IncludesAudio);
    if (!ErrorMessage.isEmpty())
        return QStringLiteral("Invalid ZIP: ") + ErrorMessage;
    return QStringLiteral("Corrupt or unreadable archive");
}

QString TBackupHistoryEntry::GetTimestampUtcText() const { return FormatDisplayUtc(TimestampUtc); }
QString TBackupHistoryEntry::GetOperationText() const { return BackupOperationToText(Operation); }
QString TBackupHistoryEntry::GetResultText() const { return Success ? QStringLiteral("OK") : QStringLiteral("FAILED"); }
QString TBackupHistoryEntry::GetSizeText() const
{
    // An unknown or zero size shows as a dash here, where FormatByteSize alone would print "0 B".
    return ArchiveSizeBytes <= 0 ? QStringLiteral("-") : FormatByteSize(ArchiveSizeBytes);
}

// Units step by 1024, with one decimal for KB and two for MB and GB: 1536 gives "1.5 KB" and
// 1572864 gives "1.50 MB".
QString FormatByteSize(std::int64_t ABytes)
{
    if (ABytes <= 0)
        return QStringLiteral("0 B");
    if (ABytes < 1024)
        return QString::number(ABytes) + QStringLiteral(" B");
    // The limit is one byte below 1 MB and is tested before rounding, so 1048575 prints as "1024.0
    // KB" and 1048576 as "1.00 MB".
    if (ABytes <= 1048575)
        return Fixed(double(ABytes) / 1024.0, 1) + QStringLiteral(" KB");
    if (ABytes <= 1073741823)
        return Fixed(double(ABytes) / 1048576.0, 2) + QStringLiteral(" MB");
    return Fixed(double(ABytes) / 1073741824.0, 2) + QStringLiteral(" GB");
}

// These words are also stored in the history JSON and matched by BackupOperationFromText, so
// changing one makes entries already written with it read back as BACKUP.
QString BackupOperationToText(TBackupOperationKind AKind)
{
    switch (AKind) {
    case TBackupOperationKind::bokBackup: return QStringLiteral("BACKUP");
    case TBackupOperationKind::bokExport: return QStringLiteral("EXPORT");
    case TBackupOperationKind::bokImport: return QStringLiteral("IMPORT");
    case TBackupOperationKind::bokSafetyBackup: return QStringLiteral("SAFETY");
    case TBackupOperationKind::bokRestore: return QStringLiteral("RESTORE");
    case TBackupOperationKind::bokDelete: return QStringLiteral("DELETE");
    case TBackupOperationKind::bokPurge: return QStringLiteral("PURGE");
    case TBackupOperationKind::bokVerify: return QStringLiteral("VERIFY");
    }
    return QStringLiteral("BACKUP");
}

// Inverts BackupOperationToText by trying each kind in turn, so the two cannot drift apart. Case
// and outer blanks are ignored: " delete " gives bokDelete. Unknown or empty text gives bokBackup.
TBackupOperationKind BackupOperationFromText(const QString& AText)
{
    const QString t = AText.trimmed().toUpper();
    // The loop covers only the values from bokBackup to bokVerify; a kind numbered outside that
    // range would be written but not recognised on reading.
    for (int k = int(TBackupOperationKind::bokBackup); k <= int(TBackupOperationKind::bokVerify); ++k)
        if (BackupOperationToText(TBackupOperationKind(k)) == t)
            return TBackupOperationKind(k);
    return TBackupOperationKind::bokBackup;
}

QString GetSourcePlatformText()
{
    return QStringLiteral("Linux x64");
}

// Reduces a label to ASCII letters, digits, '-' and '_' for use in a file name. Spaces become
// underscores and other characters are dropped: "Field Day / 2024" becomes "Field_Day__2024" and
// then "Field_Day_2024". The result is empty when no character survives.
QString SanitizeBackupLabel(const QString& ALabel)
{
    QString out;
    for (const QChar c : ALabel.trimmed()) {
        // The limit counts characters kept, not characters read, and applies before underscores
        // are merged, so the final label can be shorter than 28.
        if (out.size() >= 28)
            break;
        const char16_t u = c.unicode();
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '_')
            out += c;
        else if (u == ' ')
            out += QLatin1Char('_');
    }
    // One pass only halves a run, for example four underscores to two, so it repeats until no pair
    // is left.
    while (out.contains(QLatin1String("__")))
        out.replace(QLatin1String("__"), QLatin1String("_"));
    return out.trimmed();
}

// Year-first, zero-padded digits make names with the same prefix sort by time. The resolution is
// one second, so two calls within the same second give the same text.
QString FileTimeStamp(const QDateTime& AUtc)
{
    return AUtc.toUTC().toString(QStringLiteral("yyyyMMdd_HHmmss"));
}

// Joins prefix, time stamp and, for an ordinary backup only, the cleaned label; a safety archive
// ignores ALabel. No file extension is added.
QString ManagedArchiveBaseName(const QDateTime& AUtc, const QString& ALabel, bool AIsAutoSafety)
{
    QString base = (AIsAutoSafety ? KSafetyPrefix : KBackupPrefix) + FileTimeStamp(AUtc);
    if (!AIsAutoSafety) {
        const QString label = SanitizeBackupLabel(ALabel);
        if (!label.isEmpty())
            base += QLatin1Char('_') + label;
    }
    return base;
}

bool IsSafetyArchiveName(const QString& AFileName)
{
    return AFileName.startsWith(KSafetyPrefix, Qt::CaseInsensitive);
}

// Builds a fixed-width form from the numeric fields, such as "2024-03-09T07:05:02.040Z"; the
// milliseconds always take three digits.
QString FormatIsoUtcMs(const QDateTime& AUtc)
{
    const QDateTime t = AUtc.toUTC();
    const QDate d = t.date();
    const QTime tm = t.time();
    return Pad(d.year(), 4) + QLatin1Char('-') + Pad(d.month(), 2) + QLatin1Char('-') + Pad(d.day(), 2) +
           QLatin1Char('T') + Pad(tm.hour(), 2) + QLatin1Char(':') + Pad(tm.minute(), 2) + QLatin1Char(':') +
           Pad(tm.second(), 2) + QLatin1Char('.') + Pad(tm.msec(), 3) + QLatin1Char('Z');
}

// Returns an invalid QDateTime for empty or unreadable text. An explicit offset is honoured, so
// "2024-03-09T07:05:02+02:00" becomes 05:05:02 UTC, while the same text without the offset stays
// 07:05:02 UTC.
QDateTime ParseIsoUtc(const QString& AText)
{
    const QString s = AText.trimmed();
    if (s.isEmpty())
        return {};
    QDateTime t = QDateTime::fromString(s, Qt::ISODateWithMs);
    if (!t.isValid())
        return {};
    // A time without an offset is taken as UTC, as every writer of these files means it.
    if (t.timeSpec() == Qt::LocalTime)
        t = QDateTime(t.date(), t.time(), Qt::UTC);
    return t.toUTC();
}

QString FormatDisplayUtc(const QDateTime& AUtc)
{
    if (!AUtc.isValid())
        return QStringLiteral("--");
    return AUtc.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QLatin1Char('Z');
}

// Sorts an archive entry by its path alone. Backslashes, leading slashes and letter case are
// evened out first, so "\Rigs\A.INI" is compared as "rigs/a.ini". Only the comparison copy
// changes; AName keeps its spelling.
TEntryKind ClassifyEntryName(const QString& AName)
{
    QString n = AName;
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (n.startsWith(QLatin1Char('/')))
        n.remove(0, 1);
    n = n.toLower();
    if (n == QLatin1String("manifest.json"))
        return TEntryKind::Manifest;
    if (n == QLatin1String("db/quillhaven.db") || n == QLatin1String("quillhaven.db"))
        return TEntryKind::Database;
    // This must come before the plain "rigs/" test, which would also match these paths and count
    // rig backups as live rig files.
    if (n.startsWith(QLatin1String("rigs/backups/")) && n.endsWith(QLatin1String(".ini")))
        return TEntryKind::RigBackupIni;
    if (n.startsWith(QLatin1String("rigs/")) && n.endsWith(QLatin1String(".ini")))
        return TEntryKind::RigIni;
    if (n.startsWith(QLatin1String("recordings/")) && n.endsWith(QLatin1String(".wav")))
        return TEntryKind::Wav;
    return TEntryKind::Other;
}

// Keys appear in the order written here, each Key call followed by its value. ParseManifestJson
// finds fields by these exact names, so a rename has to be made in both.
QByteArray BuildManifestJson(const QDateTime& ACreatedUtc, bool AIncludesAudio, bool AIsAutoSafety,
                             const QString& ALabelNote, const QString& AActiveCallsign, const TBackupCounts& ACounts)
{
    OrderedJson::TJsonWriter w(2);
    w.BeginObject();
    w.Key(QStringLiteral("schemaVersion"));
    w.Int(1);
    w.Key(QStringLiteral("appName"));
    w.String(QStringLiteral("Quillhaven"));
    w.Key(QStringLiteral("appVersion"));
    w.String(App::Paths::GetAppVersion());
    w.Key(QStringLiteral("createdUtc"));
    w.String(FormatIsoUtcMs(ACreatedUtc));
    w.Key(QStringLiteral("sourcePlatform"));
    w.String(GetSourcePlatformText());
    w.Key(QStringLiteral("activeCallsign"));
    w.String(AActiveCallsign.trimmed());
    w.Key(QStringLiteral("includesAudio"));
    w.Bool(AIncludesAudio);
    w.Key(QStringLiteral("isAutoSafety"));
    w.Bool(AIsAutoSafety);
    w.Key(QStringLiteral("labelNote"));
    w.String(ALabelNote.trimmed());
    w.Key(QStringLiteral("counts"));
    w.BeginObject();
    // These names pair with the ReadCount calls in ParseManifestJson; a new count needs an entry
    // in both places.
    const std::pair<const char*, int> counts[] = {
        {"contacts", ACounts.Contacts},          {"memories", ACounts.Memories},
        {"callsigns", ACounts.Callsigns},        {"locations", ACounts.Locations},
        {"services", ACounts.Services},          {"rigIniFiles", ACounts.RigIniFiles},
        {"rigBackupFiles", ACounts.RigBackupFiles}, {"audioRecordings", ACounts.AudioRecordings},
        {"audioWavFiles", ACounts.AudioWavFiles},
    };
    for (const auto& [key, value] : counts) {
        w.Key(QString::fromLatin1(key));
        w.Int(value);
    }
    w.EndObject();
    w.EndObject();
    return w.Text().toUtf8();
}

// Fills AInfo from the manifest and returns early, leaving it unchanged, when the bytes are empty,
// do not parse or are not an object. Once an object is found, the four text fields are overwritten
// even if absent, but the date, the flags and the counts change only when a usable value is
// present.
void ParseManifestJson(const QByteArray& ABytes, TBackupArchiveInfo& AInfo)
{
    if (ABytes.isEmpty())
        return;
    const std::optional<Json::TJsonValue> doc = Json::Parse(QString::fromUtf8(ABytes));
    if (!doc || !doc->IsObject())
        return;
    const Json::TJsonValue& m = *doc;
    if (const Json::TJsonValue* c = m.Find(u"createdUtc"); c && c->IsString() && !c->Text().isEmpty()) {
        const QDateTime t = ParseIsoUtc(c->Text());
        // An unreadable date keeps the CreatedUtc the caller had already set.
        if (t.isValid())
            AInfo.CreatedUtc = t;
    }
    AInfo.SourcePlatform = TextOf(m, u"sourcePlatform");
    AInfo.AppVersion = TextOf(m, u"appVersion");
    AInfo.ActiveCallsign = TextOf(m, u"activeCallsign");
    AInfo.LabelNote = TextOf(m, u"labelNote");
    if (const Json::TJsonValue* v = m.Find(u"includesAudio"); v && v->Kind() == Json::TJsonKind::Bool)
        AInfo.IncludesAudio = v->AsBool();
    if (const Json::TJsonValue* v = m.Find(u"isAutoSafety"); v && v->Kind() == Json::TJsonKind::Bool)
        AInfo.IsAutoSafety = v->AsBool();
    if (const Json::TJsonValue* c = m.Find(u"counts"); c && c->IsObject()) {
        TBackupCounts& n = AInfo.Counts;
        // Each count is read independently, so one missing or malformed number does not stop the
        // others.
        ReadCount(*c, u"contacts", n.Contacts);
        ReadCount(*c, u"memories", n.Memories);
        ReadCount(*c, u"callsigns", n.Callsigns);
        ReadCount(*c, u"locations", n.Locations);
        ReadCount(*c, u"services", n.Services);
        ReadCount(*c, u"rigIniFiles", n.RigIniFiles);
        ReadCount(*c, u"rigBackupFiles", n.RigBackupFiles);
        ReadCount(*c, u"audioRecordings", n.AudioRecordings);
        ReadCount(*c, u"audioWavFiles", n.AudioWavFiles);
    }
}

QByteArray BuildHistoryJson(const std::vector<TBackupHistoryEntry>& AEntries)
{
    OrderedJson::TJsonWriter w(2);
    w.BeginArray();
    // Keeps the first entries and drops the rest, so the caller must put those worth keeping at
    // the front of the list.
    const std::size_t n = std::min<std::size_t>(AEntries.size(), KMaxHistoryEntries);
    for (std::size_t i = 0; i < n; ++i) {
        const TBackupHistoryEntry& e = AEntries[i];
        w.BeginObject();
        w.Key(QStringLiteral("timestampUtc"));
        w.String(FormatIsoUtcMs(e.TimestampUtc));
        w.Key(QStringLiteral("operation"));
        w.String(BackupOperationToText(e.Operation));
        w.Key(QStringLiteral("success"));
        w.Bool(e.Success);
        w.Key(QStringLiteral("archiveFileName"));
        w.String(e.ArchiveFileName);
        w.Key(QStringLiteral("archiveSizeBytes"));
        w.Int(e.ArchiveSizeBytes);
        w.Key(QStringLiteral("details"));
        w.String(e.Details);
        w.EndObject();
    }
    w.EndArray();
    return w.Text().toUtf8();
}

// Returns the entries in file order and applies no limit on their number. Blank text, a parse
// failure or a document that is not an array gives an empty list.
std::vector<TBackupHistoryEntry> ParseHistoryJson(const QByteArray& ABytes)
{
    std::vector<TBackupHistoryEntry> out;
    const QString text = QString::fromUtf8(ABytes);
    if (text.trimmed().isEmpty())
        return out;
    const std::optional<Json::TJsonValue> doc = Json::Parse(text);
    if (!doc || !doc->IsArray())
        return out;
    for (const Json::TJsonValue& item : doc->Items()) {
        // A stray element is skipped by itself, so the entries around it survive.
        if (!item.IsObject())
            continue;
        TBackupHistoryEntry e;
        if (const Json::TJsonValue* t = item.Find(u"timestampUtc"); t && t->IsString())
            e.TimestampUtc = ParseIsoUtc(t->Text());
        if (const Json::TJsonValue* v = item.Find(u"operation"))
            e.Operation = BackupOperationFromText(v->Text());
        if (const Json::TJsonValue* v = item.Find(u"success"))
            e.Success = v->AsBool();
        e.ArchiveFileName = TextOf(item, u"archiveFileName");
        // A size that cannot be read as an integer becomes 0, which GetSizeText shows as a dash.
        if (const Json::TJsonValue* v = item.Find(u"archiveSizeBytes"))
            e.ArchiveSizeBytes = v->AsInt64().value_or(0);
        e.Details = TextOf(item, u"details");
        out.push_back(std::move(e));
    }
    return out;
}

} // namespace Model::Backup

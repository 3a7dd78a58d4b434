/*
 * Pins the texts, names and JSON formats of the backup model by passing literals to free functions
 * and comparing the results with literals, so a change in rounding, wording or key order fails
 * here. Manifest and history JSON are built and then parsed back, and both parsers also get broken
 * input, which they must skip instead of failing on. The tests share no state and need no
 * database, but one of them starts the jq program.
 */
#include "Model.Backup.h"
#include "Support.TestValues.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Model::Backup;

namespace {

using Support::Utc;

} // namespace

// The unit is chosen from the raw byte count before rounding: 1048575 is one below a megabyte, so
// it stays in KB and 1023.999 rounds up to "1024.0 KB". KB gets one decimal, MB and GB get two,
// and a negative size reads as zero.
TEST(BackupTexts, ByteSizesAtEveryBoundary)
{
    const std::pair<std::int64_t, const char*> cases[] = {
        {-5, "0 B"},           {0, "0 B"},           {1023, "1023 B"},           {1024, "1.0 KB"},
        {1048575, "1024.0 KB"}, {1048576, "1.00 MB"}, {1073741823, "1024.00 MB"}, {1073741824, "1.00 GB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(FormatByteSize(bytes), QString::fromLatin1(text)) << bytes;
}

TEST(BackupTexts, OperationsRoundTripAndUnknownIsBackup)
{
    // The loop ends at bokVerify by value, so a kind added after it is not covered until this
    // bound moves.
    for (int k = 0; k <= int(TBackupOperationKind::bokVerify); ++k) {
        const auto kind = TBackupOperationKind(k);
        // The leading blanks and the lower case show that parsing trims the text and ignores case.
        EXPECT_EQ(BackupOperationFromText(QStringLiteral("  ") + BackupOperationToText(kind).toLower()), kind);
    }
    EXPECT_EQ(BackupOperationToText(TBackupOperationKind::bokSafetyBackup), QStringLiteral("SAFETY"));
    // Only a whole word matches. "RESTORED" merely begins with a known text, so it falls back to
    // bokBackup like any other unknown word.
    EXPECT_EQ(BackupOperationFromText(QStringLiteral("RESTORED")), TBackupOperationKind::bokBackup);
}

TEST(BackupTexts, SummariesBadgesAndTimes)
{
    // One object is changed step by step from here on, so each expectation depends on the fields
    // set above it.
    TBackupArchiveInfo info;
    info.Counts.Contacts = 12;
    info.Counts.Memories = 3;
    info.Counts.RigIniFiles = 161;
    info.Counts.AudioWavFiles = 2;
    info.IsValid = true;
    info.IncludesAudio = true;
    EXPECT_EQ(info.GetSummaryText(), QStringLiteral("12 QSOs | 3 Mem | 161 Rigs | 2 WAVs"));
    // The WAV count is still 2, but without audio the summary shows the exclusion instead of the
    // number.
    info.IncludesAudio = false;
    EXPECT_EQ(info.GetSummaryText(), QStringLiteral("12 QSOs | 3 Mem | 161 Rigs | Audio Excluded"));
    // Validity is checked before the counts. While ErrorMessage is empty a general text is used,
    // and once it is set it follows "Invalid ZIP: ".
    info.IsValid = false;
    EXPECT_EQ(info.GetSummaryText(), QStringLiteral("Corrupt or unreadable archive"));
    info.ErrorMessage = QStringLiteral("Truncated or empty file");
    EXPECT_EQ(info.GetSummaryText(), QStringLiteral("Invalid ZIP: Truncated or empty file"));
    EXPECT_EQ(info.GetStatusBadgeText(), QStringLiteral("CORRUPT"));
    // The badge follows Status alone: IsValid is still false here, yet the text changes to NO
    // AUDIO.
    info.Status = TBackupArchiveStatus::basValidNoAudio;
    EXPECT_EQ(info.GetStatusBadgeText(), QStringLiteral("NO AUDIO"));

    // CreatedUtc has not been set yet, and an invalid time shows as dashes. Once set, the display
    // text drops the 123 ms that the ISO form keeps.
    EXPECT_EQ(info.GetCreatedUtcText(), QStringLiteral("--"));
    info.CreatedUtc = Utc(2024, 3, 5, 14, 7, 9, 123);
    EXPECT_EQ(info.GetCreatedUtcText(), QStringLiteral("2024-03-05 14:07:09Z"));
    EXPECT_EQ(FormatIsoUtcMs(info.CreatedUtc), QStringLiteral("2024-03-05T14:07:09.123Z"));

    // A fresh entry reads as a failed operation without a size, so whoever fills one has to set
    // Success explicitly.
    TBackupHistoryEntry e;
    EXPECT_EQ(e.GetSizeText(), QStringLiteral("-"));
    EXPECT_EQ(e.GetResultText(), QStringLiteral("FAILED"));
}

TEST(BackupNames, LabelSanitiserAndArchiveNames)
{
    // Letters, digits and hyphens stay, a run of blanks becomes one underscore, and everything
    // else is dropped, accented letters included. The result is cut at 28 characters: the
    // 40-letter label keeps its 26 small letters plus "AB".
    const std::pair<const char*, const char*> labels[] = {
        {"Pre Field-Day #2 (clean)", "Pre_Field-Day_2_clean"},
        {"  #!?.,;  ", ""},
        {"a  b", "a_b"},
        {"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN", "abcdefghijklmnopqrstuvwxyzAB"},
        {"Auto Backup on Exit", "Auto_Backup_on_Exit"},
        {"caf\xc3\xa9 r\xc3\xa9glage", "caf_rglage"},
    };
    for (const auto& [in, out] : labels)
        EXPECT_EQ(SanitizeBackupLabel(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;

    const QDateTime t = Utc(2024, 3, 5, 14, 7, 9);
    EXPECT_EQ(ManagedArchiveBaseName(t, QStringLiteral("Pre Field-Day"), false),
              QStringLiteral("Quillhaven_Backup_20240305_140709_Pre_Field-Day"));
    // "!!!" sanitises to nothing, and then the underscore before the label must go too.
    EXPECT_EQ(ManagedArchiveBaseName(t, QStringLiteral("!!!"), false), QStringLiteral("Quillhaven_Backup_20240305_140709"));
    // A safety name ignores the label, so its prefix alone identifies it. IsSafetyArchiveName
    // matches that prefix in any case.
    EXPECT_EQ(ManagedArchiveBaseName(t, QStringLiteral("label"), true),
              QStringLiteral("Quillhaven_PreRestore_Safety_20240305_140709"));
    EXPECT_TRUE(IsSafetyArchiveName(QStringLiteral("quillhaven_prerestore_safety_x.zip")));
    EXPECT_FALSE(IsSafetyArchiveName(QStringLiteral("Quillhaven_Backup_x.zip")));
}

TEST(BackupNames, EntryKindsInAnyCaseAndSeparator)
{
    // Case, backslashes and a leading separator are evened out before matching. The database is
    // accepted under db or at the root, but only by its own name, and an .ini below rigs/Backups
    // is a kind apart from one directly in rigs.
    const std::pair<const char*, TEntryKind> cases[] = {
        {"DB/QUILLHAVEN.DB", TEntryKind::Database},     {"\\db\\quillhaven.db", TEntryKind::Database},
        {"/db/quillhaven.db", TEntryKind::Database},    {"quillhaven.db", TEntryKind::Database},
        {"Manifest.JSON", TEntryKind::Manifest},        {"rigs/IC-7300.INI", TEntryKind::RigIni},
        {"rigs\\Backups\\x_v001.ini", TEntryKind::RigBackupIni}, {"Recordings/2024-05/a.WAV", TEntryKind::Wav},
        {"config/OmniRig.ini", TEntryKind::Other},      {"db/other.db", TEntryKind::Other},
    };
    for (const auto& [name, kind] : cases)
        EXPECT_EQ(ClassifyEntryName(QString::fromLatin1(name)), kind) << name;
}

TEST(BackupManifest, KeyOrderIndentAndRoundTrip)
{
    // The nine values all differ, so two counts swapped between writer and reader would break the
    // final comparison.
    TBackupCounts counts{5, 4, 3, 2, 1, 161, 7, 9, 8};
    const QByteArray json = BuildManifestJson(Utc(2024, 3, 5, 14, 7, 9, 123), true, false,
                                              QStringLiteral("  Pre \"Day\"  "), QStringLiteral(" K1ABC "), counts);
    EXPECT_TRUE(json.startsWith("{\n  \"schemaVersion\": 1,\n  \"appName\": \"Quillhaven\",\n")) << json.constData();
    EXPECT_TRUE(json.contains("\n  \"counts\": {\n    \"contacts\": 5,\n")) << json.constData();
    EXPECT_FALSE(json.startsWith("\xEF\xBB\xBF"));

    // jq reads the key order as written.
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("manifest.json")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(json);
    // Closing flushes the buffered bytes; jq opens the file by name and could otherwise read an
    // incomplete one.
    f.close();
    QProcess jq;
    // The filter yields two arrays, and -c prints each on a line of its own, hence the two lines
    // expected below.
    jq.start(QStringLiteral("jq"), {QStringLiteral("-c"), QStringLiteral("keys_unsorted, (.counts|keys_unsorted)"), f.fileName()});
    ASSERT_TRUE(jq.waitForFinished(10000));
    EXPECT_EQ(QString::fromUtf8(jq.readAllStandardOutput()),
              QStringLiteral("[\"schemaVersion\",\"appName\",\"appVersion\",\"createdUtc\",\"sourcePlatform\","
                             "\"activeCallsign\",\"includesAudio\",\"isAutoSafety\",\"labelNote\",\"counts\"]\n"
                             "[\"contacts\",\"memories\",\"callsigns\",\"locations\",\"services\",\"rigIniFiles\","
                             "\"rigBackupFiles\",\"audioRecordings\",\"audioWavFiles\"]\n"));

    TBackupArchiveInfo info;
    ParseManifestJson(json, info);
    EXPECT_EQ(info.CreatedUtc, Utc(2024, 3, 5, 14, 7, 9, 123));
    // No platform was passed in: the builder supplies it, which ties this expectation to a 64-bit
    // Linux build. The callsign and the note come back without the blanks they were given.
    EXPECT_EQ(info.SourcePlatform, QStringLiteral("Linux x64"));
    EXPECT_EQ(info.ActiveCallsign, QStringLiteral("K1ABC"));
    EXPECT_EQ(info.LabelNote, QStringLiteral("Pre \"Day\""));
    EXPECT_TRUE(info.IncludesAudio);
    EXPECT_EQ(info.Counts, counts);
}

TEST(BackupManifest, MalformedPartsAreIgnored)
{
    // The base holds values that differ from a fresh object, so a field left alone can be told
    // from one that was reset.
    TBackupArchiveInfo base;
    base.IncludesAudio = true;
    base.SourcePlatform = QStringLiteral("Unknown");
    base.CreatedUtc = Utc(2020, 1, 1, 0, 0, 0);
    base.Counts.RigIniFiles = 3;

    // Text that is not JSON, or whose root is not an object, is dropped whole and no field
    // changes.
    for (const char* text : {"", "not json", "[1,2]", "\"text\""}) {
        TBackupArchiveInfo info = base;
        ParseManifestJson(QByteArray(text), info);
        EXPECT_EQ(info.SourcePlatform, QStringLiteral("Unknown")) << text;
        EXPECT_EQ(info.CreatedUtc, base.CreatedUtc) << text;
    }
    // An object: text keys are replaced (missing ones become empty), a bad time and
    // counts that are not integers leave what was there, a missing audio flag stays.
    TBackupArchiveInfo info = base;
    ParseManifestJson(R"({"createdUtc":"yesterday","appVersion":"1.2.3.4","counts":{"contacts":2.5,"memories":"7","rigIniFiles":9}})",
                      info);
    EXPECT_EQ(info.CreatedUtc, base.CreatedUtc);
    EXPECT_EQ(info.SourcePlatform, QString());
    EXPECT_EQ(info.AppVersion, QStringLiteral("1.2.3.4"));
    EXPECT_TRUE(info.IncludesAudio);
    // These were 0 in the base, so 2.5 was not cut to 2 and "7" was not converted. Each count is
    // judged alone: the valid 9 still replaces the 3.
    EXPECT_EQ(info.Counts.Contacts, 0);
    EXPECT_EQ(info.Counts.Memories, 0);
    EXPECT_EQ(info.Counts.RigIniFiles, 9);
    // A time with an offset is converted to UTC.
    ParseManifestJson(R"({"createdUtc":"2024-03-05T16:07:09.5+02:00"})", info);
    // 16:07:09.5 at +02:00 is 14:07:09 UTC, and the fraction .5 means 500 milliseconds.
    EXPECT_EQ(info.CreatedUtc, Utc(2024, 3, 5, 14, 7, 9, 500));
}

TEST(BackupHistoryFile, WritesInOrderAndReadsOnlyObjectsOfAnArray)
{
    TBackupHistoryEntry e;
    e.TimestampUtc = Utc(2024, 3, 5, 14, 7, 9, 1);
    e.Operation = TBackupOperationKind::bokRestore;
    e.Success = true;
    e.ArchiveFileName = QStringLiteral("a.zip");
    // More than 32 bits can hold, so the size must stay a 64-bit integer and be written without an
    // exponent.
    e.ArchiveSizeBytes = 5000000000LL;
    e.Details = QStringLiteral("R\u00e9stored");
    const QByteArray json = BuildHistoryJson({e});
    EXPECT_EQ(json, QByteArray("[\n  {\n    \"timestampUtc\": \"2024-03-05T14:07:09.001Z\",\n    \"operation\": \"RESTORE\",\n"
                               "    \"success\": true,\n    \"archiveFileName\": \"a.zip\",\n"
                               "    \"archiveSizeBytes\": 5000000000,\n    \"details\": \"R\\u00e9stored\"\n  }\n]"));
    const auto back = ParseHistoryJson(json);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].TimestampUtc, e.TimestampUtc);
    EXPECT_EQ(back[0].Operation, e.Operation);
    EXPECT_EQ(back[0].ArchiveSizeBytes, e.ArchiveSizeBytes);
    EXPECT_EQ(back[0].Details, e.Details);

    for (const char* text : {"{}", "[1, \"x\", null]", "   ", "[{", "{\"a\":[{}]}"})
        EXPECT_TRUE(ParseHistoryJson(QByteArray(text)).empty()) << text;
    // The number is skipped and both objects are kept. An unreadable or absent time costs an entry
    // only its timestamp, which stays invalid.
    const auto partial = ParseHistoryJson(R"([3, {"operation":"purge"}, {"timestampUtc":"bad"}])");
    ASSERT_EQ(partial.size(), 2u);
    EXPECT_EQ(partial[0].Operation, TBackupOperationKind::bokPurge);
    EXPECT_FALSE(partial[0].TimestampUtc.isValid());
    EXPECT_FALSE(partial[1].TimestampUtc.isValid());
}

// Recording records and texts: stored ordinals, durations, file stems, segment JSON,
// and the recorder's device lists over the fake sound system.
#include "Model.AudioRecording.h"
#include "Support.FakeAudio.h"

#include <gtest/gtest.h>

#include <clocale>

using namespace Model::AudioRecording;

// Checks the recording model through its records and free functions: stored enum numbers, text and
// JSON forms, the recorder's device choice, and the exchange with the contact log. Many checks run
// a table of inputs against expected results and stream the input into the failure message, so a
// broken row names itself. The device test puts a TAudioSystem over a fake world whose device set
// is swapped between calls. The contact tests go both ways, from contact into recording and from
// recording to contact, and look mainly at blank fields, trimming and defaults.
TEST(AudioRecordingModel, StoredOrdinalsAndDefaults)
{
    // These numbers are stored, so inserting or reordering enum members would change the meaning
    // of records already written.
    EXPECT_EQ(int(arsPlaying), 4);
    EXPECT_EQ(int(atsRxOnly), 2);
    EXPECT_EQ(int(acmStereoSplitRxTx), 1);
    EXPECT_EQ(int(aptOnAirRigTx), 1);
    const TAudioRecorderConfig c = TAudioRecorderConfig::CreateDefault();
    EXPECT_EQ(c.SampleRateHz, 16000);
    EXPECT_EQ(c.PlaybackGainPct, 100);
    EXPECT_EQ(c.PreBufferSeconds, 0);
    // Two rates come out, with the switch at 44100 Hz: 44099 still gives 16000, while 44100 gives
    // 48000. Higher requests are brought down, as 96000 shows.
    struct
    {
        int Asked, Effective;
    } rates[] = {{8000, 16000}, {44099, 16000}, {44100, 48000}, {96000, 48000}};
    for (const auto& r : rates)
    {
        TAudioRecorderConfig x;
        x.SampleRateHz = r.Asked;
        EXPECT_EQ(x.EffectiveSampleRateHz(), r.Effective) << r.Asked;
    }
    // The pre-buffer is held within 0 to 45 seconds; a value inside, such as 12, passes unchanged.
    EXPECT_EQ(ClampPreBufferSeconds(-3), 0);
    EXPECT_EQ(ClampPreBufferSeconds(60), 45);
    EXPECT_EQ(ClampPreBufferSeconds(12), 12);
}

TEST(AudioRecordingModel, DurationTexts)
{
    // Fractions are cut off, not rounded: 59999 ms stays 00:59, or 00:59.9 with tenths. From one
    // hour on, the hours lead without padding and the tenths are dropped even when asked for, so
    // 3723456 ms reads 1:02:03. Negative input counts as zero.
    struct TCase
    {
        std::int64_t Ms;
        bool Tenths;
        const char* Text;
    } cases[] = {{-5, false, "00:00"},        {3723456, true, "1:02:03"}, {123456, true, "02:03.4"},
                 {59999, false, "00:59"},     {59999, true, "00:59.9"},  {3600000, false, "1:00:00"},
                 {36000000 * 10, false, "100:00:00"}, {0, true, "00:00.0"}};
    for (const TCase& c : cases)
        EXPECT_EQ(FormatDurationMs(c.Ms, c.Tenths), QString::fromUtf8(c.Text)) << c.Ms;
    TAudioRecordingRecord r;
    // GetDurationText leaves the tenths out: 123456 ms gives 02:03, not 02:03.4.
    r.DurationMs = 123456;
    EXPECT_EQ(r.GetDurationText(), QStringLiteral("02:03"));
}

TEST(AudioRecordingModel, FileStems)
{
    // A slash becomes a hyphen; spaces, dots, other punctuation and non-ASCII letters vanish,
    // while case, hyphen and underscore stay. The result is capped at 24 characters, so the
    // 30-character input ends at X. It can also be empty, as for "#*?<>", so a caller needs
    // another name to fall back on. The path-like input keeps no dot or slash and cannot name a
    // parent folder.
    struct TCase
    {
        const char* In;
        const char* Out;
    } cases[] = {{"Q9ZZZ/P", "Q9ZZZ-P"},
                 {"  q9zzz  ", "q9zzz"},
                 {"A B.C", "ABC"},
                 {"ÄÖÜ-x_y", "-x_y"},
                 {"#*?<>", ""},
                 {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", "ABCDEFGHIJKLMNOPQRSTUVWX"},
                 {"../../etc/passwd", "--etc-passwd"}};
    for (const TCase& c : cases)
        EXPECT_EQ(SafeFileStem(QString::fromUtf8(c.In)), QString::fromUtf8(c.Out)) << c.In;
}

TEST(AudioRecordingModel, SegmentJson)
{
    EXPECT_EQ(SegmentsToJson({}), QStringLiteral("[]"));
    // A segment must end after it starts. Zero-length {5, 5} and reversed {9, 3} are left out on
    // writing, without an error and without affecting their neighbours.
    EXPECT_EQ(SegmentsToJson({{5, 5, true}}), QStringLiteral("[]"));
    EXPECT_EQ(SegmentsToJson({{0, 5230, false}, {9, 3, true}, {5230, 9120, true}}),
              QStringLiteral("[{\"s\":0,\"e\":5230,\"tx\":false},{\"s\":5230,\"e\":9120,\"tx\":true}]"));

    // Reading never fails: text that is not a JSON array gives an empty list, and array entries
    // that are not objects are skipped. A missing or non-numeric "s" counts as 0, and a "tx" that
    // is not a Boolean counts as false. Order and overlap are kept as found, so {100, 200} stays
    // ahead of {50, 150}. The 5000000000 case does not fit in 32 bits, so positions must stay
    // 64-bit throughout.
    struct TCase
    {
        const char* Json;
        std::vector<TTxRxSegment> Segments;
    } cases[] = {
        {"", {}},
        {"  ", {}},
        {"{}", {}},
        {"[1,2,3]", {}},
        {"not json", {}},
        {R"([{"s":4,"e":4,"tx":true}])", {}},
        {R"([{"e":10}])", {{0, 10, false}}},
        {R"([{"s":"1","e":10,"tx":1}])", {{0, 10, false}}},
        {R"([{"s":100,"e":200,"tx":true},7,{"s":50,"e":150}])", {{100, 200, true}, {50, 150, false}}},
        {R"([{"s":5000000000,"e":5000000001,"tx":true}])", {{5000000000LL, 5000000001LL, true}}},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(SegmentsFromJson(QString::fromUtf8(c.Json)), c.Segments) << c.Json;
}

TEST(AudioRecordingModel, FrequencyAndTimeTextsAreInvariant)
{
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // The name is copied because the pointer from setlocale refers to storage that the next
    // setlocale call may overwrite.
    const std::string saved = old ? old : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8"); // a decimal comma, where installed
    TAudioRecordingRecord r;
    // A frequency of zero means none is known and gives an empty text, not 0.0000.
    EXPECT_EQ(r.GetFrequencyMHzText(), QString());
    r.FrequencyKHz = 14074;
    EXPECT_EQ(r.GetFrequencyMHzText(), QStringLiteral("14.0740"));
    // Four decimals of a MHz, rounded: 7074.56 kHz is 7.07456 MHz and reads 7.0746.
    r.FrequencyKHz = 7074.56;
    EXPECT_EQ(r.GetFrequencyMHzText(), QStringLiteral("7.0746"));
    // The locale belongs to the whole process, so it is put back before later tests run. The
    // checks above are EXPECT, not ASSERT, so a failure there still reaches this line.
    std::setlocale(LC_NUMERIC, saved.c_str());

    EXPECT_EQ(r.GetUtcDateTimeText(), QString());
    r.CreatedAtUTC = 45000.5; // 2023-03-15 12:00
    EXPECT_EQ(r.GetUtcDateTimeText(), QStringLiteral("2023-03-15 12:00"));
    // The contact time takes precedence over the creation time. The fraction .75 is 18:00, and the
    // added 59.9 seconds are cut off instead of giving 18:01.
    r.ContactTimeUTC = 45000.75 + 59.9 / 86400; // seconds never round the minute up
    EXPECT_EQ(r.GetUtcDateTimeText(), QStringLiteral("2023-03-15 18:00"));
}

TEST(AudioRecordingModel, RecorderDeviceListsAndLookupByName)
{
    auto world = Support::TFakeAudioWorld::Create();
    world->SetDevices(Support::TFakeAudioWorld::StandardDevices());
    Platform::Audio::TAudioSystem system(world->MakeBackend());

    const auto inputs = RecorderInputDevices(&system);
    // ASSERT ends the test here on a wrong count, before the indexing below could run past the
    // end.
    ASSERT_EQ(inputs.size(), 6u);
    EXPECT_EQ(inputs[0], (TAudioDeviceItem{-1, QStringLiteral("System Default Input")}));
    EXPECT_EQ(inputs[1].DisplayName, QStringLiteral("Fake Mic"));
    const auto outputs = RecorderOutputDevices(&system);
    EXPECT_EQ(outputs[0], (TAudioDeviceItem{-1, QStringLiteral("System Default Output")}));
    EXPECT_EQ(outputs[1].DeviceId, 1);

    // Names match whole, ignoring case and outer spaces: "ONLY 48K CARD" finds device 2, but the
    // shortened "Only 48k" finds nothing. The result -1 stands for both the system default and a
    // name not found, so a caller cannot tell a vanished card from the default by the id alone.
    struct TCase
    {
        const char* Name;
        std::int32_t Id;
    } cases[] = {{"", -1},           {"system default input", -1}, {"ONLY 48K CARD", 2},
                 {" Busy Card ", 3}, {"Only 48k", -1},              {"Gone Card", -1}};
    for (const TCase& c : cases)
        EXPECT_EQ(RecorderFindInputDeviceIdByName(&system, QString::fromUtf8(c.Name)), c.Id) << c.Name;
    EXPECT_EQ(RecorderFindOutputDeviceIdByName(&system, QStringLiteral("Fake Mic")), -1); // capture only

    // No sound devices at all: only the default entries, every name gives -1.
    world->SetDevices({});
    // The system object is the same as before, so the lists are read anew on each call and follow
    // the changed device set.
    EXPECT_EQ(RecorderInputDevices(&system).size(), 1u);
    EXPECT_EQ(RecorderOutputDevices(&system).size(), 1u);
    EXPECT_EQ(RecorderFindInputDeviceIdByName(&system, QStringLiteral("Fake Mic")), -1);
    // A null system is allowed and still gives the default entry.
    EXPECT_EQ(RecorderInputDevices(nullptr).size(), 1u);
}

TEST(AudioRecordingModel, ALoggedContactFillsOnlyWhatItHas)
{
    using Model::ContactLog::TContactRecord;
    TAudioRecordingRecord base;
    base.Callsign = QStringLiteral("Q9OLD");
    base.FrequencyKHz = 7074;
    base.Band = QStringLiteral("40m");
    base.Mode = QStringLiteral("FT8");
    base.Comments = QStringLiteral("typed here");
    base.FilePath = QStringLiteral("/r/a.wav");
    base.DurationMs = 1234;

    // A sparse contact (blank callsign, no time, no frequency) leaves everything.
    {
        TAudioRecordingRecord r = base;
        TContactRecord c;
        c.Callsign = QStringLiteral("   ");
        c.Notes = QStringLiteral("  ");
        // Comments survive although preserving is off: notes of spaces alone count as blank and
        // never overwrite.
        r.ApplyContactRecord(c, false);
        EXPECT_EQ(r.Callsign, QStringLiteral("Q9OLD"));
        EXPECT_EQ(r.Band, QStringLiteral("40m")); // the band of the kept frequency
        EXPECT_EQ(r.Comments, QStringLiteral("typed here"));
    }
    TContactRecord c;
    c.Id = 42;
    c.Callsign = QStringLiteral(" q9new/p ");
    c.ContactTimeUTC = QDateTime(QDate(2024, 5, 12), QTime(14, 30, 5), Qt::UTC);
    c.FrequencyKHz = 14200;
    c.Band = QStringLiteral("20M");
    c.Mode = QStringLiteral("USB");
    c.RstSent = QStringLiteral(" 57 ");
    c.GridSquare = QStringLiteral("jo01");
    c.ActivityRef = QStringLiteral("k-1");
    c.StationCallsign = QStringLiteral("q9me");
    c.MyRig = QStringLiteral(" Rig ");
    c.Notes = QStringLiteral(" from the log ");
    // Preserve protects only comments that hold text. With it set, "typed here" stays, but a
    // comment of two spaces is replaced by the trimmed notes.
    struct TCase
    {
        bool Preserve;
        QString Comments, Expected;
    } cases[] = {{true, "typed here", "typed here"},
                 {true, "  ", "from the log"},
                 {false, "typed here", "from the log"}};
    for (const TCase& k : cases)
    {
        // Each row starts from a new copy of the base, so nothing filled in by an earlier row can
        // hide a failure.
        TAudioRecordingRecord r = base;
        r.Comments = k.Comments;
        r.ApplyContactRecord(c, k.Preserve);
        EXPECT_EQ(r.Comments, k.Expected);
        EXPECT_EQ(r.ContactLogId, 42);
        EXPECT_EQ(r.Callsign, QStringLiteral("Q9NEW/P"));
        // The contact was at 14:30:05; this text form stops at the minute.
        EXPECT_EQ(FormatUtcDayNumber(r.ContactTimeUTC), QStringLiteral("2024-05-12 14:30"));
        EXPECT_EQ(r.FrequencyKHz, 14200);
        EXPECT_EQ(r.Band, QStringLiteral("20m"));
        // The expected mode comes from MapAdifMode itself, so this checks that the mapping is
        // applied, not what it maps to.
        EXPECT_EQ(r.Mode, Model::ContactLog::MapAdifMode(QStringLiteral("USB"), {}));
        EXPECT_EQ(r.RstSent, QStringLiteral("57"));
        EXPECT_EQ(r.GridSquare, QStringLiteral("JO01"));
        EXPECT_EQ(r.ActivityRef, QStringLiteral("K-1"));
        EXPECT_EQ(r.StationCallsign, QStringLiteral("Q9ME"));
        EXPECT_EQ(r.MyRig, QStringLiteral("Rig"));
        EXPECT_EQ(r.FilePath, base.FilePath); // file and audio fields untouched
        EXPECT_EQ(r.DurationMs, 1234);
    }
}

TEST(AudioRecordingModel, ARecordBecomesAFreshContact)
{
    TAudioRecordingRecord r;
    // One second of slack on the lower bound, so a small loss of precision in the record's "now"
    // does not fail the check.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    auto c = r.ToContactRecord();
    EXPECT_GE(c.ContactTimeUTC, before); // no times at all: now
    EXPECT_EQ(c.Mode, QStringLiteral("SSB"));
    EXPECT_EQ(c.RstSent, QStringLiteral("59"));
    EXPECT_EQ(c.RstRcvd, QStringLiteral("59"));

    r.ContactLogId = 7;
    r.Callsign = QStringLiteral(" q9abc ");
    r.CreatedAtUTC = DayNumberFromDateTime(QDateTime(QDate(2024, 6, 1), QTime(8, 0), Qt::UTC));
    r.FrequencyKHz = 7030;
    r.Mode = QStringLiteral("cw");
    r.RstRcvd = QStringLiteral(" 579 ");
    r.GridSquare = QStringLiteral("io91");
    r.Comments = QStringLiteral(" nice ");
    c = r.ToContactRecord();
    EXPECT_EQ(c.Id, 7);
    EXPECT_EQ(c.Callsign, QStringLiteral("Q9ABC"));
    EXPECT_EQ(c.ContactTimeUTC, QDateTime(QDate(2024, 6, 1), QTime(8, 0), Qt::UTC)); // created, as no contact time
    // The record has no band of its own here, so 40m is derived from 7030 kHz.
    EXPECT_EQ(c.Band, QStringLiteral("40m"));
    EXPECT_EQ(c.Mode, QStringLiteral("CW"));
    // A blank report takes the mode's default: 59 for SSB, 599 for CW, -10 for FT8. A report that
    // is present, such as 579 below, is trimmed and kept.
    EXPECT_EQ(c.RstSent, QStringLiteral("599"));
    EXPECT_EQ(c.RstRcvd, QStringLiteral("579"));
    EXPECT_EQ(c.GridSquare, QStringLiteral("IO91"));
    EXPECT_EQ(c.Notes, QStringLiteral("nice"));
    // Day numbers count in days, so 1.5 adds 36 hours: 1 June 08:00 becomes 2 June 20:00. Once
    // set, the contact time wins over the creation time.
    r.ContactTimeUTC = r.CreatedAtUTC + 1.5;
    r.Mode = QStringLiteral("FT8");
    c = r.ToContactRecord();
    EXPECT_EQ(c.ContactTimeUTC, QDateTime(QDate(2024, 6, 2), QTime(20, 0), Qt::UTC));
    EXPECT_EQ(c.RstSent, QStringLiteral("-10"));
}

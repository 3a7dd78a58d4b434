// Bridge settings, presets and texts: the stored JSON form (key order, rounding,
// escapes, checked by jq too), both schema generations, the reading rules and the
// loopback hazard.
#include "Model.QuillAudio.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>

#include <functional>

using namespace Model::QuillAudio;

namespace {

// Checks the bridge settings by building records, sending them through JSON and presets, and
// comparing the outcome. Loaded starts from the default record and reads a JSON text over it, so a
// field the text does not set must still equal its default. Presets are applied to settings with
// limits enforced, and settings can be exported as a preset again. The schema tests compare whole
// records, which also catches a field that changed by accident. The last test covers the device
// name comparison behind the loopback warning.
TQuillAudioSettings Loaded(const char* AJson)
{
    TQuillAudioSettings s = TQuillAudioSettings::CreateDefault();
    s.LoadFromJsonString(QString::fromUtf8(AJson));
    return s;
}

// The curve of the custom preset, in dB per band. The values are multiples of 0.5, which a float
// holds exactly, so comparing with == is sound.
const TQuillAudioEqArray kSsbBands{-3.5f, -1.0f, 0.0f, 0.5f, 1.5f, 2.0f, 0.0f, -4.5f};

} // namespace

TEST(QuillAudioText, DbTextsAndDisplayNames)
{
    // Values close to zero get neither a sign nor extra decimals: 0.04 with two decimals still
    // reads "0.0 dB". A value that rounds to zero loses its minus, so -0.4 without decimals is "0
    // dB". Ties go to the even neighbour: 2.5 gives +2 and -3.5 gives -4.
    struct TCase
    {
        float Value;
        int Decimals;
        const char* Text;
    } cases[] = {{0.03f, 1, "0.0 dB"},  {-2.26f, 1, "-2.3 dB"}, {3.4f, 0, "+3 dB"},  {-0.4f, 0, "0 dB"},
                 {0.04f, 2, "0.0 dB"},  {2.5f, 0, "+2 dB"},     {-3.5f, 0, "-4 dB"}, {12, 1, "+12.0 dB"},
                 {0.049f, 0, "0 dB"},   {-0.06f, 1, "-0.1 dB"}};
    for (const TCase& c : cases)
        EXPECT_EQ(FormatDbText(c.Value, c.Decimals), QString::fromUtf8(c.Text)) << c.Value << " " << c.Decimals;

    EXPECT_EQ(EqPresetDisplayName(qaepSsbNoiseCut), QStringLiteral("SSB Hiss & Rumble Cut"));
    // Ordinals outside the enum do not fail: an unknown preset is named as the custom curve and an
    // unknown noise reduction level as off.
    EXPECT_EQ(EqPresetDisplayName(TQuillAudioEqPresetKind(9)), QStringLiteral("Custom User Curve"));
    EXPECT_EQ(DnrLevelDisplayName(qadnrMedium), QStringLiteral("Med (-9 dB)"));
    EXPECT_EQ(DnrLevelDisplayName(TQuillAudioDnrLevel(-1)), QStringLiteral("DNR Off"));
}

TEST(QuillAudioPresets, BuiltInsApplyWithTheirLimitsAndExportTheCurrentCurve)
{
    const TQuillAudioEqPreset dx = TQuillAudioEqPreset::BuiltIn(qaepDxWeakPunch);
    EXPECT_EQ(dx.Name, QStringLiteral("DX Weak-Signal Punch"));
    EXPECT_EQ(dx.HpfHz, 220);
    EXPECT_EQ(dx.LpfHz, 2500);
    EXPECT_EQ(dx.DnrLevel, qadnrMedium);
    EXPECT_FALSE(dx.AnfEnabled);
    TQuillAudioEqPreset custom = TQuillAudioEqPreset::BuiltIn(qaepCustom);
    // BuiltIn falls back in the same way: kind 7 returns the full custom preset, not an empty one.
    EXPECT_EQ(TQuillAudioEqPreset::BuiltIn(TQuillAudioEqPresetKind(7)), custom);
    EXPECT_EQ(custom.BandsDb, kSsbBands);
    EXPECT_EQ(custom.Name, QStringLiteral("Custom User Curve"));

    // Limits on apply: corners, bands, and the low-pass kept 200 Hz above the high-pass.
    TQuillAudioEqPreset wild;
    // The high-pass is limited first, from 900 to 600, and the low-pass then has to reach 600 +
    // 200, so 650 becomes 800. Taking the gap from the unlimited 900 would give 1100 instead.
    wild.HpfHz = 900;
    wild.LpfHz = 650;
    wild.BandsDb = {20, -30, 1, 1, 1, 1, 1, 1};
    wild.DnrLevel = qadnrHigh;
    wild.AnfEnabled = true;
    TQuillAudioSettings s = TQuillAudioSettings::CreateDefault();
    s.ApplyPreset(wild, qaepCustom);
    EXPECT_EQ(s.ActivePreset, qaepCustom);
    EXPECT_EQ(s.RxHpfHz, 600);
    EXPECT_EQ(s.RxLpfHz, 800);
    // Band gains are held within -12 to +12 dB, so 20 and -30 land on the limits.
    EXPECT_EQ(s.RxEqBandsDb[0], 12);
    EXPECT_EQ(s.RxEqBandsDb[1], -12);
    EXPECT_EQ(s.RxDnrLevel, qadnrHigh);
    EXPECT_TRUE(s.RxAnfEnabled);

    // Export trims the name, and a blank one falls back to the custom preset's name so that the
    // preset stays recognisable in a list.
    EXPECT_EQ(s.ExportAsPreset(QStringLiteral("  Mine ")).Name, QStringLiteral("Mine"));
    EXPECT_EQ(s.ExportAsPreset(QStringLiteral("  ")).Name, QStringLiteral("Custom User Curve"));
    // The export carries the limited value now in the settings, not the 650 asked for by the
    // preset.
    EXPECT_EQ(s.ExportAsPreset(QString()).LpfHz, 800);
}

TEST(QuillAudioPresets, PresetJsonKeepsItsKeyOrderAndLoadsWithinRange)
{
    TQuillAudioEqPreset p = TQuillAudioEqPreset::BuiltIn(qaepCwPeak650);
    // As a float, 1.005 lies slightly below the decimal value, so it rounds to 1.00 and is written
    // as plain 1.
    p.BandsDb[0] = 1.005f;
    EXPECT_EQ(p.ToJsonText(), QStringLiteral("{\"name\":\"CW Narrow Peak (650 Hz)\",\"hpfHz\":350,\"lpfHz\":1100,"
                                             "\"dnr\":1,\"anf\":false,\"bands\":[1,-4.5,3,4,-3.5,-6,-6,-6]}"));
    TQuillAudioEqPreset back;
    back.LoadFromJsonObject(p.ToJsonObject());
    EXPECT_EQ(back.HpfHz, 350);
    EXPECT_EQ(back.BandsDb[1], -4.5f);

    TQuillAudioEqPreset q;
    // Numbers beyond a limit are moved to it, but an enum ordinal has no nearest sensible value,
    // so a level of 4 is ignored.
    q.LoadFromJsonObject(QJsonDocument::fromJson(R"({"name":"  ","hpfHz":10,"lpfHz":9000,"dnr":4,"anf":1})").object());
    EXPECT_EQ(q.Name, QString()); // trimmed even when it becomes empty
    EXPECT_EQ(q.HpfHz, 50);
    EXPECT_EQ(q.LpfHz, 4000);
    EXPECT_EQ(q.DnrLevel, qadnrLow); // out of range: kept
    EXPECT_FALSE(q.AnfEnabled);      // not a Boolean: kept
}

TEST(QuillAudioSettingsJson, WritesTheStoredFormAndReadsItBack)
{
    TQuillAudioSettings s = TQuillAudioSettings::CreateDefault();
    s.RadioRxInDevice = QStringLiteral("Äudio \"Rig\"\n");
    // Gains are written with two decimals: -48.004 becomes -48 and 0.256 becomes 0.26. That is why
    // the values are reset by hand before the comparison below.
    s.TxNoiseGateDbFs = -48.004f;
    s.RxOutputGainDb = 0.256f;
    s.RxEqBandsDb[2] = 0.125f; // a tie at two decimals goes to the even neighbour
    const QString json = s.ToJsonString();
    EXPECT_TRUE(json.startsWith(QStringLiteral("{\"schemaVer\":2,\"bridgeMode\":0,\"radioRxIn\":\"\\u00c4udio \\\"Rig\\\"\\n\",")))
        << json.toStdString();
    EXPECT_TRUE(json.contains(QStringLiteral("\"rxEqBands\":[-3.5,-1,0.12,0.5,1.5,2,0,-4.5],"))) << json.toStdString();
    EXPECT_TRUE(json.contains(QStringLiteral("\"rxOutGainDb\":0.26,\"txMicGainDb\":3,\"txNoiseGateDb\":-48,"))) << json.toStdString();
    EXPECT_TRUE(json.endsWith(QStringLiteral("\"voxHangMs\":450,\"totSec\":180,\"feedRecorder\":true}")));
    // The stored text is plain ASCII. Letters such as Ä and control characters must be escaped, or
    // this stops at the first one.
    for (const QChar c : json)
        ASSERT_TRUE(c.unicode() >= 32 && c.unicode() <= 127);

    TQuillAudioSettings back = TQuillAudioSettings::CreateDefault();
    back.LoadFromJsonString(json);
    s.RadioRxInDevice = s.RadioRxInDevice.trimmed(); // strings are read trimmed
    s.TxNoiseGateDbFs = -48;
    s.RxOutputGainDb = 0.26f;
    s.RxEqBandsDb[2] = 0.12f;
    EXPECT_EQ(back, s);

    TQuillAudioSettings def = TQuillAudioSettings::CreateDefault();
    TQuillAudioSettings def2 = TQuillAudioSettings::CreateDefault();
    // A field moved away from its default shows that loading really writes the stored value; if
    // bridgeMode were skipped on reading, def2 would stay in full transceive.
    def2.BridgeMode = qabmFullTransceive;
    def2.LoadFromJsonString(def.ToJsonString());
    EXPECT_EQ(def2, def);
}

TEST(QuillAudioSettingsJson, KeyOrderAsJqSeesIt)
{
    // An outside tool is needed because QJsonObject sorts its keys, so parsing with Qt would hide
    // the written order. The command keys_unsorted lists them as they stand in the text.
    const QString jq = QStandardPaths::findExecutable(QStringLiteral("jq"));
    if (jq.isEmpty())
        GTEST_SKIP() << "jq is not installed (Debian jq)";
    QProcess p;
    p.start(jq, {QStringLiteral("-c"), QStringLiteral("keys_unsorted")});
    p.write(TQuillAudioSettings::CreateDefault().ToJsonString().toUtf8());
    // Closing the channel sends end of input. Without it jq could keep waiting for more and the
    // wait below would run into its ten seconds.
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.readAllStandardOutput().trimmed(),
              QByteArray("[\"schemaVer\",\"bridgeMode\",\"radioRxIn\",\"pcSpeakerOut\",\"pcMicIn\",\"radioTxOut\","
                         "\"eqBypass\",\"activePreset\",\"customPresetName\",\"rxHpfHz\",\"rxLpfHz\",\"rxEqBands\","
                         "\"rxDnrLevel\",\"rxAnf\",\"rxQrnLimiter\",\"rxMuteOnTx\",\"rxOutGainDb\",\"txMicGainDb\","
                         "\"txNoiseGateDb\",\"txHpf150\",\"txPresence\",\"txAlcLimiter\",\"txDriveDb\",\"pttMethod\","
                         "\"serialPort\",\"voxHangMs\",\"totSec\",\"feedRecorder\"]"));
}

TEST(QuillAudioSettingsJson, DocumentsOfBothSchemasLoadAsRecords)
{
    const TQuillAudioSettings d = TQuillAudioSettings::CreateDefault();
    // Each row pairs a document with the edits that turn a default record into the expected one;
    // an empty edit means that loading changes nothing.
    struct TCase
    {
        const char* Json;
        std::function<void(TQuillAudioSettings&)> Expect; // applied to a default record
    } cases[] = {
        // First generation: the preset decides the EQ, other keys are not read.
        {R"({"schemaVer":1,"activePreset":2,"rxHpfHz":400,"txDriveDb":-10})",
         [](TQuillAudioSettings& e) { e.ApplyPreset(TQuillAudioEqPreset::BuiltIn(qaepDxWeakPunch), qaepDxWeakPunch); }},
        {R"({"activePreset":4,"bridgeMode":1,"pcMicIn":" Mic "})",
         [](TQuillAudioSettings& e) {
             // A document without schemaVer counts as first generation. The bridge mode and the
             // device names are still taken from it, and the names are trimmed.
             e.ApplyPreset(TQuillAudioEqPreset::BuiltIn(qaepCwPeak650), qaepCwPeak650);
             e.BridgeMode = qabmFullTransceive;
             e.PcMicInDevice = QStringLiteral("Mic");
         }},
        // First generation with the custom preset: read whole.
        {R"({"schemaVer":1,"activePreset":6,"rxHpfHz":300,"txDriveDb":-10})",
         [](TQuillAudioSettings& e) {
             e.ActivePreset = qaepCustom;
             e.RxHpfHz = 300;
             e.TxDriveDb = -10;
         }},
        {R"({"schemaVer":2,"activePreset":2,"rxHpfHz":400,"txDriveDb":-10})",
         [](TQuillAudioSettings& e) {
             // In the second generation activePreset is only a label: the preset is not applied
             // again, so the stored 400 Hz stands and the other EQ fields keep their defaults.
             e.ActivePreset = qaepDxWeakPunch;
             e.RxHpfHz = 400;
             e.TxDriveDb = -10;
         }},
        {R"({"schemaVer":2,"rxHpfHz":600,"rxLpfHz":700})",
         [](TQuillAudioSettings& e) {
             // The 200 Hz gap is enforced on loading too: 700 lies too close to 600 and is raised
             // to 800.
             e.RxHpfHz = 600;
             e.RxLpfHz = 800;
         }},
        {R"({"schemaVer":2,"rxEqBands":["2.5",30,"x"]})",
         [](TQuillAudioSettings& e) {
             // Inside the band array a number given as text is accepted and 30 is limited to 12. A
             // short array leaves the remaining bands as they were.
             e.RxEqBandsDb[0] = 2.5f;
             e.RxEqBandsDb[1] = 12;
             e.RxEqBandsDb[2] = 0;
         }},
        {R"({"schemaVer":2,"pttMethod":7,"bridgeMode":-1,"voxHangMs":50,"totSec":5000})",
         [](TQuillAudioSettings& e) {
             // The unknown pttMethod and bridgeMode are ignored, while the two times are limited:
             // 50 ms rises to 100 and 5000 s falls to 900.
             e.VoxHangMs = 100;
             e.TotTimeoutSec = 900;
         }},
        // Wrong kinds keep the field.
        {R"({"schemaVer":2,"eqBypass":"yes","rxHpfHz":"300","serialPort":5,"txMicGainDb":true,"rxAnf":true})",
         [](TQuillAudioSettings& e) { e.RxAnfEnabled = true; }},
        {R"({"schemaVer":2,"rxOutGainDb":40,"txNoiseGateDb":-99.5,"txDriveDb":3,"txMicGainDb":-20})",
         [](TQuillAudioSettings& e) {
             // Each gain has its own range. The transmit drive can only attenuate, so 3 dB is cut
             // to 0.
             e.RxOutputGainDb = 12;
             e.TxNoiseGateDbFs = -70;
             e.TxDriveDb = 0;
             e.TxMicGainDb = -12;
         }},
        {"", [](TQuillAudioSettings&) {}},
        {"not json", [](TQuillAudioSettings&) {}},
        {"[1,2]", [](TQuillAudioSettings&) {}},
    };
    for (const TCase& c : cases)
    {
        // A fresh copy per row, so the edits of one row do not reach the next.
        TQuillAudioSettings expected = d;
        c.Expect(expected);
        EXPECT_EQ(Loaded(c.Json), expected) << c.Json;
    }
}

TEST(QuillAudioSettings, LoopbackHazard)
{
    // The hazard exists only in full transceive: the first row shares both pairs of devices and
    // still passes. Names are compared trimmed and without regard to case. The demo noise source
    // may serve as both inputs without a warning.
    struct TCase
    {
        TQuillAudioBridgeMode Mode;
        const char *RxIn, *Speaker, *Mic, *TxOut;
        const char* Warning; // nullptr: none
    } cases[] = {
        {qabmRxOnlyMonitor, "A", "USB Audio", "A", "USB Audio", nullptr},
        {qabmFullTransceive, "", "USB Audio", "", " usb audio ",
         "Loopback hazard: PC Speaker Out and Radio TX Out are set to the exact same audio device."},
        {qabmFullTransceive, "Line In", "", "line in",
         "", "Loopback hazard: Radio RX In and PC Mic In are set to the exact same input device."},
        {qabmFullTransceive, "HF SSB Band Noise Sim (Demo)", "S", "HF SSB Band Noise Sim (Demo)", "T", nullptr},
        {qabmFullTransceive, "", "", "", "", nullptr}, // empty names never match
    };
    for (const TCase& c : cases)
    {
        TQuillAudioSettings s;
        s.BridgeMode = c.Mode;
        s.RadioRxInDevice = QString::fromUtf8(c.RxIn);
        s.PcSpeakerOutDevice = QString::fromUtf8(c.Speaker);
        s.PcMicInDevice = QString::fromUtf8(c.Mic);
        s.RadioTxOutDevice = QString::fromUtf8(c.TxOut);
        // Starts with old text to show that the call clears the warning when there is no hazard,
        // so a caller can reuse one string.
        QString warning = QStringLiteral("stale");
        EXPECT_EQ(s.HasLoopbackHazard(warning), c.Warning != nullptr);
        EXPECT_EQ(warning, c.Warning ? QString::fromUtf8(c.Warning) : QString());
    }
}

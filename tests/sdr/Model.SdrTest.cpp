// The receiver model: badge and capability tables against the published rows, the
// adapter configuration's JSON (key order checked by jq), the tuning plan and
// span-fit rule, host:port and device keys, the IQ tables and converters, and the
// driver ownership rule.
#include "Model.Sdr.h"

#include <gtest/gtest.h>

#include <QStandardPaths>
#include <QTemporaryDir>

#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace Model::Sdr;

namespace {

// Pins the receiver model to fixed inputs and results, mostly through a row struct local to each
// test and one loop over its rows. LoadFrom parses JSON text and applies it to its own copy of a
// base configuration, so a key that is missing or refused shows up as the base's value. If the
// text does not parse, the failure is recorded and a null object is passed on. The configuration
// tests compare whole structs, which also catches a change to an unrelated field. The driver test
// at the end uses a counting driver whose counters belong to the test, so they can still be read
// after the driver is destroyed.
TSdrAdapterConfig LoadFrom(const QString& AJson, TSdrAdapterConfig ABase = TSdrAdapterConfig::CreateDefault())
{
    const auto doc = Model::Json::Parse(AJson);
    EXPECT_TRUE(doc.has_value()) << AJson.toStdString();
    ABase.LoadFromJsonObject(doc ? &*doc : nullptr);
    return ABase;
}

} // namespace

TEST(SdrBackendTables, BadgesAndCapabilitiesMatchTheRowsFieldByField)
{
    // One row holds everything expected of a backend kind. Ports is compared as an ordered list,
    // so moving a port name fails the test as much as renaming it.
    struct TRow
    {
        TSdrBackendKind Kind;
        const char* Badge;
        std::int64_t Min, Max;
        double Span;
        int Bits;
        bool Bias, Ppm, Direct, LoOff, Net;
        QStringList Ports;
    };
    // Rows must stand in enum order, because the loop compares each row's position with its kind:
    // sbkSdrPlay is 0 and sbkSimulator is 10. A kind inserted in the middle would shift the
    // numbers of those after it.
    const std::vector<TRow> rows = {
        {sbkSdrPlay, "SDRPLAY", 1000, 2000000000, 8000000, 14, true, true, false, false, false, {"Ant A", "Ant B", "Hi-Z"}},
        {sbkRtlSdr, "RTL-SDR", 100000, 1766000000, 2048000, 8, true, true, true, false, false,
         {"Tuner / Blog V4", "Direct I-ADC", "Direct Q-ADC (V3)"}},
        {sbkAirspyHf, "AIRSPY HF+", 9000, 260000000, 660000, 18, false, true, false, false, false, {"HF / VHF Auto"}},
        {sbkAirspy, "AIRSPY R2", 24000000, 1800000000, 8000000, 12, true, false, false, false, false,
         {"RF In (10 MS/s)", "RF In (2.5 MS/s)"}},
        {sbkHackRf, "HACKRF RX", 1000000, 6000000000, 16000000, 8, true, false, false, true, false,
         {"8 MS/s Safe", "4 MS/s Low-CPU", "16 MS/s Wide", "20 MS/s Max"}},
        {sbkRx888, "RX-888 DDC", 10000, 1800000000, 8000000, 16, true, false, false, false, false,
         {"Auto 64M ADC", "Low-Power 32M ADC"}},
        {sbkRtlTcp, "RTL-TCP", 100000, 1766000000, 2048000, 8, true, true, true, false, true,
         {"Tuner / Blog V4", "Direct I-ADC", "Direct Q-ADC"}},
        {sbkSpyServer, "SPYSERVER", 9000, 1800000000, 2000000, 16, false, false, false, false, true,
         {"PCM 16-bit IQ", "PCM 8-bit Fast"}},
        {sbkHermesLite2, "HERMES-LITE 2", 100000, 38400000, 350000, 12, false, false, false, false, true,
         {"RX1 384 kS/s", "RX1 192 kS/s", "RX1 96 kS/s"}},
        {sbkSoapySdr, "SOAPYSDR", 10000, 6000000000, 4000000, 14, false, false, false, false, false, {"RX Ch 0"}},
        {sbkSimulator, "RF SIM", 1000, 2000000000, 8000000, 16, false, false, false, false, false,
         {"Ant A", "Ant B", "Hi-Z"}},
    };
    for (std::size_t ord = 0; ord < rows.size(); ++ord) {
        const TRow& r = rows[ord];
        SCOPED_TRACE(r.Badge);
        EXPECT_EQ(int(r.Kind), int(ord)); // the ordinals are stored
        EXPECT_EQ(SdrBackendBadge(r.Kind), QString::fromLatin1(r.Badge));
        const TSdrDriverCapabilities c = TSdrDriverCapabilities::CreateDefault(r.Kind);
        EXPECT_EQ(c.Backend, r.Kind);
        EXPECT_EQ(c.FamilyBadge, QString::fromLatin1(r.Badge));
        EXPECT_EQ(c.MinFreqHz, r.Min);
        EXPECT_EQ(c.MaxFreqHz, r.Max);
        EXPECT_EQ(c.MaxCleanSpanHz, r.Span);
        EXPECT_EQ(c.AdcBits, r.Bits);
        EXPECT_EQ(c.SupportsBiasTee, r.Bias);
        EXPECT_EQ(c.SupportsPpm, r.Ppm);
        EXPECT_EQ(c.SupportsDirectSampling, r.Direct);
        EXPECT_EQ(c.NeedsLoOffsetAvoidDc, r.LoOff);
        EXPECT_EQ(c.IsNetworkAdapter, r.Net);
        EXPECT_EQ(c.PortChoices, r.Ports);
    }
    // An ordinal outside the list: the badge of the simulator, the bare defaults.
    const auto other = TSdrBackendKind(42);
    EXPECT_EQ(SdrBackendBadge(other), "RF SIM");
    const TSdrDriverCapabilities c = TSdrDriverCapabilities::CreateDefault(other);
    EXPECT_EQ(c.MinFreqHz, 1000);
    EXPECT_EQ(c.MaxFreqHz, 2000000000);
    // The bare defaults are not the simulator's row, although the badge is the same: 14 bits
    // instead of 16, and one port instead of three.
    EXPECT_EQ(c.AdcBits, 14);
    EXPECT_FALSE(c.SupportsBiasTee || c.SupportsPpm || c.SupportsDirectSampling || c.NeedsLoOffsetAvoidDc ||
                 c.IsNetworkAdapter);
    EXPECT_EQ(c.PortChoices, QStringList{"Ant A"});
}

TEST(SdrAdapterConfig, DefaultsAndConverterOffset)
{
    const TSdrAdapterConfig d = TSdrAdapterConfig::CreateDefault();
    EXPECT_EQ(d.FreqMode, sftDirectRf);
    EXPECT_EQ(d.FixedIfFreqHz, 9000000);
    EXPECT_EQ(d.NetworkEndpoint, "127.0.0.1:1234");
    EXPECT_FALSE(d.EnableHermesDiscovery);
    EXPECT_TRUE(d.EnableSoapyProbe);

    // The rig IF tap adds no converter offset here; its fixed IF enters through BuildSdrTuningPlan
    // instead.
    const std::vector<std::pair<TSdrFreqTranslationMode, std::int64_t>> offsets = {
        {sftDirectRf, 0}, {sftHamItUp125M, 125000000}, {sftSpyVerter120M, 120000000},
        {sftCustomOffset, -7000000}, {sftFixedRigIfTap, 0}};
    for (const auto& [mode, want] : offsets) {
        TSdrAdapterConfig c = d;
        c.FreqMode = mode;
        // Set in every mode on purpose: Ham It Up must still give 125000000, so a custom value
        // leaking into another mode would show.
        c.CustomOffsetHz = -7000000; // ignored except in the custom mode
        EXPECT_EQ(c.EffectiveConverterOffsetHz(), want) << int(mode);
    }
}

TEST(SdrAdapterConfig, JsonRoundTripsAndWritesTheTenKeysInOrder)
{
    const TSdrAdapterConfig d = TSdrAdapterConfig::CreateDefault();
    // The text is compared exactly, so key order, the lack of spaces and enums written as plain
    // integers are all part of the expected format.
    EXPECT_EQ(d.ToJsonObject(),
              R"({"freqMode":0,"customOffsetHz":0,"fixedIfFreqHz":9000000,"ppmCorrection":0,"biasTeeEnabled":false,)"
              R"("swapIQ":false,"rtlDirectSampling":0,"networkEndpoint":"127.0.0.1:1234",)"
              R"("enableHermesDiscovery":false,"enableSoapyProbe":true})");
    // Loading keeps the old value of a key it does not find. If this started out equal to the
    // defaults, a key lost in writing or reading would go unnoticed.
    TSdrAdapterConfig back;
    back.FreqMode = sftHamItUp125M; // every field differs from the defaults first
    back.CustomOffsetHz = 5;
    back.FixedIfFreqHz = 455000;
    back.PpmCorrection = 3;
    back.BiasTeeEnabled = back.SwapIQ = back.EnableHermesDiscovery = true;
    back.EnableSoapyProbe = false;
    back.RtlDirectSampling = sdsQBranchAdc;
    back.NetworkEndpoint = "x";
    EXPECT_EQ(LoadFrom(d.ToJsonObject(), back), d);

    // Every field away from its default, with an endpoint outside plain ASCII.
    TSdrAdapterConfig c = back;
    // One hertz inside the limit of 30000000000 that loading clamps to, and too large for 32 bits,
    // so both a clamp set too tight and a narrow integer would change it.
    c.CustomOffsetHz = -29999999999;
    // The text holds an accented letter given as two UTF-8 bytes, and a control character. A hex
    // escape swallows all hex digits that follow it, so the characters after these escapes must
    // not be hex digits.
    c.NetworkEndpoint = QString::fromUtf8("h\xC3\xA9te\x01:7000");
    const QString json = c.ToJsonObject();
    for (QChar ch : json)
        EXPECT_TRUE(ch.unicode() >= 32 && ch.unicode() < 128) << json.toStdString();
    // JSON accepts the hex digits of an escape in either case, so the case is left open.
    EXPECT_TRUE(json.contains("\\u00e9", Qt::CaseInsensitive)) << json.toStdString();
    EXPECT_TRUE(json.contains("\\u0001", Qt::CaseInsensitive)) << json.toStdString();
    // Reading must turn the escapes back into the same characters. The base here is the default
    // configuration, so each value has to come from the text.
    EXPECT_EQ(LoadFrom(json), c);
}

TEST(SdrAdapterConfig, JqReadsTheKeysInTableOrder)
{
    const QString jq = QStandardPaths::findExecutable("jq");
    if (jq.isEmpty())
        GTEST_SKIP() << "jq is not installed";
    // The directory and the file in it are removed when this object goes out of scope, also when
    // an assertion ends the test early.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile f(dir.filePath("adapter.json"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(TSdrAdapterConfig::CreateDefault().ToJsonObject().toUtf8());
    // Closing flushes the buffered text; without it jq could find an empty or partial file.
    f.close();
    // Started with popen rather than QProcess: a child forked from inside Qt leaves
    // the thread checker blind to this thread's locks for the rest of the program,
    // which the engine tests after this one rely on.
    const QByteArray cmd = "'" + jq.toLocal8Bit() + "' -c keys_unsorted '" + f.fileName().toLocal8Bit() + "'";
    FILE* out = ::popen(cmd.constData(), "r");
    ASSERT_NE(out, nullptr);
    QByteArray text;
    char buf[512];
    // Reads until fread returns 0, so output longer than the buffer is still gathered whole.
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, out)) > 0;)
        text.append(buf, qsizetype(n));
    // Waits for jq to end and gives its exit status, so JSON that jq cannot read fails here,
    // before the text is compared.
    ASSERT_EQ(::pclose(out), 0);
    // Trimming removes the newline that jq prints after its result.
    EXPECT_EQ(text.trimmed().toStdString(),
              R"(["freqMode","customOffsetHz","fixedIfFreqHz","ppmCorrection","biasTeeEnabled","swapIQ",)"
              R"("rtlDirectSampling","networkEndpoint","enableHermesDiscovery","enableSoapyProbe"])");
}

TEST(SdrAdapterConfig, LoadChecksEveryKeyByTypeAndRange)
{
    using C = TSdrAdapterConfig;
    const C d = C::CreateDefault();
    // Builds an expected configuration from the defaults plus one change, so each row also demands
    // that the other fields stay as they were.
    auto with = [&](auto AChange) {
        C c = d;
        AChange(c);
        return c;
    };
    // A wrong type, an enum ordinal outside its list or a root that is not an object leaves the
    // default. Numbers out of range are clamped instead: a ppm of 900 becomes 500. The fixed IF
    // does both: below 100000 it is ignored, so 99999 keeps 9000000, but 3000000000 is cut to
    // 2000000000. The endpoint is trimmed, and a blank one is ignored. The \t in the raw string
    // reaches the parser as a JSON escape and becomes a real tab.
    const std::vector<std::pair<const char*, C>> rows = {
        {"{}", d},
        {R"({"freqMode":3})", with([](C& c) { c.FreqMode = sftCustomOffset; })},
        {R"({"freqMode":5})", d},
        {R"({"freqMode":-1})", d},
        {R"({"freqMode":"5"})", d},
        {R"({"freqMode":"3"})", d},
        {R"({"freqMode":2.5})", d},
        {R"({"freqMode":null})", d},
        {R"({"customOffsetHz":-125000000})", with([](C& c) { c.CustomOffsetHz = -125000000; })},
        {R"({"customOffsetHz":40000000000})", with([](C& c) { c.CustomOffsetHz = 30000000000; })},
        {R"({"customOffsetHz":-40000000000})", with([](C& c) { c.CustomOffsetHz = -30000000000; })},
        {R"({"fixedIfFreqHz":50000})", d},
        {R"({"fixedIfFreqHz":99999})", d},
        {R"({"fixedIfFreqHz":100000})", with([](C& c) { c.FixedIfFreqHz = 100000; })},
        {R"({"fixedIfFreqHz":3000000000})", with([](C& c) { c.FixedIfFreqHz = 2000000000; })},
        {R"({"ppmCorrection":900})", with([](C& c) { c.PpmCorrection = 500; })},
        {R"({"ppmCorrection":-900})", with([](C& c) { c.PpmCorrection = -500; })},
        {R"({"ppmCorrection":-12})", with([](C& c) { c.PpmCorrection = -12; })},
        {R"({"ppmCorrection":"12"})", d},
        {R"({"biasTeeEnabled":true})", with([](C& c) { c.BiasTeeEnabled = true; })},
        {R"({"biasTeeEnabled":1})", d},
        {R"({"swapIQ":"true"})", d},
        {R"({"swapIQ":true})", with([](C& c) { c.SwapIQ = true; })},
        {R"({"rtlDirectSampling":2})", with([](C& c) { c.RtlDirectSampling = sdsQBranchAdc; })},
        {R"({"rtlDirectSampling":3})", d},
        {R"({"networkEndpoint":"   "})", d},
        {R"({"networkEndpoint":5})", d},
        {R"({"networkEndpoint":"  10.0.0.2:5555\t"})", with([](C& c) { c.NetworkEndpoint = "10.0.0.2:5555"; })},
        {R"({"enableHermesDiscovery":true,"enableSoapyProbe":false})",
         with([](C& c) { c.EnableHermesDiscovery = true, c.EnableSoapyProbe = false; })},
        {R"({"enableSoapyProbe":0})", d},
        {R"([{"freqMode":3}])", d},
        {R"("text")", d},
    };
    for (const auto& [json, want] : rows)
        EXPECT_EQ(LoadFrom(QString::fromLatin1(json)), want) << json;

    C c = d;
    // A null object is allowed and changes nothing.
    c.LoadFromJsonObject(nullptr);
    EXPECT_EQ(c, d);
}

TEST(SdrTuningPlan, EveryPublishedExample)
{
    const auto hackrf = TSdrDriverCapabilities::CreateDefault(sbkHackRf);
    const auto rtl = TSdrDriverCapabilities::CreateDefault(sbkRtlSdr);
    const auto hfplus = TSdrDriverCapabilities::CreateDefault(sbkAirspyHf);
    // The defaults cover the common row: no swap, the usual 9 MHz IF and no custom offset. That IF
    // only matters in the rig tap mode.
    auto cfg = [](TSdrFreqTranslationMode AMode, bool ASwap = false, std::int64_t AIf = 9000000, std::int64_t AOff = 0) {
        TSdrAdapterConfig c;
        c.FreqMode = AMode;
        c.SwapIQ = ASwap;
        c.FixedIfFreqHz = AIf;
        c.CustomOffsetHz = AOff;
        return c;
    };
    struct TRow
    {
        const char* Name;
        // These four numbers go to BuildSdrTuningPlan in the order V, R, S, F, followed by the
        // capabilities and the configuration.
        std::int64_t V, R;
        double S, F;
        TSdrDriverCapabilities Caps;
        TSdrAdapterConfig Cfg;
        // Filled by position: view centre, hardware centre, IQ centre, LO offset, inverted, rig
        // tap in use.
        TSdrTuningPlan Want;
    };
    // The IQ centre is the view centre plus the distance the hardware was moved from its ideal
    // place, or minus it when the spectrum is inverted. With the 55000 Hz offset, 14100000 gives
    // 14155000, or 14045000 inverted. A clamp counts as such a move: 50000 raised to 100000 gives
    // an IQ centre of 100000, or 0 inverted. In the Airspy row the 9 MHz IF is lifted to 24 MHz,
    // so 15000000 is added. A converter's shift is not a move: the hardware goes to 132100000
    // while the IQ centre stays at 7100000.
    const std::vector<TRow> rows = {
        {"HackRF LO offset", 14100000, 0, 2000000, 8000000, hackrf, cfg(sftDirectRf),
         {14100000, 14155000, 14155000, 55000, false, false}},
        {"HackRF LO offset inverted", 14100000, 0, 2000000, 8000000, hackrf, cfg(sftDirectRf, true),
         {14100000, 14155000, 14045000, 55000, true, false}},
        {"rate 400 kHz: no offset", 14100000, 0, 100000, 400000, hackrf, cfg(sftDirectRf),
         {14100000, 14100000, 14100000, 0, false, false}},
        {"span 6.0 MHz fits", 14100000, 0, 6000000, 8000000, hackrf, cfg(sftDirectRf),
         {14100000, 14155000, 14155000, 55000, false, false}},
        {"span 6.8 MHz does not", 14100000, 0, 6800000, 8000000, hackrf, cfg(sftDirectRf),
         {14100000, 14100000, 14100000, 0, false, false}},
        {"no offset without the flag", 14100000, 0, 2000000, 8000000, rtl, cfg(sftDirectRf),
         {14100000, 14100000, 14100000, 0, false, false}},
        {"HamItUp on RTL-SDR", 7100000, 0, 1000000, 2048000, rtl, cfg(sftHamItUp125M),
         {7100000, 132100000, 7100000, 0, false, false}},
        {"SpyVerter inverted", 7100000, 0, 1000000, 2048000, rtl, cfg(sftSpyVerter120M, true),
         {7100000, 127100000, 7100000, 0, true, false}},
        {"custom offset", 144000000, 0, 1000000, 2048000, rtl, cfg(sftCustomOffset, false, 9000000, -100000000),
         {144000000, 44000000, 144000000, 0, false, false}},
        {"rig IF tap, R = 0", 7100000, 0, 200000, 2048000, rtl, cfg(sftFixedRigIfTap),
         {7100000, 9000000, 7100000, 0, false, true}},
        {"rig IF tap, R = 14074000", 7100000, 14074000, 200000, 2048000, rtl, cfg(sftFixedRigIfTap),
         {14074000, 9000000, 14074000, 0, false, true}},
        {"rig IF tap, R = 10000 is no rig", 7100000, 10000, 200000, 2048000, rtl, cfg(sftFixedRigIfTap),
         {7100000, 9000000, 7100000, 0, false, true}},
        {"rig IF tap with LO offset", 7100000, 14074000, 2000000, 8000000, hackrf, cfg(sftFixedRigIfTap),
         {14074000, 9055000, 14129000, 55000, false, true}},
        {"rig IF tap with LO offset inverted", 7100000, 14074000, 2000000, 8000000, hackrf, cfg(sftFixedRigIfTap, true),
         {14074000, 9055000, 14019000, 55000, true, true}},
        {"rig IF tap below 100 kHz is off", 7100000, 14074000, 200000, 2048000, rtl, cfg(sftFixedRigIfTap, false, 50000),
         {7100000, 7100000, 7100000, 0, false, false}},
        {"rig IF clamped at MinFreqHz", 7100000, 14074000, 200000, 2048000,
         TSdrDriverCapabilities::CreateDefault(sbkAirspy), cfg(sftFixedRigIfTap),
         {14074000, 24000000, 14074000 + 15000000, 0, false, true}},
        {"clamped at MinFreqHz", 50000, 0, 100000, 2048000, rtl, cfg(sftDirectRf), {50000, 100000, 100000, 0, false, false}},
        {"clamped at MinFreqHz inverted", 50000, 0, 100000, 2048000, rtl, cfg(sftDirectRf, true),
         {50000, 100000, 0, 0, true, false}},
        {"clamped at MaxFreqHz", 300000000, 0, 100000, 768000, hfplus, cfg(sftDirectRf),
         {300000000, 260000000, 260000000, 0, false, false}},
    };
    for (const TRow& r : rows) {
        SCOPED_TRACE(r.Name);
        // In rig tap mode a usable R replaces V as the view centre and the hardware stays at the
        // IF: R = 14074000 gives that view with the hardware at 9000000. R = 0 and R = 10000 both
        // count as no rig, so V is kept.
        const TSdrTuningPlan p = BuildSdrTuningPlan(r.V, r.R, r.S, r.F, r.Caps, r.Cfg);
        EXPECT_EQ(p.ViewCenterHz, r.Want.ViewCenterHz);
        EXPECT_EQ(p.HardwareCenterHz, r.Want.HardwareCenterHz);
        // Checked apart from the hardware centre, because the two differ as soon as a converter, a
        // rig tap or an inverted offset is involved.
        EXPECT_EQ(p.IqCenterRfHz, r.Want.IqCenterRfHz);
        // Holds the deliberate offset alone. A move caused by clamping leaves it at 0, as the rows
        // clamped at the frequency limits show.
        EXPECT_EQ(p.LoOffsetHz, r.Want.LoOffsetHz);
        EXPECT_EQ(p.InvertSpectrum, r.Want.InvertSpectrum);
        EXPECT_EQ(p.UsesRigIfTap, r.Want.UsesRigIfTap);
    }
}

TEST(SdrTuningPlan, SpanFitDecimation)
{
    struct TRow
    {
        double F, S, M;
        int Max, Want;
    };
    // The result is the largest decimation up to Max for which F divided by it is still at least S
    // times M. In the first row 8000000 / 4 just reaches 2000000. In the third, 125000 is needed
    // and 20000000 / 8 leaves far more, so only the cap stops it. In the sixth, halving gives
    // 1000000, short of the 1100000 wanted. When even F is too small the result is 1, not 0.
    const std::vector<TRow> rows = {
        {8000000, 2000000, 1.0, 16, 4},   // 8M/8 = 1M no longer covers 2M
        {8000000, 10000000, 1.0, 16, 1},  // even F does not cover it
        {20000000, 100000, 1.25, 8, 8},   // the cap
        {2048000, 1000000, 1.0, 1, 1},    // no decimation allowed
        {2000000, 1000000, 1.0, 2, 2},    // exactly covered counts
        {2000000, 1000000, 1.1, 16, 1},   // the margin
        {10000000, 1000000, 1.2, 64, 8},  // 10M/8 = 1.25M ≥ 1.2M, 10M/16 < 1.2M
    };
    for (const TRow& r : rows)
        EXPECT_EQ(SdrSpanFitDecimation(r.F, r.S, r.M, r.Max), r.Want) << r.F << " " << r.S << " " << r.M;
}

TEST(SdrHelpers, HostAndPort)
{
    struct TRow
    {
        const char* Text;
        bool Ok;
        const char* Host;
        int Port;
    };
    // The split is at the last colon, so [::1]:5555 keeps its inner colons in the host. With no
    // colon, or with one at the very start or end, the whole text is the host and the default port
    // applies, which counts as success. Spaces around either part are dropped. A port that is not
    // a number from 1 to 65535 returns false, yet the host part and the default port are still
    // written.
    const std::vector<TRow> rows = {
        {"192.168.1.5:7000", true, "192.168.1.5", 7000},
        {"sdrhost", true, "sdrhost", 1234},
        {"sdrhost:", true, "sdrhost:", 1234},
        {":7000", true, ":7000", 1234},
        {" sdrhost : 7001 ", true, "sdrhost", 7001},
        {"[::1]:5555", true, "[::1]", 5555},
        {"host:1", true, "host", 1},
        {"host:65535", true, "host", 65535},
        {"host:0", false, "host", 1234},
        {"host:70000", false, "host", 1234},
        {"host:-5", false, "host", 1234},
        {"host:12ab", false, "host", 1234},
        {"", true, "127.0.0.1", 1234},
        {"   ", true, "127.0.0.1", 1234},
    };
    for (const TRow& r : rows) {
        // Both outputs start with values that no row expects, so a path that forgets to write one
        // of them is caught.
        QString host = "junk";
        std::uint16_t port = 9;
        EXPECT_EQ(TryParseSdrHostPort(QString::fromLatin1(r.Text), "127.0.0.1", 1234, host, port), r.Ok) << r.Text;
        EXPECT_EQ(host, QString::fromLatin1(r.Host)) << r.Text;
        EXPECT_EQ(port, r.Port) << r.Text;
    }
}

TEST(SdrHelpers, DeviceKeys)
{
    // The key is trimmed and its a to z are raised, so differently typed forms of one device give
    // the same key. Blank text becomes DEFAULT rather than an empty key.
    const std::vector<std::pair<QString, QString>> rows = {
        {"  rtlsdr:0 ", "RTLSDR:0"},
        {"soapy:driver=hackrf,serial=0a1b", "SOAPY:DRIVER=HACKRF,SERIAL=0A1B"},
        {QString::fromUtf8("sim://b\xC3\xA4nd"), QString::fromUtf8("SIM://B\xC3\xA4ND")}, // only a-z
        {"", "DEFAULT"},
        {" \t ", "DEFAULT"},
    };
    for (const auto& [in, want] : rows)
        EXPECT_EQ(NormalizeSdrDeviceKey(in), want) << in.toStdString();
}

TEST(SdrIq, LookupTables)
{
    // Zero lies at 127.4, not midway between 127 and 128, so the two neighbours are not mirror
    // images: -0.4 / 128 = -0.003125 and 0.6 / 128 = 0.0046875.
    const std::vector<std::pair<int, float>> u8 = {
        {0, -0.9953125f}, {127, -0.003125f}, {128, 0.0046875f}, {255, 0.996875f}};
    for (const auto& [i, want] : u8)
        EXPECT_EQ(SdrU8ToFloatTable[std::size_t(i)], want) << i;
    // Equality is exact, so the table must hold the double result rounded once to float; doing the
    // sum in float could differ in the last bit.
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(SdrU8ToFloatTable[std::size_t(i)], float((i - 127.4) / 128.0)) << i;
    // The signed table is indexed by value plus 128, so -128 sits at entry 0 and 127 at entry 255.
    for (int v = -128; v < 128; ++v)
        EXPECT_EQ(SdrS8ToFloatTable[std::size_t(v + 128)], float(v / 128.0)) << v;
    EXPECT_EQ(SdrS8ToFloatTable[0], -1.0f);
    EXPECT_EQ(SdrS8ToFloatTable[255], 0.9921875f);
}

TEST(SdrIq, ConvertersWithAndWithoutSwap)
{
    // The count passed to the converters is in pairs, so 2 covers these four bytes and fills four
    // floats. The second pair holds the two ends of the byte range.
    const std::uint8_t u8[] = {10, 200, 0, 255};
    float out[4] = {};
    ConvertU8IqToFloat(u8, 2, false, out);
    EXPECT_EQ(out[0], SdrU8ToFloatTable[10]);
    EXPECT_EQ(out[1], SdrU8ToFloatTable[200]);
    EXPECT_EQ(out[2], -0.9953125f);
    EXPECT_EQ(out[3], 0.996875f);
    // Swapping exchanges the two values within a pair; the pairs themselves stay in order.
    ConvertU8IqToFloat(u8, 2, true, out);
    EXPECT_EQ(out[0], SdrU8ToFloatTable[200]);
    EXPECT_EQ(out[1], SdrU8ToFloatTable[10]);

    // The divisor is 128, so -128 gives exactly -1, 127 stays just below 1, and -1 gives
    // -0.0078125.
    const std::int8_t s8[] = {-128, 127, 0, -1};
    ConvertS8IqToFloat(s8, 2, false, out);
    EXPECT_EQ(out[0], -1.0f);
    EXPECT_EQ(out[1], 0.9921875f);
    EXPECT_EQ(out[3], -0.0078125f);
    ConvertS8IqToFloat(s8, 2, true, out);
    EXPECT_EQ(out[0], 0.9921875f);
    EXPECT_EQ(out[1], -1.0f);

    // The divisor is 32768: the lowest value maps to exactly -1, while the highest stops one step
    // short of 1.
    const std::int16_t s16[] = {-32768, 16384, 32767, -1};
    ConvertS16IqToFloat(s16, 2, false, out);
    EXPECT_EQ(out[0], -1.0f);
    EXPECT_EQ(out[1], 0.5f);
    EXPECT_EQ(out[2], 32767.0f / 32768.0f);
    EXPECT_EQ(out[3], -1.0f / 32768.0f);
    ConvertS16IqToFloat(s16, 2, true, out);
    EXPECT_EQ(out[0], 0.5f);
    EXPECT_EQ(out[1], -1.0f);

    const float f[] = {0.1f, 0.2f, 0.3f, 0.4f};
    CopyFloatIq(f, 2, false, out);
    // Without a swap the floats must come through bit for bit, so the bytes are compared rather
    // than the values.
    EXPECT_EQ(0, std::memcmp(out, f, sizeof f));
    CopyFloatIq(f, 2, true, out);
    EXPECT_EQ(out[0], 0.2f);
    EXPECT_EQ(out[1], 0.1f);
    EXPECT_EQ(out[2], 0.4f);
    EXPECT_EQ(out[3], 0.3f);
}

TEST(SdrIq, NullPointersCountsAndTheSameBuffer)
{
    const std::uint8_t u8[] = {1, 2};
    const std::int16_t s16[] = {1, 2};
    // The 7s are markers: no conversion of these inputs can produce them, so any write by the
    // calls below would show.
    float out[2] = {7, 7};
    // A count of zero or less must do nothing, even though the pointers are valid.
    for (int pairs : {0, -1}) {
        ConvertU8IqToFloat(u8, pairs, false, out);
        ConvertS8IqToFloat(reinterpret_cast<const std::int8_t*>(u8), pairs, true, out);
        ConvertS16IqToFloat(s16, pairs, false, out);
        CopyFloatIq(out, pairs, true, out);
    }
    // Here the count is valid and one pointer is null, so the pointer check alone has to stop each
    // call, for the source as well as for the destination.
    ConvertU8IqToFloat(nullptr, 1, false, out);
    ConvertS16IqToFloat(nullptr, 1, false, out);
    CopyFloatIq(nullptr, 1, false, out);
    ConvertU8IqToFloat(u8, 1, false, nullptr);
    ConvertS8IqToFloat(nullptr, 1, false, out);
    CopyFloatIq(out, 1, false, nullptr);
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(out[1], 7);

    // Source and destination may be the same buffer. For the swap, both values of a pair must be
    // read before either is written; otherwise the first pair would end as 2, 2 instead of 2, 1.
    float buf[] = {1, 2, 3, 4};
    CopyFloatIq(buf, 2, false, buf);
    EXPECT_EQ(buf[0], 1);
    EXPECT_EQ(buf[3], 4);
    CopyFloatIq(buf, 2, true, buf);
    EXPECT_EQ(buf[0], 2);
    EXPECT_EQ(buf[1], 1);
    EXPECT_EQ(buf[2], 4);
    EXPECT_EQ(buf[3], 3);
}

namespace {

// A driver without hardware that counts its closes and its destruction and delivers one IQ pair
// while it is being opened. Its destructor does not close anything, so each close it counts was
// asked for from outside.
class TCountingDriver : public ISdrHardwareDriver
{
public:
    // The counters are held by reference and written in the destructor, so they must outlive the
    // driver.
    explicit TCountingDriver(int& ACloses, int& ADeletes) : FCloses(ACloses), FDeletes(ADeletes) {}
    ~TCountingDriver() override { ++FDeletes; }
    TSdrBackendKind GetBackendKind() const override { return sbkSimulator; }
    bool IsDriverAvailable() override { return true; }
    std::vector<TSdrEnumeratedDevice> EnumerateDevices(const TSdrAdapterConfig&) override { return {}; }
    TSdrDriverCapabilities GetCapabilities(const QString&) override
    {
        return TSdrDriverCapabilities::CreateDefault(sbkSimulator);
    }
    // Reports a fixed rate with no decimation, whatever span is asked for.
    bool ChooseSampleRateForSpan(const QString&, double, std::int32_t, double& ARate, std::int32_t& ADecim) override
    {
        ARate = 2000000;
        ADecim = 1;
        return true;
    }
    bool OpenAndStart(const QString&, std::int64_t, double, std::int32_t, std::int32_t, std::int32_t,
                      const TSdrAdapterConfig&, TSdrIqPushProc ASink, QString& AError) override
    {
        // An empty sink is refused before anything is stored, with the reason in AError, so the
        // call further down always has a target.
        if (!ASink) {
            AError = "no sink";
            return false;
        }
        // The parameter has been moved from after this line, so the call below goes through the
        // member.
        FSink = std::move(ASink);
        const float pair[2] = {0.5f, -0.5f};
        // The sink runs inside OpenAndStart, before it returns. The count is 1 because it is in
        // pairs, although two floats are passed.
        FSink(pair, 1);
        return true;
    }
    void StopAndClose() noexcept override
    {
        // Each call is counted, so closing twice would show as 2 instead of being hidden.
        ++FCloses;
        // Drops the stored callback along with whatever it captured, so nothing can be pushed
        // after a close.
        FSink = nullptr;
    }
    void RetuneHardware(std::int64_t) override {}
    void ApplyGainPreset(std::int32_t, bool) override {}
    void ApplyPortSelection(std::int32_t) override {}
    void ApplyAdapterLiveOptions(const TSdrAdapterConfig&) override {}
    bool GetStreamHealth(QString& AText) override
    {
        AText.clear();
        return true;
    }

private:
    int& FCloses;
    int& FDeletes;
    TSdrIqPushProc FSink;
};

} // namespace

TEST(SdrDriver, OwnedDriversCloseBeforeTheyGoAndAnEmptySinkIsRefused)
{
    // Declared outside the inner block, so they outlive the driver and the callback that captures
    // pairs by reference.
    int closes = 0, deletes = 0, pairs = 0;
    {
        // The owning pointer is the only holder, so the end of this block ends the driver's life.
        TSdrDriverPtr driver = MakeSdrDriver<TCountingDriver>(closes, deletes);
        QString error;
        // A refused open leaves the driver usable: the same object is opened with a real sink
        // next.
        EXPECT_FALSE(driver->OpenAndStart("SIM://RF-BAND", 14100000, 2e6, 1, 2, 0, {}, TSdrIqPushProc(), error));
        EXPECT_EQ(error, "no sink");
        EXPECT_TRUE(driver->OpenAndStart("SIM://RF-BAND", 14100000, 2e6, 1, 2, 0, {},
                                         [&](const float*, int n) { pairs += n; }, error));
        EXPECT_EQ(pairs, 1);
        // Neither the refused open nor the successful one may close the driver, so the close
        // counted below can only come from its release.
        EXPECT_EQ(closes, 0);
    }
    // The test never calls StopAndClose itself. The single close therefore comes from letting the
    // pointer go, which is the rule that lets callers simply drop a running driver.
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(deletes, 1);
}

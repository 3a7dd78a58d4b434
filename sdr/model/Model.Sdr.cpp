/*
 * Describes receiver backends, stores the adapter settings as JSON, works out where to tune the
 * hardware, and converts raw I/Q samples to float. The constant tables supply a backend's limits;
 * these, together with the loaded settings, feed the tuning plan, which yields both the frequency
 * to set and the RF frequency at the centre of the received samples. The sample converters stand
 * apart from this and take the I/Q swap as an argument. The functions keep no state between calls.
 */
#include "Model.Sdr.h"

#include "Model.Numbers.h"
#include "Model.OrderedJson.h"

#include <cstring>

namespace Model::Sdr {

namespace {

using Model::Numbers::ClampLo;

struct TBadgeRow
{
    TSdrBackendKind Backend;
    const char* Badge;
};

// Searched by Backend, so the row order is free. The size must match the number of rows: a missing
// row would be filled with zeros, leaving a null Badge.
constexpr std::array<TBadgeRow, 11> kBadges{{
    {sbkSdrPlay, "SDRPLAY"},
    {sbkRtlSdr, "RTL-SDR"},
    {sbkAirspyHf, "AIRSPY HF+"},
    {sbkAirspy, "AIRSPY R2"},
    {sbkHackRf, "HACKRF RX"},
    {sbkRx888, "RX-888 DDC"},
    {sbkRtlTcp, "RTL-TCP"},
    {sbkSpyServer, "SPYSERVER"},
    {sbkHermesLite2, "HERMES-LITE 2"},
    {sbkSoapySdr, "SOAPYSDR"},
    {sbkSimulator, "RF SIM"},
}};

// Each flag has its own bit so that a capability row can combine them with |.
enum TCapFlag : unsigned
{
    cfBiasTee = 1,
    cfPpm = 2,
    cfDirectSampling = 4,
    cfLoOffset = 8,
    cfNetwork = 16,
};

struct TCapRow
{
    TSdrBackendKind Backend;
    std::int64_t MinFreqHz;
    std::int64_t MaxFreqHz;
    double MaxCleanSpanHz;
    std::int32_t AdcBits;
    unsigned Flags;
    std::array<const char*, 4> Ports; // unused slots are null
};

// Filled by position, so a new field in TCapRow needs a value in the same place in each row. The
// first row that matches a backend is the one used.
constexpr std::array<TCapRow, 11> kCapabilities{{
    {sbkSdrPlay, 1000, 2000000000, 8000000, 14, cfBiasTee | cfPpm, {"Ant A", "Ant B", "Hi-Z"}},
    {sbkRtlSdr, 100000, 1766000000, 2048000, 8, cfBiasTee | cfPpm | cfDirectSampling,
     {"Tuner / Blog V4", "Direct I-ADC", "Direct Q-ADC (V3)"}},
    {sbkAirspyHf, 9000, 260000000, 660000, 18, cfPpm, {"HF / VHF Auto"}},
    {sbkAirspy, 24000000, 1800000000, 8000000, 12, cfBiasTee, {"RF In (10 MS/s)", "RF In (2.5 MS/s)"}},
    {sbkHackRf, 1000000, 6000000000, 16000000, 8, cfBiasTee | cfLoOffset,
     {"8 MS/s Safe", "4 MS/s Low-CPU", "16 MS/s Wide", "20 MS/s Max"}},
    {sbkRx888, 10000, 1800000000, 8000000, 16, cfBiasTee, {"Auto 64M ADC", "Low-Power 32M ADC"}},
    {sbkRtlTcp, 100000, 1766000000, 2048000, 8, cfBiasTee | cfPpm | cfDirectSampling | cfNetwork,
     {"Tuner / Blog V4", "Direct I-ADC", "Direct Q-ADC"}},
    {sbkSpyServer, 9000, 1800000000, 2000000, 16, cfNetwork, {"PCM 16-bit IQ", "PCM 8-bit Fast"}},
    {sbkHermesLite2, 100000, 38400000, 350000, 12, cfNetwork, {"RX1 384 kS/s", "RX1 192 kS/s", "RX1 96 kS/s"}},
    {sbkSoapySdr, 10000, 6000000000, 4000000, 14, 0, {"RX Ch 0"}},
    {sbkSimulator, 1000, 2000000000, 8000000, 16, 0, {"Ant A", "Ant B", "Hi-Z"}},
}};

// Blanks and control characters off both ends (QString::trimmed keeps controls).
QString TrimLow(const QString& AText)
{
    qsizetype b = 0;
    qsizetype e = AText.size();
    // Text made up only of such characters moves b up to e; the second loop then does nothing and
    // the result is empty.
    while (b < e && AText.at(b).unicode() <= 32)
        ++b;
    while (e > b && AText.at(e - 1).unicode() <= 32)
        --e;
    return AText.mid(b, e - b);
}

// The value as a whole number when it is a JSON number written as one.
std::optional<std::int64_t> JsonInt(const Model::Json::TJsonValue* AValue)
{
    // A null pointer is accepted so that the result of Find can be passed in without a check for a
    // missing key.
    if (!AValue || !AValue->IsNumber())
        return std::nullopt;
    return AValue->AsInt64();
}

std::optional<bool> JsonBool(const Model::Json::TJsonValue* AValue)
{
    // Nothing is converted: a number 1 or a string "true" counts as no value, and the caller keeps
    // its setting.
    if (!AValue || AValue->Kind() != Model::Json::TJsonKind::Bool)
        return std::nullopt;
    return AValue->AsBool();
}

} // namespace

// The amount added to an RF frequency to get the frequency the receiver must tune. With the 125
// MHz mode, 7,100,000 Hz is received at 132,100,000 Hz. The fixed IF tap mode falls under the
// default and gives 0, as its tuning doesn't start from the RF frequency.
std::int64_t TSdrAdapterConfig::EffectiveConverterOffsetHz() const
{
    switch (FreqMode) {
    case sftHamItUp125M:
        return 125000000;
    case sftSpyVerter120M:
        return 120000000;
    case sftCustomOffset:
        return CustomOffsetHz;
    default:
        return 0;
    }
}

// The keys and the enum ordinals are the stored format that LoadFromJsonObject reads back, so a
// renamed key or renumbered enum value would lose or change saved settings.
QString TSdrAdapterConfig::ToJsonObject() const
{
    Model::OrderedJson::TJsonWriter w;
    w.BeginObject();
    w.Key(QStringLiteral("freqMode"));
    w.Int(FreqMode);
    w.Key(QStringLiteral("customOffsetHz"));
    w.Int(CustomOffsetHz);
    w.Key(QStringLiteral("fixedIfFreqHz"));
    w.Int(FixedIfFreqHz);
    w.Key(QStringLiteral("ppmCorrection"));
    w.Int(PpmCorrection);
    w.Key(QStringLiteral("biasTeeEnabled"));
    w.Bool(BiasTeeEnabled);
    w.Key(QStringLiteral("swapIQ"));
    w.Bool(SwapIQ);
    w.Key(QStringLiteral("rtlDirectSampling"));
    w.Int(RtlDirectSampling);
    w.Key(QStringLiteral("networkEndpoint"));
    w.String(NetworkEndpoint);
    w.Key(QStringLiteral("enableHermesDiscovery"));
    w.Bool(EnableHermesDiscovery);
    w.Key(QStringLiteral("enableSoapyProbe"));
    w.Bool(EnableSoapyProbe);
    w.EndObject();
    return w.Text();
}

// Merges into the current values instead of resetting them: a key that is missing, of the wrong
// type or rejected by its check leaves its field as it was. Call it on an object that already
// holds the wanted defaults.
void TSdrAdapterConfig::LoadFromJsonObject(const Model::Json::TJsonValue* AObj)
{
    if (!AObj || !AObj->IsObject())
        return;
    // An unknown mode is ignored, not clamped, because the nearest ordinal would be an unrelated
    // mode.
    if (const auto v = JsonInt(AObj->Find(QLatin1String("freqMode"))); v && *v >= 0 && *v <= 4)
        FreqMode = TSdrFreqTranslationMode(*v);
    if (const auto v = JsonInt(AObj->Find(QLatin1String("customOffsetHz"))))
        CustomOffsetHz = ClampLo<std::int64_t>(*v, -30000000000, 30000000000);
    // The two ends differ: a value under 100 kHz is dropped and the old one stays, while one above
    // 2 GHz is lowered to 2 GHz.
    if (const auto v = JsonInt(AObj->Find(QLatin1String("fixedIfFreqHz"))); v && *v >= 100000)
        FixedIfFreqHz = ClampLo<std::int64_t>(*v, 100000, 2000000000);
    // Clamped while still 64 bits wide; 5,000,000,000 becomes 500 instead of wrapping in the
    // narrowing cast.
    if (const auto v = JsonInt(AObj->Find(QLatin1String("ppmCorrection"))))
        PpmCorrection = std::int32_t(ClampLo<std::int64_t>(*v, -500, 500));
    if (const auto v = JsonBool(AObj->Find(QLatin1String("biasTeeEnabled"))))
        BiasTeeEnabled = *v;
    if (const auto v = JsonBool(AObj->Find(QLatin1String("swapIQ"))))
        SwapIQ = *v;
    if (const auto v = JsonInt(AObj->Find(QLatin1String("rtlDirectSampling"))); v && *v >= 0 && *v <= 2)
        RtlDirectSampling = TSdrRtlDirectSampling(*v);
    if (const auto* v = AObj->Find(QLatin1String("networkEndpoint")); v && v->IsString()) {
        const QString t = TrimLow(v->Text());
        // A blank endpoint doesn't erase the one already set.
        if (!t.isEmpty())
            NetworkEndpoint = t;
    }
    if (const auto v = JsonBool(AObj->Find(QLatin1String("enableHermesDiscovery"))))
        EnableHermesDiscovery = *v;
    if (const auto v = JsonBool(AObj->Find(QLatin1String("enableSoapyProbe"))))
        EnableSoapyProbe = *v;
}

TSdrDriverCapabilities TSdrDriverCapabilities::CreateDefault(TSdrBackendKind ABackend)
{
    TSdrDriverCapabilities c;
    c.Backend = ABackend;
    c.FamilyBadge = SdrBackendBadge(ABackend);
    // A backend without a table row keeps this single port and the struct's own initial limits.
    c.PortChoices = {QStringLiteral("Ant A")};
    for (const TCapRow& row : kCapabilities) {
        if (row.Backend != ABackend)
            continue;
        c.MinFreqHz = row.MinFreqHz;
        c.MaxFreqHz = row.MaxFreqHz;
        c.MaxCleanSpanHz = row.MaxCleanSpanHz;
        c.AdcBits = row.AdcBits;
        c.SupportsBiasTee = row.Flags & cfBiasTee;
        c.SupportsPpm = row.Flags & cfPpm;
        c.SupportsDirectSampling = row.Flags & cfDirectSampling;
        c.NeedsLoOffsetAvoidDc = row.Flags & cfLoOffset;
        c.IsNetworkAdapter = row.Flags & cfNetwork;
        // Removes the fallback port, which would otherwise head the list of the backend's real
        // ports.
        c.PortChoices.clear();
        for (const char* port : row.Ports)
            if (port)
                c.PortChoices << QString::fromLatin1(port);
        break;
    }
    return c;
}

QString SdrBackendBadge(TSdrBackendKind ABackend)
{
    for (const TBadgeRow& row : kBadges)
        if (row.Backend == ABackend)
            return QString::fromLatin1(row.Badge);
    // A backend not in the table gets the simulator's badge, so the result is never empty.
    return QStringLiteral("RF SIM");
}

// Splits "host:port" at the last colon. "radio:5555" gives both parts, "radio" keeps the default
// port, and blank text succeeds with both defaults. "radio:70000" returns false, but AHost already
// holds "radio" by then, so use the outputs only after true.
bool TryParseSdrHostPort(const QString& AText, const QString& ADefaultHost, std::uint16_t ADefaultPort,
                         QString& AHost, std::uint16_t& APort)
{
    // The outputs are written before AText is read, so AHost and AText must not be the same
    // string.
    AHost = ADefaultHost;
    APort = ADefaultPort;
    const QString t = TrimLow(AText);
    if (t.isEmpty())
        return true;
    const qsizetype colon = t.lastIndexOf(QLatin1Char(':'));
    if (colon >= 1 && colon < t.size() - 1) {
        AHost = TrimLow(t.left(colon));
        const auto port = Model::Numbers::ParseInt64(TrimLow(t.mid(colon + 1)));
        if (!port || *port < 1 || *port > 65535)
            return false;
        APort = std::uint16_t(*port);
        return !AHost.isEmpty();
    }
    AHost = t;
    return true;
}

QString NormalizeSdrDeviceKey(const QString& ADeviceId)
{
    QString key = TrimLow(ADeviceId);
    // Only a to z are raised, so the key doesn't depend on the locale and other letters stay as
    // they are. " rtl0 " becomes "RTL0", and a blank id becomes "DEFAULT".
    for (QChar& c : key)
        if (c.unicode() >= 'a' && c.unicode() <= 'z')
            c = QChar(c.unicode() - 'a' + 'A');
    return key.isEmpty() ? QStringLiteral("DEFAULT") : key;
}

// Plans in three steps: choose the local oscillator offset, clamp the hardware frequency to the
// receiver's limits, then derive the RF centre of the samples from the clamped value. The order
// matters, because a centre computed before the clamp would label the spectrum wrongly at the band
// edges.
TSdrTuningPlan BuildSdrTuningPlan(std::int64_t AViewCenterHz, std::int64_t ARigFreqHz, double ASpanHz,
                                  double ASampleRateHz, const TSdrDriverCapabilities& ACaps,
                                  const TSdrAdapterConfig& ACfg)
{
    TSdrTuningPlan plan;
    plan.InvertSpectrum = ACfg.SwapIQ;
    // With a fixed IF under 100 kHz the plan takes the direct branch, where this mode adds no
    // converter offset.
    plan.UsesRigIfTap = ACfg.FreqMode == sftFixedRigIfTap && ACfg.FixedIfFreqHz >= 100000;
    // Half the span plus the offset must fit inside 42 % of the rate.
    if (ACaps.NeedsLoOffsetAvoidDc && ASampleRateHz >= 500000 && ASampleRateHz * 0.42 >= ASpanHz * 0.5 + 55000)
        plan.LoOffsetHz = 55000;
    if (plan.UsesRigIfTap) {
        // A rig frequency of 10 kHz or less, such as 0, isn't used and the requested view centre
        // takes its place.
        plan.ViewCenterHz = ARigFreqHz > 10000 ? ARigFreqHz : AViewCenterHz;
        plan.HardwareCenterHz = ClampLo(ACfg.FixedIfFreqHz + plan.LoOffsetHz, ACaps.MinFreqHz, ACaps.MaxFreqHz);
        // The distance really tuned from the IF, including any clamping. For a rig at 14,100,000
        // Hz and d = 55,000, the centre is 14,155,000 Hz, or 14,045,000 Hz when the spectrum is
        // inverted, since the offset then runs the other way.
        const std::int64_t d = plan.HardwareCenterHz - ACfg.FixedIfFreqHz;
        plan.IqCenterRfHz = double(plan.InvertSpectrum ? plan.ViewCenterHz - d : plan.ViewCenterHz + d);
    } else {
        plan.ViewCenterHz = AViewCenterHz;
        const std::int64_t c = ACfg.EffectiveConverterOffsetHz();
        plan.HardwareCenterHz = ClampLo(AViewCenterHz + c + plan.LoOffsetHz, ACaps.MinFreqHz, ACaps.MaxFreqHz);
        // The inverted case mirrors the tuned offset around the view centre; the other case just
        // removes the converter offset from the hardware frequency.
        plan.IqCenterRfHz = double(plan.InvertSpectrum ? AViewCenterHz - (plan.HardwareCenterHz - AViewCenterHz - c)
                                                       : plan.HardwareCenterHz - c);
    }
    return plan;
}

std::int32_t SdrSpanFitDecimation(double ASampleRateHz, double ASpanHz, double AMargin, std::int32_t AMaxDecim)
{
    std::int32_t d = 1;
    // Doubles while the rate after the next halving still covers the span times the margin. From 8
    // MS/s with a 192 kHz span and margin 1.25 the need is 240 kHz, so d reaches 32 (250 kHz),
    // given a limit of 32 or more. The limit is tested before doubling, so it bounds the result
    // exactly when it is a power of two.
    while (d < AMaxDecim && ASampleRateHz / (2.0 * d) >= AMargin * ASpanHz)
        d *= 2;
    return d;
}

// Reads 2 * APairs bytes and writes as many floats. A float is four times as wide as its source
// byte, so the buffers must not overlap.
void ConvertU8IqToFloat(const std::uint8_t* ASrc, int APairs, bool ASwapIQ, float* ADst) noexcept
{
    if (!ASrc || !ADst || APairs <= 0)
        return;
    const float* t = SdrU8ToFloatTable.data();
    // a and b are the places of the first and second output value within a source pair; swapping
    // them here avoids a branch in the loop.
    const int a = ASwapIQ ? 1 : 0;
    const int b = 1 - a;
    for (int k = 0; k < APairs; ++k) {
        ADst[2 * k] = t[ASrc[2 * k + a]];
        ADst[2 * k + 1] = t[ASrc[2 * k + b]];
    }
}

void ConvertS8IqToFloat(const std::int8_t* ASrc, int APairs, bool ASwapIQ, float* ADst) noexcept
{
    if (!ASrc || !ADst || APairs <= 0)
        return;
    const float* t = SdrS8ToFloatTable.data();
    const int a = ASwapIQ ? 1 : 0;
    const int b = 1 - a;
    for (int k = 0; k < APairs; ++k) {
        // Adding 128 moves the signed range to table indexes: -128 reads entry 0, 0 reads 128 and
        // 127 reads 255.
        ADst[2 * k] = t[ASrc[2 * k + a] + 128];
        ADst[2 * k + 1] = t[ASrc[2 * k + b] + 128];
    }
}

void ConvertS16IqToFloat(const std::int16_t* ASrc, int APairs, bool ASwapIQ, float* ADst) noexcept
{
    if (!ASrc || !ADst || APairs <= 0)
        return;
    // A power of two, so each 16-bit value converts exactly: -32768 gives -1.0 and 32767 just
    // under 1.0.
    constexpr float kScale = 1.0f / 32768.0f;
    if (ASwapIQ) {
        for (int k = 0; k < APairs; ++k) {
            const float i = float(ASrc[2 * k]) * kScale;
            ADst[2 * k] = float(ASrc[2 * k + 1]) * kScale;
            ADst[2 * k + 1] = i;
        }
    } else {
        // Without a swap the pairs don't matter, so this runs over all 2 * APairs values in one
        // flat loop.
        for (int k = 0; k < 2 * APairs; ++k)
            ADst[k] = float(ASrc[k]) * kScale;
    }
}

void CopyFloatIq(const float* ASrc, int APairs, bool ASwapIQ, float* ADst) noexcept
{
    if (!ASrc || !ADst || APairs <= 0)
        return;
    if (!ASwapIQ) {
        // memmove allows buffers that partly overlap. The swapping loop below doesn't when ADst
        // starts inside the source after ASrc, as it would overwrite pairs not yet read.
        if (ASrc != ADst)
            std::memmove(ADst, ASrc, sizeof(float) * 2 * std::size_t(APairs));
        return;
    }
    // Both values of a pair are read before either is written, so in place works.
    for (int k = 0; k < APairs; ++k) {
        const float i = ASrc[2 * k];
        const float q = ASrc[2 * k + 1];
        ADst[2 * k] = q;
        ADst[2 * k + 1] = i;
    }
}

} // namespace Model::Sdr

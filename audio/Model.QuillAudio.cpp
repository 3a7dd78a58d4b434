/*
 * Supplies the built-in EQ curves and display texts of the audio bridge, and turns its settings
 * and presets into JSON and back. Loading works on an object that already has values: each read
 * helper leaves its field alone when the key is missing or of the wrong kind. A curve travels from
 * the preset table through BuiltIn into a preset, then through ApplyPreset into the settings, and
 * ExportAsPreset takes the same fields out again. Limits are enforced while reading and in
 * ApplyPreset, while the writers store the fields without checking their ranges. Enumerations are
 * stored as ordinals.
 */
#include "Model.QuillAudio.h"

#include "Model.Numbers.h"
#include "Model.OrderedJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <cmath>

namespace Model::QuillAudio {

using Model::Numbers::ClampLo;
using Model::OrderedJson::TJsonWriter;

// The header's extern declaration gives this const array external linkage, so it is defined once
// here. Entry i names the band at EqBandCenterHz[i], so both lists must keep the same order.
const std::array<const char*, 8> EqBandLabels{"125 Hz", "250 Hz", "500 Hz", "800 Hz",
                                              "1.2 kHz", "1.8 kHz", "2.4 kHz", "3.2 kHz"};

namespace {

// Holds what differs between the built-in curves; BuiltIn adds the display name and turns ANF off
// for all of them.
struct TPresetRow
{
    TQuillAudioEqPresetKind Kind;
    std::int32_t HpfHz;
    std::int32_t LpfHz;
    TQuillAudioEqArray Bands;
    TQuillAudioDnrLevel Dnr;
};

// Rows are found by Kind, but BuiltIn also takes row 6 by position as its fallback, so qaepCustom
// has to stay there. That row repeats the qaepSsbNoiseCut numbers, which are also the defaults of
// TQuillAudioSettings.
constexpr TPresetRow kPresets[] = {
    {qaepFlat, 60, 3800, {0, 0, 0, 0, 0, 0, 0, 0}, qadnrOff},
    {qaepSsbNoiseCut, 160, 2800, {-3.5f, -1.0f, 0.0f, 0.5f, 1.5f, 2.0f, 0.0f, -4.5f}, qadnrLow},
    {qaepDxWeakPunch, 220, 2500, {-5.0f, -2.0f, -0.5f, 1.0f, 2.5f, 3.5f, 1.5f, -6.0f}, qadnrMedium},
    {qaepRagchewSmooth, 100, 3200, {-1.5f, 1.5f, 1.0f, 0.0f, 0.5f, 1.0f, 0.0f, -2.5f}, qadnrOff},
    {qaepCwPeak650, 350, 1100, {-6.0f, -4.5f, 3.0f, 4.0f, -3.5f, -6.0f, -6.0f, -6.0f}, qadnrLow},
    {qaepAmDeHiss, 80, 3600, {-1.0f, 1.0f, 0.5f, 0.0f, 0.5f, 1.0f, -1.5f, -5.0f}, qadnrLow},
    {qaepCustom, 160, 2800, {-3.5f, -1.0f, 0.0f, 0.5f, 1.5f, 2.0f, 0.0f, -4.5f}, qadnrLow},
};

// JSON readers: a field changes only when its key holds a value of the expected kind.
bool ReadInt(const QJsonObject& AObj, const char* AKey, std::int64_t& AOut)
{
    const QJsonValue v = AObj.value(QLatin1String(AKey));
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    // Only whole numbers pass: 160.0 gives 160, while 160.5 is refused and AOut keeps its value.
    // The limit lies just under 2^53 (about 9.007e15), so an accepted double converts exactly and
    // fits the 64-bit result.
    if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9.0e15)
        return false;
    AOut = std::int64_t(d);
    return true;
}

// Pulls a number outside the range to the nearer limit instead of refusing it: with 50..600, 20
// gives 50 and 9000 gives 600. The clamp runs in 64 bits before the cast, so a huge number can't
// wrap when it is narrowed.
void ReadRange(const QJsonObject& AObj, const char* AKey, std::int32_t& AField, std::int32_t ALo, std::int32_t AHi)
{
    std::int64_t v = 0;
    if (ReadInt(AObj, AKey, v))
        AField = std::int32_t(ClampLo<std::int64_t>(v, ALo, AHi));
}

// Unlike ReadRange, this refuses an ordinal outside 0..AMax, because the nearest enumerator would
// be a different choice and not a close one. AMax is the last ordinal of the enumeration and must
// grow with it.
template <typename TEnum>
void ReadOrdinal(const QJsonObject& AObj, const char* AKey, TEnum& AField, int AMax)
{
    std::int64_t v = 0;
    if (ReadInt(AObj, AKey, v) && v >= 0 && v <= AMax)
        AField = TEnum(v);
}

// Clamps as a double and narrows to float last. A text such as "3" is not a JSON number, so the
// field keeps its value.
void ReadFloat(const QJsonObject& AObj, const char* AKey, float& AField, float ALo, float AHi)
{
    const QJsonValue v = AObj.value(QLatin1String(AKey));
    if (v.isDouble() && std::isfinite(v.toDouble()))
        AField = float(ClampLo<double>(v.toDouble(), ALo, AHi));
}

// Accepts only JSON true or false; a 1 or a "true" in quotes leaves the field unchanged.
void ReadBool(const QJsonObject& AObj, const char* AKey, bool& AField)
{
    const QJsonValue v = AObj.value(QLatin1String(AKey));
    if (v.isBool())
        AField = v.toBool();
}

// An empty text does count as a value and clears the field; only a missing key or another kind
// keeps the old text.
void ReadString(const QJsonObject& AObj, const char* AKey, QString& AField)
{
    const QJsonValue v = AObj.value(QLatin1String(AKey));
    if (v.isString())
        AField = v.toString().trimmed();
}

// Each element's text read as a number with "." (0 when it is not one), limited to
// -12..+12; bands past the array keep their values.
void ReadBands(const QJsonObject& AObj, const char* AKey, TQuillAudioEqArray& ABands)
{
    const QJsonValue v = AObj.value(QLatin1String(AKey));
    if (!v.isArray())
        return;
    const QJsonArray a = v.toArray();
    // Both limits matter: a short array sets only its first bands, and elements beyond the eighth
    // are ignored.
    for (int i = 0; i < a.size() && i < EqBandCount; ++i)
    {
        double value = 0;
        const QJsonValue e = a.at(i);
        if (e.isDouble())
            value = e.toDouble();
        else if (e.isString())
            value = Model::Numbers::ParseDouble(e.toString()).value_or(0.0);
        if (!std::isfinite(value))
            value = 0;
        ABands[std::size_t(i)] = float(ClampLo(value, -12.0, 12.0));
    }
}

// Writes the bands in array order, the order ReadBands relies on, since the elements carry no
// frequency.
void WriteBands(TJsonWriter& AW, const TQuillAudioEqArray& ABands)
{
    AW.BeginArray();
    for (const float b : ABands)
        AW.Rounded(b, 2);
    AW.EndArray();
}

} // namespace

QString EqPresetDisplayName(TQuillAudioEqPresetKind AKind)
{
    switch (AKind)
    {
    case qaepFlat: return QStringLiteral("Flat (0 dB Reference)");
    case qaepSsbNoiseCut: return QStringLiteral("SSB Hiss & Rumble Cut");
    case qaepDxWeakPunch: return QStringLiteral("DX Weak-Signal Punch");
    case qaepRagchewSmooth: return QStringLiteral("Ragchew Smooth SSB");
    case qaepCwPeak650: return QStringLiteral("CW Narrow Peak (650 Hz)");
    case qaepAmDeHiss: return QStringLiteral("AM / Shortwave De-Hiss");
    default: return QStringLiteral("Custom User Curve");
    }
}

QString DnrLevelDisplayName(TQuillAudioDnrLevel ALevel)
{
    switch (ALevel)
    {
    case qadnrLow: return QStringLiteral("Low (-5 dB)");
    case qadnrMedium: return QStringLiteral("Med (-9 dB)");
    case qadnrHigh: return QStringLiteral("High (-13 dB)");
    default: return QStringLiteral("DNR Off");
    }
}

// Gives a gain an explicit sign: 3.0 with one decimal is "+3.0 dB", and 2.6 with none is "+3 dB".
QString FormatDbText(float AValueDb, int ADecimals)
{
    double v = AValueDb;
    // Tiny gains become exactly 0 first, so -0.03 is shown without a sign.
    if (std::fabs(v) < 0.05)
        v = 0;
    if (ADecimals > 0)
    {
        const QString text = Model::Numbers::FormatFixed(std::fabs(v), ADecimals) + QStringLiteral(" dB");
        // After the step above, v is either 0 or at least 0.05 in size, so these two tests only
        // tell plus from minus. The sign is added by hand because the text was made from the
        // absolute value.
        if (v > 0.04)
            return QLatin1Char('+') + text;
        if (v < -0.04)
            return QLatin1Char('-') + text;
        return QStringLiteral("0.0 dB");
    }
    const std::int64_t n = Model::Numbers::RoundHalfEven(v);
    // QString::number brings its own minus sign, so only a positive number needs a prefix; 0.3
    // rounds to 0 and gets none.
    return (n > 0 ? QStringLiteral("+") : QString()) + QString::number(n) + QStringLiteral(" dB");
}

// ---------------------------------------------------------------- presets

TQuillAudioEqPreset TQuillAudioEqPreset::BuiltIn(TQuillAudioEqPresetKind AKind)
{
    // Starts at the custom row, so a kind that is not in the table still yields a complete preset.
    const TPresetRow* row = &kPresets[6];
    for (const TPresetRow& r : kPresets)
        if (r.Kind == AKind)
            row = &r;
    TQuillAudioEqPreset p;
    p.Name = EqPresetDisplayName(AKind);
    p.HpfHz = row->HpfHz;
    p.LpfHz = row->LpfHz;
    p.BandsDb = row->Bands;
    p.DnrLevel = row->Dnr;
    p.AnfEnabled = false;
    return p;
}

QString TQuillAudioEqPreset::ToJsonText() const
{
    TJsonWriter w;
    w.BeginObject();
    w.Key(QStringLiteral("name"));
    w.String(Name);
    w.Key(QStringLiteral("hpfHz"));
    w.Int(HpfHz);
    w.Key(QStringLiteral("lpfHz"));
    w.Int(LpfHz);
    w.Key(QStringLiteral("dnr"));
    w.Int(DnrLevel);
    w.Key(QStringLiteral("anf"));
    w.Bool(AnfEnabled);
    w.Key(QStringLiteral("bands"));
    WriteBands(w, BandsDb);
    w.EndObject();
    return w.Text();
}

// Goes through the text form, so the object holds the same rounded band values that ToJsonText
// writes.
QJsonObject TQuillAudioEqPreset::ToJsonObject() const
{
    return QJsonDocument::fromJson(ToJsonText().toUtf8()).object();
}

// Limits the two filter edges separately, so 600 and 700 can be loaded together. The 200 Hz
// distance between them is made when ApplyPreset copies the preset into the settings.
void TQuillAudioEqPreset::LoadFromJsonObject(const QJsonObject& AObj)
{
    ReadString(AObj, "name", Name);
    ReadRange(AObj, "hpfHz", HpfHz, 50, 600);
    ReadRange(AObj, "lpfHz", LpfHz, 700, 4000);
    ReadOrdinal(AObj, "dnr", DnrLevel, 3);
    ReadBool(AObj, "anf", AnfEnabled);
    ReadBands(AObj, "bands", BandsDb);
}

// ---------------------------------------------------------------- settings

void TQuillAudioSettings::ApplyPreset(const TQuillAudioEqPreset& APreset, TQuillAudioEqPresetKind AKind)
{
    // Records the caller's choice next to the copied values. Nothing here checks that APreset is
    // the built-in curve of AKind, so the caller has to pass a matching pair.
    ActivePreset = AKind;
    RxHpfHz = ClampLo(APreset.HpfHz, 50, 600);
    RxLpfHz = ClampLo(APreset.LpfHz, 700, 4000);
    // Keeps the passband at least 200 Hz wide by moving the upper edge: 600 and 700 become 600 and
    // 800. With the lower edge at most 600, the result stays below the 4000 limit.
    if (RxLpfHz < RxHpfHz + 200)
        RxLpfHz = RxHpfHz + 200;
    for (int i = 0; i < EqBandCount; ++i)
        RxEqBandsDb[std::size_t(i)] = ClampLo(APreset.BandsDb[std::size_t(i)], -12.0f, 12.0f);
    RxDnrLevel = APreset.DnrLevel;
    RxAnfEnabled = APreset.AnfEnabled;
}

// Takes the EQ values in use, including changes made since a preset was applied. A blank name is
// replaced by the custom curve's display name.
TQuillAudioEqPreset TQuillAudioSettings::ExportAsPreset(const QString& AName) const
{
    TQuillAudioEqPreset p;
    p.Name = AName.trimmed();
    if (p.Name.isEmpty())
        p.Name = QStringLiteral("Custom User Curve");
    p.HpfHz = RxHpfHz;
    p.LpfHz = RxLpfHz;
    p.BandsDb = RxEqBandsDb;
    p.DnrLevel = RxDnrLevel;
    p.AnfEnabled = RxAnfEnabled;
    return p;
}

// Checks only in full transceive mode; in the other mode it returns false. AWarning is cleared
// first, so it holds text only when the result is true. The output pair is tested before the input
// pair, so if both clash the warning names the outputs.
bool TQuillAudioSettings::HasLoopbackHazard(QString& AWarning) const
{
    AWarning.clear();
    if (BridgeMode != qabmFullTransceive)
        return false;
    // Names match after trimming and without regard to case. A blank name matches nothing, so two
    // unset devices are not reported.
    const auto same = [](const QString& A, const QString& B) {
        const QString a = A.trimmed();
        return !a.isEmpty() && a.compare(B.trimmed(), Qt::CaseInsensitive) == 0;
    };
    if (same(PcSpeakerOutDevice, RadioTxOutDevice))
    {
        AWarning = QStringLiteral(
            "Loopback hazard: PC Speaker Out and Radio TX Out are set to the exact same audio device.");
        return true;
    }
    // The demo input is exempt even when both input fields name it.
    if (RadioRxInDevice.trimmed().compare(QLatin1String(DemoInputName), Qt::CaseInsensitive) != 0 &&
        same(RadioRxInDevice, PcMicInDevice))
    {
        AWarning = QStringLiteral(
            "Loopback hazard: Radio RX In and PC Mic In are set to the exact same input device.");
        return true;
    }
    return false;
}

// Writes the fields in a fixed order under the key names that LoadFromJsonString reads; renaming a
// key on one side only would make that setting fall back to its old value on loading.
QString TQuillAudioSettings::ToJsonString() const
{
    TJsonWriter w;
    // Lets a key and its value share a line. The comma operator finishes the key before the value
    // is written, which the writer's key-then-value order needs.
    const auto key = [&w](const char* AKey) { w.Key(QLatin1String(AKey)); };
    w.BeginObject();
    key("schemaVer"), w.Int(2);
    key("bridgeMode"), w.Int(BridgeMode);
    key("radioRxIn"), w.String(RadioRxInDevice);
    key("pcSpeakerOut"), w.String(PcSpeakerOutDevice);
    key("pcMicIn"), w.String(PcMicInDevice);
    key("radioTxOut"), w.String(RadioTxOutDevice);
    key("eqBypass"), w.Bool(EqBypass);
    key("activePreset"), w.Int(ActivePreset);
    key("customPresetName"), w.String(CustomPresetName);
    key("rxHpfHz"), w.Int(RxHpfHz);
    key("rxLpfHz"), w.Int(RxLpfHz);
    key("rxEqBands"), WriteBands(w, RxEqBandsDb);
    key("rxDnrLevel"), w.Int(RxDnrLevel);
    key("rxAnf"), w.Bool(RxAnfEnabled);
    key("rxQrnLimiter"), w.Bool(RxQrnLimiterEnabled);
    key("rxMuteOnTx"), w.Bool(RxMuteOnTx);
    key("rxOutGainDb"), w.Rounded(RxOutputGainDb, 2);
    key("txMicGainDb"), w.Rounded(TxMicGainDb, 2);
    key("txNoiseGateDb"), w.Rounded(TxNoiseGateDbFs, 2);
    key("txHpf150"), w.Bool(TxHpf150Enabled);
    key("txPresence"), w.Bool(TxPresenceBoostEnabled);
    key("txAlcLimiter"), w.Bool(TxAlcLimiterEnabled);
    key("txDriveDb"), w.Rounded(TxDriveDb, 2);
    key("pttMethod"), w.Int(PttMethod);
    key("serialPort"), w.String(SerialPttPort);
    key("voxHangMs"), w.Int(VoxHangMs);
    key("totSec"), w.Int(TotTimeoutSec);
    key("feedRecorder"), w.Bool(FeedAudioRecorder);
    w.EndObject();
    return w.Text();
}

// Blank text, a parse error or a document that is not an object leaves the settings as they were.
// Otherwise the keys are laid over the present values, so a caller who wants defaults for missing
// keys must start from CreateDefault.
void TQuillAudioSettings::LoadFromJsonString(const QString& AJson)
{
    if (AJson.trimmed().isEmpty())
        return;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(AJson.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return;
    const QJsonObject o = doc.object();
    // Stays 0 when the document has no usable version, which sends it down the first-generation
    // path below.
    std::int64_t schema = 0;
    ReadInt(o, "schemaVer", schema);

    ReadOrdinal(o, "bridgeMode", BridgeMode, 1);
    ReadString(o, "radioRxIn", RadioRxInDevice);
    ReadString(o, "pcSpeakerOut", PcSpeakerOutDevice);
    ReadString(o, "pcMicIn", PcMicInDevice);
    ReadString(o, "radioTxOut", RadioTxOutDevice);
    if (schema <= 1)
    {
        // First-generation documents kept only a preset choice for the EQ.
        ReadOrdinal(o, "activePreset", ActivePreset, 6);
        // A built-in choice brings its own filter, band, DNR and ANF values, and reading ends
        // there. Only a custom choice goes on to the keys below.
        if (ActivePreset != qaepCustom)
        {
            ApplyPreset(TQuillAudioEqPreset::BuiltIn(ActivePreset), ActivePreset);
            return;
        }
    }
    ReadBool(o, "eqBypass", EqBypass);
    ReadOrdinal(o, "activePreset", ActivePreset, 6);
    ReadString(o, "customPresetName", CustomPresetName);
    ReadRange(o, "rxHpfHz", RxHpfHz, 50, 600);
    ReadRange(o, "rxLpfHz", RxLpfHz, 700, 4000);
    // Has to follow both reads, because either key may be missing and leave an old edge beside a
    // new one. The rule is the one in ApplyPreset.
    if (RxLpfHz < RxHpfHz + 200)
        RxLpfHz = RxHpfHz + 200;
    ReadBands(o, "rxEqBands", RxEqBandsDb);
    ReadOrdinal(o, "rxDnrLevel", RxDnrLevel, 3);
    ReadBool(o, "rxAnf", RxAnfEnabled);
    ReadBool(o, "rxQrnLimiter", RxQrnLimiterEnabled);
    ReadBool(o, "rxMuteOnTx", RxMuteOnTx);
    ReadFloat(o, "rxOutGainDb", RxOutputGainDb, -24, 12);
    ReadFloat(o, "txMicGainDb", TxMicGainDb, -12, 20);
    ReadFloat(o, "txNoiseGateDb", TxNoiseGateDbFs, -70, -20);
    ReadBool(o, "txHpf150", TxHpf150Enabled);
    ReadBool(o, "txPresence", TxPresenceBoostEnabled);
    ReadBool(o, "txAlcLimiter", TxAlcLimiterEnabled);
    ReadFloat(o, "txDriveDb", TxDriveDb, -24, 0);
    ReadOrdinal(o, "pttMethod", PttMethod, 4);
    ReadString(o, "serialPort", SerialPttPort);
    ReadRange(o, "voxHangMs", VoxHangMs, 100, 2000);
    ReadRange(o, "totSec", TotTimeoutSec, 15, 900);
    ReadBool(o, "feedRecorder", FeedAudioRecorder);
}

} // namespace Model::QuillAudio

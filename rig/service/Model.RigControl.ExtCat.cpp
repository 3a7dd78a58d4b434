/*
 * Splits a text CAT reply at its semicolons and matches the answers against a rule table by
 * two-letter prefix and length; the effect of the matching rule writes the decoded value into the
 * snapshot. Answers are handled in arrival order and share that one snapshot, so a transmit, mode
 * or switch answer decides how later meter, width or level answers in the same reply are read.
 * Yaesu has its own table, while Kenwood and Elecraft share one, with a flag separating their
 * differences. Length conditions guard the character positions the effects read, and number
 * parsing yields an empty optional instead of failing.
 */
#include "Model.RigControl.ExtCat.h"

#include "Model.Numbers.h"
#include "Model.RigControl.Agc.h"
#include "Model.RigControl.Families.h"
#include "Model.RigControl.Meters.h"
#include "Model.RigControl.Tones.h"

#include <QStringView>

#include <climits>
#include <cstdint>
#include <optional>
#include <string>

namespace Model::RigControl {

namespace {

using Model::Numbers::ClampLo;

// The radios pad with blanks and line ends; every character at or below blank
// counts as padding, so a stray NUL or CR never becomes part of an answer.
QStringView TrimPadding(QStringView AText)
{
    while (!AText.isEmpty() && AText.front().unicode() <= 0x20)
        AText = AText.mid(1);
    while (!AText.isEmpty() && AText.back().unicode() <= 0x20)
        AText.chop(1);
    return AText;
}

// Narrows to int by pinning at the int limits, so a long run of digits from the radio cannot wrap
// round to a small or negative value before a table lookup.
int Saturate(std::int64_t AValue)
{
    return int(ClampLo<std::int64_t>(AValue, INT_MIN, INT_MAX));
}

// Gives nullopt for empty or non-ASCII text and otherwise whatever ParseInt64 decides. Callers
// treat nullopt as "leave the snapshot alone" or put a default in its place.
std::optional<std::int64_t> ParseDecimal(QStringView AText)
{
    if (AText.isEmpty())
        return std::nullopt;
    std::string bytes;
    bytes.reserve(size_t(AText.size()));
    for (QChar ch : AText) {
        // Only ASCII digits and signs can form a number.
        if (ch.unicode() > 0x7F)
            return std::nullopt;
        // Narrowing to char loses nothing here, because the check above has limited the character
        // to 7 bits.
        bytes.push_back(char(ch.unicode()));
    }
    return Model::Numbers::ParseInt64(std::string_view(bytes));
}

// One answer of a reply, without its ";". Character positions are 1-based as
// the radios' command references count them.
struct TSeg
{
    // Borrowed from the reply text, so a segment must not outlive the string it was cut from.
    QStringView Text;

    int Len() const { return int(Text.size()); }
    // A position outside the answer gives a null QChar. ChNotZero then reports true, so a rule
    // that uses it needs a length condition covering that position, or a missing digit would read
    // as "on".
    QChar Ch(int AN) const { return (AN >= 1 && AN <= Len()) ? Text[AN - 1] : QChar(); }
    bool ChIs(int AN, char16_t AC) const { return Ch(AN) == QChar(AC); }
    bool ChIn(int AN, char16_t ALo, char16_t AHi) const
    {
        const char16_t c = Ch(AN).unicode();
        return AN >= 1 && AN <= Len() && c >= ALo && c <= AHi;
    }
    // Anything other than the digit zero.
    bool ChNotZero(int AN) const { return !ChIs(AN, u'0'); }

    // Characters A..B (cut at the end of the answer) as an integer.
    std::optional<std::int64_t> Num(int AFrom, int ATo) const
    {
        // A start beyond the end gives nullopt, but an end beyond it is cut back: for "RM1128",
        // Num(4, 6) reads "128" and Num(4, 7) reads the same three digits.
        if (AFrom < 1 || AFrom > Len() || ATo < AFrom)
            return std::nullopt;
        const int count = std::min(ATo, Len()) - AFrom + 1;
        return ParseDecimal(Text.mid(AFrom - 1, count));
    }
    std::optional<std::int64_t> From(int AFrom) const { return Num(AFrom, Len()); }
    // Counting from the end copes with an optional receiver digit after the prefix: LastChars(3)
    // gives 128 for both "AG128" and "AG0128".
    std::optional<std::int64_t> LastChars(int ACount) const { return Num(std::max(1, Len() - ACount + 1), Len()); }
    // One character as a digit, or ADefault when it is none.
    int Digit(int AN, int ADefault) const { return ChIn(AN, u'0', u'9') ? int(Ch(AN).unicode() - u'0') : ADefault; }
};

// What a rule effect may read and change. It is built anew for each answer, but its references
// lead to the caller's snapshot and flags, so changes carry over to the next answer.
struct TCtx
{
    TRigSnapshot& S;
    TSeg Seg;
    bool& TxChanged;
    bool& VfoChanged;
    bool& VfoIsB;
    // Rated power in watts, taken from the snapshot once per reply after the model lookup; power
    // meters and the drive percentage scale against it.
    double Rated;
    bool Elecraft;
};

using TCond = bool (*)(const TSeg&);
using TEffect = void (*)(TCtx&);

// One table row. When the prefix matches but Applies refuses, the search goes on to later rows, so
// a prefix could have several rows for different lengths. The effects are lambdas without
// captures, which is what lets them convert to plain function pointers.
struct TRule
{
    char16_t P0;
    char16_t P1;
    TCond Applies;
    TEffect Apply;
    bool ElecraftOnly = false;
};

// The length includes the two prefix letters: LenGt<5> asks for at least six characters, such as
// "SM0128", which is what reading positions 4 to 6 needs.
template <int N> bool LenGt(const TSeg& ASeg)
{
    return ASeg.Len() > N;
}
template <int N> bool LenAtLeast(const TSeg& ASeg)
{
    return ASeg.Len() >= N;
}
bool AnyLen(const TSeg&)
{
    return true;
}
// Demands exactly one parameter digit, so a longer answer with the same prefix is not taken for a
// plain switch state.
bool Len3Digit01(const TSeg& ASeg)
{
    return ASeg.Len() == 3 && ASeg.ChIn(3, u'0', u'1');
}
bool Len3Digit012(const TSeg& ASeg)
{
    return ASeg.Len() == 3 && ASeg.ChIn(3, u'0', u'2');
}

// AFull must not be zero; callers pass constants or a value of at least 5. A reading of 125
// against 250 gives 50, and readings past full scale stop at 100.
double Pct(double AValue, double AFull)
{
    return ClampLo(AValue / AFull * 100.0, 0.0, 100.0);
}

bool IsAmOrFm(const QString& AMode)
{
    const QString m = Detail::NormalizeName(AMode);
    return m == u"AM" || m == u"FM";
}

// The flag reports that a state was read, even if it equals the old one. The new state applies at
// once to meter answers further on in the same reply.
void SetTransmitting(TCtx& AC, bool AOn)
{
    AC.S.IsTransmitting = AOn;
    AC.TxChanged = true;
}

void SetVfo(TCtx& AC, bool AIsB)
{
    AC.VfoIsB = AIsB;
    AC.VfoChanged = true;
    AC.S.RigSupportsVfoSelect = true;
    AC.S.ActiveVfo = AIsB ? QStringLiteral("VFOB") : QStringLiteral("VFOA");
}

// Zero or negative watts leave the previous setpoint in place. The percentage is taken against at
// least 5 W, which also keeps an unknown rating of 0 from dividing by zero: 50 W on a 100 W radio
// gives 50 %.
void SetPowerSetpoint(TCtx& AC, double AWatts)
{
    if (AWatts <= 0)
        return;
    AC.S.HasPowerSetpoint = true;
    AC.S.HasPowerMeter = true;
    AC.S.RfPowerSetWatts = AWatts;
    AC.S.RfPowerDrivePct = Pct(AWatts, std::max(5.0, AC.Rated));
}

void SetPreamp(TRigSnapshot& ASnap, int ADigit)
{
    ASnap.PreampDb = ADigit == 1 ? 10 : (ADigit >= 2 ? 20 : 0);
}

// '1' plus, '2' minus (with the band's standard offset when none is known),
// anything else simplex.
void SetShift(TRigSnapshot& ASnap, QChar ACode)
{
    // Even a simplex answer proves that the radio reports its shift, so support is recorded before
    // the code is looked at.
    ASnap.HasRepeaterShiftCat = true;
    if (ACode == u'1' || ACode == u'2') {
        ASnap.DuplexShift = ACode == u'1' ? QStringLiteral("+") : QStringLiteral("-");
        // An offset already known is kept; one below 1 Hz counts as unknown. Since simplex clears
        // the offset, a later plus or minus starts from the default until an offset answer
        // replaces it.
        if (ASnap.RepeaterOffsetHz < 1)
            ASnap.RepeaterOffsetHz = DefaultRepeaterOffsetHz(ASnap.GetActiveFreqHz());
    } else {
        ASnap.DuplexShift = QStringLiteral("SIMPLEX");
        ASnap.RepeaterOffsetHz = 0;
    }
    // Recomputed last, when shift and offset have both reached their new values.
    ASnap.TxFreqHz = ASnap.GetEffectiveTxFreqHz();
}

// The level stays 0 while noise reduction is off, so the switch answer has to be read before the
// level answer. From off, "NR01;RL008;" ends at 8/15, about 53 %, but "RL008;NR01;" ends at 0.
void SetNrLevel(TRigSnapshot& ASnap, double AValue, double AFull)
{
    ASnap.NrLevelPct = ASnap.NoiseReduction ? Pct(AValue, AFull) : 0;
}

// Switching on leaves the level as it is; the next level answer fills it in.
void SetNoiseReduction(TRigSnapshot& ASnap, QChar ACode)
{
    ASnap.NoiseReduction = ACode != u'0';
    if (!ASnap.NoiseReduction)
        ASnap.NrLevelPct = 0;
}

void SetDcsIndex(TRigSnapshot& ASnap, std::int64_t AIndex)
{
    ASnap.HasDcsCat = true;
    ASnap.DcsCode = DcsCodeAt(Saturate(AIndex));
    if (ASnap.DcsPolarity.isEmpty())
        ASnap.DcsPolarity = QStringLiteral("NN");
}

// The width depends on more than the index: narrow flag, roofing filter, mode and model all come
// from the snapshot. Answers that change those need to be read before this runs to count in the
// result.
void SetYaesuWidth(TRigSnapshot& ASnap, int AIndex)
{
    ASnap.PassbandHz =
        YaesuFilterWidthHz(AIndex, ASnap.NarrowFilterOn, ASnap.RoofingFilterHz, FilterReferenceMode(ASnap), ASnap.RigModel);
}

// --- Yaesu NewCAT ------------------------------------------------------------

void YaesuMeter(TCtx& AC)
{
    // Character 3 selects the meter and characters 4 to 6 carry the reading: "RM5100" is meter 5
    // with a raw value of 100.
    const auto v = AC.Seg.Num(4, 6);
    if (!v)
        return;
    TRigSnapshot& s = AC.S;
    const int r = Saturate(*v);
    const bool tx = s.IsTransmitting;
    switch (AC.Seg.Ch(3).unicode()) {
    case u'1':
        // The S-meter counts in receive, while compression, ALC, SWR and drain current count in
        // transmit. A reading from the other state is dropped, and the previous value stays in the
        // snapshot.
        if (!tx) {
            s.HasSMeter = true;
            s.SignalDbOverS9 = YaesuSMeterToDb(r);
        }
        break;
    case u'3':
        if (tx) {
            s.HasCompMeter = true;
            s.CompDb = YaesuCompDbFromMeter(r);
        }
        break;
    case u'4':
        if (tx) {
            s.HasAlcMeter = true;
            s.AlcPct = YaesuAlcPctFromMeter(r);
        }
        break;
    case u'5':
        // A reading above zero is accepted even when the snapshot still says receive, since output
        // power can show up before the transmit state has been updated.
        if (tx || *v > 0) {
            s.HasPowerMeter = true;
            s.RfPowerWatts = YaesuPowerWattsFromMeter(r, s.RigModel, AC.Rated);
        }
        break;
    case u'6':
        if (tx) {
            s.HasSwrMeter = true;
            s.SwrRatio = YaesuSwrFromMeter(r, s.RigModel);
        }
        break;
    case u'7':
        if (tx) {
            s.HasIdMeter = true;
            // The raw value is in tenths of an ampere: 125 becomes 12.5 A.
            s.IdAmps = ClampLo(double(*v) / 10.0, 0.0, 30.0);
        }
        break;
    case u'8':
        s.HasVdMeter = true;
        // Scaled so that 196 reads as 13.8 V. A raw 255 would be about 17.95 V and is cut to 17.5.
        // The supply voltage is taken in both receive and transmit.
        s.VdVolts = ClampLo(double(*v) / 196.0 * 13.8, 0.0, 17.5);
        break;
    default:
        break;
    }
}

void YaesuMode(TCtx& AC)
{
    TRigSnapshot& s = AC.S;
    bool narrow = false;
    const QString mode = YaesuModeCodeToRigMode(AC.Seg.Ch(4), narrow);
    // An unknown mode code keeps the previous mode rather than blanking it.
    if (mode.isEmpty())
        return;
    if (AC.Seg.ChIs(3, u'1')) {
        s.ModeB = mode;
    } else if (AC.Seg.ChIs(3, u'0')) {
        // Side 0 means VFO A on radios with main and sub receivers. On the others it describes the
        // VFO being received, so it goes to ModeB while reception is on B.
        if (s.IsRxOnVfoB() && !IsYaesuMainSubModel(s.RigModel))
            s.ModeB = mode;
        else
            s.ModeA = mode;
        // For AM and FM the mode code itself carries the narrow choice, so the width is renewed
        // here. In other modes it waits for a narrow or width answer.
        if (IsAmOrFm(mode)) {
            s.NarrowFilterOn = narrow;
            s.PassbandHz = YaesuFilterWidthHz(0, narrow, s.RoofingFilterHz, mode, s.RigModel);
        }
    }
}

void YaesuToneNumber(TCtx& AC)
{
    TRigSnapshot& s = AC.S;
    const TSeg& g = AC.Seg;
    // The long form has a type digit at position 4, where 1 means DCS, and the number at 5 to 7:
    // "CN01023" is DCS index 23. The short form has a tone number at 4 to 5, so "CN008" is tone
    // index 8.
    if (g.Len() >= 7 && g.ChIs(4, u'1')) {
        const auto index = g.Num(5, 7);
        if (index)
            SetDcsIndex(s, *index);
        return;
    }
    const int index = Saturate((g.Len() < 7 ? g.Num(4, 5) : g.Num(5, 7)).value_or(12));
    s.HasToneCat = true;
    s.CtcssToneHz = CtcssToneAt(index);
    // One number serves both directions, so the receive tone follows the transmit tone.
    s.RxCtcssToneHz = s.CtcssToneHz;
}

// No prefix occurs twice in this table, so the row order does not affect the result. Most answers
// have a receiver digit at position 3, which is why many values start at position 4.
const TRule kYaesuRules[] = {
    {u'T', u'X', Len3Digit012, [](TCtx& c) { SetTransmitting(c, c.Seg.ChNotZero(3)); }},
    {u'V', u'S', Len3Digit01, [](TCtx& c) { SetVfo(c, c.Seg.ChIs(3, u'1')); }},
    {u'S', u'M', LenGt<5>,
     [](TCtx& c) {
         // An S-meter answer that arrives during transmit is dropped, and the last receive reading
         // stays.
         if (c.S.IsTransmitting)
             return;
         if (const auto v = c.Seg.Num(4, 6)) {
             c.S.HasSMeter = true;
             c.S.SignalDbOverS9 = YaesuSMeterToDb(Saturate(*v));
         }
     }},
    {u'R', u'M', LenGt<5>, YaesuMeter},
    {u'P', u'C', LenGt<4>,
     [](TCtx& c) {
         if (const auto v = c.Seg.Num(3, 5))
             SetPowerSetpoint(c, double(*v));
     }},
    {u'A', u'G', LenGt<5>,
     [](TCtx& c) {
         if (const auto v = c.Seg.Num(4, 6)) {
             c.S.HasGainLevels = true;
             // Full scale is 250 for these gains, not the 255 used in the Kenwood table: a reading
             // of 125 gives 50 %.
             c.S.AfGainPct = Pct(double(*v), 250);
         }
     }},
    {u'R', u'G', LenGt<5>,
     [](TCtx& c) {
         if (const auto v = c.Seg.Num(4, 6)) {
             c.S.HasGainLevels = true;
             c.S.RfGainPct = Pct(double(*v), 250);
         }
     }},
    {u'S', u'Q', LenGt<5>,
     [](TCtx& c) {
         if (const auto v = c.Seg.Num(4, 6))
             c.S.SquelchPct = ClampLo(double(*v), 0.0, 100.0);
     }},
    {u'R', u'L', LenGt<4>,
     [](TCtx& c) {
         if (const auto v = c.Seg.Num(4, 5))
             SetNrLevel(c.S, double(*v), 15);
     }},
    {u'M', u'G', LenGt<4>,
     [](TCtx& c) {
         if (const auto v = c.Seg.Num(3, 5))
             c.S.MicGainPct = ClampLo(double(*v), 0.0, 100.0);
     }},
    {u'K', u'S', LenGt<4>,
     [](TCtx& c) {
         if (const auto v = c.Seg.Num(3, 5)) {
             c.S.HasCwParams = true;
             // Clamped while still 64 bits wide, so an absurd number ends at 60 words per minute
             // instead of wrapping.
             c.S.CwSpeedWpm = Saturate(ClampLo<std::int64_t>(*v, 4, 60));
         }
     }},
    {u'P', u'A', LenGt<3>, [](TCtx& c) { SetPreamp(c.S, c.Seg.Digit(4, 0)); }},
    {u'R', u'A', LenGt<3>,
     [](TCtx& c) {
         const int d = c.Seg.Digit(4, 0);
         // Radios with attenuator steps use 6 dB per step, so digit 2 gives 12 dB and a digit
         // above 3 counts as off. The others have a single 12 dB attenuator.
         if (HasYaesuAttenuatorSteps(c.S.RigModel))
             c.S.AttenuatorDb = (d >= 1 && d <= 3) ? d * 6 : 0;
         else
             c.S.AttenuatorDb = d >= 1 ? 12 : 0;
     }},
    {u'G', u'T', LenGt<3>, [](TCtx& c) { c.S.AgcMode = AgcModeOfCode(agcYaesu, c.Seg.Digit(4, 1)); }},
    {u'N', u'B', LenGt<3>, [](TCtx& c) { c.S.NoiseBlanker = c.Seg.ChNotZero(4); }},
    {u'N', u'R', LenGt<3>, [](TCtx& c) { SetNoiseReduction(c.S, c.Seg.Ch(4)); }},
    {u'B', u'C', LenGt<3>, [](TCtx& c) { c.S.AutoNotch = c.Seg.ChNotZero(4); }},
    {u'P', u'R', LenGt<3>, [](TCtx& c) { c.S.CompressorOn = c.Seg.ChNotZero(4); }},
    {u'V', u'X', LenGt<2>, [](TCtx& c) { c.S.VoxOn = c.Seg.ChNotZero(3); }},
    {u'B', u'I', LenGt<2>, [](TCtx& c) { c.S.BreakInOn = c.Seg.ChNotZero(3); }},
    {u'L', u'K', LenGt<2>, [](TCtx& c) { c.S.DialLocked = c.Seg.ChNotZero(3); }},
    {u'A', u'N', [](const TSeg& g) { return g.Len() > 3 && g.ChIn(4, u'1', u'5'); },
     [](TCtx& c) { c.S.AntennaPort = QStringLiteral("ANT ") + c.Seg.Ch(4); }},
    {u'A', u'C', LenGt<4>, [](TCtx& c) { c.S.TunerOn = c.Seg.ChNotZero(5); }},
    {u'M', u'D', LenGt<3>, YaesuMode},
    {u'N', u'A', LenGt<3>,
     [](TCtx& c) {
         c.S.NarrowFilterOn = c.Seg.ChNotZero(4);
         // Outside AM and FM, a width already read from the radio is more exact than the narrow
         // switch. The default width for the new narrow state is therefore used just until a first
         // width answer has set HasPassbandCat.
         if (IsAmOrFm(FilterReferenceMode(c.S)) || !c.S.HasPassbandCat)
             SetYaesuWidth(c.S, 0);
     }},
    {u'R', u'F', LenGt<3>,
     [](TCtx& c) {
         // An unlisted code keeps the earlier filter. PassbandHz is not renewed here; the new
         // roofing filter takes part the next time a width is worked out.
         switch (c.Seg.Ch(4).toUpper().unicode()) {
         case u'6':
             c.S.RoofingFilterHz = 12000;
             break;
         case u'7':
             c.S.RoofingFilterHz = 3000;
             break;
         case u'8':
             c.S.RoofingFilterHz = 1200;
             break;
         case u'9':
             c.S.RoofingFilterHz = 500;
             break;
         case u'A':
             c.S.RoofingFilterHz = 300;
             break;
         default:
             break;
         }
     }},
    {u'S', u'H', LenGt<4>,
     [](TCtx& c) {
         // Short answers have the index at positions 4 to 5, longer ones have one more character
         // before it: "SH015" and "SH0015" both give 15.
         const auto index = c.Seg.Len() < 6 ? c.Seg.Num(4, 5) : c.Seg.Num(5, 6);
         // From here on the narrow switch no longer replaces the width in modes other than AM and
         // FM.
         c.S.HasPassbandCat = true;
         SetYaesuWidth(c.S, Saturate(index.value_or(0)));
     }},
    {u'O', u'S', LenGt<3>, [](TCtx& c) { SetShift(c.S, c.Seg.Ch(4)); }},
    {u'C', u'T', LenGt<3>,
     [](TCtx& c) {
         TRigSnapshot& s = c.S;
         s.HasToneCat = true;
         switch (c.Seg.Ch(4).unicode()) {
         case u'1':
             s.ToneMode = rtmToneSql;
             break;
         case u'2':
             s.ToneMode = rtmToneEnc;
             break;
         case u'3':
         case u'4':
             s.ToneMode = rtmDcs;
             s.HasDcsCat = true;
             break;
         default:
             s.ToneMode = rtmOff;
             break;
         }
         // ToneSqlEnabled mirrors the mode and has to be renewed whenever the mode changes.
         s.ToneSqlEnabled = s.ToneMode == rtmToneSql;
     }},
    {u'C', u'N', LenAtLeast<5>, YaesuToneNumber},
};

// --- Kenwood and Elecraft -----------------------------------------------------

// The radio keeps separate encoder, tone-squelch and DCS switches; the tone
// mode follows them with DCS first, then tone squelch, then the encoder.
TRigToneMode ToneModeFromFlags(const TRigSnapshot& ASnap, TRigToneMode ANone)
{
    // The Icom-named flags hold the Kenwood switches here. ANone is what to return when none of
    // them is on, which lets a caller keep a cross-tone mode that no flag can express.
    if (ASnap.IcomDtcsFlag)
        return rtmDcs;
    if (ASnap.IcomToneSqlFlag)
        return rtmToneSql;
    if (ASnap.IcomToneEncFlag)
        return rtmToneEnc;
    return ANone;
}

// To be called after a change of ToneMode, so that ToneSqlEnabled never disagrees with it.
void AfterToneSwitch(TRigSnapshot& ASnap)
{
    ASnap.ToneSqlEnabled = ASnap.ToneMode == rtmToneSql;
}

void KenwoodSMeter(TCtx& AC)
{
    TRigSnapshot& s = AC.S;
    // Seven-character answers have a receiver digit before the four-digit reading: "SM0015" and
    // "SM00015" both give 15.
    const auto v = AC.Seg.Len() < 7 ? AC.Seg.Num(3, 6) : AC.Seg.Num(4, 7);
    if (!v)
        return;
    const int r = Saturate(*v);
    if (AC.Elecraft) {
        if (!s.IsTransmitting) {
            s.HasSMeter = true;
            s.SignalDbOverS9 = ElecraftSMeterToDb(r);
        }
    } else if (s.IsTransmitting) {
        // Outside Elecraft the same answer carries output power during transmit, so the transmit
        // state must be up to date before it is read. Taking it for a signal level would put a
        // false value on the S-meter.
        s.HasPowerMeter = true;
        s.RfPowerWatts = KenwoodPowerWattsFromMeter(r, s.RigModel, AC.Rated);
    } else {
        s.HasSMeter = true;
        s.SignalDbOverS9 = KenwoodSMeterToDb(r, s.RigModel);
    }
}

void KenwoodMeter(TCtx& AC)
{
    TRigSnapshot& s = AC.S;
    // These meters have a meaning in transmit; in receive the answer is dropped and the old values
    // stay.
    if (!s.IsTransmitting)
        return;
    const auto v = AC.Seg.Num(4, 7);
    if (!v)
        return;
    const int r = Saturate(*v);
    // The TS-890 class numbers ALC and compression the other way round: meter 2 is ALC there and
    // compression elsewhere, and meter 3 is the reverse.
    const bool ts890 = IsKenwoodTs890Class(s.RigModel);
    const auto alc = [&] {
        s.HasAlcMeter = true;
        s.AlcPct = KenwoodAlcPctFromMeter(r, s.RigModel);
    };
    const auto comp = [&] {
        s.HasCompMeter = true;
        s.CompDb = KenwoodCompDbFromMeter(r, s.RigModel);
    };
    switch (AC.Seg.Ch(3).unicode()) {
    case u'1':
        s.HasSwrMeter = true;
        s.SwrRatio = KenwoodSwrFromMeter(r, s.RigModel);
        break;
    case u'2':
        ts890 ? alc() : comp();
        break;
    case u'3':
        ts890 ? comp() : alc();
        break;
    default:
        break;
    }
}

void ElecraftTxMeters(TCtx& AC)
{
    TRigSnapshot& s = AC.S;
    // Four fields of four digits follow the prefix. "TM0007001201000015" reads as ALC 7 (90 %),
    // compression 12 dB, 100 W and SWR 1.5. A field that cannot be read counts as 0, or as 10 for
    // SWR, which is a ratio of 1.0.
    const double alc = double(AC.Seg.Num(3, 6).value_or(0));
    const double cmp = double(AC.Seg.Num(7, 10).value_or(0));
    const double fwd = double(AC.Seg.Num(11, 14).value_or(0));
    const double swr = double(AC.Seg.Num(15, 18).value_or(10));
    // Forward power above zero is accepted as a sign of transmission even when the snapshot still
    // says receive.
    if (!s.IsTransmitting && fwd <= 0)
        return;
    s.HasAlcMeter = true;
    s.AlcPct = ClampLo(alc / 7.0 * 90.0, 0.0, 100.0);
    s.HasCompMeter = true;
    s.CompDb = ClampLo(cmp, 0.0, 30.0);
    s.HasPowerMeter = true;
    s.RfPowerWatts = std::max(0.0, fwd);
    s.HasSwrMeter = true;
    // The value is in tenths, so 9 or less would be a ratio below 1.0, which cannot exist; the
    // previous ratio then stays.
    if (swr > 9)
        s.SwrRatio = ClampLo(swr / 10.0, 1.0, 10.0);
}

void KenwoodAgc(TCtx& AC)
{
    // Older Kenwood radios answer with one digit, in the Yaesu codes.
    const TAgcCommand command = AC.Elecraft ? agcElecraft : AC.Seg.Len() < 5 ? agcYaesu : agcKenwood;
    AC.S.AgcMode = AgcModeOfCode(command, AC.Seg.From(3).value_or(1));
}

// The two filter edges arrive as separate answers. Each one stores its own index and combines it
// with the last known index of the other, so after both edges change the width is final once the
// second answer has been read.
void KenwoodFilterEdge(TCtx& AC, bool AHigh)
{
    const auto v = AC.Seg.From(3);
    if (!v)
        return;
    TRigSnapshot& s = AC.S;
    (AHigh ? s.KenwoodShIdx : s.KenwoodSlIdx) = Saturate(*v);
    s.HasPassbandCat = true;
    s.PassbandHz = KenwoodFilterWidthHz(s.KenwoodShIdx, s.KenwoodSlIdx, FilterReferenceMode(s));
}

// Serves Kenwood and Elecraft alike. The rows ending in true are passed over for Kenwood, and the
// remaining differences are settled inside the effects through the Elecraft flag.
const TRule kKenwoodRules[] = {
    {u'T', u'Q', Len3Digit01, [](TCtx& c) { SetTransmitting(c, c.Seg.ChIs(3, u'1')); }},
    {u'T', u'X', Len3Digit012, [](TCtx& c) { SetTransmitting(c, c.Seg.ChNotZero(3)); }},
    {u'F', u'R', Len3Digit01, [](TCtx& c) { SetVfo(c, c.Seg.ChIs(3, u'1')); }},
    {u'T', u'M', LenGt<17>, ElecraftTxMeters, true},
    {u'P', u'O', AnyLen,
     [](TCtx& c) {
         const auto v = c.Seg.From(3);
         if (v && (c.S.IsTransmitting || *v > 0)) {
             c.S.HasPowerMeter = true;
             // Tenths of a watt: "PO050" is 5 W.
             c.S.RfPowerWatts = std::max(0.0, double(*v) / 10.0);
         }
     },
     true},
    {u'S', u'M', AnyLen, KenwoodSMeter},
    {u'P', u'C', LenGt<4>,
     [](TCtx& c) {
         const auto v = c.Seg.Num(3, 5);
         if (!v)
             return;
         // Elecraft's sixth character is a range digit: 0 means tenths of watts.
         const bool tenths = c.Elecraft && c.Seg.Len() > 5 && c.Seg.ChIs(6, u'0');
         // On Elecraft "PC0500" is 5 W and "PC0501" is 50 W; a five-character "PC050" has no range
         // digit and is 50 W.
         SetPowerSetpoint(c, tenths ? double(*v) / 10.0 : double(*v));
     }},
    {u'R', u'M', LenGt<5>, KenwoodMeter},
    {u'A', u'G', LenGt<4>,
     [](TCtx& c) {
         if (const auto v = c.Seg.LastChars(3)) {
             c.S.HasGainLevels = true;
             c.S.AfGainPct = Pct(double(*v), 255);
         }
     }},
    {u'R', u'G', LenGt<4>,
     [](TCtx& c) {
         if (const auto v = c.Seg.LastChars(3)) {
             c.S.HasGainLevels = true;
             c.S.RfGainPct = Pct(double(*v), 255);
         }
     }},
    {u'S', u'Q', LenGt<4>,
     [](TCtx& c) {
         if (const auto v = c.Seg.LastChars(3))
             c.S.SquelchPct = Pct(double(*v), 255);
     }},
    {u'M', u'G', AnyLen,
     [](TCtx& c) {
         if (const auto v = c.Seg.Num(3, 5))
             c.S.MicGainPct = ClampLo(double(*v), 0.0, 100.0);
     }},
    {u'K', u'S', AnyLen,
     [](TCtx& c) {
         if (const auto v = c.Seg.Num(3, 5)) {
             c.S.HasCwParams = true;
             c.S.CwSpeedWpm = Saturate(ClampLo<std::int64_t>(*v, 4, 60));
         }
     }},
    {u'P', u'A', LenGt<2>,
     [](TCtx& c) {
         const TSeg& g = c.Seg;
         // Takes the first digit unless it is zero with another behind it: "PA1" and "PA10" read
         // position 3, "PA01" reads position 4.
         const int pos = (g.Len() == 3 || g.ChNotZero(3)) ? 3 : 4;
         SetPreamp(c.S, g.Digit(pos, 0));
     }},
    {u'R', u'A', LenGt<2>,
     [](TCtx& c) {
         // Accepts one digit or two, and any value of 1 or more becomes the same 12 dB.
         const std::int64_t v = (c.Seg.Len() < 4 ? c.Seg.Num(3, 3) : c.Seg.Num(3, 4)).value_or(0);
         c.S.AttenuatorDb = v >= 1 ? 12 : 0;
     }},
    {u'G', u'C', LenGt<2>, [](TCtx& c) { c.S.AgcMode = AgcModeOfCode(agcKenwoodTs890, c.Seg.Digit(c.Seg.Len(), 3)); }},
    {u'G', u'T', LenGt<2>, KenwoodAgc},
    {u'N', u'B', AnyLen, [](TCtx& c) { c.S.NoiseBlanker = c.Seg.ChNotZero(3); }},
    {u'N', u'R', AnyLen, [](TCtx& c) { SetNoiseReduction(c.S, c.Seg.Ch(3)); }},
    {u'R', u'L', LenGt<3>,
     [](TCtx& c) {
         if (const auto v = c.Seg.Num(3, 4))
             SetNrLevel(c.S, double(*v), 10);
     }},
    {u'N', u'T', LenGt<2>, [](TCtx& c) { c.S.AutoNotch = c.Seg.ChNotZero(3); }},
    {u'P', u'R', LenGt<2>, [](TCtx& c) { c.S.CompressorOn = c.Seg.ChNotZero(3); }},
    {u'V', u'X', LenGt<2>, [](TCtx& c) { c.S.VoxOn = c.Seg.ChNotZero(3); }},
    {u'L', u'K', LenGt<2>, [](TCtx& c) { c.S.DialLocked = c.Seg.ChNotZero(3); }},
    {u'A', u'N', LenGt<2>,
     [](TCtx& c) {
         // Position 3 is tried first, then position 4 for answers with a leading digit outside 1
         // to 4. If neither fits, the port stays as it was.
         if (c.Seg.ChIn(3, u'1', u'4'))
             c.S.AntennaPort = QStringLiteral("ANT ") + c.Seg.Ch(3);
         else if (c.Seg.Len() >= 4 && c.Seg.ChIn(4, u'1', u'4'))
             c.S.AntennaPort = QStringLiteral("ANT ") + c.Seg.Ch(4);
     }},
    {u'A', u'C', LenGt<4>, [](TCtx& c) { c.S.TunerOn = c.Seg.ChNotZero(4) || c.Seg.ChNotZero(3); }},
    {u'B', u'W', LenGt<5>,
     [](TCtx& c) {
         const auto v = c.Seg.Num(3, 6);
         if (v && *v > 0) {
             c.S.HasPassbandCat = true;
             // Sent in tens of hertz: "BW0270" is 2700 Hz. Zero is ignored, so it cannot replace a
             // known width.
             c.S.PassbandHz = Saturate(ClampLo<std::int64_t>(*v * 10, 50, 25000));
         }
     }},
    {u'F', u'W', LenGt<5>,
     [](TCtx& c) {
         const auto v = c.Seg.Num(3, 6);
         if (v && *v > 0) {
             c.S.HasPassbandCat = true;
             // Sent in plain hertz, unlike the bandwidth answer above: "FW2700" is 2700 Hz.
             c.S.PassbandHz = Saturate(ClampLo<std::int64_t>(*v, 50, 15000));
         }
     }},
    {u'S', u'H', LenGt<3>, [](TCtx& c) { KenwoodFilterEdge(c, true); }},
    {u'S', u'L', LenGt<3>, [](TCtx& c) { KenwoodFilterEdge(c, false); }},
    {u'O', u'S', Len3Digit012, [](TCtx& c) { SetShift(c.S, c.Seg.Ch(3)); }},
    {u'O', u'F', LenGt<10>,
     [](TCtx& c) {
         // Nine digits in hertz: "OF000600000" is 600 kHz. The transmit frequency is renewed with
         // it, because it depends on the offset.
         const auto v = c.Seg.Num(3, 11);
         if (v && *v >= 0) {
             c.S.HasRepeaterOffsetCat = true;
             c.S.RepeaterOffsetHz = *v;
             c.S.TxFreqHz = c.S.GetEffectiveTxFreqHz();
         }
     }},
    {u'T', u'O', Len3Digit01,
     [](TCtx& c) {
         TRigSnapshot& s = c.S;
         s.HasToneCat = true;
         s.IcomToneEncFlag = c.Seg.ChIs(3, u'1');
         // With no switch on, a cross-tone mode survives and any other mode becomes off.
         s.ToneMode = ToneModeFromFlags(s, s.ToneMode == rtmCross ? rtmCross : rtmOff);
         AfterToneSwitch(s);
     }},
    {u'C', u'T', Len3Digit012,
     [](TCtx& c) {
         TRigSnapshot& s = c.S;
         s.HasToneCat = true;
         s.IcomToneSqlFlag = c.Seg.ChIs(3, u'1');
         // The answer 2 selects cross-tone, which no flag can express, so it bypasses them. The
         // answer 1 selects tone squelch directly, even with the DCS flag set, and 0 falls back to
         // the remaining flags.
         if (c.Seg.ChIs(3, u'2'))
             s.ToneMode = rtmCross;
         else if (s.IcomToneSqlFlag)
             s.ToneMode = rtmToneSql;
         else
             s.ToneMode = ToneModeFromFlags(s, rtmOff);
         AfterToneSwitch(s);
     }},
    {u'D', u'Q', Len3Digit01,
     [](TCtx& c) {
         TRigSnapshot& s = c.S;
         s.HasDcsCat = true;
         s.IcomDtcsFlag = c.Seg.ChIs(3, u'1');
         // Switching DCS off falls back to the other switches; a cross-tone
         // setting the flags do not describe stays.
         const TRigToneMode none = s.ToneMode == rtmDcs ? rtmOff : s.ToneMode;
         s.ToneMode = ToneModeFromFlags(s, none);
         AfterToneSwitch(s);
     }},
    {u'T', u'N', LenGt<3>,
     [](TCtx& c) {
         TRigSnapshot& s = c.S;
         const auto n = c.Seg.From(3);
         // Tone numbers start at 1 and include the count itself. The check comes before the lookup
         // and also makes the narrowing to int lossless.
         if (!n || *n < 1 || *n > kKenwoodToneCount)
             return;
         const double tone = KenwoodToneAt(int(*n));
         // In tone squelch and cross-tone the receive tone may differ from the transmit tone, so
         // one already known is kept; below 60 Hz counts as unset. With 100.0 Hz on receive in
         // tone squelch, a new 88.5 Hz changes transmit alone, while in encoder mode both become
         // 88.5 Hz.
         const bool keepRx = s.RxCtcssToneHz >= 60 && (s.ToneMode == rtmToneSql || s.ToneMode == rtmCross);
         s.HasToneCat = true;
         s.CtcssToneHz = tone;
         if (!keepRx)
             s.RxCtcssToneHz = tone;
     }},
    {u'C', u'N', LenGt<3>,
     [](TCtx& c) {
         TRigSnapshot& s = c.S;
         const auto n = c.Seg.From(3);
         if (!n || *n < 1 || *n > kKenwoodToneCount)
             return;
         const double tone = KenwoodToneAt(int(*n));
         s.HasToneCat = true;
         s.RxCtcssToneHz = tone;
         // In tone squelch the transmit tone follows the receive tone, so when both tone answers
         // arrive in that mode, this one decides both if it comes last.
         if (s.CtcssToneHz < 60 || s.ToneMode == rtmToneSql)
             s.CtcssToneHz = tone;
     }},
    {u'Q', u'C', LenAtLeast<5>,
     [](TCtx& c) {
         const auto index = c.Seg.Num(3, 5);
         // DCS indices start at 0, so the count itself is already out of range, unlike the tone
         // numbers above.
         if (index && *index >= 0 && *index < kDcsCodeCount)
             SetDcsIndex(c.S, *index);
     }},
};

// Folds ASCII letters and nothing else, so prefix matching does not depend on the locale and other
// characters pass through unchanged.
char16_t AsciiUpper(QChar AC)
{
    const char16_t c = AC.unicode();
    return (c >= u'a' && c <= u'z') ? char16_t(c - (u'a' - u'A')) : c;
}

template <std::size_t N>
void ParseSegments(TRigSnapshot& ASnap, const QString& AReplyText, const TRule (&ARules)[N], bool AElecraft,
                   bool& ATxChanged, bool& AVfoChanged, bool& AVfoIsB)
{
    // Both flags start false on every call, so they describe this reply alone and the caller need
    // not clear them.
    ATxChanged = false;
    AVfoChanged = false;
    AVfoIsB = ASnap.IsVfoBActive();
    // Settled before any answer is read, because power readings and the drive percentage are
    // scaled against it.
    ASnap.MaxPowerWatts = MaxPowerWattsForModel(ASnap.RigModel, ASnap.MaxPowerWatts);
    const double rated = ASnap.MaxPowerWatts;

    QStringView rest = TrimPadding(AReplyText);
    while (true) {
        const qsizetype end = rest.indexOf(u';');
        // Text after the last semicolon is tried as an answer too. The segment is a view into
        // AReplyText, which has to stay unchanged during the loop.
        const QStringView segment = TrimPadding(end < 0 ? rest : rest.left(end));
        // An answer needs its two-letter prefix and at least one more character; shorter pieces,
        // empty ones included, are passed over and do not touch LastCustomReply.
        if (segment.size() >= 3 && segment != u"?") {
            // Recorded before the rules are searched, so it also shows answers that no rule
            // recognises. At the end it holds the last piece long enough to count.
            ASnap.LastCustomReply = segment.toString() + u';';
            TCtx ctx{ASnap, TSeg{segment}, ATxChanged, AVfoChanged, AVfoIsB, rated, AElecraft};
            const char16_t p0 = AsciiUpper(segment[0]);
            const char16_t p1 = AsciiUpper(segment[1]);
            for (const TRule& rule : ARules) {
                if (rule.P0 != p0 || rule.P1 != p1 || (rule.ElecraftOnly && !AElecraft) || !rule.Applies(ctx.Seg))
                    continue;
                rule.Apply(ctx);
                break;
            }
        }
        if (end < 0)
            break;
        // Continues just past the semicolon, so the rest shrinks on each pass and the loop ends.
        rest = rest.mid(end + 1);
    }
}

} // namespace

void ParseAsciiCatReply(TRigSnapshot& ASnap, const QString& AReplyText, bool& ATxChanged, bool& AVfoChanged,
                        bool& AVfoIsB)
{
    if (ASnap.CustomCatFamily == ccfYaesuNewCat) {
        ParseYaesuNewCatReply(ASnap, AReplyText, ATxChanged, AVfoChanged, AVfoIsB);
        return;
    }
    ParseSegments(ASnap, AReplyText, kKenwoodRules, ASnap.CustomCatFamily == ccfElecraftAscii, ATxChanged, AVfoChanged,
                  AVfoIsB);
}

// Uses the Yaesu rules without looking at CustomCatFamily, so the caller vouches for the family
// when calling this directly.
void ParseYaesuNewCatReply(TRigSnapshot& ASnap, const QString& AReplyText, bool& ATxChanged, bool& AVfoChanged,
                           bool& AVfoIsB)
{
    ParseSegments(ASnap, AReplyText, kYaesuRules, false, ATxChanged, AVfoChanged, AVfoIsB);
}

bool IsYaesuMainSubModel(const QString& ARigModel)
{
    // Matches parts of the name, so a new model whose name happens to contain one of these pieces
    // would also have its main-side mode stored as VFO A.
    return Detail::ContainsAny(Detail::NormalizeName(ARigModel), "101|5000|9000|2000|2K");
}

bool IsKenwoodRepeaterModel(const QString& ARigModel)
{
    return Detail::ContainsAny(Detail::NormalizeName(ARigModel), "TS-2000|TS2000|TH-F|TH-D|TM-|TS-790");
}

} // namespace Model::RigControl

/*
 * Converts FM repeater settings between numbers, display texts and the BCD bytes sent to radios.
 * Tones and DCS codes are snapped to constant tables by a shared nearest-entry search, and the DCS
 * encoders, decoder and text formatter go through it, so they yield only listed codes. Unusable
 * input falls back to a default instead of failing: 100.0 Hz for a tone, code 023 for DCS, simplex
 * for a duplex text, NN for a polarity. The functions keep no state, so they can be called in any
 * order.
 */
#include "Model.RigControl.Tones.h"

#include "Model.FrequencyBounds.h"
#include "Model.Numbers.h"
#include "Model.RigControl.Families.h"
#include "Model.RigControl.Format.h"

#include <cmath>
#include <cstdlib>

namespace Model::RigControl {

using Detail::EqualsAny;
using Model::Numbers::FormatFixed;
using Detail::NormalizeName;
using Model::Numbers::ClampLo;
using Model::Numbers::FormatInt;
using Model::Numbers::RoundHalfEven;

namespace {

// Ascending, and the position of 100.0 (index 12) is written as a literal in CtcssToneIndex;
// inserting an entry before it shifts that default.
constexpr double kCtcssTones[kCtcssToneCount] = {
    67.0,  69.3,  71.9,  74.4,  77.0,  79.7,  82.5,  85.4,  88.5,  91.5,  94.8,  97.4,  100.0,
    103.5, 107.2, 110.9, 114.8, 118.8, 123.0, 127.3, 131.8, 136.5, 141.3, 146.2, 151.4, 156.7,
    159.8, 162.2, 165.5, 167.9, 171.3, 173.8, 177.3, 179.9, 183.5, 186.2, 189.9, 192.8, 196.6,
    199.5, 203.5, 206.5, 210.7, 218.1, 225.7, 229.1, 233.6, 241.8, 250.3, 254.1,
};

// Tone numbers 1..42 of Kenwood and Elecraft radios (index = number - 1).
constexpr double kKenwoodTones[kKenwoodToneCount] = {
    67.0,  69.3,  71.9,  74.4,  77.0,  79.7,  82.5,  85.4,  88.5,  91.5,  94.8,  97.4,  100.0, 103.5,
    107.2, 110.9, 114.8, 118.8, 123.0, 127.3, 131.8, 136.5, 141.3, 146.2, 151.4, 156.7, 162.2, 167.9,
    173.8, 179.9, 186.2, 192.8, 203.5, 206.5, 210.7, 218.1, 225.7, 229.1, 233.6, 241.8, 250.3, 254.1,
};

// The codes are octal digits read as decimal, so a leading zero must not be written here: 023
// would be an octal literal worth 19.
constexpr std::int32_t kDcsCodes[kDcsCodeCount] = {
    23,  25,  26,  31,  32,  36,  43,  47,  51,  53,  54,  65,  71,  72,  73,  74,  114, 115, 116, 122, 125,
    131, 132, 134, 143, 145, 152, 155, 156, 162, 165, 172, 174, 205, 212, 223, 225, 226, 243, 244, 245, 246,
    251, 252, 255, 261, 263, 265, 266, 271, 274, 306, 311, 315, 325, 331, 332, 343, 346, 351, 356, 364, 365,
    371, 411, 412, 413, 423, 431, 432, 445, 446, 452, 454, 455, 462, 464, 465, 466, 503, 506, 516, 523, 526,
    532, 546, 565, 606, 612, 624, 627, 631, 632, 654, 662, 664, 703, 712, 723, 731, 732, 734, 743, 754,
};

// Index of the entry nearest to AValue; the first of equally near entries wins.
template <typename T, std::size_t N> int NearestIndex(const T (&ATable)[N], double AValue)
{
    int best = 0;
    double bestDistance = std::fabs(double(ATable[0]) - AValue);
    for (std::size_t i = 1; i < N; ++i) {
        const double d = std::fabs(double(ATable[i]) - AValue);
        // The strict comparison keeps the earlier entry on a tie: DCS 24 lies one away from both
        // 23 and 25 and gives 23.
        if (d < bestDistance) {
            best = int(i);
            bestDistance = d;
        }
    }
    return best;
}

struct TOffsetBand
{
    std::int64_t From;
    std::int64_t To;
    std::int64_t OffsetHz;
};

// Inclusive ranges in order; the 51 MHz row comes before the rest of 6 m.
constexpr TOffsetBand kRepeaterOffsets[] = {
    {29000000, 29700000, 100000},     {51000000, 51999999, 500000},     {50000000, 54000000, 1000000},
    {144000000, 148000000, 600000},   {219000000, 225000000, 1600000},  {420000000, 450000000, 5000000},
    {902000000, 926999999, 25000000}, {927000000, 928000000, 12000000}, {1270000000, 1300000000, 20000000},
};

struct TTextToDuplex
{
    std::string_view Texts;
    TRigDuplexMode Mode;
};

constexpr TTextToDuplex kDuplexTexts[] = {
    {"-|DUP-|-DUP|MINUS|RPT-", rdmMinus},
    {"+|DUP+|+DUP|PLUS|RPT+", rdmPlus},
    {"SPLIT|SPL", rdmSplitTx},
};

// Packs two decimal digits into one byte, tens in the high nibble: 59 becomes 0x59. Higher digits
// are dropped, and a negative value would not give valid digits, so callers clamp first.
std::uint8_t ToBcd(std::int64_t ATwoDigits)
{
    return std::uint8_t(((ATwoDigits / 10) % 10) << 4 | (ATwoDigits % 10));
}

// Reverses ToBcd, 0x59 giving 59. Nibbles above 9 are not rejected: 0x1F gives 25, so the decoders
// check or snap the result.
int FromBcd(std::uint8_t AByte)
{
    return (AByte >> 4) * 10 + (AByte & 0x0F);
}

bool IsUsableTone(double AToneHz)
{
    // NaN fails this comparison too, so it takes the callers' fallback just like an unset tone of
    // 0.
    return AToneHz >= 60;
}

QString ToneText(double AToneHz)
{
    return FormatFixed(AToneHz, 1);
}

// The high nibble flags a reversed transmit code and the low nibble a reversed receive code, so RN
// gives 0x10 and NR gives 0x01. DecodeCivDcsBcd holds the inverse mapping and must change along
// with this one.
std::uint8_t CivDcsPolarityByte(const QString& APolarity)
{
    const QString p = NormalizeDcsPolarity(APolarity);
    if (p == QLatin1String("NR"))
        return 0x01;
    if (p == QLatin1String("RN"))
        return 0x10;
    if (p == QLatin1String("RR"))
        return 0x11;
    return 0x00;
}

// Tenths of a tone as the two BCD bytes of the legacy frames: thousands and
// hundreds digits, then tens and units.
void PutLegacyToneDigits(std::int64_t ATenths, std::uint8_t* AOut)
{
    // For 88.5 Hz the tenths are 885, which gives 0x08 and 0x85; 100.0 Hz gives 0x10 and 0x00.
    AOut[0] = std::uint8_t(((ATenths / 1000) % 10) << 4 | ((ATenths / 100) % 10));
    AOut[1] = ToBcd(ATenths % 100);
}

} // namespace

QString DuplexModeToText(TRigDuplexMode AMode)
{
    switch (AMode) {
    case rdmMinus:
        return QStringLiteral("-");
    case rdmPlus:
        return QStringLiteral("+");
    case rdmSplitTx:
        return QStringLiteral("SPLIT");
    case rdmSimplex:
        break;
    }
    return QStringLiteral("SIMPLEX");
}

TRigDuplexMode ParseDuplexMode(const QString& AText)
{
    const QString text = NormalizeName(AText);
    for (const TTextToDuplex& entry : kDuplexTexts)
        if (EqualsAny(text, entry.Texts))
            return entry.Mode;
    // SIMPLEX has no row of its own; it ends here together with empty and unknown texts.
    return rdmSimplex;
}

QString ToneModeToText(TRigToneMode AMode)
{
    switch (AMode) {
    case rtmToneEnc:
        return QStringLiteral("Tone (ENC)");
    case rtmToneSql:
        return QStringLiteral("TSQL (ENC+DEC)");
    case rtmDcs:
        return QStringLiteral("DCS (DTCS)");
    case rtmCross:
        return QStringLiteral("Cross Tone");
    case rtmOff:
        break;
    }
    return QStringLiteral("Off");
}

QString NormalizeDcsPolarity(const QString& AText)
{
    const QString text = NormalizeName(AText);
    if (EqualsAny(text, "NR|RN|RR|NN"))
        return text;
    if (EqualsAny(text, "I|R|INV"))
        return QStringLiteral("RR");
    return QStringLiteral("NN");
}

std::int64_t DefaultRepeaterOffsetHz(std::int64_t AFreqHz)
{
    // The first matching row wins: 51,500,000 Hz gives 500 kHz although the 50 to 54 MHz row also
    // holds it, while 52,000,000 Hz gives 1 MHz. Outside all rows the result is 0, meaning no
    // standard offset.
    for (const TOffsetBand& band : kRepeaterOffsets)
        if (AFreqHz >= band.From && AFreqHz <= band.To)
            return band.OffsetHz;
    return 0;
}

bool IsStandardRepeaterOffset(std::int64_t AFreqHz, std::int64_t AOffsetHz)
{
    // An unset offset counts as standard, since RepeaterTxFreqHz then uses the default itself.
    if (AOffsetHz < 1)
        return true;
    const std::int64_t standard = DefaultRepeaterOffsetHz(AFreqHz);
    // The tolerance is 500 Hz either way: at 145 MHz, 600,500 passes and 600,501 does not. Where
    // no standard exists, any positive offset is non-standard.
    return standard > 0 && std::llabs(standard - AOffsetHz) <= 500;
}

std::int64_t RepeaterTxFreqHz(std::int64_t ARxFreqHz, std::int64_t AOffsetHz, TRigDuplexMode ADuplex,
                              std::int64_t ASplitTxFreqHz)
{
    if (ARxFreqHz <= 0)
        return 0;
    // An unset offset takes the band default, so 145,600,000 Hz with minus and offset 0 transmits
    // on 145,000,000 Hz. Where there is no default the offset stays 0 and transmit equals receive.
    const std::int64_t offset = AOffsetHz > 0 ? AOffsetHz : DefaultRepeaterOffsetHz(ARxFreqHz);
    switch (ADuplex) {
    case rdmMinus:
        // An offset that reaches or exceeds the receive frequency gives 0, never a negative
        // frequency.
        return ARxFreqHz > offset ? ARxFreqHz - offset : 0;
    case rdmPlus:
        return Model::Numbers::SaturatingAdd(ARxFreqHz, offset);
    case rdmSplitTx:
        return ASplitTxFreqHz > 0 ? ASplitTxFreqHz : ARxFreqHz;
    case rdmSimplex:
        break;
    }
    return ARxFreqHz;
}

QString FormatDuplexBadge(std::int64_t AOffsetHz, TRigDuplexMode ADuplex)
{
    if (ADuplex != rdmMinus && ADuplex != rdmPlus)
        return QString();
    const QString badge = QStringLiteral("DUP") + (ADuplex == rdmMinus ? u'-' : u'+');
    if (AOffsetHz <= 0)
        return badge;
    // Below 1 MHz the text is in whole kilohertz with the rest cut off, so 600,000 gives 600k.
    // From 1 MHz up, one decimal appears only when the megahertz are not whole: 1.6M but 5M.
    if (AOffsetHz < 1000000)
        return badge + u' ' + FormatInt(AOffsetHz / 1000) + u'k';
    if (AOffsetHz % 1000000 != 0)
        return badge + u' ' + FormatFixed(double(AOffsetHz) / 1000000.0, 1) + u'M';
    return badge + u' ' + FormatInt(AOffsetHz / 1000000) + u'M';
}

QString FormatDcsCodeText(std::int32_t ACode, const QString& APolarity)
{
    const std::int32_t code = DcsCodeAt(DcsCodeIndex(ACode));
    const QString polarity = NormalizeDcsPolarity(APolarity);
    QString suffix = polarity;
    if (polarity == QLatin1String("RR"))
        suffix = QStringLiteral("I");
    else if (polarity == QLatin1String("NN"))
        suffix = QStringLiteral("N");
    return u'D' + FormatInt(code).rightJustified(3, u'0') + suffix;
}

QString FormatRepeaterSummary(TRigDuplexMode ADuplex, std::int64_t AOffsetHz, TRigToneMode AToneMode, double ATxToneHz,
                              double ARxToneHz, std::int32_t ADcsCode, const QString& ADcsPolarity, bool ACompact)
{
    const QString duplex =
        (ADuplex == rdmMinus || ADuplex == rdmPlus) ? FormatDuplexBadge(AOffsetHz, ADuplex) : QString();
    // A missing transmit tone shows as 100.0, and a missing receive tone copies the transmit one,
    // so rx must be worked out after tx.
    const double tx = IsUsableTone(ATxToneHz) ? ATxToneHz : 100.0;
    const double rx = IsUsableTone(ARxToneHz) ? ARxToneHz : tx;

    QString tone;
    switch (AToneMode) {
    case rtmToneEnc:
        tone = (ACompact ? QStringLiteral("T ") : QStringLiteral("TONE ")) + ToneText(tx);
        break;
    case rtmToneSql:
        // The second tone is shown only when it really differs. The limit of 0.15 Hz absorbs
        // rounding noise yet stays far below the closest table spacing, 2.3 Hz between 67.0 and
        // 69.3.
        tone = std::fabs(tx - rx) > 0.15 ? QStringLiteral("TSQL ") + ToneText(tx) + u'/' + ToneText(rx)
                                         : QStringLiteral("TSQL ") + ToneText(tx);
        break;
    case rtmDcs:
        tone = FormatDcsCodeText(ADcsCode, ADcsPolarity);
        break;
    case rtmCross:
        tone = QStringLiteral("X-TONE ") + ToneText(tx) + u'/' + ToneText(rx);
        break;
    case rtmOff:
        break;
    }

    if (!duplex.isEmpty() && !tone.isEmpty())
        return duplex + (ACompact ? QStringLiteral(" ") : QStringLiteral(" \u2022 ")) + tone;
    // With only one part present it stands alone without a separator; simplex with tones off gives
    // an empty text.
    return duplex.isEmpty() ? tone : duplex;
}

int CtcssToneIndex(double AToneHz)
{
    // Written as a negated test so that NaN is caught along with zero and negatives. Index 12 is
    // 100.0 Hz.
    if (!(AToneHz > 0) || !std::isfinite(AToneHz))
        return 12;
    return NearestIndex(kCtcssTones, AToneHz);
}

double CtcssToneAt(int AIndex)
{
    return kCtcssTones[ClampLo(AIndex, 0, kCtcssToneCount - 1)];
}

int KenwoodToneNumber(double AToneHz)
{
    // Number 13 is 100.0 Hz, counted from 1.
    if (!(AToneHz > 0) || !std::isfinite(AToneHz))
        return 13;
    // This table lacks some CTCSS tones, which move to a neighbour: 159.8 Hz is nearer to 162.2
    // than to 156.7 and gives number 27.
    return NearestIndex(kKenwoodTones, AToneHz) + 1;
}

double KenwoodToneAt(int ANumber)
{
    // Numbers outside 1 to 42 are held to the ends, so 0 gives 67.0 and 99 gives 254.1.
    return kKenwoodTones[ClampLo(ANumber, 1, kKenwoodToneCount) - 1];
}

int DcsCodeIndex(std::int32_t ACode)
{
    if (ACode <= 0)
        return 0;
    return NearestIndex(kDcsCodes, double(ACode));
}

std::int32_t DcsCodeAt(int AIndex)
{
    return kDcsCodes[ClampLo(AIndex, 0, kDcsCodeCount - 1)];
}

TCivBytes EncodeCivOffsetBcd(std::int64_t AOffsetHz)
{
    // Works in units of 100 Hz; anything finer is cut off, negatives become 0, and the six digits
    // end at 99.9999 MHz.
    const std::int64_t u = ClampLo<std::int64_t>(AOffsetHz / 100, 0, 999999);
    // The least significant pair goes first, the reverse of the tone and DCS forms: 600,000 Hz is
    // 6000 units and gives 0x00, 0x60, 0x00.
    return {ToBcd(u % 100), ToBcd((u / 100) % 100), ToBcd((u / 10000) % 100)};
}

std::int64_t DecodeCivOffsetBcd(std::uint8_t AB0, std::uint8_t AB1, std::uint8_t AB2)
{
    return std::int64_t(FromBcd(AB2)) * 1000000 + std::int64_t(FromBcd(AB1)) * 10000 + (AB0 >> 4) * 1000 +
           (AB0 & 0x0F) * 100;
}

TCivBytes EncodeCivToneBcd(double AToneHz)
{
    const double tone = IsUsableTone(AToneHz) ? AToneHz : 100.0;
    // The limits of 60.0 and 260.0 Hz match the range DecodeCivToneBcd accepts. 88.5 Hz becomes
    // 885 and is sent as 0x00, 0x08, 0x85.
    const std::int64_t t = ClampLo<std::int64_t>(RoundHalfEven(tone * 10), 600, 2600);
    return {0x00, ToBcd((t / 100) % 100), ToBcd(t % 100)};
}

double DecodeCivToneBcd(std::uint8_t AB0, std::uint8_t AB1, std::uint8_t AB2)
{
    // The first two bytes count tens of hertz and the last one tenths: 0x00, 0x08, 0x85 gives 80 +
    // 8.5 = 88.5.
    const double tone = double((AB0 & 0x0F) * 100 + FromBcd(AB1)) * 10 + FromBcd(AB2) / 10.0;
    if (tone < 60 || tone > 260)
        return 100.0;
    return tone;
}

TCivBytes EncodeCivDcsBcd(std::int32_t ACode, const QString& APolarity)
{
    const std::int32_t c = DcsCodeAt(DcsCodeIndex(ACode));
    // Code 754 with RN gives 0x10, 0x07, 0x54.
    return {CivDcsPolarityByte(APolarity), std::uint8_t((c / 100) % 10), ToBcd(c % 100)};
}

std::int32_t DecodeCivDcsBcd(std::uint8_t AB0, std::uint8_t AB1, std::uint8_t AB2, std::int32_t& ACode,
                             QString& APolarity)
{
    switch (AB0) {
    case 0x01:
        APolarity = QStringLiteral("NR");
        break;
    case 0x10:
        APolarity = QStringLiteral("RN");
        break;
    case 0x11:
        APolarity = QStringLiteral("RR");
        break;
    default:
        APolarity = QStringLiteral("NN");
        break;
    }
    // Snapping to the table means damaged digits still yield a listed code; all zeros give 23. The
    // same value is both stored in ACode and returned.
    ACode = DcsCodeAt(DcsCodeIndex((AB1 & 0x0F) * 100 + FromBcd(AB2)));
    return ACode;
}

TYaesuLegacyFrame BuildYaesuLegacyCtcssFrame(double ATxToneHz, double ARxToneHz)
{
    const double txTone = IsUsableTone(ATxToneHz) ? ATxToneHz : 100.0;
    // The limits are the first and last entries of the CTCSS table, in tenths of a hertz.
    const std::int64_t t = ClampLo<std::int64_t>(RoundHalfEven(txTone * 10), 670, 2541);
    // A missing receive tone follows the transmit tone after clamping, so both halves match: 88.5
    // with 0 gives 0x08, 0x85, 0x08, 0x85, 0x0B.
    const double rxTone = IsUsableTone(ARxToneHz) ? ARxToneHz : double(t) / 10;
    const std::int64_t r = ClampLo<std::int64_t>(RoundHalfEven(rxTone * 10), 670, 2541);
    TYaesuLegacyFrame frame{0, 0, 0, 0, 0x0B};
    PutLegacyToneDigits(t, &frame[0]);
    PutLegacyToneDigits(r, &frame[2]);
    return frame;
}

TYaesuLegacyFrame BuildYaesuLegacyOffsetFrame(std::int64_t AOffsetHz)
{
    const std::int64_t v = ClampLo<std::int64_t>(AOffsetHz / 10, 0, 99999999);
    // Eight digits in units of 10 Hz, most significant pair first, then the command byte: 600,000
    // Hz is 60,000 units and gives 0x00, 0x06, 0x00, 0x00, 0xF9.
    return {ToBcd((v / 1000000) % 100), ToBcd((v / 10000) % 100), ToBcd((v / 100) % 100), ToBcd(v % 100), 0xF9};
}

TYaesuLegacyFrame BuildYaesuLegacyDcsFrame(std::int32_t ACode)
{
    const std::int32_t c = DcsCodeAt(DcsCodeIndex(ACode));
    const std::uint8_t hi = std::uint8_t((c / 100) % 10);
    const std::uint8_t lo = ToBcd(c % 100);
    // The same code fills both halves and polarity has no place in this frame; code 23 gives 0x00,
    // 0x23, 0x00, 0x23, 0x0C.
    return {hi, lo, hi, lo, 0x0C};
}

} // namespace Model::RigControl

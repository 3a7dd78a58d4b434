/*
 * Turns frequencies, offsets, signal levels and SWR into display text or meter fractions, and
 * reads typed frequencies back into hertz. The functions keep no state. Signal levels are in dB
 * relative to S9, so 0 is S9 and negative values lie below it. SwrMeterFraction runs on the
 * general table interpolation, and ParseFrequencyTextHz puts the range limit on a parser that
 * guesses the unit from the size of the number.
 */
#include "Model.RigControl.Format.h"

#include "Model.FrequencyBounds.h"
#include "Model.Numbers.h"

#include <cmath>
#include <limits>

namespace Model::RigControl {

using Model::Numbers::ClampLo;
using Model::Numbers::FormatFixed;
using Model::Numbers::FormatInt;
using Model::Numbers::RoundHalfEven;

namespace {

// Pads but does not cut, so callers pass a value below 1000.
QString ThreeDigits(std::uint64_t AValue)
{
    return QString::number(qulonglong(AValue)).rightJustified(3, u'0');
}

} // namespace

// 14074000 splits into 14, 74 and 0 and prints as "14.074.000"; -500 prints as "-0.000.500".
QString FormatFreqDottedHz(std::int64_t AFreqHz)
{
    // Magnitude as unsigned so the most negative value has one too.
    const std::uint64_t a = AFreqHz < 0 ? std::uint64_t(0) - std::uint64_t(AFreqHz) : std::uint64_t(AFreqHz);
    QString s =
        QString::number(qulonglong(a / 1000000)) + u'.' + ThreeDigits((a / 1000) % 1000) + u'.' + ThreeDigits(a % 1000);
    if (AFreqHz < 0)
        s.prepend(u'-');
    return s;
}

QString FormatFreqMHz(std::int64_t AFreqHz)
{
    // Work in units of 10 Hz so the rounding is exact decimal rounding.
    const std::int64_t units = RoundHalfEven(double(AFreqHz) / 10.0);
    const std::uint64_t a = units < 0 ? std::uint64_t(0) - std::uint64_t(units) : std::uint64_t(units);
    QString s = QString::number(qulonglong(a / 100000)) + u'.' +
                QString::number(qulonglong(a % 100000)).rightJustified(5, u'0');
    if (units < 0)
        s.prepend(u'-');
    return s;
}

// A negative number brings its own sign, and zero prints as "+0".
QString FormatSignedOffsetHz(std::int32_t AOffsetHz)
{
    if (AOffsetHz < 0)
        return FormatInt(AOffsetHz);
    return u'+' + FormatInt(AOffsetHz);
}

QString FormatSignedKHz(double AKHz)
{
    if (AKHz >= 0)
        return u'+' + FormatFixed(AKHz, 1) + QStringLiteral(" kHz");
    // A small negative value keeps its sign even when it prints as zero.
    QString t = FormatFixed(AKHz, 1);
    if (!t.startsWith(u'-'))
        t.prepend(u'-');
    return t + QStringLiteral(" kHz");
}

QString SignalDbToSUnitsText(double ADbOverS9)
{
    if (ADbOverS9 <= -51)
        return QStringLiteral("S0");
    if (ADbOverS9 < 0) {
        // Six dB make one S unit, with S0 at -54: -24 gives 30 / 6, so "S5". Values just below
        // zero round up to S9.
        const std::int64_t s = ClampLo<std::int64_t>(RoundHalfEven((ADbOverS9 + 54) / 6), 0, 9);
        return u'S' + FormatInt(s);
    }
    const std::int64_t over = RoundHalfEven(ADbOverS9);
    // An excess that rounds to 1 dB or less is still shown as plain "S9"; 10 gives "S9 +10 dB".
    if (over <= 1)
        return QStringLiteral("S9");
    return QStringLiteral("S9 +") + FormatInt(over) + QStringLiteral(" dB");
}

// Takes S9 as -73 dBm, the usual HF convention, so 20 dB over S9 gives -53.
std::int32_t SignalDbToDbm(double ADbOverS9)
{
    return Model::Numbers::RoundHalfEvenInt(ADbOverS9 - 73);
}

// S0 to S9 fills the lower half and S9 to S9+60 the upper: -27 gives 0.25, 0 gives 0.5, 30 gives
// 0.75. Both branches meet at 0.5, so the needle does not jump.
double SMeterFraction(double ADbOverS9)
{
    if (ADbOverS9 <= 0)
        return ClampLo((ADbOverS9 + 54) / 54, 0.0, 1.0) * 0.5;
    return ClampLo(ADbOverS9 / 60, 0.0, 1.0) * 0.5 + 0.5;
}

namespace {

constexpr TMeterScalePoint kSwrScale[] = {{1, 0}, {1.5, 0.25}, {2, 0.5}, {3, 0.75}, {5, 1}};

} // namespace

double SwrMeterFraction(double ASwr)
{
    return ClampLo(InterpolateMeterScale(ASwr, kSwrScale), 0.0, 1.0);
}

// ALast is the index of the last point, not the count. Values outside the table take the nearest
// end value.
double InterpolateMeterScale(double AX, const TMeterScalePoint* APoints, int ALast)
{
    if (ALast < 0 || APoints == nullptr)
        return 0;
    if (AX <= APoints[0].Raw)
        return APoints[0].Value;
    for (int i = 1; i <= ALast; ++i) {
        const TMeterScalePoint& lo = APoints[i - 1];
        const TMeterScalePoint& hi = APoints[i];
        if (AX <= hi.Raw) {
            const double span = hi.Raw - lo.Raw;
            // Avoids dividing by almost nothing when two points share practically the same Raw.
            if (span <= 0.000001)
                return hi.Value;
            return lo.Value + (AX - lo.Raw) / span * (hi.Value - lo.Value);
        }
    }
    return APoints[ALast].Value;
}

double InterpolateMeterScale(double AX, std::span<const TMeterScalePoint> APoints)
{
    return InterpolateMeterScale(AX, APoints.data(), int(APoints.size()) - 1);
}

// Rounds to the nearest multiple, with a tie on an even step going up: at step 100, 14074049 gives
// 14074000 and 14074050 gives 14074100. A step of 0 or 1 leaves the frequency alone, which also
// keeps zero out of the division.
std::int64_t SnapFreqToStep(std::int64_t AFreqHz, std::int64_t AStepHz)
{
    if (AStepHz < 2 || AFreqHz <= 0)
        return AFreqHz;
    const std::int64_t half = AStepHz / 2;
    // Adding half a step must not overflow the signed range.
    if (AFreqHz > std::numeric_limits<std::int64_t>::max() - half)
        return AFreqHz;
    return AStepHz * ((AFreqHz + half) / AStepHz);
}

namespace {

std::int64_t ParseFrequencyTextUnbounded(const QString& AText)
{
    QString s = AText.trimmed();
    if (s.isEmpty())
        return 0;

    enum
    {
        NoUnit,
        MHz,
        KHz,
        Hz
    } unit = NoUnit;
    // "HZ" is part of both other units, so it has to be tested last. The removal below keeps the
    // same order, or "MHz" would leave an "M" behind.
    if (s.contains(QLatin1String("MHZ"), Qt::CaseInsensitive))
        unit = MHz;
    else if (s.contains(QLatin1String("KHZ"), Qt::CaseInsensitive))
        unit = KHz;
    else if (s.contains(QLatin1String("HZ"), Qt::CaseInsensitive))
        unit = Hz;

    s.remove(QStringLiteral("MHz"), Qt::CaseInsensitive);
    s.remove(QStringLiteral("kHz"), Qt::CaseInsensitive);
    s.remove(QStringLiteral("Hz"), Qt::CaseInsensitive);
    s.remove(u' ');
    s.replace(u',', u'.');
    s = s.trimmed();
    if (s.isEmpty())
        return 0;

    // Grouped digits ("14.074.000", "14,074,000") are a whole number of hertz.
    if (s.count(u'.') >= 2) {
        QString digits;
        for (const QChar c : std::as_const(s))
            if (c >= u'0' && c <= u'9')
                digits += c;
        if (digits.isEmpty())
            return 0;
        return Model::Numbers::ParseInt64(digits).value_or(0);
    }

    const std::optional<double> parsed = Model::Numbers::ParseDouble(s);
    if (!parsed || !std::isfinite(*parsed) || *parsed <= 0)
        return 0;
    const double v = *parsed;
    switch (unit) {
    case MHz:
        return RoundHalfEven(v * 1000000.0);
    case KHz:
        return RoundHalfEven(v * 1000.0);
    case Hz:
        return RoundHalfEven(v);
    case NoUnit:
        break;
    }
    // Without a unit the size decides: 14.074 is read as MHz, 7074 as kHz and 14074000 as Hz.
    if (v < 1000)
        return RoundHalfEven(v * 1000000.0);
    if (v < 1000000)
        return RoundHalfEven(v * 1000.0);
    return RoundHalfEven(v);
}

} // namespace

// Returns 0 for empty, unreadable, non-positive or too large input alike, so callers need to test
// only for a positive result.
std::int64_t ParseFrequencyTextHz(const QString& AText)
{
    // Beyond the bound the text holds no frequency a radio could be on.
    const std::int64_t hz = ParseFrequencyTextUnbounded(AText);
    return hz > 0 && hz <= Model::Numbers::kMaxFrequencyHz ? hz : 0;
}

double ReflectedPowerWatts(double AForwardWatts, double ASwr)
{
    if (AForwardWatts <= 0.05 || ASwr <= 1.001)
        return 0;
    // The reflection coefficient; its square is the share of power reflected. SWR 3 gives 0.5, so
    // 100 W forward means 25 W back.
    const double g = (ASwr - 1) / (ASwr + 1);
    return AForwardWatts * g * g;
}

double SwrToReturnLossDb(double ASwr)
{
    if (ASwr <= 1.005)
        return 46;
    // An SWR of 3 gives 0.5 and so about 6 dB; a higher figure means a better match.
    const double g = (ASwr - 1) / (ASwr + 1);
    return ClampLo(-20 * std::log10(g > 0.001 ? g : 0.001), 0.0, 50.0);
}

} // namespace Model::RigControl

/*
 * Turns numbers into text and text into numbers without regard to the user's locale. FormatFixed
 * rounds on a scaled integer before printing, and the parsers trim, drop a leading plus and then
 * demand that the whole rest is one number. The QString overloads convert to UTF-8 and hand over
 * to the string_view ones.
 */
#include "Model.Numbers.h"

#include <QLocale>

#include <cfenv>
#include <charconv>
#include <limits>

namespace Model::Numbers {

QString FormatFixed(double AValue, int ADecimals)
{
    // Halves go to the even neighbour at the last printed decimal, like every other
    // rounding of the program (12.25 -> "12.2", 2.5 -> "2").
    if (ADecimals >= 0 && ADecimals <= 15 && std::isfinite(AValue)) {
        double scale = 1;
        for (int i = 0; i < ADecimals; ++i)
            scale *= 10;
        const double scaled = AValue * scale;
        // Below this limit a double holds whole numbers exactly, so units survives the way back
        // through the division. 12.25 with one decimal scales to 122.5, rounds to 122 and prints
        // as "12.2".
        if (std::fabs(scaled) < 9.0e15) {
            const std::int64_t units = RoundHalfEven(scaled);
            QString t = QLocale::c().toString(double(units) / scale, 'f', ADecimals);
            if (units == 0 && t.startsWith(QLatin1Char('-')))
                t.remove(0, 1);
            return t;
        }
    }
    // Non-finite values, very large ones and more than 15 decimals get here, where QLocale does
    // the rounding. A negative ADecimals counts as 0.
    return QLocale::c().toString(AValue, 'f', qMax(0, ADecimals));
}

QString FormatInt(std::int64_t AValue)
{
    return QString::number(static_cast<qlonglong>(AValue));
}

namespace {

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

} // namespace

std::optional<double> ParseDouble(std::string_view AText) noexcept
{
    std::string_view s = Trim(AText);
    // std::from_chars does not accept a leading plus sign.
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    if (s.empty())
        return std::nullopt;
    double v = 0;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The end check refuses trailing text: "12,5" stops at the comma. A value out of range, such
    // as "1e999", fails through ec.
    if (ec != std::errc() || p != s.data() + s.size())
        return std::nullopt;
    return v;
}

std::optional<double> ParseDouble(const QString& AText) noexcept
{
    const QByteArray b = AText.toUtf8();
    return ParseDouble(std::string_view(b.constData(), size_t(b.size())));
}

std::optional<std::int64_t> ParseInt64(std::string_view AText) noexcept
{
    std::string_view s = Trim(AText);
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    if (s.empty())
        return std::nullopt;
    std::int64_t v = 0;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // "5.0" is refused because reading stops at the point, and 9223372036854775808 because it
    // exceeds the range by one.
    if (ec != std::errc() || p != s.data() + s.size())
        return std::nullopt;
    return v;
}

std::optional<std::int64_t> ParseInt64(const QString& AText) noexcept
{
    const QByteArray b = AText.toUtf8();
    return ParseInt64(std::string_view(b.constData(), size_t(b.size())));
}

} // namespace Model::Numbers

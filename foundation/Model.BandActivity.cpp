/*
 * Turns raw spots into complete ones and gives their display texts. FinalizeDerivedFields drives
 * the first half: it derives band, mode, activity type, signal report, grid, coordinates and key
 * from the frequency, comment and callsign, each step using what earlier ones filled in. The
 * lookups are table searches whose order decides between overlapping matches. Timestamps are
 * formatted and parsed by hand at fixed positions, with 1899-12-30 standing for "no time". The
 * second half formats a finished spot for table columns and for an HTML popup.
 */
#include "Model.BandActivity.h"

#include "Model.Text.h"

#include "Model.Numbers.h"
#include "Model.Theme.h"

#include <QRegularExpression>

#include <cmath>
#include <iterator>

namespace Model::BandActivity {

namespace {

using Model::Text::LowerAscii;
using Model::Text::TrimLow;
using Model::Text::UpperAscii;

// Both edges belong to the band, and BandFromFrequencyKHz takes the first entry that fits.
struct TBandEdge
{
    const char* Name;
    double FromKHz;
    double ToKHz; // < 0: no upper edge
};

// Deliberately its own table: spot bands are wider than the rig band plan.
constexpr TBandEdge kBands[] = {
    {"2200m", 135.7, 137.8},  {"630m", 472, 479},       {"160m", 1800, 2000},       {"80m", 3500, 4000},
    {"60m", 5000, 5500},      {"40m", 7000, 7300},      {"30m", 10100, 10150},      {"20m", 14000, 14350},
    {"17m", 18068, 18168},    {"15m", 21000, 21450},    {"12m", 24890, 24990},      {"10m", 28000, 29700},
    {"6m", 50000, 54000},     {"4m", 70000, 70500},     {"2m", 144000, 148000},     {"1.25m", 219000, 225000},
    {"70cm", 420000, 450000}, {"33cm", 902000, 928000}, {"23cm", 1240000, 1300000}, {"13cm+", 2300000, -1},
};

struct TRange
{
    double Lo;
    double Hi;
};

// Centre frequencies in kHz, matched 3 kHz to either side: 14074 covers 14071 to 14077. The next
// table is matched 2 kHz to either side.
constexpr double kFt8Within3[] = {7074, 10136, 14074, 18100, 21074, 24915, 28074, 50313, 144174, 432174};
constexpr double kFt4Within2[] = {3575.5, 7047.5, 14080, 21140, 28180};
// Lower edge inclusive, upper exclusive.
constexpr TRange kCwRanges[] = {{1800, 1840},   {3500, 3570},   {7000, 7045},    {10100, 10130},
                                {14000, 14070}, {18068, 18095}, {21000, 21070},  {24890, 24910},
                                {28000, 28070}, {50000, 50100}, {144000, 144110}};
// Both edges inclusive.
constexpr TRange kSsbRanges[] = {{1845, 2000},   {3600, 4000},   {5330, 5410},     {7125, 7300},
                                 {14120, 14350}, {18110, 18168}, {21150, 21450},   {24930, 24990},
                                 {28300, 29000}, {50100, 50300}, {144190, 144275}, {432075, 432250}};
// Both edges inclusive.
constexpr TRange kFmRanges[] = {{29500, 29700}, {52000, 54000}, {144500, 148000}, {440000, 450000}};
// Lower edge inclusive, upper exclusive.
constexpr TRange kDigiRanges[] = {{144110, 144190}, {144340, 144400}};

// Comment words in the order they are tried; each gives itself as the mode.
constexpr const char* kDigitalWords[] = {"FT8",  "FT4", "WSPR", "MSK144", "FSK", "JS8",
                                         "JT65", "JT9", "RTTY", "PSK",    "EME", "SSTV"};
// Tried only after kDigitalWords and the FREEDV words have found nothing in the comment.
constexpr const char* kVoiceDigitalWords[] = {"VARAC", "DMR", "D-STAR", "C4FM"};

// Compared with the whole mode text, unlike the comment words above, which match anywhere. A mode
// that InferSpotMode can newly return needs an entry here or a test in ClassifyActivityType, or it
// is classed as "Other".
constexpr const char* kDigitalModes[] = {"FT8",  "FT4",          "WSPR",   "RTTY",   "PSK", "PSK31", "JS8",
                                         "JT65", "JT9",          "MSK144", "FSK",    "EME", "SSTV",  "DIGI",
                                         "DATA", "DIGITALVOICE", "VARAC",  "OLIVIA", "MFSK"};

template <std::size_t N> bool InHalfOpen(double f, const TRange (&ranges)[N])
{
    for (const TRange& r : ranges)
        if (f >= r.Lo && f < r.Hi)
            return true;
    return false;
}

template <std::size_t N> bool InClosed(double f, const TRange (&ranges)[N])
{
    for (const TRange& r : ranges)
        if (f >= r.Lo && f <= r.Hi)
            return true;
    return false;
}

// The narrow FT8 and FT4 windows come before the wide ranges because they overlap: 1839 lies in
// the CW range and 5356 in the SSB range, yet both give FT8. A frequency in no table gives
// "OTHER", as does NaN, since each comparison with it is false.
QString ModeFromFrequency(double f)
{
    if (std::fabs(f - 1840) <= 2 || std::fabs(f - 3573) <= 3 || std::fabs(f - 5357) <= 2)
        return QStringLiteral("FT8");
    for (double c : kFt8Within3)
        if (std::fabs(f - c) <= 3)
            return QStringLiteral("FT8");
    for (double c : kFt4Within2)
        if (std::fabs(f - c) <= 2)
            return QStringLiteral("FT4");
    if (InHalfOpen(f, kCwRanges))
        return QStringLiteral("CW");
    if (InClosed(f, kSsbRanges))
        return QStringLiteral("SSB");
    if (InClosed(f, kFmRanges))
        return QStringLiteral("FM");
    if (InHalfOpen(f, kDigiRanges))
        return QStringLiteral("DIGI");
    return QStringLiteral("OTHER");
}

// Compares UTF-16 code units, so it serves for digit ranges as well as letters and rejects
// characters outside ASCII.
bool IsLetterIn(QChar c, char lo, char hi)
{
    return c.unicode() >= uchar(lo) && c.unicode() <= uchar(hi);
}

// A number longer than the width is kept whole, not cut.
QString Pad(int v, int width)
{
    return QString::number(v).rightJustified(width, QLatin1Char('0'));
}

// Appends Pad(v, width) to AOut without a text of its own for the usual values
// (0 to 10^width - 1); the spot writer formats two stamps per row.
void AppendPadded(QString& AOut, int v, int width)
{
    // Becomes 10^width, the first value that no longer fits. It is an int, so width must not
    // exceed 9; the callers here pass 2 or 4.
    int limit = 1;
    for (int i = 0; i < width; ++i)
        limit *= 10;
    if (v < 0 || v >= limit) {
        AOut += Pad(v, width);
        return;
    }
    char16_t digits[10];
    // Filled from the right, so leading places become zeros: 7 at width 2 gives "07".
    for (int i = width - 1; i >= 0; --i) {
        digits[i] = char16_t(u'0' + v % 10);
        v /= 10;
    }
    AOut.append(QStringView(digits, width));
}

// Reads a 1-based, fixed-width field as an integer.
bool FieldAt(const QString& s, int pos1, int len, int& out)
{
    // Plain digits, the stored form, read in place; anything else the general way.
    if (pos1 - 1 + len <= s.size()) {
        int value = 0;
        bool digits = true;
        for (int i = 0; i < len && digits; ++i) {
            const char16_t c = s.at(pos1 - 1 + i).unicode();
            digits = c >= u'0' && c <= u'9';
            // A character that is no digit is added in too, but the loop then ends and the value
            // is dropped.
            value = value * 10 + (c - u'0');
        }
        if (digits) {
            out = value;
            return true;
        }
    }
    const auto v = Model::Numbers::ParseInt64(s.mid(pos1 - 1, len));
    // Keeps the cast to int below from losing bits.
    if (!v || *v < INT32_MIN || *v > INT32_MAX)
        return false;
    out = int(*v);
    return true;
}

// Fields that form no real date or time, such as month 13 or second 60, give the current time and
// not an invalid value. Both timestamp parsers end here, so they agree on this.
QDateTime UtcFromFields(int y, int mo, int d, int h, int mi, int se)
{
    // QDate would accept negative years, which no stored text means.
    if (y < 1 || y > 9999 || !QDate::isValid(y, mo, d) || !QTime::isValid(h, mi, se))
        return NowUtc();
    return QDateTime(QDate(y, mo, d), QTime(h, mi, se), Qt::UTC);
}

} // namespace

// The upper edge counts, so 7300 is still "40m" while 7300.1 is "Other". Gaps between bands and
// NaN give "Other" as well.
QString BandFromFrequencyKHz(double AFrequencyKHz)
{
    for (const TBandEdge& b : kBands)
        if (AFrequencyKHz >= b.FromKHz && (b.ToKHz < 0 || AFrequencyKHz <= b.ToKHz))
            return QString::fromLatin1(b.Name);
    return QStringLiteral("Other");
}

// Here the upper limits are exclusive and apply without regard to the band table. A frequency can
// therefore have a band but no group: 475 kHz is "630m" with group "Other".
QString BandGroupFromFrequencyKHz(double AFrequencyKHz)
{
    const double f = AFrequencyKHz;
    if (f >= 1800 && f < 30000)
        return QStringLiteral("HF");
    if (f >= 30000 && f < 300000)
        return QStringLiteral("VHF");
    if (f >= 300000 && f < 3000000)
        return QStringLiteral("UHF");
    return QStringLiteral("Other");
}

// Works from the strongest evidence to the weakest: the mode the feed gave, a beacon callsign or
// comment, mode words in the comment, and last the frequency. The first hit is returned, so moving
// a test changes results.
QString InferSpotMode(const QString& AFeedMode, const QString& AComment, const QString& ACallsign, double AFrequencyKHz)
{
    const QString m = UpperAscii(TrimLow(AFeedMode));
    const QString c = UpperAscii(AComment);
    const QString k = UpperAscii(TrimLow(ACallsign));

    // "UNKNOWN" counts as no mode. Any other feed mode is final: the voice names fold into SSB and
    // the rest pass through trimmed and in upper case, even if no table knows them.
    if (!m.isEmpty() && m != QLatin1String("UNKNOWN")) {
        if (m == QLatin1String("USB") || m == QLatin1String("LSB") || m == QLatin1String("PHONE"))
            return QStringLiteral("SSB");
        return m;
    }
    if (k.endsWith(QLatin1String("/B")) || k.endsWith(QLatin1String("/BCN")) || c.contains(QLatin1String("BEACON")))
        return QStringLiteral("BEACON");
    // Matches anywhere in the comment, and the table's order decides when several words occur:
    // "PSK31 RTTY" gives RTTY, which stands before PSK.
    for (const char* w : kDigitalWords)
        if (c.contains(QLatin1String(w)))
            return QString::fromLatin1(w);
    if (c.contains(QLatin1String("FREEDV")) || c.contains(QLatin1String("RADEV1")))
        return QStringLiteral("FREEDV");
    for (const char* w : kVoiceDigitalWords)
        if (c.contains(QLatin1String(w)))
            return QString::fromLatin1(w);
    // A speed in WPM is taken as a sign of CW even when the mode is not named.
    if (c.contains(QLatin1String("CW")) || c.contains(QLatin1String("WPM")))
        return QStringLiteral("CW");
    if (c.contains(QLatin1String("SSB")) || c.contains(QLatin1String("USB")) || c.contains(QLatin1String("LSB")))
        return QStringLiteral("SSB");
    // The added blank lets the first word match like the others. FM counts at the start or end of
    // a word, so "FM 59" and "WFM" both match; AM counts only at the start of one, so "TEAM" does
    // not.
    const QString lead = QLatin1Char(' ') + c;
    if (lead.contains(QLatin1String(" FM")) || (c + QLatin1Char(' ')).contains(QLatin1String("FM ")))
        return QStringLiteral("FM");
    if (lead.contains(QLatin1String(" AM")))
        return QStringLiteral("AM");
    return ModeFromFrequency(AFrequencyKHz);
}

// Expects the mode that InferSpotMode settled on. The comment and callsign serve only to recognise
// beacons; every other class follows from the mode alone.
QString ClassifyActivityType(const QString& AMode, const QString& AComment, const QString& ACallsign)
{
    const QString m = UpperAscii(TrimLow(AMode));
    const QString c = UpperAscii(AComment);
    const QString k = UpperAscii(TrimLow(ACallsign));
    auto is = [&m](std::initializer_list<const char*> names) {
        for (const char* n : names)
            if (m == QLatin1String(n))
                return true;
        return false;
    };

    // Tested before CW so that a beacon sending CW is classed as a beacon.
    if (is({"BEACON", "BCN"}) || k.endsWith(QLatin1String("/B")) || c.contains(QLatin1String("BEACON")))
        return QStringLiteral("Beacon");
    if (m == QLatin1String("CW"))
        return QStringLiteral("CW");
    if (is({"SSB", "USB", "LSB", "AM", "PHONE"}))
        return QStringLiteral("SSB");
    // The digital voice modes DMR, D-STAR, C4FM and YSF are grouped with FM here, not with
    // "Digital".
    if (is({"FM", "DMR", "D-STAR", "C4FM", "YSF"}))
        return QStringLiteral("FM");
    for (const char* d : kDigitalModes)
        if (m == QLatin1String(d))
            return QStringLiteral("Digital");
    if (m.startsWith(QLatin1String("FREEDV")) || m.startsWith(QLatin1String("RADE")))
        return QStringLiteral("Digital");
    return QStringLiteral("Other");
}

// Gives the centre of the square, not its corner. Both outputs are set to 0 first, so they hold 0
// when the text is refused.
bool GridSquareToLatLon(const QString& AGridSquare, double& ALatitude, double& ALongitude)
{
    ALatitude = 0;
    ALongitude = 0;
    const QString g = UpperAscii(TrimLow(AGridSquare));
    if (g.size() < 4)
        return false;
    if (!IsLetterIn(g[0], 'A', 'R') || !IsLetterIn(g[1], 'A', 'R') || !IsLetterIn(g[2], '0', '9') ||
        !IsLetterIn(g[3], '0', '9'))
        return false;
    // For JN58, J = 9 and 5 give 9 * 20 - 180 + 5 * 2 = 10 degrees east, N = 13 and 8 give 13 * 10
    // - 90 + 8 = 48 north. This is the south-west corner; the branches below move it to the
    // centre.
    double lon = (g[0].unicode() - 'A') * 20 - 180 + (g[2].unicode() - '0') * 2;
    double lat = (g[1].unicode() - 'A') * 10 - 90 + (g[3].unicode() - '0');
    // JN58TD adds 19.5 / 12 and 3.5 / 24, giving 11.625 and about 48.146. If the last pair is not
    // valid it is ignored and the centre of the four-character square is used: 11 and 48.5 for
    // JN58.
    if (g.size() >= 6 && IsLetterIn(g[4], 'A', 'X') && IsLetterIn(g[5], 'A', 'X')) {
        lon += ((g[4].unicode() - 'A') + 0.5) / 12;
        lat += ((g[5].unicode() - 'A') + 0.5) / 24;
    } else {
        lon += 1;
        lat += 0.5;
    }
    ALatitude = lat;
    ALongitude = lon;
    return true;
}

// The reverse of GridSquareToLatLon, always to six characters: latitude 48.1458 and longitude
// 11.625 give "JN58td". Values out of range give an empty text.
QString GridSquareFromLatLon(double ALatitude, double ALongitude)
{
    // Written so that NaN fails too.
    if (!(ALatitude >= -90 && ALatitude <= 90) || !(ALongitude >= -180 && ALongitude <= 180))
        return QString();
    double lon = ALongitude + 180;
    double lat = ALatitude + 90;
    // The limits matter only at the very top of the range or through rounding. Latitude 90 becomes
    // 180, and 180 / 10 = 18 would be the letter S; held at 17 it stays R, and the later steps end
    // at 9 and x in the same way.
    const int fieldLon = std::min(int(std::trunc(lon / 20)), 17);
    const int fieldLat = std::min(int(std::trunc(lat / 10)), 17);
    lon -= 20.0 * fieldLon;
    lat -= 10.0 * fieldLat;
    const int sqLon = std::min(int(std::trunc(lon / 2)), 9);
    const int sqLat = std::min(int(std::trunc(lat / 1)), 9);
    lon -= 2.0 * sqLon;
    lat -= sqLat;
    const int subLon = std::min(int(std::trunc(lon / (1.0 / 12.0))), 23);
    const int subLat = std::min(int(std::trunc(lat / (1.0 / 24.0))), 23);
    QString r;
    r += QChar('A' + fieldLon);
    r += QChar('A' + fieldLat);
    r += QChar('0' + sqLon);
    r += QChar('0' + sqLat);
    r += QChar('a' + subLon);
    r += QChar('a' + subLat);
    return r;
}

// Six characters are tried first, in any letter case, and come back as "JN58td". Four characters
// count only in upper case. The word boundaries keep a match from being cut out of a longer word.
QString ExtractGridSquareFromText(const QString& AText)
{
    if (AText.isEmpty())
        return QString();
    static const QRegularExpression sixChar(QStringLiteral("\\b([A-Ra-r]{2}[0-9]{2}[A-Xa-x]{2})\\b"));
    static const QRegularExpression fourChar(QStringLiteral("\\b([A-R]{2}[0-9]{2})\\b"));
    const QRegularExpressionMatch six = sixChar.match(AText);
    if (six.hasMatch()) {
        const QString g = six.captured(1);
        return UpperAscii(g.left(4)) + LowerAscii(g.right(2));
    }
    const QRegularExpressionMatch four = fourChar.match(AText);
    if (four.hasMatch())
        return four.captured(1);
    return QString();
}

// "15 dB 22 WPM" gives "15 dB / 22 WPM"; with one of the two, only that part is returned, and with
// none the text is empty. The first match of each pattern is used.
QString ExtractSignalReportText(const QString& AText)
{
    static const QRegularExpression dbRe(QStringLiteral("([+-]?\\d{1,2})\\s*dB"),
                                         QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression wpmRe(QStringLiteral("(\\d{1,2})\\s*WPM"),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression snrRe(QStringLiteral("snr\\s*([+-]?\\d{1,2})"),
                                          QRegularExpression::CaseInsensitiveOption);
    QString db, wpm;
    if (const auto m = dbRe.match(AText); m.hasMatch())
        db = m.captured(1) + QStringLiteral(" dB");
    if (const auto m = wpmRe.match(AText); m.hasMatch())
        wpm = m.captured(1) + QStringLiteral(" WPM");
    // Used only when neither unit was found, so "SNR -12" becomes "-12 dB".
    if (db.isEmpty() && wpm.isEmpty()) {
        if (const auto m = snrRe.match(AText); m.hasMatch())
            db = m.captured(1) + QStringLiteral(" dB");
    }
    if (!db.isEmpty() && !wpm.isEmpty())
        return db + QStringLiteral(" / ") + wpm;
    return db.isEmpty() ? wpm : db;
}

// Marks a spot without a time. The formatting functions write it in place of an invalid value, and
// IsDateTimeZero treats both alike.
QDateTime DateTimeZero()
{
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
}

bool IsDateTimeZero(const QDateTime& AValue)
{
    return !AValue.isValid() || AValue == DateTimeZero();
}

QDateTime NowUtc()
{
    return QDateTime::currentDateTimeUtc();
}

// Always whole seconds in UTC; milliseconds are dropped. Years of four digits give exactly 20
// characters, the size reserved.
QString FormatIsoUtcTimestamp(const QDateTime& AValue)
{
    const QDateTime t = AValue.isValid() ? AValue.toUTC() : DateTimeZero();
    const QDate d = t.date();
    const QTime tm = t.time();
    QString out;
    out.reserve(20);
    AppendPadded(out, d.year(), 4);
    out += QLatin1Char('-');
    AppendPadded(out, d.month(), 2);
    out += QLatin1Char('-');
    AppendPadded(out, d.day(), 2);
    out += QLatin1Char('T');
    AppendPadded(out, tm.hour(), 2);
    out += QLatin1Char(':');
    AppendPadded(out, tm.minute(), 2);
    out += QLatin1Char(':');
    AppendPadded(out, tm.second(), 2);
    out += QLatin1Char('Z');
    return out;
}

// Reads "yyyy-mm-ddThh:mm:ssZ" by position only: the separators and whatever follows the seconds
// are not looked at. A text that is too short or has unreadable fields gives the current time, so
// a caller cannot tell a failure from a fresh stamp.
QDateTime ParseIsoUtcTimestamp(const QString& AText)
{
    const QString s = TrimLow(AText);
    if (s.size() <= 18)
        return NowUtc();
    int y, mo, d, h, mi, se;
    if (!FieldAt(s, 1, 4, y) || !FieldAt(s, 6, 2, mo) || !FieldAt(s, 9, 2, d) || !FieldAt(s, 12, 2, h) ||
        !FieldAt(s, 15, 2, mi) || !FieldAt(s, 18, 2, se))
        return NowUtc();
    return UtcFromFields(y, mo, d, h, mi, se);
}

QDateTime ParseIsoUtcTimestampUtf8(const char* AData, qsizetype ASize)
{
    // Nineteen ASCII characters from the first: byte positions are character
    // positions and nothing is trimmed in front, so the fields read in place.
    constexpr qsizetype kFields = 19;
    bool plain = AData && ASize >= kFields;
    for (qsizetype i = 0; plain && i < kFields; ++i)
        plain = static_cast<unsigned char>(AData[i]) < 0x80;
    // Positions count from 0 here and from 1 in FieldAt, so each is one lower than in
    // ParseIsoUtcTimestamp; change both together.
    const auto digits = [AData](int APos, int ALen, int& AOut) {
        int v = 0;
        for (int i = APos; i < APos + ALen; ++i) {
            if (AData[i] < '0' || AData[i] > '9')
                return false;
            v = v * 10 + (AData[i] - '0');
        }
        AOut = v;
        return true;
    };
    int y, mo, d, h, mi, se;
    // Anything unusual, such as a leading blank, goes through the general parser, so both entry
    // points give the same result for the same text.
    if (!plain || !digits(0, 4, y) || !digits(5, 2, mo) || !digits(8, 2, d) || !digits(11, 2, h) ||
        !digits(14, 2, mi) || !digits(17, 2, se))
        return ParseIsoUtcTimestamp(AData ? QString::fromUtf8(AData, ASize) : QString());
    return UtcFromFields(y, mo, d, h, mi, se);
}

// An invalid time gives the seconds of 1899-12-30, which is -2209161600.
std::int64_t ToUnixSeconds(const QDateTime& AValue)
{
    return (AValue.isValid() ? AValue : DateTimeZero()).toSecsSinceEpoch();
}

// The key rounds the frequency to whole kHz and leaves out the seconds. Reports of one callsign
// from one source at 14074.1 and 14073.9 within the same minute therefore share a key.
QString BuildSpotKey(const QString& ASource, const QString& ACallsign, double AFrequencyKHz,
                     const QDateTime& ASpotTimeUTC)
{
    const QDateTime t = ASpotTimeUTC.isValid() ? ASpotTimeUTC.toUTC() : DateTimeZero();
    const QDate d = t.date();
    const QTime tm = t.time();
    QString out = UpperAscii(TrimLow(ASource)) + QLatin1Char('|') + UpperAscii(TrimLow(ACallsign)) +
                  QLatin1Char('|') + Model::Numbers::FormatInt(Model::Numbers::RoundHalfEven(AFrequencyKHz)) +
                  QLatin1Char('|');
    AppendPadded(out, d.year(), 4);
    AppendPadded(out, d.month(), 2);
    AppendPadded(out, d.day(), 2);
    AppendPadded(out, tm.hour(), 2);
    AppendPadded(out, tm.minute(), 2);
    return out;
}

// The order matters: the cleaned callsign feeds the mode and the key, and the mode feeds the
// activity type. Signal report, grid, coordinates and key are filled only when missing, so values
// from the source win. Mode is overwritten, and a second run takes the inferred one as the feed's
// mode and keeps it.
void TBandSpot::FinalizeDerivedFields()
{
    Callsign = UpperAscii(TrimLow(Callsign));
    Spotter = UpperAscii(TrimLow(Spotter));
    Band = BandFromFrequencyKHz(FrequencyKHz);
    BandGroup = BandGroupFromFrequencyKHz(FrequencyKHz);
    Mode = InferSpotMode(Mode, Comments, Callsign, FrequencyKHz);
    ActivityType = ClassifyActivityType(Mode, Comments, Callsign);
    if (SNR.isEmpty())
        SNR = ExtractSignalReportText(Comments);
    if (GridSquare.isEmpty())
        GridSquare = ExtractGridSquareFromText(Comments);
    // A grid that cannot be converted stays as text, and the spot remains without coordinates.
    if (!HasCoords && !GridSquare.isEmpty()) {
        double lat = 0, lon = 0;
        if (GridSquareToLatLon(GridSquare, lat, lon)) {
            Latitude = lat;
            Longitude = lon;
            HasCoords = true;
        }
    }
    // Applies to spots that arrived with coordinates but no grid, neither in the field nor in the
    // comment.
    if (HasCoords && GridSquare.isEmpty())
        GridSquare = GridSquareFromLatLon(Latitude, Longitude);
    if (SpotKey.isEmpty())
        SpotKey = BuildSpotKey(Source, Callsign, FrequencyKHz, SpotTimeUTC);
}

// ---- Display texts -------------------------------------------------------------

namespace {

QString Fixed(double AValue, int ADecimals)
{
    return QString::number(AValue, 'f', ADecimals);
}

// Times before 1899-12-30 count as missing too.
bool HasSpotTime(const QDateTime& ATime)
{
    return !IsDateTimeZero(ATime) && ATime > DateTimeZero();
}

// Popup colours: background, text and callsign, comment text, comment rule line.
struct TPopupColors
{
    const char* Background;
    const char* Text;
    const char* Comment;
    const char* Rule;
};
constexpr TPopupColors kLightPopup{"#FFFFFF", "#0F172A", "#334155", "#CBD5E1"};
constexpr TPopupColors kDarkPopup{"#1E293B", "#F8FAFC", "#CBD5E1", "#475569"};

QString Chip(const Model::Theme::TChipColors& AColors, const QString& AValue)
{
    using Model::Theme::ColorToHtmlHex;
    // All four values go in through one arg call, so a "%1" inside the value is not replaced in a
    // second pass.
    return QStringLiteral("<span style=\"background:%1;color:%2;border:1px solid %3;padding:1px 6px;border-radius:4px;"
                          "font-size:10.5px;font-weight:700;\">%4</span>")
        .arg(ColorToHtmlHex(AColors.Fill), ColorToHtmlHex(AColors.Text), ColorToHtmlHex(AColors.Border),
             EscapeHtml(AValue));
}

} // namespace

// The unit is left out from 1000 kHz up: 14074 gives "14.074", but 472 gives "472.0 kHz".
// GetPopupHtml relies on that ending to decide whether to add "MHz".
QString TBandSpot::GetFrequencyMHzText() const
{
    if (FrequencyKHz >= 1000)
        return Fixed(FrequencyKHz / 1000.0, 3);
    return Fixed(FrequencyKHz, 1) + QStringLiteral(" kHz");
}

QString TBandSpot::GetTimeUTCText() const
{
    if (!HasSpotTime(SpotTimeUTC))
        return QStringLiteral("--");
    return SpotTimeUTC.toUTC().time().toString(QStringLiteral("HH:mm:ss")) + QLatin1Char('Z');
}

QString TBandSpot::GetAgeText(const QDateTime& ANowUTC) const
{
    if (!HasSpotTime(SpotTimeUTC))
        return QStringLiteral("--");
    const qint64 ms = SpotTimeUTC.msecsTo(ANowUTC);
    // A spot stamped later than now, as when clocks differ, shows as "0s". Otherwise 125 seconds
    // give "2m 5s" and 3725 give "1h 2m", with the seconds dropped.
    const qint64 s = ms > 0 ? ms / 1000 : 0;
    if (s < 60)
        return QStringLiteral("%1s").arg(s);
    if (s < 3600)
        return QStringLiteral("%1m %2s").arg(s / 60).arg(s % 60);
    return QStringLiteral("%1h %2m").arg(s / 3600).arg((s % 3600) / 60);
}

QString TBandSpot::GetCoordsText() const
{
    if (!HasCoords)
        return QStringLiteral("--");
    return Fixed(Latitude, 4) + QStringLiteral(", ") + Fixed(Longitude, 4);
}

// The keys are compared exactly, and an unknown one gives an empty text. Values are plain text;
// only the popup escapes them for HTML.
QString TBandSpot::GetFieldValue(const QString& AColKey, const QDateTime& ANowUTC) const
{
    const auto is = [&AColKey](const char* AKey) { return AColKey == QLatin1String(AKey); };
    if (is("time_utc"))
        return GetTimeUTCText();
    if (is("age"))
        return GetAgeText(ANowUTC);
    if (is("callsign"))
        return Callsign;
    if (is("freq_mhz"))
        return GetFrequencyMHzText();
    if (is("band"))
        return Band;
    if (is("band_group"))
        return BandGroup;
    if (is("mode"))
        return Mode;
    if (is("activity_type"))
        return ActivityType;
    if (is("source"))
        return Source;
    if (is("spotter"))
        return Spotter;
    if (is("grid"))
        return GridSquare;
    if (is("reference"))
        return Reference;
    if (is("location")) {
        // The code is added only if the name does not already contain it: "Colorado" with "US-CO"
        // gives "Colorado (US-CO)". If one of the two is empty the other stands alone.
        if (!LocationName.isEmpty() && !RegionCode.isEmpty() && !LocationName.contains(RegionCode))
            return LocationName + QStringLiteral(" (") + RegionCode + QLatin1Char(')');
        return LocationName.isEmpty() ? RegionCode : LocationName;
    }
    if (is("snr"))
        return SNR;
    if (is("comments"))
        return Comments;
    if (is("latitude"))
        return HasCoords ? Fixed(Latitude, 4) : QString();
    if (is("longitude"))
        return HasCoords ? Fixed(Longitude, 4) : QString();
    return QString();
}

// Builds the popup from the stored fields, so FinalizeDerivedFields should have run before. Texts
// taken from the spot pass through EscapeHtml, here or in Chip; a new field needs the same, since
// feed text may contain markup.
QString TBandSpot::GetPopupHtml(const QDateTime& ANowUTC, bool AIsDark) const
{
    using namespace Model::Theme;
    const TPopupColors& c = AIsDark ? kDarkPopup : kLightPopup;
    const QString text = QLatin1String(c.Text);
    QString html;
    html += QStringLiteral("<div style=\"font-family:Segoe UI,Arial,sans-serif;font-size:12px;background:%1;color:%2;"
                           "padding:6px;border-radius:6px;min-width:225px;line-height:1.45;\">")
                .arg(QLatin1String(c.Background), text);
    html += QStringLiteral("<div style=\"display:flex;align-items:center;flex-wrap:wrap;gap:4px;margin-bottom:5px;\">");
    html += QStringLiteral("<span style=\"font-size:15px;font-weight:700;color:%1;margin-right:2px;\">%2</span>")
                .arg(text, EscapeHtml(Callsign));
    html += Chip(GetBandChipColors(AIsDark, Band), Band);
    if (!Mode.isEmpty())
        html += Chip(GetModeChipColors(AIsDark, Mode), Mode);
    if (!Source.isEmpty())
        html += Chip(GetSourceChipColors(AIsDark, Source), Source);
    html += QStringLiteral("</div>");
    // Below 1000 kHz the frequency text already carries its unit.
    const QString freq = GetFrequencyMHzText();
    const QString freqText = freq.endsWith(QStringLiteral(" kHz")) ? freq : freq + QStringLiteral(" MHz");
    html += QStringLiteral("<div><b>Freq:</b> %1 &nbsp; <b>Type:</b> %2</div>").arg(freqText, EscapeHtml(ActivityType));
    html += QStringLiteral("<div><b>Time:</b> %1 (%2 ago)</div>").arg(GetTimeUTCText(), GetAgeText(ANowUTC));
    // Leaves out the whole line when the value is empty.
    const auto line = [&html](const char* ALabel, const QString& AValue) {
        if (!AValue.isEmpty())
            html += QStringLiteral("<div><b>%1:</b> %2</div>").arg(QLatin1String(ALabel), EscapeHtml(AValue));
    };
    line("Spotter", Spotter);
    line("Operator", ActivatorName);
    line("Ref", Reference);
    line("Location", LocationName);
    // Without coordinates the brackets hold "--".
    if (!GridSquare.isEmpty())
        html += QStringLiteral("<div><b>Grid:</b> %1 (%2)</div>").arg(EscapeHtml(GridSquare), GetCoordsText());
    line("Signal", SNR);
    if (!Comments.isEmpty())
        html +=
            QStringLiteral("<div style=\"margin-top:4px;padding-top:4px;border-top:1px solid %1;color:%2;\">%3</div>")
                .arg(QLatin1String(c.Rule), QLatin1String(c.Comment), EscapeHtml(Comments));
    html += QStringLiteral("</div>");
    return html;
}

QString EscapeHtml(const QString& AText)
{
    QString text = AText;
    // Must come first: done later, it would turn the "&lt;" made for "<" into "&amp;lt;".
    text.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    text.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    text.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    text.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
    text.replace(QLatin1Char('\''), QStringLiteral("&#39;"));
    return text;
}

} // namespace Model::BandActivity

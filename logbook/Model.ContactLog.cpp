/*
 * Turns contact records into ADIF text and builds them from ADIF, contact XML or JSON text. The
 * three readers share the rules for bands, modes, signal reports, power and times, and return a
 * contact only when it has a callsign. Each reads the frequency before it settles the band, and
 * maps the mode before it picks a default report, because the later step uses the earlier result.
 * The ADIF reader gathers fields in a pending record that is finished at an end tag or at the end
 * of the text. A contact without a readable time gets the caller's current time. Nothing is
 * remembered between calls.
 */
#include "Model.ContactLog.h"

#include "Model.BandActivity.h"
#include "Model.Json.h"
#include "Model.Numbers.h"
#include "Model.Text.h"

#include <QDate>
#include <QTime>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string_view>

namespace Model::ContactLog {

using Model::Text::LowerAscii;
using Model::Text::TrimLow;
using Model::Text::UpperAscii;

namespace {

// Trimming comes first, so the result has no outer blanks and can be compared whole with the
// capital names in the tables.
QString Tu(const QString& AText)
{
    return UpperAscii(TrimLow(AText));
}

// Only A to Z are shifted; accented letters pass unchanged, so they match only their exact selves.
char16_t LowerAsciiChar(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

// ASCII case-insensitive match of AWord (ASCII) at APos of AText.
bool MatchesAt(const QString& AText, qsizetype APos, std::string_view AWord)
{
    // This keeps every AText.at() of the loop below in range; a word that would run past the end
    // of the text is simply no match.
    if (APos < 0 || AText.size() - APos < qsizetype(AWord.size()))
        return false;
    for (size_t i = 0; i < AWord.size(); ++i)
        if (LowerAsciiChar(AText.at(APos + qsizetype(i)).unicode()) != LowerAsciiChar(char16_t(AWord[i])))
            return false;
    return true;
}

// Works in one pass from left to right and does not look again at what a removal joins together:
// taking "dB" out of "ddBB" leaves "dB".
QString RemoveAllCI(const QString& AText, std::string_view AWord)
{
    QString out;
    out.reserve(AText.size());
    qsizetype i = 0;
    while (i < AText.size()) {
        if (MatchesAt(AText, i, AWord)) {
            i += qsizetype(AWord.size());
            continue;
        }
        out += AText.at(i);
        ++i;
    }
    return out;
}

// With equal lengths, a match at position 0 covers the whole text, so a longer word such as "FT8X"
// is not taken for "FT8".
bool EqualsAscii(const QString& AText, std::string_view AWord)
{
    return AText.size() == qsizetype(AWord.size()) && MatchesAt(AText, 0, AWord);
}

// A decimal number with "." as decimal point and an optional exponent; finite only.
bool TryDecimal(const QString& AText, double& AValue)
{
    const std::optional<double> v = Model::Numbers::ParseDouble(TrimLow(AText));
    // Infinity and NaN are refused here, so callers only need to test the sign. AValue stays
    // untouched on failure.
    if (!v || !std::isfinite(*v))
        return false;
    AValue = *v;
    return true;
}

// A whole number (optional sign), or ADefault.
std::int64_t WholeOr(const QString& AText, std::int64_t ADefault)
{
    // The default decides what unreadable text means to the caller: 99 for an hour makes BuildUtc
    // refuse the time, while 0 for a second lets it pass.
    const std::optional<std::int64_t> v = Model::Numbers::ParseInt64(AText);
    return v ? *v : ADefault;
}

// Fills with zeros on the left, so 7 at width 2 gives "07". A number wider than AWidth is kept
// whole, not cut.
QString Pad(int AValue, int AWidth)
{
    return QString::number(AValue).rightJustified(AWidth, QLatin1Char('0'));
}

bool BuildUtc(std::int64_t AYear, std::int64_t AMonth, std::int64_t ADay, std::int64_t AHour, std::int64_t AMinute,
              std::int64_t ASecond, QDateTime& AValue)
{
    // The ranges are tested on the 64-bit values before they are narrowed to int; otherwise a
    // month of 4294967298 could wrap to 2 and pass. A leap second of 60 is refused. AValue is
    // written only on success.
    if (AYear < 1900 || AYear > 9999 || AMonth < 1 || AMonth > 12 || ADay < 1 || ADay > 31 || AHour < 0 ||
        AHour > 23 || AMinute < 0 || AMinute > 59 || ASecond < 0 || ASecond > 59)
        return false;
    // The range test above lets 31 pass in any month; this rejects dates such as 31 April or 29
    // February of a common year.
    if (!QDate::isValid(int(AYear), int(AMonth), int(ADay)))
        return false;
    AValue = QDateTime(QDate(int(AYear), int(AMonth), int(ADay)), QTime(int(AHour), int(AMinute), int(ASecond)),
                       Qt::UTC);
    return true;
}

} // namespace

// A value equal to DateTimeZero() counts as not set, just like an invalid one. The writers use
// this test to leave the time out instead of printing a placeholder date.
bool IsTimeSet(const QDateTime& AValue)
{
    return AValue.isValid() && AValue > Model::BandActivity::DateTimeZero();
}

// ---- record methods

QString TContactRecord::GetFrequencyMHzText() const
{
    // Written as a negated comparison so that NaN gives an empty text too, along with zero and
    // negative values.
    if (!(FrequencyKHz > 0))
        return QString();
    return Model::Numbers::FormatFixed(FrequencyKHz / 1000.0, 4);
}

QString TContactRecord::GetUtcDateTimeText() const
{
    return FormatUtcDateTimeText(ContactTimeUTC);
}

// For DIGITALVOICE and DYNAMIC the submode names the actual mode, so "DYNAMIC" with "vara hf"
// shows as "VARA HF". With an empty submode, or for other modes, the trimmed mode is shown in its
// own letter case.
QString TContactRecord::GetDisplayModeText() const
{
    const QString m = TrimLow(Mode);
    const QString s = TrimLow(Submode);
    if (EqualsAscii(m, "DIGITALVOICE") && EqualsAscii(s, "FREEDV"))
        return QStringLiteral("FREEDV");
    if (!s.isEmpty() && (EqualsAscii(m, "DIGITALVOICE") || EqualsAscii(m, "DYNAMIC")))
        return UpperAscii(s);
    return m;
}

// Most fields are appended without a test because FormatAdifField returns nothing for a blank
// value. The mode pair is mapped on the way out, so the record itself is not changed.
QString TContactRecord::ToAdifRecord() const
{
    QString adifMode, adifSubmode;
    MapAdifModeSubmode(Mode, Submode, adifMode, adifSubmode);
    if (TrimLow(adifMode).isEmpty())
        adifMode = QStringLiteral("SSB");

    QString out;
    out.reserve(256);
    out += FormatAdifField(QStringLiteral("CALL"), Tu(Callsign));
    // An unset time drops both fields. ParseAdifText then finds no date in the record and uses its
    // ANowUtc.
    if (IsTimeSet(ContactTimeUTC)) {
        // The conversion comes before the split into date and time, because it can move the date:
        // 23:30 at five hours behind UTC is 04:30 on the next day.
        const QDateTime t = ContactTimeUTC.toUTC();
        const QDate d = t.date();
        const QTime tm = t.time();
        out += FormatAdifField(QStringLiteral("QSO_DATE"), Pad(d.year(), 4) + Pad(d.month(), 2) + Pad(d.day(), 2));
        out += FormatAdifField(QStringLiteral("TIME_ON"), Pad(tm.hour(), 2) + Pad(tm.minute(), 2) + Pad(tm.second(), 2));
    }
    if (FrequencyKHz > 0)
        out += FormatAdifField(QStringLiteral("FREQ"), Model::Numbers::FormatFixed(FrequencyKHz / 1000.0, 4));
    out += FormatAdifField(QStringLiteral("BAND"), Band);
    out += FormatAdifField(QStringLiteral("MODE"), adifMode);
    out += FormatAdifField(QStringLiteral("SUBMODE"), adifSubmode);
    out += FormatAdifField(QStringLiteral("RST_SENT"), RstSent);
    out += FormatAdifField(QStringLiteral("RST_RCVD"), RstRcvd);
    out += FormatAdifField(QStringLiteral("TX_PWR"), PowerWatts);
    out += FormatAdifField(QStringLiteral("NAME"), OperatorName);
    out += FormatAdifField(QStringLiteral("QTH"), Location);
    out += FormatAdifField(QStringLiteral("COUNTRY"), Country);
    out += FormatAdifField(QStringLiteral("GRIDSQUARE"), GridSquare);
    // SIG only says which programme the reference belongs to, so without a reference neither field
    // is written. The MY_SIG pair below follows the same rule.
    if (!TrimLow(ActivityRef).isEmpty()) {
        out += FormatAdifField(QStringLiteral("SIG"), SpotSource);
        out += FormatAdifField(QStringLiteral("SIG_INFO"), ActivityRef);
    }
    out += FormatAdifField(QStringLiteral("STATION_CALLSIGN"), Tu(StationCallsign));
    out += FormatAdifField(QStringLiteral("OPERATOR"), Tu(OperatorCallsign));
    out += FormatAdifField(QStringLiteral("MY_GRIDSQUARE"), MyGridSquare);
    out += FormatAdifField(QStringLiteral("MY_CITY"), MyLocationName);
    if (!TrimLow(MySigInfo).isEmpty()) {
        out += FormatAdifField(QStringLiteral("MY_SIG"), MySig);
        out += FormatAdifField(QStringLiteral("MY_SIG_INFO"), MySigInfo);
    }
    out += FormatAdifField(QStringLiteral("MY_RIG"), MyRig);
    out += FormatAdifField(QStringLiteral("COMMENT"), Notes);
    // The end tag carries no length. The space that FormatAdifField puts after each value keeps it
    // apart from the last field.
    out += QLatin1String("<EOR>");
    return out;
}

// ---- field rules

QString DefaultRstForMode(const QString& AMode, const QString& ASnrText)
{
    // Modes of the first list are reported as a signal-to-noise figure: "-12 dB" gives "-12", and
    // without a figure "-10" is used. The second list gets the three-digit 599, everything else
    // 59. The names are compared whole, so callers pass the mode as MapAdifModeSubmode left it.
    const QString m = Tu(AMode);
    static constexpr std::array<std::string_view, 7> kSnrModes{"FT8", "FT4", "JS8", "JT65", "JT9", "WSPR", "MSK144"};
    static constexpr std::array<std::string_view, 5> kCwModes{"CW", "RTTY", "PSK", "PSK31", "BPSK31"};
    for (std::string_view w : kSnrModes)
        if (EqualsAscii(m, w)) {
            const QString snr = TrimLow(RemoveAllCI(ASnrText, "dB"));
            return snr.isEmpty() ? QStringLiteral("-10") : snr;
        }
    for (std::string_view w : kCwModes)
        if (EqualsAscii(m, w))
            return QStringLiteral("599");
    return QStringLiteral("59");
}

double ParseFrequencyKHz(const QString& AText)
{
    // The unit words are only stripped; the size of the number decides the unit. "14.074 MHz" is
    // below 1000 and becomes 14074, while "14074 kHz" stays 14074. Empty, unreadable, zero and
    // negative texts give 0, which the record's methods treat as no frequency.
    QString s = TrimLow(AText);
    if (s.isEmpty())
        return 0;
    s = RemoveAllCI(s, "MHz");
    s = RemoveAllCI(s, "kHz");
    // A decimal comma is accepted too: "7,074" is read as 7.074 and gives 7074.
    s.replace(QLatin1Char(','), QLatin1Char('.'));
    double v = 0;
    if (!TryDecimal(s, v) || !(v > 0))
        return 0;
    return v < 1000 ? v * 1000.0 : v;
}

bool TryParseUtcDateTimeText(const QString& AText, QDateTime& AValue)
{
    // Cleared first, so every failing return leaves an invalid time and not the caller's old
    // value.
    AValue = QDateTime();
    QString s = TrimLow(AText);
    if (s.isEmpty())
        return false;
    // "UTC" has to go before the T is replaced below; otherwise it would turn into "U C" and no
    // longer be found. "2024-05-01T12:34:56Z" ends up as "2024-05-01 12:34:56".
    s = RemoveAllCI(s, "UTC");
    s = RemoveAllCI(s, "Z");
    s.replace(QLatin1Char('T'), QLatin1Char(' '));
    s = TrimLow(s);
    // The first blank parts date from time. A date alone is refused, not taken as midnight.
    const qsizetype blank = s.indexOf(QLatin1Char(' '));
    if (blank < 0)
        return false;
    const QString datePart = TrimLow(s.left(blank));
    const QString timePart = TrimLow(s.mid(blank + 1));

    QStringList date;
    {
        qsizetype from = 0;
        // The loop runs one step past the last character so that the final piece, which has no
        // separator after it, is added as well. Empty pieces are kept and count towards the three
        // that are needed.
        for (qsizetype i = 0; i <= datePart.size(); ++i)
            if (i == datePart.size() || datePart.at(i) == QLatin1Char('-') || datePart.at(i) == QLatin1Char('/')) {
                date << datePart.mid(from, i - from);
                from = i + 1;
            }
    }
    const QStringList time = timePart.split(QLatin1Char(':'), Qt::KeepEmptyParts);
    if (date.size() != 3 || time.size() < 2)
        return false;
    // Unreadable parts become values that BuildUtc refuses: 0 for year, month and day, 99 for hour
    // and minute. A missing or unreadable second counts as 0, so it does not cost the whole time.
    return BuildUtc(WholeOr(date[0], 0), WholeOr(date[1], 0), WholeOr(date[2], 0), WholeOr(time[0], 99),
                    WholeOr(time[1], 99), time.size() > 2 ? WholeOr(time[2], 0) : 0, AValue);
}

QString FormatUtcDateTimeText(const QDateTime& AValue)
{
    // Seconds are not shown: 12:34:56 becomes "12:34", and TryParseUtcDateTimeText reads that text
    // back as 12:34:00.
    if (!IsTimeSet(AValue))
        return QString();
    const QDateTime t = AValue.toUTC();
    return Pad(t.date().year(), 4) + QLatin1Char('-') + Pad(t.date().month(), 2) + QLatin1Char('-') +
           Pad(t.date().day(), 2) + QLatin1Char(' ') + Pad(t.time().hour(), 2) + QLatin1Char(':') +
           Pad(t.time().minute(), 2);
}

QString NormalizeBandName(const QString& ABandText, double AFrequencyKHz)
{
    static constexpr std::array<std::string_view, 15> kBands{"160m", "80m", "60m", "40m", "30m", "20m",  "17m", "15m",
                                                             "12m",  "10m", "6m",  "2m",  "1.25m", "70cm", "23cm"};
    // A known band name wins over the frequency and comes back in the table's spelling, so "20M"
    // gives "20m". The frequency is asked only when the text is blank or unknown.
    const QString t = TrimLow(ABandText);
    for (std::string_view b : kBands)
        if (EqualsAscii(t, b))
            return QString::fromLatin1(b.data(), qsizetype(b.size()));
    if (AFrequencyKHz > 0) {
        const QString byFreq = Model::BandActivity::BandFromFrequencyKHz(AFrequencyKHz);
        // "Other" means that the frequency lies in no known band. The caller's own text in small
        // letters then says more and is returned, even if it is empty.
        if (byFreq != QLatin1String("Other"))
            return byFreq;
    }
    return LowerAscii(t);
}

namespace {

// One row of the ADIF mode table: it matches when S is one of SubIn, or M is
// one of ModeIn, or M begins with ModePrefix (or always / when M is not empty,
// per Match), and S then meets SubNeed. The outputs are a literal, S or M.
enum class TMatch { Lists, ModeNotEmpty, Always };
// A further condition on the submode, tested only after the row's names have matched.
enum class TNeed { Any, Empty, NotEmpty };
enum class TOut { Literal, Sub, Mode, None };

// The arrays have a fixed size so that the table can be constexpr. Slots a row does not fill are
// empty words, which RuleMatches has to skip.
struct TModeRule
{
    TMatch Match;
    std::array<std::string_view, 12> SubIn;
    std::array<std::string_view, 3> ModeIn;
    std::string_view ModePrefix;
    TNeed SubNeed;
    // ModeText is read only when this is Literal, and SubText likewise for SubOut; other rows
    // leave the text empty.
    TOut ModeOut;
    std::string_view ModeText;
    TOut SubOut;
    std::string_view SubText;
};

// The first matching row wins, so the order is part of the rules. "MFSK" with "FT8" meets the row
// of submode names and becomes mode FT8 with no submode; the later MFSK row serves submodes not
// named before it. DYNAMIC without a submode falls through to the row that keeps the mode as it
// is. The last row matches everything, so a mapping always yields a mode. New rows belong above
// those last two.
constexpr std::array<TModeRule, 15> kModeRules{{
    {TMatch::Lists, {"FREEDV"}, {"FREEDV"}, "FREEDV ", TNeed::Any, TOut::Literal, "DIGITALVOICE", TOut::Literal, "FREEDV"},
    {TMatch::Lists, {}, {"DIGITALVOICE"}, {}, TNeed::Empty, TOut::Literal, "DIGITALVOICE", TOut::Literal, "FREEDV"},
    {TMatch::Lists, {}, {"DIGITALVOICE"}, {}, TNeed::NotEmpty, TOut::Literal, "DIGITALVOICE", TOut::Sub, {}},
    {TMatch::Lists, {"FREEDATA"}, {"FREEDATA"}, {}, TNeed::Any, TOut::Literal, "DYNAMIC", TOut::Literal, "FREEDATA"},
    {TMatch::Lists, {"VARA HF"}, {"VARA HF", "VARA"}, {}, TNeed::Any, TOut::Literal, "DYNAMIC", TOut::Literal, "VARA HF"},
    {TMatch::Lists, {"VARA FM"}, {"VARA FM"}, {}, TNeed::Any, TOut::Literal, "DYNAMIC", TOut::Literal, "VARA FM"},
    {TMatch::Lists, {}, {"DYNAMIC"}, {}, TNeed::NotEmpty, TOut::Literal, "DYNAMIC", TOut::Sub, {}},
    {TMatch::Lists,
     {"FT4", "FT8", "JS8", "Q65", "FST4", "FST4W", "JT9", "JT65", "MSK144", "PSK31", "USB", "LSB"},
     {},
     {},
     TNeed::Any,
     TOut::Sub,
     {},
     TOut::None,
     {}},
    {TMatch::Lists, {"BPSK31", "QPSK31"}, {}, {}, TNeed::Any, TOut::Literal, "PSK31", TOut::None, {}},
    {TMatch::Lists, {}, {"MFSK"}, {}, TNeed::NotEmpty, TOut::Sub, {}, TOut::None, {}},
    {TMatch::Lists, {}, {"PKTUSB", "DATA-U", "DIGU"}, {}, TNeed::Any, TOut::Literal, "USB", TOut::None, {}},
    {TMatch::Lists, {}, {"PKTLSB", "DATA-L", "DIGL"}, {}, TNeed::Any, TOut::Literal, "LSB", TOut::None, {}},
    {TMatch::Lists, {}, {"BPSK31", "PSK"}, {}, TNeed::Any, TOut::Literal, "PSK31", TOut::None, {}},
    {TMatch::ModeNotEmpty, {}, {}, {}, TNeed::Any, TOut::Mode, {}, TOut::None, {}},
    {TMatch::Always, {}, {}, {}, TNeed::Any, TOut::Literal, "SSB", TOut::None, {}},
}};

// Exact comparison is enough, because MapAdifModeSubmode has already trimmed both texts and put
// them in capitals, as the table has them.
bool EqualsLatin(const QString& AText, std::string_view AWord)
{
    return AText == QLatin1String(AWord.data(), qsizetype(AWord.size()));
}

// The submode list, the mode list and the prefix are alternatives: one hit is enough. SubNeed then
// has to hold as well, which is how the two DIGITALVOICE rows share one mode name.
bool RuleMatches(const TModeRule& ARule, const QString& AM, const QString& AS)
{
    bool hit = false;
    switch (ARule.Match) {
    case TMatch::Always:
        hit = true;
        break;
    case TMatch::ModeNotEmpty:
        hit = !AM.isEmpty();
        break;
    case TMatch::Lists:
        // Without the test for an empty word, a blank submode would match the unused slots of the
        // row, and nearly any contact would hit the first rule.
        for (std::string_view w : ARule.SubIn)
            hit = hit || (!w.empty() && EqualsLatin(AS, w));
        for (std::string_view w : ARule.ModeIn)
            hit = hit || (!w.empty() && EqualsLatin(AM, w));
        // The one prefix in the table ends in a blank, so "FREEDV 700D" matches but a longer
        // single word such as "FREEDVX" does not.
        if (!ARule.ModePrefix.empty())
            hit = hit || AM.startsWith(QLatin1String(ARule.ModePrefix.data(), qsizetype(ARule.ModePrefix.size())));
        break;
    }
    if (!hit)
        return false;
    switch (ARule.SubNeed) {
    case TNeed::Empty:
        return AS.isEmpty();
    case TNeed::NotEmpty:
        return !AS.isEmpty();
    case TNeed::Any:
        break;
    }
    return true;
}

QString RuleOutput(TOut AOut, std::string_view AText, const QString& AM, const QString& AS)
{
    // AText counts only for Literal. None gives an empty text, which is how a rule drops the
    // submode.
    switch (AOut) {
    case TOut::Literal:
        return QString::fromLatin1(AText.data(), qsizetype(AText.size()));
    case TOut::Sub:
        return AS;
    case TOut::Mode:
        return AM;
    case TOut::None:
        break;
    }
    return QString();
}

} // namespace

void MapAdifModeSubmode(const QString& AMode, const QString& ASubmode, QString& AAdifMode, QString& AAdifSubmode)
{
    const QString m = Tu(AMode);
    const QString s = Tu(ASubmode);
    // Cleared only after m and s hold their own copies, so a caller may pass the same string as
    // input and as output.
    AAdifSubmode.clear();
    // The search stops at the first hit. The table's last row always hits, so AAdifMode is set on
    // every call.
    for (const TModeRule& rule : kModeRules)
        if (RuleMatches(rule, m, s)) {
            AAdifMode = RuleOutput(rule.ModeOut, rule.ModeText, m, s);
            AAdifSubmode = RuleOutput(rule.SubOut, rule.SubText, m, s);
            return;
        }
}

QString MapAdifMode(const QString& AMode, const QString& ASubmode)
{
    // The submode is worked out and then dropped; the XML reader uses this because it keeps a mode
    // alone.
    QString mode, submode;
    MapAdifModeSubmode(AMode, ASubmode, mode, submode);
    return mode;
}

namespace {

QStringView TrimView(QStringView AText)
{
    // Every character up to code 32 counts as blank, tabs and line ends included. Text of blanks
    // alone gives an empty view. The result points into the caller's text and must not outlive it.
    qsizetype b = 0, e = AText.size();
    while (b < e && AText.at(b).unicode() <= 32)
        ++b;
    while (e > b && AText.at(e - 1).unicode() <= 32)
        --e;
    return AText.sliced(b, e - b);
}

// WholeOr of a piece of text without building a string for it: ASCII text is its
// own UTF-8; anything else takes the long way.
std::int64_t WholeOrView(QStringView AText, std::int64_t ADefault)
{
    char ascii[32];
    // Pieces that would not fit the buffer take the string route, so the loop below cannot write
    // past its end.
    if (AText.size() >= qsizetype(sizeof ascii))
        return WholeOr(AText.toString(), ADefault);
    for (qsizetype i = 0; i < AText.size(); ++i) {
        const char16_t c = AText.at(i).unicode();
        // Narrowing such a character to char would change it and might turn it into a digit, so
        // the original text is parsed instead.
        if (c >= 128)
            return WholeOr(AText.toString(), ADefault);
        ascii[i] = char(c);
    }
    const std::optional<std::int64_t> v =
        Model::Numbers::ParseInt64(std::string_view(ascii, std::size_t(AText.size())));
    return v ? *v : ADefault;
}

bool TryParseAdifDateTimeView(QStringView ADateText, QStringView ATimeText, QDateTime& AValue)
{
    // Reads the compact ADIF form: "20240501" and "0915" give 2024-05-01 09:15:00. The date must
    // have exactly 8 characters after trimming. On failure AValue is left invalid, which lets
    // callers try a second pair of fields.
    AValue = QDateTime();
    const QStringView d = TrimView(ADateText);
    const QStringView t = TrimView(ATimeText);
    if (d.size() != 8)
        return false;
    std::int64_t hour = 0, minute = 0, second = 0;
    // A missing time, or one under four characters, means midnight and is not an error. From six
    // characters on the seconds are read too. An unreadable hour or minute becomes 99 and fails in
    // BuildUtc.
    if (t.size() >= 4) {
        hour = WholeOrView(t.mid(0, 2), 99);
        minute = WholeOrView(t.mid(2, 2), 99);
        if (t.size() >= 6)
            second = WholeOrView(t.mid(4, 2), 0);
    }
    return BuildUtc(WholeOrView(d.mid(0, 4), 0), WholeOrView(d.mid(4, 2), 0), WholeOrView(d.mid(6, 2), 0), hour, minute,
                    second, AValue);
}

} // namespace

bool TryParseAdifDateTime(const QString& ADateText, const QString& ATimeText, QDateTime& AValue)
{
    return TryParseAdifDateTimeView(ADateText, ATimeText, AValue);
}

QString NormalizePowerText(const QString& AText)
{
    // The common case, a whole number of watts as digits alone without a leading
    // zero, is already in its normal form.
    if (!AText.isEmpty() && AText.size() <= 9 && AText.front() != u'0' &&
        std::all_of(AText.begin(), AText.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return AText;
    // The longest word goes first: removing "W" before "Watts" would leave "atts" behind. "100
    // Watts" becomes "100".
    QString s = TrimLow(AText);
    s = RemoveAllCI(s, "Watts");
    s = RemoveAllCI(s, "Watt");
    s = RemoveAllCI(s, "W");
    s = TrimLow(s);
    double v = 0;
    if (TryDecimal(s, v) && v > 0) {
        // Fractions are rounded to one decimal, and a ".0" that arises from this is cut: 5.5 stays
        // "5.5", while 4.96 becomes "5.0" and then "5".
        if (v != std::floor(v)) {
            QString t = Model::Numbers::FormatFixed(v, 1);
            if (t.endsWith(QLatin1String(".0")))
                t.chop(2);
            return t;
        }
        return Model::Numbers::FormatFixed(v, 0);
    }
    // Text that is not a positive number is kept as it stands after the removals, so a power given
    // in words is not lost.
    return s;
}

// ---- ADIF writer

QString FormatAdifField(const QString& ATag, const QString& AValue)
{
    // The length is that of the trimmed value in QString units, the same units in which
    // ParseAdifText counts. BAND with "20m" gives "<BAND:3>20m " where the closing space lies
    // outside the length. Blank values give no field at all, so callers can append without
    // testing.
    const QString v = TrimLow(AValue);
    if (v.isEmpty())
        return QString();
    return QLatin1Char('<') + UpperAscii(ATag) + QLatin1Char(':') + QString::number(v.size()) + QLatin1Char('>') + v +
           QLatin1Char(' ');
}

QByteArray BuildAdifExport(const QList<TContactRecord>& ARecords, const QDateTime& ANowUtc)
{
    const QDateTime now = ANowUtc.toUTC();
    // Eight digits, a blank and six digits make 15 characters, the length written by hand in the
    // CREATED_TIMESTAMP tag below. A change of this format has to change that number too.
    const QString stamp = Pad(now.date().year(), 4) + Pad(now.date().month(), 2) + Pad(now.date().day(), 2) +
                          QLatin1Char(' ') + Pad(now.time().hour(), 2) + Pad(now.time().minute(), 2) +
                          Pad(now.time().second(), 2);
    // The UTF-8 byte order mark goes in front of everything, and each line after it is encoded as
    // UTF-8 with CR LF at its end.
    QByteArray out("\xEF\xBB\xBF");
    const auto line = [&out](const QString& AText) {
        out += AText.toUtf8();
        out += "\r\n";
    };
    // Free text in the header must hold no "<", since a reader would look for a tag there.
    line(QStringLiteral("Generated by Quillhaven Contact Log"));
    line(QStringLiteral("<ADIF_VER:5>3.1.4"));
    line(QStringLiteral("<PROGRAMID:10>Quillhaven"));
    line(QStringLiteral("<CREATED_TIMESTAMP:15>") + stamp);
    line(QStringLiteral("<EOH>"));
    line(QString());
    for (const TContactRecord& r : ARecords)
        line(r.ToAdifRecord());
    return out;
}

// ---- ADIF reader

namespace {

// A record being read. The fields that only shape the record when it is built
// stay views into the text being read until then.
struct TPendingAdif
{
    TContactRecord Rec;
    QStringView QsoDate, TimeOn, QsoDateOff, TimeOff, Mode, Submode, Qth, State, Sig, SigInfo;
    // Set by every tag with a usable length, even one whose name is not kept. It tells a started
    // record from the empty one left after an end tag.
    bool FieldRead = false;
};

// Same rule as EqualsAscii, but on a view, so the tag tests of the reader build no strings.
bool EqualsAsciiView(QStringView AText, std::string_view AWord)
{
    if (AText.size() != qsizetype(AWord.size()))
        return false;
    for (std::size_t i = 0; i < AWord.size(); ++i)
        if (LowerAsciiChar(AText.at(qsizetype(i)).unicode()) != LowerAsciiChar(char16_t(AWord[i])))
            return false;
    return true;
}

// The length of a tag: a whole number of 0 or more, saturating (a 20-digit
// length simply takes whatever is left of the text); -1 when not one.
qsizetype AdifLength(QStringView AText)
{
    const QStringView t = TrimView(AText);
    qsizetype i = 0;
    // A leading plus sign is accepted; a minus sign fails the digit test below and makes the
    // length unusable.
    if (i < t.size() && t.at(i) == QLatin1Char('+'))
        ++i;
    if (i >= t.size())
        return -1;
    qsizetype value = 0;
    // Below this bound, value * 10 + 9 still fits in qsizetype. Once it is reached, further digits
    // are still checked but no longer added, so a huge length stays huge and never turns negative.
    constexpr qsizetype kMax = std::numeric_limits<qsizetype>::max() / 16;
    for (; i < t.size(); ++i) {
        const char16_t c = t.at(i).unicode();
        if (c < u'0' || c > u'9')
            return -1;
        if (value < kMax)
            value = value * 10 + (c - u'0');
    }
    return value;
}

QString TuView(QStringView AText)
{
    return UpperAscii(TrimView(AText).toString());
}

// Finishes the pending record and appends it if it has a callsign; one without is dropped
// silently. The views in APending are read here, so the parsed text must still be alive.
void FlushPendingAdif(TPendingAdif& APending, const QDateTime& ANowUtc, QList<TContactRecord>& AOut)
{
    TContactRecord& r = APending.Rec;
    r.Callsign = Tu(r.Callsign);
    if (APending.FieldRead && !r.Callsign.isEmpty()) {
        // The start date and time are tried first, then the end pair, then ANowUtc. The second
        // call runs only if the first failed, so a good start time is not overwritten.
        if (!TryParseAdifDateTimeView(APending.QsoDate, APending.TimeOn, r.ContactTimeUTC) &&
            !TryParseAdifDateTimeView(APending.QsoDateOff, APending.TimeOff, r.ContactTimeUTC))
            r.ContactTimeUTC = ANowUtc;
        // Has to come before the report defaults below, which go by the mapped mode: a missing
        // report gives "-10" for FT8 but "59" for SSB.
        MapAdifModeSubmode(APending.Mode.toString(), APending.Submode.toString(), r.Mode, r.Submode);
        r.Band = NormalizeBandName(r.Band, r.FrequencyKHz);
        if (TrimLow(r.RstSent).isEmpty())
            r.RstSent = DefaultRstForMode(r.Mode, QString());
        if (TrimLow(r.RstRcvd).isEmpty())
            r.RstRcvd = DefaultRstForMode(r.Mode, QString());
        const QString qth = APending.Qth.toString();
        const QString state = APending.State.toString();
        // The state is added only if the place does not already contain it, in any ASCII letter
        // case: "Austin" with "TX" gives "Austin, TX", while "Austin, TX" stays as it is. If one
        // of the two is empty, the other is used alone.
        if (!qth.isEmpty() && !state.isEmpty() && !UpperAscii(qth).contains(UpperAscii(state)))
            r.Location = qth + QStringLiteral(", ") + state;
        else if (!qth.isEmpty())
            r.Location = qth;
        else
            r.Location = state;
        // A reference from POTA_REF or SOTA_REF takes precedence; SIG_INFO and SIG fill in only
        // when neither gave one, whatever the order of the fields.
        if (TrimLow(r.ActivityRef).isEmpty() && !APending.SigInfo.isEmpty()) {
            r.ActivityRef = TuView(APending.SigInfo);
            if (!APending.Sig.isEmpty())
                r.SpotSource = TuView(APending.Sig);
        }
        AOut.append(std::move(r));
    }
    // Runs for dropped records as well, so no field leaks into the next contact. It also replaces
    // the record that was just moved from.
    APending = TPendingAdif();
}

// The value is always taken as MHz, unlike in ParseFrequencyKHz: "1296.1" gives 1296100. On
// failure AKHz keeps its value, so an unreadable FREQ does not wipe out a frequency already read
// from FREQ_RX.
bool TryAdifFreq(QStringView AValue, double& AKHz)
{
    QString text = AValue.toString();
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    double v = 0;
    if (!TryDecimal(text, v) || !(v > 0))
        return false;
    AKHz = v * 1000.0;
    return true;
}

QString Upper(QStringView AValue)
{
    // No trimming here, since ParseAdifText trims each value before it is stored.
    return UpperAscii(AValue.toString());
}

// The fields the reader keeps, by name in ASCII order (looked up by binary
// search); every other field is read and dropped.
struct TAdifField
{
    std::string_view Name;
    // A plain function pointer: the table's lambdas capture nothing, which lets the whole table be
    // built at compile time.
    void (*Store)(TPendingAdif& P, QStringView AValue);
};

// clang-format off
constexpr TAdifField KAdifFields[] = {
    {"BAND", [](TPendingAdif& P, QStringView v) { P.Rec.Band = v.toString(); }},
    {"CALL", [](TPendingAdif& P, QStringView v) { P.Rec.Callsign = Upper(v); }},
    {"COMMENT", [](TPendingAdif& P, QStringView v) { if (P.Rec.Notes.isEmpty()) P.Rec.Notes = v.toString(); }},
    {"CONTACTED_CALL", [](TPendingAdif& P, QStringView v) { P.Rec.Callsign = Upper(v); }},
    {"COUNTRY", [](TPendingAdif& P, QStringView v) { P.Rec.Country = v.toString(); }},
    {"FREQ", [](TPendingAdif& P, QStringView v) { TryAdifFreq(v, P.Rec.FrequencyKHz); }},
    {"FREQ_RX", [](TPendingAdif& P, QStringView v) { if (!(P.Rec.FrequencyKHz > 0)) TryAdifFreq(v, P.Rec.FrequencyKHz); }},
    {"GRIDSQUARE", [](TPendingAdif& P, QStringView v) { P.Rec.GridSquare = Upper(v); }},
    {"MODE", [](TPendingAdif& P, QStringView v) { P.Mode = v; }},
    {"MY_CITY", [](TPendingAdif& P, QStringView v) { P.Rec.MyLocationName = v.toString(); }},
    {"MY_GRIDSQUARE", [](TPendingAdif& P, QStringView v) { P.Rec.MyGridSquare = Upper(v); }},
    {"MY_POTA_REF", [](TPendingAdif& P, QStringView v) { P.Rec.MySig = QStringLiteral("POTA"); P.Rec.MySigInfo = Upper(v); }},
    {"MY_RIG", [](TPendingAdif& P, QStringView v) { P.Rec.MyRig = v.toString(); }},
    {"MY_SIG", [](TPendingAdif& P, QStringView v) { P.Rec.MySig = Upper(v); }},
    {"MY_SIG_INFO", [](TPendingAdif& P, QStringView v) { P.Rec.MySigInfo = Upper(v); }},
    {"MY_SOTA_REF", [](TPendingAdif& P, QStringView v) { P.Rec.MySig = QStringLiteral("SOTA"); P.Rec.MySigInfo = Upper(v); }},
    {"NAME", [](TPendingAdif& P, QStringView v) { P.Rec.OperatorName = v.toString(); }},
    {"NOTES", [](TPendingAdif& P, QStringView v) { if (P.Rec.Notes.isEmpty()) P.Rec.Notes = v.toString(); }},
    {"OPERATOR", [](TPendingAdif& P, QStringView v) { P.Rec.OperatorCallsign = Upper(v); }},
    {"POTA_REF", [](TPendingAdif& P, QStringView v) { P.Rec.ActivityRef = Upper(v); P.Rec.SpotSource = QStringLiteral("POTA"); }},
    {"QSO_DATE", [](TPendingAdif& P, QStringView v) { P.QsoDate = v; }},
    {"QSO_DATE_OFF", [](TPendingAdif& P, QStringView v) { P.QsoDateOff = v; }},
    {"QTH", [](TPendingAdif& P, QStringView v) { P.Qth = v; }},
    {"RST_RCVD", [](TPendingAdif& P, QStringView v) { P.Rec.RstRcvd = v.toString(); }},
    {"RST_SENT", [](TPendingAdif& P, QStringView v) { P.Rec.RstSent = v.toString(); }},
    {"SIG", [](TPendingAdif& P, QStringView v) { P.Sig = v; }},
    {"SIG_INFO", [](TPendingAdif& P, QStringView v) { P.SigInfo = v; }},
    {"SOTA_REF", [](TPendingAdif& P, QStringView v) { P.Rec.ActivityRef = Upper(v); P.Rec.SpotSource = QStringLiteral("SOTA"); }},
    {"STATE", [](TPendingAdif& P, QStringView v) { P.State = v; }},
    {"STATION_CALLSIGN", [](TPendingAdif& P, QStringView v) { P.Rec.StationCallsign = Upper(v); }},
    {"SUBMODE", [](TPendingAdif& P, QStringView v) { P.Submode = v; }},
    {"TIME_OFF", [](TPendingAdif& P, QStringView v) { P.TimeOff = v; }},
    {"TIME_ON", [](TPendingAdif& P, QStringView v) { P.TimeOn = v; }},
    {"TX_PWR", [](TPendingAdif& P, QStringView v) { P.Rec.PowerWatts = NormalizePowerText(v.toString()); }},
};
// clang-format on

constexpr bool FieldNameLess(const TAdifField& A, const TAdifField& B)
{
    // Names are ordered by character code, and a name comes before its own extensions: QSO_DATE
    // stands before QSO_DATE_OFF.
    return A.Name < B.Name;
}
// A row added in the wrong place stops the build here; without this check, lower_bound could miss
// fields that are in the table.
static_assert(std::is_sorted(std::begin(KAdifFields), std::end(KAdifFields), FieldNameLess),
              "the ADIF field table is searched by halves");

// The length of STATION_CALLSIGN. A longer name added to the table needs a larger value here, or
// FindAdifField would turn it away before searching.
constexpr std::size_t KLongestAdifField = 16;

// The entry for a field name (spaces around it dropped, ASCII letters in any
// case), or null. No name of the table is longer than KLongestAdifField.
const TAdifField* FindAdifField(QStringView AName)
{
    const QStringView name = TrimView(AName);
    // Also protects the buffer below, which has room for exactly that many characters and no
    // closing zero.
    if (name.size() > qsizetype(KLongestAdifField))
        return nullptr;
    char upper[KLongestAdifField];
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        if (c >= 128)
            return nullptr;
        upper[i] = (c >= u'a' && c <= u'z') ? char(c - 32) : char(c);
    }
    const std::string_view key(upper, std::size_t(name.size()));
    const auto it =
        std::lower_bound(std::begin(KAdifFields), std::end(KAdifFields), key,
                         [](const TAdifField& AField, std::string_view AKey) { return AField.Name < AKey; });
    // lower_bound gives the first name that is not less than the key, which need not be equal:
    // "MY_" lands on MY_CITY and must give null.
    return it != std::end(KAdifFields) && it->Name == key ? it : nullptr;
}

// At least the number of records of the text: the tags that may be "<EOR>", and
// one for a last record without it.
qsizetype CountRecordsAtMost(QStringView AText)
{
    qsizetype count = 1;
    for (qsizetype lt = AText.indexOf(QLatin1Char('<')); lt >= 0; lt = AText.indexOf(QLatin1Char('<'), lt + 1)) {
        // Blanks after "<" are skipped because the reader trims its tags as well, so "< EOR>" ends
        // a record there.
        qsizetype i = lt + 1;
        while (i < AText.size() && AText.at(i).unicode() <= 32)
            ++i;
        // Only three letters are compared, so longer tags and text inside values may be counted
        // too. That is harmless, as the count only sizes the list in advance.
        if (i + 3 <= AText.size() && EqualsAsciiView(AText.sliced(i, 3), "EOR"))
            ++count;
    }
    return count;
}

} // namespace

QList<TContactRecord> ParseAdifText(const QString& AText, const QDateTime& ANowUtc)
{
    QList<TContactRecord> out;
    if (AText.isEmpty())
        return out;
    out.reserve(CountRecordsAtMost(AText));

    // The header ends at an "<EOH>" tag met by this same walk before any "<EOR>"
    // tag: the tag clears what was read before it. A search for the text "<EOH>"
    // would find it inside a field's value and drop the record that holds it.
    const QStringView text(AText);
    qsizetype pos = 0;

    TPendingAdif pending;
    const qsizetype n = text.size();
    // From here on, pos is the first character not yet used. It moves past each tag and then past
    // its value, so a stretch of text is never read twice.
    while (pos < n) {
        const qsizetype lt = text.indexOf(QLatin1Char('<'), pos);
        if (lt < 0)
            break;
        const qsizetype gt = text.indexOf(QLatin1Char('>'), lt + 1);
        // A tag that never closes ends the walk; the fields read before it still count.
        if (gt < 0)
            break;
        const QStringView tag = TrimView(text.sliced(lt + 1, gt - lt - 1));
        pos = gt + 1;
        if (EqualsAsciiView(tag, "EOH")) {
            pending = TPendingAdif();
            continue;
        }
        if (EqualsAsciiView(tag, "EOR")) {
            FlushPendingAdif(pending, ANowUtc, out);
            continue;
        }
        const qsizetype colon = tag.indexOf(QLatin1Char(':'));
        // A tag without a colon, or with nothing before it, is no field. Reading goes on right
        // behind its ">".
        if (colon <= 0)
            continue;
        // A second colon starts the type mark: in "<QSO_DATE:8:D>" only the 8 between the two
        // colons is the length.
        const qsizetype colon2 = tag.indexOf(QLatin1Char(':'), colon + 1);
        const qsizetype len =
            AdifLength(colon2 < 0 ? tag.sliced(colon + 1) : tag.sliced(colon + 1, colon2 - colon - 1));
        if (len < 0)
            continue;
        // A length beyond the end of the text takes what is left, which keeps sliced() within its
        // bounds.
        const qsizetype take = qMin(len, n - pos);
        // The value is cut by its length and not at the next "<", so "<COMMENT:5>a<b>c" gives
        // "a<b>c". Trimming affects only what is stored; pos still moves by the full length.
        const QStringView value = TrimView(text.sliced(pos, take));
        pos += take;
        pending.FieldRead = true;
        if (const TAdifField* field = FindAdifField(tag.first(colon)))
            field->Store(pending, value);
    }
    // A last record without an end tag is kept too, provided that it has a callsign.
    if (pending.FieldRead && !TrimLow(pending.Rec.Callsign).isEmpty())
        FlushPendingAdif(pending, ANowUtc, out);
    return out;
}

QList<TContactRecord> ParseAdifText(const QString& AText)
{
    // Takes the clock once, so all contacts without a time in one text get the same one.
    return ParseAdifText(AText, Model::BandActivity::NowUtc());
}

// ---- contact XML reader

namespace {

QString DecodeXmlEntities(const QString& AText)
{
    // Text without an ampersand has nothing to decode and is returned as it is.
    if (!AText.contains(QLatin1Char('&')))
        return AText;
    QString out;
    out.reserve(AText.size());
    for (qsizetype i = 0; i < AText.size();) {
        // Each entity is decoded once and the output is not scanned again, so "&amp;lt;" becomes
        // the text "&lt;" and not "<". Entities other than these three stay as written.
        if (AText.at(i) == QLatin1Char('&')) {
            if (AText.mid(i, 5) == QLatin1String("&amp;")) {
                out += QLatin1Char('&');
                i += 5;
                continue;
            }
            if (AText.mid(i, 4) == QLatin1String("&lt;")) {
                out += QLatin1Char('<');
                i += 4;
                continue;
            }
            if (AText.mid(i, 4) == QLatin1String("&gt;")) {
                out += QLatin1Char('>');
                i += 4;
                continue;
            }
        }
        out += AText.at(i);
        ++i;
    }
    return out;
}

// AXml and its ASCII-lower-cased copy (same length, so offsets agree).
QString ExtractFromLowered(const QString& AXml, const QString& ALowered, const QString& AName)
{
    // The tags are searched in the lowered copy, so their letter case does not matter, while the
    // value is cut from AXml and keeps its own. Only a tag without attributes is found, and of
    // several the first is used.
    const QString name = LowerAscii(AName);
    const QString open = QLatin1Char('<') + name + QLatin1Char('>');
    const QString close = QStringLiteral("</") + name + QLatin1Char('>');
    const qsizetype start = ALowered.indexOf(open);
    if (start < 0)
        return QString();
    const qsizetype from = start + open.size();
    const qsizetype end = ALowered.indexOf(close, from);
    // Covers both a missing closing tag, where end is -1, and an element with nothing in it.
    if (end <= from)
        return QString();
    return DecodeXmlEntities(TrimLow(AXml.mid(from, end - from)));
}

} // namespace

QString ExtractXmlTagText(const QString& AXml, const QString& AName)
{
    // Lowers the whole text for a single lookup. TryParseContactInfoXml does this once and reuses
    // the copy for all its fields.
    return ExtractFromLowered(AXml, LowerAscii(AXml), AName);
}

bool TryParseContactInfoXml(const QString& AText, TContactRecord& ARecord, const QDateTime& ANowUtc)
{
    // A failing call therefore leaves an empty record; r is copied to ARecord only once it is
    // complete.
    ARecord = TContactRecord();
    const QString lowered = LowerAscii(AText);
    if (!lowered.contains(QLatin1String("<contactinfo>")))
        return false;
    const auto el = [&](const char* AName) { return ExtractFromLowered(AText, lowered, QLatin1String(AName)); };

    TContactRecord r;
    r.Callsign = UpperAscii(el("call"));
    if (r.Callsign.isEmpty())
        return false;
    if (!TryParseUtcDateTimeText(el("timestamp"), r.ContactTimeUTC))
        r.ContactTimeUTC = ANowUtc;

    // The transmit frequency is preferred; the receive frequency stands in when it is missing or
    // blank.
    QString freqText = el("txfreq");
    if (freqText.isEmpty())
        freqText = el("rxfreq");
    double v = 0;
    if (TryDecimal(freqText, v) && v > 0) {
        // Large numbers may be in steps of 10 Hz: 1407400 divided by 100 is 14074 kHz, which lies
        // in a known band, so that reading is taken. If the result is in no band,
        // ParseFrequencyKHz judges the text by its size instead.
        if (v >= 100000 && Model::BandActivity::BandFromFrequencyKHz(v / 100.0) != QLatin1String("Other"))
            r.FrequencyKHz = v / 100.0;
        else
            r.FrequencyKHz = ParseFrequencyKHz(freqText);
    }
    // The message's mode is mapped with an empty submode, so only the rules that go by the mode
    // can apply.
    r.Mode = MapAdifMode(el("mode"), QString());
    r.Band = NormalizeBandName(el("band"), r.FrequencyKHz);
    r.RstSent = el("snt");
    if (r.RstSent.isEmpty())
        r.RstSent = DefaultRstForMode(r.Mode, QString());
    r.RstRcvd = el("rcv");
    if (r.RstRcvd.isEmpty())
        r.RstRcvd = DefaultRstForMode(r.Mode, QString());
    r.GridSquare = UpperAscii(el("gridsquare"));
    r.OperatorName = el("name");
    r.PowerWatts = NormalizePowerText(el("power"));
    r.StationCallsign = UpperAscii(el("mycall"));
    r.OperatorCallsign = UpperAscii(el("operator"));
    r.Notes = el("comment");
    ARecord = r;
    return true;
}

bool TryParseContactInfoXml(const QString& AText, TContactRecord& ARecord)
{
    return TryParseContactInfoXml(AText, ARecord, Model::BandActivity::NowUtc());
}

// ---- JSON reader

namespace {

using Model::Json::TJsonValue;

// The order of AKeys is the order of preference. A key that is absent, null or blank passes the
// turn to the next one, so an empty "call" does not hide a filled "callsign".
QString FirstJsonText(const TJsonValue& AObject, std::initializer_list<const char*> AKeys)
{
    for (const char* key : AKeys) {
        const QString k = QString::fromLatin1(key);
        const TJsonValue* v = AObject.Find(k);
        // The capital form is tried only when the key as given is absent, which also admits
        // ADIF-style names such as "QSO_DATE".
        if (!v)
            v = AObject.Find(UpperAscii(k));
        if (!v || v->IsNull())
            continue;
        const QString t = TrimLow(v->Text());
        if (!t.isEmpty())
            return t;
    }
    return QString();
}

void AddJsonContact(const TJsonValue& O, const QDateTime& ANowUtc, QList<TContactRecord>& AOut)
{
    TContactRecord r;
    r.Callsign = UpperAscii(FirstJsonText(O, {"call", "callsign", "dx_call"}));
    // Separate date and time in the compact ADIF form come first, then one combined timestamp,
    // then ANowUtc. Each failed attempt leaves the time invalid, so nothing half read remains.
    if (!TryParseAdifDateTime(FirstJsonText(O, {"qso_date", "date"}), FirstJsonText(O, {"time_on", "time"}),
                              r.ContactTimeUTC) &&
        !TryParseUtcDateTimeText(FirstJsonText(O, {"timestamp_utc", "datetime_utc", "contact_time_utc"}),
                                 r.ContactTimeUTC))
        r.ContactTimeUTC = ANowUtc;
    QString freq = FirstJsonText(O, {"freq_mhz", "freq", "frequency_mhz"});
    // The kHz keys are asked only if no MHz key has text. Both end in ParseFrequencyKHz, which
    // tells the units apart by size and not by key.
    if (freq.isEmpty())
        freq = FirstJsonText(O, {"freq_khz", "frequency_khz"});
    r.FrequencyKHz = ParseFrequencyKHz(freq);
    MapAdifModeSubmode(FirstJsonText(O, {"mode"}), FirstJsonText(O, {"submode"}), r.Mode, r.Submode);
    r.Band = NormalizeBandName(FirstJsonText(O, {"band"}), r.FrequencyKHz);
    r.RstSent = FirstJsonText(O, {"rst_sent", "report_sent"});
    if (r.RstSent.isEmpty())
        r.RstSent = DefaultRstForMode(r.Mode, QString());
    r.RstRcvd = FirstJsonText(O, {"rst_rcvd", "report_rcvd"});
    if (r.RstRcvd.isEmpty())
        r.RstRcvd = DefaultRstForMode(r.Mode, QString());
    r.PowerWatts = NormalizePowerText(FirstJsonText(O, {"tx_pwr", "power", "power_watts"}));
    r.OperatorName = FirstJsonText(O, {"name", "operator_name"});
    r.Location = FirstJsonText(O, {"qth", "location"});
    r.Country = FirstJsonText(O, {"country"});
    r.GridSquare = UpperAscii(FirstJsonText(O, {"gridsquare", "grid", "dx_grid"}));
    r.ActivityRef = UpperAscii(FirstJsonText(O, {"pota_ref", "sota_ref", "sig_info", "activity_ref"}));
    // Asked in the same order as the reference above, so that the source names the programme whose
    // key supplied it. Only a reference from a general key takes its source from "sig" or
    // "spot_source".
    if (!FirstJsonText(O, {"pota_ref"}).isEmpty())
        r.SpotSource = QStringLiteral("POTA");
    else if (!FirstJsonText(O, {"sota_ref"}).isEmpty())
        r.SpotSource = QStringLiteral("SOTA");
    else
        r.SpotSource = UpperAscii(FirstJsonText(O, {"sig", "spot_source"}));
    r.StationCallsign = UpperAscii(FirstJsonText(O, {"station_callsign", "my_call"}));
    r.OperatorCallsign = UpperAscii(FirstJsonText(O, {"operator", "operator_callsign"}));
    r.MyGridSquare = UpperAscii(FirstJsonText(O, {"my_gridsquare", "my_grid"}));
    r.MyLocationName = FirstJsonText(O, {"my_city", "my_location"});
    r.MySig = UpperAscii(FirstJsonText(O, {"my_sig"}));
    r.MySigInfo = UpperAscii(FirstJsonText(O, {"my_sig_info", "my_pota_ref", "my_sota_ref"}));
    r.MyRig = FirstJsonText(O, {"my_rig"});
    r.Notes = FirstJsonText(O, {"comment", "notes"});
    // Without a callsign the contact is dropped and the other items of an array are still read.
    if (!r.Callsign.isEmpty())
        AOut.append(r);
}

} // namespace

QList<TContactRecord> ParseJsonContacts(const QString& AText, const QDateTime& ANowUtc)
{
    QList<TContactRecord> out;
    if (TrimLow(AText).isEmpty())
        return out;
    const std::optional<TJsonValue> doc = Model::Json::Parse(TrimLow(AText));
    // Unreadable JSON gives an empty list, the same answer as blank text, so a caller cannot tell
    // the two apart.
    if (!doc)
        return out;
    // A single object is one contact. In an array, items that are not objects are skipped; any
    // other top-level value gives no contacts.
    if (doc->IsObject()) {
        AddJsonContact(*doc, ANowUtc, out);
    } else if (doc->IsArray()) {
        for (const TJsonValue& item : doc->Items())
            if (item.IsObject())
                AddJsonContact(item, ANowUtc, out);
    }
    return out;
}

QList<TContactRecord> ParseJsonContacts(const QString& AText)
{
    return ParseJsonContacts(AText, Model::BandActivity::NowUtc());
}

} // namespace Model::ContactLog

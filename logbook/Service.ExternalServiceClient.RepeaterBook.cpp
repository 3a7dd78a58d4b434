// The repeater directory import of TExternalServiceClient: the query turned into one
// export request (North American by state, city and callsign, or rest of world by
// country), and the JSON answer turned into memory presets, nearest first.
#include "Service.ExternalServiceClient.h"

#include "Model.Json.h"
#include "Model.Numbers.h"
#include "Model.RigControl.BandPlan.h"
#include "Model.RigControl.Bands.h"
#include "Model.Text.h"
#include "Platform.Http.h"
#include "Platform.Pool.h"

#include <QUrl>

#include <cmath>
#include <exception>
#include <numbers>
#include <optional>

namespace Service::ExternalServiceClient {

using Model::Config::TExternalServiceConfig;
using Model::Config::TTransmitLocation;
using Model::RigControl::TRigMemoryPreset;
using Model::Text::TrimLow;
using Model::Text::UpperAscii;

namespace {

using Platform::Http::PercentEncode;

// At most this many presets come back from one import.
constexpr int KMaxPresets = 35;
// Larger than any real distance, since half the earth's circumference is about 12,437 miles, so
// entries without a known position sort behind those that have one.
constexpr double KNoDistance = 99999;
// The frequencies a directory entry may carry, in MHz (100 kHz to 300 GHz).
// Anything else is a fault of the entry ("1e300") that would go on into the band
// plan's arithmetic and, as a preset, to the rig.
constexpr double KMinEntryMHz = 0.1;
// The upper end is 3e11 Hz, beyond 32 bits, which is why frequencies in Hz are held as 64-bit
// integers here.
constexpr double KMaxEntryMHz = 300000.0;

// One row of the state table. Id is text because its leading zero ("01") and its "CA" prefix are
// part of what goes into the request, and the ids have gaps (there is no "03"), so they cannot be
// computed from a row's position.
struct TStateRow
{
    const char* Abbr;
    const char* Name;
    const char* Id;
    bool IsCanada;
};

// The directory's states and provinces, in the order they are tried.
constexpr TStateRow KStates[] = {
    {"AL", "ALABAMA", "01", false},
    {"AK", "ALASKA", "02", false},
    {"AZ", "ARIZONA", "04", false},
    {"AR", "ARKANSAS", "05", false},
    {"CA", "CALIFORNIA", "06", false},
    {"CO", "COLORADO", "08", false},
    {"CT", "CONNECTICUT", "09", false},
    {"DE", "DELAWARE", "10", false},
    {"DC", "DISTRICT OF COLUMBIA", "11", false},
    {"FL", "FLORIDA", "12", false},
    {"GA", "GEORGIA", "13", false},
    {"HI", "HAWAII", "15", false},
    {"ID", "IDAHO", "16", false},
    {"IL", "ILLINOIS", "17", false},
    {"IN", "INDIANA", "18", false},
    {"IA", "IOWA", "19", false},
    {"KS", "KANSAS", "20", false},
    {"KY", "KENTUCKY", "21", false},
    {"LA", "LOUISIANA", "22", false},
    {"ME", "MAINE", "23", false},
    {"MD", "MARYLAND", "24", false},
    {"MA", "MASSACHUSETTS", "25", false},
    {"MI", "MICHIGAN", "26", false},
    {"MN", "MINNESOTA", "27", false},
    {"MS", "MISSISSIPPI", "28", false},
    {"MO", "MISSOURI", "29", false},
    {"MT", "MONTANA", "30", false},
    {"NE", "NEBRASKA", "31", false},
    {"NV", "NEVADA", "32", false},
    {"NH", "NEW HAMPSHIRE", "33", false},
    {"NJ", "NEW JERSEY", "34", false},
    {"NM", "NEW MEXICO", "35", false},
    {"NY", "NEW YORK", "36", false},
    {"NC", "NORTH CAROLINA", "37", false},
    {"ND", "NORTH DAKOTA", "38", false},
    {"OH", "OHIO", "39", false},
    {"OK", "OKLAHOMA", "40", false},
    {"OR", "OREGON", "41", false},
    {"PA", "PENNSYLVANIA", "42", false},
    {"RI", "RHODE ISLAND", "44", false},
    {"SC", "SOUTH CAROLINA", "45", false},
    {"SD", "SOUTH DAKOTA", "46", false},
    {"TN", "TENNESSEE", "47", false},
    {"TX", "TEXAS", "48", false},
    {"UT", "UTAH", "49", false},
    {"VT", "VERMONT", "50", false},
    {"VA", "VIRGINIA", "51", false},
    {"WA", "WASHINGTON", "53", false},
    {"WV", "WEST VIRGINIA", "54", false},
    {"WI", "WISCONSIN", "55", false},
    {"WY", "WYOMING", "56", false},
    {"PR", "PUERTO RICO", "72", false},
    {"AB", "ALBERTA", "CA01", true},
    {"BC", "BRITISH COLUMBIA", "CA02", true},
    {"MB", "MANITOBA", "CA03", true},
    {"NB", "NEW BRUNSWICK", "CA04", true},
    {"NL", "NEWFOUNDLAND", "CA05", true},
    {"NT", "NORTHWEST TERRITORIES", "CA06", true},
    {"NS", "NOVA SCOTIA", "CA07", true},
    {"ON", "ONTARIO", "CA08", true},
    {"PE", "PRINCE EDWARD ISLAND", "CA09", true},
    {"QC", "QUEBEC", "CA10", true},
    {"SK", "SASKATCHEWAN", "CA11", true},
    {"YT", "YUKON", "CA12", true},
    {"NU", "NUNAVUT", "CA13", true},
};
// 50 states, the District of Columbia and Puerto Rico make 52, and 13 Canadian rows bring it to
// 65. A row lost or doubled in an edit stops the build.
static_assert(std::size(KStates) == 65);

// For callers with no use for the country flag. An empty result means the text names no state,
// which RunRepeaterBook takes as the sign to try its next reading of the query.
QString StateId(const QString& AText)
{
    bool canada = false;
    return TExternalServiceClient::ResolveRepeaterBookStateId(AText, canada);
}

// A guess by shape: 3 to 10 characters, no space and at least one digit. "W1AW" passes, "Detroit"
// has no digit and is taken for a city. It is asked only after the state table, so "06" is already
// a state by then.
bool LooksLikeCallsign(const QString& AText)
{
    if (AText.size() < 3 || AText.size() > 10 || AText.contains(QLatin1Char(' ')))
        return false;
    for (const QChar c : AText) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            return true;
    }
    return false;
}

// One member as trimmed text: a string as it is, a number as written, empty for
// null, absent, arrays and objects.
QString ReadJsonText(const Model::Json::TJsonValue& AEntry, QStringView AName)
{
    const Model::Json::TJsonValue* v = AEntry.Find(AName);
    if (!v)
        return QString();
    return TrimLow(v->Text());
}

// Stricter than the plain parse: infinity and NaN count as no number, so range checks and
// trigonometry further on work with finite values.
std::optional<double> ReadNumber(const QString& AText)
{
    const std::optional<double> v = Model::Numbers::ParseDouble(AText);
    if (!v || !std::isfinite(*v))
        return std::nullopt;
    return v;
}

// Great-circle distance by the haversine formula, with positions in degrees. One degree of
// latitude along a meridian gives 3958.7613 * pi / 180, about 69.1 miles.
double DistanceMiles(double ALat1, double ALon1, double ALat2, double ALon2)
{
    constexpr double KRadiusMiles = 3958.7613;
    constexpr double KRad = std::numbers::pi / 180.0;
    const double dLat = (ALat2 - ALat1) * KRad;
    const double dLon = (ALon2 - ALon1) * KRad;
    const double s1 = std::sin(dLat / 2);
    const double s2 = std::sin(dLon / 2);
    const double a = s1 * s1 + std::cos(ALat1 * KRad) * std::cos(ALat2 * KRad) * s2 * s2;
    // Rounding can push a slightly above 1 for points on opposite sides of the earth; without the
    // lower bound of 0 the square root would then be NaN.
    const double c = 2 * std::atan2(std::sqrt(std::max(0.0, a)), std::sqrt(std::max(0.0, 1 - a)));
    return KRadiusMiles * c;
}

// Found tells whether there is a usable tone. A DCS text without a code has IsDcs set and Found
// false, so both must be checked. Hz is filled for CTCSS only, DcsCode and Inverted for DCS only.
struct TTone
{
    bool Found = false;
    bool IsDcs = false;
    double Hz = 0;
    std::int32_t DcsCode = 0;
    bool Inverted = false;
};

// Reads a tone as the directory writes it, in any letter case: "D023N" gives DCS code 23, "88.5"
// gives a CTCSS tone of 88.5 Hz, and "CSQ" or an empty text gives no tone.
TTone ParseRepeaterTone(const QString& AText)
{
    TTone t;
    const QString s = UpperAscii(TrimLow(AText));
    if (s.isEmpty() || s == QLatin1String("CSQ") || s == QLatin1String("NONE") || s == QLatin1String("OFF") ||
        s == QLatin1String("0") || s == QLatin1String("0.0"))
        return t;
    const auto isDigit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    // A leading D alone is not enough: a blank, a hyphen or a digit must follow, so that a word
    // that merely begins with D is not read as a DCS code.
    const bool dcs = s.startsWith(QLatin1String("DCS")) ||
                     (s.size() >= 3 && s.at(0) == QLatin1Char('D') &&
                      (s.at(1) == QLatin1Char(' ') || s.at(1) == QLatin1Char('-') || isDigit(s.at(1))));
    if (dcs) {
        t.IsDcs = true;
        // The last letter carries the polarity: "D023I" and "D023R" are inverted, "D023N" and a
        // plain "D023" are not.
        t.Inverted = s.endsWith(QLatin1Char('I')) || s.endsWith(QLatin1Char('R'));
        std::int64_t code = 0;
        // Digits are gathered from the whole text and the sum is held at the 32-bit maximum at
        // every step, so a long run of digits cannot overflow. Leading zeros vanish: "023" becomes
        // 23.
        for (const QChar c : s) {
            if (isDigit(c))
                code = std::min<std::int64_t>(code * 10 + (c.unicode() - '0'), INT32_MAX);
        }
        t.DcsCode = std::int32_t(code);
        t.Found = code > 0;
        return t;
    }
    // Drops units and other words around the number, so "100.0 Hz" is read as 100.0. Text with two
    // decimal points is left to the number parser to refuse.
    QString digits;
    for (const QChar c : s) {
        if (isDigit(c) || c == QLatin1Char('.'))
            digits += c;
    }
    const std::optional<double> hz = ReadNumber(digits);
    // Numbers outside 60 to 260 Hz are not taken as a CTCSS tone and leave Found false.
    if (hz && *hz >= 60 && *hz <= 260) {
        t.Found = true;
        t.Hz = *hz;
    }
    return t;
}

// Turns the transmit tone (APl) and the receive tone (ATsq) into the preset's tone fields. All of
// them are first set to defaults, because the branches below write only what their case needs. DCS
// is tested before CTCSS, so a DCS code on either side decides the mode, with the transmit side
// first.
void ApplyTones(TRigMemoryPreset& APreset, const TTone& APl, const TTone& ATsq)
{
    APreset.ToneMode = Model::RigControl::rtmOff;
    APreset.CtcssToneHz = 100.0;
    APreset.RxCtcssToneHz = 100.0;
    APreset.ToneSqlEnabled = false;
    APreset.DcsCode = 23;
    APreset.DcsPolarity = QStringLiteral("NN");
    if (APl.Found && APl.IsDcs) {
        APreset.ToneMode = Model::RigControl::rtmDcs;
        APreset.DcsCode = APl.DcsCode;
        // Transmit polarity first.
        APreset.DcsPolarity = QString(APl.Inverted ? QLatin1Char('R') : QLatin1Char('N')) +
                              QString(ATsq.Inverted ? QLatin1Char('R') : QLatin1Char('N'));
    } else if (ATsq.Found && ATsq.IsDcs) {
        APreset.ToneMode = Model::RigControl::rtmDcs;
        APreset.DcsCode = ATsq.DcsCode;
        // Only the receive side has a code here, so the transmit half of the polarity stays N.
        APreset.DcsPolarity = ATsq.Inverted ? QStringLiteral("NR") : QStringLiteral("NN");
    } else if (APl.Found && ATsq.Found) {
        APreset.CtcssToneHz = APl.Hz;
        APreset.RxCtcssToneHz = ATsq.Hz;
        // The tones are parsed decimals, so they are compared with a tolerance. 100.0 on both
        // sides gives tone squelch; 100.0 and 103.5 differ by 3.5 and give cross mode, which keeps
        // both tones.
        if (std::fabs(APl.Hz - ATsq.Hz) < 0.05) {
            APreset.ToneMode = Model::RigControl::rtmToneSql;
            APreset.ToneSqlEnabled = true;
        } else {
            APreset.ToneMode = Model::RigControl::rtmCross;
        }
    } else if (APl.Found) {
        APreset.ToneMode = Model::RigControl::rtmToneEnc;
        APreset.CtcssToneHz = APl.Hz;
        APreset.RxCtcssToneHz = APl.Hz;
    }
}

// The three ranges here are tested before the band plan, so their names do not depend on its
// labels. An output at 146.94 MHz gives "2m". A frequency in no known band gives an empty name,
// and the preset is still built.
QString BandName(std::int64_t AFreqHz)
{
    if (AFreqHz >= 144000000 && AFreqHz <= 148000000)
        return QStringLiteral("2m");
    if (AFreqHz >= 222000000 && AFreqHz <= 225000000)
        return QStringLiteral("1.25m");
    if (AFreqHz >= 420000000 && AFreqHz <= 450000000)
        return QStringLiteral("70cm");
    std::int64_t start = 0, end = 0, dataMark = 0, phoneMark = 0;
    QString label;
    // Only the first word of the plan's label is the band name; the spans and marks are asked for
    // because the call returns them too.
    if (Model::RigControl::TryGetBandSpan(AFreqHz, start, end, dataMark, phoneMark, label))
        return label.section(QLatin1Char(' '), 0, 0);
    return QString();
}

// What screening read from one entry that passed, for its preset.
struct TEntryFacts
{
    // Points into the parsed document and does not own the entry, so the document has to live
    // until the presets are built.
    const Model::Json::TJsonValue* Entry = nullptr;
    double Output = 0; // MHz
    std::int64_t FreqAHz = 0;
    std::int64_t InputHz = 0;
    double DistMiles = KNoDistance;
    bool DistKnown = false;
};

bool InEntryRange(double AMHz)
{
    return AMHz >= KMinEntryMHz && AMHz <= KMaxEntryMHz; // false for NaN
}

// False for an entry that is off the air, not FM analog, without an output
// frequency, with a frequency out of range, or beyond the radius.
bool ScreenEntry(const Model::Json::TJsonValue& e, double ARefLat, double ARefLon, bool ARefKnown,
                 double AMaxRadiusMiles, TEntryFacts& AFacts)
{
    if (!e.IsObject())
        return false;
    // Only an explicit "NO" for FM analog drops the entry. A missing member reads as empty text
    // and passes.
    if (UpperAscii(ReadJsonText(e, u"Operational Status")).contains(QLatin1String("OFF-AIR")) ||
        UpperAscii(ReadJsonText(e, u"FM Analog")) == QLatin1String("NO"))
        return false;
    const std::optional<double> output = ReadNumber(ReadJsonText(e, u"Frequency"));
    if (!output || !InEntryRange(*output))
        return false;
    // An input that is not a number, or 0, is absent (the output is used); one
    // that is a number out of range (also NaN, infinite, negative) drops the entry.
    const std::optional<double> input = Model::Numbers::ParseDouble(ReadJsonText(e, u"Input Freq"));
    const bool inputGiven = input && *input != 0;
    if (inputGiven && !InEntryRange(*input))
        return false;
    AFacts.Entry = &e;
    AFacts.Output = *output;
    // Rounded and not cut off, because a decimal such as 146.94 has no exact binary form and its
    // product may lie just below the whole number of Hz.
    AFacts.FreqAHz = Model::Numbers::RoundHalfEven(*output * 1000000.0);
    // 0 stands for "no input given" from here on. A real input cannot be mistaken for it, as the
    // range check lets nothing below 100 kHz through.
    AFacts.InputHz = inputGiven ? Model::Numbers::RoundHalfEven(*input * 1000000.0) : 0;

    const std::optional<double> lat = ReadNumber(ReadJsonText(e, u"Lat"));
    const std::optional<double> lon = ReadNumber(ReadJsonText(e, u"Long"));
    // A position with both values at practically 0 counts as not filled in. One of them may be 0,
    // so places on the equator or the prime meridian are kept.
    const bool posKnown = lat && lon && (std::fabs(*lat) > 0.0001 || std::fabs(*lon) > 0.0001);
    AFacts.DistMiles = KNoDistance;
    if (ARefKnown && posKnown) {
        AFacts.DistMiles = DistanceMiles(ARefLat, ARefLon, *lat, *lon);
        // A radius of 0 or less means no limit. An entry whose position is unknown, or any entry
        // when the reference is unknown, is not dropped for distance.
        if (AMaxRadiusMiles > 0 && AFacts.DistMiles > AMaxRadiusMiles)
            return false;
    }
    AFacts.DistKnown = ARefKnown && posKnown;
    return true;
}

// Fills a preset from a screened entry. The frequencies and the distance come from the facts, the
// texts are read from the entry again, so only entries that are handed back pay for them.
TRigMemoryPreset BuildPreset(const TEntryFacts& AFacts, const QDateTime& ANowUtc)
{
    using namespace Model::RigControl;
    const Model::Json::TJsonValue& e = *AFacts.Entry;
    const std::int64_t freqA = AFacts.FreqAHz;
    const std::int64_t inputHz = AFacts.InputHz;
    const QString call = ReadJsonText(e, u"Callsign");
    const QString city = ReadJsonText(e, u"Nearest City");
    QString state = ReadJsonText(e, u"State Abbr");
    if (state.isEmpty())
        state = ReadJsonText(e, u"State");
    const QString use = ReadJsonText(e, u"Use");

    TRigMemoryPreset p;
    // The name falls back in steps: callsign and city, then callsign and output in MHz, then "RPT"
    // with the output alone.
    if (!call.isEmpty() && !city.isEmpty())
        p.Name = call + QLatin1Char(' ') + city;
    else if (!call.isEmpty())
        p.Name = call + QLatin1Char(' ') + Model::Numbers::FormatFixed(AFacts.Output, 3);
    else
        p.Name = QStringLiteral("RPT ") + Model::Numbers::FormatFixed(AFacts.Output, 4) + QStringLiteral(" MHz");
    p.FreqAHz = freqA;
    // Without an input the transmit side gets the output frequency, which makes the preset simplex
    // below.
    p.FreqBHz = inputHz > 0 ? inputHz : freqA;
    p.Band = BandName(freqA);
    p.ModeA = QStringLiteral("FM");
    p.ModeB = QStringLiteral("FM");
    p.FilterPreset = rfpNormal;
    p.PassbandHz = DefaultPassbandHz(QStringLiteral("FM"), rfpNormal);
    p.AgcMode = ramFast;
    p.AntennaPort = QStringLiteral("ANT 1");
    // The sign tells where the input lies relative to the output, and the offset itself is never
    // negative: output 146.94 and input 146.34 give "-" and 600000 Hz.
    if (inputHz == 0 || inputHz == freqA) {
        p.DuplexShift = QStringLiteral("SIMPLEX");
        p.RepeaterOffsetHz = 0;
    } else if (inputHz < freqA) {
        p.DuplexShift = QStringLiteral("-");
        p.RepeaterOffsetHz = freqA - inputHz;
    } else {
        p.DuplexShift = QStringLiteral("+");
        p.RepeaterOffsetHz = inputHz - freqA;
    }
    ApplyTones(p, ParseRepeaterTone(ReadJsonText(e, u"PL")), ParseRepeaterTone(ReadJsonText(e, u"TSQ")));
    p.PowerWatts = 25.0;
    p.RigModel = QStringLiteral("RepeaterBook");
    QString notes = QStringLiteral("RepeaterBook");
    if (!city.isEmpty()) {
        notes += QStringLiteral(": ") + city;
        if (!state.isEmpty())
            notes += QStringLiteral(", ") + state;
    }
    if (AFacts.DistKnown)
        notes += QStringLiteral(" (") + Model::Numbers::FormatFixed(AFacts.DistMiles, 1) + QStringLiteral(" mi)");
    if (!use.isEmpty())
        notes += QStringLiteral(" [") + use + QLatin1Char(']');
    p.Notes = notes;
    p.CreatedAtUTC = ANowUtc;
    p.UpdatedAtUTC = ANowUtc;
    return p;
}

} // namespace

// Exchange sort by distance, then frequency. After pass i, position i holds its final candidate,
// so a caller that wants only the first few passes their number as AOuterLimit and the rest stays
// unordered. A limit of 0 or less sorts everything.
void SortRepeaterCandidates(std::vector<TRepeaterCandidate>& ACandidates, int AOuterLimit)
{
    const std::size_t n = ACandidates.size();
    // The empty list is treated apart because n - 1 would wrap around to a huge unsigned number.
    std::size_t outer = n == 0 ? 0 : n - 1;
    if (AOuterLimit > 0)
        outer = std::min(outer, std::size_t(AOuterLimit));
    for (std::size_t i = 0; i < outer; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            const double di = ACandidates[i].DistMiles;
            const double dj = ACandidates[j].DistMiles;
            // Distances within 0.01 mile count as equal and the lower frequency goes first: 10.005
            // and 10.000 miles are ordered by frequency, 10.5 and 10.0 by distance. Entries
            // without a position share one distance and so end up in frequency order.
            if (di - 0.01 > dj ||
                (std::fabs(dj - di) <= 0.01 && ACandidates[j].FreqAHz < ACandidates[i].FreqAHz))
                std::swap(ACandidates[i], ACandidates[j]);
        }
    }
}

// Matches an abbreviation, a full name or an id, ignoring letter case and outer blanks: " mi " and
// "Michigan" both give "26". The whole text must match. AIsCanada is false when nothing matches.
QString TExternalServiceClient::ResolveRepeaterBookStateId(const QString& AStateText, bool& AIsCanada)
{
    AIsCanada = false;
    const QString s = UpperAscii(TrimLow(AStateText));
    if (s.isEmpty())
        return QString();
    for (const TStateRow& row : KStates) {
        if (s == QLatin1String(row.Abbr) || s == QLatin1String(row.Name) || s == QLatin1String(row.Id)) {
            AIsCanada = row.IsCanada;
            return QString::fromLatin1(row.Id);
        }
    }
    return QString();
}

QList<TRigMemoryPreset> TExternalServiceClient::ParseRepeaterBookJsonToPresets(const QString& AJsonText,
                                                                               double ARefLat, double ARefLon,
                                                                               double AMaxRadiusMiles, int AMaxCount)
{
    return ParseRepeaterBookJsonToPresets(AJsonText, ARefLat, ARefLon, AMaxRadiusMiles, AMaxCount,
                                          QDateTime::currentDateTimeUtc());
}

// Screens all entries, sorts light candidates and builds presets only for the first AMaxCount (all
// when it is 0 or less). Text that cannot be parsed, or holds no list, gives an empty result and
// no error. A reference at practically 0, 0 counts as unknown, which turns off distances and the
// radius.
QList<TRigMemoryPreset> TExternalServiceClient::ParseRepeaterBookJsonToPresets(const QString& AJsonText,
                                                                               double ARefLat, double ARefLon,
                                                                               double AMaxRadiusMiles, int AMaxCount,
                                                                               const QDateTime& ANowUtc)
{
    QList<TRigMemoryPreset> out;
    const QString text = TrimLow(AJsonText);
    if (text.isEmpty())
        return out;
    // Only the members read from an entry (and the wrapper's list): a state's
    // answer carries many more per entry.
    static const Model::Json::TParseOptions kMembers{
        {QLatin1String("results"), QLatin1String("Operational Status"), QLatin1String("FM Analog"),
         QLatin1String("Frequency"), QLatin1String("Input Freq"), QLatin1String("Lat"), QLatin1String("Long"),
         QLatin1String("Callsign"), QLatin1String("Nearest City"), QLatin1String("State Abbr"),
         QLatin1String("State"), QLatin1String("Use"), QLatin1String("PL"), QLatin1String("TSQ")}};
    // A member that ScreenEntry or BuildPreset reads must also be named in kMembers; keep the
    // three in step. The document stays in this function because the facts point into it.
    const std::optional<Model::Json::TJsonValue> doc = Model::Json::Parse(text, nullptr, kMembers);
    if (!doc)
        return out;
    // The list may be the whole answer or sit under "results" in an object; both forms are
    // accepted.
    const Model::Json::TJsonValue* entries = nullptr;
    if (doc->IsArray())
        entries = &*doc;
    else if (doc->IsObject())
        entries = doc->Find(u"results");
    if (!entries || !entries->IsArray() || entries->Items().empty())
        return out;

    // Every entry is screened and placed by distance; only the ones handed back
    // become presets.
    const bool refKnown = std::fabs(ARefLat) > 0.0001 || std::fabs(ARefLon) > 0.0001;
    std::vector<TEntryFacts> facts;
    std::vector<TRepeaterCandidate> candidates;
    facts.reserve(entries->Items().size());
    candidates.reserve(entries->Items().size());
    for (const Model::Json::TJsonValue& e : entries->Items()) {
        TEntryFacts f;
        if (!ScreenEntry(e, ARefLat, ARefLon, refKnown, AMaxRadiusMiles, f))
            continue;
        // The candidate stores the index its facts are about to get, so it has to be pushed before
        // them. Sorting then moves only the candidates, and Source still finds the right facts.
        candidates.push_back({f.DistMiles, f.FreqAHz, facts.size()});
        facts.push_back(f);
    }

    // Only the positions handed back need the exchange loop's outer pass.
    SortRepeaterCandidates(candidates, AMaxCount > 0 ? AMaxCount : 0);
    const std::size_t count =
        AMaxCount > 0 ? std::min(candidates.size(), std::size_t(AMaxCount)) : candidates.size();
    out.reserve(qsizetype(count));
    for (std::size_t i = 0; i < count; ++i)
        out.append(BuildPreset(facts[candidates[i].Source], ANowUtc));
    return out;
}

// Runs on a pool thread and turns service and standard exceptions into an outcome with Ok false
// and a message.
TRepeaterBookOutcome TExternalServiceClient::RunRepeaterBookImport(const TExternalServiceConfig& ACfg,
                                                                   const QString& AOperatorEmail,
                                                                   const TTransmitLocation& AActiveLoc,
                                                                   const QString& AQueryText, double AMaxRadiusMiles)
{
    TRepeaterBookOutcome r;
    try {
        r = RunRepeaterBook(ACfg, AOperatorEmail, AActiveLoc, AQueryText, AMaxRadiusMiles);
    } catch (const TServiceError& e) {
        r = TRepeaterBookOutcome();
        r.Message = QStringLiteral("RepeaterBook query error: ") + e.Text();
    } catch (const std::exception& e) {
        r = TRepeaterBookOutcome();
        r.Message = QStringLiteral("RepeaterBook query error: ") + QString::fromUtf8(e.what());
    }
    // Done on every path, since a server's or transport's message can repeat the address or the
    // key.
    r.Message = WithoutSecrets(r.Message, ACfg);
    return r;
}

// Decides what the query names, fills gaps from the active location, sends one request and parses
// the answer. Refusals come back as a message; a failed transfer is thrown by the HTTP client and
// caught by RunRepeaterBookImport.
TRepeaterBookOutcome TExternalServiceClient::RunRepeaterBook(const TExternalServiceConfig& ACfg,
                                                             const QString& AOperatorEmail,
                                                             const TTransmitLocation& AActiveLoc,
                                                             const QString& AQueryText, double AMaxRadiusMiles)
{
    TRepeaterBookOutcome r;
    // The directory is told a contact in the user agent: the configured name first, then the
    // operator's email, and a general text when both are blank.
    QString contact = TrimLow(ACfg.Username);
    if (contact.isEmpty())
        contact = TrimLow(AOperatorEmail);
    const QString agent = contact.isEmpty()
                              ? QStringLiteral("Quillhaven/1.0 (AmateurRadio RigControl; +https://quillhaven.example/)")
                              : QStringLiteral("Quillhaven/1.0 (%1)").arg(contact);
    const QString base = TrimLow(ACfg.EndpointUrl).isEmpty() ? FEndpoints.RepeaterBookExport : TrimLow(ACfg.EndpointUrl);
    const QString query = TrimLow(AQueryText);
    QString state, city, callsign, country;

    // A single term is tried as a state, then as a callsign, and is otherwise a city: "MI" gives
    // state 26, "W1AW" a callsign, "Detroit" a city.
    if (!query.isEmpty() && !query.contains(QLatin1Char(','))) {
        state = StateId(query);
        if (state.isEmpty()) {
            if (LooksLikeCallsign(query))
                callsign = UpperAscii(query);
            else
                city = query;
        }
    } else if (!query.isEmpty()) {
        // Split at the first comma, and either order works: "MI, Detroit" and "Detroit, MI" both
        // give state 26 and city Detroit. When neither side is a state, as in "Paris, France", the
        // right side is the country.
        const qsizetype comma = query.indexOf(QLatin1Char(','));
        const QString left = TrimLow(query.left(comma));
        const QString right = TrimLow(query.mid(comma + 1));
        if (const QString id = StateId(left); !id.isEmpty()) {
            state = id;
            city = right;
        } else if (const QString id2 = StateId(right); !id2.isEmpty()) {
            state = id2;
            city = left;
        } else {
            city = left;
            country = right;
        }
    }
    // A city or callsign typed alone is thereby searched within the state of the active location,
    // if that has one the table knows.
    if (state.isEmpty() && !TrimLow(AActiveLoc.StateProvince).isEmpty())
        state = StateId(AActiveLoc.StateProvince);
    // The location's country is used only when nothing narrower than a city is known. The United
    // States and Canada are left out because the North American export covers them.
    if (state.isEmpty() && callsign.isEmpty() && country.isEmpty()) {
        const QString locCountry = TrimLow(AActiveLoc.Country);
        const QString lower = Model::Text::LowerAscii(locCountry);
        if (!locCountry.isEmpty() && lower != QLatin1String("usa") && lower != QLatin1String("united states") &&
            lower != QLatin1String("us") && lower != QLatin1String("canada"))
            country = locCountry;
    }

    QString url;
    // A country selects the rest-of-world export, which takes no state id, so a state taken from
    // the location is ignored here.
    if (!country.isEmpty()) {
        url = FEndpoints.RepeaterBookExportRow + QStringLiteral("?country=") + PercentEncode(country);
        if (!city.isEmpty())
            url += QStringLiteral("&city=") + PercentEncode(city);
        if (!callsign.isEmpty())
            url += QStringLiteral("&callsign=") + PercentEncode(callsign);
    } else if (!state.isEmpty() || !city.isEmpty() || !callsign.isEmpty()) {
        url = base + QLatin1Char('?');
        if (!state.isEmpty())
            url += QStringLiteral("state_id=") + PercentEncode(state);
        // Adds "&" only when a parameter already stands behind the question mark:
        // "?state_id=26&city=Detroit", but "?city=Detroit".
        const auto add = [&url](const char* AName, const QString& AValue) {
            if (AValue.isEmpty())
                return;
            if (!url.endsWith(QLatin1Char('?')))
                url += QLatin1Char('&');
            url += QLatin1String(AName) + QLatin1Char('=') + PercentEncode(AValue);
        };
        add("city", city);
        add("callsign", callsign);
    } else {
        r.Message = QStringLiteral("Enter a State/Province (e.g. MI or MI, Detroit) or Repeater Callsign (e.g. Q9RPT).");
        return r;
    }

    const THttpClient http = CreateServiceHttpClient(FEndpoints, agent, &FAbort);
    const QString apiKey = TrimLow(ACfg.ApiKey);
    QList<QPair<QByteArray, QByteArray>> headers;
    if (!apiKey.isEmpty())
        headers.append({"Authorization", "Bearer " + apiKey.toUtf8()});
    // The second argument is true only when a key is sent; the client then refuses plain HTTP to
    // other machines by throwing.
    const Platform::Http::TResponse response = http.Get(url, !apiKey.isEmpty(), headers);
    if (response.Status < 200 || response.Status > 299) {
        r.Message = QStringLiteral("RepeaterBook returned HTTP %1. Configure your Contact Email under Settings -> "
                                   "External Services -> RepeaterBook.")
                        .arg(response.Status);
        return r;
    }
    // Someone who names a city or callsign may mean a place far from the active location, so the
    // radius applies only to searches by state or country alone.
    const double radius = city.isEmpty() && callsign.isEmpty() ? AMaxRadiusMiles : 0;
    r.Presets = ParseRepeaterBookJsonToPresets(QString::fromUtf8(response.Body), AActiveLoc.Latitude,
                                               AActiveLoc.Longitude, radius, KMaxPresets);
    if (r.Presets.isEmpty()) {
        r.Message = QStringLiteral("No matching on-air FM analog repeaters found for \"%1\". Try \"State, City\" or "
                                   "widen search.")
                        .arg(query);
        return r;
    }
    r.Ok = true;
    r.Message = QStringLiteral("Imported %1 FM repeater preset(s) from RepeaterBook.").arg(r.Presets.size());
    return r;
}

// Starts an import on the pool and returns at once; the result reaches AOnResult through
// PostToMainThread, also when the request is turned away. The arguments are copied into the task
// because the caller's objects may be gone when it runs.
void TExternalServiceClient::FetchRepeaterBookPresetsAsync(const TExternalServiceConfig& ACfg,
                                                           const QString& AOperatorEmail,
                                                           const TTransmitLocation& AActiveLoc,
                                                           const QString& AQueryText, double AMaxRadiusMiles,
                                                           QObject* AContext, TRepeaterBookResult AOnResult)
{
    const QPointer<QObject> context(AContext);
    // A null QPointer alone cannot tell "no context was given" from "the context has been
    // destroyed", so the first case is recorded here.
    const bool hasContext = AContext != nullptr;
    auto deliver = [this, context, hasContext, onResult = std::move(AOnResult)](const TRepeaterBookOutcome& AOut) {
        PostToMainThread(context, hasContext, [onResult, AOut] {
            if (onResult)
                onResult(AOut.Ok, AOut.Message, AOut.Presets);
        });
    };
    // The count includes tasks that still wait for a thread, so this bounds the queue as well as
    // the running requests.
    if (FTasksInFlight.load() >= KMaxTasksInFlight) {
        TRepeaterBookOutcome busy;
        busy.Message = QStringLiteral("RepeaterBook query error: too many requests running; try again shortly.");
        deliver(busy);
        return;
    }
    ++FTasksInFlight;
    Platform::Pool::Start(FPool, [this, cfg = ACfg, email = AOperatorEmail, loc = AActiveLoc, query = AQueryText,
                 radius = AMaxRadiusMiles, deliver] {
        const TRepeaterBookOutcome out = RunRepeaterBookImport(cfg, email, loc, query, radius);
        // Lowered before the result is delivered, so a callback that starts the next import does
        // not find its own finished task still counted.
        --FTasksInFlight;
        deliver(out);
    });
}

} // namespace Service::ExternalServiceClient

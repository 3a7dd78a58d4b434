// The repeater directory import: the state and province table, a directory entry
// turned into a preset, the exchange sort and its shortened outer loop, and the
// request each query sends to the fake directory with what comes back.
#include "Service.ExternalServiceClient.h"

#include "Support.FakeServices.h"
#include "Support.HttpServer.h"
#include "Support.Pump.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QThread>

#include <algorithm>
#include <iterator>
#include <memory>
#include <random>

using Model::Config::TExternalServiceConfig;
using Model::Config::TTransmitLocation;
using Model::RigControl::TRigMemoryPreset;
using Service::ExternalServiceClient::SortRepeaterCandidates;
using Service::ExternalServiceClient::TCallbookSessions;
using Service::ExternalServiceClient::TExternalServiceClient;
using Service::ExternalServiceClient::TRepeaterBookOutcome;
using Service::ExternalServiceClient::TRepeaterCandidate;
using Service::ExternalServiceClient::TServiceEndpoints;

namespace {

// Passed in as the current time, so the time stamps of a preset can be compared exactly. The 678
// ms would show up a conversion that cuts to whole seconds.
const QDateTime KRepeaterNow = QDateTime(QDate(2026, 12, 16), QTime(3, 4, 5, 678), Qt::UTC);

// The defaults switch the distance logic off: a station at 0, 0 counts as having no position and a
// radius of 0 as no limit. What remains by default is the cap of 35 presets; an AMax of 0 lifts
// that too.
QList<TRigMemoryPreset> Parse(const QString& AJson, double ALat = 0, double ALon = 0, double ARadius = 0,
                              int AMax = 35)
{
    return TExternalServiceClient::ParseRepeaterBookJsonToPresets(AJson, ALat, ALon, ARadius, AMax, KRepeaterNow);
}

// One entry of members given as "name", "value" pairs.
QString Entry(std::initializer_list<std::pair<const char*, const char*>> AMembers)
{
    // Every value becomes a JSON string and is pasted in without escaping, so members must not
    // contain quotes or backslashes. Cases that need a bare number, null or true write their JSON
    // by hand.
    QStringList parts;
    for (const auto& [k, v] : AMembers)
        parts << QStringLiteral("\"%1\":\"%2\"").arg(QLatin1String(k), QLatin1String(v));
    return QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}');
}

// Carries a contact but no token and no endpoint, so requests go to the client's own endpoints
// without an Authorization header.
TExternalServiceConfig Directory(const QString& AContact = QStringLiteral("me@example.org"))
{
    TExternalServiceConfig c;
    c.ServiceCode = QStringLiteral("REPEATERBOOK");
    c.Username = AContact;
    return c;
}

// State and position are both set: the state completes queries that name none, the position
// switches on distances, nearest-first order and the radius.
TTransmitLocation Detroit()
{
    TTransmitLocation l;
    l.City = QStringLiteral("Detroit");
    l.StateProvince = QStringLiteral("MI");
    l.Country = QStringLiteral("USA");
    l.Latitude = 42.3314;
    l.Longitude = -83.0458;
    return l;
}

// The second word of the first line, with the query string kept and the percent-encoding
// untouched: "GET /a?city=Ann%20Arbor HTTP/1.1" gives "/a?city=Ann%20Arbor".
QString Target(const QString& ARequest)
{
    return ARequest.section(QLatin1Char('\n'), 0, 0).section(QLatin1Char(' '), 1, 1);
}

// Header names are compared without regard to case, as HTTP requires. An absent header and an
// empty one both give an empty string.
QString Header(const QString& ARequest, const QString& AName)
{
    for (const QString& line : ARequest.split(QLatin1Char('\n'))) {
        if (line.section(QLatin1Char(':'), 0, 0).compare(AName, Qt::CaseInsensitive) == 0)
            return line.section(QLatin1Char(':'), 1).trimmed();
    }
    return QString();
}

} // namespace

TEST(RepeaterBook, EveryStateAndProvinceResolvesByAbbreviationNameAndIdentifier)
{
    const struct
    {
        // Identifiers are text, with leading zeros, and have gaps: 02 is followed by 04. They can
        // be neither stored as numbers nor worked out from a row's position.
        const char* Abbr;
        const char* Name;
        const char* Id;
    } rows[] = {
        {"AL", "Alabama", "01"},        {"AK", "Alaska", "02"},         {"AZ", "Arizona", "04"},
        {"AR", "Arkansas", "05"},       {"CA", "California", "06"},     {"CO", "Colorado", "08"},
        {"CT", "Connecticut", "09"},    {"DE", "Delaware", "10"},       {"DC", "District of Columbia", "11"},
        {"FL", "Florida", "12"},        {"GA", "Georgia", "13"},        {"HI", "Hawaii", "15"},
        {"ID", "Idaho", "16"},          {"IL", "Illinois", "17"},       {"IN", "Indiana", "18"},
        {"IA", "Iowa", "19"},           {"KS", "Kansas", "20"},         {"KY", "Kentucky", "21"},
        {"LA", "Louisiana", "22"},      {"ME", "Maine", "23"},          {"MD", "Maryland", "24"},
        {"MA", "Massachusetts", "25"},  {"MI", "Michigan", "26"},       {"MN", "Minnesota", "27"},
        {"MS", "Mississippi", "28"},    {"MO", "Missouri", "29"},       {"MT", "Montana", "30"},
        {"NE", "Nebraska", "31"},       {"NV", "Nevada", "32"},         {"NH", "New Hampshire", "33"},
        {"NJ", "New Jersey", "34"},     {"NM", "New Mexico", "35"},     {"NY", "New York", "36"},
        {"NC", "North Carolina", "37"}, {"ND", "North Dakota", "38"},   {"OH", "Ohio", "39"},
        {"OK", "Oklahoma", "40"},       {"OR", "Oregon", "41"},         {"PA", "Pennsylvania", "42"},
        {"RI", "Rhode Island", "44"},   {"SC", "South Carolina", "45"}, {"SD", "South Dakota", "46"},
        {"TN", "Tennessee", "47"},      {"TX", "Texas", "48"},          {"UT", "Utah", "49"},
        {"VT", "Vermont", "50"},        {"VA", "Virginia", "51"},       {"WA", "Washington", "53"},
        {"WV", "West Virginia", "54"},  {"WI", "Wisconsin", "55"},      {"WY", "Wyoming", "56"},
        {"PR", "Puerto Rico", "72"},    {"AB", "Alberta", "CA01"},      {"BC", "British Columbia", "CA02"},
        {"MB", "Manitoba", "CA03"},     {"NB", "New Brunswick", "CA04"}, {"NL", "Newfoundland", "CA05"},
        {"NT", "Northwest Territories", "CA06"}, {"NS", "Nova Scotia", "CA07"}, {"ON", "Ontario", "CA08"},
        {"PE", "Prince Edward Island", "CA09"}, {"QC", "Quebec", "CA10"}, {"SK", "Saskatchewan", "CA11"},
        {"YT", "Yukon", "CA12"},        {"NU", "Nunavut", "CA13"},
    };
    // 50 states, the District of Columbia and Puerto Rico make 52, and 13 provinces and
    // territories make 65. A row lost in editing would otherwise go unnoticed.
    ASSERT_EQ(std::size(rows), 65u);
    for (const auto& r : rows) {
        // Taken from the identifier, not the abbreviation: "CA" is also California, whose
        // identifier is 06.
        const bool canada = QByteArray(r.Id).startsWith("CA");
        // Three spellings for each row: the abbreviation in lower case, the full name, and the
        // identifier in lower case with blanks around it.
        for (const QString& text : QStringList{QString::fromLatin1(r.Abbr).toLower(), QString::fromLatin1(r.Name),
                                    QStringLiteral("  %1 ").arg(QString::fromLatin1(r.Id).toLower())}) {
            // Starts with the wrong value, so the check fails if the function leaves the flag
            // alone.
            bool isCanada = !canada;
            EXPECT_EQ(TExternalServiceClient::ResolveRepeaterBookStateId(text, isCanada), QLatin1String(r.Id))
                << text.toStdString();
            EXPECT_EQ(isCanada, canada) << text.toStdString();
        }
    }
    // Near misses: the start of a name, a name with a blank inside, the unused number 03, a
    // province number past CA13 and a callsign. A partial match must not be accepted, because it
    // would send the query to the wrong state.
    for (const char* none : {"", "  ", "XX", "MICH", "Mich igan", "03", "CA14", "Q9RPT"}) {
        // Starts as true, so an unknown text has to clear the flag as well as return nothing.
        bool isCanada = true;
        EXPECT_TRUE(TExternalServiceClient::ResolveRepeaterBookStateId(QLatin1String(none), isCanada).isEmpty())
            << none;
        EXPECT_FALSE(isCanada);
    }
}

TEST(RepeaterBook, AnEntryBecomesAPresetWithItsShiftTonesNameNotesAndBand)
{
    const struct
    {
        QString Json;
        // The callsign with the city, or with the frequency to three decimals when there is no
        // city ("Q8ABC 145.230"). Without a callsign it is "RPT" and the frequency to four
        // decimals.
        const char* Name;
        // FreqA is the repeater's output and FreqB its input, in hertz. A missing input repeats
        // the output, which makes the preset simplex.
        std::int64_t FreqA, FreqB;
        const char* Band;
        // The sign of input minus output. For 146.340 - 146.940 the shift is "-" and the offset
        // 600000 Hz; equal frequencies give "SIMPLEX" and 0.
        const char* Shift;
        std::int64_t Offset;
        // Equal PL and TSQ tones give tone squelch, PL alone gives encode only, and two different
        // tones give cross mode. A DCS code on either side wins over a tone on the other.
        Model::RigControl::TRigToneMode Tone;
        // Both tones stay at 100 when the entry gives no usable tone or uses DCS, so a 100 here
        // does not by itself mean a 100 Hz tone. With PL alone the receive tone copies it, as with
        // 67.0.
        double TxHz, RxHz;
        bool ToneSql;
        // Holds 23 whenever no DCS code was read, so ToneMode is what tells whether the code is in
        // use.
        int Dcs;
        const char* Polarity;
        // City and state, then the use in square brackets. The state's abbreviation is preferred
        // to its full name, and a state without a city is left out.
        const char* Notes;
    } cases[] = {
        {Entry({{"Frequency", "146.940"}, {"Input Freq", "146.340"}, {"PL", "100.0"}, {"TSQ", "100.0"},
                {"Callsign", "Q8ABC"}, {"Nearest City", "Detroit"}, {"State Abbr", "MI"}, {"State", "Michigan"},
                {"Use", "OPEN"}}),
         "Q8ABC Detroit", 146940000, 146340000, "2m", "-", 600000, Model::RigControl::rtmToneSql, 100, 100, true,
         23, "NN", "RepeaterBook: Detroit, MI [OPEN]"},
        {Entry({{"Frequency", "442.100"}, {"Input Freq", "447.100"}, {"PL", "D023N"}, {"Callsign", "Q8ABC"},
                {"Nearest City", "Troy"}, {"State", "Michigan"}}),
         "Q8ABC Troy", 442100000, 447100000, "70cm", "+", 5000000, Model::RigControl::rtmDcs, 100, 100, false, 23,
         "NN", "RepeaterBook: Troy, Michigan"},
        // PL alone encodes; a TSQ tone alone gives no tone; 59 Hz is no tone.
        {Entry({{"Frequency", "145.230"}, {"Input Freq", "144.630"}, {"PL", "67.0"}, {"TSQ", ""},
                {"Callsign", "Q8ABC"}}),
         "Q8ABC 145.230", 145230000, 144630000, "2m", "-", 600000, Model::RigControl::rtmToneEnc, 67, 67, false, 23,
         "NN", "RepeaterBook"},
        {Entry({{"Frequency", "145.230"}, {"TSQ", "88.5"}}), "RPT 145.2300 MHz", 145230000, 145230000, "2m",
         "SIMPLEX", 0, Model::RigControl::rtmOff, 100, 100, false, 23, "NN", "RepeaterBook"},
        {Entry({{"Frequency", "145.230"}, {"PL", "59.0"}, {"TSQ", "59.0"}}), "RPT 145.2300 MHz", 145230000,
         145230000, "2m", "SIMPLEX", 0, Model::RigControl::rtmOff, 100, 100, false, 23, "NN", "RepeaterBook"},
        {Entry({{"Frequency", "224.500"}, {"Input Freq", "222.900"}, {"PL", "100.0"}, {"TSQ", "103.5 Hz"}}),
         "RPT 224.5000 MHz", 224500000, 222900000, "1.25m", "-", 1600000, Model::RigControl::rtmCross, 100, 103.5,
         false, 23, "NN", "RepeaterBook"},
        // DCS polarity: transmit first; TSQ's code when only TSQ is DCS, even beside a PL tone.
        {Entry({{"Frequency", "53.010"}, {"Input Freq", "52.010"}, {"PL", "d 754i"}, {"TSQ", "D754R"}}),
         "RPT 53.0100 MHz", 53010000, 52010000, "6m", "-", 1000000, Model::RigControl::rtmDcs, 100, 100, false, 754,
         "RR", "RepeaterBook"},
        {Entry({{"Frequency", "29.620"}, {"Input Freq", "29.520"}, {"PL", "DCS 411I"}, {"TSQ", "88.5"}}),
         "RPT 29.6200 MHz", 29620000, 29520000, "10m", "-", 100000, Model::RigControl::rtmDcs, 100, 100, false, 411,
         "RN", "RepeaterBook"},
        {Entry({{"Frequency", "147.000"}, {"Input Freq", "147.600"}, {"PL", "123.0"}, {"TSQ", "D-125I"}}),
         "RPT 147.0000 MHz", 147000000, 147600000, "2m", "+", 600000, Model::RigControl::rtmDcs, 100, 100, false, 125,
         "NR", "RepeaterBook"},
        // "CSQ", "0.0" and a code of 0 are no tones; "D" alone is not DCS and holds no digits.
        {Entry({{"Frequency", "148.000"}, {"Input Freq", "148.000"}, {"PL", "CSQ"}, {"TSQ", "D000"}}),
         "RPT 148.0000 MHz", 148000000, 148000000, "2m", "SIMPLEX", 0, Model::RigControl::rtmOff, 100, 100, false,
         23, "NN", "RepeaterBook"},
        // Outside every band the band stays empty; a state without a city is not shown.
        {Entry({{"Frequency", "1282.500"}, {"Input Freq", "1270.5"}, {"PL", "0.0"}, {"State Abbr", "MI"}}),
         "RPT 1282.5000 MHz", 1282500000, 1270500000, "", "-", 12000000, Model::RigControl::rtmOff, 100, 100, false,
         23, "NN", "RepeaterBook"},
        // Numbers as JSON numbers, blanks trimmed.
        {QStringLiteral(R"({"Frequency": 146.52, "Input Freq": null, "PL": 100, "Callsign": " Q8S ",
                           "Nearest City": "  ", "Use": " PRIVATE "})"),
         "Q8S 146.520", 146520000, 146520000, "2m", "SIMPLEX", 0, Model::RigControl::rtmToneEnc, 100, 100, false, 23,
         "NN", "RepeaterBook [PRIVATE]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Json.toStdString());
        const QList<TRigMemoryPreset> out = Parse(QLatin1Char('[') + c.Json + QLatin1Char(']'));
        // Fatal, because the next line takes the first element and an empty list has none.
        ASSERT_EQ(out.size(), 1);
        const TRigMemoryPreset& p = out.first();
        EXPECT_EQ(p.Id, 0);
        EXPECT_EQ(p.Name, QLatin1String(c.Name));
        // Compared as whole hertz. 146.94 has no exact binary form, so the step from megahertz
        // must round; cutting off the fraction could end 1 Hz low.
        EXPECT_EQ(p.FreqAHz, c.FreqA);
        EXPECT_EQ(p.FreqBHz, c.FreqB);
        EXPECT_EQ(p.Band, QLatin1String(c.Band));
        EXPECT_EQ(p.DuplexShift, QLatin1String(c.Shift));
        EXPECT_EQ(p.RepeaterOffsetHz, c.Offset);
        EXPECT_EQ(p.ToneMode, c.Tone);
        EXPECT_DOUBLE_EQ(p.CtcssToneHz, c.TxHz);
        EXPECT_DOUBLE_EQ(p.RxCtcssToneHz, c.RxHz);
        EXPECT_EQ(p.ToneSqlEnabled, c.ToneSql);
        EXPECT_EQ(p.DcsCode, c.Dcs);
        EXPECT_EQ(p.DcsPolarity, QLatin1String(c.Polarity));
        EXPECT_EQ(p.Notes, QLatin1String(c.Notes));
        // From here to the rig model the values are the same for each case: the directory says
        // nothing about them, and the import fills in one FM set-up.
        EXPECT_EQ(p.ModeA, QLatin1String("FM"));
        EXPECT_EQ(p.ModeB, QLatin1String("FM"));
        EXPECT_EQ(p.FilterPreset, Model::RigControl::rfpNormal);
        EXPECT_EQ(p.PassbandHz, 12000);
        EXPECT_EQ(p.AgcMode, Model::RigControl::ramFast);
        EXPECT_EQ(p.AntennaPort, QLatin1String("ANT 1"));
        EXPECT_DOUBLE_EQ(p.PowerWatts, 25.0);
        EXPECT_EQ(p.RigModel, QLatin1String("RepeaterBook"));
        // Both stamps equal the time handed to the parser, so the parser must not read the clock
        // itself.
        EXPECT_EQ(p.CreatedAtUTC, KRepeaterNow);
        EXPECT_EQ(p.UpdatedAtUTC, KRepeaterNow);
    }
}

TEST(RepeaterBook, EntriesThatAreOffAirDigitalOrWithoutFrequencyAreSkipped)
{
    // An entry that passes. The empty "FM Analog" shows that a blank does not count as "no", which
    // matters when a directory leaves the member out or unfilled.
    const QString kept = Entry({{"Frequency", "146.000"}, {"FM Analog", ""}, {"Operational Status", "On-air"}});
    const struct
    {
        // The first three cases put the same good entry into a bare array, into an object's
        // "results", and among elements that are not objects. The rest are refused: off the air in
        // any letter case, not FM, without a positive frequency, or not usable JSON.
        QString Json;
        // Bad input gives an empty list and not an exception, even when the JSON is cut off in the
        // middle.
        int Count;
    } cases[] = {
        {QLatin1Char('[') + kept + QLatin1Char(']'), 1},
        {QStringLiteral("{\"count\":1,\"results\":[") + kept + QStringLiteral("]}"), 1},
        {QStringLiteral("[1, \"x\", null, [], ") + kept + QLatin1Char(']'), 1},
        {QLatin1Char('[') + Entry({{"Frequency", "146.000"}, {"Operational Status", "Off-Air"}}) + QLatin1Char(']'),
         0},
        {QLatin1Char('[') + Entry({{"Frequency", "146.000"}, {"Operational Status", "Temporarily off-air"}}) +
             QLatin1Char(']'),
         0},
        {QLatin1Char('[') + Entry({{"Frequency", "146.000"}, {"FM Analog", "no"}}) + QLatin1Char(']'), 0},
        {QLatin1Char('[') + Entry({{"Frequency", "0"}}) + QLatin1Char(']'), 0},
        {QLatin1Char('[') + Entry({{"Frequency", "-146.0"}}) + QLatin1Char(']'), 0},
        {QLatin1Char('[') + Entry({{"Frequency", "146,000"}}) + QLatin1Char(']'), 0},
        {QLatin1Char('[') + Entry({{"Frequency", "inf"}}) + QLatin1Char(']'), 0},
        {QLatin1Char('[') + Entry({{"Input Freq", "146.6"}}) + QLatin1Char(']'), 0},
        {QStringLiteral("[{\"Frequency\": true}]"), 0},
        {QStringLiteral("{\"results\": null}"), 0},
        {QStringLiteral("{\"results\": ["), 0},
        {QStringLiteral("   "), 0},
        {QStringLiteral("[]"), 0},
        {QStringLiteral("\"146.0\""), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Parse(c.Json).size(), c.Count) << c.Json.toStdString();
}

TEST(RepeaterBookDirectory, EntriesWithFrequenciesOutOfRangeAreNotImported)
{
    // Output and input, as the directory sends them (text, or a bare number), and
    // the preset's frequencies when the entry is kept (0: dropped).
    const struct
    {
        // Raw JSON pasted into the entry, so the quotes belong to the value. This lets the table
        // send a string, a bare number such as 1e300, or null.
        const char* Output;
        const char* Input;
        // The limits are 0.1 and 300000 MHz, both included: 0.099999 and 300000.001 are dropped.
        // The upper limit is 300000000000 Hz, which needs 64 bits. A bad input frequency drops the
        // entry too, whereas 0, an empty text or "n/a" means there is no input.
        std::int64_t FreqA, FreqB;
    } cases[] = {
        {"\"146.940\"", "\"146.340\"", 146940000, 146340000},
        {"\"1e300\"", "\"146.340\"", 0, 0},
        {"1e300", "null", 0, 0},
        {"\"1e400\"", "null", 0, 0},
        {"\"-146.94\"", "null", 0, 0},
        {"\"nan\"", "null", 0, 0},
        {"\"inf\"", "null", 0, 0},
        {"\"0.099999\"", "null", 0, 0},
        {"\"0.1\"", "null", 100000, 100000},
        {"\"300000\"", "null", 300000000000, 300000000000},
        {"\"300000.001\"", "null", 0, 0},
        {"\"146.940\"", "\"1e300\"", 0, 0},
        {"\"146.940\"", "-146.34", 0, 0},
        {"\"146.940\"", "\"nan\"", 0, 0},
        {"\"146.940\"", "\"-inf\"", 0, 0},
        {"\"146.940\"", "\"0.05\"", 0, 0},
        {"\"146.940\"", "\"0\"", 146940000, 146940000}, // no input: simplex
        {"\"146.940\"", "\"\"", 146940000, 146940000},
        {"\"146.940\"", "\"n/a\"", 146940000, 146940000},
    };
    QStringList entries;
    int expected = 0;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // The callsign carries the row number, Q0, Q1 and so on, so a preset can be traced back to
        // its row after the import has reordered them.
        entries << QStringLiteral("{\"Callsign\":\"Q%1\",\"Frequency\":%2,\"Input Freq\":%3}")
                       .arg(i)
                       .arg(QLatin1String(cases[i].Output), QLatin1String(cases[i].Input));
        // The comparison adds 1 for each row that should be kept, which makes 6 of the 19.
        expected += cases[i].FreqA != 0;
    }
    Support::THttpServer server;
    // The route includes the query, so the answer is served only if "MI" was turned into state 26.
    server.SetRoute("/repeaterbook/api/export.php?state_id=26",
                    Support::Answer(200, (QLatin1Char('[') + entries.join(QLatin1Char(',')) + QLatin1Char(']')).toUtf8(),
                                    "application/json"));
    TCallbookSessions sessions;
    TExternalServiceClient client(TServiceEndpoints::At(server.BaseUrl()), sessions);
    const TRepeaterBookOutcome out =
        client.RunRepeaterBookImport(Directory(), QString(), TTransmitLocation(), QStringLiteral("MI"), 0);
    EXPECT_TRUE(out.Ok) << out.Message.toStdString();
    EXPECT_EQ(out.Presets.size(), expected);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // The blank at the end keeps "Q1 " from also matching Q10 to Q18.
        const QString name = QStringLiteral("Q%1 ").arg(i);
        const auto it = std::find_if(out.Presets.begin(), out.Presets.end(),
                                     [&](const TRigMemoryPreset& AP) { return AP.Name.startsWith(name); });
        SCOPED_TRACE(entries[qsizetype(i)].toStdString());
        // Both ways round: a row that should be dropped must be absent, and one that should be
        // kept must be there before its frequencies are read.
        ASSERT_EQ(it != out.Presets.end(), cases[i].FreqA != 0);
        if (it != out.Presets.end()) {
            EXPECT_EQ(it->FreqAHz, cases[i].FreqA);
            EXPECT_EQ(it->FreqBHz, cases[i].FreqB);
        }
    }
}

TEST(RepeaterBook, PresetsComeNearestFirstWithinTheRadiusAndSitesByFrequency)
{
    // 50 repeaters north of the station, one every 0.5 mile (1 degree of latitude
    // is about 69.09 miles); two at the same site; one without coordinates; one far away.
    QStringList entries;
    // Runs from the farthest to the nearest, so the expected order cannot come from simply keeping
    // the directory's order.
    for (int i = 49; i >= 0; --i) {
        // For i = 0 this is 42 + 0.5 / 69.09 = 42.007237, the very position of the two extra
        // repeaters below. Six decimals of a degree are within about 0.0001 mile, far finer than
        // the 0.01 mile that counts as a tie.
        const QByteArray lat = QByteArray::number(42.0 + (i + 1) * 0.5 / 69.09, 'f', 6);
        // Frequency rises with distance, 145.000 MHz at 0.5 mile and 20 kHz more for each further
        // step, so a frequency tells which repeater stands at a position.
        const QByteArray freq = QByteArray::number(145.0 + i * 0.02, 'f', 3);
        entries << Entry({{"Frequency", freq.constData()}, {"Lat", lat.constData()}, {"Long", "-83.0"},
                          {"Callsign", "Q8N"}, {"Nearest City", "Here"}});
    }
    // Two at the site of the nearest repeater, listed with the higher frequency first so that the
    // tie has to be put in order, then one with an empty latitude and one hundreds of miles off.
    entries << Entry({{"Frequency", "444.000"}, {"Lat", "42.007237"}, {"Long", "-83.0"}, {"Callsign", "Q8S"}})
            << Entry({{"Frequency", "443.000"}, {"Lat", "42.007237"}, {"Long", "-83.0"}, {"Callsign", "Q8S"}})
            << Entry({{"Frequency", "146.000"}, {"Lat", ""}, {"Long", "-83.0"}, {"Callsign", "Q8X"}})
            << Entry({{"Frequency", "147.000"}, {"Lat", "46.5"}, {"Long", "-87.4"}, {"Callsign", "Q8F"}});
    const QString json = QLatin1Char('[') + entries.join(QLatin1Char(',')) + QLatin1Char(']');

    // The farthest of the 50 is at 25 miles, inside the radius, so it is the cap of 35 presets
    // that cuts the list here.
    const QList<TRigMemoryPreset> near = Parse(json, 42.0, -83.0, 35);
    ASSERT_EQ(near.size(), 35);
    // The site at 0.5 mile holds three, ordered by frequency.
    EXPECT_EQ(near[0].FreqAHz, 145000000);
    EXPECT_EQ(near[1].FreqAHz, 443000000);
    EXPECT_EQ(near[2].FreqAHz, 444000000);
    // The distance is shown to one decimal. This entry has no city, so the note has no colon after
    // the source.
    EXPECT_EQ(near[2].Notes, QLatin1String("RepeaterBook (0.5 mi)"));
    // The three at the first site take positions 0 to 2, so position i holds step i - 2. Position
    // 34 is step 32, at 33 * 0.5 = 16.5 miles, as the note below confirms.
    for (int i = 3; i < 35; ++i)
        EXPECT_EQ(near[i].FreqAHz, 145000000 + (i - 2) * 20000) << i;
    EXPECT_EQ(near[34].Notes, QLatin1String("RepeaterBook: Here (16.5 mi)"));

    // Without a limit the one far away comes after the rest, the one without a position last.
    const QList<TRigMemoryPreset> all = Parse(json, 42.0, -83.0, 0, 0);
    // 50 in the row, 2 more at the first site, 1 without a position and 1 far away. With radius
    // and cap both 0 nothing is left out.
    ASSERT_EQ(all.size(), 54);
    EXPECT_EQ(all[52].Name, QLatin1String("Q8F 147.000"));
    EXPECT_EQ(all[52].Notes, QLatin1String("RepeaterBook (379.5 mi)"));
    EXPECT_EQ(all[53].Name, QLatin1String("Q8X 146.000"));
    EXPECT_EQ(all[53].Notes, QLatin1String("RepeaterBook"));

    // A station without a position: no distances, no limit, all ordered by frequency.
    const QList<TRigMemoryPreset> blind = Parse(json, 0, 0, 35, 3);
    ASSERT_EQ(blind.size(), 3);
    EXPECT_EQ(blind[0].FreqAHz, 145000000);
    EXPECT_EQ(blind[1].FreqAHz, 145020000);
    EXPECT_EQ(blind[0].Notes, QLatin1String("RepeaterBook: Here"));
}

TEST(RepeaterBook, TheShortenedOuterLoopGivesTheFullLoopsFirstPresets)
{
    // Distances in clusters a few hundredths of a mile wide, where the 0.01-mile tie
    // rule is not transitive and the order depends on the exchange loop itself.
    std::mt19937 rng(4711);
    for (int round = 0; round < 200; ++round) {
        // From 1 to 160 candidates, so some rounds have fewer than the 35 wanted and others
        // several times as many.
        const int n = std::uniform_int_distribution<int>(1, 160)(rng);
        const int clusters = std::uniform_int_distribution<int>(1, 6)(rng);
        std::vector<TRepeaterCandidate> in(static_cast<std::size_t>(n));
        for (TRepeaterCandidate& c : in) {
            // The upper bound is included, so one value more than there are clusters can come up.
            // That extra value selects the group at 99999 miles, whose members are all tied with
            // each other.
            const int cluster = std::uniform_int_distribution<int>(0, clusters)(rng);
            // Steps of 0.005 mile over at most 0.03 mile. Neighbours in a cluster are tied under
            // the 0.01-mile rule while its ends are not; clusters 0.7 mile apart do not mix.
            c.DistMiles = cluster == clusters ? 99999
                                              : cluster * 0.7 + std::uniform_int_distribution<int>(0, 6)(rng) * 0.005;
            // Only 41 different frequencies, so larger rounds also have candidates that match in
            // both distance and frequency.
            c.FreqAHz = 144000000 + std::uniform_int_distribution<int>(0, 40)(rng) * 25000;
        }
        std::vector<TRepeaterCandidate> full = in;
        std::vector<TRepeaterCandidate> shortened = in;
        // A count of 0 runs the outer loop to the end and serves as the reference. With 35 it
        // stops once that many positions are settled.
        SortRepeaterCandidates(full, 0);
        SortRepeaterCandidates(shortened, 35);
        // What stands after position 35 is not compared, since the shortened loop leaves the rest
        // unsettled.
        for (std::size_t i = 0; i < std::min<std::size_t>(35, full.size()); ++i) {
            // Exact comparison of doubles is right here: the sort moves the values but does not
            // compute new ones.
            ASSERT_EQ(shortened[i].DistMiles, full[i].DistMiles) << "round " << round << " position " << i;
            ASSERT_EQ(shortened[i].FreqAHz, full[i].FreqAHz) << "round " << round << " position " << i;
        }
    }
}

TEST(RepeaterBook, TheExchangeLoopKeepsItsOwnOrderWhereTiesAreNotTransitive)
{
    // 0.000, 0.008 and 0.016 mile: the first and the last are not tied, each is tied
    // to the middle one. The loop compares position 0 with every later one in turn.
    std::vector<TRepeaterCandidate> c(3);
    // The frequencies 1, 3 and 2 are just labels, chosen so that the frequency rule and the
    // distance rule disagree about the order.
    c[0].DistMiles = 0.016;
    c[0].FreqAHz = 1;
    c[1].DistMiles = 0.008;
    c[1].FreqAHz = 3;
    c[2].DistMiles = 0.000;
    c[2].FreqAHz = 2;
    SortRepeaterCandidates(c, 0);
    // i=0: (0.016,1) vs (0.008,3): tied, 3 > 1, kept; vs (0.000,2): farther, exchanged.
    // i=1: (0.008,3) vs (0.016,1): tied, 1 < 3, exchanged.
    EXPECT_EQ(c[0].FreqAHz, 2);
    // The result is 0.000, 0.016, 0.008 mile, so it is not in order of distance. A library sort
    // cannot replace the loop without changing such results: the tie rule is not the strict weak
    // ordering that std::sort demands.
    EXPECT_EQ(c[1].FreqAHz, 1);
    EXPECT_EQ(c[2].FreqAHz, 3);
}

namespace {

// One query with the request it must cause and the outcome it must report. Both sides matter,
// since different queries can end in the same message.
struct TDirectoryCase
{
    const char* Query;
    // Supplies what the query leaves out: its state or country completes the request, and its
    // position gives the distances.
    TTransmitLocation Loc;
    // In miles; 0 means no limit. A query that names a city is not held to it, which is why a
    // radius of 1 still brings both Detroit repeaters.
    double Radius;
    const char* Target; // as the fake recorded it; empty: no request
    bool Ok;
    // "%1" stands for the query without its outer blanks and is filled in before the comparison.
    const char* Message;
    int Presets;
};

// Leaves the coordinates at 0, 0 unless they are given, which the import treats as no position.
TTransmitLocation Located(const char* AState, const char* ACountry, double ALat = 0, double ALon = 0)
{
    TTransmitLocation l;
    l.StateProvince = QLatin1String(AState);
    l.Country = QLatin1String(ACountry);
    l.Latitude = ALat;
    l.Longitude = ALon;
    return l;
}

} // namespace

TEST(RepeaterBookDirectory, EachQuerySendsItsRequestAndReportsWhatCameBack)
{
    // One fake and one client serve all cases, so the list of requests grows from case to case and
    // has to be compared with a running count.
    Support::TFakeServices fake;
    ASSERT_TRUE(fake.IsUp());
    TCallbookSessions sessions;
    TExternalServiceClient client(TServiceEndpoints::At(fake.BaseUrl()), sessions);
    const char* KNoMatch = "No matching on-air FM analog repeaters found for \"%1\". Try \"State, City\" or widen search.";
    const TTransmitLocation none;
    // The cases show how a query is read. With a comma, a known state on either side goes to the
    // North American export; otherwise the second part is a country for the other export. Without
    // a comma a state is tried first, then a callsign, then a city. A city takes the location's
    // state, or its country if that is neither the USA nor Canada; a callsign stays with the North
    // American export.
    const TDirectoryCase cases[] = {
        // City and state either way round; a city lifts the distance limit.
        {"MI, Detroit", Detroit(), 1, "/repeaterbook/api/export.php?state_id=26&city=Detroit", true,
         "Imported 2 FM repeater preset(s) from RepeaterBook.", 2},
        {" Detroit ,mi ", none, 0, "/repeaterbook/api/export.php?state_id=26&city=Detroit", true,
         "Imported 2 FM repeater preset(s) from RepeaterBook.", 2},
        // A state in any case; the radius drops Ann Arbor (about 36 mi) and Marquette.
        {"mi", Detroit(), 35, "/repeaterbook/api/export.php?state_id=26", true,
         "Imported 4 FM repeater preset(s) from RepeaterBook.", 4},
        {"Michigan", Detroit(), 0, "/repeaterbook/api/export.php?state_id=26", true,
         "Imported 6 FM repeater preset(s) from RepeaterBook.", 6},
        // A callsign (a digit, no blank, 3 to 10 characters), upper-cased, with the location's state.
        {"q9rpt", Detroit(), 35, "/repeaterbook/api/export.php?state_id=26&callsign=Q9RPT", true,
         "Imported 1 FM repeater preset(s) from RepeaterBook.", 1},
        {"Q9RPT", none, 0, "/repeaterbook/api/export.php?callsign=Q9RPT", true,
         "Imported 1 FM repeater preset(s) from RepeaterBook.", 1},
        {"Q9", none, 0, "/repeaterbook/api/export.php?city=Q9", false, KNoMatch, 0},
        {"Q9RPT4567890", none, 0, "/repeaterbook/api/export.php?city=Q9RPT4567890", false, KNoMatch, 0},
        // A city with a blank, and the location's state.
        {"Ann Arbor", Detroit(), 35, "/repeaterbook/api/export.php?state_id=26&city=Ann%20Arbor", true,
         "Imported 1 FM repeater preset(s) from RepeaterBook.", 1},
        {"St. Clair & Sons/1", none, 0, "/repeaterbook/api/export.php?city=St.%20Clair%20%26%20Sons%2F1", false,
         KNoMatch, 0},
        {"Ontario", none, 0, "/repeaterbook/api/export.php?state_id=CA08", false, KNoMatch, 0},
        {"Toronto, ON", none, 0, "/repeaterbook/api/export.php?state_id=CA08&city=Toronto", false, KNoMatch, 0},
        // Rest of the world: "City, Country", or the location's country.
        {"Berlin, Germany", Detroit(), 35, "/repeaterbook/api/exportROW.php?country=Germany&city=Berlin", true,
         "Imported 1 FM repeater preset(s) from RepeaterBook.", 1},
        {"Berlin", Located("", "Germany", 52.52, 13.40), 35,
         "/repeaterbook/api/exportROW.php?country=Germany&city=Berlin", true,
         "Imported 1 FM repeater preset(s) from RepeaterBook.", 1},
        {"Berlin", Located("Bavaria", "Germany"), 0, "/repeaterbook/api/exportROW.php?country=Germany&city=Berlin",
         true, "Imported 1 FM repeater preset(s) from RepeaterBook.", 1},
        {"Q8ZZ", Located("", "Germany"), 0, "/repeaterbook/api/export.php?callsign=Q8ZZ", false, KNoMatch, 0},
        {"Berlin", Located("", "usa"), 0, "/repeaterbook/api/export.php?city=Berlin", false, KNoMatch, 0},
        {"Berlin", Located("", " Canada "), 0, "/repeaterbook/api/export.php?city=Berlin", false, KNoMatch, 0},
        // Only the location: its state, or nothing at all.
        {"", Detroit(), 35, "/repeaterbook/api/export.php?state_id=26", true,
         "Imported 4 FM repeater preset(s) from RepeaterBook.", 4},
        {" ", none, 0, "", false,
         "Enter a State/Province (e.g. MI or MI, Detroit) or Repeater Callsign (e.g. Q9RPT).", 0},
        {",", Located("", "United States"), 0, "", false,
         "Enter a State/Province (e.g. MI or MI, Detroit) or Repeater Callsign (e.g. Q9RPT).", 0},
        // What the directory answered.
        {"MI, Forbidden", none, 0, "/repeaterbook/api/export.php?state_id=26&city=Forbidden", false,
         "RepeaterBook returned HTTP 403. Configure your Contact Email under Settings -> External Services -> "
         "RepeaterBook.",
         0},
        {"MI, Broken", none, 0, "/repeaterbook/api/export.php?state_id=26&city=Broken", false,
         "RepeaterBook returned HTTP 500. Configure your Contact Email under Settings -> External Services -> "
         "RepeaterBook.",
         0},
        {"MI, Garbage", none, 0, "/repeaterbook/api/export.php?state_id=26&city=Garbage", false, KNoMatch, 0},
        {"MI, Nowhere", none, 0, "/repeaterbook/api/export.php?state_id=26&city=Nowhere", false, KNoMatch, 0},
    };
    // Goes up only for cases that name a target, so each case is checked against the requests made
    // so far.
    int requests = 0;
    for (const TDirectoryCase& c : cases) {
        SCOPED_TRACE(c.Query);
        const TRepeaterBookOutcome out =
            client.RunRepeaterBookImport(Directory(), QString(), c.Loc, QLatin1String(c.Query), c.Radius);
        EXPECT_EQ(out.Ok, c.Ok);
        // Messages without "%1" pass through the replacement unchanged. Trimming matters for
        // queries given with blanks around them, as the message quotes the cleaned text.
        EXPECT_EQ(out.Message, QString::fromUtf8(c.Message).replace(QLatin1String("%1"),
                                                                   QLatin1String(c.Query).trimmed()));
        EXPECT_EQ(out.Presets.size(), c.Presets);
        const QStringList seen = fake.Requests();
        // An empty target means the query was refused before anything was sent.
        if (*c.Target) {
            // Exactly one more request: the import must not try again or fall back to the other
            // export when the answer is an error or empty. It is fatal because seen.last() needs
            // an element.
            ASSERT_EQ(seen.size(), requests + 1);
            EXPECT_EQ(Target(seen.last()), QLatin1String(c.Target));
            ++requests;
        } else {
            EXPECT_EQ(seen.size(), requests);
        }
    }
}

TEST(RepeaterBookDirectory, TheRequestNamesTheContactCarriesTheTokenAndUsesTheEndpointSetting)
{
    Support::TFakeServices fake;
    ASSERT_TRUE(fake.IsUp());
    TCallbookSessions sessions;
    TServiceEndpoints endpoints = TServiceEndpoints::At(fake.BaseUrl());
    // The client's own endpoint leads nowhere useful, so the import can succeed only if it follows
    // the address in the settings.
    endpoints.RepeaterBookExport = fake.BaseUrl() + QStringLiteral("/not-the-directory");
    TExternalServiceClient client(endpoints, sessions);

    // Contact, token and address are all padded with blanks. The checks on the headers and the
    // result show that each is trimmed before use.
    TExternalServiceConfig cfg = Directory(QStringLiteral(" op@example.org "));
    cfg.ApiKey = QStringLiteral(" tok3n ");
    cfg.EndpointUrl = QStringLiteral(" ") + fake.BaseUrl() + QStringLiteral("/repeaterbook/api/export.php ");
    // The profile has a contact as well, and the one in the settings must win.
    TRepeaterBookOutcome out = client.RunRepeaterBookImport(cfg, QStringLiteral("profile@example.org"), Detroit(),
                                                            QStringLiteral("MI, Detroit"), 0);
    EXPECT_TRUE(out.Ok) << out.Message.toStdString();
    // Nearest first: both Detroit repeaters share a site, so by frequency.
    ASSERT_EQ(out.Presets.size(), 2);
    EXPECT_EQ(out.Presets[0].Name, QLatin1String("Q8DET Detroit"));
    EXPECT_EQ(out.Presets[0].FreqAHz, 146760000);
    EXPECT_EQ(out.Presets[0].Notes, QLatin1String("RepeaterBook: Detroit, Michigan (0.0 mi) [OPEN]"));
    EXPECT_EQ(out.Presets[1].ToneMode, Model::RigControl::rtmDcs);

    // The profile's address without a contact in the settings; the fixed agent without either.
    cfg.Username.clear();
    cfg.ApiKey.clear();
    client.RunRepeaterBookImport(cfg, QStringLiteral(" profile@example.org "), Detroit(), QStringLiteral("MI"), 0);
    client.RunRepeaterBookImport(cfg, QString(), Detroit(), QStringLiteral("MI"), 0);
    // The rest of the world ignores the endpoint setting.
    client.RunRepeaterBookImport(cfg, QString(), Detroit(), QStringLiteral("Berlin, Germany"), 0);

    const QStringList seen = fake.Requests();
    // The import call returns only when it has its outcome, so the requests stand in the order of
    // the calls and can be matched by index.
    ASSERT_EQ(seen.size(), 4);
    EXPECT_EQ(Header(seen[0], QStringLiteral("User-Agent")), QLatin1String("Quillhaven/1.0 (op@example.org)"));
    EXPECT_EQ(Header(seen[0], QStringLiteral("Authorization")), QLatin1String("Bearer tok3n"));
    EXPECT_EQ(Header(seen[1], QStringLiteral("User-Agent")), QLatin1String("Quillhaven/1.0 (profile@example.org)"));
    // Header gives an empty string for a header that is not there.
    EXPECT_TRUE(Header(seen[1], QStringLiteral("Authorization")).isEmpty());
    EXPECT_EQ(Header(seen[2], QStringLiteral("User-Agent")),
              QLatin1String("Quillhaven/1.0 (AmateurRadio RigControl; +https://quillhaven.example/)"));
    // The settings still name the North American export here, so this path shows that the country
    // query went past them.
    EXPECT_EQ(Target(seen[3]), QLatin1String("/repeaterbook/api/exportROW.php?country=Germany&city=Berlin"));
}

TEST(RepeaterBook, TheTokenGoesOnlyOverHttpsOrToThisComputerAndNeverIntoTheMessage)
{
    TCallbookSessions sessions;
    // A loopback port where no server is expected, so a connection is refused at once and the test
    // needs nothing from outside.
    TServiceEndpoints endpoints = TServiceEndpoints::At(QStringLiteral("http://127.0.0.1:9"));
    // Keeps the test short on a system that drops the connection attempt instead of refusing it.
    endpoints.ServiceConnectTimeoutMs = 2000;
    TExternalServiceClient client(endpoints, sessions);
    TExternalServiceConfig cfg = Directory();
    cfg.ApiKey = QStringLiteral("s3cret-token");
    // Plain HTTP to a host that is not this computer. Names under .invalid are reserved and do not
    // resolve, so a request that slipped through could not reach anyone either.
    cfg.EndpointUrl = QStringLiteral("http://directory.invalid/api/export.php");
    TRepeaterBookOutcome out = client.RunRepeaterBookImport(cfg, QString(), Detroit(), QStringLiteral("MI"), 0);
    EXPECT_FALSE(out.Ok);
    // The refusal names the host but not the rest of the address, which could itself hold a key.
    EXPECT_EQ(out.Message, QLatin1String("RepeaterBook query error: Credentials are only sent over HTTPS or to this "
                                         "computer, not to directory.invalid."));

    // A refused loopback port: the error of the HTTP layer, no token in it.
    cfg.EndpointUrl = QStringLiteral("http://127.0.0.1:9/api/export.php?key=s3cret-token");
    out = client.RunRepeaterBookImport(cfg, QString(), Detroit(), QStringLiteral("MI"), 0);
    EXPECT_FALSE(out.Ok);
    EXPECT_TRUE(out.Message.startsWith(QLatin1String("RepeaterBook query error: "))) << out.Message.toStdString();
    // Looks for the beginning of the token only, so a shortened copy is found too.
    EXPECT_FALSE(out.Message.contains(QLatin1String("s3cret"))) << out.Message.toStdString();
}

TEST(RepeaterBook, TheFetchDeliversOnceOnTheMainThreadAndDropsAResultWhoseContextIsGone)
{
    Support::THttpServer server;
    // Two routes: one answers at once, the other takes the request and stays silent, which keeps
    // an import in flight for as long as the test needs.
    server.SetRoute("/repeaterbook/api/export.php?state_id=26",
                    Support::Answer(200, "[{\"Frequency\":\"146.94\",\"Callsign\":\"Q8A\"}]", "application/json"));
    server.SetRoute("/repeaterbook/api/export.php?state_id=26&city=Held", Support::Silent());
    TCallbookSessions sessions;
    TServiceEndpoints endpoints = TServiceEndpoints::At(server.BaseUrl());
    // Short, so that the silent request ends by itself within the test.
    endpoints.ServiceResponseTimeoutMs = 300;
    // Held by pointer because the test later replaces the client and frees it at a chosen moment.
    auto client = std::make_unique<TExternalServiceClient>(endpoints, sessions);

    int calls = 0;
    QThread* thread = nullptr;
    QList<TRigMemoryPreset> got;
    auto context = std::make_unique<QObject>();
    client->FetchRepeaterBookPresetsAsync(Directory(), QString(), TTransmitLocation(), QStringLiteral("MI"), 0,
                                          context.get(),
                                          [&](bool AOk, const QString& AMessage, const QList<TRigMemoryPreset>& AP) {
                                              // Counted rather than flagged, so a second delivery
                                              // of the same result is noticed at the end.
                                              ++calls;
                                              // Recorded inside the callback, because the thread
                                              // it runs on can only be seen from there.
                                              thread = QThread::currentThread();
                                              got = AP;
                                              EXPECT_TRUE(AOk) << AMessage.toStdString();
                                          });
    ASSERT_TRUE(Support::PumpUntil([&] { return calls > 0; }));
    // The request blocks, so it runs elsewhere, but user interface code may be touched only on the
    // main thread. The result has to be handed over to it.
    EXPECT_EQ(thread, QCoreApplication::instance()->thread());
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].Name, QLatin1String("Q8A 146.940"));

    // Freed while the directory holds its answer: the time-out's result is dropped.
    bool late = false;
    client->FetchRepeaterBookPresetsAsync(Directory(), QString(), TTransmitLocation(), QStringLiteral("MI, Held"), 0,
                                          context.get(),
                                          [&](bool, const QString&, const QList<TRigMemoryPreset>&) { late = true; });
    // The second request has reached the server, so the import is really under way when its
    // context goes.
    ASSERT_TRUE(Support::PumpUntil([&] { return server.Requests().size() == 2; }));
    // Before the 300 ms time-out, so the result comes into being after its receiver is gone.
    context.reset();
    // Twice the time-out, without running the event loop: the result is ready but cannot be
    // delivered yet. The pumping on the next line is what would deliver it.
    QThread::msleep(600);
    Support::PumpUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_FALSE(late);
    // The first import's single delivery is still the only one.
    EXPECT_EQ(calls, 1);

    // The client freed with a request held: its destructor ends the request and waits for it.
    auto other = std::make_unique<QObject>();
    // A minute, so that the time-out cannot end the request in the destructor's place; a
    // destructor that merely waited would hold up the test for that long.
    endpoints.ServiceResponseTimeoutMs = 60000;
    // The assignment frees the earlier client. The new time-out needs a new client, since it is
    // handed over on construction.
    client = std::make_unique<TExternalServiceClient>(endpoints, sessions);
    client->FetchRepeaterBookPresetsAsync(Directory(), QString(), TTransmitLocation(), QStringLiteral("MI, Held"), 0,
                                          other.get(),
                                          [&](bool, const QString&, const QList<TRigMemoryPreset>&) { late = true; });
    // Frees the client only after the third request has arrived, so there is a held request for
    // the destructor to end.
    ASSERT_TRUE(Support::PumpUntil([&] { return server.Requests().size() == 3; }));
    client.reset();
    // Gives a result that was queued during the shutdown the chance to arrive. The callback writes
    // to a local variable, so nothing may come in after the test returns.
    Support::PumpUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_FALSE(late);
}

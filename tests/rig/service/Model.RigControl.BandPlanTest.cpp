/*
 * Checks how a frequency, licence class and mode turn into band segments, a transmit verdict and
 * display spans. The tests go from the inside out: class text to class and label, band and class
 * to segments, then the operating check that combines these with mode and passband, and the spot
 * check that first derives a rig mode from logged text. Expected results sit in tables, and the
 * wording of warnings is compared exactly, so changing a message means changing rows here. Much of
 * the rest pins edges: shared segment borders, the margin around a band, and the limits of 64-bit
 * frequencies.
 */
#include "Model.RigControl.BandPlan.h"
#include "Support.QtPrinters.h"

#include <QString>
#include <gtest/gtest.h>

#include <limits>
#include <ostream>

using namespace Model::RigControl;
using Model::Config::TModeWarningPolicy;

namespace {

// Checks band, class segment, mode and sideband spread.
constexpr auto kAll = TModeWarningPolicy::mwpAllWarnings;
// Drops the mode check but keeps class limits: USB at 14030000 passes for Advanced, while 14010000
// is still refused as an Extra segment.
constexpr auto kBandOnly = TModeWarningPolicy::mwpBandAndClassOnly;
// Everything is allowed, even 12000000 outside the bands, yet InAmateurBand still reports the
// truth.
constexpr auto kOff = TModeWarningPolicy::mwpDisabled;

// Class and label are worked out separately from the same text, so several licence names share one
// set of rules but keep their own label: "Full" and "HAREC" act as olcExtra without being shown as
// EXTRA.
TEST(RigBandPlanClasses, ParseAndLabel)
{
    struct TCase
    {
        const char* Text;
        TOperatorLicenseClass Class;
        const char* Label;
    };
    // Text is trimmed and matched without regard to case, and single letters work, as " e " and
    // "a" show. Empty or unknown text falls back to General instead of failing.
    const TCase cases[] = {
        {"Extra", olcExtra, "EXTRA"},
        {"Amateur Extra", olcExtra, "EXTRA"},
        {" e ", olcExtra, "EXTRA"},
        {"Full", olcExtra, "FULL"},
        {"HAREC", olcExtra, "HAREC"},
        {"Advanced", olcAdvanced, "ADVANCED"},
        {"a", olcAdvanced, "ADVANCED"},
        {"Technician", olcTechnician, "TECH"},
        {"Technician Plus", olcTechnician, "TECH"},
        {"T", olcTechnician, "TECH"},
        {"Foundation", olcTechnician, "FOUND"},
        {"Novice", olcNovice, "NOVICE"},
        {"n", olcNovice, "NOVICE"},
        {"General", olcGeneral, "GENERAL"},
        {"Intermediate", olcGeneral, "INTERM"},
        {"", olcGeneral, "GENERAL"},
        {"Class Z", olcGeneral, "GENERAL"},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(ParseOperatorLicenseClass(c.Text), c.Class) << c.Text;
        EXPECT_EQ(OperatorLicenseClassLabel(c.Text), QString::fromUtf8(c.Label)) << c.Text;
    }
}

TEST(RigBandPlanSegments, BandsByClass)
{
    // Starts at -1, which none of the expected edges equals, so an output that was left unwritten
    // would show.
    std::int64_t start = -1, end = -1;
    QString name, title;
    QList<TBandPlanSegment> segs;

    // The frequency picks the band, and the outputs describe that whole band, not just the segment
    // the frequency lies in.
    ASSERT_TRUE(GetBandPlanForFreq(14200000, olcGeneral, start, end, name, title, segs));
    EXPECT_EQ(name, "20m");
    EXPECT_EQ(title, "20m (14.00-14.35 MHz)");
    EXPECT_EQ(start, 14000000);
    EXPECT_EQ(end, 14350000);
    ASSERT_EQ(segs.size(), 4);
    EXPECT_EQ(segs[0].StartHz, 14000000);
    EXPECT_EQ(segs[0].EndHz, 14025000);
    EXPECT_EQ(segs[0].Kind, bpsRestricted);
    // A restricted segment is labelled with the classes that do hold it, so a General operator
    // sees EXTRA at the bottom of 20 m and EXT/ADV below 14225000.
    EXPECT_EQ(segs[0].ShortLabel, "EXTRA");
    EXPECT_EQ(segs[2].ShortLabel, "EXT/ADV");
    EXPECT_EQ(segs[2].EndHz, 14225000);
    EXPECT_EQ(segs[3].Kind, bpsAllModes);
    EXPECT_EQ(segs[3].ShortLabel, "VOICE");

    // Segments of every band and class are contiguous, ascending and span the band.
    const std::int64_t probes[] = {1900000,  3700000,  5350000,  7100000,  10120000,  14100000,  18100000,
                                   21100000, 24950000, 28400000, 52000000, 146000000, 223000000, 440000000};
    // One probe for each of 14 bands, run with all five classes. The rules checked here let
    // callers walk the list without testing for gaps or overlaps.
    for (std::int64_t f : probes) {
        for (TOperatorLicenseClass cls : {olcExtra, olcAdvanced, olcGeneral, olcTechnician, olcNovice}) {
            ASSERT_TRUE(GetBandPlanForFreq(f, cls, start, end, name, title, segs)) << f;
            // Has to be an assertion that stops the test: first() and last() below must not be
            // called on an empty list.
            ASSERT_FALSE(segs.isEmpty()) << f << " class " << cls;
            EXPECT_EQ(segs.first().StartHz, start) << name.toStdString() << " class " << cls;
            EXPECT_EQ(segs.last().EndHz, end) << name.toStdString() << " class " << cls;
            for (qsizetype i = 0; i < segs.size(); ++i) {
                EXPECT_LT(segs[i].StartHz, segs[i].EndHz);
                if (i > 0) {
                    // One segment's end is the next one's start, so a border frequency touches two
                    // segments. Which of them counts is settled by the operating check; see the
                    // two rows at 14150000 below.
                    EXPECT_EQ(segs[i].StartHz, segs[i - 1].EndHz) << name.toStdString() << " class " << cls;
                }
            }
        }
    }

    // The same stretch of 15 m differs by class: its middle segment admits CW and data for Novice
    // but CW alone for Technician.
    ASSERT_TRUE(GetBandPlanForFreq(21100000, olcNovice, start, end, name, title, segs));
    ASSERT_EQ(segs.size(), 3);
    EXPECT_EQ(segs[1].Kind, bpsCwData);
    ASSERT_TRUE(GetBandPlanForFreq(21100000, olcTechnician, start, end, name, title, segs));
    EXPECT_EQ(segs[1].Kind, bpsCwOnly);
    EXPECT_EQ(segs[1].ShortLabel, "CW ONLY");

    // The 60 m band is a single channelized segment, and its rule about modes is applied in the
    // operating check instead of by splitting the band.
    ASSERT_TRUE(GetBandPlanForFreq(5357000, olcExtra, start, end, name, title, segs));
    ASSERT_EQ(segs.size(), 1);
    EXPECT_EQ(segs[0].Kind, bpsChannelized);
    EXPECT_EQ(segs[0].ShortLabel, "60m CH (USB/CW/DIGI)");

    ASSERT_TRUE(GetBandPlanForFreq(223500000, olcNovice, start, end, name, title, segs));
    EXPECT_EQ(name, "1.25m");
    ASSERT_EQ(segs.size(), 1);
    EXPECT_EQ(segs[0].ShortLabel, "ALL MODES");
}

TEST(RigBandPlanSegments, MarginAndGeneralCoverage)
{
    std::int64_t start = -1, end = -1;
    // Filled with junk to prove that the call replaces the old text.
    QString name = "x", title = "y";
    QList<TBandPlanSegment> segs;

    // Recognised through the margin: exact edges are returned.
    EXPECT_TRUE(GetBandPlanForFreq(13965000, olcExtra, start, end, name, title, segs));
    EXPECT_EQ(name, "20m");
    EXPECT_EQ(start, 14000000);
    // The margin is 35 kHz and inclusive: 14000000 - 35000 = 13965000 still finds 20 m, and one
    // hertz less does not.
    EXPECT_FALSE(GetBandPlanForFreq(13964999, olcExtra, start, end, name, title, segs));

    // A false return still fills all outputs. The span is 250 kHz to either side, 11750000 to
    // 12250000, in one restricted segment, so a display has something to draw.
    EXPECT_FALSE(GetBandPlanForFreq(12000000, olcExtra, start, end, name, title, segs));
    EXPECT_EQ(name, "GEN");
    EXPECT_EQ(title, "General Coverage (Out of Ham Band)");
    EXPECT_EQ(start, 11750000);
    EXPECT_EQ(end, 12250000);
    ASSERT_EQ(segs.size(), 1);
    EXPECT_EQ(segs[0].Kind, bpsRestricted);
    EXPECT_EQ(segs[0].ShortLabel, "OUT OF BAND");

    // 100000 - 250000 would be negative, so the start is held at 0 while the end stays at 350000.
    EXPECT_FALSE(GetBandPlanForFreq(100000, olcExtra, start, end, name, title, segs));
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 350000);

    // A span that collapses gives no segment.
    EXPECT_FALSE(GetBandPlanForFreq(-300000, olcExtra, start, end, name, title, segs));
    // Here the upper edge, -300000 + 250000 = -50000, lies below the start held at 0. The span is
    // empty, so the list is too.
    EXPECT_EQ(start, 0);
    EXPECT_TRUE(segs.isEmpty());
}

// Adding or subtracting 250000 near the limits would overflow a signed 64-bit value, which is
// undefined in C++, so the edges must be held before the arithmetic can wrap.
TEST(RigBandPlanSegments, GeneralCoverageHoldsAtTheIntegerLimits)
{
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    // At kMax - 250000 the end lands exactly on kMax, while the two rows above it need holding. At
    // the negative end the start is held at 0 and the end stays far below it, hence no segments.
    const struct
    {
        std::int64_t Freq;
        std::int64_t Start, End;
        int Segments;
    } cases[] = {
        {kMax, kMax - 250000, kMax, 1},
        {kMax - 100000, kMax - 350000, kMax, 1},
        {kMax - 250000, kMax - 500000, kMax, 1},
        {kMin, 0, kMin + 250000, 0},
        {kMin + 100000, 0, kMin + 350000, 0},
    };
    for (const auto& c : cases) {
        // Declared inside the loop so that a result from the row before cannot satisfy this one.
        std::int64_t start = -1, end = -1;
        QString name, title;
        QList<TBandPlanSegment> segs;
        EXPECT_FALSE(GetBandPlanForFreq(c.Freq, olcExtra, start, end, name, title, segs)) << c.Freq;
        EXPECT_EQ(name, "GEN") << c.Freq;
        EXPECT_EQ(start, c.Start) << c.Freq;
        EXPECT_EQ(end, c.End) << c.Freq;
        EXPECT_EQ(segs.size(), c.Segments) << c.Freq;
    }
}

// One call of the operating check with its whole expected result. InBand and Allowed are
// independent: a known band may be refused, and with warnings off a frequency outside the bands is
// allowed.
struct TPrivilegeCase
{
    const char* Name;
    std::int64_t FreqHz;
    const char* Mode;
    // In hertz. Zero leaves the width to the check: LSB at 14226000 with 0 still reaches below
    // 14225000, so more than 1000 Hz was assumed. Very small values are raised, since 50 Hz at
    // 14225100 is refused as well.
    std::int32_t Passband;
    const char* Class;
    TModeWarningPolicy Policy;
    bool InBand;
    bool Allowed;
    // Can name a band even when InBand is false: 13990000 is near enough to be reported as 20m but
    // lies outside its edges.
    const char* BandName;
    const char* Short;
    const char* Detail;
};

// A verdict needs more than the dial frequency. USB occupies the range above it and LSB the range
// below, while AM and CW spread to both sides, so a signal can be refused although its dial
// frequency lies in a permitted segment.
TEST(RigBandPlanPrivileges, OperatingChecks)
{
    // At the border 14150000 USB is judged by the segment above and LSB by the one below, so one
    // passes and the other does not. USB at 14348000 with 2400 Hz reaches 14350400, past the band
    // top at 14350000. CW at 7025050 is refused because its lower half crosses 7025000. Mode text
    // is trimmed, empty means USB, and an unknown name such as OLIVIA is treated as voice.
    const TPrivilegeCase cases[] = {
        {"PKTUSB on 40 m", 7074000, "PKTUSB", 0, "General", kAll, true, true, "40m", "GENERAL OK",
         "PKTUSB permitted (GENERAL)"},
        {"EXT/ADV phone", 7150000, "LSB", 0, "General", kAll, true, false, "40m", "OUT OF PRIVILEGES (GENERAL)",
         "Restricted for GENERAL class (EXT/ADV)"},
        {"edge goes up", 14150000, "USB", 0, "Extra", kAll, true, true, "20m", "EXTRA OK", "USB permitted (EXTRA)"},
        {"LSB keeps lower", 14150000, "LSB", 0, "Extra", kAll, true, false, "20m", "NO VOICE PRIVILEGES",
         "LSB prohibited in 20m CW/Data sub-band"},
        {"over band top", 14348000, "USB", 2400, "Extra", kAll, true, false, "20m", "SIDEBAND OUT OF BAND",
         "USB passband extends outside 20m band edge"},
        {"LSB into EXT/ADV", 14226000, "LSB", 0, "General", kAll, true, false, "20m", "SIDEBAND OUT OF PRIVS",
         "LSB sideband extends below 14.225 MHz GENERAL limit"},
        {"10 m FM tech", 28400000, "FM", 0, "Technician", kAll, true, false, "10m", "MODE RESTRICTED (TECH)",
         "FM not permitted on 10m for TECH"},
        {"10 m USB tech", 28400000, "USB", 0, "Technician", kAll, true, true, "10m", "TECH OK", "USB permitted (TECH)"},
        {"10 m USB tech over window", 28499000, "USB", 0, "Technician", kAll, true, false, "10m",
         "SIDEBAND OUT OF PRIVS", "USB sideband extends above 28.500 MHz TECH limit"},
        {"10 m FM extra", 29600000, "FM", 0, "Extra", kAll, true, true, "10m", "EXTRA OK", "FM permitted (EXTRA)"},
        {"60 m AM", 5358500, "AM", 0, "Extra", kAll, true, false, "60m", "60m MODE RESTRICTED",
         "60m requires USB, CW, or Digital"},
        {"60 m USB", 5358500, "USB", 0, "Extra", kAll, true, true, "60m", "EXTRA OK", "USB permitted (EXTRA)"},
        {"below 20 m edge", 13990000, "USB", 0, "Extra", kAll, false, false, "20m", "OUT OF BAND",
         "Outside 20m band edges"},
        {"below 20 m edge, off", 13990000, "USB", 0, "Extra", kOff, false, true, "20m", "", ""},
        {"general coverage", 12000000, "USB", 0, "Extra", kAll, false, false, "GEN", "OUT OF BAND",
         "Frequency is outside amateur radio allocations"},
        {"general coverage, off", 12000000, "USB", 0, "Extra", kOff, false, true, "GEN", "", ""},
        {"checks off in band", 14200000, "FM", 0, "Novice", kOff, true, true, "20m", "NOVICE",
         "Band and mode warnings disabled"},
        {"band only", 14030000, "USB", 0, "Advanced", kBandOnly, true, true, "20m", "ADVANCED OK",
         "Band permitted (ADVANCED, mode check off)"},
        {"band only still restricts", 14010000, "CW", 0, "Advanced", kBandOnly, true, false, "20m",
         "OUT OF PRIVILEGES (ADVANCED)", "Restricted for ADVANCED class (EXTRA)"},
        {"CW only tech", 7030000, "USB", 0, "Tech", kAll, true, false, "40m", "CW ONLY SUB-BAND",
         "USB prohibited in 40m CW-only segment"},
        {"CW tech", 7030000, " cw ", 0, "Tech", kAll, true, true, "40m", "TECH OK", "CW permitted (TECH)"},
        {"CW at segment low edge", 7025050, "CW", 0, "Tech", kAll, true, false, "40m", "SIDEBAND OUT OF PRIVS",
         "CW sideband extends below 7.025 MHz TECH limit"},
        {"empty mode is USB", 14300000, "", 0, "General", kAll, true, true, "20m", "GENERAL OK",
         "USB permitted (GENERAL)"},
        {"unknown mode is voice", 14300000, "OLIVIA", 0, "General", kAll, true, true, "20m", "GENERAL OK",
         "OLIVIA permitted (GENERAL)"},
        {"voice centred span", 14349000, "AM", 0, "Extra", kAll, true, false, "20m", "SIDEBAND OUT OF BAND",
         "AM passband extends outside 20m band edge"},
        {"data in voice ok across edge", 14149900, "RTTY", 0, "Extra", kAll, true, true, "20m", "EXTRA OK",
         "RTTY permitted (EXTRA)"},
        {"narrow passband floor", 14225100, "LSB", 50, "General", kAll, true, false, "20m", "SIDEBAND OUT OF PRIVS",
         "LSB sideband extends below 14.225 MHz GENERAL limit"},
        {"novice 2 m", 146520000, "FM", 0, "Novice", kAll, true, false, "2m", "OUT OF PRIVILEGES (NOVICE)",
         "Restricted for NOVICE class (NO TX)"},
        {"novice 1.25 m", 223500000, "FM", 0, "Novice", kAll, true, true, "1.25m", "NOVICE OK",
         "FM permitted (NOVICE)"},
        {"2 m CW segment", 144050000, "USB", 0, "Extra", kAll, true, false, "2m", "CW ONLY SUB-BAND",
         "USB prohibited in 2m CW-only segment"},
        {"160 m voice", 1900000, "LSB", 0, "Extra", kAll, true, true, "160m", "EXTRA OK", "LSB permitted (EXTRA)"},
        {"band bottom LSB", 1800000, "LSB", 0, "Extra", kAll, true, false, "160m", "SIDEBAND OUT OF BAND",
         "LSB passband extends outside 160m band edge"},
        {"band top edge USB", 14350000, "USB", 0, "Extra", kAll, true, false, "20m", "SIDEBAND OUT OF BAND",
         "USB passband extends outside 20m band edge"},
    };
    for (const TPrivilegeCase& c : cases) {
        // The class goes in as text, not as the enum, because the label shown in the warnings
        // depends on the wording.
        const TPrivilegeCheckResult r = CheckOperatingPrivileges(c.FreqHz, c.Mode, c.Passband, c.Class, c.Policy);
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(r.InAmateurBand, c.InBand);
        EXPECT_EQ(r.IsAllowed, c.Allowed);
        EXPECT_EQ(r.BandName, QString::fromUtf8(c.BandName));
        EXPECT_EQ(r.WarningShort, QString::fromUtf8(c.Short));
        EXPECT_EQ(r.WarningDetail, QString::fromUtf8(c.Detail));
        // Compared with the parsers instead of a table column, which ties the result to the two
        // functions checked in ParseAndLabel.
        EXPECT_EQ(r.OperatorClass, ParseOperatorLicenseClass(c.Class));
        EXPECT_EQ(r.ClassLabel, OperatorLicenseClassLabel(c.Class));
    }
}

TEST(RigBandPlanPrivileges, TitlesAndOutOfRangeInput)
{
    TPrivilegeCheckResult r = CheckOperatingPrivileges(7074000, "PKTUSB", 0, "General", kAll);
    EXPECT_EQ(r.BandTitle, "40m (7.00-7.30 MHz)");
    // An empty class still reports General, even with all warnings disabled and no band found.
    r = CheckOperatingPrivileges(12000000, "USB", 0, "", kOff);
    EXPECT_EQ(r.BandTitle, "General Coverage (Out of Ham Band)");
    EXPECT_EQ(r.OperatorClass, olcGeneral);

    // Zero, negative and extreme frequencies are combined with an unknown mode, a negative
    // passband and an unknown class. The frequency decides first: the result is always a refusal
    // as out of band, whatever the other arguments hold.
    for (std::int64_t f : {std::int64_t(0), std::int64_t(-14074000), std::numeric_limits<std::int64_t>::max() / 2,
                           std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()}) {
        r = CheckOperatingPrivileges(f, "garbage", -5, "??", kAll);
        EXPECT_FALSE(r.IsAllowed);
        EXPECT_EQ(r.BandName, "GEN");
        EXPECT_EQ(r.WarningShort, "OUT OF BAND");
    }
}

// Spots carry a frequency in kHz and free-form mode text. The check turns these into hertz and a
// rig mode, and the warnings name that rig mode, so an FT8 spot is reported as PKTUSB.
TEST(RigBandPlanPrivileges, SpotChecks)
{
    struct TCase
    {
        const char* Name;
        double KHz;
        const char* Mode;
        // Decides when Mode is empty: "CW" gives CW and "Beacon" gives PKTUSB. A known mode wins
        // over it, so FREEDV counts as voice although its activity says Digital.
        const char* Activity;
        const char* Class;
        bool Allowed;
        const char* Short;
        const char* Detail;
    };
    // SSB becomes LSB at 7185 kHz and USB at 14200 kHz, with 60 m as the exception among the low
    // bands: 5358.5 kHz gives USB. FT8 at 14349.6 kHz has 400 Hz left below the band top, less
    // than its passband needs.
    const TCase cases[] = {
        {"FT8 is PKTUSB 500", 14074.0, "FT8", "Digital", "General", true, "GENERAL OK", "PKTUSB permitted (GENERAL)"},
        {"FT8 near top", 14349.6, "FT8", "", "Extra", false, "SIDEBAND OUT OF BAND",
         "PKTUSB passband extends outside 20m band edge"},
        {"empty CW spot is CW 200", 14025.1, "", "CW", "General", false, "SIDEBAND OUT OF PRIVS",
         "CW sideband extends below 14.025 MHz GENERAL limit"},
        {"CWR", 7030.0, "cwr", "", "Tech", true, "TECH OK", "CW permitted (TECH)"},
        {"SSB on 40 m is LSB", 7185.0, "SSB", "SSB", "General", true, "GENERAL OK", "LSB permitted (GENERAL)"},
        {"SSB on 20 m is USB", 14200.0, "SSB", "SSB", "General", false, "OUT OF PRIVILEGES (GENERAL)",
         "Restricted for GENERAL class (EXT/ADV)"},
        {"SSB on 60 m is USB", 5358.5, "SSB", "", "Extra", true, "EXTRA OK", "USB permitted (EXTRA)"},
        {"FreeDV is voice", 14236.0, "FREEDV", "Digital", "Extra", true, "EXTRA OK", "USB permitted (EXTRA)"},
        {"digitalvoice in data segment", 7100.0, "digitalvoice", "Digital", "Extra", false, "NO VOICE PRIVILEGES",
         "LSB prohibited in 40m CW/Data sub-band"},
        {"beacon is data", 28200.0, "", "Beacon", "Tech", true, "TECH OK", "PKTUSB permitted (TECH)"},
        {"DMR is FM", 446000.0, "DMR", "FM", "Tech", true, "TECH OK", "FM permitted (TECH)"},
        {"FM activity", 29600.0, "OTHER", "FM", "Tech", false, "OUT OF PRIVILEGES (TECH)",
         "Restricted for TECH class (GEN+ ONLY)"},
        {"AM", 3885.0, "AM", "SSB", "Extra", true, "EXTRA OK", "AM permitted (EXTRA)"},
        {"USB kept", 7200.0, "USB", "SSB", "Extra", true, "EXTRA OK", "USB permitted (EXTRA)"},
        {"PKT contained", 10136.0, "PKTFM", "", "Extra", true, "EXTRA OK", "PKTUSB permitted (EXTRA)"},
        {"out of band", 11000.0, "FT8", "", "Extra", false, "OUT OF BAND",
         "Frequency is outside amateur radio allocations"},
    };
    for (const TCase& c : cases) {
        const TPrivilegeCheckResult r = CheckSpotPrivileges(c.KHz, c.Mode, c.Activity, c.Class, kAll);
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(r.IsAllowed, c.Allowed);
        EXPECT_EQ(r.WarningShort, QString::fromUtf8(c.Short));
        EXPECT_EQ(r.WarningDetail, QString::fromUtf8(c.Detail));
    }

    // A spot without a usable frequency gets an untouched result: allowed, no band, no texts. This
    // differs from the operating check above, which refuses 0 as out of band. NaN needs its own
    // care, since comparisons such as khz <= 0 are false for it.
    for (double khz : {0.0, -7074.0, std::numeric_limits<double>::quiet_NaN()}) {
        const TPrivilegeCheckResult fresh = CheckSpotPrivileges(khz, "FT8", "", "Extra", kAll);
        EXPECT_TRUE(fresh.IsAllowed);
        EXPECT_FALSE(fresh.InAmateurBand);
        EXPECT_TRUE(fresh.BandName.isEmpty());
        EXPECT_TRUE(fresh.ClassLabel.isEmpty());
        EXPECT_TRUE(fresh.WarningShort.isEmpty());
    }
}

// This lookup is stricter than the band plan's: there is no margin, so 13990000 is general
// coverage here, and 1.25 m is not known although GetBandPlanForFreq finds it.
TEST(RigBandPlanSpans, BandsAndGeneralCoverage)
{
    struct TCase
    {
        std::int64_t Freq;
        bool Found;
        const char* Label;
        // Stored in ascending order for a normal span. The call itself takes start, end, data,
        // phone, so the two orders must not be mixed up when adding rows.
        std::int64_t Start, Data, Phone, End;
    };
    // Both band edges belong to the band, as 14350000 shows. On 30 m the phone start equals the
    // band end, which means there is no phone part. For general coverage the marks follow from the
    // start: 13990000 - 250000 = 13740000, then 100000 more for data and 200000 more for phone.
    const TCase cases[] = {
        {14074000, true, "20m (14.00-14.35 MHz)", 14000000, 14070000, 14150000, 14350000},
        {14350000, true, "20m (14.00-14.35 MHz)", 14000000, 14070000, 14150000, 14350000},
        {10150000, true, "30m (10.10-10.15 MHz)", 10100000, 10130000, 10150000, 10150000},
        {446000000, true, "70cm (420-450 MHz)", 420000000, 432100000, 438000000, 450000000},
        {50313000, true, "6m (50.0-54.0 MHz)", 50000000, 50100000, 50350000, 54000000},
        {223500000, false, "General Coverage", 223250000, 223350000, 223450000, 223750000},
        {13990000, false, "General Coverage", 13740000, 13840000, 13940000, 14240000},
        {100000, false, "General Coverage", 0, 100000, 200000, 350000},
        // Held at the 64-bit limits, never wrapped.
        {std::numeric_limits<std::int64_t>::max(), false, "General Coverage",
         std::numeric_limits<std::int64_t>::max() - 250000, std::numeric_limits<std::int64_t>::max() - 150000,
         std::numeric_limits<std::int64_t>::max() - 50000, std::numeric_limits<std::int64_t>::max()},
        {std::numeric_limits<std::int64_t>::max() - 1, false, "General Coverage",
         std::numeric_limits<std::int64_t>::max() - 250001, std::numeric_limits<std::int64_t>::max() - 150001,
         std::numeric_limits<std::int64_t>::max() - 50001, std::numeric_limits<std::int64_t>::max()},
        {std::numeric_limits<std::int64_t>::min(), false, "General Coverage", 0, 100000, 200000,
         std::numeric_limits<std::int64_t>::min() + 250000},
    };
    for (const TCase& c : cases) {
        std::int64_t start = -1, end = -1, data = -1, phone = -1;
        QString label;
        // False means that no band was found, not that the outputs are unset: they then hold the
        // general coverage span, and the checks below apply to both outcomes.
        EXPECT_EQ(TryGetBandSpan(c.Freq, start, end, data, phone, label), c.Found) << c.Freq;
        EXPECT_EQ(label, QString::fromUtf8(c.Label)) << c.Freq;
        EXPECT_EQ(start, c.Start) << c.Freq;
        EXPECT_EQ(data, c.Data) << c.Freq;
        EXPECT_EQ(phone, c.Phone) << c.Freq;
        EXPECT_EQ(end, c.End) << c.Freq;
    }
}

} // namespace

/*
 * Answers questions about bands and modes from constant tables: the usual mode at a frequency, the
 * recall frequency of a band, filter widths and the band-select text for a radio. The functions
 * keep no state; a call normalises its input, scans a table and returns a value built from the row
 * it finds. In the segment, passband and band-select tables the first fitting row decides, so row
 * order there is part of the behaviour. The two mode mappings at the end work by plain
 * comparisons, and only the one towards the rig looks at the frequency.
 */
#include "Model.RigControl.Bands.h"

#include "Model.RigControl.Families.h"

#include <QLatin1String>

#include <cstdlib>
#include <string_view>

namespace Model::RigControl {

using Detail::ContainsAny;
using Detail::EqualsAny;
using Detail::NormalizeName;

namespace {

// Takes the length from the view, so the text needs no terminating null. Bytes are read as
// Latin-1, so table text must stay within that set.
QString Text(std::string_view AText)
{
    return QString::fromLatin1(AText.data(), qsizetype(AText.size()));
}

// One stretch of a band with its usual settings. Since both ends are inclusive, a neighbour starts
// one hertz later: 40m CW1 ends at 7039999 and RTTY1 starts at 7040000.
struct TSegmentRow
{
    std::string_view Band;
    // Must be unique within its band, because ExceptWithin refers to rows by this name and
    // SegmentKey is built from it. That is why repeated kinds are numbered, as in CW1, CW2 and
    // CW3.
    std::string_view Segment;
    std::int64_t From; // inclusive
    std::int64_t To;   // inclusive
    // Segments of the same band that lie inside this range and take precedence.
    std::string_view ExceptWithin;
    TBandConventionCategory Category;
    // The mode the rig is set to, which can differ from the tag: SSTV rows use LSB or USB here,
    // and the APRS row uses FM with the tag DATA.
    std::string_view RigMode;
    std::string_view Tag;
    std::int32_t PassbandHz;
    std::string_view Description;
};

// Ranges may overlap. A wide row placed before a narrower one must name it in ExceptWithin, or the
// wide row would win first and hide it. The 70cm FM row spans the whole band from 420 to 450 MHz
// and therefore excepts CW, USB and DATA.
constexpr TSegmentRow kSegments[] = {
    {"2200m", "CW", 135700, 137399, "", bccCw, "CW", "CW", 500, "2200m CW"},
    {"2200m", "DATA", 137400, 137800, "", bccData, "PKTUSB", "DATA", 2400, "2200m Digital / WSPR"},
    {"630m", "CW", 472000, 474999, "", bccCw, "CW", "CW", 500, "630m CW"},
    {"630m", "DATA", 475000, 479000, "", bccData, "PKTUSB", "DATA", 2400, "630m FT8 / WSPR Data"},
    {"160m", "CW", 1800000, 1837999, "", bccCw, "CW", "CW", 500, "160m CW"},
    {"160m", "DATA", 1838000, 1842999, "", bccData, "PKTUSB", "DATA", 2800, "160m FT8 / Digital"},
    {"160m", "LSB", 1843000, 2000000, "AM", bccVoiceLsb, "LSB", "LSB", 2400, "160m Phone (LSB)"},
    {"160m", "AM", 1880000, 1890000, "", bccAm, "AM", "AM", 6000, "160m AM Window"},
    {"80m", "CW", 3500000, 3569999, "", bccCw, "CW", "CW", 500, "80m CW"},
    {"80m", "DATA", 3570000, 3579999, "", bccData, "PKTUSB", "DATA", 2800, "80m FT8 / FT4 / JS8 Data"},
    {"80m", "RTTY", 3580000, 3599999, "", bccRtty, "RTTY", "RTTY", 500, "80m RTTY / Digital"},
    {"80m", "LSB", 3600000, 4000000, "SSTV|AM", bccVoiceLsb, "LSB", "LSB", 2400, "75m Phone (LSB)"},
    {"80m", "SSTV", 3842000, 3848000, "", bccSstv, "LSB", "SSTV", 2800, "80m SSTV Calling (LSB)"},
    {"80m", "AM", 3880000, 3890000, "", bccAm, "AM", "AM", 6000, "75m AM Window"},
    {"60m", "USB", 5330000, 5407000, "", bccVoiceUsb, "USB", "USB", 2800, "60m Channelized (USB)"},
    {"40m", "CW1", 7000000, 7039999, "", bccCw, "CW", "CW", 500, "40m CW"},
    {"40m", "RTTY1", 7040000, 7045999, "", bccRtty, "RTTY", "RTTY", 500, "40m RTTY / DX Digital"},
    {"40m", "DATA1", 7046000, 7052999, "", bccData, "PKTUSB", "DATA", 2800, "40m FT4 / Digital"},
    {"40m", "CW2", 7053000, 7069999, "", bccCw, "CW", "CW", 500, "40m CW"},
    {"40m", "DATA2", 7070000, 7079999, "", bccData, "PKTUSB", "DATA", 2800, "40m FT8 / PSK / JS8 Data"},
    {"40m", "RTTY2", 7080000, 7099999, "", bccRtty, "RTTY", "RTTY", 500, "40m RTTY"},
    {"40m", "CW3", 7100000, 7124999, "", bccCw, "CW", "CW", 500, "40m CW"},
    {"40m", "LSB", 7125000, 7300000, "SSTV|AM", bccVoiceLsb, "LSB", "LSB", 2400, "40m Phone (LSB)"},
    {"40m", "SSTV", 7168000, 7174000, "", bccSstv, "LSB", "SSTV", 2800, "40m SSTV Calling (LSB)"},
    {"40m", "AM", 7285000, 7295000, "", bccAm, "AM", "AM", 6000, "40m AM Window"},
    {"30m", "CW", 10100000, 10129999, "", bccCw, "CW", "CW", 500, "30m CW"},
    {"30m", "DATA", 10130000, 10141999, "", bccData, "PKTUSB", "DATA", 2800, "30m FT8 / FT4 / WSPR Data"},
    {"30m", "RTTY", 10142000, 10150000, "", bccRtty, "RTTY", "RTTY", 500, "30m RTTY / Digital"},
    {"20m", "CW1", 14000000, 14069999, "", bccCw, "CW", "CW", 500, "20m CW"},
    {"20m", "DATA", 14070000, 14083999, "", bccData, "PKTUSB", "DATA", 2800, "20m FT8 / FT4 / PSK / JS8 Data"},
    {"20m", "RTTY", 14084000, 14111999, "", bccRtty, "RTTY", "RTTY", 500, "20m RTTY / Digital"},
    {"20m", "CW2", 14112000, 14149999, "", bccCw, "CW", "CW", 500, "20m CW"},
    {"20m", "USB", 14150000, 14350000, "SSTV|AM", bccVoiceUsb, "USB", "USB", 2400, "20m Phone (USB)"},
    {"20m", "SSTV", 14227000, 14236000, "", bccSstv, "USB", "SSTV", 2800, "20m SSTV Calling (USB)"},
    {"20m", "AM", 14283000, 14289000, "", bccAm, "AM", "AM", 6000, "20m AM Calling"},
    {"17m", "CW", 18068000, 18094999, "", bccCw, "CW", "CW", 500, "17m CW"},
    {"17m", "DATA", 18095000, 18109999, "", bccData, "PKTUSB", "DATA", 2800, "17m FT8 / FT4 / Digital"},
    {"17m", "USB", 18110000, 18168000, "", bccVoiceUsb, "USB", "USB", 2400, "17m Phone (USB)"},
    {"15m", "CW1", 21000000, 21069999, "", bccCw, "CW", "CW", 500, "15m CW"},
    {"15m", "DATA1", 21070000, 21079999, "", bccData, "PKTUSB", "DATA", 2800, "15m FT8 / PSK / JS8 Data"},
    {"15m", "RTTY", 21080000, 21109999, "", bccRtty, "RTTY", "RTTY", 500, "15m RTTY"},
    {"15m", "CW2", 21110000, 21137999, "", bccCw, "CW", "CW", 500, "15m CW"},
    {"15m", "DATA2", 21138000, 21144999, "", bccData, "PKTUSB", "DATA", 2800, "15m FT4 / Digital"},
    {"15m", "CW3", 21145000, 21199999, "", bccCw, "CW", "CW", 500, "15m CW"},
    {"15m", "USB", 21200000, 21450000, "SSTV", bccVoiceUsb, "USB", "USB", 2400, "15m Phone (USB)"},
    {"15m", "SSTV", 21337000, 21343000, "", bccSstv, "USB", "SSTV", 2800, "15m SSTV Calling (USB)"},
    {"12m", "CW", 24890000, 24911999, "", bccCw, "CW", "CW", 500, "12m CW"},
    {"12m", "DATA", 24912000, 24929999, "", bccData, "PKTUSB", "DATA", 2800, "12m FT8 / FT4 / Digital"},
    {"12m", "USB", 24930000, 24990000, "", bccVoiceUsb, "USB", "USB", 2400, "12m Phone (USB)"},
    {"10m", "CW1", 28000000, 28069999, "", bccCw, "CW", "CW", 500, "10m CW"},
    {"10m", "DATA1", 28070000, 28079999, "", bccData, "PKTUSB", "DATA", 2800, "10m FT8 / JS8 Data"},
    {"10m", "RTTY", 28080000, 28119999, "", bccRtty, "RTTY", "RTTY", 500, "10m RTTY"},
    {"10m", "DATA2", 28120000, 28184999, "", bccData, "PKTUSB", "DATA", 2800, "10m PSK / FT4 Digital"},
    {"10m", "CW2", 28185000, 28299999, "", bccCw, "CW", "CW", 500, "10m CW / Beacons"},
    {"10m", "USB", 28300000, 28999999, "SSTV", bccVoiceUsb, "USB", "USB", 2400, "10m Phone (USB)"},
    {"10m", "SSTV", 28677000, 28683000, "", bccSstv, "USB", "SSTV", 2800, "10m SSTV Calling (USB)"},
    {"10m", "AM", 29000000, 29199999, "", bccAm, "AM", "AM", 6000, "10m AM"},
    {"10m", "FM", 29200000, 29700000, "", bccFm, "FM", "FM", 12000, "10m FM Simplex / Repeaters"},
    {"6m", "CW", 50000000, 50099999, "", bccCw, "CW", "CW", 500, "6m CW / Beacons"},
    {"6m", "USB1", 50100000, 50249999, "", bccVoiceUsb, "USB", "USB", 2400, "6m Weak-Signal SSB (USB)"},
    {"6m", "DATA", 50250000, 50349999, "", bccData, "PKTUSB", "DATA", 2800, "6m FT8 / MSK144 Data"},
    {"6m", "USB2", 50350000, 50999999, "SSTV", bccVoiceUsb, "USB", "USB", 2400, "6m SSB / Mixed (USB)"},
    {"6m", "SSTV", 50677000, 50683000, "", bccSstv, "USB", "SSTV", 2800, "6m SSTV Calling (USB)"},
    {"6m", "FM", 51000000, 54000000, "", bccFm, "FM", "FM", 12000, "6m FM Simplex / Repeaters"},
    {"2m", "CW", 144000000, 144109999, "", bccCw, "CW", "CW", 500, "2m CW / EME"},
    {"2m", "DATA1", 144110000, 144164999, "", bccData, "PKTUSB", "DATA", 2800, "2m MSK144 / EME Data"},
    {"2m", "USB", 144165000, 144274999, "DATA2", bccVoiceUsb, "USB", "USB", 2400, "2m Weak-Signal SSB (USB)"},
    {"2m", "DATA2", 144170000, 144180000, "", bccData, "PKTUSB", "DATA", 2800, "2m FT8 Data"},
    {"2m", "FM", 144275000, 148000000, "APRS", bccFm, "FM", "FM", 12000, "2m FM Simplex / Repeaters"},
    {"2m", "APRS", 144385000, 144395000, "", bccData, "FM", "DATA", 12000, "2m APRS Packet (FM)"},
    {"1.25m", "CW", 222000000, 222069999, "", bccCw, "CW", "CW", 500, "1.25m CW"},
    {"1.25m", "USB", 222070000, 222149999, "", bccVoiceUsb, "USB", "USB", 2400, "1.25m Weak-Signal SSB (USB)"},
    {"1.25m", "FM", 222150000, 225000000, "", bccFm, "FM", "FM", 12000, "1.25m FM Simplex / Repeaters"},
    {"70cm", "CW", 432000000, 432069999, "", bccCw, "CW", "CW", 500, "70cm CW / EME"},
    {"70cm", "USB", 432070000, 432400000, "DATA", bccVoiceUsb, "USB", "USB", 2400, "70cm Weak-Signal SSB (USB)"},
    {"70cm", "DATA", 432170000, 432180000, "", bccData, "PKTUSB", "DATA", 2800, "70cm FT8 / Digital"},
    {"70cm", "FM", 420000000, 450000000, "CW|USB|DATA", bccFm, "FM", "FM", 12000, "70cm FM Simplex / Repeaters"},
};

bool InRange(const TSegmentRow& ARow, std::int64_t AFreqHz)
{
    return AFreqHz >= ARow.From && AFreqHz <= ARow.To;
}

// True when f falls into one of the segments this row leaves to others.
bool InExceptedSegment(const TSegmentRow& ARow, std::int64_t AFreqHz)
{
    // Rows without exceptions leave here and spare the inner scan of the table.
    if (ARow.ExceptWithin.empty())
        return false;
    for (const TSegmentRow& other : kSegments) {
        // The band must match because names such as SSTV and AM recur in several bands. The row
        // itself is recognised by address, which works because the caller passes a reference into
        // kSegments and not a copy.
        if (other.Band != ARow.Band || &other == &ARow || !InRange(other, AFreqHz))
            continue;
        if (EqualsAny(Text(other.Segment), ARow.ExceptWithin))
            return true;
    }
    return false;
}

struct TBandDefault
{
    std::string_view Band;
    std::int64_t FreqHz;
    std::string_view RigMode;
};

// The bands 2200m, 630m and 1.25m have segments above but no row here, so a recall for them takes
// the fallback of BandDefaultFreqAndMode.
constexpr TBandDefault kBandDefaults[] = {
    {"160m", 1900000, "LSB"},    {"80m", 3850000, "LSB"},  {"60m", 5357000, "USB"},  {"40m", 7185000, "LSB"},
    {"30m", 10136000, "PKTUSB"}, {"20m", 14225000, "USB"}, {"17m", 18130000, "USB"}, {"15m", 21285000, "USB"},
    {"12m", 24950000, "USB"},    {"10m", 28400000, "USB"}, {"6m", 50125000, "USB"},  {"2m", 146520000, "FM"},
    {"70cm", 446000000, "FM"},
};

// Filter widths in hertz for a group of modes. Rows keep Wide above Normal above Narrow, so the
// three presets stay distinct when a width is mapped back to a preset.
struct TModePassbands
{
    std::string_view Modes; // empty: every other mode
    std::int32_t Wide;
    std::int32_t Normal;
    std::int32_t Narrow;
};

// The row with the empty mode list matches whatever reaches it and so has to stay last; a row
// placed after it would not be found.
constexpr TModePassbands kPassbands[] = {
    {"CW|CWR", 1200, 500, 250}, {"RTTY|PKTLSB", 2400, 500, 350}, {"AM", 9000, 6000, 4000},
    {"FM", 15000, 12000, 8000}, {"PKTUSB", 3600, 3000, 1800},    {"", 3000, 2400, 1800},
};

// Returns a reference into the constant table, which stays valid for the life of the program. An
// unknown or empty mode gets the catch-all row, 3000, 2400 and 1800 Hz.
const TModePassbands& PassbandsForMode(const QString& AMode)
{
    const QString mode = NormalizeName(AMode);
    for (const TModePassbands& entry : kPassbands)
        if (entry.Modes.empty() || EqualsAny(mode, entry.Modes))
            return entry;
    // Reached only if the table loses its catch-all row; the last row then serves as the answer.
    return kPassbands[std::size(kPassbands) - 1];
}

// Band-select columns, in this order.
constexpr std::string_view kSelectBands[] = {"160m", "80m", "60m", "40m", "30m", "20m", "17m",
                                             "15m",  "12m", "10m", "6m",  "2m",  "70cm"};
// Negative because 0 is a real code, the one for 160m.
constexpr int kNone = -1;

// Ties a radio family, and optionally a model test, to its command prefix and band codes.
struct TBandSelectRow
{
    TCustomCatFamily Family;
    // Gets the model name already normalised by BuildBandSelectCommand, so the tests compare
    // against that form.
    bool (*ModelTest)(const QString& AModel); // nullptr: any model of the family
    std::string_view Prefix;                  // followed by the two-digit code and ";"
    // Runs parallel to kSelectBands. A band added there needs a code in each row, since a missing
    // initialiser becomes 0, which is the valid code for 160m and not kNone.
    int Codes[std::size(kSelectBands)];
};

// The first row of the family whose model test passes decides, even when its
// code for the band is none.
constexpr TBandSelectRow kBandSelect[] = {
    {ccfYaesuNewCat,
     [](const QString& m) { return ContainsAny(m, "991"); },
     "BS",
     {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 15, 16}},
    {ccfYaesuNewCat, nullptr, "BS", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, kNone, kNone}},
    {ccfKenwoodAscii,
     [](const QString& m) { return IsKenwoodTs890Class(m); },
     "BD0",
     {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, kNone, kNone}},
    {ccfKenwoodAscii,
     [](const QString& m) { return ContainsAny(m, "590"); },
     "BD",
     {0, 1, kNone, 2, 3, 4, 5, 6, 7, 8, 9, kNone, kNone}},
    {ccfElecraftAscii, nullptr, "BN", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, kNone, kNone}},
};

} // namespace

// Takes the first row that holds the frequency and does not leave it to another. For 7171000 the
// 40m LSB row is in range but excepts SSTV, whose row covers 7168000 to 7174000, so the scan moves
// on and returns "40m:SSTV" with LSB and 2800 Hz.
TBandModeConvention GetBandModeConvention(std::int64_t AFreqHz)
{
    if (AFreqHz <= 0)
        return TBandModeConvention();
    for (const TSegmentRow& row : kSegments) {
        if (!InRange(row, AFreqHz) || InExceptedSegment(row, AFreqHz))
            continue;
        return MakeBandModeConvention(Text(row.Band), Text(row.Segment), row.Category, Text(row.RigMode), Text(row.Tag),
                                      Text(row.Description), row.PassbandHz);
    }
    return TBandModeConvention();
}

// Marks the result as matched without looking anything up, so the caller vouches for the band and
// segment names.
TBandModeConvention MakeBandModeConvention(const QString& ABand, const QString& ASegment,
                                           TBandConventionCategory ACategory, const QString& ARigMode,
                                           const QString& AShortTag, const QString& ADescription,
                                           std::int32_t APassbandHz)
{
    TBandModeConvention c;
    c.Matched = true;
    c.BandName = ABand;
    c.SegmentKey = ABand + u':' + ASegment;
    c.Category = ACategory;
    c.RigMode = ARigMode;
    c.ShortTag = AShortTag;
    c.Description = ADescription;
    // With a passband of 0 and the mode AM, for example, this yields 6000. The widths in kSegments
    // are all above 0 and pass through unchanged.
    c.PassbandHz = APassbandHz > 0 ? APassbandHz : DefaultPassbandHz(ARigMode, rfpNormal);
    return c;
}

// ARigMode is overwritten on every path, so a value the caller put there does not survive.
std::int64_t BandDefaultFreqAndMode(const QString& ABand, QString& ARigMode)
{
    // Table names are lower case, so " 20M " has to be trimmed and lowered before it can match
    // "20m".
    const QString band = ABand.trimmed().toLower();
    for (const TBandDefault& entry : kBandDefaults) {
        if (band == QLatin1String(entry.Band.data(), qsizetype(entry.Band.size()))) {
            ARigMode = Text(entry.RigMode);
            return entry.FreqHz;
        }
    }
    // The return value does not reveal that the band was unknown. It also differs from the recall
    // of 20m itself, which is 14225000.
    ARigMode = QStringLiteral("USB");
    return 14074000;
}

std::int32_t DefaultPassbandHz(const QString& AMode, TRigFilterPreset APreset)
{
    const TModePassbands& p = PassbandsForMode(AMode);
    switch (APreset) {
    case rfpWide:
        return p.Wide;
    case rfpNarrow:
        return p.Narrow;
    // Leaves the switch for the shared return below, which also catches a preset value outside the
    // three cases.
    case rfpNormal:
        break;
    }
    return p.Normal;
}

// The reverse of DefaultPassbandHz: picks the preset whose width lies nearest. For CW, 300 Hz is
// 900 from wide, 200 from normal and 50 from narrow, so it gives narrow. At 850 Hz wide and normal
// are both 350 away and wide wins; at 375 Hz normal and narrow are both 125 away and narrow wins.
TRigFilterPreset FilterPresetForPassband(const QString& AMode, std::int32_t APassbandHz)
{
    // Without a positive width there is nothing to compare; measuring distances anyway would
    // report narrow.
    if (APassbandHz <= 0)
        return rfpNormal;
    const TModePassbands& p = PassbandsForMode(AMode);
    const std::int64_t pb = APassbandHz;
    const std::int64_t dWide = std::llabs(pb - p.Wide);
    const std::int64_t dNormal = std::llabs(pb - p.Normal);
    const std::int64_t dNarrow = std::llabs(pb - p.Narrow);
    // Ties go to the wider preset first, then to narrow over normal.
    if (dWide <= dNormal && dWide <= dNarrow)
        return rfpWide;
    if (dNarrow <= dNormal)
        return rfpNarrow;
    return rfpNormal;
}

// Finds the band's column first, then the radio's row, and joins prefix, two-digit code and
// semicolon. An empty string means there is nothing to send.
QString BuildBandSelectCommand(TCustomCatFamily AFamily, const QString& AModel, const QString& ABand)
{
    const QString band = ABand.trimmed().toLower();
    if (band.isEmpty() || band == QLatin1String("gen"))
        return QString();
    int column = -1;
    for (std::size_t i = 0; i < std::size(kSelectBands); ++i)
        if (band == QLatin1String(kSelectBands[i].data(), qsizetype(kSelectBands[i].size())))
            column = int(i);
    // Bands outside kSelectBands, such as 1.25m, stop here; a column of -1 must not reach the
    // Codes array.
    if (column < 0)
        return QString();

    const QString model = NormalizeName(AModel);
    for (const TBandSelectRow& row : kBandSelect) {
        // A model-specific row has to precede the general row of its family, as the 991 row does,
        // because a null test accepts any model.
        if (row.Family != AFamily || (row.ModelTest && !row.ModelTest(model)))
            continue;
        const int code = row.Codes[column];
        // Ends the search instead of trying later rows. A 590 model has no code for 60m, so it
        // gets an empty string there, while 40m has code 2 and gives "BD02;".
        if (code == kNone)
            return QString();
        // Pads to two digits without cutting longer numbers: 5 becomes "05" and 10 stays "10".
        return Text(row.Prefix) + QString::number(code).rightJustified(2, u'0') + u';';
    }
    return QString();
}

// Several rig modes share one log mode, so the mapping cannot be undone exactly: PKTLSB is logged
// as RTTY, and RTTY maps back to RTTY.
QString RigModeToLogMode(const QString& AMode)
{
    const QString mode = NormalizeName(AMode);
    if (mode.isEmpty())
        return QStringLiteral("SSB");
    if (mode == QLatin1String("CWR"))
        return QStringLiteral("CW");
    if (EqualsAny(mode, "PKTUSB|DIGU"))
        return QStringLiteral("FT8");
    if (EqualsAny(mode, "PKTLSB|DIGL"))
        return QStringLiteral("RTTY");
    if (mode == QLatin1String("PKTFM"))
        return QStringLiteral("FM");
    // Other modes, USB and LSB included, pass through in normalised form.
    return mode;
}

// The frequency matters only for voice names that leave the sideband open; explicit modes and the
// data modes ignore it.
QString LogModeToRigMode(const QString& AMode, std::int64_t AFreqHz)
{
    const QString mode = NormalizeName(AMode);
    if (EqualsAny(mode, "SSB|DIGITALVOICE") || ContainsAny(mode, "FREEDV|RADE")) {
        // Sideband by the usual convention: upper above 10 MHz and on 60 m.
        const bool upper = AFreqHz <= 0 || AFreqHz > 9999999 || (AFreqHz >= 5300000 && AFreqHz <= 5500000);
        // With no known frequency (0 or below) the answer is USB. 7171000 gives LSB, 5357000 gives
        // USB through the 60 m window, and 9999999 is the last frequency that gives LSB.
        return upper ? QStringLiteral("USB") : QStringLiteral("LSB");
    }
    if (EqualsAny(mode, "FT8|FT4|JS8|PSK31|WSPR|DIGITAL"))
        return QStringLiteral("PKTUSB");
    if (EqualsAny(mode, "USB|LSB|CW|CWR|AM|FM|RTTY|PKTUSB|PKTLSB"))
        return mode;
    // Names not listed above, the empty one included, end up as USB.
    return QStringLiteral("USB");
}

} // namespace Model::RigControl

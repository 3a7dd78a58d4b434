/*
 * Holds a band plan keyed by licence class and judges whether a frequency, mode and passband may
 * be transmitted on. Constant tables feed everything: a frequency finds its band row, the band's
 * name and a class bit pick the segment rows, and these become the segment list. The operating
 * check takes that list, narrows it to one segment, then tests mode and passband against it and
 * its neighbours. Spot checks translate a spot's mode and activity into a rig mode and run the
 * same check. Panadapter spans come from a separate table with exact edges. No state is kept
 * between calls, so the calls need no order.
 */
#include "Model.RigControl.BandPlan.h"

#include "Model.FrequencyBounds.h"
#include "Model.Numbers.h"
#include "Model.RigControl.Bands.h"

#include <array>
#include <string_view>

namespace Model::RigControl {

namespace {

using Model::Numbers::FormatFixed;
using Model::Numbers::SaturatingAdd;

// The recognised range is wider than the exact one: 20m is found from 13965000 to 14385000 Hz,
// while StartHz and EndHz stay 14000000 and 14350000. A hit on a row therefore does not prove that
// the frequency is inside the band.
struct TPlanBand
{
    // Key that joins this row to the segment rows by text, and is compared with "10m" in
    // IsModeAllowedIn. A name changed here alone leaves the band with no segments.
    const char* Name;
    std::int64_t RecognisedFromHz; // the band is recognised with a margin around its edges
    std::int64_t RecognisedToHz;
    const char* Title;
    std::int64_t StartHz;
    std::int64_t EndHz;
};

// The recognised ranges must not overlap, because the search takes the first row that matches.
constexpr std::array<TPlanBand, 14> kPlanBands{{
    {"160m", 1765000, 2035000, "160m (1.80-2.00 MHz)", 1800000, 2000000},
    {"80m", 3465000, 4035000, "80m (3.50-4.00 MHz)", 3500000, 4000000},
    {"60m", 5310000, 5430000, "60m (5.33-5.41 MHz)", 5330000, 5410000},
    {"40m", 6965000, 7335000, "40m (7.00-7.30 MHz)", 7000000, 7300000},
    {"30m", 10080000, 10170000, "30m (10.10-10.15 MHz)", 10100000, 10150000},
    {"20m", 13965000, 14385000, "20m (14.00-14.35 MHz)", 14000000, 14350000},
    {"17m", 18040000, 18195000, "17m (18.068-18.168 MHz)", 18068000, 18168000},
    {"15m", 20965000, 21485000, "15m (21.00-21.45 MHz)", 21000000, 21450000},
    {"12m", 24865000, 25015000, "12m (24.89-24.99 MHz)", 24890000, 24990000},
    {"10m", 27950000, 29750000, "10m (28.00-29.70 MHz)", 28000000, 29700000},
    {"6m", 49800000, 54200000, "6m (50.0-54.0 MHz)", 50000000, 54000000},
    {"2m", 143800000, 148200000, "2m (144.0-148.0 MHz)", 144000000, 148000000},
    {"1.25m", 221800000, 225200000, "1.25m (222-225 MHz)", 222000000, 225000000},
    {"70cm", 419500000, 450500000, "70cm (420-450 MHz)", 420000000, 450000000},
}};

// Class sets of a segment row.
constexpr unsigned kE = 1u << olcExtra;
// The bit position is the enumeration value, so sets combine by OR: kEAG is 1 + 2 + 4 = 7 and kTN
// is 8 + 16 = 24.
constexpr unsigned kA = 1u << olcAdvanced;
constexpr unsigned kG = 1u << olcGeneral;
constexpr unsigned kT = 1u << olcTechnician;
constexpr unsigned kN = 1u << olcNovice;
constexpr unsigned kEAG = kE | kA | kG;
constexpr unsigned kTN = kT | kN;
constexpr unsigned kEAGT = kEAG | kT;
constexpr unsigned kAll = kEAGT | kN;

constexpr auto R = bpsRestricted;
constexpr auto C = bpsCwOnly;
constexpr auto D = bpsCwData;
constexpr auto M = bpsAllModes;
constexpr auto H = bpsChannelized;

// One stretch of a band for a set of classes. For each class the rows of a band must join without
// gaps or overlaps, since the privilege check treats the next and previous list entries as the
// adjoining stretches of spectrum.
struct TPlanSegmentRow
{
    const char* Band;
    // Bit set of the classes the row applies to. Classes with different limits need rows of their
    // own, as on 80m, where Advanced voice starts at 3700 kHz and General voice at 3800.
    unsigned Classes;
    // Limits are in kHz here and are multiplied by 1000 when the segment list is built; the band
    // tables hold Hz.
    std::int64_t FromKHz;
    std::int64_t ToKHz;
    TBandPlanSegmentKind Kind;
    // Becomes the segment's ShortLabel, which is also quoted in the detail text when a restricted
    // segment refuses.
    const char* Label;
};

// Segments in ascending order within each band and class.
constexpr TPlanSegmentRow kPlanSegments[] = {
    {"160m", kEAG, 1800, 1850, M, "CW/DIGI"},
    {"160m", kEAG, 1850, 2000, M, "VOICE"},
    {"160m", kTN, 1800, 2000, R, "NO TX"},

    {"80m", kE, 3500, 3600, D, "CW/DIGI"},
    {"80m", kE, 3600, 4000, M, "VOICE"},
    {"80m", kA | kG, 3500, 3525, R, "EXTRA"},
    {"80m", kA | kG, 3525, 3600, D, "CW/DIGI"},
    {"80m", kA, 3600, 3700, R, "EXTRA"},
    {"80m", kA, 3700, 4000, M, "VOICE"},
    {"80m", kG, 3600, 3800, R, "EXT/ADV"},
    {"80m", kG, 3800, 4000, M, "VOICE"},
    {"80m", kTN, 3500, 3525, R, "NO TX"},
    {"80m", kTN, 3525, 3600, C, "CW ONLY"},
    {"80m", kTN, 3600, 4000, R, "NO TX"},

    {"60m", kEAG, 5330, 5410, H, "60m CH (USB/CW/DIGI)"},
    {"60m", kTN, 5330, 5410, R, "NO TX"},

    {"40m", kE, 7000, 7125, D, "CW/DIGI"},
    {"40m", kE, 7125, 7300, M, "VOICE"},
    {"40m", kA | kG, 7000, 7025, R, "EXTRA"},
    {"40m", kA | kG, 7025, 7125, D, "CW/DIGI"},
    {"40m", kA, 7125, 7300, M, "VOICE"},
    {"40m", kG, 7125, 7175, R, "EXT/ADV"},
    {"40m", kG, 7175, 7300, M, "VOICE"},
    {"40m", kTN, 7000, 7025, R, "NO TX"},
    {"40m", kTN, 7025, 7125, C, "CW ONLY"},
    {"40m", kTN, 7125, 7300, R, "NO TX"},

    {"30m", kEAG, 10100, 10150, D, "CW / DIGI ONLY"},
    {"30m", kTN, 10100, 10150, R, "NO TX"},

    {"20m", kE, 14000, 14150, D, "CW/DIGI"},
    {"20m", kE, 14150, 14350, M, "VOICE"},
    {"20m", kA | kG, 14000, 14025, R, "EXTRA"},
    {"20m", kA | kG, 14025, 14150, D, "CW/DIGI"},
    {"20m", kA, 14150, 14175, R, "EXTRA"},
    {"20m", kA, 14175, 14350, M, "VOICE"},
    {"20m", kG, 14150, 14225, R, "EXT/ADV"},
    {"20m", kG, 14225, 14350, M, "VOICE"},
    {"20m", kTN, 14000, 14350, R, "NO TX"},

    {"17m", kEAG, 18068, 18110, D, "CW/DIGI"},
    {"17m", kEAG, 18110, 18168, M, "VOICE"},
    {"17m", kTN, 18068, 18168, R, "NO TX"},

    {"15m", kE, 21000, 21200, D, "CW/DIGI"},
    {"15m", kE, 21200, 21450, M, "VOICE"},
    {"15m", kA | kG, 21000, 21025, R, "EXTRA"},
    {"15m", kA | kG, 21025, 21200, D, "CW/DIGI"},
    {"15m", kA, 21200, 21225, R, "EXTRA"},
    {"15m", kA, 21225, 21450, M, "VOICE"},
    {"15m", kG, 21200, 21275, R, "EXT/ADV"},
    {"15m", kG, 21275, 21450, M, "VOICE"},
    {"15m", kTN, 21000, 21025, R, "NO TX"},
    {"15m", kT, 21025, 21200, C, "CW ONLY"},
    {"15m", kN, 21025, 21200, D, "CW/DIGI"},
    {"15m", kTN, 21200, 21450, R, "NO TX"},

    {"12m", kEAG, 24890, 24930, D, "CW/DIGI"},
    {"12m", kEAG, 24930, 24990, M, "VOICE"},
    {"12m", kTN, 24890, 24990, R, "NO TX"},

    {"10m", kEAG, 28000, 28300, D, "CW/DIGI"},
    {"10m", kEAG, 28300, 29700, M, "VOICE/FM"},
    {"10m", kTN, 28000, 28300, D, "CW/DIGI"},
    {"10m", kTN, 28300, 28500, M, "SSB"},
    {"10m", kTN, 28500, 29700, R, "GEN+ ONLY"},

    {"6m", kEAGT, 50000, 50100, C, "CW"},
    {"6m", kEAGT, 50100, 54000, M, "ALL MODES"},
    {"6m", kN, 50000, 54000, R, "NO TX"},

    {"2m", kEAGT, 144000, 144100, C, "CW"},
    {"2m", kEAGT, 144100, 148000, M, "ALL MODES"},
    {"2m", kN, 144000, 148000, R, "NO TX"},

    {"1.25m", kAll, 222000, 225000, M, "ALL MODES"},

    {"70cm", kEAGT, 420000, 450000, M, "ALL MODES"},
    {"70cm", kN, 420000, 450000, R, "NO TX"},
};

// Framing data for one band, with the marks in ascending order from start to end. On 30m the phone
// mark equals the end, in line with the plan having no voice segment there.
struct TBandSpanRow
{
    const char* Label;
    std::int64_t StartHz;
    std::int64_t DataMarkHz;
    std::int64_t PhoneMarkHz;
    std::int64_t EndHz;
};

// The 1.25 m band has no span of its own: it is framed as general coverage.
constexpr std::array<TBandSpanRow, 13> kBandSpans{{
    {"160m (1.80-2.00 MHz)", 1800000, 1840000, 1850000, 2000000},
    {"80m (3.50-4.00 MHz)", 3500000, 3570000, 3600000, 4000000},
    {"60m (5.33-5.41 MHz)", 5330000, 5355000, 5360000, 5410000},
    {"40m (7.00-7.30 MHz)", 7000000, 7070000, 7125000, 7300000},
    {"30m (10.10-10.15 MHz)", 10100000, 10130000, 10150000, 10150000},
    {"20m (14.00-14.35 MHz)", 14000000, 14070000, 14150000, 14350000},
    {"17m (18.068-18.168 MHz)", 18068000, 18095000, 18110000, 18168000},
    {"15m (21.00-21.45 MHz)", 21000000, 21070000, 21200000, 21450000},
    {"12m (24.89-24.99 MHz)", 24890000, 24915000, 24930000, 24990000},
    {"10m (28.00-29.70 MHz)", 28000000, 28070000, 28300000, 29700000},
    {"6m (50.0-54.0 MHz)", 50000000, 50100000, 50350000, 54000000},
    {"2m (144.0-148.0 MHz)", 144000000, 144150000, 145000000, 148000000},
    {"70cm (420-450 MHz)", 420000000, 432100000, 438000000, 450000000},
}};

// Title for frequencies beyond every recognition margin; TryGetBandSpan uses a shorter label of
// its own.
const char* const kGeneralCoverageTitle = "General Coverage (Out of Ham Band)";

// Linear search with both ends inclusive. The result points into the constant table, so it stays
// valid and needs no release; null means that no band recognises the frequency, even by its
// margin.
const TPlanBand* FindPlanBand(std::int64_t AFreqHz)
{
    for (const TPlanBand& band : kPlanBands) {
        if (AFreqHz >= band.RecognisedFromHz && AFreqHz <= band.RecognisedToHz)
            return &band;
    }
    return nullptr;
}

// 250 kHz either side of AFreqHz, not below 0; held at the 64-bit limit rather
// than wrapping for a frequency far outside any radio's range.
void GeneralCoverageWindow(std::int64_t AFreqHz, std::int64_t& AStartHz, std::int64_t& AEndHz)
{
    constexpr std::int64_t kHalfWidthHz = 250000;
    // At 5000000 Hz the window is 4750000 to 5250000. At 100000 Hz the start would be -150000 and
    // is raised to 0, so the window shrinks to 350000 Hz instead of moving up.
    const std::int64_t start = SaturatingAdd(AFreqHz, -kHalfWidthHz);
    AStartHz = start < 0 ? 0 : start;
    AEndHz = SaturatingAdd(AFreqHz, kHalfWidthHz);
}

// Drops empty or inverted stretches, so every listed segment has a positive width. This matters
// for the out-of-band window: at -300000 Hz it runs from 0 to -50000, and the list stays empty.
void AddSegment(QList<TBandPlanSegment>& ASegments, std::int64_t AStartHz, std::int64_t AEndHz,
                TBandPlanSegmentKind AKind, const QString& ALabel)
{
    if (AStartHz >= AEndHz)
        return;
    ASegments.append(TBandPlanSegment{AStartHz, AEndHz, AKind, ALabel});
}

// Exact, case-sensitive comparison; the lists are in capitals, so callers pass text that is
// already trimmed and upper-cased.
bool IsIn(const QString& AText, std::initializer_list<const char*> AList)
{
    for (const char* item : AList) {
        if (AText == QLatin1String(item))
            return true;
    }
    return false;
}

bool IsCwMode(const QString& AMode)
{
    return AMode == u"CW" || AMode == u"CWR";
}

// Named modes must match in full, while "PKT" or "DIG" may stand anywhere in the text, so PKTUSB
// and PKTLSB both count as data.
bool IsDataMode(const QString& AMode)
{
    return IsIn(AMode, {"RTTY", "FT8", "FT4", "JS8", "PSK31", "WSPR"}) || AMode.contains(u"PKT") ||
           AMode.contains(u"DIG");
}

// Judges the mode against a kind of segment, not against its limits. AMode must be in capitals.
// The band, class and frequency matter only for the 10m exception, whose limits are both
// inclusive. A kind outside the enumeration is refused.
bool IsModeAllowedIn(TBandPlanSegmentKind AKind, const QString& AMode, const QString& ABand,
                     TOperatorLicenseClass AClass, std::int64_t AFreqHz)
{
    const bool cw = IsCwMode(AMode);
    const bool data = IsDataMode(AMode);
    switch (AKind) {
    case bpsRestricted:
        return false;
    case bpsCwOnly:
        return cw;
    case bpsCwData:
        return cw || data;
    case bpsChannelized:
        return AMode == u"USB" || cw || data;
    case bpsAllModes:
        // The 10 m Technician/Novice phone window is SSB only.
        if (ABand == u"10m" && (AClass == olcTechnician || AClass == olcNovice) && AFreqHz >= 28300000 &&
            AFreqHz <= 28500000)
            return IsIn(AMode, {"USB", "LSB", "SSB"}) || cw;
        return true;
    }
    return false;
}

QString MHzText(std::int64_t AHz)
{
    return FormatFixed(double(AHz) / 1000000.0, 3);
}

} // namespace

// Words are found anywhere in the text, but the single letters E, A, T and N must be the whole
// text, or nearly any word would match. "FOUND" maps to Technician. "INTER" has no test and so
// falls through to General, as does an empty text.
TOperatorLicenseClass ParseOperatorLicenseClass(const QString& AText)
{
    const QString t = AText.trimmed().toUpper();
    if (t.contains(u"EXTRA") || t == u"E" || t.contains(u"FULL") || t.contains(u"HAREC"))
        return olcExtra;
    if (t.contains(u"ADV") || t == u"A")
        return olcAdvanced;
    if (t.contains(u"TECH") || t == u"T")
        return olcTechnician;
    if (t.contains(u"FOUND"))
        return olcTechnician;
    if (t.contains(u"NOV") || t == u"N")
        return olcNovice;
    return olcGeneral;
}

// The foreign labels are tested first because the parser folds them into the five classes. "Harec"
// parses as Extra and would otherwise be shown as EXTRA; an intermediate licence is checked as
// General but labelled INTERM.
QString OperatorLicenseClassLabel(const QString& AText)
{
    const QString t = AText.trimmed().toUpper();
    if (t.contains(u"HAREC"))
        return QStringLiteral("HAREC");
    if (t.contains(u"FULL"))
        return QStringLiteral("FULL");
    if (t.contains(u"INTER"))
        return QStringLiteral("INTERM");
    if (t.contains(u"FOUND"))
        return QStringLiteral("FOUND");
    switch (ParseOperatorLicenseClass(AText)) {
    case olcExtra:
        return QStringLiteral("EXTRA");
    case olcAdvanced:
        return QStringLiteral("ADVANCED");
    case olcTechnician:
        return QStringLiteral("TECH");
    case olcNovice:
        return QStringLiteral("NOVICE");
    case olcGeneral:
        break;
    }
    return QStringLiteral("GENERAL");
}

// Every output is reset first, so nothing from an earlier call survives. A true result covers the
// margin too: 14360000 Hz returns true with edges 14000000 and 14350000, so a caller that needs
// the exact band must compare the frequency with the returned edges.
bool GetBandPlanForFreq(std::int64_t AFreqHz, TOperatorLicenseClass AClass, std::int64_t& AStartHz,
                        std::int64_t& AEndHz, QString& ABandName, QString& ABandTitle,
                        QList<TBandPlanSegment>& ASegments)
{
    AStartHz = 0;
    AEndHz = 0;
    ABandName.clear();
    ABandTitle.clear();
    ASegments.clear();

    const TPlanBand* band = FindPlanBand(AFreqHz);
    if (band == nullptr) {
        ABandName = QStringLiteral("GEN");
        ABandTitle = QLatin1String(kGeneralCoverageTitle);
        GeneralCoverageWindow(AFreqHz, AStartHz, AEndHz);
        AddSegment(ASegments, AStartHz, AEndHz, bpsRestricted, QStringLiteral("OUT OF BAND"));
        return false;
    }

    ABandName = QLatin1String(band->Name);
    ABandTitle = QLatin1String(band->Title);
    AStartHz = band->StartHz;
    AEndHz = band->EndHz;
    // The range test comes before the shift, because shifting by a negative or too large value is
    // undefined. It relies on olcExtra and olcNovice being the first and last classes.
    const unsigned classBit = (AClass >= olcExtra && AClass <= olcNovice) ? (1u << AClass) : kG;
    // Wrapped in a string_view so that the comparison with row.Band goes by characters; comparing
    // the two plain pointers would compare addresses. Table order is kept, which gives the
    // ascending list the privilege check needs.
    const std::string_view name(band->Name);
    for (const TPlanSegmentRow& row : kPlanSegments) {
        if (name == row.Band && (row.Classes & classBit) != 0)
            AddSegment(ASegments, row.FromKHz * 1000, row.ToKHz * 1000, row.Kind, QLatin1String(row.Label));
    }
    return true;
}

// Runs from the broadest refusal to the narrowest and returns at the first that applies: band,
// exact edges, class, mode, then passband against the band and the neighbouring segments. Class
// and label are filled in before any return. On success WarningShort and WarningDetail still carry
// text, so callers must go by IsAllowed and not by whether a warning is present.
TPrivilegeCheckResult CheckOperatingPrivileges(std::int64_t AFreqHz, const QString& AMode, std::int32_t APassbandHz,
                                               const QString& AClassText, TModeWarningPolicy APolicy)
{
    TPrivilegeCheckResult r;
    r.OperatorClass = ParseOperatorLicenseClass(AClassText);
    r.ClassLabel = OperatorLicenseClassLabel(AClassText);
    // With the policy disabled every path answers allowed, but InAmateurBand is still worked out.
    // Outside the band the warning texts then stay empty.
    const bool checking = APolicy != TModeWarningPolicy::mwpDisabled;

    std::int64_t bandStart = 0;
    std::int64_t bandEnd = 0;
    QList<TBandPlanSegment> segments;
    if (!GetBandPlanForFreq(AFreqHz, r.OperatorClass, bandStart, bandEnd, r.BandName, r.BandTitle, segments)) {
        r.InAmateurBand = false;
        r.BandName = QStringLiteral("GEN");
        r.BandTitle = QLatin1String(kGeneralCoverageTitle);
        r.IsAllowed = !checking;
        if (checking) {
            r.WarningShort = QStringLiteral("OUT OF BAND");
            r.WarningDetail = QStringLiteral("Frequency is outside amateur radio allocations");
        }
        return r;
    }

    if (AFreqHz < bandStart || AFreqHz > bandEnd) {
        // Recognised only through the margin around the band.
        r.InAmateurBand = false;
        r.IsAllowed = !checking;
        if (checking) {
            r.WarningShort = QStringLiteral("OUT OF BAND");
            r.WarningDetail = QStringLiteral("Outside %1 band edges").arg(r.BandName);
        }
        return r;
    }

    r.InAmateurBand = true;
    if (!checking) {
        r.IsAllowed = true;
        r.WarningShort = r.ClassLabel;
        r.WarningDetail = QStringLiteral("Band and mode warnings disabled");
        return r;
    }

    // Normalised once here, since the mode tests below compare with capitals. An empty mode is
    // checked as USB.
    QString m = AMode.trimmed().toUpper();
    if (m.isEmpty())
        m = QStringLiteral("USB");
    const bool isCw = IsCwMode(m);
    const bool isData = !isCw && IsDataMode(m);
    // The passband of these modes lies below the frequency, so on a shared edge their signal falls
    // into the lower segment.
    const bool keepsLowerSegment = m == u"LSB" || m == u"PKTLSB";

    qsizetype index = -1;
    // Both ends are inclusive, so a shared edge first finds the lower segment. For General,
    // 14225000 Hz hits the restricted 14150-14225 kHz row; USB then moves on to the voice row
    // above, while LSB stays and is refused.
    for (qsizetype i = 0; i < segments.size(); ++i) {
        if (segments[i].StartHz <= AFreqHz && AFreqHz <= segments[i].EndHz) {
            index = i;
            break;
        }
    }
    // On a shared edge the upper segment decides, except for lower-sideband modes.
    if (index >= 0 && AFreqHz == segments[index].EndHz && index + 1 < segments.size() && !keepsLowerSegment)
        ++index;

    // No segment of the class holds the frequency. Returning here keeps -1 from being used as an
    // index below.
    if (index < 0) {
        r.IsAllowed = false;
        r.WarningShort = QStringLiteral("OUT OF PRIVILEGES (") + r.ClassLabel + u')';
        r.WarningDetail = QStringLiteral("Not permitted on %1 for %2").arg(r.BandName, r.ClassLabel);
        return r;
    }
    const TBandPlanSegment& seg = segments[index];

    if (seg.Kind == bpsRestricted) {
        r.IsAllowed = false;
        r.WarningShort = QStringLiteral("OUT OF PRIVILEGES (") + r.ClassLabel + u')';
        r.WarningDetail = QStringLiteral("Restricted for %1 class (%2)").arg(r.ClassLabel, seg.ShortLabel);
        return r;
    }

    // This policy stops before the mode and passband tests, so a signal whose sideband crosses a
    // limit is still reported as allowed.
    if (APolicy == TModeWarningPolicy::mwpBandAndClassOnly) {
        r.IsAllowed = true;
        r.WarningShort = r.ClassLabel + QStringLiteral(" OK");
        r.WarningDetail = QStringLiteral("Band permitted (%1, mode check off)").arg(r.ClassLabel);
        return r;
    }

    // Used for the current segment and its neighbours alike. Only the kind changes between calls;
    // the frequency passed on remains the operating frequency, not the far end of the passband.
    auto allows = [&](const TBandPlanSegment& ASeg) {
        return IsModeAllowedIn(ASeg.Kind, m, r.BandName, r.OperatorClass, AFreqHz);
    };

    if (!allows(seg)) {
        r.IsAllowed = false;
        switch (seg.Kind) {
        case bpsCwOnly:
            r.WarningShort = QStringLiteral("CW ONLY SUB-BAND");
            r.WarningDetail = QStringLiteral("%1 prohibited in %2 CW-only segment").arg(m, r.BandName);
            break;
        case bpsCwData:
            r.WarningShort = QStringLiteral("NO VOICE PRIVILEGES");
            r.WarningDetail = QStringLiteral("%1 prohibited in %2 CW/Data sub-band").arg(m, r.BandName);
            break;
        case bpsChannelized:
            r.WarningShort = QStringLiteral("60m MODE RESTRICTED");
            r.WarningDetail = QStringLiteral("60m requires USB, CW, or Digital");
            break;
        // Restricted segments have already returned and all-mode segments refuse only in the 10m
        // Technician/Novice window, which is why the text can name 10m.
        default:
            r.WarningShort = QStringLiteral("MODE RESTRICTED (") + r.ClassLabel + u')';
            r.WarningDetail = QStringLiteral("%1 not permitted on 10m for %2").arg(m, r.ClassLabel);
            break;
        }
        return r;
    }

    // A positive passband from the caller replaces the mode's default, and the result is then
    // raised to at least 200 Hz. CW and data modes other than PKTUSB and PKTLSB ignore this width
    // and use the fixed extents below.
    std::int64_t width = DefaultPassbandHz(m, rfpNormal);
    if (APassbandHz > 0)
        width = APassbandHz;
    if (width < 200)
        width = 200;

    // Occupied range around the frequency: upward for upper sideband, downward for lower sideband,
    // 150 Hz to each side for CW, half the width to each side for other voice modes such as AM and
    // FM, and 500 Hz upward for the remaining data modes.
    std::int64_t low = AFreqHz;
    std::int64_t high = AFreqHz;
    if (m == u"USB" || m == u"PKTUSB") {
        high = AFreqHz + width;
    } else if (keepsLowerSegment) {
        low = AFreqHz - width;
    } else if (isCw) {
        low = AFreqHz - 150;
        high = AFreqHz + 150;
    } else if (!isData) {
        low = AFreqHz - width / 2;
        high = AFreqHz + width / 2;
    } else {
        high = AFreqHz + 500;
    }

    // Tested before the segment limits so that leaving the band is reported as such. USB at
    // 14348000 Hz with 2400 Hz reaches 14350400 and is refused; at 14347600 it ends exactly on the
    // edge and passes.
    if (low < bandStart || high > bandEnd) {
        r.IsAllowed = false;
        r.WarningShort = QStringLiteral("SIDEBAND OUT OF BAND");
        r.WarningDetail = QStringLiteral("%1 passband extends outside %2 band edge").arg(m, r.BandName);
        return r;
    }

    // Crossing a segment limit is fine when the adjoining segment also takes the mode. Extra CW at
    // 14150000 Hz reaches down to 14149850, inside the CW/data segment, and passes; General CW at
    // 14225000 reaches into a restricted one and is refused. The index test must come first to
    // protect index - 1.
    if (low < seg.StartHz && (index == 0 || !allows(segments[index - 1]))) {
        r.IsAllowed = false;
        r.WarningShort = QStringLiteral("SIDEBAND OUT OF PRIVS");
        r.WarningDetail =
            QStringLiteral("%1 sideband extends below %2 MHz %3 limit").arg(m, MHzText(seg.StartHz), r.ClassLabel);
        return r;
    }

    // Mirror of the lower test, with the size check guarding index + 1. Technician USB at 28499000
    // Hz with 2400 Hz reaches 28501400, past the 28500000 limit into a restricted segment, and is
    // refused. Just the adjoining segment is looked at, which suffices while the passband is
    // narrower than any segment; the narrowest is 25 kHz.
    if (high > seg.EndHz && (index + 1 >= segments.size() || !allows(segments[index + 1]))) {
        r.IsAllowed = false;
        r.WarningShort = QStringLiteral("SIDEBAND OUT OF PRIVS");
        r.WarningDetail =
            QStringLiteral("%1 sideband extends above %2 MHz %3 limit").arg(m, MHzText(seg.EndHz), r.ClassLabel);
        return r;
    }

    r.IsAllowed = true;
    r.WarningShort = r.ClassLabel + QStringLiteral(" OK");
    r.WarningDetail = QStringLiteral("%1 permitted (%2)").arg(m, r.ClassLabel);
    return r;
}

// Sorts a spot into CW, data or voice, in that order, and hands a matching rig mode with a typical
// width to CheckOperatingPrivileges.
TPrivilegeCheckResult CheckSpotPrivileges(double AFreqKHz, const QString& ASpotMode, const QString& AActivityType,
                                          const QString& AClassText, TModeWarningPolicy APolicy)
{
    // Written as a negated comparison so that NaN is caught along with zero and negative values.
    // Such a spot counts as allowed, with empty texts and the class left at its default instead of
    // parsed.
    if (!(AFreqKHz > 0)) {
        TPrivilegeCheckResult fresh;
        fresh.IsAllowed = true;
        return fresh;
    }
    const std::int64_t f = Model::Numbers::RoundHalfEven(AFreqKHz * 1000.0);
    const QString m = ASpotMode.trimmed().toUpper();
    const QString t = AActivityType.trimmed().toUpper();

    // The activity type decides for CW only when the spot has no mode; a stated mode takes
    // precedence.
    if (IsCwMode(m) || (m.isEmpty() && t == u"CW"))
        return CheckOperatingPrivileges(f, QStringLiteral("CW"), 200, AClassText, APolicy);

    // Digital voice has to be singled out before the data test, because "DIGITALVOICE" contains
    // "DIG" and would be checked as data, which is accepted in CW/data segments where voice is
    // not.
    const bool digitalVoice = m == u"DIGITALVOICE" || m.contains(u"FREEDV") || m.contains(u"RADE");
    if (!digitalVoice && (t == u"DIGITAL" || t == u"BEACON" ||
                          IsIn(m, {"FT8",      "FT4",  "JS8",  "RTTY",   "WSPR",   "PSK",   "PSK31",  "PSK63",
                                   "OLIVIA",   "MFSK", "JT65", "JT9",    "MSK144", "Q65",   "FST4",   "FST4W",
                                   "CONTESTI", "THOR", "HELL", "PACKET", "VARA",   "VARAC", "DIGITAL"}) ||
                          m.contains(u"DIG") || m.contains(u"PKT")))
        return CheckOperatingPrivileges(f, QStringLiteral("PKTUSB"), 500, AClassText, APolicy);

    // Without a usable mode the sideband follows the frequency: USB from 5.0 to 5.5 MHz and from
    // 10 MHz up, LSB elsewhere. A spot at 7200000 Hz is checked as LSB, one at 5357000 Hz as USB.
    QString rigMode;
    if (m == u"FM" || t == u"FM" || IsIn(m, {"C4FM", "DSTAR", "D-STAR", "DMR", "M17"}))
        rigMode = QStringLiteral("FM");
    else if (m == u"AM")
        rigMode = QStringLiteral("AM");
    else if (m == u"USB" || m == u"LSB")
        rigMode = m;
    else if ((f >= 5000000 && f <= 5500000) || f > 9999999)
        rigMode = QStringLiteral("USB");
    else
        rigMode = QStringLiteral("LSB");
    return CheckOperatingPrivileges(f, rigMode, 2400, AClassText, APolicy);
}

// Matches exact edges with no margin, so 14360000 Hz is general coverage here although
// GetBandPlanForFreq still recognises it as 20m. All outputs are set on both paths.
bool TryGetBandSpan(std::int64_t AFreqHz, std::int64_t& AStartHz, std::int64_t& AEndHz, std::int64_t& ADataMarkHz,
                    std::int64_t& APhoneMarkHz, QString& ALabel)
{
    for (const TBandSpanRow& row : kBandSpans) {
        if (AFreqHz >= row.StartHz && AFreqHz <= row.EndHz) {
            AStartHz = row.StartHz;
            ADataMarkHz = row.DataMarkHz;
            APhoneMarkHz = row.PhoneMarkHz;
            AEndHz = row.EndHz;
            ALabel = QLatin1String(row.Label);
            return true;
        }
    }
    ALabel = QStringLiteral("General Coverage");
    GeneralCoverageWindow(AFreqHz, AStartHz, AEndHz);
    // The marks are counted from the window's start, so they must be set after it. Around 5000000
    // Hz the window starts at 4750000 and the marks fall on 4850000 and 4950000.
    ADataMarkHz = SaturatingAdd(AStartHz, 100000);
    APhoneMarkHz = SaturatingAdd(AStartHz, 200000);
    return false;
}

} // namespace Model::RigControl

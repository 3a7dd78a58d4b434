/*
 * Turns ARQ ordinals and numbers into display text, repairs settings, filters callsigns, measures
 * paths between locators and builds the built-in directory rows. Ordinal lookups go through Row
 * into constant tables laid out in the order of the header's enumerations, so a reordered or
 * inserted enumerator needs the same change here. BuildArqSeedDirectory copies the seed table into
 * station entries and calls ArqGridDistanceBearing for rows with a locator. ClampAndValidate
 * changes its record in place, and its port repairs depend on their order.
 */
#include "Model.ArqData.h"

#include "Model.BandActivity.h"
#include "Model.Numbers.h"
#include "Model.Text.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace Model::ArqData {

using Model::Numbers::ClampLo;
using Model::Numbers::FormatFixed;
using Model::Text::TrimLow;
using Model::Text::UpperAscii;

namespace {

// The row of an ordinal in a table indexed by it; AFallback outside the table.
template <class T, std::size_t N>
constexpr const T& Row(const T (&ATable)[N], std::int32_t AOrdinal, std::size_t AFallback)
{
    // The sign test comes first because a negative ordinal cast to std::size_t becomes a huge
    // number. AFallback itself is not checked, so callers must pass an index inside the table.
    return (AOrdinal >= 0 && std::size_t(AOrdinal) < N) ? ATable[AOrdinal] : ATable[AFallback];
}

QString Latin1(const char* AText)
{
    return QString::fromLatin1(AText);
}

constexpr const char* KEngineDisplayNames[] = {"Codec2 OFDM (FreeDATA)", "ARDOP (Built-in Winlink)",
                                               "External VARA / Mercury TCP", "External ARDOP TCP"};
constexpr const char* KEngineShortNames[] = {"OFDM", "ARDOP", "VARA-TCP", "ARDOP-TCP"};

struct TAdifPair
{
    const char* Mode;
    const char* Submode;
};
constexpr TAdifPair KEngineAdif[] = {
    {"DYNAMIC", "FREEDATA"}, {"ARDOP", ""}, {"DYNAMIC", "VARA HF"}, {"ARDOP", ""}};

constexpr std::int32_t KBandwidthHz[] = {200, 500, 1000, 1700, 2300, 2750};

struct TBandwidthLimit
{
    std::int32_t UpToHz;
    TArqBandwidth Bandwidth;
};
// Must stay in ascending order, since ArqBandwidthFromHz takes the first row that fits. The widest
// bandwidth has no row: it is what remains above the last limit.
constexpr TBandwidthLimit KBandwidthLimits[] = {
    {250, abw200}, {600, abw500}, {1200, abw1000}, {1900, abw1700}, {2500, abw2300}};

constexpr const char* KBandwidthNames[] = {"200 Hz (Ultra-Narrow)", "500 Hz (HF Narrow)", "1000 Hz (Medium)",
                                           "1700 Hz (OFDM Fast)",   "2300 Hz (SSB Full)", "2750 Hz (Tactical)"};

constexpr const char* KLinkStateTexts[] = {"OFFLINE",    "LISTENING", "CALLING...", "CONNECTED",
                                           "PINGING...", "BEACON TX", "CLOSING..."};

// The first three follow the role ordinals; the last is the fallback, which GetRoleBadgeText finds
// by the table's size. A new role's badge therefore goes before it.
constexpr const char* KRoleBadges[] = {"CALLING", "WINLINK RMS", "HEARD LIVE", "STATION"};

constexpr double KEarthRadiusKm = 6371.0;
constexpr double KDegToRad = 0.017453292519943295;
constexpr double KRadToDeg = 57.29577951308232;

// One built-in directory row.
struct TSeedRow
{
    // For a calling channel this is a label such as "CQ-80M", not a station's callsign.
    const char* Callsign;
    TArqStationRole Role;
    const char* Band;
    double DialKHz;
    std::int32_t BandwidthHz;
    const char* EngineHint;
    const char* Grid;
    const char* Notes;
};

// The calling channels as the data-mode operators use them, and gateways of our
// own making (the "Q9" prefix is no country's: no real station is named).
constexpr TSeedRow KSeedDirectory[] = {
    {"CQ-80M", asrCallingFreq, "80m", 3596.0, 500, "OFDM / P2P Chat", "",
     "80m P2P ARQ & FreeDATA/VarAC Calling (USB)"},
    {"Q9AAR", asrWinlinkRms, "80m", 3585.0, 2300, "ARDOP / VARA RMS", "FN42", "New England gateway"},
    {"Q9BCR", asrWinlinkRms, "80m", 3593.5, 2300, "ARDOP / VARA RMS", "JO62", "Central Europe gateway"},
    {"CQ-40M", asrCallingFreq, "40m", 7104.0, 500, "OFDM / P2P Chat", "",
     "40m P2P ARQ & FreeDATA/VarAC Calling (USB/LSB)"},
    {"Q9DER", asrWinlinkRms, "40m", 7101.5, 2300, "ARDOP / VARA RMS", "EM73", "US Southeast gateway"},
    {"Q9FGR", asrWinlinkRms, "40m", 7052.0, 2300, "ARDOP / VARA RMS", "IO91", "Southern England gateway"},
    {"Q9HJR", asrWinlinkRms, "40m", 7048.0, 2300, "ARDOP / VARA RMS", "QF56", "Southeast Australia gateway"},
    {"CQ-30M", asrCallingFreq, "30m", 10147.0, 500, "OFDM / P2P 500Hz", "",
     "30m Narrowband 500 Hz P2P ARQ Calling (USB)"},
    {"Q9KLR", asrWinlinkRms, "30m", 10143.0, 500, "ARDOP / VARA 500", "DM79", "Rocky Mountains gateway"},
    {"CQ-20M", asrCallingFreq, "20m", 14109.0, 500, "OFDM / P2P Chat", "",
     "20m International P2P ARQ & FreeDATA Calling (USB)"},
    {"CQ-20W", asrCallingFreq, "20m", 14105.0, 2300, "OFDM / VARA Chat", "",
     "20m Wideband P2P File & Keyboard ARQ (USB)"},
    {"Q9MNR", asrWinlinkRms, "20m", 14108.0, 2300, "ARDOP / VARA RMS", "CN87", "Pacific Northwest gateway"},
    {"Q9PQR", asrWinlinkRms, "20m", 14112.0, 2300, "ARDOP / VARA RMS", "JN58", "Alpine gateway"},
    {"CQ-15M", asrCallingFreq, "15m", 21107.0, 500, "OFDM / P2P Chat", "", "15m Daytime DX P2P ARQ Calling (USB)"},
    {"Q9STR", asrWinlinkRms, "15m", 21098.0, 2300, "ARDOP / VARA RMS", "PM95", "Kanto (Japan) gateway"},
    {"CQ-10M", asrCallingFreq, "10m", 28127.0, 1700, "OFDM / Fast ARQ", "",
     "10m High-Speed OFDM / ARQ Calling (USB)"},
};
// Stops the build when a row is added or removed, because the header promises 16 rows.
static_assert(std::size(KSeedDirectory) == 16);

// Expects upper-cased text: a lower-case letter is refused, as is any letter outside ASCII.
bool IsArqCallsignChar(QChar AChar)
{
    const char16_t c = AChar.unicode();
    return (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'/' || c == u'-';
}

} // namespace

// ---- display texts

QString ArqEngineDisplayName(TArqEngineKind AEngine)
{
    return Latin1(Row(KEngineDisplayNames, AEngine, 0));
}

QString ArqEngineShortName(TArqEngineKind AEngine)
{
    return Latin1(Row(KEngineShortNames, AEngine, 0));
}

void ArqEngineAdifModeSubmode(TArqEngineKind AEngine, QString& AMode, QString& ASubmode)
{
    const TAdifPair& p = Row(KEngineAdif, AEngine, 0);
    AMode = Latin1(p.Mode);
    ASubmode = Latin1(p.Submode);
}

std::int32_t ArqBandwidthHz(TArqBandwidth ABandwidth)
{
    return Row(KBandwidthHz, ABandwidth, abw500);
}

TArqBandwidth ArqBandwidthFromHz(std::int32_t AHz)
{
    // Limits are inclusive: 600 gives abw500, while 601 goes on to the 1200 row and gives abw1000.
    // Zero and negative widths fit the first row and give abw200.
    for (const TBandwidthLimit& l : KBandwidthLimits)
        if (AHz <= l.UpToHz)
            return l.Bandwidth;
    return abw2750;
}

QString ArqBandwidthDisplayName(TArqBandwidth ABandwidth)
{
    return Latin1(Row(KBandwidthNames, ABandwidth, abw500));
}

QString ArqLinkStateText(TArqLinkState AState)
{
    return Latin1(Row(KLinkStateTexts, AState, alsOffline));
}

QString FormatArqSnrText(float ASnrDb)
{
    // The sign follows the text: a small negative value that prints as "0.0" is "+0.0".
    QString t = FormatFixed(double(ASnrDb), 1);
    if (!t.startsWith(QLatin1Char('-')))
        t.prepend(QLatin1Char('+'));
    return t + QStringLiteral(" dB");
}

// ---- callsigns and locators

QString NormalizeArqCallsign(const QString& AText)
{
    constexpr qsizetype kMaxLength = 15;
    const QString text = UpperAscii(TrimLow(AText));
    QString out;
    // In "*q9aar/p test" the "*" is skipped because nothing is kept yet, "Q9AAR/P" is collected,
    // and the space ends it. Text without an allowed character gives an empty string, which
    // MergeStationHeard takes as no callsign.
    for (QChar c : text) {
        if (!IsArqCallsignChar(c)) {
            if (out.isEmpty())
                continue;
            break;
        }
        out += c;
        if (out.size() >= kMaxLength)
            break;
    }
    return out;
}

bool ArqGridDistanceBearing(const QString& AFromGrid, const QString& AToGrid, double& ADistanceKm,
                            double& ABearingDeg)
{
    // Cleared before any check, so a failure overwrites whatever the caller's variables held.
    ADistanceKm = 0;
    ABearingDeg = 0;
    if (TrimLow(AFromGrid).size() < 4 || TrimLow(AToGrid).size() < 4)
        return false;
    double lat1 = 0, lon1 = 0, lat2 = 0, lon2 = 0;
    if (!Model::BandActivity::GridSquareToLatLon(AFromGrid, lat1, lon1) ||
        !Model::BandActivity::GridSquareToLatLon(AToGrid, lat2, lon2))
        return false;
    const double phi1 = lat1 * KDegToRad;
    const double phi2 = lat2 * KDegToRad;
    const double dPhi = (lat2 - lat1) * KDegToRad;
    const double dLambda = (lon2 - lon1) * KDegToRad;
    const double sinHalfPhi = std::sin(dPhi / 2);
    const double sinHalfLambda = std::sin(dLambda / 2);
    // Haversine term: 0 for identical points, 1 for opposite ends of the globe. It stays accurate
    // for short paths.
    const double a = sinHalfPhi * sinHalfPhi + std::cos(phi1) * std::cos(phi2) * sinHalfLambda * sinHalfLambda;
    // Rounding can push the term slightly above 1, and the square root of the negative remainder
    // would be NaN; std::max holds it at 0. A term of 1 gives half the circumference, about 20015
    // km.
    ADistanceKm = 2 * KEarthRadiusKm * std::atan2(std::sqrt(std::max(0.0, a)), std::sqrt(std::max(0.0, 1 - a)));
    double bearing = std::atan2(std::sin(dLambda) * std::cos(phi2),
                                std::cos(phi1) * std::sin(phi2) - std::sin(phi1) * std::cos(phi2) * std::cos(dLambda)) *
                     KRadToDeg;
    // atan2 gives -180 to 180 degrees, so due west comes out as -90 and becomes 270.
    if (bearing < 0)
        bearing += 360;
    ABearingDeg = bearing;
    return true;
}

// ---- records

TArqSettings TArqSettings::CreateDefault()
{
    return TArqSettings{};
}

// The literals 8300 and 8525 repeat the header's port defaults, so a changed default has to be
// changed here too. The hosts, the band filter and the UDP port are read from a default record
// instead.
void TArqSettings::ClampAndValidate()
{
    const TArqSettings d = CreateDefault();
    TxDriveDb = ClampLo(TxDriveDb, -24.0f, 0.0f);
    RxGainDb = ClampLo(RxGainDb, -12.0f, 24.0f);
    CallRetries = ClampLo<std::int32_t>(CallRetries, 2, 20);
    BeaconIntervalMin = ClampLo<std::int32_t>(BeaconIntervalMin, 0, 60);
    if (TncServerPort < 1024 || TncServerPort > 65530)
        TncServerPort = TncServerMode == atsmKissTcp ? 8100 : 8300;
    if (TrimLow(ExtTncHost).isEmpty())
        ExtTncHost = d.ExtTncHost;
    if (ExtTncControlPort == 0 || ExtTncControlPort > 65530)
        ExtTncControlPort = 8300;
    // After the control port's own repair, so the pair stays adjacent.
    if (ExtTncDataPort == 0 || ExtTncDataPort == 65535)
        ExtTncDataPort = std::uint16_t(ExtTncControlPort + 1);
    if (ManagedArdopPort < 1024 || ManagedArdopPort > 65530)
        ManagedArdopPort = 8525;
    if (TrimLow(WsjtxUdpHost).isEmpty())
        WsjtxUdpHost = d.WsjtxUdpHost;
    if (WsjtxUdpPort == 0)
        WsjtxUdpPort = d.WsjtxUdpPort;
    if (TrimLow(DirectoryBandFilter).isEmpty())
        DirectoryBandFilter = d.DirectoryBandFilter;
    DirectoryPanelWidth = ClampLo(DirectoryPanelWidth, 320.0f, 760.0f);
}

std::int32_t TArqTelemetry::ValidConstellationCount() const noexcept
{
    return ClampLo<std::int32_t>(ConstellationCount, 0, KArqConstellationPoints);
}

std::span<const TArqIqPoint> TArqTelemetry::ValidConstellation() const noexcept
{
    // The span points into this record's own array, so it must not outlive the record. The limited
    // count keeps a negative value from turning into a huge size.
    return std::span<const TArqIqPoint>(Constellation.data(), std::size_t(ValidConstellationCount()));
}

QString TArqStationEntry::GetRoleBadgeText() const
{
    return Latin1(Row(KRoleBadges, Role, std::size(KRoleBadges) - 1));
}

QString TArqStationEntry::GetDialMHzText() const
{
    // Written as a negation so that NaN, which fails the comparison, also gives "-".
    if (!(DialFreqKHz > 0))
        return QStringLiteral("-");
    return FormatFixed(DialFreqKHz / 1000.0, 4);
}

QString TArqStationEntry::GetDistanceText() const
{
    if (!HasGeo)
        return QStringLiteral("-");
    return QStringLiteral("%1 km / %2 deg")
        .arg(Model::Numbers::RoundHalfEvenInt(DistanceKm))
        .arg(Model::Numbers::RoundHalfEvenInt(BearingDeg));
}

QList<TArqStationEntry> BuildArqSeedDirectory(const QString& AOwnGrid)
{
    QList<TArqStationEntry> out;
    out.reserve(qsizetype(std::size(KSeedDirectory)));
    for (const TSeedRow& r : KSeedDirectory) {
        TArqStationEntry e;
        e.Callsign = Latin1(r.Callsign);
        e.Role = r.Role;
        e.Band = Latin1(r.Band);
        e.DialFreqKHz = r.DialKHz;
        e.CenterAudioHz = 1500;
        e.BandwidthHz = r.BandwidthHz;
        e.EngineHint = Latin1(r.EngineHint);
        e.GridSquare = Latin1(r.Grid);
        e.Notes = Latin1(r.Notes);
        // A failed calculation leaves HasGeo false and both numbers 0, so GetDistanceText shows
        // "-". That happens to each row with a locator when AOwnGrid does not read as one.
        if (!e.GridSquare.isEmpty())
            e.HasGeo = ArqGridDistanceBearing(AOwnGrid, e.GridSquare, e.DistanceKm, e.BearingDeg);
        out.push_back(std::move(e));
    }
    return out;
}

} // namespace Model::ArqData

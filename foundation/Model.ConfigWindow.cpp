#include "Model.ConfigWindow.h"

#include "Model.LocatorSync.h"
#include "Model.Text.h"
#include "Model.Theme.h"

using Model::Config::TModeWarningPolicy;

namespace Model::ConfigWindow {

TPickList LicenseClassList()
{
    return {{"Extra", "Advanced", "General", "Technician", "Novice", "Full", "Intermediate", "Foundation", "HAREC",
             "Other"},
            2};
}

TPickList QslRoutingList()
{
    return {{"LoTW / QRZ / Direct", "LoTW + eQSL + WRL", "LoTW Only", "QRZ + WRL Cloud", "Direct Only", "Bureau + LoTW",
             "eQSL Only", "No QSL"},
            0};
}

TPickList CallsignRoleList()
{
    return {{"Primary", "Portable (/P)", "Mobile (/M)", "QRP", "Club Station", "Special Event / Contest",
             "DX / Reciprocal"},
            0};
}

TPickList LocationTypeList()
{
    return {{"Home QTH", "Portable", "POTA", "SOTA", "WWFF", "IOTA", "Mobile", "Field Day / Contest", "Club QTH"}, 0};
}

TPickList ActivitySigList()
{
    return {{"(None)", "POTA", "SOTA", "WWFF", "IOTA", "GMA", "BOTA"}, 0};
}

TPickList DefaultBandList()
{
    return {
        {"160m", "80m", "60m", "40m", "30m", "20m", "17m", "15m", "12m", "10m", "6m", "2m", "70cm", "23cm", "Other"},
        5};
}

TPickList DefaultModeList()
{
    return {
        {"SSB", "USB", "LSB", "CW", "FT8", "FT4", "FM", "AM", "RTTY", "PSK31", "JS8", "DMR", "D-STAR", "WSPR", "Other"},
        0};
}

TPickList DistanceUnitList()
{
    return {{"Imperial (miles / feet)", "Metric (km / meters)"}, 0};
}

TPickList SpotAgeList()
{
    return {{"5 minutes", "10 minutes", "15 minutes", "30 minutes", "60 minutes"}, 1};
}

TPickList ModeWarningList()
{
    return {{"All Warnings (Band, License & Mode)", "Band & Class Edges Only (Ignore Mode)",
             "Disabled (No Mode / Band Warnings)"},
            0};
}

int MatchPickItem(const QStringList& AItems, const QString& AText)
{
    const QString wanted = Text::LowerAscii(Text::TrimLow(AText));
    if (wanted.isEmpty())
        return -1;
    for (int i = 0; i < AItems.size(); ++i)
        if (Text::LowerAscii(AItems.at(i)).startsWith(wanted))
            return i;
    return -1;
}

int SpotAgeMinutesFromItem(int AIndex)
{
    switch (AIndex) {
    case 0:
        return 5;
    case 2:
        return 15;
    case 3:
        return 30;
    case 4:
        return 60;
    default:
        return 10;
    }
}

int SpotAgeItemFromMinutes(int AMinutes)
{
    if (AMinutes >= 1 && AMinutes <= 5)
        return 0;
    if (AMinutes >= 6 && AMinutes <= 10)
        return 1;
    if (AMinutes >= 11 && AMinutes <= 15)
        return 2;
    if (AMinutes >= 16 && AMinutes <= 30)
        return 3;
    return 4;
}

QString DistanceUnitFromItem(int AIndex)
{
    return AIndex == 1 ? QStringLiteral("Metric") : QStringLiteral("Imperial");
}

int DistanceUnitItemFromText(const QString& AText)
{
    return Text::LowerAscii(Text::TrimLow(AText)) == QLatin1String("metric") ? 1 : 0;
}

TModeWarningPolicy ModeWarningPolicyFromItem(int AIndex)
{
    switch (AIndex) {
    case 1:
        return TModeWarningPolicy::mwpBandAndClassOnly;
    case 2:
        return TModeWarningPolicy::mwpDisabled;
    default:
        return TModeWarningPolicy::mwpAllWarnings;
    }
}

int ModeWarningItemFromPolicy(TModeWarningPolicy APolicy)
{
    switch (APolicy) {
    case TModeWarningPolicy::mwpBandAndClassOnly:
        return 1;
    case TModeWarningPolicy::mwpDisabled:
        return 2;
    case TModeWarningPolicy::mwpAllWarnings:
        break;
    }
    return 0;
}

int SubtitleWidth(int AClientWidth)
{
    const int w = AClientWidth - 318;
    return w > 180 ? w : 180;
}

int StatusTextWidth(int AClientWidth, bool ABusyVisible)
{
    const int w = (AClientWidth - 28) - 140 - (ABusyVisible ? 292 : 258);
    return w > 160 ? w : 160;
}

int PageTabWidth(int AStripWidth, int ATabCount)
{
    constexpr int CDesign = 168;
    if (ATabCount <= 0)
        return CDesign;
    const int fit = (AStripWidth - 14 - 1 - 7 * (ATabCount - 1)) / ATabCount;
    return fit < CDesign ? (fit > 60 ? fit : 60) : CDesign;
}

TConfigColors GetConfigColors(bool AIsDark)
{
    if (AIsDark)
        return {0xFF3B4F6B, 0xFF93C5FD, 0xFFF1F5F9};
    return {0xFF94A3B8, 0xFF1E3A8A, 0xFF0F172A};
}

Model::Theme::TStatusColors GetConfigStatusColors(bool AIsDark, Model::Theme::TStatusKind AKind)
{
    using namespace Model::Theme;
    // Fill, border, text; light then dark.
    static constexpr TStatusColors CTable[5][2] = {
        {{0xFFE2E8F0, 0xFF64748B, 0xFF0F172A}, {0xFF1E293B, 0xFF475569, 0xFFFFFFFF}}, // skReady
        {{0xFFDBEAFE, 0xFF2563EB, 0xFF1E3A8A}, {0xFF1E3A8A, 0xFF60A5FA, 0xFFFFFFFF}}, // skInfo
        {{0xFFDCFCE7, 0xFF16A34A, 0xFF14532D}, {0xFF14532D, 0xFF4ADE80, 0xFFFFFFFF}}, // skSuccess
        {{0xFFFEF3C7, 0xFFD97706, 0xFF78350F}, {0xFF78350F, 0xFFFBBF24, 0xFFFFFFFF}}, // skWarning
        {{0xFFFEE2E2, 0xFFDC2626, 0xFF7F1D1D}, {0xFF7F1D1D, 0xFFF87171, 0xFFFFFFFF}}, // skError
    };
    const int kind = int(AKind) <= int(skError) ? int(AKind) : int(skReady);
    return CTable[kind][AIsDark ? 1 : 0];
}

} // namespace Model::ConfigWindow

namespace Model::ConfigWindow {

namespace {

QString ActiveText(bool AActive)
{
    return AActive ? QStringLiteral("ACTIVE TX") : QStringLiteral("Standby");
}

} // namespace

QVector<TGridColumn> CallsignGridColumns()
{
    return {{QStringLiteral("Status"), 95},    {QStringLiteral("Callsign"), 140}, {QStringLiteral("Role / Type"), 175},
            {QStringLiteral("Operator"), 125}, {QStringLiteral("Class"), 125},    {QStringLiteral("Power (W)"), 100},
            {QStringLiteral("Notes"), 270}};
}

QVector<TGridColumn> LocationGridColumns()
{
    return {{QStringLiteral("Status"), 88},
            {QStringLiteral("Location Name"), 165},
            {QStringLiteral("Type"), 105},
            {QStringLiteral("Grid"), 85},
            {QStringLiteral("City / State / Country"), 205},
            {QStringLiteral("Coordinates"), 140},
            {QStringLiteral("Activity Ref"), 115},
            {QStringLiteral("Rig / Antenna"), 135}};
}

QStringList CallsignGridCells(const Model::Config::TStationCallsign& AItem)
{
    return {ActiveText(AItem.IsActive), AItem.Callsign,          AItem.RoleLabel, AItem.OperatorCallsign,
            AItem.LicenseClass,         AItem.DefaultPowerWatts, AItem.Notes};
}

QStringList LocationGridCells(const Model::Config::TTransmitLocation& AItem)
{
    const QString rig = Text::TrimLow(AItem.RigOverride);
    const QString antenna = Text::TrimLow(AItem.AntennaOverride);
    const QString rigAntenna =
        !rig.isEmpty() && !antenna.isEmpty() ? rig + QStringLiteral(" / ") + antenna : (rig.isEmpty() ? antenna : rig);
    return {ActiveText(AItem.IsActive),
            AItem.Name,
            AItem.LocationType,
            AItem.GridSquare,
            AItem.GetCityStateCountry(),
            LocatorSync::CoordinatesCellText(AItem.Latitude, AItem.Longitude),
            Text::TrimLow(AItem.ActivitySig + QLatin1Char(' ') + AItem.ActivityRef),
            rigAntenna};
}

QString CallsignCountText(int ACount)
{
    return QStringLiteral("Configured Station Callsigns (%1)  -  Double-click any row to make it Active")
        .arg(QString::number(ACount));
}

QString LocationCountText(int ACount)
{
    return QStringLiteral("Configured Transmit Locations (%1)  -  Double-click any row to set Active TX Location")
        .arg(QString::number(ACount));
}

QString ActivitySigFromItem(int AIndex, const QString& AItemText)
{
    const QString text = Text::TrimLow(AItemText);
    if (AIndex <= 0 || Text::LowerAscii(text) == QLatin1String("(none)"))
        return QString();
    return text;
}

QString ServiceListItemHtml(const Model::Config::TExternalServiceConfig& AService, bool AIsDark)
{
    QString badge;
    if (AService.Enabled)
        badge = AIsDark ? QStringLiteral("<font color=\"#4ADE80\"><b>[ON]</b></font>")
                        : QStringLiteral("<font color=\"#15803D\"><b>[ON]</b></font>");
    else
        badge = AIsDark ? QStringLiteral("<font color=\"#94A3B8\">[OFF]</font>")
                        : QStringLiteral("<font color=\"#64748B\">[OFF]</font>");
    // Rich text shows "&" as the entity; the name is outside text all the same.
    return QStringLiteral("%1&nbsp;&nbsp;<font color=\"%2\"><b>%3</b></font>")
        .arg(badge, AIsDark ? QStringLiteral("#F8FAFC") : QStringLiteral("#0F172A"),
             AService.DisplayName.toHtmlEscaped());
}

QString ServiceTitleText(const Model::Config::TServiceDescriptor& ADescriptor)
{
    return ADescriptor.DisplayName + QStringLiteral("  -  ") + ADescriptor.Category;
}

QString ServiceTestStatusText(const QString& ALastTestStatus)
{
    return QStringLiteral("Last Status: ") +
           (Text::TrimLow(ALastTestStatus).isEmpty() ? QStringLiteral("Not tested yet") : ALastTestStatus);
}

QString CheckBoxCaption(const QString& AText)
{
    QString t = AText;
    return t.replace(QLatin1Char('&'), QLatin1String("&&"));
}

QString HandleFromName(const QString& AName)
{
    const QString name = Text::TrimLow(AName);
    const int blank = name.indexOf(QLatin1Char(' '));
    return blank >= 1 ? name.left(blank) : name;
}

Model::Config::TTransmitLocation HomeLocationFromLookup(const Model::Callsign::TCallsignRecord& ARecord,
                                                        const QString& ACallsign)
{
    Model::Config::TTransmitLocation l;
    l.Name = QStringLiteral("Home QTH (") + ACallsign + QLatin1Char(')');
    l.LocationType = QStringLiteral("Home QTH");
    l.GridSquare = ARecord.GridSquare;
    l.Latitude = ARecord.Latitude;
    l.Longitude = ARecord.Longitude;
    l.City = ARecord.AddressLine2;
    l.Country = ARecord.Country;
    l.DXCCCode = ARecord.DXCCCode;
    l.CQZone = ARecord.CQZone;
    l.ITUZone = ARecord.ITUZone;
    l.IsActive = true;
    l.Notes = QStringLiteral("Auto-created from Primary Callsign lookup");
    return l;
}

bool ShouldCreateHomeLocation(int ALocationCount, const Model::Callsign::TCallsignRecord& ARecord)
{
    return ALocationCount == 0 && (!ARecord.GridSquare.isEmpty() || !ARecord.AddressLine2.isEmpty());
}

TGridColors GetConfigGridColors(bool AIsDark)
{
    if (AIsDark)
        return {{0xFF1E293B, 0xFF334155, 0xFFFFFFFF},
                {0xFF0F172A, 0xFF334155, 0xFFF1F5F9},
                {0xFF172338, 0xFF334155, 0xFFF1F5F9},
                {0xFF1D4ED8, 0xFF60A5FA, 0xFFFFFFFF}};
    return {{0xFFE2E8F0, 0xFFCBD5E1, 0xFF0F172A},
            {0xFFFFFFFF, 0xFFCBD5E1, 0xFF0F172A},
            {0xFFF1F5F9, 0xFFCBD5E1, 0xFF0F172A},
            {0xFFDBEAFE, 0xFF2563EB, 0xFF1E3A8A}};
}

} // namespace Model::ConfigWindow

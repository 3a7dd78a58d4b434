#include "Model.ConfigWindow.h"

#include "Model.Text.h"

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

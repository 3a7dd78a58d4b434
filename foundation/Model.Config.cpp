#include "Model.Config.h"

#include <QStringList>

#include <iterator>

namespace Model::Config {

namespace {

bool IsUpperLetterIn(QChar AChar, char AFirst, char ALast)
{
    return AChar.unicode() >= ushort(AFirst) && AChar.unicode() <= ushort(ALast);
}

bool IsAsciiDigit(QChar AChar)
{
    return AChar.unicode() >= u'0' && AChar.unicode() <= u'9';
}

bool IsAsciiUpper(QChar AChar)
{
    return AChar.unicode() >= u'A' && AChar.unicode() <= u'Z';
}

// Letters count from "A" as 0, digits as their value.
int CharValue(QChar AChar)
{
    return IsAsciiDigit(AChar) ? AChar.unicode() - u'0' : AChar.unicode() - u'A';
}

// One service of the catalogue; a null text is empty.
struct TServiceCatalogEntry
{
    const char* ServiceCode = nullptr;
    const char* DisplayName = nullptr;
    const char* Category = nullptr;
    const char* Description = nullptr;
    const char* PortalUrl = nullptr;
    const char* DefaultEndpointUrl = nullptr;
    const char* UsernameLabel = nullptr;
    const char* PasswordLabel = nullptr;
    const char* ApiKeyLabel = nullptr;
    const char* Extra1Label = nullptr;
    const char* Extra2Label = nullptr;
    const char* DefaultExtra1 = nullptr;
    const char* DefaultExtra2 = nullptr;
    bool SupportsAutoSync = false;
    const char* AutoSyncCaption = nullptr;
};

// The default hosts are only starting values: the operator can change the
// endpoint of every service on its page.
constexpr TServiceCatalogEntry KServiceCatalog[] = {
    {
        .ServiceCode = "QRZ",
        .DisplayName = "QRZ.com",
        .Category = "Callbook & Logbook",
        .Description = "XML Callsign Lookup subscription & QRZ Logbook API integration for instant global operator "
                       "details and QSO uploads.",
        .PortalUrl = "https://www.qrz.com/edit",
        .DefaultEndpointUrl = "https://xmldata.qrz.com/xml/current/",
        .UsernameLabel = "QRZ Callsign / Username",
        .PasswordLabel = "QRZ Password (XML Data)",
        .ApiKeyLabel = "QRZ Logbook API Key",
        .Extra1Label = "Logbook Callsign",
        .Extra2Label = "Lookup Priority (Primary / Fallback)",
        .DefaultExtra2 = "Primary",
        .SupportsAutoSync = true,
        .AutoSyncCaption = "Use QRZ XML for Callsign Lookups & Logbook sync",
    },
    {
        .ServiceCode = "REPEATERBOOK",
        .DisplayName = "RepeaterBook",
        .Category = "VHF/UHF Repeaters",
        .Description = "North American & International repeater directory API for FM, DMR, D-STAR, YSF, and P25 "
                       "repeaters near your TX location.",
        .PortalUrl = "https://www.repeaterbook.com/wiki/doku.php?id=api",
        .DefaultEndpointUrl = "https://www.repeaterbook.com/api/export.php",
        .UsernameLabel = "Contact Email (Required by API)",
        .PasswordLabel = "Account Password (Optional)",
        .ApiKeyLabel = "RepeaterBook API Token",
        .Extra1Label = "Search Radius (miles / km)",
        .Extra2Label = "Default Bands & Modes",
        .DefaultExtra1 = "50",
        .DefaultExtra2 = "2m,70cm",
        .SupportsAutoSync = true,
        .AutoSyncCaption = "Query nearby repeaters for active TX location",
    },
    {
        .ServiceCode = "WRL",
        .DisplayName = "World Radio League (WRL)",
        .Category = "Cloud Logbook",
        .Description = "Modern cloud logging, QSO synchronization, contest & portable activity tracking via World "
                       "Radio League.",
        .PortalUrl = "https://app.worldradioleague.com/",
        .DefaultEndpointUrl = "https://api.worldradioleague.com/v1",
        .UsernameLabel = "WRL Callsign / Email",
        .PasswordLabel = "Account Secret (Optional)",
        .ApiKeyLabel = "WRL API Key / Bearer Token",
        .Extra1Label = "WRL Logbook ID / Profile",
        .Extra2Label = "Sync Tag / Workspace",
        .DefaultExtra2 = "Default Logbook",
        .SupportsAutoSync = true,
        .AutoSyncCaption = "Automatically sync logged QSOs to WRL",
    },
    {
        .ServiceCode = "HAMQTH",
        .DisplayName = "HamQTH",
        .Category = "Global Callbook",
        .Description = "Free worldwide XML callbook lookup service providing operator names, QTH, Maidenhead grids, "
                       "and DXCC zones.",
        .PortalUrl = "https://www.hamqth.com/developers.php",
        .DefaultEndpointUrl = "https://www.hamqth.com/xml.php",
        .UsernameLabel = "HamQTH Callsign / Username",
        .PasswordLabel = "HamQTH Password",
        .ApiKeyLabel = "Program ID (User-Agent)",
        .Extra1Label = "Fallback Order",
        .Extra2Label = "Notes / Options",
        .DefaultExtra1 = "Quillhaven",
        .SupportsAutoSync = true,
        .AutoSyncCaption = "Enable authenticated HamQTH XML callbook lookups",
    },
    {
        .ServiceCode = "LOTW",
        .DisplayName = "ARRL Logbook of The World (LoTW)",
        .Category = "QSL Confirmation",
        .Description = "Cryptographically signed QSL confirmation system for DXCC, WAS, VUCC, and WPX award credits.",
        .PortalUrl = "https://lotw.arrl.org/lotwuser/default",
        .DefaultEndpointUrl = "https://lotw.arrl.org/lotwuser/lotwreport.adi",
        .UsernameLabel = "LoTW Username / Callsign",
        .PasswordLabel = "LoTW Web Password",
        .ApiKeyLabel = "TQSL Certificate Password (Optional)",
        .Extra1Label = "TQSL Station Location Name",
        .Extra2Label = "TQSL Binary Path (Desktop)",
        .DefaultExtra1 = "Home QTH",
        .SupportsAutoSync = true,
        .AutoSyncCaption = "Include LoTW station metadata on ADIF export",
    },
    {
        .ServiceCode = "EQSL",
        .DisplayName = "eQSL.cc",
        .Category = "Electronic QSL",
        .Description = "Real-time electronic QSL card exchange and Authenticity Guaranteed (AG) award confirmation.",
        .PortalUrl = "https://www.eqsl.cc/",
        .DefaultEndpointUrl = "https://www.eqsl.cc/qslcard/importADIF.cfm",
        .UsernameLabel = "eQSL Callsign / Username",
        .PasswordLabel = "eQSL Password",
        .ApiKeyLabel = "QSLMsg Default Greeting",
        .Extra1Label = "eQSL QTH Nickname",
        .Extra2Label = "Account Tier",
        .DefaultExtra2 = "Regular",
        .SupportsAutoSync = true,
        .AutoSyncCaption = "Automatically queue logged QSOs for eQSL",
    },
    {
        .ServiceCode = "CLUBLOG",
        .DisplayName = "Club Log",
        .Category = "DXCC & Analytics",
        .Description = "DX expedition log search, OQRS bureau/direct requests, and propagation analytics.",
        .PortalUrl = "https://clublog.org/",
        .DefaultEndpointUrl = "https://clublog.org/realtime.php",
        .UsernameLabel = "Club Log Email Address",
        .PasswordLabel = "Club Log App Password",
        .ApiKeyLabel = "Club Log API Key",
        .Extra1Label = "Target Callsign",
        .Extra2Label = "Upload Mode",
        .DefaultExtra2 = "Realtime",
        .SupportsAutoSync = true,
        .AutoSyncCaption = "Upload logged contacts to Club Log in realtime",
    },
    {
        .ServiceCode = "POTA",
        .DisplayName = "Parks on the Air (POTA)",
        .Category = "Portable Activations",
        .Description = "Live POTA spot integration, park reference validation, and activator/hunter ADIF "
                       "SIG/SIG_INFO formatting.",
        .PortalUrl = "https://pota.app/",
        .DefaultEndpointUrl = "https://api.pota.app/spot/activator",
        .UsernameLabel = "POTA Operator Callsign",
        .PasswordLabel = "Account Token (Optional)",
        .ApiKeyLabel = "Spot Comment Template",
        .Extra1Label = "Default Park Reference",
        .Extra2Label = "Activation Rig / Power",
        .DefaultExtra2 = "QRP / Portable",
        .SupportsAutoSync = true,
        .AutoSyncCaption = "Enable POTA spot integration & ADIF park tags",
    },
    {
        .ServiceCode = "SOTA",
        .DisplayName = "Summits on the Air (SOTA)",
        .Category = "Mountain Portable",
        .Description = "SOTAwatch3 summit spots, association/summit reference lookup, and SOTA chaser/activator "
                       "logging.",
        .PortalUrl = "https://www.sotadata.org.uk/",
        .DefaultEndpointUrl = "https://api2.sota.org.uk/api/spots/50/all",
        .UsernameLabel = "SOTA Username / Callsign",
        .PasswordLabel = "SSO Password / Token (Optional)",
        .ApiKeyLabel = "Spot Comment Template",
        .Extra1Label = "Home Association Code",
        .Extra2Label = "Default Summit Ref",
        .DefaultExtra1 = "W7W",
        .SupportsAutoSync = true,
        .AutoSyncCaption = "Enable SOTAwatch summit spots & ADIF tags",
    },
    {
        .ServiceCode = "APRSFI",
        .DisplayName = "aprs.fi & RadioID",
        .Category = "Telemetry & DMR",
        .Description = "APRS position & weather station queries via the aprs.fi API, plus worldwide DMR RadioID "
                       "database lookups.",
        .PortalUrl = "https://aprs.fi/page/api",
        .DefaultEndpointUrl = "https://api.aprs.fi/api/get",
        .UsernameLabel = "APRS Callsign-SSID (e.g. W1AW-9)",
        .PasswordLabel = "APRS-IS Passcode",
        .ApiKeyLabel = "aprs.fi API Key",
        .Extra1Label = "DMR RadioID",
        .Extra2Label = "Beacon Comment",
        .AutoSyncCaption = "Query live APRS station position when available",
    },
};

} // namespace

QString ModeWarningPolicyToText(TModeWarningPolicy APolicy)
{
    switch (APolicy) {
    case TModeWarningPolicy::mwpBandAndClassOnly:
        return QStringLiteral("band_only");
    case TModeWarningPolicy::mwpDisabled:
        return QStringLiteral("disabled");
    default:
        return QStringLiteral("all");
    }
}

TModeWarningPolicy TextToModeWarningPolicy(const QString& AText)
{
    const QString t = AText.trimmed().toLower();
    if (t == u"band_only" || t == u"band" || t == u"1")
        return TModeWarningPolicy::mwpBandAndClassOnly;
    if (t == u"disabled" || t == u"off" || t == u"none" || t == u"2")
        return TModeWarningPolicy::mwpDisabled;
    return TModeWarningPolicy::mwpAllWarnings;
}

TOperatorProfile TOperatorProfile::CreateDefault()
{
    TOperatorProfile p;
    p.LicenseClass = QStringLiteral("General");
    p.LicenseCountry = QStringLiteral("United States");
    p.QslRouting = QStringLiteral("LoTW / QRZ / Direct");
    p.DefaultBand = QStringLiteral("20m");
    p.DefaultMode = QStringLiteral("SSB");
    p.DefaultPowerWatts = QStringLiteral("100");
    p.DistanceUnit = QStringLiteral("Imperial");
    p.SpotMaxAgeMinutes = 10;
    p.AutoLookupOnLog = true;
    p.IncludeStationInAdif = true;
    p.FollowBandConventions = true;
    p.SdrFollowsRigConnection = false;
    p.ModeWarningPolicy = TModeWarningPolicy::mwpAllWarnings;
    p.ShowControlHints = true;
    p.CheckUpdatesOnStartup = true;
    return p;
}

QString TTransmitLocation::GetCityStateCountry() const
{
    QStringList parts;
    for (const QString* s : {&City, &StateProvince, &Country}) {
        QString part = s->trimmed();
        if (part.isEmpty())
            continue;
        if (part.contains(u',') || part.contains(u'"')) {
            part.replace(QStringLiteral("\""), QStringLiteral("\"\""));
            part = u'"' + part + u'"';
        }
        parts << part;
    }
    // Every comma of the joined text gets a space after it, quoted ones included.
    return parts.join(u',').replace(QStringLiteral(","), QStringLiteral(", "));
}

QString TTransmitLocation::GetShortSummary() const
{
    QString s = Name.trimmed();
    const QString grid = GridSquare.trimmed();
    if (!grid.isEmpty())
        s += QStringLiteral(" (") + grid + u')';
    const QString sig = ActivitySig.trimmed();
    const QString ref = ActivityRef.trimmed();
    if (!sig.isEmpty() && !ref.isEmpty())
        s += QStringLiteral(" [") + sig + u' ' + ref + u']';
    else if (!ref.isEmpty())
        s += QStringLiteral(" [") + ref + u']';
    return s;
}

TServiceDescriptor
MakeServiceDescriptor(const QString& AServiceCode, const QString& ADisplayName, const QString& ACategory,
                      const QString& ADescription, const QString& APortalUrl, const QString& ADefaultEndpointUrl,
                      const QString& AUsernameLabel, const QString& APasswordLabel, const QString& AApiKeyLabel,
                      const QString& AExtra1Label, const QString& AExtra2Label, const QString& ADefaultExtra1,
                      const QString& ADefaultExtra2, bool ASupportsAutoSync, const QString& AAutoSyncCaption)
{
    TServiceDescriptor d;
    d.ServiceCode = AServiceCode;
    d.DisplayName = ADisplayName;
    d.Category = ACategory;
    d.Description = ADescription;
    d.PortalUrl = APortalUrl;
    d.DefaultEndpointUrl = ADefaultEndpointUrl;
    d.UsernameLabel = AUsernameLabel;
    d.PasswordLabel = APasswordLabel;
    d.ApiKeyLabel = AApiKeyLabel;
    d.Extra1Label = AExtra1Label;
    d.Extra2Label = AExtra2Label;
    d.DefaultExtra1 = ADefaultExtra1;
    d.DefaultExtra2 = ADefaultExtra2;
    d.SupportsAutoSync = ASupportsAutoSync;
    d.AutoSyncCaption = AAutoSyncCaption;
    return d;
}

QVector<TServiceDescriptor> GetServiceCatalog()
{
    const auto text = [](const char* AText) { return AText ? QString::fromUtf8(AText) : QString(); };
    QVector<TServiceDescriptor> c;
    c.reserve(int(std::size(KServiceCatalog)));
    for (const TServiceCatalogEntry& e : KServiceCatalog)
        c << MakeServiceDescriptor(text(e.ServiceCode), text(e.DisplayName), text(e.Category), text(e.Description),
                                   text(e.PortalUrl), text(e.DefaultEndpointUrl), text(e.UsernameLabel),
                                   text(e.PasswordLabel), text(e.ApiKeyLabel), text(e.Extra1Label), text(e.Extra2Label),
                                   text(e.DefaultExtra1), text(e.DefaultExtra2), e.SupportsAutoSync,
                                   text(e.AutoSyncCaption));
    return c;
}

TServiceDescriptor FindServiceDescriptor(const QString& AServiceCode)
{
    const QString code = AServiceCode.trimmed();
    for (const TServiceDescriptor& d : GetServiceCatalog()) {
        if (d.ServiceCode.compare(code, Qt::CaseInsensitive) == 0)
            return d;
    }
    TServiceDescriptor unknown;
    unknown.ServiceCode = code.toUpper();
    unknown.DisplayName = unknown.ServiceCode;
    return unknown;
}

bool IsValidGridSquare(const QString& AText)
{
    const QString g = AText.trimmed().toUpper();
    const qsizetype n = g.size();
    if (n != 4 && n != 6 && n != 8)
        return false;
    if (!IsUpperLetterIn(g[0], 'A', 'R') || !IsUpperLetterIn(g[1], 'A', 'R'))
        return false;
    if (!IsAsciiDigit(g[2]) || !IsAsciiDigit(g[3]))
        return false;
    if (n >= 6 && (!IsUpperLetterIn(g[4], 'A', 'X') || !IsUpperLetterIn(g[5], 'A', 'X')))
        return false;
    if (n == 8 && (!IsAsciiDigit(g[6]) || !IsAsciiDigit(g[7])))
        return false;
    return true;
}

bool GridSquareCenterLatLon(const QString& AGrid, double& ALatitude, double& ALongitude)
{
    ALatitude = 0.0;
    ALongitude = 0.0;
    if (!IsValidGridSquare(AGrid))
        return false;
    const QString g = AGrid.trimmed().toUpper();
    double lon = CharValue(g[0]) * 20.0 - 180.0 + CharValue(g[2]) * 2.0;
    double lat = CharValue(g[1]) * 10.0 - 90.0 + CharValue(g[3]);
    if (g.size() == 4) {
        lon += 1.0;
        lat += 0.5;
    } else if (g.size() == 6) {
        lon += CharValue(g[4]) / 12.0 + 1.0 / 24.0;
        lat += CharValue(g[5]) / 24.0 + 1.0 / 48.0;
    } else {
        lon += CharValue(g[4]) / 12.0 + CharValue(g[6]) / 120.0 + 1.0 / 240.0;
        lat += CharValue(g[5]) / 24.0 + CharValue(g[7]) / 240.0 + 1.0 / 480.0;
    }
    ALatitude = lat;
    ALongitude = lon;
    return true;
}

bool IsValidCallsignSyntax(const QString& AText)
{
    const QString s = AText.trimmed().toUpper();
    if (s.size() < 3 || s.size() > 15)
        return false;
    if (s.startsWith(u'/') || s.endsWith(u'/') || s.contains(QStringLiteral("//")))
        return false;
    for (QChar c : s) {
        if (!IsAsciiUpper(c) && !IsAsciiDigit(c) && c != u'/')
            return false;
    }
    const QStringList parts = s.split(u'/');
    if (parts.size() < 1 || parts.size() > 3)
        return false;
    for (const QString& p : parts) {
        if (p.size() < 3 || p.size() > 10)
            continue;
        bool letter = false;
        bool digit = false;
        for (QChar c : p) {
            letter = letter || IsAsciiUpper(c);
            digit = digit || IsAsciiDigit(c);
        }
        if (letter && digit)
            return true;
    }
    return false;
}

bool IsKnownLicenseClass(const QString& AText)
{
    static constexpr const char16_t* CClasses[] = {u"Extra",        u"Amateur Extra", u"Advanced", u"General",
                                                   u"Technician",   u"Tech",          u"Novice",   u"Full",
                                                   u"Intermediate", u"Foundation",    u"HAREC",    u"Other"};
    for (const char16_t* c : CClasses) {
        if (AText.compare(QString::fromUtf16(c), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

TStationConfigValidationResult ValidateStationConfig(const TOperatorProfile& AProfile, bool AHasCallsign,
                                                     const TStationCallsign& ACallsign, bool AHasLocation,
                                                     const TTransmitLocation& ALocation)
{
    TStationConfigValidationResult r;
    r.ActiveCallsign =
        (AHasCallsign && !ACallsign.Callsign.trimmed().isEmpty() ? ACallsign.Callsign : AProfile.PrimaryCallsign)
            .trimmed()
            .toUpper();
    r.LicenseClass =
        (AHasCallsign && !ACallsign.LicenseClass.trimmed().isEmpty() ? ACallsign.LicenseClass : AProfile.LicenseClass)
            .trimmed();
    if (AHasLocation) {
        r.ActiveLocationName = ALocation.Name.trimmed();
        r.ActiveGridSquare = ALocation.GridSquare.trimmed().toUpper();
    }

    QStringList messages;
    if (r.ActiveCallsign.isEmpty())
        messages << QStringLiteral("Station Callsign is not set");
    else if (IsValidCallsignSyntax(r.ActiveCallsign))
        r.CallsignValid = true;
    else
        messages << QStringLiteral("Station Callsign \"%1\" is invalid").arg(r.ActiveCallsign);

    if (r.LicenseClass.isEmpty())
        messages << QStringLiteral("License Class is not set");
    else if (IsKnownLicenseClass(r.LicenseClass))
        r.LicenseClassValid = true;
    else
        messages << QStringLiteral("License Class \"%1\" is invalid").arg(r.LicenseClass);

    if (!AHasLocation)
        messages << QStringLiteral("Transmit Location (Grid Square) is not configured");
    else if (!r.ActiveGridSquare.isEmpty()) {
        if (IsValidGridSquare(r.ActiveGridSquare))
            r.GridSquareValid = true;
        else
            messages << QStringLiteral("Grid Square \"%1\" is invalid (use 4/6-char Maidenhead, e.g. CN72ub)")
                            .arg(r.ActiveGridSquare);
    } else if (!r.ActiveLocationName.isEmpty())
        messages << QStringLiteral("Grid Square is not set for \"%1\"").arg(r.ActiveLocationName);
    else
        messages << QStringLiteral("Transmit Location Grid Square is not set");

    r.IsValid = r.CallsignValid && r.LicenseClassValid && r.GridSquareValid;
    if (r.IsValid)
        return r;
    r.SuggestedConfigPageIndex = r.CallsignValid && r.LicenseClassValid ? CConfigPageLocations : CConfigPageOperator;
    r.SummaryMessage = messages.join(QStringLiteral("; ")) + u'.';
    return r;
}

} // namespace Model::Config

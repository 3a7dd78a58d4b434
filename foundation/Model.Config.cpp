#include "Model.Config.h"

#include <QStringList>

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
    // The default hosts are only starting values: the operator can change the
    // endpoint of every service on its page.
    QVector<TServiceDescriptor> c;
    c.reserve(10);
    c << MakeServiceDescriptor(
        QStringLiteral("QRZ"), QStringLiteral("QRZ.com"), QStringLiteral("Callbook & Logbook"),
        QStringLiteral("XML Callsign Lookup subscription & QRZ Logbook API integration for instant global operator "
                       "details and QSO uploads."),
        QStringLiteral("https://www.qrz.com/edit"), QStringLiteral("https://xmldata.qrz.com/xml/current/"),
        QStringLiteral("QRZ Callsign / Username"), QStringLiteral("QRZ Password (XML Data)"),
        QStringLiteral("QRZ Logbook API Key"), QStringLiteral("Logbook Callsign"),
        QStringLiteral("Lookup Priority (Primary / Fallback)"), QString(), QStringLiteral("Primary"), true,
        QStringLiteral("Use QRZ XML for Callsign Lookups & Logbook sync"));
    c << MakeServiceDescriptor(
        QStringLiteral("REPEATERBOOK"), QStringLiteral("RepeaterBook"), QStringLiteral("VHF/UHF Repeaters"),
        QStringLiteral("North American & International repeater directory API for FM, DMR, D-STAR, YSF, and P25 "
                       "repeaters near your TX location."),
        QStringLiteral("https://www.repeaterbook.com/wiki/doku.php?id=api"),
        QStringLiteral("https://www.repeaterbook.com/api/export.php"),
        QStringLiteral("Contact Email (Required by API)"), QStringLiteral("Account Password (Optional)"),
        QStringLiteral("RepeaterBook API Token"), QStringLiteral("Search Radius (miles / km)"),
        QStringLiteral("Default Bands & Modes"), QStringLiteral("50"), QStringLiteral("2m,70cm"), true,
        QStringLiteral("Query nearby repeaters for active TX location"));
    c << MakeServiceDescriptor(
        QStringLiteral("WRL"), QStringLiteral("World Radio League (WRL)"), QStringLiteral("Cloud Logbook"),
        QStringLiteral("Modern cloud logging, QSO synchronization, contest & portable activity tracking via World "
                       "Radio League."),
        QStringLiteral("https://app.worldradioleague.com/"), QStringLiteral("https://api.worldradioleague.com/v1"),
        QStringLiteral("WRL Callsign / Email"), QStringLiteral("Account Secret (Optional)"),
        QStringLiteral("WRL API Key / Bearer Token"), QStringLiteral("WRL Logbook ID / Profile"),
        QStringLiteral("Sync Tag / Workspace"), QString(), QStringLiteral("Default Logbook"), true,
        QStringLiteral("Automatically sync logged QSOs to WRL"));
    c << MakeServiceDescriptor(
        QStringLiteral("HAMQTH"), QStringLiteral("HamQTH"), QStringLiteral("Global Callbook"),
        QStringLiteral("Free worldwide XML callbook lookup service providing operator names, QTH, Maidenhead grids, "
                       "and DXCC zones."),
        QStringLiteral("https://www.hamqth.com/developers.php"), QStringLiteral("https://www.hamqth.com/xml.php"),
        QStringLiteral("HamQTH Callsign / Username"), QStringLiteral("HamQTH Password"),
        QStringLiteral("Program ID (User-Agent)"), QStringLiteral("Fallback Order"), QStringLiteral("Notes / Options"),
        QStringLiteral("Quillhaven"), QString(), true,
        QStringLiteral("Enable authenticated HamQTH XML callbook lookups"));
    c << MakeServiceDescriptor(
        QStringLiteral("LOTW"), QStringLiteral("ARRL Logbook of The World (LoTW)"), QStringLiteral("QSL Confirmation"),
        QStringLiteral("Cryptographically signed QSL confirmation system for DXCC, WAS, VUCC, and WPX award credits."),
        QStringLiteral("https://lotw.arrl.org/lotwuser/default"),
        QStringLiteral("https://lotw.arrl.org/lotwuser/lotwreport.adi"), QStringLiteral("LoTW Username / Callsign"),
        QStringLiteral("LoTW Web Password"), QStringLiteral("TQSL Certificate Password (Optional)"),
        QStringLiteral("TQSL Station Location Name"), QStringLiteral("TQSL Binary Path (Desktop)"),
        QStringLiteral("Home QTH"), QString(), true, QStringLiteral("Include LoTW station metadata on ADIF export"));
    c << MakeServiceDescriptor(
        QStringLiteral("EQSL"), QStringLiteral("eQSL.cc"), QStringLiteral("Electronic QSL"),
        QStringLiteral("Real-time electronic QSL card exchange and Authenticity Guaranteed (AG) award confirmation."),
        QStringLiteral("https://www.eqsl.cc/"), QStringLiteral("https://www.eqsl.cc/qslcard/importADIF.cfm"),
        QStringLiteral("eQSL Callsign / Username"), QStringLiteral("eQSL Password"),
        QStringLiteral("QSLMsg Default Greeting"), QStringLiteral("eQSL QTH Nickname"), QStringLiteral("Account Tier"),
        QString(), QStringLiteral("Regular"), true, QStringLiteral("Automatically queue logged QSOs for eQSL"));
    c << MakeServiceDescriptor(
        QStringLiteral("CLUBLOG"), QStringLiteral("Club Log"), QStringLiteral("DXCC & Analytics"),
        QStringLiteral("DX expedition log search, OQRS bureau/direct requests, and propagation analytics."),
        QStringLiteral("https://clublog.org/"), QStringLiteral("https://clublog.org/realtime.php"),
        QStringLiteral("Club Log Email Address"), QStringLiteral("Club Log App Password"),
        QStringLiteral("Club Log API Key"), QStringLiteral("Target Callsign"), QStringLiteral("Upload Mode"), QString(),
        QStringLiteral("Realtime"), true, QStringLiteral("Upload logged contacts to Club Log in realtime"));
    c << MakeServiceDescriptor(
        QStringLiteral("POTA"), QStringLiteral("Parks on the Air (POTA)"), QStringLiteral("Portable Activations"),
        QStringLiteral("Live POTA spot integration, park reference validation, and activator/hunter ADIF "
                       "SIG/SIG_INFO formatting."),
        QStringLiteral("https://pota.app/"), QStringLiteral("https://api.pota.app/spot/activator"),
        QStringLiteral("POTA Operator Callsign"), QStringLiteral("Account Token (Optional)"),
        QStringLiteral("Spot Comment Template"), QStringLiteral("Default Park Reference"),
        QStringLiteral("Activation Rig / Power"), QString(), QStringLiteral("QRP / Portable"), true,
        QStringLiteral("Enable POTA spot integration & ADIF park tags"));
    c << MakeServiceDescriptor(
        QStringLiteral("SOTA"), QStringLiteral("Summits on the Air (SOTA)"), QStringLiteral("Mountain Portable"),
        QStringLiteral("SOTAwatch3 summit spots, association/summit reference lookup, and SOTA chaser/activator "
                       "logging."),
        QStringLiteral("https://www.sotadata.org.uk/"), QStringLiteral("https://api2.sota.org.uk/api/spots/50/all"),
        QStringLiteral("SOTA Username / Callsign"), QStringLiteral("SSO Password / Token (Optional)"),
        QStringLiteral("Spot Comment Template"), QStringLiteral("Home Association Code"),
        QStringLiteral("Default Summit Ref"), QStringLiteral("W7W"), QString(), true,
        QStringLiteral("Enable SOTAwatch summit spots & ADIF tags"));
    c << MakeServiceDescriptor(
        QStringLiteral("APRSFI"), QStringLiteral("aprs.fi & RadioID"), QStringLiteral("Telemetry & DMR"),
        QStringLiteral("APRS position & weather station queries via the aprs.fi API, plus worldwide DMR RadioID "
                       "database lookups."),
        QStringLiteral("https://aprs.fi/page/api"), QStringLiteral("https://api.aprs.fi/api/get"),
        QStringLiteral("APRS Callsign-SSID (e.g. W1AW-9)"), QStringLiteral("APRS-IS Passcode"),
        QStringLiteral("aprs.fi API Key"), QStringLiteral("DMR RadioID"), QStringLiteral("Beacon Comment"), QString(),
        QString(), false, QStringLiteral("Query live APRS station position when available"));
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

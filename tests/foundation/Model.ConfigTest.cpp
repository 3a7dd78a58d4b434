/*
 * Pins down the operator configuration rules: grid square and callsign syntax, licence classes,
 * warning policies, profile defaults, location texts, the service catalogue and the check of a
 * whole station setup. Small text rules are tested first, table by table. The validation test then
 * combines them, as a setup is judged by its callsign, licence class and grid square together.
 * There, blank fields of a station record fall back to the operator profile, and problems found
 * are joined into one summary with a suggested settings page.
 */
#include "Support.QtPrinters.h"
#include "Model.Config.h"

#include <gtest/gtest.h>

using namespace Model::Config;

TEST(ModelConfig, GridSquareSyntax)
{
    // A valid grid has 4, 6 or 8 characters after trimming, in either case. The first pair runs
    // from A to R and the third from A to X, so SS00 and FN31PY are just out of range; the second
    // and fourth pairs are digits.
    const struct
    {
        const char* Grid;
        bool Valid;
    } cases[] = {
        {"fn31pr", true},   {"FN31", true},   {" FN31PR ", true},  {"FN31pr45", true}, {"AA00aa00", true},
        {"RR99xx99", true}, {"FN31P", false}, {"FN31PR1", false},  {"SS00", false},    {"FN31PY", false},
        {"FN3A", false},    {"F131", false},  {"FN31pr4x", false}, {"", false},        {"FN31PR45X", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidGridSquare(QString::fromLatin1(c.Grid)), c.Valid) << c.Grid;
}

TEST(ModelConfig, GridSquareCentre)
{
    // The result is the middle of the square, not its corner. For FN31 the longitude is -180 + 5 x
    // 20 + 3 x 2 = -74 plus half of 2 degrees, giving -73; the latitude is -90 + 13 x 10 + 1 = 41
    // plus a half.
    double lat = 1, lon = 1;
    ASSERT_TRUE(GridSquareCenterLatLon("FN31", lat, lon));
    EXPECT_DOUBLE_EQ(lon, -73.0);
    EXPECT_DOUBLE_EQ(lat, 41.5);

    ASSERT_TRUE(GridSquareCenterLatLon("fn31pr", lat, lon));
    // A subsquare is 1/12 degree wide and 1/24 high. The letter p is index 15 and r is 17, and the
    // last term adds half a cell to reach the centre.
    EXPECT_NEAR(lon, -74 + 15.0 / 12 + 1.0 / 24, 1e-12);
    EXPECT_NEAR(lat, 41 + 17.0 / 24 + 1.0 / 48, 1e-12);
    // The same centre as plain decimals, so that a mistake in the fractions above would show.
    EXPECT_NEAR(lon, -72.7083, 1e-4);
    EXPECT_NEAR(lat, 41.7292, 1e-4);

    ASSERT_TRUE(GridSquareCenterLatLon("FN31pr45", lat, lon));
    // The last two digits divide a subsquare by ten each way: 4 steps of 1/120 degree in longitude
    // and 5 of 1/240 in latitude, again plus half a cell.
    EXPECT_NEAR(lon, -74 + 15.0 / 12 + 4.0 / 120 + 1.0 / 240, 1e-12);
    EXPECT_NEAR(lat, 41 + 17.0 / 24 + 5.0 / 240 + 1.0 / 480, 1e-12);

    // Both outputs start at 7, so the zeros below prove that a failed call resets them and leaves
    // no old position behind.
    lat = lon = 7;
    EXPECT_FALSE(GridSquareCenterLatLon("FN31P", lat, lon));
    EXPECT_EQ(lat, 0.0);
    EXPECT_EQ(lon, 0.0);
}

TEST(ModelConfig, CallsignSyntax)
{
    // At least one piece must have a letter and a digit, empty pieces are refused, and three
    // pieces are the maximum. The rows near the limits count characters: K1A passes with 3 and Q9
    // fails with 2, a lone call passes with 10 and fails with 11, and Q9ZZZ/PORTABLE1 passes with
    // 15 in all while one more character fails.
    const struct
    {
        const char* Call;
        bool Valid;
    } cases[] = {
        {"Q9ZZZ", true},
        {"q9zzz", true},
        {" Q9ZZZ ", true},
        {"Q9ZZZ/P", true},
        {"EA8/Q9ZZZ", true},
        {"EA8/Q9ZZZ/P", true},
        {"K1A", true},
        {"ABC", false},
        {"123", false},
        {"Q9", false},
        {"/Q9ZZZ", false},
        {"Q9ZZZ/", false},
        {"Q9//ZZZ", false},
        {"Q9-ZZZ", false},
        {"Q9ZZÄ", false},
        {"A/B/C/Q9ZZZ", false},
        {"Q9ZZZZZZZZZ", false},
        {"Q9ZZZZZZZZ", true},
        {"AB/CD/EF", false},
        {"Q9ZZZ/P/QRP/X", false},
        {"Q9ZZZ/PORTABLE1", true},
        {"Q9ZZZ/PORTABLE12", false},
    };
    // The table holds a letter outside ASCII, so the text is read as UTF-8; read as Latin-1 it
    // would become two other characters.
    for (const auto& c : cases)
        EXPECT_EQ(IsValidCallsignSyntax(QString::fromUtf8(c.Call)), c.Valid) << c.Call;
}

TEST(ModelConfig, LicenseClassesIgnoreCase)
{
    for (const char* c : {"Extra", "Amateur Extra", "Advanced", "General", "Technician", "Tech", "Novice", "Full",
                          "Intermediate", "Foundation", "HAREC", "Other", "tech", "AMATEUR EXTRA", "harec"})
        EXPECT_TRUE(IsKnownLicenseClass(QString::fromLatin1(c))) << c;
    // Only whole names match. "Extra Class" fails although "Extra" is known, and "Technician Plus"
    // is not in this list either.
    for (const char* c : {"", "Expert", "Technician Plus", "Extra Class"})
        EXPECT_FALSE(IsKnownLicenseClass(QString::fromLatin1(c))) << c;
}

TEST(ModelConfig, ModeWarningPolicyTexts)
{
    EXPECT_EQ(ModeWarningPolicyToText(TModeWarningPolicy::mwpAllWarnings), "all");
    EXPECT_EQ(ModeWarningPolicyToText(TModeWarningPolicy::mwpBandAndClassOnly), "band_only");
    EXPECT_EQ(ModeWarningPolicyToText(TModeWarningPolicy::mwpDisabled), "disabled");
    // Reading is more lenient than writing: aliases and the digits 1 and 2 are accepted, with
    // blanks and case ignored. Any other text, such as "3" or an empty setting, falls back to all
    // warnings, so an unreadable value never silences them.
    const struct
    {
        const char* Text;
        TModeWarningPolicy Policy;
    } cases[] = {
        {"band_only", TModeWarningPolicy::mwpBandAndClassOnly},
        {" BAND ", TModeWarningPolicy::mwpBandAndClassOnly},
        {"1", TModeWarningPolicy::mwpBandAndClassOnly},
        {"Disabled", TModeWarningPolicy::mwpDisabled},
        {"off", TModeWarningPolicy::mwpDisabled},
        {"none", TModeWarningPolicy::mwpDisabled},
        {"2", TModeWarningPolicy::mwpDisabled},
        {"", TModeWarningPolicy::mwpAllWarnings},
        {"all", TModeWarningPolicy::mwpAllWarnings},
        {"3", TModeWarningPolicy::mwpAllWarnings},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextToModeWarningPolicy(QString::fromLatin1(c.Text)), c.Policy) << c.Text;
}

TEST(ModelConfig, ProfileDefaults)
{
    // A new profile starts with usable operating defaults but no identity: callsign and name stay
    // empty until the operator enters them. The power is kept as text, the spot age as a number.
    const TOperatorProfile p = TOperatorProfile::CreateDefault();
    EXPECT_EQ(p.LicenseClass, "General");
    EXPECT_EQ(p.LicenseCountry, "United States");
    EXPECT_EQ(p.QslRouting, "LoTW / QRZ / Direct");
    EXPECT_EQ(p.DefaultBand, "20m");
    EXPECT_EQ(p.DefaultMode, "SSB");
    EXPECT_EQ(p.DefaultPowerWatts, "100");
    EXPECT_EQ(p.DistanceUnit, "Imperial");
    EXPECT_EQ(p.SpotMaxAgeMinutes, 10);
    EXPECT_TRUE(p.AutoLookupOnLog && p.IncludeStationInAdif && p.FollowBandConventions && p.ShowControlHints &&
                p.CheckUpdatesOnStartup);
    EXPECT_FALSE(p.SdrFollowsRigConnection);
    EXPECT_EQ(p.ModeWarningPolicy, TModeWarningPolicy::mwpAllWarnings);
    EXPECT_TRUE(p.PrimaryCallsign.isEmpty() && p.FullName.isEmpty() && p.SkippedUpdateVersion.isEmpty());
}

TEST(ModelConfig, LocationTexts)
{
    TTransmitLocation l;
    EXPECT_EQ(l.GetCityStateCountry(), "");
    l.City = " Portland ";
    l.StateProvince = "OR";
    l.Country = "USA";
    EXPECT_EQ(l.GetCityStateCountry(), "Portland, OR, USA");
    // A part made of blanks only is dropped together with its separator.
    l.StateProvince = "  ";
    EXPECT_EQ(l.GetCityStateCountry(), "Portland, USA");
    // A part with a comma or a double quote is quoted; the spacing applies to every comma.
    l.City = "St. John's, East";
    l.Country = "Say \"Hi\"";
    // Inner double quotes are doubled, as in CSV. The space after each comma is added once the
    // parts are joined, so the comma inside the city, which already had one, ends up with two.
    EXPECT_EQ(l.GetCityStateCountry(), "\"St. John's,  East\", \"Say \"\"Hi\"\"\"");

    // The summary grows with what is filled in: name, then the grid in parentheses, then the
    // activity in brackets. The programme name appears only next to a reference, so clearing
    // ActivityRef removes the whole bracket.
    l.Name = " Home ";
    EXPECT_EQ(l.GetShortSummary(), "Home");
    l.GridSquare = " FN31pr ";
    EXPECT_EQ(l.GetShortSummary(), "Home (FN31pr)");
    l.ActivityRef = "K-0001";
    EXPECT_EQ(l.GetShortSummary(), "Home (FN31pr) [K-0001]");
    l.ActivitySig = " POTA ";
    EXPECT_EQ(l.GetShortSummary(), "Home (FN31pr) [POTA K-0001]");
    l.ActivityRef.clear();
    EXPECT_EQ(l.GetShortSummary(), "Home (FN31pr)");
}

TEST(ModelConfig, ServiceCatalogue)
{
    const QVector<TServiceDescriptor> c = GetServiceCatalog();
    // An ASSERT is needed here: the loop below indexes ten entries and would read past the end of
    // a shorter list.
    ASSERT_EQ(c.size(), 10);
    // Code, name, category, default extras, auto-sync, and the paths of the default addresses.
    const struct
    {
        const char* Code;
        const char* Name;
        const char* Category;
        const char* Extra1;
        const char* Extra2;
        bool AutoSync;
        const char* EndpointPath;
        const char* PortalPath;
    } expected[] = {
        {"QRZ", "QRZ.com", "Callbook & Logbook", "", "Primary", true, "/xml/current/", "/edit"},
        {"REPEATERBOOK", "RepeaterBook", "VHF/UHF Repeaters", "50", "2m,70cm", true, "/api/export.php",
         "/wiki/doku.php?id=api"},
        {"WRL", "World Radio League (WRL)", "Cloud Logbook", "", "Default Logbook", true, "/v1", "/"},
        {"HAMQTH", "HamQTH", "Global Callbook", "Quillhaven", "", true, "/xml.php", "/developers.php"},
        {"LOTW", "ARRL Logbook of The World (LoTW)", "QSL Confirmation", "Home QTH", "", true,
         "/lotwuser/lotwreport.adi", "/lotwuser/default"},
        {"EQSL", "eQSL.cc", "Electronic QSL", "", "Regular", true, "/qslcard/importADIF.cfm", "/"},
        {"CLUBLOG", "Club Log", "DXCC & Analytics", "", "Realtime", true, "/realtime.php", "/"},
        {"POTA", "Parks on the Air (POTA)", "Portable Activations", "", "QRP / Portable", true, "/spot/activator", "/"},
        {"SOTA", "Summits on the Air (SOTA)", "Mountain Portable", "W7W", "", true, "/api/spots/50/all", "/"},
        {"APRSFI", "aprs.fi & RadioID", "Telemetry & DMR", "", "", false, "/api/get", "/page/api"},
    };
    // Entries are compared by position, so the order of the catalogue is part of what is tested.
    for (int i = 0; i < 10; ++i) {
        const auto& e = expected[i];
        const TServiceDescriptor& d = c[i];
        SCOPED_TRACE(e.Code);
        EXPECT_EQ(d.ServiceCode, e.Code);
        EXPECT_EQ(d.DisplayName, QString::fromUtf8(e.Name));
        EXPECT_EQ(d.Category, e.Category);
        EXPECT_EQ(d.DefaultExtra1, e.Extra1);
        EXPECT_EQ(d.DefaultExtra2, e.Extra2);
        EXPECT_EQ(d.SupportsAutoSync, e.AutoSync);
        // Only the https scheme and the end of each address are compared; the host in between is
        // not checked here.
        EXPECT_TRUE(d.DefaultEndpointUrl.startsWith("https://") && d.DefaultEndpointUrl.endsWith(e.EndpointPath))
            << d.DefaultEndpointUrl.toStdString();
        EXPECT_TRUE(d.PortalUrl.startsWith("https://") && d.PortalUrl.endsWith(e.PortalPath))
            << d.PortalUrl.toStdString();
        EXPECT_FALSE(d.Description.isEmpty());
        // Each label must have a text even where the service has no default for that field, as
        // with both extras of APRSFI.
        EXPECT_FALSE(d.UsernameLabel.isEmpty() || d.PasswordLabel.isEmpty() || d.ApiKeyLabel.isEmpty() ||
                     d.Extra1Label.isEmpty() || d.Extra2Label.isEmpty() || d.AutoSyncCaption.isEmpty());
    }
    EXPECT_EQ(c[0].UsernameLabel, "QRZ Callsign / Username");
    EXPECT_EQ(c[0].Extra2Label, "Lookup Priority (Primary / Fallback)");
    EXPECT_EQ(c[0].AutoSyncCaption, "Use QRZ XML for Callsign Lookups & Logbook sync");
    EXPECT_EQ(c[9].UsernameLabel, "APRS Callsign-SSID (e.g. W1AW-9)");
    EXPECT_EQ(c[8].PasswordLabel, "SSO Password / Token (Optional)");
    EXPECT_EQ(c[4].Description,
              "Cryptographically signed QSL confirmation system for DXCC, WAS, VUCC, and WPX award credits.");

    EXPECT_EQ(FindServiceDescriptor("pota").ServiceCode, "POTA");
    EXPECT_EQ(FindServiceDescriptor("Sota").DisplayName, "Summits on the Air (SOTA)");
    // An unknown code still yields a descriptor: the trimmed, upper-cased code serves as its name
    // as well. Its empty endpoint sets it apart from the catalogue entries, which all have an
    // https address.
    const TServiceDescriptor unknown = FindServiceDescriptor(" zzz ");
    EXPECT_EQ(unknown.ServiceCode, "ZZZ");
    EXPECT_EQ(unknown.DisplayName, "ZZZ");
    EXPECT_TRUE(unknown.DefaultEndpointUrl.isEmpty());
}

namespace {

// Builds a station record with just the two fields that validation reads in these cases; the
// others keep their defaults.
TStationCallsign Call(const char* ACall, const char* AClass)
{
    TStationCallsign c;
    c.Callsign = QString::fromLatin1(ACall);
    c.LicenseClass = QString::fromLatin1(AClass);
    return c;
}

TTransmitLocation Loc(const char* AName, const char* AGrid)
{
    TTransmitLocation l;
    l.Name = QString::fromLatin1(AName);
    l.GridSquare = QString::fromLatin1(AGrid);
    return l;
}

} // namespace

TEST(ModelConfig, Validation)
{
    TOperatorProfile profile = TOperatorProfile::CreateDefault();
    // Lower case and blanks are deliberate, so that the fallback check further down shows the call
    // being trimmed and upper-cased.
    profile.PrimaryCallsign = " q9prof ";
    // HasCall and HasLoc decide whether the records count at all: the "no record" row passes with
    // an invalid call and class because both come from the profile. Page 0 goes with a callsign or
    // class problem and page 2 with a location problem. If both exist, page 0 wins; a valid setup
    // also reports 0.
    const struct
    {
        const char* Name;
        bool HasCall;
        TStationCallsign CallRec;
        bool HasLoc;
        TTransmitLocation LocRec;
        bool Valid;
        int Page;
        const char* Summary;
    } cases[] = {
        {"all valid", true, Call("q9zzz", "tech"), true, Loc("Home", "fn31pr"), true, 0, ""},
        {"bad call and grid", true, Call("ABC", "Extra"), true, Loc("Home", "FN31P"), false, 0,
         "Station Callsign \"ABC\" is invalid; Grid Square \"FN31P\" is invalid (use 4/6-char Maidenhead, e.g. "
         "CN72ub)."},
        {"no location",
         true,
         Call("Q9ZZZ", "Extra"),
         false,
         {},
         false,
         2,
         "Transmit Location (Grid Square) is not configured."},
        {"no grid", true, Call("Q9ZZZ", "Extra"), true, Loc(" Home ", " "), false, 2,
         "Grid Square is not set for \"Home\"."},
        {"no grid no name", true, Call("Q9ZZZ", "Extra"), true, Loc("", ""), false, 2,
         "Transmit Location Grid Square is not set."},
        {"bad class", true, Call("Q9ZZZ", "Expert"), true, Loc("Home", "FN31"), false, 0,
         "License Class \"Expert\" is invalid."},
        {"record falls back to profile", true, Call(" ", ""), true, Loc("Home", "FN31"), true, 0, ""},
        {"no record", false, Call("XX", "Expert"), true, Loc("Home", "FN31"), true, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto r = ValidateStationConfig(profile, c.HasCall, c.CallRec, c.HasLoc, c.LocRec);
        EXPECT_EQ(r.IsValid, c.Valid);
        EXPECT_EQ(r.SuggestedConfigPageIndex, c.Page);
        EXPECT_EQ(r.SummaryMessage, c.Summary);
    }

    // Each blank field falls back on its own, and the active values come back cleaned: the grid is
    // trimmed and upper-cased, the location name only trimmed.
    const auto fallback = ValidateStationConfig(profile, true, Call("", " "), true, Loc(" Home ", " fn31pr "));
    EXPECT_EQ(fallback.ActiveCallsign, "Q9PROF");
    EXPECT_EQ(fallback.LicenseClass, "General");
    EXPECT_EQ(fallback.ActiveLocationName, "Home");
    EXPECT_EQ(fallback.ActiveGridSquare, "FN31PR");
    EXPECT_TRUE(fallback.CallsignValid && fallback.LicenseClassValid && fallback.GridSquareValid);

    // With nothing configured, all three problems are listed in a fixed order, callsign, class,
    // location, joined by semicolons and closed by one full stop.
    TOperatorProfile empty = TOperatorProfile::CreateDefault();
    empty.LicenseClass.clear();
    const auto none = ValidateStationConfig(empty, false, {}, false, {});
    EXPECT_EQ(none.SummaryMessage, "Station Callsign is not set; License Class is not set; Transmit Location (Grid "
                                   "Square) is not configured.");
    EXPECT_EQ(none.SuggestedConfigPageIndex, 0);
    EXPECT_TRUE(none.ActiveLocationName.isEmpty() && none.ActiveGridSquare.isEmpty());
}

#include "Support.QtPrinters.h"
#include "Model.LocatorSync.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Model::LocatorSync;
using Model::Theme::skInfo;
using Model::Theme::skWarning;

TEST(ModelLocatorSync, SyncComputesOneSideFromTheOther)
{
    const QString need =
        "Enter either a valid 4/6/8-character Grid Square (e.g. FN31pr) or decimal Latitude & Longitude.";
    const struct
    {
        const char* Grid;
        const char* Lat;
        const char* Lon;
        const char* NewGrid;
        const char* NewLat;
        const char* NewLon;
        Model::Theme::TStatusKind Kind;
        const char* Badge;
        QString Text;
    } cases[] = {
        // Coordinates into an empty grid.
        {"", "41.7147", "-72.7272", "FN31pr", "41.7147", "-72.7272", skInfo, "GRID COMPUTED",
         "Computed Maidenhead Grid FN31pr from 41.7147, -72.7272."},
        {"  ", " 0 ", "-0.5", "IJ90sa", " 0 ", "-0.5", skInfo, "GRID COMPUTED",
         "Computed Maidenhead Grid IJ90sa from 0.0000, -0.5000."},
        // The far edges of the globe are still on it.
        {"", "90", "180", "RR99xx", "90", "180", skInfo, "GRID COMPUTED",
         "Computed Maidenhead Grid RR99xx from 90.0000, 180.0000."},
        {"", "-90", "-180", "AA00aa", "-90", "-180", skInfo, "GRID COMPUTED",
         "Computed Maidenhead Grid AA00aa from -90.0000, -180.0000."},
        // A valid grid (4, 6 or 8 characters, any case) wins and replaces coordinates.
        {"FN31pr", "40", "-70", "FN31pr", "41.72917", "-72.70833", skInfo, "COORDS COMPUTED",
         "Computed center coordinates (41.72917, -72.70833) from grid FN31pr."},
        {" fn31 ", "", "", " fn31 ", "41.50000", "-73.00000", skInfo, "COORDS COMPUTED",
         "Computed center coordinates (41.50000, -73.00000) from grid fn31."},
        {"FN31pr44", "abc", "", "FN31pr44", "41.72708", "-72.71250", skInfo, "COORDS COMPUTED",
         "Computed center coordinates (41.72708, -72.71250) from grid FN31pr44."},
        // Zeros with a bad grid: the grid is recomputed from them, empty at 0, 0.
        {"", "0", "0", "", "0", "0", skInfo, "GRID COMPUTED", "Updated Maidenhead Grid  from coordinates."},
        {"XX", "41.7147", "-72.7272", "FN31pr", "41.7147", "-72.7272", skInfo, "GRID COMPUTED",
         "Updated Maidenhead Grid FN31pr from coordinates."},
        // Nothing usable.
        {"ZZ99", "", "", "ZZ99", "", "", skWarning, "ENTER GRID OR LAT/LON", need},
        {"", "41,7", "-72.7", "", "41,7", "-72.7", skWarning, "ENTER GRID OR LAT/LON", need},
        {"", "41.7", "", "", "41.7", "", skWarning, "ENTER GRID OR LAT/LON", need},
        {"", "nan", "inf", "", "nan", "inf", skWarning, "ENTER GRID OR LAT/LON", need},
        // Off the globe there is no locator: not reported as a computed empty grid.
        {"", "90.0001", "10", "", "90.0001", "10", skWarning, "ENTER GRID OR LAT/LON", need},
        {"", "10", "-180.5", "", "10", "-180.5", skWarning, "ENTER GRID OR LAT/LON", need},
        {"FN31", "95", "10", "FN31", "41.50000", "-73.00000", skInfo, "COORDS COMPUTED",
         "Computed center coordinates (41.50000, -73.00000) from grid FN31."},
    };
    for (const auto& c : cases) {
        const TSyncResult r = SyncGridAndCoords(c.Grid, c.Lat, c.Lon);
        SCOPED_TRACE(std::string(c.Grid) + " | " + c.Lat + " | " + c.Lon);
        EXPECT_EQ(r.Grid.toStdString(), c.NewGrid);
        EXPECT_EQ(r.Latitude.toStdString(), c.NewLat);
        EXPECT_EQ(r.Longitude.toStdString(), c.NewLon);
        EXPECT_EQ(r.Kind, c.Kind);
        EXPECT_EQ(r.Badge.toStdString(), c.Badge);
        EXPECT_EQ(r.Text.toStdString(), c.Text.toStdString());
    }
}

TEST(ModelLocatorSync, SaveCompletesOnlyAnEmptySide)
{
    const struct
    {
        const char* Grid;
        double Lat, Lon;
        const char* SavedGrid;
        double SavedLat, SavedLon;
    } cases[] = {
        {"FN31pr", 0, 0, "FN31pr", 41.729166666, -72.708333333},
        {"", 41.7147, -72.7272, "FN31pr", 41.7147, -72.7272},
        {"JO22", 41.7147, -72.7272, "JO22", 41.7147, -72.7272}, // both given: as entered, even disagreeing
        {"ZZ99", 0, 0, "ZZ99", 0, 0},                           // an invalid grid leaves no position
        {"", 0, 0, "", 0, 0},
        {"", 95, 10, "", 95, 10}, // off the globe: no grid to compute
    };
    for (const auto& c : cases) {
        QString grid = c.Grid;
        double lat = c.Lat, lon = c.Lon;
        CompleteOnSave(grid, lat, lon);
        EXPECT_EQ(grid, c.SavedGrid) << c.Grid;
        EXPECT_NEAR(lat, c.SavedLat, 1e-6) << c.Grid;
        EXPECT_NEAR(lon, c.SavedLon, 1e-6) << c.Grid;
    }
}

TEST(ModelLocatorSync, NumberTextsUseAPointWhateverTheLocale)
{
    EXPECT_EQ(ParseNumberText(" -72.7272 "), -72.7272);
    EXPECT_EQ(ParseNumberText("+5"), 5.0);
    for (const char* bad : {"", " ", "41,7", "1.2.3", "12m", "abc", "inf", "-nan", "1e999"})
        EXPECT_FALSE(ParseNumberText(bad).has_value()) << bad;
    EXPECT_EQ(NumberOrZero("letters"), 0.0);
    EXPECT_EQ(NumberOrZero("50.5"), 50.5);

    EXPECT_EQ(CoordinateEditTexts(41.7147, -72.7272).Latitude, "41.71470");
    EXPECT_EQ(CoordinateEditTexts(0, -72.7272).Latitude, "0.00000");
    EXPECT_EQ(CoordinateEditTexts(0, 0).Latitude, "");
    EXPECT_EQ(CoordinateEditTexts(0, 0).Longitude, "");
    EXPECT_EQ(CoordinatesCellText(41.71474, -72.72725), "41.7147, -72.7272"); // half to even
    EXPECT_EQ(CoordinatesCellText(0, 0), "");
    EXPECT_EQ(CoordinatesCellText(0, 1), "0.0000, 1.0000");
    EXPECT_EQ(ElevationEditText(50), "50");
    EXPECT_EQ(ElevationEditText(12.25), "12.2");
    EXPECT_EQ(ElevationEditText(-3.5), "-3.5");
    EXPECT_EQ(ElevationEditText(0), "");
    EXPECT_EQ(ElevationEditText(0.04), "0");
}

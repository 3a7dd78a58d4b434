/*
 * Renders the band-activity window with its map into PNG files, from made-up spots instead of live
 * ones. The sample table is turned into spots and put into the store, where each window finds them
 * when it opens. Every picture builds a new window, waits for the web page to start, sets layout,
 * grouping and map view, and opens the popup of one known spot. Since the map lives in a web page
 * that works asynchronously, the picture is taken only after the page has been polled until it is
 * at rest.
 */
#include "Screenshot.BandActivity.h"

#include "Screenshot.Gallery.h"

#include "Model.ActivityGrid.h"
#include "Storage.BandActivity.h"
#include "View.BandActivityMap.h"
#include "View.SpotMap.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <cstdio>
#include <memory>
#include <exception>

namespace Screenshot {

namespace {

using Model::BandActivity::TBandSpot;

// One spot of the sample table. The reference stays empty for spots that belong to no park or
// summit.
struct TSample
{
    const char* Source;
    const char* Call;
    double KHz;
    const char* Mode;
    double Lat;
    double Lon;
    const char* Ref;
    const char* Location;
    const char* Comment;
};

// Spots over North America and Europe; the first three share a park.
constexpr TSample KSamples[] = {
    {"POTA", "Q9PRK", 14074, "FT8", 44.43, -110.59, "US-0001", "Yellowstone NP", "FT8 from the park"},
    {"POTA", "Q9PRL", 7030, "CW", 44.43, -110.59, "US-0001", "Yellowstone NP", "QRP CW"},
    {"POTA", "Q9PRM", 14285, "SSB", 44.43, -110.59, "US-0001", "Yellowstone NP", "SSB pileup"},
    {"POTA", "Q9AAA", 14062, "CW", 40.71, -74.0, "US-1234", "New York", ""},
    {"SOTA", "Q9SUM", 7185, "SSB", 39.55, -105.1, "W0C/FR-001", "Colorado", "on summit"},
    {"DX Cluster", "Q7DX", 21074, "FT8", 51.5, -0.12, "", "England", "-12 dB"},
    {"DX Cluster", "Q6ABC", 18100, "FT8", 48.85, 2.35, "", "France", "+05 dB"},
    {"POTA", "Q9TX", 14250, "SSB", 30.27, -97.74, "US-2345", "Texas", "portable"},
    {"SOTA", "Q5ALP", 10118, "CW", 46.56, 8.0, "HB/BE-001", "Switzerland", "22 WPM"},
    {"FreeDV", "Q9FDV", 14236, "FREEDV", 47.6, -122.3, "", "Washington", "RADE"},
    {"POTA", "Q9CA", 28400, "SSB", 34.05, -118.24, "US-3456", "California", ""},
    {"DX Cluster", "Q4JA", 50313, "FT8", 35.68, 139.69, "", "Japan", "Es opening"},
    {"POTA", "Q9FL", 7074, "FT8", 25.76, -80.19, "US-4567", "Florida", ""},
    {"POTA", "Q9GA", 3573, "FT8", 33.75, -84.39, "US-5678", "Georgia", ""},
    {"SOTA", "Q9VT", 144200, "SSB", 44.54, -72.81, "W1V/VT-001", "Vermont", ""},
    {"DX Cluster", "Q3DL", 14010, "CW", 52.52, 13.4, "", "Germany", "28 WPM"},
    {"POTA", "Q9OH", 21300, "SSB", 39.96, -82.99, "US-6789", "Ohio", ""},
    {"POTA", "Q9MI", 14070, "PSK31", 42.33, -83.05, "US-7890", "Michigan", ""},
    {"DX Cluster", "Q2VK", 24915, "FT8", -33.87, 151.21, "", "Australia", ""},
    {"POTA", "Q9AZ", 18130, "SSB", 33.45, -112.07, "US-8901", "Arizona", ""},
};

// Goes through the 20 samples twice to get 40 spots. The second round gets "/P" on the call, 3 kHz
// more and a shifted position, so it does not repeat the first: index 20 is Q9PRK/P on 14077 kHz
// at 45.73, -109.29.
QList<TBandSpot> SampleSpots()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<TBandSpot> spots;
    for (int i = 0; i < 40; ++i) {
        const TSample& t = KSamples[i % std::size(KSamples)];
        TBandSpot s;
        s.Source = QString::fromLatin1(t.Source);
        s.Callsign = QString::fromLatin1(t.Call);
        s.FrequencyKHz = t.KHz + (i >= int(std::size(KSamples)) ? 3 : 0);
        s.Mode = QString::fromLatin1(t.Mode);
        if (i >= int(std::size(KSamples)))
            s.Callsign += QStringLiteral("/P");
        // Ages are counted back from now, from 5 s for the first spot to 17 * 39 + 5 = 668 s for
        // the last, about 11 minutes. They keep the spots recent whenever the program runs.
        s.SpotTimeUTC = now.addSecs(-17 * i - 5);
        s.FetchedAtUTC = now;
        // The second round sits a little away from the first.
        const double shift = i >= int(std::size(KSamples)) ? 1.3 : 0;
        s.Latitude = t.Lat + shift;
        s.Longitude = t.Lon + shift;
        s.HasCoords = true;
        s.Reference = QString::fromLatin1(t.Ref);
        s.LocationName = QString::fromLatin1(t.Location);
        s.Comments = QString::fromLatin1(t.Comment);
        s.Spotter = QStringLiteral("Q9SPT");
        // Comes after the raw fields are set, since it works out further fields from them.
        s.FinalizeDerivedFields();
        spots << s;
    }
    return spots;
}

// Runs events until ADone holds (at most 30 s).
template <typename F> bool PumpUntil(F&& ADone)
{
    QElapsedTimer t;
    t.start();
    while (!ADone() && t.elapsed() < 30000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    // The condition is asked once more after the loop, so one that came true during the last round
    // of events still counts. It is therefore evaluated at least twice and has to bear repeating.
    return ADone();
}

// Waits until the page has run every operation sent so far, painted twice since
// and ended any pan and fade, so the picture shows them.
bool SettlePage(View::BandActivity::TSpotMapView* AMap)
{
    if (!AMap || !AMap->WebView())
        return false;
    // The page's answers arrive through callbacks that may still be pending when this function has
    // given up and returned. Each callback shares ownership of the flag, so a late one does not
    // write to a dead local.
    auto painted = std::make_shared<bool>(false);
    // The flag is cleared first, so that an earlier call's result does not count. Of the two
    // nested frame requests, the inner one runs at the start of the second frame, when the first
    // has already been produced.
    AMap->WebView()->page()->runJavaScript(
        QStringLiteral("window.__shotPainted=false;requestAnimationFrame(function(){requestAnimationFrame("
                       "function(){window.__shotPainted=true;});});"));
    // Each round sends the question again, runs events for up to 50 ms and reads the latest answer
    // to have arrived. The page is at rest when the flag is set, no pan is running and a popup, if
    // there is one, has reached full opacity.
    const bool ok = PumpUntil([&] {
        AMap->WebView()->page()->runJavaScript(QStringLiteral("(function(){var p=document.querySelector('.leaflet-popup');"
                           "return window.__shotPainted && !(map._panAnim && map._panAnim._inProgress) &&"
                           " (!p || getComputedStyle(p).opacity === '1');})()"),
                                               [painted](const QVariant& AValue) { *painted = AValue.toBool(); });
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        return *painted;
    });
    // The painted frame still has to reach the widget, which takes a while on a
    // busy machine.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 1500)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    // The fixed wait above runs even when the polling timed out. Render does not look at this
    // result and saves the picture either way.
    return ok;
}

bool Render(const QString& AFolder, bool AIsDark, const QString& AName, QSize ASize, bool ASideBySide, bool AGrouped)
{
    // The interval is an hour, so the tick does not fire in the middle of a picture. The timer is
    // declared before the window, which is given its address, and so outlives it.
    QTimer tick;
    tick.setInterval(3600 * 1000);
    View::BandActivity::TBandActivityForm form;
    View::BandActivity::TBandActivityOptions options;
    // A class that leaves the 14.010 MHz CW spot outside its privileges.
    options.Arguments = {QStringLiteral("-testclass"), QStringLiteral("General")};
    Service::BandActivity::TBandActivityFeedOptions feeds;
    // The web feeds lead to the local machine instead of the live services, so real spots do not
    // mix with the samples.
    feeds.PotaBaseUrl = feeds.SotaBaseUrl = feeds.DxClusterBaseUrl = QStringLiteral("http://127.0.0.1:9");
    feeds.FreeDvHost.clear();
    options.Feeds = feeds;
    // Messages are swallowed, because a message box would wait for a click that nobody gives in an
    // unattended run.
    options.ShowMessage = [](const QString&) {};
    options.MapTileAddress = QString(); // tile-less: markers and captions on the ground
    form.AttachDependencies(&tick, nullptr, options);
    View::BandActivity::TBandActivityController& c = *form.Controller();
    // The handler only flips the layout, so it is called just when the current one differs from
    // the one wanted.
    if (c.Map().IsSideBySide() != ASideBySide)
        c.Map().HandleToggleLayoutClick();
    form.ApplyTheme(AIsDark);
    form.resize(ASize);
    form.OpenWindow();
    // A map that does not start is reported, but the picture is still taken with whatever the
    // window shows.
    if (!PumpUntil([&c] { return c.Map().IsMapReady(); }))
        std::fprintf(stderr, "screenshot: band-activity map did not start\n");
    c.Map().ApplyLayout();
    auto* map = form.findChild<View::BandActivity::TSpotMapView*>(QStringLiteral("mapBandActivity"));
    // Grouping is done before the rows are searched below, because it changes which row a spot is
    // in.
    if (AGrouped)
        c.Grid().HandleGroupByColumn(Model::ActivityGrid::FindActivityColumn(QStringLiteral("band")));
    // A view over North America where captions show, and the park's popup open.
    if (map) {
        map->SetCenter(42.0, -100.0);
        map->SetZoom(5);
    }
    const QList<TBandSpot> spots = c.GetFilteredSpots();
    for (int row = 0; row < form.findChild<QTableView*>(QStringLiteral("gridBandActivity"))->model()->rowCount();
         ++row) {
        // A row's number is not a spot's number, so it is translated first, and a negative result
        // means the row stands for no spot. The exact comparison passes over Q9PRK/P from the
        // second round, so the same spot is chosen in each picture.
        const int spot = c.Grid().SpotIndexOfRow(row);
        if (spot >= 0 && spots[spot].Callsign == QLatin1String("Q9PRK")) {
            c.Grid().HandleGridCellClick(row);
            break;
        }
    }
    // The popup pans the map (animated) to bring itself into view.
    SettlePage(map);
    const bool ok = SaveWithPopups(form, AFolder, AName);
    form.CloseWindow();
    return ok;
}

} // namespace

// Makes the four pictures of one theme: two sizes, the grouped list and the map beside the list.
// The results are joined with &=, which does not short-circuit, so one failed picture does not
// keep the others from being made.
bool SaveBandActivityWindow(const QString& AFolder, bool AIsDark)
{
    try {
        {
            Storage::TBandActivityStorage store{QString()};
            // Samples are added only when the store has no recent spots, so a call for the other
            // theme soon after uses the same ones. The inner block closes this store before the
            // first window opens.
            if (store.GetRecentSpots(15).isEmpty())
                store.SaveSpots(SampleSpots());
        }
        const QString theme = AIsDark ? QStringLiteral("dark") : QStringLiteral("light");
        bool ok = Render(AFolder, AIsDark, QStringLiteral("bandactivity-1280-%1.png").arg(theme), QSize(1280, 800),
                         false, false);
        ok &= Render(AFolder, AIsDark, QStringLiteral("bandactivity-1024-%1.png").arg(theme), QSize(1024, 620), false,
                     false);
        ok &= Render(AFolder, AIsDark, QStringLiteral("bandactivity-grouped-%1.png").arg(theme), QSize(1280, 800),
                     false, true);
        ok &= Render(AFolder, AIsDark, QStringLiteral("bandactivity-side-%1.png").arg(theme), QSize(1280, 800), true,
                     false);
        return ok;
    } catch (const std::exception& e) {
        // An exception ends this theme's remaining pictures, but it is reported as a plain failure
        // and does not reach the caller.
        std::fprintf(stderr, "screenshot: band-activity window: %s\n", e.what());
        return false;
    }
}

} // namespace Screenshot

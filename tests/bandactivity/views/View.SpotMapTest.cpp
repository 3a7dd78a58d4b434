// The band-activity map page in Qt WebEngine, checked inside the page: markers
// at their plotted positions in band colours, popups whose spot texts stay text,
// captions by zoom and the escaping of the caption script, clicks on markers,
// captions and the map that reach the controller and the grid, and the request
// filter that lets only our resources and the tile address through.
#include "Model.BandActivityMap.h"
#include "Model.Theme.h"
#include "Storage.BandActivity.h"
#include "Support.HttpServer.h"
#include "Support.Pump.h"
#include "Support.TempDataDir.h"
#include "Theme.Manager.h"
#include "View.BandActivityMap.h"
#include "View.SpotMap.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <cmath>
#include <numbers>

namespace {

using namespace View::BandActivity;
namespace G = Model::ActivityGrid;
namespace M = Model::BandActivityMap;
using namespace std::chrono_literals;

// A loaded two-core machine starts a web engine slowly: every wait is generous.
constexpr auto KWait = 30s;

// Builds a spot that is one minute old whenever the test runs. The callsign, frequency and place
// vary by argument, while the source, mode and reference are the same for every spot.
// FinalizeDerivedFields comes last because it works from the fields set above it.
TBandSpot MapSpot(const char* ACall, double AKHz, double ALat, double ALon, bool ACoords = true)
{
    TBandSpot s;
    s.Source = QStringLiteral("POTA");
    s.Callsign = QString::fromUtf8(ACall);
    s.FrequencyKHz = AKHz;
    s.Mode = QStringLiteral("FT8");
    s.SpotTimeUTC = QDateTime::currentDateTimeUtc().addSecs(-60);
    s.FetchedAtUTC = QDateTime::currentDateTimeUtc();
    s.Latitude = ALat;
    s.Longitude = ALon;
    s.HasCoords = ACoords;
    s.Reference = QStringLiteral("US-0001");
    s.FinalizeDerivedFields();
    return s;
}

// Degrees of longitude per pixel at a zoom (256-pixel tiles).
double LonPerPixel(int AZoom)
{
    // The world is 256 * 2^zoom pixels wide. At zoom 8 that is 65536 pixels, so one pixel covers
    // 360 / 65536, or about 0.0055 degrees.
    return 360.0 / (256.0 * std::ldexp(1.0, AZoom));
}

// Drives the real form over a temporary data directory and looks at the result from two sides: the
// C++ view and controller, and scripts run in the page. Members are destroyed in reverse order, so
// the form goes first, while the timer it was given and the data directory still exist.
struct SpotMapPage : ::testing::Test
{
    Support::TTempDataDir Data;
    QTimer Tick;
    std::unique_ptr<TBandActivityForm> Form;

    // With an interval of an hour, no timeout can fall inside a test if the form starts the timer.
    void SetUp() override { Tick.setInterval(3600 * 1000); }

    // Saves the spots before the form exists, so that the form finds them in storage when it
    // opens. The inner scope closes the store first. The function has to return void because the
    // ASSERT macros leave it with a plain return.
    void Open(const QList<TBandSpot>& ASpots, const QString& ATiles = QString())
    {
        {
            Storage::TBandActivityStorage store{QString()};
            store.SaveSpots(ASpots);
        }
        Form = std::make_unique<TBandActivityForm>();
        TBandActivityOptions options;
        Service::BandActivity::TBandActivityFeedOptions feeds;
        // The feeds point at the loopback address, so their requests stay on this machine and
        // bring in no spots beyond those given by the test.
        feeds.PotaBaseUrl = feeds.SotaBaseUrl = feeds.DxClusterBaseUrl = QStringLiteral("http://127.0.0.1:9");
        feeds.FreeDvHost.clear();
        options.Feeds = feeds;
        options.ShowMessage = [](const QString&) {};
        options.MapTileAddress = ATiles;
        Form->AttachDependencies(&Tick, nullptr, options);
        Form->resize(1280, 800);
        Form->OpenWindow();
        ASSERT_TRUE(Support::PumpUntil([this] { return C().Map().IsMapReady(); }, KWait)) << "the map page did not start";
        // A ready map does not yet mean drawn markers, so this also waits until the page holds as
        // many markers as the view has listed.
        ASSERT_TRUE(WaitJs(QStringLiteral("Object.keys(qhMarkers).length === %1").arg(Map()->Markers().size())));
    }

    TBandActivityController& C() const { return *Form->Controller(); }
    TSpotMapView* Map() const { return Form->findChild<TSpotMapView*>(QStringLiteral("mapBandActivity")); }
    QTableView* Grid() const { return Form->findChild<QTableView*>(QStringLiteral("gridBandActivity")); }
    // Qt WebEngine takes mouse input in an inner widget, which the view exposes as its focus
    // proxy. Events sent to the view itself would not reach the page.
    QWidget* Input() const { return Map()->WebView()->focusProxy(); }

    // The value of a script in the page, after every operation sent before it.
    QVariant Js(const QString& AScript) const
    {
        // The answer comes later through the event loop, possibly after the wait has given up, so
        // the callback shares ownership of the result instead of referring to a local. The
        // optional tells a script that returned undefined, an invalid QVariant, from one that has
        // not answered yet.
        auto result = std::make_shared<std::optional<QVariant>>();
        Map()->WebView()->page()->runJavaScript(AScript, [result](const QVariant& AValue) { *result = AValue; });
        EXPECT_TRUE(Support::PumpUntil([result] { return result->has_value(); }, KWait)) << AScript.toStdString();
        return result->value_or(QVariant());
    }
    QJsonArray JsList(const QString& AExpression) const
    {
        // The value crosses as one JSON string and is parsed here. If the script throws or yields
        // something other than an array, the result is an empty array, so callers notice it by the
        // size.
        return QJsonDocument::fromJson(Js(QStringLiteral("JSON.stringify(%1)").arg(AExpression)).toString().toUtf8())
            .array();
    }
    bool WaitJs(const QString& ACondition) const
    {
        // Each poll is a full round trip to the page. A condition that throws gives an invalid
        // value, which counts as false and is tried again.
        return Support::PumpUntil([&] { return Js(ACondition).toBool(); }, KWait);
    }
    QStringList Captions() const
    {
        // Reads the callsigns of the captions now in the page. They are sorted because their order
        // in the document carries no meaning here, so expected lists must be sorted too.
        QStringList calls;
        for (const QJsonValue& v : JsList(QStringLiteral(
                 "Array.from(document.querySelectorAll('.qm-cap-call')).map(function(e){return e.textContent;})")))
            calls << v.toString();
        calls.sort();
        return calls;
    }
    // The centre of a page element in the view, found by a script expression.
    QPoint CentreOf(const QString& AElement) const
    {
        // The rectangle is relative to the page's viewport and is used directly as widget
        // coordinates, which holds as long as the page is neither scrolled nor scaled.
        const QJsonArray r = JsList(QStringLiteral("(function(){var r=(%1).getBoundingClientRect();"
                                                   "return [r.left+r.width/2, r.top+r.height/2];})()")
                                        .arg(AElement));
        // An element that was not found makes the script throw, and the empty array then becomes
        // the null point (0, 0).
        return r.size() == 2 ? QPoint(int(std::lround(r[0].toDouble())), int(std::lround(r[1].toDouble()))) : QPoint();
    }
    void Click(const QPoint& AAt) const
    {
        // These calls return before the page has dealt with the click, so callers wait for its
        // effect instead of checking at once.
        QTest::mouseMove(Input(), AAt);
        QTest::mousePress(Input(), Qt::LeftButton, {}, AAt);
        QTest::mouseRelease(Input(), Qt::LeftButton, {}, AAt);
    }
    int IndexOf(const QString& ACall) const
    {
        // The index counts in the controller's filtered list, whose order need not be the one
        // passed to Open. That is why tests look spots up by callsign instead of using fixed
        // numbers.
        const QList<TBandSpot> spots = C().GetFilteredSpots();
        for (qsizetype i = 0; i < spots.size(); ++i)
            if (spots[i].Callsign == ACall)
                return int(i);
        return -1;
    }
    QString MarkerIdOf(const QString& ACall) const
    {
        // The callsign must be in the filtered list, because its index is used unchecked. The spot
        // key links a spot to its marker, and a spot without a marker gives an empty id.
        const QString key = C().GetFilteredSpots()[IndexOf(ACall)].SpotKey;
        for (const TMapMarker& m : Map()->Markers())
            if (m.SpotKey == key)
                return m.Id;
        return {};
    }
    QString CallOfRow(int ARow) const
    {
        // A row that stands for no spot has a negative index and gives an empty string, so it
        // cannot match a callsign by accident.
        const int spot = C().Grid().SpotIndexOfRow(ARow);
        return spot < 0 ? QString() : C().GetFilteredSpots()[spot].Callsign;
    }
};

TEST_F(SpotMapPage, MarkersSitAtTheirPlottedPositionsInBandColours)
{
    // Three spots at one park (spread apart), one elsewhere, one without a place.
    Open({MapSpot("Q9P1", 14074, 45.0, 9.0), MapSpot("Q9P2", 7074, 45.0, 9.0), MapSpot("Q9P3", 21074, 45.0, 9.0),
          MapSpot("Q9FAR", 3573, 48.2, 16.4), MapSpot("Q9NONE", 14030, 0, 0, false)});
    const QList<TBandSpot> spots = C().GetFilteredSpots();
    // The expected places come from the same spreading function, run over the controller's own
    // list, so plotted[i] belongs to spots[i].
    const std::vector<M::TPlotted> plotted = M::SpreadPositions(spots);
    // Five spots were saved, but the one without coordinates gets no marker.
    ASSERT_EQ(Map()->Markers().size(), 4);

    // For each marker, dx is the distance from the pin's horizontal centre to the point where the
    // map draws its position, and dy is the distance from the pin's bottom edge to that point.
    const QJsonArray page = JsList(QStringLiteral(
        "Object.keys(qhMarkers).map(function(k){var m=qhMarkers[k],ll=m.getLatLng(),el=m.getElement();"
        "var r=el.getBoundingClientRect(),c=map.latLngToContainerPoint(ll);"
        "return {id:k,lat:ll.lat,lng:ll.lng,fill:el.querySelector('path').getAttribute('fill'),"
        "dx:r.left+r.width/2-c.x,dy:r.bottom-c.y};})"));
    ASSERT_EQ(page.size(), 4);
    for (const QJsonValue& v : page) {
        const QJsonObject m = v.toObject();
        // The page's key order is not relied upon. A marker is matched by id, and then its spot by
        // key, to reach the right plotted position.
        const auto marker = std::find_if(Map()->Markers().begin(), Map()->Markers().end(),
                                         [&](const TMapMarker& AM) { return AM.Id == m["id"].toString(); });
        ASSERT_NE(marker, Map()->Markers().end());
        int i = -1;
        for (qsizetype k = 0; k < spots.size(); ++k)
            if (spots[k].SpotKey == marker->SpotKey)
                i = int(k);
        ASSERT_GE(i, 0);
        const std::string call = spots[i].Callsign.toStdString();
        EXPECT_NEAR(m["lat"].toDouble(), plotted[std::size_t(i)].Latitude, 1e-9) << call;
        EXPECT_NEAR(m["lng"].toDouble(), plotted[std::size_t(i)].Longitude, 1e-9) << call;
        // Both sides are compared as text, so the page must carry the colour exactly as
        // QColor::name writes it, a lower-case #rrggbb.
        EXPECT_EQ(m["fill"].toString(),
                  Theme::Manager::ToQColor(Model::Theme::GetBandAccentColor(spots[i].Band)).name())
            << call;
        // The pin's point stands on the position.
        EXPECT_LE(std::fabs(m["dx"].toDouble()), 1.0) << call;
        // The vertical check uses the bottom edge because the pin's tip marks the place. One pixel
        // of slack covers rounding to whole pixels.
        EXPECT_LE(std::fabs(m["dy"].toDouble()), 1.0) << call;
    }
    EXPECT_NE(plotted[1].Latitude, plotted[0].Latitude) << "the second spot at the park is spread";
}

TEST_F(SpotMapPage, PopupShowsSpotTextsAsTextAndCaptionScriptKeepsCallsignsInside)
{
    TBandSpot tricky = MapSpot("Q9<B", 7074, 48.2, 16.4);
    tricky.Comments = QStringLiteral("<img src=x onerror=alert(1)>");
    // A callsign that would end the script string and the script element.
    TBandSpot hostile = MapSpot("Q9X", 14074, 48.3, 17.0);
    // The callsign is replaced after MapSpot has finished, so whatever was derived there came from
    // the plain Q9X.
    hostile.Callsign = QStringLiteral("Q9\");window.__qhBroken=1;//</script>'\\");
    Open({tricky, hostile});
    // There are two spots, so the index that is not Q9<B must be the other one. Its callsign is
    // read back to compare the captions with the text the controller really holds.
    const QString breaker = C().GetFilteredSpots()[IndexOf(QStringLiteral("Q9<B")) == 0 ? 1 : 0].Callsign;
    // If storage had altered the quote or the closing tag, the checks below would pass without
    // testing anything.
    ASSERT_TRUE(breaker.contains(QStringLiteral("\");")) && breaker.contains(QStringLiteral("</script>")));
    // The centre lies midway between the longitudes 16.4 and 17.0. At zoom 9 a pixel is about
    // 0.00275 degrees, so each pin stands some 109 pixels to its side, and both are in view.
    Map()->SetCenter(48.2, 16.7);
    Map()->SetZoom(9);

    QStringList expected{breaker, QStringLiteral("Q9<B")};
    expected.sort();
    EXPECT_EQ(Captions(), expected) << "both shown, as text";
    EXPECT_TRUE(Js(QStringLiteral("typeof window.__qhBroken === 'undefined'")).toBool());
    EXPECT_EQ(Js(QStringLiteral("window.__qmCapItems.length")).toInt(), 2) << "the caption script ran whole";

    // A click on the marker opens the popup: the comment shows literally and the
    // page holds no img element at all.
    Click(CentreOf(QStringLiteral("qhMarkers['%1'].getElement()").arg(MarkerIdOf(QStringLiteral("Q9<B")))));
    // The selection changes in the controller only after the click has travelled from the page to
    // C++, so this proves the way out before the popup is looked for.
    ASSERT_TRUE(Support::PumpUntil([&] { return C().SelectedSpotIndex() == IndexOf(QStringLiteral("Q9<B")); }, KWait));
    ASSERT_TRUE(WaitJs(QStringLiteral("!!document.querySelector('.leaflet-popup-content')")));
    const QString text = Js(QStringLiteral("document.querySelector('.leaflet-popup-content').textContent")).toString();
    EXPECT_TRUE(text.contains(QStringLiteral("<img src=x onerror=alert(1)>"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Q9<B")));
    // Finding the literal tag in the text shows that nothing was dropped, and the absence of img
    // elements shows that it was not parsed as markup. The count covers the whole page, so map
    // tiles, which Leaflet draws as img elements, would upset it.
    EXPECT_EQ(Js(QStringLiteral("document.querySelectorAll('img').length")).toInt(), 0);
    EXPECT_FALSE(C().Map().ActivePopupId().isEmpty());

    // A click on empty map closes it.
    Click(QPoint(8, Input()->height() - 8));
    EXPECT_TRUE(WaitJs(QStringLiteral("!document.querySelector('.leaflet-popup')")));
}

TEST_F(SpotMapPage, CaptionsHideBelowZoomFiveAndThinOutBelowNine)
{
    // At zoom 8: B lies 100 px right of and 10 px below A; C far from both.
    const double lat = 45.0;
    // 100 pixels at zoom 8 are about 0.549 degrees of longitude.
    const double dLon = 100 * LonPerPixel(8);
    // In the Mercator projection a pixel covers fewer degrees of latitude than of longitude, by
    // the cosine of the latitude. At 45 degrees, 10 pixels are 10 * 0.00549 * 0.707, or about
    // 0.039 degrees.
    const double dLat = 10 * LonPerPixel(8) * std::cos(lat * std::numbers::pi / 180);
    // At zoom 8, C comes out about 182 pixels left of A and 39 pixels above it, clear of both
    // other captions.
    Open({MapSpot("Q9CA", 14074, lat, 9.0), MapSpot("Q9CB", 14075, lat - dLat, 9.0 + dLon),
          MapSpot("Q9CC", 14076, lat + 0.15, 8.0)});
    Map()->SetCenter(lat, 8.8);
    struct TCase
    {
        int Zoom;
        QStringList Shown;
    };
    // One zoom step doubles the distances: at 9, B lies 200 pixels right of and 20 below A, and
    // its caption fits again. At 8 it gives way to A, and at 4 no caption is shown.
    const TCase cases[] = {
        {4, {}},
        {8, {"Q9CA", "Q9CC"}},
        {9, {"Q9CA", "Q9CB", "Q9CC"}},
    };
    for (const TCase& c : cases) {
        Map()->SetZoom(c.Zoom);
        // No wait is needed after SetZoom, because the script's answer comes after the operations
        // sent before it.
        EXPECT_EQ(Captions(), c.Shown) << "zoom " << c.Zoom;
        EXPECT_EQ(Js(QStringLiteral("document.querySelectorAll('.qh-pin').length")).toInt(), 3) << "markers stay";
    }

    // The selected spot (a grid click) is placed first and never thinned out.
    Map()->SetZoom(8);
    C().Grid().HandleGridCellClick(C().Grid().RowOfSpotIndex(IndexOf(QStringLiteral("Q9CB"))));
    // A and B still collide at this zoom, so with B placed first it is now A that loses its
    // caption.
    EXPECT_EQ(Captions(), (QStringList{"Q9CB", "Q9CC"}));
}

TEST_F(SpotMapPage, MarkerAndCaptionClicksSelectTheGridRowExpandingGroups)
{
    // The three frequencies lie in three different bands, so grouping by band puts each spot in a
    // group of its own.
    Open({MapSpot("Q9A", 14074, 45.0, 9.0), MapSpot("Q9B", 7074, 45.0, 11.0), MapSpot("Q9C", 21074, 45.0, 13.0)});
    C().Grid().HandleGroupByColumn(G::FindActivityColumn(QStringLiteral("band")));
    Form->findChild<QPushButton*>(QStringLiteral("btnBaCollapseAll"))->click();
    ASSERT_EQ(Grid()->model()->rowCount(), 3) << "three band groups, collapsed";
    // At zoom 7 a pixel is about 0.011 degrees, so markers two degrees apart stand some 182 pixels
    // from each other and all three captions have room.
    Map()->SetCenter(45.0, 11.0);
    Map()->SetZoom(7);
    ASSERT_EQ(Captions(), (QStringList{"Q9A", "Q9B", "Q9C"}));

    // The caption is matched by how its text begins, because the outer element's text may hold
    // more than the callsign.
    Click(CentreOf(QStringLiteral("Array.from(document.querySelectorAll('.qm-cap')).find(function(e){"
                                  "return e.textContent.indexOf('Q9B')===0;})")));
    ASSERT_TRUE(Support::PumpUntil([&] { return C().SelectedSpotIndex() == IndexOf(QStringLiteral("Q9B")); }, KWait))
        << "a caption click is a marker click";
    // Three group rows plus one spot row in each make six.
    EXPECT_EQ(Grid()->model()->rowCount(), 6) << "groups expanded";
    EXPECT_EQ(CallOfRow(Grid()->currentIndex().row()), QStringLiteral("Q9B"));
    EXPECT_TRUE(WaitJs(QStringLiteral("!!document.querySelector('.leaflet-popup-content')")));

    // Collapsing again makes the marker click expand the groups itself, instead of profiting from
    // the caption click before it.
    Form->findChild<QPushButton*>(QStringLiteral("btnBaCollapseAll"))->click();
    Click(CentreOf(QStringLiteral("qhMarkers['%1'].getElement()").arg(MarkerIdOf(QStringLiteral("Q9C")))));
    ASSERT_TRUE(Support::PumpUntil([&] { return C().SelectedSpotIndex() == IndexOf(QStringLiteral("Q9C")); }, KWait));
    EXPECT_EQ(Grid()->model()->rowCount(), 6);
    EXPECT_EQ(CallOfRow(Grid()->currentIndex().row()), QStringLiteral("Q9C"));
}

TEST_F(SpotMapPage, OnlyOurResourcesAndTheTileAddressAreFetched)
{
    // One server plays the tile host and the other any foreign host. Both record what reaches
    // them, so a blocked request shows up as a missing record.
    Support::THttpServer tiles;
    Support::THttpServer other;
    Open({MapSpot("Q9A", 14074, 45.0, 9.0)}, tiles.BaseUrl() + QStringLiteral("/tiles/{z}/{x}/{y}.png"));
    // This is the map's own request, made from the template, so the filter is known to let real
    // tiles through before the probes start.
    ASSERT_TRUE(Support::PumpUntil([&] { return !tiles.Requests().isEmpty(); }, KWait)) << "no tile was asked for";

    // A fetch elsewhere, one of the tile host outside the tile pattern, and one
    // that fits the pattern (which must get through).
    Js(QStringLiteral("window.__probes=[];"
                      "['%1/probe','%2/other.js','%2/tiles/1/0/1.png'].forEach(function(u,i){"
                      "fetch(u,{mode:'no-cors'}).then(function(){window.__probes[i]='loaded';},"
                      "function(){window.__probes[i]='failed';});});")
           .arg(other.BaseUrl(), tiles.BaseUrl()));
    // Each probe writes to its own index, so the order in which they settle does not matter. The
    // filter skips the slots still unset, and the length reaches 3 only when all have settled.
    ASSERT_TRUE(WaitJs(QStringLiteral("window.__probes.filter(function(p){return !!p;}).length === 3")));
    // With no-cors a fetch resolves for any answer from the server, even an error status, so a
    // failure here means that the request itself was stopped.
    EXPECT_EQ(JsList(QStringLiteral("window.__probes")), (QJsonArray{"failed", "failed", "loaded"}));
    // The record shows that the request never arrived, which a failed fetch alone would not prove.
    EXPECT_TRUE(other.Requests().isEmpty());
    for (const Support::THttpRequestRecord& r : tiles.Requests()) {
        EXPECT_TRUE(r.Path.startsWith("/tiles/")) << r.Path.toStdString();
        EXPECT_TRUE(r.UserAgent.startsWith("Quillhaven/1.0")) << r.UserAgent.toStdString();
    }

    // The same rule as a table.
    const QString osm = M::DefaultTileAddress();
    // A null Template selects the default address, and any other value is passed as it stands. The
    // default admits only its own scheme, host and path shape, so a query, plain http or a longer
    // host name is refused. In the template with placeholders, {s} stands for a single label: b
    // matches, a.b does not. {r} may be @2x.
    const struct
    {
        const char* Url;
        const char* Template;
        bool Allowed;
    } cases[] = {
        {"qrc:/spotmap/leaflet/leaflet.js", "", true},
        {"https://tile.openstreetmap.org/5/9/12.png", nullptr, true},
        {"https://tile.openstreetmap.org/5/9/12.png?x=1", nullptr, false},
        {"https://tile.openstreetmap.org/leaflet.js", nullptr, false},
        {"https://tile.openstreetmap.org.evil.test/5/9/12.png", nullptr, false},
        {"http://tile.openstreetmap.org/5/9/12.png", nullptr, false},
        {"https://b.tile.example/3/1/2@2x.png", "https://{s}.tile.example/{z}/{x}/{y}{r}.png", true},
        {"https://a.b.tile.example/3/1/2.png", "https://{s}.tile.example/{z}/{x}/{y}{r}.png", false},
        {"https://tile.openstreetmap.org/5/9/12.png", "", false},
        {"file:///etc/passwd", nullptr, false},
        {"data:text/html,hi", nullptr, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(M::IsAllowedMapRequest(QUrl(QString::fromLatin1(c.Url)),
                                         c.Template ? QString::fromLatin1(c.Template) : osm),
                  c.Allowed)
            << c.Url << " with " << (c.Template ? c.Template : "the default");
}

} // namespace

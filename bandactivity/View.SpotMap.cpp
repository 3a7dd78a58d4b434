/*
 * Hosts a web page as a map and talks to it in both directions. The first show starts the engine
 * and loads the page; its "MapInitialized" event, arriving through the bridge, sets FInitialized,
 * and until then Run drops scripts instead of queuing them. Calls to the page become script text
 * built by Call and sent by Run, while page events go from postEvent to HandlePageEvent and on to
 * the owner's callbacks. The marker list is kept here and sent whole, once per outermost update. A
 * reload empties it, so the owner should fill the map from OnInitialized.
 */
#include "View.SpotMap.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLoggingCategory>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

namespace View::BandActivity {

namespace {

Q_LOGGING_CATEGORY(lcSpotMap, "quillhaven.bandactivity.map")

namespace M = Model::BandActivityMap;

} // namespace

// Lets through our resources and the tile address's tiles, nothing else.
class TMapRequestFilter : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    // LoadPage sets this before each load, so the page's tile requests are judged by the address
    // that page was given.
    QString TileAddress;

    void interceptRequest(QWebEngineUrlRequestInfo& AInfo) override
    {
        if (M::IsAllowedMapRequest(AInfo.requestUrl(), TileAddress))
            return;
        // The query and user info are left out of the log, since a tile address may carry an
        // access key there.
        qCInfo(lcSpotMap).noquote() << "blocked a request of the map page:"
                                    << AInfo.requestUrl().toDisplayString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);
        AInfo.block(true);
    }
};

namespace {

// The page's own console goes to our log (scripts of the page only).
class TMapPage : public QWebEnginePage
{
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& AMessage, int ALine,
                                  const QString& ASource) override
    {
        qCDebug(lcSpotMap).noquote() << "page:" << ASource << ALine << AMessage;
    }
};

// Builds a guarded call whose arguments are a JSON array, so quotes and line breaks in texts
// arrive escaped. Call("qhSetZoom", {5}) gives "if (typeof qhSetZoom === 'function')
// qhSetZoom.apply(null, [5]);". Both values go into one arg() call because a second call would
// also replace any "%1" inside the argument text.
QString Call(const char* AFunction, const QJsonArray& AArgs)
{
    return QStringLiteral("if (typeof %1 === 'function') %1.apply(null, %2);")
        .arg(QLatin1String(AFunction), QString::fromUtf8(QJsonDocument(AArgs).toJson(QJsonDocument::Compact)));
}

} // namespace

void TSpotMapBridge::postEvent(const QString& AEventText)
{
    // Text that is not a JSON object parses to an empty object, which gives an empty event name
    // that HandlePageEvent ignores.
    const QJsonObject event = QJsonDocument::fromJson(AEventText.toUtf8()).object();
    if (OnEvent)
        OnEvent(event.value(QLatin1String("event")).toString(), event.value(QLatin1String("data")).toObject().toVariantMap());
}

TSpotMapView::TSpotMapView(QWidget* AParent) : QWidget(AParent), FTileAddress(M::DefaultTileAddress())
{
    setMinimumSize(120, 100);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FFailure = new QLabel(this);
    FFailure->setObjectName(QStringLiteral("lblBaMapFailure"));
    FFailure->setTextFormat(Qt::PlainText);
    FFailure->setAlignment(Qt::AlignCenter);
    FFailure->setWordWrap(true);
    FFailure->hide();
    layout->addWidget(FFailure);
}

// The profile has no parent and is freed here by hand. Deleting the view takes the page and its
// channel along, as they are its child and grandchild; the filter goes with the profile.
TSpotMapView::~TSpotMapView()
{
    // The page must go before its profile.
    delete FView;
    FView = nullptr;
    delete FProfile;
}

void TSpotMapView::showEvent(QShowEvent* AEvent)
{
    QWidget::showEvent(AEvent);
    // Only the first show loads the page; hiding and showing again keeps the page and its markers.
    if (!FView)
        Reinitialize();
}

void TSpotMapView::StartEngine()
{
    FProfile = new QWebEngineProfile(); // no storage name: nothing is written to disk
    FProfile->setHttpUserAgent(M::KMapUserAgent);
    FFilter = new TMapRequestFilter(FProfile);
    FProfile->setUrlRequestInterceptor(FFilter);
    FView = new QWebEngineView(this);
    FView->setObjectName(QStringLiteral("webBaMap"));
    FView->setContextMenuPolicy(Qt::NoContextMenu);
    auto* page = new TMapPage(FProfile, FView);
    FView->setPage(page);
    FChannel = new QWebChannel(page);
    page->setWebChannel(FChannel);
    layout()->addWidget(FView);
    connect(page, &QWebEnginePage::loadFinished, this, [this](bool AOk) {
        if (AOk)
            return;
        qCWarning(lcSpotMap) << "the map page could not be loaded";
        FFailure->setText(QStringLiteral("The map page could not be loaded."));
        FFailure->show();
    });
    connect(page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus AStatus, int ACode) {
                if (AStatus == QWebEnginePage::NormalTerminationStatus)
                    return;
                qCWarning(lcSpotMap) << "the map's web engine process ended, status" << int(AStatus) << "code" << ACode;
                // Makes Run drop scripts for the dead page. The hidden view comes back when
                // LoadPage runs again, through Reinitialize or a changed tile address.
                FInitialized = false;
                FView->hide();
                FFailure->setText(QStringLiteral("The map stopped: its web engine process ended."));
                FFailure->show();
            });
}

void TSpotMapView::LoadPage()
{
    // Must precede setUrl, or the new page's tiles would be checked against the previous address.
    FFilter->TileAddress = FTileAddress;
    // The tile address reaches the page through the bridge it finds at start.
    if (FBridge) {
        FChannel->deregisterObject(FBridge);
        // Deferred because a reload may be asked for from inside this bridge's own OnEvent, for
        // example by an OnInitialized handler; deleting it at once would destroy the function
        // still running.
        FBridge->deleteLater();
    }
    // The tile address is a constant property of the bridge, so a changed address needs a new
    // object, registered before the page loads and looks for it.
    FBridge = new TSpotMapBridge(FTileAddress, this);
    FBridge->OnEvent = [this](const QString& AName, const QVariantMap& AData) { HandlePageEvent(AName, AData); };
    FChannel->registerObject(QStringLiteral("qhMap"), FBridge);
    FFailure->hide();
    FView->show();
    FView->setUrl(QUrl(QString::fromLatin1(M::KMapPageUrl)));
}

void TSpotMapView::SetTileAddress(const QString& ATemplate)
{
    if (ATemplate == FTileAddress)
        return;
    FTileAddress = ATemplate;
    // Before the first show there is nothing to reload; the stored address is picked up when
    // showEvent starts the engine.
    if (FView)
        Reinitialize();
}

void TSpotMapView::Reinitialize()
{
    // Cleared first, so that scripts sent between here and the new page's "MapInitialized" are
    // dropped. FNextId is not reset, so ids from the old page do not return on the new one.
    FInitialized = false;
    FMarkers.clear();
    FMarkersDirty = false;
    if (!FView)
        StartEngine();
    LoadPage();
}

void TSpotMapView::HandlePageEvent(const QString& AName, const QVariantMap& AData)
{
    qCDebug(lcSpotMap).noquote() << "page event" << AName;
    if (AName == QLatin1String("MapInitialized")) {
        // Must be set before the Run below, which would otherwise drop the theme. The owner is
        // told last and can then send markers, centre and zoom straight away.
        FInitialized = true;
        Run(Call("qhSetDark", {FIsDark}));
        if (OnInitialized)
            OnInitialized();
    } else if (AName == QLatin1String("MarkerClick")) {
        const QString id = AData.value(QStringLiteral("id")).toString();
        for (const TMapMarker& m : FMarkers)
            if (m.Id == id) {
                const TMapMarker marker = m; // the handler may rebuild the markers
                if (OnMarkerClick)
                    OnMarkerClick(marker);
                return;
            }
    } else if (AName == QLatin1String("MapClick")) {
        if (OnMapClick)
            OnMapClick();
    }
}

void TSpotMapView::Run(const QString& AScript)
{
    if (!FView || !FInitialized) {
        qCDebug(lcSpotMap).noquote() << "not loaded, dropped:" << AScript.left(60);
        return;
    }
    FView->page()->runJavaScript(AScript);
}

void TSpotMapView::ExecuteScript(const QString& AScript)
{
    Run(AScript);
}

void TSpotMapView::BeginUpdate()
{
    ++FUpdateDepth;
}

void TSpotMapView::EndUpdate()
{
    if (FUpdateDepth > 0)
        --FUpdateDepth;
    // With BeginUpdate, ClearMarkers, two AddMarker calls and EndUpdate, the page gets one
    // qhSetMarkers with two markers. In nested updates the inner EndUpdate sends nothing, and an
    // update without marker changes sends nothing either.
    if (FUpdateDepth == 0 && FMarkersDirty)
        SendMarkers();
}

// Sends the complete list, not the changes. The dirty flag is cleared even if Run drops the
// script, so a list built before the page is ready goes out only with a later marker change.
void TSpotMapView::SendMarkers()
{
    FMarkersDirty = false;
    QJsonArray list;
    for (const TMapMarker& m : FMarkers)
        list.append(QJsonObject{{QStringLiteral("id"), m.Id},
                                {QStringLiteral("lat"), m.Latitude},
                                {QStringLiteral("lng"), m.Longitude},
                                {QStringLiteral("fill"), m.Fill.name(QColor::HexRgb)}});
    QJsonArray args;
    args.append(list); // one argument, the list (a braced list would copy it)
    Run(Call("qhSetMarkers", args));
}

void TSpotMapView::ClearMarkers()
{
    FMarkers.clear();
    FMarkersDirty = true;
    if (FUpdateDepth == 0)
        SendMarkers();
}

QString TSpotMapView::AddMarker(double ALatitude, double ALongitude, const QString& ASpotKey, const QColor& AFill)
{
    TMapMarker m;
    // Markers and popups draw on one counter with different prefixes, so a marker "m1" may be
    // followed by a popup "p2".
    m.Id = QStringLiteral("m%1").arg(FNextId++);
    m.SpotKey = ASpotKey;
    m.Latitude = ALatitude;
    m.Longitude = ALongitude;
    m.Fill = AFill;
    FMarkers.append(m);
    FMarkersDirty = true;
    if (FUpdateDepth == 0)
        SendMarkers();
    return m.Id;
}

void TSpotMapView::SetCenter(double ALatitude, double ALongitude)
{
    Run(Call("qhSetCenter", {ALatitude, ALongitude}));
}

void TSpotMapView::SetZoom(int AZoom)
{
    Run(Call("qhSetZoom", {AZoom}));
}

void TSpotMapView::ZoomToBounds(const std::vector<M::TPlotted>& APoints)
{
    QJsonArray points;
    for (const M::TPlotted& p : APoints)
        points.append(QJsonArray{p.Latitude, p.Longitude});
    // The outer array is the argument list, as in SendMarkers: one point at 10, 20 is sent as
    // [[[10,20]]].
    QJsonArray args;
    args.append(points);
    Run(Call("qhFitBounds", args));
}

QString TSpotMapView::ShowPopup(double ALatitude, double ALongitude, const QString& AHtml, int AOffsetX, int AOffsetY,
                                bool APanMap)
{
    // The id is made here, not by the page, so it can be returned without waiting for the script,
    // even when Run drops it.
    const QString id = QStringLiteral("p%1").arg(FNextId++);
    Run(Call("qhShowPopup", {id, ALatitude, ALongitude, AHtml, AOffsetX, AOffsetY, APanMap}));
    return id;
}

void TSpotMapView::ClosePopup(const QString& AId)
{
    if (!AId.isEmpty())
        Run(Call("closePopup", {AId}));
}

void TSpotMapView::SetDark(bool AIsDark)
{
    // Remembered even while the page is not ready; "MapInitialized" applies it to each newly
    // loaded page.
    FIsDark = AIsDark;
    Run(Call("qhSetDark", {AIsDark}));
}

} // namespace View::BandActivity

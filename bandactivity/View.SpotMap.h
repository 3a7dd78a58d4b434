#pragma once
// The band-activity map: our own page (Leaflet, shipped in the program's
// resources) in a web view on a private profile. It offers what the controller
// needs of a map: begin and end update, markers with ids, centre, zoom, zoom to
// bounds, popups with ids, scripts run in the page, and the initialised,
// marker-click and map-click events, which the page sends through a web
// channel. The page may fetch nothing but our resources and the map tiles of
// the tile address; every other request is blocked.
//
// The web engine starts when the map is first shown, not when it is created, so
// windows that are never opened cost nothing. Main thread only.
#include "Model.BandActivityMap.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QWebChannel;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

namespace View::BandActivity {

class TMapRequestFilter;

// A marker: its spot key rides along as the marker's text data.
struct TMapMarker
{
    QString Id;
    QString SpotKey;
    double Latitude = 0;
    double Longitude = 0;
    QColor Fill;
};

// The page's side of the web channel (published as "qhMap").
class TSpotMapBridge : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString tileAddress READ TileAddress CONSTANT)

public:
    explicit TSpotMapBridge(QString ATileAddress, QObject* AParent = nullptr)
        : QObject(AParent), FTileAddress(std::move(ATileAddress))
    {
    }
    QString TileAddress() const { return FTileAddress; }
    // An event of the page: {"event": name, "data": {...}}.
    Q_INVOKABLE void postEvent(const QString& AEventText);
    std::function<void(const QString& AName, const QVariantMap& AData)> OnEvent;

private:
    QString FTileAddress;
};

class TSpotMapView : public QWidget
{
public:
    explicit TSpotMapView(QWidget* AParent = nullptr);
    ~TSpotMapView() override;

    // The tile address template ("{z}", "{x}", "{y}", "{s}"); empty: no tiles,
    // the plain ground only. A change reloads a page already started.
    void SetTileAddress(const QString& ATemplate);
    const QString& TileAddress() const { return FTileAddress; }

    // Raised when the page has loaded and its channel is up (first show, and
    // after Reinitialize).
    std::function<void()> OnInitialized;
    // A click on a marker or on its caption, with the marker.
    std::function<void(const TMapMarker& AMarker)> OnMarkerClick;
    // A click on the map away from markers, captions and popups.
    std::function<void()> OnMapClick;

    // Loads the page again (a new initialised event follows).
    void Reinitialize();
    bool IsInitialized() const { return FInitialized; }
    void BeginUpdate();
    void EndUpdate();
    void ClearMarkers();
    // Returns the new marker's id.
    QString AddMarker(double ALatitude, double ALongitude, const QString& ASpotKey, const QColor& AFill);
    const QList<TMapMarker>& Markers() const { return FMarkers; }

    void SetCenter(double ALatitude, double ALongitude);
    void SetZoom(int AZoom);
    void ZoomToBounds(const std::vector<Model::BandActivityMap::TPlotted>& APoints);

    // Shows the HTML card at the position, shifted by the offsets, panning the
    // map to bring it into view when APanMap; returns its id.
    QString ShowPopup(double ALatitude, double ALongitude, const QString& AHtml, int AOffsetX, int AOffsetY,
                      bool APanMap);
    void ClosePopup(const QString& AId);
    void SetDark(bool AIsDark);
    // Runs a script in the page (in order with every other operation).
    void ExecuteScript(const QString& AScript);

    // The web view (null until first shown).
    QWebEngineView* WebView() const { return FView; }

protected:
    void showEvent(QShowEvent* AEvent) override;

private:
    void StartEngine();
    void LoadPage();
    void HandlePageEvent(const QString& AName, const QVariantMap& AData);
    void SendMarkers();
    void Run(const QString& AScript);

    QString FTileAddress;
    QWebEngineProfile* FProfile = nullptr; // owned; freed after the view
    TMapRequestFilter* FFilter = nullptr;   // the profile's
    QWebEngineView* FView = nullptr;
    QWebChannel* FChannel = nullptr;
    TSpotMapBridge* FBridge = nullptr;
    QLabel* FFailure = nullptr;
    bool FInitialized = false;
    bool FMarkersDirty = false;
    int FUpdateDepth = 0;
    bool FIsDark = false;
    int FNextId = 1;
    QList<TMapMarker> FMarkers;
};

} // namespace View::BandActivity

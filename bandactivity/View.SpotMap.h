#pragma once
// The band-activity map drawn with QPainter: a Web Mercator world on a plain
// ground (no tiles are fetched), markers in band colours, caption boxes placed
// for the current view by the map rules, one popup card at a time, panning by
// drag and zooming by wheel. It offers what the controller needs of a map: begin
// and end update, markers with ids, centre, zoom, zoom to bounds, popups with
// ids, and the initialised, marker-click and map-click events.
//
// Main thread only.
#include "Model.BandActivityMap.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QTextDocument;

namespace View::BandActivity {

// A marker: its spot key rides along as the marker's text data.
struct TMapMarker
{
    QString Id;
    QString SpotKey;
    double Latitude = 0;
    double Longitude = 0;
    QColor Fill;
};

// A caption for a marker: the callsign chip and the mode and source pills.
struct TMapCaption
{
    QString MarkerId;
    double Latitude = 0;
    double Longitude = 0;
    bool Selected = false;
    QString Callsign;
    QString Mode;
    QString Source; // already shortened ("DX")
    QColor BandFill, BandBorder, BandText;
    QColor ModeFill, ModeBorder, ModeText;
    QColor SourceFill, SourceBorder, SourceText;
};

class TSpotMapView : public QWidget
{
public:
    explicit TSpotMapView(QWidget* AParent = nullptr);
    ~TSpotMapView() override;

    // Raised (queued) the first time the map is shown, and after Reinitialize.
    std::function<void()> OnInitialized;
    // A click on a marker or on its caption, with the marker.
    std::function<void(const TMapMarker& AMarker)> OnMarkerClick;
    // A click on the map away from markers, captions and the popup.
    std::function<void()> OnMapClick;

    void Reinitialize();
    bool IsInitialized() const { return FInitialized; }
    void BeginUpdate();
    void EndUpdate();
    void ClearMarkers();
    // Returns the new marker's id.
    QString AddMarker(double ALatitude, double ALongitude, const QString& ASpotKey, const QColor& AFill);
    const QList<TMapMarker>& Markers() const { return FMarkers; }
    void SetCaptions(const QList<TMapCaption>& ACaptions);
    // The captions shown for the current view (marker ids, in placing order).
    QList<QString> PlacedCaptionIds() const;

    void SetCenter(double ALatitude, double ALongitude);
    Model::BandActivityMap::TPlotted Center() const { return FCenter; }
    void SetZoom(int AZoom);
    int Zoom() const { return FZoom; }
    void ZoomToBounds(const std::vector<Model::BandActivityMap::TPlotted>& APoints);

    // Shows the HTML card at the position, shifted by the offsets, panning the
    // map to bring it into view when APanMap; returns its id.
    QString ShowPopup(double ALatitude, double ALongitude, const QString& AHtml, int AOffsetX, int AOffsetY,
                      bool APanMap);
    void ClosePopup(const QString& AId);
    void CloseAllPopups();
    bool HasPopup() const { return !FPopupId.isEmpty(); }
    // The open popup's text as shown (markup removed).
    QString PopupPlainText() const;
    void SetDark(bool AIsDark);

    // The pixel of a position in the widget at the current view.
    QPointF ToView(double ALatitude, double ALongitude) const;

protected:
    void paintEvent(QPaintEvent* AEvent) override;
    void showEvent(QShowEvent* AEvent) override;
    void mousePressEvent(QMouseEvent* AEvent) override;
    void mouseMoveEvent(QMouseEvent* AEvent) override;
    void mouseReleaseEvent(QMouseEvent* AEvent) override;
    void wheelEvent(QWheelEvent* AEvent) override;

private:
    struct TPlacedCaption
    {
        int Index;
        QRectF Box;
    };
    QList<TPlacedCaption> LayoutCaptions() const;
    QRectF PopupRect() const;
    void DrawGround(QPainter& AP) const;
    void DrawCaption(QPainter& AP, const TMapCaption& ACaption, const QRectF& ABox) const;
    QSizeF CaptionSize(const TMapCaption& ACaption) const;
    void Redraw();

    bool FInitialized = false;
    bool FInitQueued = false;
    int FUpdateDepth = 0;
    bool FIsDark = false;
    int FNextId = 1;
    QList<TMapMarker> FMarkers;
    QList<TMapCaption> FCaptions;
    Model::BandActivityMap::TPlotted FCenter{39.5, -98.35};
    int FZoom = 3;
    QString FPopupId;
    double FPopupLat = 0;
    double FPopupLon = 0;
    QPoint FPopupOffset;
    std::unique_ptr<QTextDocument> FPopup;
    QPoint FPressPos;
    Model::BandActivityMap::TPlotted FPressCenter;
    bool FDragging = false;
    bool FPressed = false;
};

} // namespace View::BandActivity

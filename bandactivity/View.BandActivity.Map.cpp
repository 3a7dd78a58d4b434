// The map part of the band-activity controller: markers spread where spots share
// a place, the popup of the selected spot, the captions, fitting the view, marker
// clicks that find the spot's grid row, and the split between map and grid.
#include "View.BandActivity.Parts.h"

#include "View.BandActivity.h"

#include "Model.BandActivityMap.h"
#include "Model.Numbers.h"
#include "Storage.BandActivity.h"
#include "Theme.Manager.h"
#include "View.ActivityGroup.h"
#include "View.ActivityGrid.h"
#include "View.SpotMap.h"

#include <QComboBox>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>

namespace View::BandActivity {

namespace {

namespace M = Model::BandActivityMap;
using Theme::Manager::ToQColor;

// Where the map's tiles come from ("{z}/{x}/{y}" template; empty: none).
constexpr char KTileAddressKey[] = "ba_map_tile_url";

} // namespace

// A tile address given here takes precedence over the stored setting and the default in
// MapTileAddress.
TBandActivityMapPart::TBandActivityMapPart(const TBandActivityControls& AControls,
                                           Storage::TBandActivityStorage* AStorage, std::optional<QString> ATileAddress)
    : FMap(AControls.Map), FSplitter(AControls.SplitterMapGrid), FPnlMapContainer(AControls.PnlMapContainer),
      FBtnToggleLayout(AControls.BtnToggleLayout), FStorage(AStorage), FTileAddress(std::move(ATileAddress))
{
}

// The control is held under a more general type. The cast gives null both for a missing control
// and for one of another kind, so callers need just one check.
TSpotMapView* TBandActivityMapPart::MapView() const
{
    return dynamic_cast<TSpotMapView*>(FMap);
}

QString TBandActivityMapPart::MapTileAddress() const
{
    if (FTileAddress)
        return *FTileAddress;
    return FStorage ? FStorage->LoadSetting(QLatin1String(KTileAddressKey), M::DefaultTileAddress()) : M::DefaultTileAddress();
}

// Markers are drawn again when the map is shown, but only once it is ready; before that,
// HandleMapInitialized draws them.
void TBandActivityMapPart::SetMapVisible(bool AVisible)
{
    TSpotMapView* map = MapView();
    if (!map)
        return;
    map->setVisible(AVisible);
    if (AVisible) {
        map->updateGeometry();
        if (FMapReady)
            RenderMapMarkers();
    }
}

// Opens the gate that the drawing methods test. Spots that arrived earlier were not drawn, so they
// are drawn now.
void TBandActivityMapPart::HandleMapInitialized()
{
    FMapReady = true;
    RenderMapMarkers();
}

void TBandActivityMapPart::Reinitialize()
{
    if (TSpotMapView* map = MapView()) {
        // Closed before the call, so a ready signal raised during Reinitialize is not undone
        // afterwards. The popup id belongs to the old map state and is dropped with it.
        FMapReady = false;
        FActivePopupId.clear();
        map->Reinitialize();
    }
}

// Redraws every marker and rebuilds FPlotted and FMarkerIds, which run parallel to the spot list:
// entry i of each belongs to spot i. The popup and caption code depends on that match.
void TBandActivityMapPart::RenderMapMarkers()
{
    const QList<TBandSpot>& spots = Links.Spots();
    TSpotMapView* map = MapView();
    if (!map || !FMapReady)
        return;
    const auto n = std::size_t(spots.size());
    FPlotted.assign(n, {});
    FMarkerIds = QStringList(qsizetype(n), QString());
    CloseMapPopups();
    map->BeginUpdate();
    map->ClearMarkers();
    const std::vector<M::TPlotted> spread = M::SpreadPositions(spots);
    for (std::size_t i = 0; i < n; ++i) {
        const TBandSpot& s = spots[qsizetype(i)];
        // A spot without coordinates still gets an entry, with an empty marker id, so the indexes
        // after it do not shift.
        FPlotted[i] = {s.Latitude, s.Longitude};
        if (!s.HasCoords)
            continue;
        FPlotted[i] = spread[i];
        FMarkerIds[qsizetype(i)] = map->AddMarker(spread[i].Latitude, spread[i].Longitude, s.SpotKey,
                                                  ToQColor(Model::Theme::GetBandAccentColor(s.Band)));
    }
    map->EndUpdate();
    // Captions attach to marker ids, so they can only be built after the markers exist.
    SyncMapCaptions();
}

// Replaces any open popup with that of the given spot. Spots without coordinates are ignored, and
// so is any call before the map is ready.
void TBandActivityMapPart::ShowSpotPopup(int AIndex, bool ACenter)
{
    const QList<TBandSpot>& spots = Links.Spots();
    TSpotMapView* map = MapView();
    if (!map || !FMapReady || AIndex < 0 || AIndex >= spots.size() || !spots[AIndex].HasCoords)
        return;
    const TBandSpot& s = spots[AIndex];
    M::TPlotted at{s.Latitude, s.Longitude};
    // Uses the spread position, so the popup sits at the marker drawn for this spot. The spot's
    // own coordinates serve only if the spot has no plotted entry yet.
    if (std::size_t(AIndex) < FPlotted.size())
        at = FPlotted[std::size_t(AIndex)];
    CloseMapPopups();
    if (ACenter)
        map->SetCenter(at.Latitude, at.Longitude);
    FActivePopupId = map->ShowPopup(at.Latitude, at.Longitude, s.GetPopupHtml(Links.Now(), FIsDark), 0, -26, true);
    SyncMapCaptions();
}

// With no ready map there is nothing to close, so only the id is forgotten. Otherwise the known
// popup is closed by id, and the script runs even when no id is held.
void TBandActivityMapPart::CloseMapPopups()
{
    TSpotMapView* map = MapView();
    if (!map || !FMapReady) {
        FActivePopupId.clear();
        return;
    }
    if (!FActivePopupId.isEmpty()) {
        map->ClosePopup(FActivePopupId);
        FActivePopupId.clear();
    }
    map->ExecuteScript(M::ClosePopupsScript());
}

void TBandActivityMapPart::SyncMapCaptions()
{
    const QList<TBandSpot>& spots = Links.Spots();
    TSpotMapView* map = MapView();
    if (!map || !FMapReady)
        return;
    const int selected = Links.SelectedSpot();
    QList<M::TCaptionItem> items;
    for (qsizetype i = 0; i < spots.size(); ++i) {
        const TBandSpot& s = spots[i];
        // The spot list can be longer than at the last redraw. Both arrays are sized together, so
        // this check also keeps the FPlotted access below in range.
        if (!s.HasCoords || i >= FMarkerIds.size() || FMarkerIds[i].isEmpty())
            continue;
        items.append({FMarkerIds[i], FPlotted[std::size_t(i)].Latitude, FPlotted[std::size_t(i)].Longitude,
                      i == selected, M::BuildCaptionHtml(s, FIsDark)});
    }
    map->SetDark(FIsDark);
    map->ExecuteScript(M::BuildCaptionScript(items, FIsDark));
}

void TBandActivityMapPart::HandleFitMapClick()
{
    const QList<TBandSpot>& spots = Links.Spots();
    TSpotMapView* map = MapView();
    if (!map || !FMapReady)
        return;
    // The fit is either a set of points to enclose or a centre with a zoom level; the flag tells
    // which fields to use.
    const M::TFitView fit = M::FitView(spots);
    if (fit.ZoomToBounds) {
        map->ZoomToBounds(fit.Points);
        return;
    }
    map->SetCenter(fit.CenterLat, fit.CenterLon);
    map->SetZoom(fit.Zoom);
}

// Finds the spot by key, ignoring case, because a marker carries no list index. With equal keys
// the first spot wins; a key no longer in the list does nothing.
void TBandActivityMapPart::HandleMapMarkerClick(const TMapMarker& AMarker)
{
    const QList<TBandSpot>& spots = Links.Spots();
    int index = -1;
    for (qsizetype i = 0; i < spots.size(); ++i)
        if (spots[i].SpotKey.compare(AMarker.SpotKey, Qt::CaseInsensitive) == 0) {
            index = int(i);
            break;
        }
    if (index >= 0)
        Links.MarkerPicked(index);
}

// ---- layout of map and grid

void TBandActivityMapPart::ApplyLayout()
{
    QSplitter* splitter = FSplitter;
    if (!splitter)
        return;
    FSplitRatio = Model::Numbers::ClampLo(FSplitRatio, 0.18, 0.82);
    splitter->setOrientation(FIsSideBySide ? Qt::Horizontal : Qt::Vertical);
    // The length along the split: width when side by side, height when stacked.
    const int w = FIsSideBySide ? splitter->width() : splitter->height();
    const int map = M::MapPanelSize(FIsSideBySide, w, FSplitRatio);
    if (FPnlMapContainer) {
        if (FIsSideBySide)
            FPnlMapContainer->setMinimumSize(200, 0);
        else
            FPnlMapContainer->setMinimumSize(0, 120);
    }
    // While set, HandleSplitterMoved ignores size changes, so a computed size is not taken for a
    // drag and turned into a new ratio.
    FApplyingLayout = true;
    // The grid gets what is left after the map and the handle. With a length of 1000, a map of 400
    // and a handle of 5 it gets 595; a negative rest becomes 0.
    splitter->setSizes({map, std::max(0, w - map - splitter->handleWidth())});
    FApplyingLayout = false;
    if (FBtnToggleLayout)
        FBtnToggleLayout->setText(M::LayoutButtonCaption(FIsSideBySide));
}

// Only the orientation is saved here; the split ratio carries over to the new direction.
void TBandActivityMapPart::HandleToggleLayoutClick()
{
    FIsSideBySide = !FIsSideBySide;
    ApplyLayout();
    if (FStorage)
        FStorage->SaveSetting(QStringLiteral("band_activity_layout"),
                              FIsSideBySide ? QStringLiteral("side_by_side") : QStringLiteral("stacked"));
}

// Turns the operator's drag into a ratio, so the split keeps its proportion when ApplyLayout next
// runs.
void TBandActivityMapPart::HandleSplitterMoved()
{
    QSplitter* splitter = FSplitter;
    if (FApplyingLayout || !splitter || !FPnlMapContainer)
        return;
    const int w = FIsSideBySide ? splitter->width() : splitter->height();
    const int map = FIsSideBySide ? FPnlMapContainer->width() : FPnlMapContainer->height();
    FSplitRatio = M::SplitRatioAfterDrag(FIsSideBySide, map, w, FSplitRatio);
    Links.SaveSettings();
}

// Only stores the values. ApplyLayout must follow for them to show, and it also clamps the ratio.
void TBandActivityMapPart::SetLayoutState(double ASplitRatio, bool ASideBySide)
{
    FSplitRatio = ASplitRatio;
    FIsSideBySide = ASideBySide;
}

void TBandActivityMapPart::ApplyTheme(bool AIsDark)
{
    FIsDark = AIsDark;
    // Before the map is ready the stored theme is enough, since the first drawing reads it.
    if (!FMapReady)
        return;
    const bool popupOpen = !FActivePopupId.isEmpty();
    SyncMapCaptions();
    const int selected = Links.SelectedSpot();
    // The popup's HTML has the theme built in, so an open popup is made again, without moving the
    // map.
    if (popupOpen && selected >= 0)
        ShowSpotPopup(selected, false);
}

} // namespace View::BandActivity

// The map side of the band-activity controller: markers spread where spots share
// a place, the popup of the selected spot, the captions, fitting the view, marker
// clicks that find the spot's grid row, and the split between map and grid.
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

TSpotMapView* TBandActivityController::MapView() const
{
    return dynamic_cast<TSpotMapView*>(FCtrl.Map);
}

QString TBandActivityController::MapTileAddress() const
{
    if (FOptions.MapTileAddress)
        return *FOptions.MapTileAddress;
    return FStorage ? FStorage->LoadSetting(QLatin1String(KTileAddressKey), M::DefaultTileAddress()) : M::DefaultTileAddress();
}

void TBandActivityController::SetMapVisible(bool AVisible)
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

void TBandActivityController::HandleMapInitialized()
{
    FMapReady = true;
    RenderMapMarkers();
}

void TBandActivityController::HandleMapProviderChanged()
{
    if (FLoadingUiState)
        return;
    if (FCtrl.CmbMapProvider)
        FStoredUi.MapProvider = M::ClampMapProvider(FCtrl.CmbMapProvider->currentIndex());
    SaveUiState();
    if (TSpotMapView* map = MapView()) {
        FMapReady = false;
        FActivePopupId.clear();
        map->Reinitialize();
    }
}

void TBandActivityController::RenderMapMarkers()
{
    TSpotMapView* map = MapView();
    if (!map || !FMapReady)
        return;
    const auto n = std::size_t(FFilteredSpots.size());
    FPlotted.assign(n, {});
    FMarkerIds = QStringList(qsizetype(n), QString());
    CloseMapPopups();
    map->BeginUpdate();
    map->ClearMarkers();
    const std::vector<M::TPlotted> spread = M::SpreadPositions(FFilteredSpots);
    for (std::size_t i = 0; i < n; ++i) {
        const TBandSpot& s = FFilteredSpots[qsizetype(i)];
        FPlotted[i] = {s.Latitude, s.Longitude};
        if (!s.HasCoords)
            continue;
        FPlotted[i] = spread[i];
        FMarkerIds[qsizetype(i)] = map->AddMarker(spread[i].Latitude, spread[i].Longitude, s.SpotKey,
                                                  ToQColor(Model::Theme::GetBandAccentColor(s.Band)));
    }
    map->EndUpdate();
    SyncMapCaptions();
}

void TBandActivityController::ShowSpotPopup(int AIndex, bool ACenter)
{
    TSpotMapView* map = MapView();
    if (!map || !FMapReady || AIndex < 0 || AIndex >= FFilteredSpots.size() || !FFilteredSpots[AIndex].HasCoords)
        return;
    const TBandSpot& s = FFilteredSpots[AIndex];
    M::TPlotted at{s.Latitude, s.Longitude};
    if (std::size_t(AIndex) < FPlotted.size())
        at = FPlotted[std::size_t(AIndex)];
    CloseMapPopups();
    if (ACenter)
        map->SetCenter(at.Latitude, at.Longitude);
    FActivePopupId = map->ShowPopup(at.Latitude, at.Longitude, s.GetPopupHtml(Now(), FIsDark), 0, -26, true);
    SyncMapCaptions();
}

void TBandActivityController::CloseMapPopups()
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

void TBandActivityController::SyncMapCaptions()
{
    TSpotMapView* map = MapView();
    if (!map || !FMapReady)
        return;
    QList<M::TCaptionItem> items;
    for (qsizetype i = 0; i < FFilteredSpots.size(); ++i) {
        const TBandSpot& s = FFilteredSpots[i];
        if (!s.HasCoords || i >= FMarkerIds.size() || FMarkerIds[i].isEmpty())
            continue;
        items.append({FMarkerIds[i], FPlotted[std::size_t(i)].Latitude, FPlotted[std::size_t(i)].Longitude,
                      i == FSelectedSpotIndex, M::BuildCaptionHtml(s, FIsDark)});
    }
    map->SetDark(FIsDark);
    map->ExecuteScript(M::BuildCaptionScript(items, FIsDark));
}

void TBandActivityController::HandleFitMapClick()
{
    TSpotMapView* map = MapView();
    if (!map || !FMapReady)
        return;
    const M::TFitView fit = M::FitView(FFilteredSpots);
    if (fit.ZoomToBounds) {
        map->ZoomToBounds(fit.Points);
        return;
    }
    map->SetCenter(fit.CenterLat, fit.CenterLon);
    map->SetZoom(fit.Zoom);
}

void TBandActivityController::HandleMapMarkerClick(const TMapMarker& AMarker)
{
    int index = -1;
    for (qsizetype i = 0; i < FFilteredSpots.size(); ++i)
        if (FFilteredSpots[i].SpotKey.compare(AMarker.SpotKey, Qt::CaseInsensitive) == 0) {
            index = int(i);
            break;
        }
    if (index < 0)
        return;
    FSelectedSpotIndex = index;
    ShowSpotPopup(index, false);
    SelectGridRowOfSpot(index);
}

// ---- layout of map and grid

void TBandActivityController::ApplyLayout()
{
    QSplitter* splitter = FCtrl.SplitterMapGrid;
    if (!splitter)
        return;
    FSplitRatio = Model::Numbers::ClampLo(FSplitRatio, 0.18, 0.82);
    splitter->setOrientation(FIsSideBySide ? Qt::Horizontal : Qt::Vertical);
    const int w = FIsSideBySide ? splitter->width() : splitter->height();
    const int map = M::MapPanelSize(FIsSideBySide, w, FSplitRatio);
    if (FCtrl.PnlMapContainer) {
        if (FIsSideBySide)
            FCtrl.PnlMapContainer->setMinimumSize(200, 0);
        else
            FCtrl.PnlMapContainer->setMinimumSize(0, 120);
    }
    FApplyingLayout = true;
    splitter->setSizes({map, std::max(0, w - map - splitter->handleWidth())});
    FApplyingLayout = false;
    if (FCtrl.BtnToggleLayout)
        FCtrl.BtnToggleLayout->setText(M::LayoutButtonCaption(FIsSideBySide));
}

void TBandActivityController::HandleToggleLayoutClick()
{
    FIsSideBySide = !FIsSideBySide;
    ApplyLayout();
    if (FStorage)
        FStorage->SaveSetting(QStringLiteral("band_activity_layout"),
                              FIsSideBySide ? QStringLiteral("side_by_side") : QStringLiteral("stacked"));
}

void TBandActivityController::HandleSplitterMoved()
{
    QSplitter* splitter = FCtrl.SplitterMapGrid;
    if (FApplyingLayout || !splitter || !FCtrl.PnlMapContainer)
        return;
    const int w = FIsSideBySide ? splitter->width() : splitter->height();
    const int map = FIsSideBySide ? FCtrl.PnlMapContainer->width() : FCtrl.PnlMapContainer->height();
    FSplitRatio = M::SplitRatioAfterDrag(FIsSideBySide, map, w, FSplitRatio);
    SaveUiState();
}

} // namespace View::BandActivity

#pragma once
// The band-activity controller's parts. TBandActivityFilterPart is the filter and
// command bar's settings: the band groups, the band, activity and source lists,
// the search text, the refresh choices and the map engine, kept as stored values
// where the controls do not exist. TBandActivityRefreshPart is the refresh state
// and the status bar: busy, the countdown to the next automatic refresh and the
// status badge and text. TBandActivityMapPart is the map with its markers,
// captions and popup, and the split between map and grid. TBandActivityGridPart
// is the spot grid with its grouping, sorting and column chooser.
//
// Each owns its controls (any may be null) and what they show; the controller
// reaches them through their getters and they reach it through their TLinks.
// Main thread only.
#include "Model.BandActivity.h"
#include "Model.BandActivityFilters.h"
#include "Model.ThemeKinds.h"

#include "Model.ActivityGrid.h"
#include "Model.BandActivityMap.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QSplitter;
class QTableView;
class QTimer;
class QWidget;

namespace Storage {
class TBandActivityStorage;
}

namespace View::ActivityGrid {
class TActivityGridDelegate;
class TActivityGridModel;
class TActivityGroupBar;
class TActivityGroupProxy;
class TActivitySortProxy;
} // namespace View::ActivityGrid

namespace View::BandActivity {

using Model::BandActivity::TBandSpot;
struct TBandActivityControls;
class TSpotMapView;
struct TMapMarker;

class TBandActivityFilterPart
{
public:
    explicit TBandActivityFilterPart(const TBandActivityControls& AControls);
    TBandActivityFilterPart(const TBandActivityFilterPart&) = delete;
    TBandActivityFilterPart& operator=(const TBandActivityFilterPart&) = delete;

    // Reads the stored settings (the controls are left as they are).
    void Load(Storage::TBandActivityStorage* AStorage, int AMapProviderItems);
    // The controls show the stored values; their change events are ignored meanwhile.
    void PushToControls();
    void PullFromControls();
    // The map engine the combo shows, kept as the stored value.
    void TakeMapProvider();
    // True while the controls are being filled (their events are not the operator's).
    bool IsLoading() const { return FLoading; }
    const Model::BandActivityFilters::TBandActivityUiState& Stored() const { return FStored; }
    void SetStored(const Model::BandActivityFilters::TBandActivityUiState& AState) { FStored = AState; }
    void SetSearchText(const QString& AText) { FSearchText = AText; }
    Model::BandActivityFilters::TSpotFilter CurrentFilter() const;

private:
    QCheckBox* FChkHF = nullptr;
    QCheckBox* FChkVHF = nullptr;
    QCheckBox* FChkUHF = nullptr;
    QComboBox* FCmbBand = nullptr;
    QComboBox* FCmbActivityType = nullptr;
    QComboBox* FCmbSource = nullptr;
    QLineEdit* FEdtSearch = nullptr;
    QCheckBox* FChkAutoRefresh = nullptr;
    QComboBox* FCmbRefreshRate = nullptr;
    QComboBox* FCmbMapProvider = nullptr;
    Model::BandActivityFilters::TBandActivityUiState FStored;
    QString FSearchText;
    bool FLoading = false;
};

class TBandActivityRefreshPart
{
public:
    explicit TBandActivityRefreshPart(const TBandActivityControls& AControls);
    TBandActivityRefreshPart(const TBandActivityRefreshPart&) = delete;
    TBandActivityRefreshPart& operator=(const TBandActivityRefreshPart&) = delete;

    void SetBusy(bool AValue);
    void SetStatus(Model::Theme::TStatusKind AKind, const QString& ABadge, const QString& AText);
    // The feeds' progress: the status text alone.
    void SetProgressText(const QString& AText);
    // The automatic refresh's period, and the countdown starting over from it.
    void SetPeriod(std::int32_t ASeconds);
    // A refresh ended: the countdown starts over; ASummary is the summary of a fetch that succeeded.
    void Finished(const std::optional<QString>& ASummary);
    // One second of the automatic refresh; true when a refresh is due.
    bool Tick(bool AAutoRefreshOn);
    void ShowCountdown(bool AAutoRefreshOn);
    void ApplyTheme(bool AIsDark);

    bool IsBusy() const { return FIsBusy; }
    std::int32_t AutoRefreshSeconds() const { return FAutoRefreshSeconds; }
    std::int32_t SecondsUntilRefresh() const { return FSecondsUntilRefresh; }
    Model::Theme::TStatusKind StatusKind() const { return FStatusKind; }
    const QString& StatusBadge() const { return FStatusBadge; }
    const QString& StatusText() const { return FStatusText; }
    const QString& CountdownText() const { return FCountdownText; }
    const QString& LastRefreshSummary() const { return FLastRefreshSummary; }

private:
    void StyleStatusBadge();

    QPushButton* FBtnRefresh = nullptr;
    QWidget* FAniLoading = nullptr;
    QLabel* FLblStatusBadge = nullptr;
    QLabel* FLblStatusText = nullptr;
    QLabel* FLblCountdown = nullptr;
    bool FIsBusy = false;
    bool FIsDark = false;
    std::int32_t FAutoRefreshSeconds = 120;
    std::int32_t FSecondsUntilRefresh = 120;
    QString FLastRefreshSummary;
    Model::Theme::TStatusKind FStatusKind = Model::Theme::skReady;
    QString FStatusBadge;
    QString FStatusText;
    QString FCountdownText;
};

class TBandActivityMapPart
{
public:
    struct TLinks
    {
        std::function<const QList<TBandSpot>&()> Spots; // the filtered spots, as the grid shows them
        std::function<int()> SelectedSpot;              // -1: none
        std::function<void(int)> MarkerPicked;          // a marker's spot was clicked
        std::function<QDateTime()> Now;
        std::function<void()> SaveSettings; // the split has moved
    };

    TBandActivityMapPart(const TBandActivityControls& AControls, Storage::TBandActivityStorage* AStorage,
                         std::optional<QString> ATileAddress);
    TBandActivityMapPart(const TBandActivityMapPart&) = delete;
    TBandActivityMapPart& operator=(const TBandActivityMapPart&) = delete;

    // The tile address the map page uses.
    QString MapTileAddress() const;
    void SetMapVisible(bool AVisible);
    void HandleMapInitialized();
    // Another map engine: the page starts again.
    void Reinitialize();
    void HandleFitMapClick();
    void HandleMapMarkerClick(const TMapMarker& AMarker);
    void HandleMapClick() { CloseMapPopups(); }
    void HandleToggleLayoutClick();
    void HandleSplitterMoved();
    void ApplyLayout();
    void RenderMapMarkers();
    void ShowSpotPopup(int AIndex, bool ACenter);
    // New caption and popup colours; an open popup of the selected spot again.
    void ApplyTheme(bool AIsDark);
    void SetLayoutState(double ASplitRatio, bool ASideBySide);
    bool IsMapReady() const { return FMapReady; }
    bool IsSideBySide() const { return FIsSideBySide; }
    double SplitRatio() const { return FSplitRatio; }
    const std::vector<Model::BandActivityMap::TPlotted>& PlottedPositions() const { return FPlotted; }
    const QString& ActivePopupId() const { return FActivePopupId; }

    TLinks Links;

private:
    TSpotMapView* MapView() const;
    void CloseMapPopups();
    void SyncMapCaptions();

    QWidget* FMap = nullptr;
    QSplitter* FSplitter = nullptr;
    QFrame* FPnlMapContainer = nullptr;
    QPushButton* FBtnToggleLayout = nullptr;
    Storage::TBandActivityStorage* FStorage = nullptr; // not owned
    std::optional<QString> FTileAddress;
    bool FMapReady = false;
    bool FIsSideBySide = false;
    bool FApplyingLayout = false;
    bool FIsDark = false;
    double FSplitRatio = 0.48;
    QString FActivePopupId;
    std::vector<Model::BandActivityMap::TPlotted> FPlotted;
    QStringList FMarkerIds;
};

class TBandActivityGridPart
{
public:
    struct TLinks
    {
        std::function<const QList<TBandSpot>&()> Spots; // the filtered spots
        std::function<QDateTime()> Now;
        std::function<const QString&()> OperatorClass;
        std::function<void(int)> SpotPicked; // a spot's row was clicked
        std::function<void(int)> SpotOpened; // a spot's row was double-clicked
    };

    TBandActivityGridPart(const TBandActivityControls& AControls, Storage::TBandActivityStorage* AStorage);
    ~TBandActivityGridPart();
    TBandActivityGridPart(const TBandActivityGridPart&) = delete;
    TBandActivityGridPart& operator=(const TBandActivityGridPart&) = delete;

    // The model, header and delegate on the grid, its events, and the stored columns.
    void Setup();
    // The grid's callbacks and connections go; the controls may outlive this part.
    void Release() noexcept;
    void RenderGrid();
    void RefreshGridAges();
    void Repaint();
    void ShowTitle(const QString& ATitle);
    void SelectGridRowOfSpot(int ASpot);
    void HandleGridCellClick(int ARow);
    void HandleGridCellDblClick(int ARow);
    // A header click: that column alone, or with AAddLevel one more sort level.
    void HandleGridHeaderClick(int AColumn, bool AAddLevel);
    // A column header dropped on the group bar.
    void HandleGroupByColumn(int AColumn);
    void HandleGridGroupChanged();
    void HandleClearGroupClick();
    void HandleCollapseAllClick();
    void HandleExpandAllClick();
    void HandleToggleColumnsClick();
    void HandleColumnsCheckChanged(QListWidgetItem* AItem);
    void HandleColUpClick() { MoveChooserItem(-1); }
    void HandleColDownClick() { MoveChooserItem(1); }
    void HandleColShowAllClick();
    void HandleColResetClick();
    void HandleGridColumnDropped();
    // The spot of a grid row (-1 for group rows), the row of a spot (-1 when hidden).
    int SpotIndexOfRow(int ARow) const;
    int RowOfSpotIndex(int ASpot) const;
    QList<Model::ActivityGrid::TSortKey> GridSortKeys() const;
    QList<int> GridGroupColumns() const;
    QList<Model::ActivityGrid::TColumnLayout> CurrentColumnLayout() const;
    // Writes the column preferences now (also done after every change).
    void WriteColumnPrefs();
    void ApplyTheme(bool AIsDark);

    TLinks Links;

private:
    void SetupView();
    void ConnectGrid();
    void ApplyGroupOrder();
    void UpdateGroupButtons();
    void UpdateGroupCaptionColumn();
    void ApplyColumnLayout(const QList<Model::ActivityGrid::TColumnLayout>& ALayout);
    void ApplySavedColumnPrefs();
    void RebuildColumnsList();
    void MoveChooserItem(int ADelta);

    QTableView* FGrid = nullptr;
    View::ActivityGrid::TActivityGroupBar* FGroupBar = nullptr;
    QLabel* FLblGridTitle = nullptr;
    QFrame* FPnlColumnChooser = nullptr;
    QListWidget* FLbColumns = nullptr;
    QPushButton* FBtnClearGroup = nullptr;
    QPushButton* FBtnCollapseAll = nullptr;
    QPushButton* FBtnExpandAll = nullptr;
    Storage::TBandActivityStorage* FStorage = nullptr;               // not owned
    View::ActivityGrid::TActivityGridModel* FGridModel = nullptr;   // owned by the grid
    View::ActivityGrid::TActivitySortProxy* FGridSort = nullptr;    // owned by the grid
    View::ActivityGrid::TActivityGroupProxy* FGridGroups = nullptr; // owned by the grid
    View::ActivityGrid::TActivityGridDelegate* FGridDelegate = nullptr;
    std::map<int, int> FColumnWidths; // logical column: width when shown
    std::unique_ptr<QTimer> FColumnWriteTimer;
    bool FUpdatingColumnsUI = false;
    bool FApplyingColumns = false;
    bool FIsDark = false;
};

} // namespace View::BandActivity

#pragma once
// TBandActivityController: the controller behind the band-activity window. It
// creates and owns the program's settings store and the spot client, keeps the
// spots of the last 15 minutes, filters them by band group, band, activity,
// source and free text, runs manual and automatic refreshes, decides which spots
// lie outside the operator's privileges, persists its filter, refresh and layout
// settings, and answers for the filtered spots and the recent spot of a callsign.
//
// Its rules live in Model.BandActivityFilters; this class holds the state and
// drives the window's controls when they exist. Every control of the set may be
// null (the window that fills it may not exist): the stored settings are then
// kept as values, and written back unchanged.
//
// Threads: main thread only. The client's refresh runs on its own workers and
// reports back as queued calls; the busy flag keeps one refresh at a time.
#include "Model.BandActivity.h"
#include "Model.BandActivityFilters.h"
#include "Model.ThemeKinds.h"
#include "Service.BandActivityClient.h"

#include "Model.ActivityGrid.h"
#include "Model.BandActivityMap.h"
#include "Model.ContactLogSeams.h"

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
class TConfigStorage;
class TLiveWorkGate;
} // namespace Storage

namespace View::ActivityGrid {
class TActivityGridDelegate;
class TActivityGridModel;
class TActivityGroupBar;
class TActivityGroupProxy;
class TActivitySortProxy;
} // namespace View::ActivityGrid

namespace View::BandActivity {

using Model::BandActivity::TBandSpot;
class TSpotMapView;
struct TMapMarker;

// The window's controls (none owned by the controller); any may be null.
struct TBandActivityControls
{
    QTimer* TimerTick = nullptr;
    QFrame* RecControls = nullptr;
    QLabel* LblBands = nullptr;
    QLabel* LblBand = nullptr;
    QLabel* LblType = nullptr;
    QLabel* LblSource = nullptr;
    QLabel* LblSearch = nullptr;
    QLabel* LblRate = nullptr;
    QLabel* LblMap = nullptr;
    QCheckBox* ChkHF = nullptr;
    QCheckBox* ChkVHF = nullptr;
    QCheckBox* ChkUHF = nullptr;
    QComboBox* CmbBand = nullptr;
    QComboBox* CmbActivityType = nullptr;
    QComboBox* CmbSource = nullptr;
    QLineEdit* EdtSearch = nullptr;
    QPushButton* BtnRefresh = nullptr;
    QWidget* AniLoading = nullptr;
    QCheckBox* ChkAutoRefresh = nullptr;
    QComboBox* CmbRefreshRate = nullptr;
    QComboBox* CmbMapProvider = nullptr;
    QPushButton* BtnFitMap = nullptr;
    QPushButton* BtnLookupSelected = nullptr;
    QPushButton* BtnPruneDb = nullptr;
    QPushButton* BtnToggleLayout = nullptr;
    QWidget* LytWorkspace = nullptr;
    QFrame* PnlMapContainer = nullptr;
    QWidget* Map = nullptr;
    QSplitter* SplitterMapGrid = nullptr;
    QWidget* LytBottom = nullptr;
    QFrame* RecStatusBar = nullptr;
    QLabel* LblStatusBadge = nullptr;
    QLabel* LblStatusText = nullptr;
    QLabel* LblCountdown = nullptr;
    QFrame* PnlGridContainer = nullptr;
    QFrame* RecGridToolbar = nullptr;
    QLabel* LblGridTitle = nullptr;
    QPushButton* BtnColumns = nullptr;
    QPushButton* BtnClearGroup = nullptr;
    QPushButton* BtnCollapseAll = nullptr;
    QPushButton* BtnExpandAll = nullptr;
    QTableView* Grid = nullptr;
    View::ActivityGrid::TActivityGroupBar* GroupBar = nullptr;
    QFrame* PnlColumnChooser = nullptr;
    QLabel* LblColsHeader = nullptr;
    QListWidget* LbColumns = nullptr;
    QFrame* RecColsFooter = nullptr;
};

using TLookupCallsignEvent = std::function<void(const QString& ACallsign)>;
using TSpotsFilteredEvent = std::function<void(const QList<TBandSpot>& ASpots)>;

// What the composition root (and tests) choose beyond the constructor's arguments.
struct TBandActivityOptions
{
    // The command line without the program name ("testclass").
    QStringList Arguments;
    // Empty: the shared database file.
    QString DatabasePath;
    // Unset: the feed hosts from the settings store.
    std::optional<Service::BandActivity::TBandActivityFeedOptions> Feeds;
    Service::BandActivity::IFreeDVReporterService* FreeDv = nullptr; // not owned
    Storage::TLiveWorkGate* LiveWork = nullptr;                       // not owned
    // Shows a message to the operator; empty: logged only.
    std::function<void(const QString& AText)> ShowMessage;
    // The current UTC time (tests fix it); empty: the clock.
    std::function<QDateTime()> NowUtc;
    // The map's tile address; unset: the "ba_map_tile_url" setting (OpenStreetMap
    // when absent); empty: no tiles.
    std::optional<QString> MapTileAddress;
};

class TBandActivityController : public Model::ContactLogSeams::IBandActivityController
{
public:
    TBandActivityController(const TBandActivityControls& AControls, Storage::TConfigStorage* AConfigStorage,
                            TBandActivityOptions AOptions = {});
    ~TBandActivityController() override;
    TBandActivityController(const TBandActivityController&) = delete;
    TBandActivityController& operator=(const TBandActivityController&) = delete;

    Storage::TBandActivityStorage* Storage() const { return FStorage.get(); }
    const QString& OperatorClassText() const { return FOperatorClassText; }
    TLookupCallsignEvent OnLookupCallsign;
    TSpotsFilteredEvent OnSpotsFiltered;

    // ---- operations for other parts
    void RefreshFromConfig();
    void SetOperatorClassText(const QString& AClassText);
    bool IsSpotOutOfPrivileges(const TBandSpot& ASpot) const;
    void TriggerRefresh();
    void IngestLocalSpot(const TBandSpot& ASpot);
    QList<TBandSpot> GetFilteredSpots() const { return FFilteredSpots; }
    bool FindRecentSpot(const QString& ACallsign, std::int32_t AMaxAgeMinutes, TBandSpot& ASpot) override;
    void ApplyTheme(bool AIsDark);
    void SetMapVisible(bool AVisible);
    // The tile address the map page uses.
    QString MapTileAddress() const;

    // ---- the window's handlers
    void HandleFilterChanged();
    void HandleRefreshClick() { TriggerRefresh(); }
    void HandleAutoRefreshChanged();
    void HandleRefreshRateChanged();
    void HandleLookupSelectedClick();
    void HandlePruneDbClick();
    void HandleTimerTick();

    // ---- the map (View.BandActivity.Map.cpp)
    void HandleMapInitialized();
    void HandleMapProviderChanged();
    void HandleFitMapClick();
    void HandleMapMarkerClick(const TMapMarker& AMarker);
    void HandleMapClick() { CloseMapPopups(); }
    void HandleToggleLayoutClick();
    void HandleSplitterMoved();
    void ApplyLayout();
    bool IsMapReady() const { return FMapReady; }
    bool IsSideBySide() const { return FIsSideBySide; }
    double SplitRatio() const { return FSplitRatio; }
    const std::vector<Model::BandActivityMap::TPlotted>& PlottedPositions() const { return FPlotted; }
    const QString& ActivePopupId() const { return FActivePopupId; }

    // ---- the grid (View.BandActivity.Grid.cpp); rows are the grid's rows
    void RenderGrid();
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
    void HandleColUpClick();
    void HandleColDownClick();
    void HandleColShowAllClick();
    void HandleColResetClick();
    void HandleGridColumnDropped();
    // The spot of a grid row (-1 for group rows), the row of a spot (-1 when hidden).
    int SpotIndexOfRow(int ARow) const;
    int RowOfSpotIndex(int ASpot) const;
    int SelectedSpotIndex() const { return FSelectedSpotIndex; }
    QList<Model::ActivityGrid::TSortKey> GridSortKeys() const;
    QList<int> GridGroupColumns() const;
    QList<Model::ActivityGrid::TColumnLayout> CurrentColumnLayout() const;
    // Writes the column preferences now (also done after every change).
    void WriteColumnPrefs();

    // ---- state the window shows (and tests read)
    bool IsBusy() const { return FIsBusy; }
    std::int32_t AutoRefreshSeconds() const { return FAutoRefreshSeconds; }
    std::int32_t SecondsUntilRefresh() const { return FSecondsUntilRefresh; }
    Model::Theme::TStatusKind StatusKind() const { return FStatusKind; }
    const QString& StatusBadge() const { return FStatusBadge; }
    const QString& StatusText() const { return FStatusText; }
    const QString& CountdownText() const { return FCountdownText; }
    const QString& GridTitle() const { return FGridTitle; }
    const QString& LastRefreshSummary() const { return FLastRefreshSummary; }
    const QList<TBandSpot>& RecentSpots() const { return FRecentSpots; }
    // The filter, refresh and layout settings in force (the controls' state
    // where they exist, else the stored values).
    Model::BandActivityFilters::TBandActivityUiState UiState() const;
    // Without a window: sets the settings the controls would hold, then saves
    // and filters as a change of the controls would.
    void SetUiState(const Model::BandActivityFilters::TBandActivityUiState& AState);
    void SetSearchText(const QString& AText);
    void SetSelectedSpotIndex(int AIndex) { FSelectedSpotIndex = AIndex; }

private:
    void PushUiToControls();
    void StyleStatusBadge();
    void PullUiFromControls();
    TSpotMapView* MapView() const;
    void RenderMapMarkers();
    void ShowSpotPopup(int AIndex, bool ACenter);
    void CloseMapPopups();
    void SyncMapCaptions();
    void SetupGrid();
    void ReleaseGrid() noexcept;
    void RefreshGridAges();
    void SelectGridRowOfSpot(int ASpot);
    void ApplyGroupOrder();
    void UpdateGroupButtons();
    void UpdateGroupCaptionColumn();
    void ApplyColumnLayout(const QList<Model::ActivityGrid::TColumnLayout>& ALayout);
    void ApplySavedColumnPrefs();
    void RebuildColumnsList();
    void MoveChooserItem(int ADelta);
    void ApplyGridTheme();
    void LoadUiState();
    void SaveUiState();
    void LoadRecentSpots();
    void ApplyFiltersAndRender();
    void UpdateRefreshCountdown();
    void SetBusy(bool AValue);
    void SetStatus(Model::Theme::TStatusKind AKind, const QString& ABadge, const QString& AText);
    Model::BandActivityFilters::TSpotFilter CurrentFilter() const;
    int SelectedRefreshIndex() const;
    bool AutoRefreshOn() const;
    QDateTime Now() const;
    void ShowMessage(const QString& AText) const;

    TBandActivityControls FCtrl;
    Storage::TConfigStorage* FConfigStorage = nullptr;
    TBandActivityOptions FOptions;
    std::unique_ptr<Storage::TBandActivityStorage> FStorage;
    std::unique_ptr<Service::BandActivity::TBandActivityClient> FClient;
    QString FOperatorClassText = QStringLiteral("Extra");
    QList<TBandSpot> FRecentSpots;
    QList<TBandSpot> FFilteredSpots;
    bool FMapReady = false;
    bool FIsBusy = false;
    bool FUpdatingColumnsUI = false;
    std::int32_t FAutoRefreshSeconds = 120;
    std::int32_t FSecondsUntilRefresh = 120;
    QString FLastRefreshSummary;
    bool FIsSideBySide = false;
    bool FLoadingUiState = false;
    double FSplitRatio = 0.48;
    bool FIsDark = false;
    Model::Theme::TStatusKind FStatusKind = Model::Theme::skReady;
    int FSelectedSpotIndex = -1;
    QString FActivePopupId;
    std::vector<Model::BandActivityMap::TPlotted> FPlotted;
    QStringList FMarkerIds;
    bool FApplyingLayout = false;
    bool FApplyingColumns = false;
    bool FPushingUi = false;
    View::ActivityGrid::TActivityGridModel* FGridModel = nullptr;   // owned by the grid
    View::ActivityGrid::TActivitySortProxy* FGridSort = nullptr;    // owned by the grid
    View::ActivityGrid::TActivityGroupProxy* FGridGroups = nullptr; // owned by the grid
    View::ActivityGrid::TActivityGridDelegate* FGridDelegate = nullptr;
    std::map<int, int> FColumnWidths; // logical column: width when shown
    std::unique_ptr<QTimer> FColumnWriteTimer;
    // The stored values of settings whose controls do not exist.
    Model::BandActivityFilters::TBandActivityUiState FStoredUi;
    QString FSearchText;
    QString FStatusBadge;
    QString FStatusText;
    QString FCountdownText;
    QString FGridTitle;
};

} // namespace View::BandActivity

#pragma once
// TBandActivityController: the controller behind the band-activity window. It
// creates and owns the program's settings store and the spot client, keeps the
// spots of the last 15 minutes, filters them by band group, band, activity,
// source and free text, runs manual and automatic refreshes, decides which spots
// lie outside the operator's privileges, persists its filter, refresh and layout
// settings, and answers for the filtered spots and the recent spot of a callsign.
//
// Its rules live in Model.BandActivityFilters; this class holds the spots and
// the selection, and its parts (View.BandActivity.Parts) drive the window's
// controls when they exist: the filter settings, the refresh and status bar, the
// map and the grid. Every control of the set may be null (the window that fills
// it may not exist): the stored settings are then kept as values, and written
// back unchanged.
//
// Threads: main thread only. The client's refresh runs on its own workers and
// reports back as queued calls; the busy flag keeps one refresh at a time.
#include "Model.BandActivity.h"
#include "Model.BandActivityFilters.h"
#include "View.BandActivity.Parts.h"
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

    // ---- the parts
    TBandActivityFilterPart& Filters() const { return *FFilters; }
    TBandActivityRefreshPart& Refresh() const { return *FRefresh; }
    TBandActivityMapPart& Map() const { return *FMap; }
    TBandActivityGridPart& Grid() const { return *FGrid; }

    // ---- operations for other parts
    void RefreshFromConfig();
    void SetOperatorClassText(const QString& AClassText);
    bool IsSpotOutOfPrivileges(const TBandSpot& ASpot) const;
    void TriggerRefresh();
    void IngestLocalSpot(const TBandSpot& ASpot);
    QList<TBandSpot> GetFilteredSpots() const { return FFilteredSpots; }
    bool FindRecentSpot(const QString& ACallsign, std::int32_t AMaxAgeMinutes, TBandSpot& ASpot) override;
    void ApplyTheme(bool AIsDark);

    // ---- the window's handlers
    void HandleFilterChanged();
    void HandleRefreshClick() { TriggerRefresh(); }
    void HandleAutoRefreshChanged();
    void HandleRefreshRateChanged();
    void HandleLookupSelectedClick();
    void HandlePruneDbClick();
    void HandleTimerTick();
    void HandleMapProviderChanged();

    // ---- state the window shows (and tests read)
    const QString& GridTitle() const { return FGridTitle; }
    const QList<TBandSpot>& RecentSpots() const { return FRecentSpots; }
    int SelectedSpotIndex() const { return FSelectedSpotIndex; }
    void SetSelectedSpotIndex(int AIndex) { FSelectedSpotIndex = AIndex; }
    // The filter, refresh and layout settings in force (the controls' state
    // where they exist, else the stored values).
    Model::BandActivityFilters::TBandActivityUiState UiState() const;
    // Without a window: sets the settings the controls would hold, then saves
    // and filters as a change of the controls would.
    void SetUiState(const Model::BandActivityFilters::TBandActivityUiState& AState);
    void SetSearchText(const QString& AText);

private:
    void WireParts();
    void LoadUiState();
    void SaveUiState();
    void LoadRecentSpots();
    void ApplyFiltersAndRender();
    void UpdateRefreshCountdown();
    // A spot chosen on the grid or the map: selected, and its popup shown.
    void PickSpot(int AIndex, bool AFromGrid);
    QDateTime Now() const;
    void ShowMessage(const QString& AText) const;

    QTimer* FTimerTick = nullptr;
    Storage::TConfigStorage* FConfigStorage = nullptr;
    TBandActivityOptions FOptions;
    std::unique_ptr<Storage::TBandActivityStorage> FStorage;
    std::unique_ptr<Service::BandActivity::TBandActivityClient> FClient;
    QString FOperatorClassText = QStringLiteral("Extra");
    QList<TBandSpot> FRecentSpots;
    QList<TBandSpot> FFilteredSpots;
    int FSelectedSpotIndex = -1;
    QString FGridTitle;
    std::unique_ptr<TBandActivityFilterPart> FFilters;
    std::unique_ptr<TBandActivityRefreshPart> FRefresh;
    std::unique_ptr<TBandActivityMapPart> FMap;
    std::unique_ptr<TBandActivityGridPart> FGrid;
};

} // namespace View::BandActivity

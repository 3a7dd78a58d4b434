/*
 * Creates the band-activity window's parts, wires them together and turns control events into
 * saved settings, filtered lists and refreshes. Spots flow one way: from the store into
 * FRecentSpots, through the filter into FFilteredSpots, then to the grid, the map and
 * OnSpotsFiltered. The grid, the map and the lookup command share FSelectedSpotIndex, a position
 * in FFilteredSpots that a new filtering resets to -1. The settings handlers do nothing while the
 * controls are being filled; otherwise they take the new values and save them. A finished fetch
 * comes back through the same load and filter path.
 */
#include "View.BandActivity.h"

#include "Model.ActivityGrid.h"
#include "Model.Config.h"
#include "Model.Text.h"
#include "Storage.BandActivity.h"
#include "Storage.Config.h"
#include "Theme.Manager.h"
#include "View.ActivityGrid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QWidget>

#include <exception>

namespace View::BandActivity {

namespace {

Q_LOGGING_CATEGORY(lcBandActivity, "quillhaven.bandactivity")

namespace F = Model::BandActivityFilters;

// The map combo offers one engine (Leaflet on OpenStreetMap tiles).
constexpr int KMapProviderItems = 1;

} // namespace

TBandActivityController::TBandActivityController(const TBandActivityControls& AControls,
                                                 Storage::TConfigStorage* AConfigStorage, TBandActivityOptions AOptions)
    : FTimerTick(AControls.TimerTick), FConfigStorage(AConfigStorage), FOptions(std::move(AOptions)),
      FFilters(std::make_unique<TBandActivityFilterPart>(AControls)),
      FRefresh(std::make_unique<TBandActivityRefreshPart>(AControls))
{
    // Runs before FGrid exists, which is why SetOperatorClassText tests FGrid before repainting.
    RefreshFromConfig();
    // The store comes before the client, the map and the grid, because each of them is handed its
    // raw pointer.
    FStorage = std::make_unique<Storage::TBandActivityStorage>(FOptions.DatabasePath);
    FClient = std::make_unique<Service::BandActivity::TBandActivityClient>(
        FStorage.get(), FOptions.Feeds ? *FOptions.Feeds : Service::BandActivity::LoadFeedOptions(FStorage.get()),
        FOptions.FreeDv);
    FClient->SetLiveWorkGate(FOptions.LiveWork);
    FMap = std::make_unique<TBandActivityMapPart>(AControls, FStorage.get(), FOptions.MapTileAddress);
    FGrid = std::make_unique<TBandActivityGridPart>(AControls, FStorage.get());
    // An empty std::function throws when called, so the links must be filled before the setup and
    // rendering below can make a part use them.
    WireParts();
    LoadUiState();
    FGrid->Setup();
    // Needs the values LoadUiState has just read. The change events this causes find IsLoading
    // true, so the handlers drop them instead of saving and filtering.
    FFilters->PushToControls();
    FMap->ApplyLayout();
    LoadRecentSpots();
    ApplyFiltersAndRender();
    UpdateRefreshCountdown();
    if (FTimerTick)
        FTimerTick->start();
}

TBandActivityController::~TBandActivityController()
{
    if (FTimerTick)
        FTimerTick->stop();
    // From here on, nothing that happens during teardown can call back into the owner of these
    // handlers.
    OnSpotsFiltered = nullptr;
    OnLookupCallsign = nullptr;
    // An exception leaving a destructor would end the program, so a failed save is only logged.
    try {
        SaveUiState();
        FGrid->WriteColumnPrefs();
    } catch (const std::exception& e) {
        qCWarning(lcBandActivity) << "band-activity settings not saved:" << e.what();
    }
    // Comes after WriteColumnPrefs, since the column state has to be written while the grid part
    // is still attached to its controls.
    FGrid->Release();
    // The client joins its workers (a save under way ends first), so the store
    // goes only after nothing uses it.
    FClient.reset();
    // The map and grid parts outlive the store by a moment and still hold its pointer, so their
    // destructors must not use it.
    FStorage.reset();
}

void TBandActivityController::WireParts()
{
    // The return type is spelled out because a plain lambda would return the list by value, and
    // the link's reference would then point to a destroyed temporary. OperatorClass below needs it
    // for the same reason.
    const auto spots = [this]() -> const QList<TBandSpot>& { return FFilteredSpots; };
    const auto now = [this] { return Now(); };
    FMap->Links.Spots = spots;
    FMap->Links.SelectedSpot = [this] { return FSelectedSpotIndex; };
    FMap->Links.MarkerPicked = [this](int AIndex) { PickSpot(AIndex, false); };
    FMap->Links.Now = now;
    FMap->Links.SaveSettings = [this] { SaveUiState(); };
    FGrid->Links.Spots = spots;
    FGrid->Links.Now = now;
    FGrid->Links.OperatorClass = [this]() -> const QString& { return FOperatorClassText; };
    FGrid->Links.SpotPicked = [this](int AIndex) { PickSpot(AIndex, true); };
    // AIndex must be a position in FFilteredSpots, not a grid row: grouping and sorting make the
    // two differ, and it is used here without a range check.
    FGrid->Links.SpotOpened = [this](int AIndex) {
        if (OnLookupCallsign)
            OnLookupCallsign(FFilteredSpots[AIndex].Callsign);
    };
}

void TBandActivityController::PickSpot(int AIndex, bool AFromGrid)
{
    // Set before the popup is shown, because the map part reads the selection back through its
    // SelectedSpot link.
    FSelectedSpotIndex = AIndex;
    // From the grid the map centres on the spot; from the map the grid scrolls to it.
    FMap->ShowSpotPopup(AIndex, AFromGrid);
    if (!AFromGrid)
        FGrid->SelectGridRowOfSpot(AIndex);
}

QDateTime TBandActivityController::Now() const
{
    return FOptions.NowUtc ? FOptions.NowUtc() : Model::BandActivity::NowUtc();
}

void TBandActivityController::ShowMessage(const QString& AText) const
{
    if (FOptions.ShowMessage)
        FOptions.ShowMessage(AText);
    else
        qCInfo(lcBandActivity) << AText;
}

// ---- licence class and privileges

void TBandActivityController::RefreshFromConfig()
{
    // The active callsign's class wins and the profile's is the fallback. A class of only blanks
    // trims to empty, so it falls back too.
    QString cls;
    if (FConfigStorage) {
        const Model::Config::TOperatorProfile profile = FConfigStorage->LoadProfile();
        Model::Config::TStationCallsign call;
        if (FConfigStorage->GetActiveCallsign(call))
            cls = call.LicenseClass.trimmed();
        if (cls.isEmpty())
            cls = profile.LicenseClass.trimmed();
    }
    SetOperatorClassText(F::ResolveOperatorClass(cls, FOptions.Arguments));
}

void TBandActivityController::SetOperatorClassText(const QString& AClassText)
{
    const QString cls = AClassText.isEmpty() ? QStringLiteral("Extra") : AClassText;
    // Case is ignored, so "extra" after "Extra" changes nothing and the earlier spelling stays. An
    // empty class counts as "Extra", the initial value, so it causes no repaint at startup.
    if (cls.compare(FOperatorClassText, Qt::CaseInsensitive) == 0)
        return;
    // Stored before the repaint, since the grid reads the class through a link that refers to this
    // very member.
    FOperatorClassText = cls;
    // The grid's red rows follow the class.
    if (FGrid)
        FGrid->Repaint();
}

bool TBandActivityController::IsSpotOutOfPrivileges(const TBandSpot& ASpot) const
{
    return Model::ActivityGrid::IsSpotOutOfPrivileges(ASpot, FOperatorClassText);
}

// ---- settings

F::TBandActivityUiState TBandActivityController::UiState() const
{
    F::TBandActivityUiState s = FFilters->Stored();
    // The map part holds the live split, so its values replace the stored ones: with 0.48 stored
    // and the splitter now at 0.60, the result carries 0.60.
    s.SplitRatio = FMap->SplitRatio();
    s.SideBySide = FMap->IsSideBySide();
    return s;
}

void TBandActivityController::SetUiState(const F::TBandActivityUiState& AState)
{
    // Both comparisons must come before SetStored, which overwrites the old values they need.
    const bool rateChanged = AState.RefreshRate != FFilters->Stored().RefreshRate;
    const bool autoChanged = AState.AutoRefresh != FFilters->Stored().AutoRefresh;
    FFilters->SetStored(AState);
    // The layout goes to the map part before any handler below runs, because their saves read the
    // split from there and would otherwise write the old one.
    FMap->SetLayoutState(AState.SplitRatio, AState.SideBySide);
    if (rateChanged)
        HandleRefreshRateChanged();
    if (autoChanged)
        HandleAutoRefreshChanged();
    HandleFilterChanged();
}

void TBandActivityController::SetSearchText(const QString& AText)
{
    FFilters->SetSearchText(AText);
    HandleFilterChanged();
}

void TBandActivityController::LoadUiState()
{
    if (!FStorage)
        return;
    FFilters->Load(FStorage.get(), KMapProviderItems);
    const F::TBandActivityUiState& stored = FFilters->Stored();
    FMap->SetLayoutState(stored.SplitRatio, stored.SideBySide);
    FRefresh->SetPeriod(F::SelectedRefreshSeconds(stored.RefreshRate));
}

void TBandActivityController::SaveUiState()
{
    // Also keeps events raised while the controls are being filled from writing settings back.
    if (FFilters->IsLoading() || !FStorage)
        return;
    FStorage->SaveSettingsBatch(F::UiStateBatch(UiState()));
}

// ---- spots and filtering

void TBandActivityController::LoadRecentSpots()
{
    FRecentSpots = FStorage ? FStorage->GetRecentSpots(15) : QList<TBandSpot>();
}

void TBandActivityController::ApplyFiltersAndRender()
{
    FFilteredSpots = F::FilterSpots(FRecentSpots, FFilters->CurrentFilter());
    // The old index refers to the previous list. It is cleared before the grid and map render, as
    // both can ask for the selection or the spots through their links.
    FSelectedSpotIndex = -1;
    std::int32_t plotted = 0;
    // Only spots with coordinates can be put on the map, so the status text may give fewer plotted
    // than shown.
    for (const TBandSpot& s : FFilteredSpots)
        if (s.HasCoords)
            ++plotted;
    // Both counts cover the store, not the filtered list, and stay 0 without one. If 40 spots are
    // recent and 12 pass the filter, the title gets 12 and 40.
    std::int32_t total = 0;
    std::int32_t in15 = 0;
    if (FStorage)
        FStorage->GetSpotCounts(total, in15);
    const auto shown = std::int32_t(FFilteredSpots.size());
    FGridTitle = F::GridTitleText(shown, in15);
    FGrid->ShowTitle(FGridTitle);
    // During a refresh the UPDATING status and the feeds' progress stay visible, so the refresh
    // callbacks must clear the busy flag before they come here.
    if (!FRefresh->IsBusy()) {
        if (FFilteredSpots.isEmpty())
            FRefresh->SetStatus(Model::Theme::skReady, QStringLiteral("READY"), F::NoMatchStatusText(total));
        else
            FRefresh->SetStatus(Model::Theme::skSuccess, QStringLiteral("ACTIVE"),
                                F::ActiveStatusText(shown, plotted, total, FRefresh->LastRefreshSummary()));
    }
    FGrid->RenderGrid();
    FMap->RenderMapMarkers();
    // The handler gets its own list, so one that causes another filtering does not lose the spots
    // it is still reading.
    if (OnSpotsFiltered)
        OnSpotsFiltered(QList<TBandSpot>(FFilteredSpots));
}

void TBandActivityController::HandleFilterChanged()
{
    if (FFilters->IsLoading())
        return;
    FFilters->PullFromControls();
    SaveUiState();
    ApplyFiltersAndRender();
}

void TBandActivityController::IngestLocalSpot(const TBandSpot& ASpot)
{
    // The spot is saved and read back rather than appended, so it passes the same 15-minute window
    // and filter as fetched spots.
    if (FStorage)
        FStorage->SaveSpots({ASpot});
    LoadRecentSpots();
    ApplyFiltersAndRender();
}

bool TBandActivityController::FindRecentSpot(const QString& ACallsign, std::int32_t AMaxAgeMinutes, TBandSpot& ASpot)
{
    // Memory is searched first, but it spans only 15 minutes: with AMaxAgeMinutes at 60, a spot 40
    // minutes old can come only from the store. An empty base ends the search without asking the
    // store.
    switch (F::FindRecentSpotIn(FRecentSpots, ACallsign, AMaxAgeMinutes, Now(), ASpot)) {
    case F::TRecentSpotLookup::rslFound:
        return true;
    case F::TRecentSpotLookup::rslEmptyBase:
        return false;
    case F::TRecentSpotLookup::rslAskStore:
        break;
    }
    if (!FStorage)
        return false;
    return FStorage->FindRecentSpotByCallsign(Model::Text::UpperAscii(Model::Text::TrimLow(ACallsign)), AMaxAgeMinutes, ASpot);
}

// ---- refresh

void TBandActivityController::TriggerRefresh()
{
    // The button and the timer both arrive here, and a request made during a running refresh is
    // dropped, not queued.
    if (FRefresh->IsBusy() || !FClient)
        return;
    FRefresh->SetBusy(true);
    FRefresh->SetStatus(Model::Theme::skInfo, QStringLiteral("UPDATING"),
                        QStringLiteral("Fetching live HF/VHF/UHF band activity from POTA, SOTA, and DX Cluster..."));
    UpdateRefreshCountdown();
    // The client dies with this controller and drops its queued callbacks then.
    FClient->RefreshAsync(
        [this](std::int32_t, std::int32_t, const QString& ASummary) {
            // Order matters: with the busy flag still set, ApplyFiltersAndRender would leave
            // UPDATING on the bar, and its ACTIVE text uses the summary that Finished has just
            // stored.
            FRefresh->SetBusy(false);
            FRefresh->Finished(ASummary);
            // This runs from the event loop, where no caller could handle an exception, so a
            // failed load or render becomes the error status.
            try {
                LoadRecentSpots();
                ApplyFiltersAndRender();
            } catch (const std::exception& e) {
                FRefresh->SetStatus(Model::Theme::skError, QStringLiteral("ERROR"), QString::fromUtf8(e.what()));
            }
            UpdateRefreshCountdown();
        },
        [this](const QString& AError) {
            FRefresh->SetBusy(false);
            // No summary is passed because nothing was fetched; the countdown still starts over,
            // so automatic refresh tries again after a full period.
            FRefresh->Finished(std::nullopt);
            FRefresh->SetStatus(Model::Theme::skError, QStringLiteral("ERROR"), AError);
            UpdateRefreshCountdown();
        },
        [this](const QString& AStatus) { FRefresh->SetProgressText(AStatus); });
}

void TBandActivityController::HandleRefreshRateChanged()
{
    if (FFilters->IsLoading())
        return;
    FFilters->PullFromControls();
    // Setting the period also restarts the countdown, so a new rate takes effect at once rather
    // than after the old wait.
    FRefresh->SetPeriod(F::SelectedRefreshSeconds(FFilters->Stored().RefreshRate));
    SaveUiState();
    UpdateRefreshCountdown();
}

void TBandActivityController::HandleAutoRefreshChanged()
{
    if (FFilters->IsLoading())
        return;
    FFilters->PullFromControls();
    // Switching on starts a full period, so no refresh fires from a stale countdown. Switching off
    // leaves the period alone.
    if (FFilters->Stored().AutoRefresh)
        FRefresh->SetPeriod(F::SelectedRefreshSeconds(FFilters->Stored().RefreshRate));
    SaveUiState();
    UpdateRefreshCountdown();
}

void TBandActivityController::UpdateRefreshCountdown()
{
    FRefresh->ShowCountdown(FFilters->Stored().AutoRefresh);
}

void TBandActivityController::HandleTimerTick()
{
    if (FRefresh->Tick(FFilters->Stored().AutoRefresh))
        TriggerRefresh();
    // Ages grow whether or not automatic refresh is on, so this runs on every tick and the timer
    // has to keep running in both cases.
    FGrid->RefreshGridAges();
    UpdateRefreshCountdown();
}

void TBandActivityController::HandleMapProviderChanged()
{
    if (FFilters->IsLoading())
        return;
    // The choice is stored before the save, which writes the stored values, and before the map
    // page starts again.
    FFilters->TakeMapProvider();
    SaveUiState();
    FMap->Reinitialize();
}

// ---- commands

void TBandActivityController::HandleLookupSelectedClick()
{
    // Both ends are checked: filtering leaves -1, and SetSelectedSpotIndex accepts any number.
    if (FSelectedSpotIndex < 0 || FSelectedSpotIndex >= FFilteredSpots.size()) {
        ShowMessage(QStringLiteral("Select a spot in the activity grid first."));
        return;
    }
    if (OnLookupCallsign)
        OnLookupCallsign(FFilteredSpots[FSelectedSpotIndex].Callsign);
}

void TBandActivityController::HandlePruneDbClick()
{
    if (!FStorage)
        return;
    const std::int32_t deleted = FStorage->PruneOldSpots(24);
    // Pruned spots are older than the 15-minute list, but reloading and rendering brings the
    // store's total in the status text up to date.
    LoadRecentSpots();
    ApplyFiltersAndRender();
    ShowMessage(QStringLiteral("Pruned %1 spot records older than 24 hours from Quillhaven database.").arg(deleted));
}

void TBandActivityController::ApplyTheme(bool AIsDark)
{
    FGrid->ApplyTheme(AIsDark);
    FRefresh->ApplyTheme(AIsDark);
    FMap->ApplyTheme(AIsDark);
}

} // namespace View::BandActivity

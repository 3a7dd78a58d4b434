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
    : FCtrl(AControls), FConfigStorage(AConfigStorage), FOptions(std::move(AOptions))
{
    RefreshFromConfig();
    FStorage = std::make_unique<Storage::TBandActivityStorage>(FOptions.DatabasePath);
    FClient = std::make_unique<Service::BandActivity::TBandActivityClient>(
        FStorage.get(), FOptions.Feeds ? *FOptions.Feeds : Service::BandActivity::LoadFeedOptions(FStorage.get()),
        FOptions.FreeDv);
    FClient->SetLiveWorkGate(FOptions.LiveWork);
    FLoadingUiState = false;
    FSplitRatio = 0.48;
    LoadUiState();
    SetupGrid();
    ApplySavedColumnPrefs();
    RebuildColumnsList();
    PushUiToControls();
    ApplyLayout();
    LoadRecentSpots();
    ApplyFiltersAndRender();
    UpdateRefreshCountdown();
    if (FCtrl.TimerTick)
        FCtrl.TimerTick->start();
}

TBandActivityController::~TBandActivityController()
{
    if (FCtrl.TimerTick)
        FCtrl.TimerTick->stop();
    OnSpotsFiltered = nullptr;
    OnLookupCallsign = nullptr;
    try {
        SaveUiState();
        WriteColumnPrefs();
    } catch (const std::exception& e) {
        qCWarning(lcBandActivity) << "band-activity settings not saved:" << e.what();
    }
    ReleaseGrid();
    // The client joins its workers (a save under way ends first), so the store
    // goes only after nothing uses it.
    FClient.reset();
    FStorage.reset();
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
    if (cls.compare(FOperatorClassText, Qt::CaseInsensitive) == 0)
        return;
    FOperatorClassText = cls;
    // The grid's red rows follow the class.
    if (FCtrl.Grid)
        FCtrl.Grid->viewport()->update();
}

bool TBandActivityController::IsSpotOutOfPrivileges(const TBandSpot& ASpot) const
{
    return Model::ActivityGrid::IsSpotOutOfPrivileges(ASpot, FOperatorClassText);
}

// ---- settings

F::TBandActivityUiState TBandActivityController::UiState() const
{
    F::TBandActivityUiState s = FStoredUi;
    s.SplitRatio = FSplitRatio;
    s.SideBySide = FIsSideBySide;
    return s;
}

void TBandActivityController::SetUiState(const F::TBandActivityUiState& AState)
{
    const bool rateChanged = AState.RefreshRate != FStoredUi.RefreshRate;
    const bool autoChanged = AState.AutoRefresh != FStoredUi.AutoRefresh;
    FStoredUi = AState;
    FSplitRatio = AState.SplitRatio;
    FIsSideBySide = AState.SideBySide;
    if (rateChanged)
        HandleRefreshRateChanged();
    if (autoChanged)
        HandleAutoRefreshChanged();
    HandleFilterChanged();
}

void TBandActivityController::SetSearchText(const QString& AText)
{
    FSearchText = AText;
    HandleFilterChanged();
}

void TBandActivityController::LoadUiState()
{
    if (!FStorage)
        return;
    FLoadingUiState = true;
    try {
        Storage::TBandActivityStorage* store = FStorage.get();
        FStoredUi = F::ReadUiState([store](const QString& AKey, const QString& ADefault) {
            return store->LoadSetting(AKey, ADefault);
        }, int(F::RefreshRateItems().size()), KMapProviderItems);
        FSplitRatio = FStoredUi.SplitRatio;
        FIsSideBySide = FStoredUi.SideBySide;
        FAutoRefreshSeconds = F::SelectedRefreshSeconds(FStoredUi.RefreshRate);
        FSecondsUntilRefresh = FAutoRefreshSeconds;
    } catch (...) {
        FLoadingUiState = false;
        throw;
    }
    FLoadingUiState = false;
}

void TBandActivityController::PushUiToControls()
{
    // The controls show the stored values; their change events are ignored meanwhile.
    const bool loading = FLoadingUiState;
    FLoadingUiState = true;
    const auto check = [](QCheckBox* ABox, bool AOn) {
        if (ABox)
            ABox->setChecked(AOn);
    };
    check(FCtrl.ChkHF, FStoredUi.ChkHf);
    check(FCtrl.ChkVHF, FStoredUi.ChkVhf);
    check(FCtrl.ChkUHF, FStoredUi.ChkUhf);
    check(FCtrl.ChkAutoRefresh, FStoredUi.AutoRefresh);
    const auto multi = [](QComboBox* ACombo, const QString& AValue, const QStringList& AItems) {
        if (!ACombo)
            return;
        const F::TMultiSelection sel = F::SelectionFromSetting(AValue, AItems);
        Theme::Manager::SetMultiSelectComboSelection(ACombo, sel.Values, sel.All);
    };
    multi(FCtrl.CmbBand, FStoredUi.FilterBands, F::BandFilterItems());
    multi(FCtrl.CmbActivityType, FStoredUi.FilterActs, F::ActivityFilterItems());
    multi(FCtrl.CmbSource, FStoredUi.FilterSources, F::SourceFilterItems());
    if (FCtrl.CmbRefreshRate && FStoredUi.RefreshRate < FCtrl.CmbRefreshRate->count())
        FCtrl.CmbRefreshRate->setCurrentIndex(FStoredUi.RefreshRate);
    if (FCtrl.CmbMapProvider && FCtrl.CmbMapProvider->count() > 0)
        FCtrl.CmbMapProvider->setCurrentIndex(
            std::min(FStoredUi.MapProvider, int(FCtrl.CmbMapProvider->count()) - 1));
    FLoadingUiState = loading;
}

void TBandActivityController::PullUiFromControls()
{
    const auto check = [](QCheckBox* ABox, bool& AValue) {
        if (ABox)
            AValue = ABox->isChecked();
    };
    check(FCtrl.ChkHF, FStoredUi.ChkHf);
    check(FCtrl.ChkVHF, FStoredUi.ChkVhf);
    check(FCtrl.ChkUHF, FStoredUi.ChkUhf);
    check(FCtrl.ChkAutoRefresh, FStoredUi.AutoRefresh);
    const auto multi = [](QComboBox* ACombo, QString& AValue) {
        if (!ACombo)
            return;
        F::TMultiSelection sel;
        sel.Values = Theme::Manager::GetMultiSelectComboSelection(ACombo, sel.All);
        AValue = F::SelectionToSetting(sel);
    };
    multi(FCtrl.CmbBand, FStoredUi.FilterBands);
    multi(FCtrl.CmbActivityType, FStoredUi.FilterActs);
    multi(FCtrl.CmbSource, FStoredUi.FilterSources);
    if (FCtrl.CmbRefreshRate && FCtrl.CmbRefreshRate->currentIndex() >= 0)
        FStoredUi.RefreshRate = FCtrl.CmbRefreshRate->currentIndex();
    if (FCtrl.CmbMapProvider && FCtrl.CmbMapProvider->currentIndex() >= 0)
        FStoredUi.MapProvider = FCtrl.CmbMapProvider->currentIndex();
    if (FCtrl.EdtSearch)
        FSearchText = FCtrl.EdtSearch->text();
}

void TBandActivityController::SaveUiState()
{
    if (FLoadingUiState || !FStorage)
        return;
    FStorage->SaveSettingsBatch(F::UiStateBatch(UiState()));
}

int TBandActivityController::SelectedRefreshIndex() const
{
    return FStoredUi.RefreshRate;
}

bool TBandActivityController::AutoRefreshOn() const
{
    return FStoredUi.AutoRefresh;
}

F::TSpotFilter TBandActivityController::CurrentFilter() const
{
    F::TSpotFilter f;
    f.Hf = FStoredUi.ChkHf;
    f.Vhf = FStoredUi.ChkVhf;
    f.Uhf = FStoredUi.ChkUhf;
    f.Bands = F::SelectionFromSetting(FStoredUi.FilterBands, F::BandFilterItems());
    f.Activities = F::SelectionFromSetting(FStoredUi.FilterActs, F::ActivityFilterItems());
    f.Sources = F::SelectionFromSetting(FStoredUi.FilterSources, F::SourceFilterItems());
    f.Search = FSearchText;
    return f;
}

// ---- spots and filtering

void TBandActivityController::LoadRecentSpots()
{
    FRecentSpots = FStorage ? FStorage->GetRecentSpots(15) : QList<TBandSpot>();
}

void TBandActivityController::ApplyFiltersAndRender()
{
    FFilteredSpots = F::FilterSpots(FRecentSpots, CurrentFilter());
    FSelectedSpotIndex = -1;
    std::int32_t plotted = 0;
    for (const TBandSpot& s : FFilteredSpots)
        if (s.HasCoords)
            ++plotted;
    std::int32_t total = 0;
    std::int32_t in15 = 0;
    if (FStorage)
        FStorage->GetSpotCounts(total, in15);
    const auto shown = std::int32_t(FFilteredSpots.size());
    FGridTitle = F::GridTitleText(shown, in15);
    if (FCtrl.LblGridTitle)
        FCtrl.LblGridTitle->setText(FGridTitle);
    if (!FIsBusy) {
        if (FFilteredSpots.isEmpty())
            SetStatus(Model::Theme::skReady, QStringLiteral("READY"), F::NoMatchStatusText(total));
        else
            SetStatus(Model::Theme::skSuccess, QStringLiteral("ACTIVE"),
                      F::ActiveStatusText(shown, plotted, total, FLastRefreshSummary));
    }
    RenderGrid();
    RenderMapMarkers();
    if (OnSpotsFiltered)
        OnSpotsFiltered(QList<TBandSpot>(FFilteredSpots));
}

void TBandActivityController::HandleFilterChanged()
{
    if (FLoadingUiState)
        return;
    PullUiFromControls();
    SaveUiState();
    ApplyFiltersAndRender();
}

void TBandActivityController::IngestLocalSpot(const TBandSpot& ASpot)
{
    if (FStorage)
        FStorage->SaveSpots({ASpot});
    LoadRecentSpots();
    ApplyFiltersAndRender();
}

bool TBandActivityController::FindRecentSpot(const QString& ACallsign, std::int32_t AMaxAgeMinutes, TBandSpot& ASpot)
{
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
    if (FIsBusy || !FClient)
        return;
    SetBusy(true);
    SetStatus(Model::Theme::skInfo, QStringLiteral("UPDATING"),
              QStringLiteral("Fetching live HF/VHF/UHF band activity from POTA, SOTA, and DX Cluster..."));
    UpdateRefreshCountdown();
    // The client dies with this controller and drops its queued callbacks then.
    FClient->RefreshAsync(
        [this](std::int32_t, std::int32_t, const QString& ASummary) {
            SetBusy(false);
            FLastRefreshSummary = ASummary;
            FSecondsUntilRefresh = FAutoRefreshSeconds;
            try {
                LoadRecentSpots();
                ApplyFiltersAndRender();
            } catch (const std::exception& e) {
                SetStatus(Model::Theme::skError, QStringLiteral("ERROR"), QString::fromUtf8(e.what()));
            }
            UpdateRefreshCountdown();
        },
        [this](const QString& AError) {
            SetBusy(false);
            FSecondsUntilRefresh = FAutoRefreshSeconds;
            SetStatus(Model::Theme::skError, QStringLiteral("ERROR"), AError);
            UpdateRefreshCountdown();
        },
        [this](const QString& AStatus) {
            FStatusText = AStatus;
            if (FCtrl.LblStatusText)
                FCtrl.LblStatusText->setText(AStatus);
        });
}

void TBandActivityController::SetBusy(bool AValue)
{
    FIsBusy = AValue;
    if (FCtrl.AniLoading)
        FCtrl.AniLoading->setVisible(AValue);
    if (FCtrl.BtnRefresh)
        FCtrl.BtnRefresh->setEnabled(!AValue);
}

void TBandActivityController::SetStatus(Model::Theme::TStatusKind AKind, const QString& ABadge, const QString& AText)
{
    FStatusKind = AKind;
    FStatusBadge = ABadge;
    FStatusText = AText;
    if (FCtrl.LblStatusBadge) {
        FCtrl.LblStatusBadge->setText(ABadge);
        StyleStatusBadge();
    }
    if (FCtrl.LblStatusText)
        FCtrl.LblStatusText->setText(AText);
}

void TBandActivityController::StyleStatusBadge()
{
    if (!FCtrl.LblStatusBadge)
        return;
    const Model::Theme::TStatusColors c = Model::Theme::GetStatusColors(FIsDark, FStatusKind);
    FCtrl.LblStatusBadge->setFont(Theme::Manager::UiFont(10, true));
    FCtrl.LblStatusBadge->setStyleSheet(
        QStringLiteral("QLabel { background-color: %1; border: 1px solid %2; color: %3; border-radius: 6px;"
                       " padding: 1px 8px; }")
            .arg(Model::Theme::ColorToHtmlHex(c.Fill), Model::Theme::ColorToHtmlHex(c.Border),
                 Model::Theme::ColorToHtmlHex(c.Text)));
}

void TBandActivityController::HandleRefreshRateChanged()
{
    if (FLoadingUiState)
        return;
    PullUiFromControls();
    FAutoRefreshSeconds = F::SelectedRefreshSeconds(SelectedRefreshIndex());
    FSecondsUntilRefresh = FAutoRefreshSeconds;
    SaveUiState();
    UpdateRefreshCountdown();
}

void TBandActivityController::HandleAutoRefreshChanged()
{
    if (FLoadingUiState)
        return;
    PullUiFromControls();
    if (AutoRefreshOn()) {
        FAutoRefreshSeconds = F::SelectedRefreshSeconds(SelectedRefreshIndex());
        FSecondsUntilRefresh = FAutoRefreshSeconds;
    }
    SaveUiState();
    UpdateRefreshCountdown();
}

void TBandActivityController::UpdateRefreshCountdown()
{
    FCountdownText = F::CountdownText(AutoRefreshOn(), FIsBusy, FSecondsUntilRefresh);
    if (FCtrl.LblCountdown)
        FCtrl.LblCountdown->setText(FCountdownText);
}

void TBandActivityController::HandleTimerTick()
{
    if (AutoRefreshOn() && !FIsBusy) {
        --FSecondsUntilRefresh;
        if (FSecondsUntilRefresh < 1) {
            FSecondsUntilRefresh = FAutoRefreshSeconds;
            TriggerRefresh();
        }
    }
    RefreshGridAges();
    UpdateRefreshCountdown();
}

// ---- commands

void TBandActivityController::HandleLookupSelectedClick()
{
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
    LoadRecentSpots();
    ApplyFiltersAndRender();
    ShowMessage(QStringLiteral("Pruned %1 spot records older than 24 hours from Quillhaven database.").arg(deleted));
}

void TBandActivityController::ApplyTheme(bool AIsDark)
{
    FIsDark = AIsDark;
    ApplyGridTheme();
    StyleStatusBadge();
    if (!FMapReady)
        return;
    // New caption and popup colours; an open popup of the selected spot again.
    const bool popupOpen = !FActivePopupId.isEmpty();
    SyncMapCaptions();
    if (popupOpen && FSelectedSpotIndex >= 0)
        ShowSpotPopup(FSelectedSpotIndex, false);
}

} // namespace View::BandActivity

// The filter settings and the refresh and status bar of the band-activity
// controller (the map and the grid parts have units of their own).
#include "View.BandActivity.Parts.h"

#include "Model.Theme.h"
#include "Storage.BandActivity.h"
#include "Theme.Manager.h"
#include "View.BandActivity.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <algorithm>

namespace View::BandActivity {

namespace {

namespace F = Model::BandActivityFilters;

} // namespace

// ---- filters

TBandActivityFilterPart::TBandActivityFilterPart(const TBandActivityControls& AControls)
    : FChkHF(AControls.ChkHF), FChkVHF(AControls.ChkVHF), FChkUHF(AControls.ChkUHF), FCmbBand(AControls.CmbBand),
      FCmbActivityType(AControls.CmbActivityType), FCmbSource(AControls.CmbSource), FEdtSearch(AControls.EdtSearch),
      FChkAutoRefresh(AControls.ChkAutoRefresh), FCmbRefreshRate(AControls.CmbRefreshRate),
      FCmbMapProvider(AControls.CmbMapProvider)
{
}

// Reads the stored settings into FStored only; PushToControls brings them to the form. AStorage
// must not be null. The item counts go along as limits for the two stored list indexes.
void TBandActivityFilterPart::Load(Storage::TBandActivityStorage* AStorage, int AMapProviderItems)
{
    FLoading = true;
    try {
        FStored = F::ReadUiState([AStorage](const QString& AKey, const QString& ADefault) {
            return AStorage->LoadSetting(AKey, ADefault);
        }, int(F::RefreshRateItems().size()), AMapProviderItems);
    } catch (...) {
        // A failed read must not leave the flag set, or the part would look as if it were still
        // loading. The exception goes on to the caller.
        FLoading = false;
        throw;
    }
    FLoading = false;
}

// Writes FStored to the controls that exist. Setting them raises their change signals, and
// FLoading marks those as coming from code.
void TBandActivityFilterPart::PushToControls()
{
    // The earlier value is restored at the end, so a call made during a load does not end the
    // loading state too soon.
    const bool loading = FLoading;
    FLoading = true;
    const auto check = [](QCheckBox* ABox, bool AOn) {
        if (ABox)
            ABox->setChecked(AOn);
    };
    check(FChkHF, FStored.ChkHf);
    check(FChkVHF, FStored.ChkVhf);
    check(FChkUHF, FStored.ChkUhf);
    check(FChkAutoRefresh, FStored.AutoRefresh);
    const auto multi = [](QComboBox* ACombo, const QString& AValue, const QStringList& AItems) {
        if (!ACombo)
            return;
        // The stored text is resolved against the item list of its own combo, so each call below
        // must pair the right setting with the right list.
        const F::TMultiSelection sel = F::SelectionFromSetting(AValue, AItems);
        Theme::Manager::SetMultiSelectComboSelection(ACombo, sel.Values, sel.All);
    };
    multi(FCmbBand, FStored.FilterBands, F::BandFilterItems());
    multi(FCmbActivityType, FStored.FilterActs, F::ActivityFilterItems());
    multi(FCmbSource, FStored.FilterSources, F::SourceFilterItems());
    // A stored rate beyond the list leaves the combo as it is.
    if (FCmbRefreshRate && FStored.RefreshRate < FCmbRefreshRate->count())
        FCmbRefreshRate->setCurrentIndex(FStored.RefreshRate);
    if (FCmbMapProvider && FCmbMapProvider->count() > 0)
        FCmbMapProvider->setCurrentIndex(std::min(FStored.MapProvider, int(FCmbMapProvider->count()) - 1));
    FLoading = loading;
}

// The reverse of PushToControls. A missing control, or a rate or provider combo with nothing
// selected, leaves the stored value unchanged.
void TBandActivityFilterPart::PullFromControls()
{
    const auto check = [](QCheckBox* ABox, bool& AValue) {
        if (ABox)
            AValue = ABox->isChecked();
    };
    check(FChkHF, FStored.ChkHf);
    check(FChkVHF, FStored.ChkVhf);
    check(FChkUHF, FStored.ChkUhf);
    check(FChkAutoRefresh, FStored.AutoRefresh);
    const auto multi = [](QComboBox* ACombo, QString& AValue) {
        if (!ACombo)
            return;
        F::TMultiSelection sel;
        // The call returns the values and fills sel.All as well; both are needed to build the
        // setting text.
        sel.Values = Theme::Manager::GetMultiSelectComboSelection(ACombo, sel.All);
        AValue = F::SelectionToSetting(sel);
    };
    multi(FCmbBand, FStored.FilterBands);
    multi(FCmbActivityType, FStored.FilterActs);
    multi(FCmbSource, FStored.FilterSources);
    if (FCmbRefreshRate && FCmbRefreshRate->currentIndex() >= 0)
        FStored.RefreshRate = FCmbRefreshRate->currentIndex();
    if (FCmbMapProvider && FCmbMapProvider->currentIndex() >= 0)
        FStored.MapProvider = FCmbMapProvider->currentIndex();
    // The search text is kept apart from FStored, and PushToControls does not write it back to the
    // edit.
    if (FEdtSearch)
        FSearchText = FEdtSearch->text();
}

// Takes over the map provider alone, so the other filters keep their stored values even if their
// controls have changed.
void TBandActivityFilterPart::TakeMapProvider()
{
    if (FCmbMapProvider)
        FStored.MapProvider = Model::BandActivityMap::ClampMapProvider(FCmbMapProvider->currentIndex());
}

// Builds the filter from the stored values and not from the controls, so PullFromControls has to
// run first for a change on the form to count.
F::TSpotFilter TBandActivityFilterPart::CurrentFilter() const
{
    F::TSpotFilter f;
    f.Hf = FStored.ChkHf;
    f.Vhf = FStored.ChkVhf;
    f.Uhf = FStored.ChkUhf;
    f.Bands = F::SelectionFromSetting(FStored.FilterBands, F::BandFilterItems());
    f.Activities = F::SelectionFromSetting(FStored.FilterActs, F::ActivityFilterItems());
    f.Sources = F::SelectionFromSetting(FStored.FilterSources, F::SourceFilterItems());
    f.Search = FSearchText;
    return f;
}

// ---- refresh and status bar

TBandActivityRefreshPart::TBandActivityRefreshPart(const TBandActivityControls& AControls)
    : FBtnRefresh(AControls.BtnRefresh), FAniLoading(AControls.AniLoading), FLblStatusBadge(AControls.LblStatusBadge),
      FLblStatusText(AControls.LblStatusText), FLblCountdown(AControls.LblCountdown)
{
}

// Besides the indicator and the button, the flag holds back Tick, so no automatic refresh falls
// due during a running one.
void TBandActivityRefreshPart::SetBusy(bool AValue)
{
    FIsBusy = AValue;
    if (FAniLoading)
        FAniLoading->setVisible(AValue);
    if (FBtnRefresh)
        FBtnRefresh->setEnabled(!AValue);
}

void TBandActivityRefreshPart::SetStatus(Model::Theme::TStatusKind AKind, const QString& ABadge, const QString& AText)
{
    // The kind must be stored before the badge is styled, because StyleStatusBadge reads it from
    // the field.
    FStatusKind = AKind;
    FStatusBadge = ABadge;
    FStatusText = AText;
    if (FLblStatusBadge) {
        FLblStatusBadge->setText(ABadge);
        StyleStatusBadge();
    }
    if (FLblStatusText)
        FLblStatusText->setText(AText);
}

// Changes the text only; the badge and its kind stay as SetStatus left them.
void TBandActivityRefreshPart::SetProgressText(const QString& AText)
{
    FStatusText = AText;
    if (FLblStatusText)
        FLblStatusText->setText(AText);
}

// Starts a full new period at once, whatever was left of the old one.
void TBandActivityRefreshPart::SetPeriod(std::int32_t ASeconds)
{
    FAutoRefreshSeconds = ASeconds;
    FSecondsUntilRefresh = ASeconds;
}

// Without a summary the previous one is kept. The countdown restarts in both cases, so the next
// period counts from the end of the refresh.
void TBandActivityRefreshPart::Finished(const std::optional<QString>& ASummary)
{
    if (ASummary)
        FLastRefreshSummary = *ASummary;
    FSecondsUntilRefresh = FAutoRefreshSeconds;
}

// Counts one step per call and returns true when a refresh is due. With a period of 60, the first
// 59 calls return false, the 60th brings the count to 0, returns true and sets it back to 60.
// While automatic refresh is off or one is running, the count stands still.
bool TBandActivityRefreshPart::Tick(bool AAutoRefreshOn)
{
    if (!AAutoRefreshOn || FIsBusy)
        return false;
    --FSecondsUntilRefresh;
    if (FSecondsUntilRefresh >= 1)
        return false;
    FSecondsUntilRefresh = FAutoRefreshSeconds;
    return true;
}

void TBandActivityRefreshPart::ShowCountdown(bool AAutoRefreshOn)
{
    // The text depends on the busy flag and the remaining count, so call this after either has
    // changed.
    FCountdownText = Model::BandActivityFilters::CountdownText(AAutoRefreshOn, FIsBusy, FSecondsUntilRefresh);
    if (FLblCountdown)
        FLblCountdown->setText(FCountdownText);
}

void TBandActivityRefreshPart::ApplyTheme(bool AIsDark)
{
    FIsDark = AIsDark;
    StyleStatusBadge();
}

// Colours the badge from the stored theme and status kind. Both SetStatus and ApplyTheme end up
// here, so a theme change keeps the current status.
void TBandActivityRefreshPart::StyleStatusBadge()
{
    if (!FLblStatusBadge)
        return;
    const Model::Theme::TStatusColors c = Model::Theme::GetStatusColors(FIsDark, FStatusKind);
    FLblStatusBadge->setFont(Theme::Manager::UiFont(10, true));
    FLblStatusBadge->setStyleSheet(
        QStringLiteral("QLabel { background-color: %1; border: 1px solid %2; color: %3; border-radius: 6px;"
                       " padding: 1px 8px; }")
            .arg(Model::Theme::ColorToHtmlHex(c.Fill), Model::Theme::ColorToHtmlHex(c.Border),
                 Model::Theme::ColorToHtmlHex(c.Text)));
}

} // namespace View::BandActivity

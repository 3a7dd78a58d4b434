#pragma once
// The band-activity controller's rules without a window: the filter lists and
// refresh intervals, the filtering of the recent spots, the grid title, status
// and countdown texts, the stored filter, refresh and layout settings as values,
// the licence class of the command line and the recent spot of a callsign.
// Pure functions; nothing here keeps state.
#include "Model.BandActivity.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <utility>

namespace Model::BandActivityFilters {

using Model::BandActivity::TBandSpot;

// The combos' items; item 0 "ALL" stands for no restriction.
QStringList BandFilterItems();
QStringList ActivityFilterItems();
QStringList SourceFilterItems();
// "30 sec" … "15 min" and their seconds; any other index gives 120.
QStringList RefreshRateItems();
std::int32_t SelectedRefreshSeconds(int AIndex);

// A multi-select filter: all (no restriction) or the checked item texts.
struct TMultiSelection
{
    bool All = true;
    QStringList Values;
    bool operator==(const TMultiSelection&) const = default;
};

// The selection a stored value gives on a list of items: "ALL", blank, or a
// value naming no item selects all; otherwise the named items (trimmed, any
// case) in item order, with the items' own spelling.
TMultiSelection SelectionFromSetting(const QString& AValue, const QStringList& AItems);
// "ALL" or the values joined by "|".
QString SelectionToSetting(const TMultiSelection& ASelection);

struct TSpotFilter
{
    bool Hf = true;
    bool Vhf = true;
    bool Uhf = true;
    TMultiSelection Bands;
    TMultiSelection Activities;
    TMultiSelection Sources;
    QString Search; // any case; trimmed and upper-cased before use
};

// The spots that pass every filter, in their order.
QList<TBandSpot> FilterSpots(const QList<TBandSpot>& ASpots, const TSpotFilter& AFilter);
bool SpotPassesFilter(const TBandSpot& ASpot, const TSpotFilter& AFilter);

QString GridTitleText(std::int32_t AShown, std::int32_t AIn15Min);
QString NoMatchStatusText(std::int32_t ATotalStored);
QString ActiveStatusText(std::int32_t AShown, std::int32_t APlotted, std::int32_t ATotalStored,
                         const QString& ALastSummary);
// "Auto-refresh: OFF", "Refreshing..." or "Next refresh: mm:ss".
QString CountdownText(bool AAutoRefresh, bool ABusy, std::int32_t ASecondsUntilRefresh);

// The stored settings of the window's filter bar, refresh and layout.
struct TBandActivityUiState
{
    double SplitRatio = 0.48;
    bool ChkHf = true;
    bool ChkVhf = true;
    bool ChkUhf = true;
    QString FilterBands = QStringLiteral("ALL");
    QString FilterActs = QStringLiteral("ALL");
    QString FilterSources = QStringLiteral("ALL");
    bool AutoRefresh = true;
    int RefreshRate = 2;
    int MapProvider = 0;
    bool SideBySide = false;
    bool operator==(const TBandActivityUiState&) const = default;
};

using TLoadSetting = std::function<QString(const QString& AKey, const QString& ADefault)>;
// Reads the stored values with their fallbacks and clamps (ratio 0.18..0.82,
// rate 0..ARateItems-1, map 0..AMapItems-1); all three band groups unchecked
// reads as all three checked.
TBandActivityUiState ReadUiState(const TLoadSetting& ALoad, int ARateItems, int AMapItems);
// The ten "ba_" keys and "band_activity_layout", in the table's order.
QList<std::pair<QString, QString>> UiStateBatch(const TBandActivityUiState& AState);

// The licence class for privilege colouring: the command line's "testclass"
// value when it is not blank, else the configured class, else "Extra".
QString ResolveOperatorClass(const QString& AConfiguredClass, const QStringList& AArguments);

enum class TRecentSpotLookup
{
    rslFound,      // ASpot holds the newest matching spot
    rslAskStore,   // none in the list: the store may know one
    rslEmptyBase,  // the callsign has no base call: nothing to look for
};
// The newest spot of the station (same call, or same base call) whose time is
// set and less than AMaxAgeMinutes old at ANowUtc (a future time is never too
// old); the first found wins a tie. ASpot is cleared first.
TRecentSpotLookup FindRecentSpotIn(const QList<TBandSpot>& ASpots, const QString& ACallsign,
                                   std::int32_t AMaxAgeMinutes, const QDateTime& ANowUtc, TBandSpot& ASpot);

} // namespace Model::BandActivityFilters

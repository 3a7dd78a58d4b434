#pragma once
// The rig tab's band-activity grid without widgets: its columns, the custom
// comparisons of band, group, age and signal columns, the sort that a refill
// restores, and the privilege test that paints a spot red.
#include "Model.BandActivity.h"

#include <QList>
#include <QString>

#include <cstdint>

namespace Model::ActivityGrid {

using Model::BandActivity::TBandSpot;

enum class TSortFormat
{
    Automatic, // texts ignoring case
    Numeric,
    Custom,
};

struct TActivityColumn
{
    const char* Key;
    const char* Header;
    int Width;
    bool Shown;
    TSortFormat Sort;
};

inline constexpr TActivityColumn KActivityColumns[] = {
    {"time_utc", "Time (UTC)", 96, true, TSortFormat::Automatic},
    {"age", "Age", 58, true, TSortFormat::Custom},
    {"callsign", "Callsign", 88, true, TSortFormat::Automatic},
    {"freq_mhz", "Freq (MHz)", 86, true, TSortFormat::Numeric},
    {"band", "Band", 68, true, TSortFormat::Custom},
    {"band_group", "Group", 64, true, TSortFormat::Custom},
    {"mode", "Mode", 74, true, TSortFormat::Automatic},
    {"activity_type", "Activity Type", 90, true, TSortFormat::Automatic},
    {"source", "Source", 88, true, TSortFormat::Automatic},
    {"spotter", "Spotter", 84, true, TSortFormat::Automatic},
    {"grid", "Grid", 62, true, TSortFormat::Automatic},
    {"reference", "Ref (Park/Summit)", 98, true, TSortFormat::Automatic},
    {"location", "Location / Entity", 156, true, TSortFormat::Automatic},
    {"snr", "SNR / Speed", 84, true, TSortFormat::Custom},
    {"comments", "Comments", 210, true, TSortFormat::Automatic},
    {"latitude", "Latitude", 78, false, TSortFormat::Numeric},
    {"longitude", "Longitude", 82, false, TSortFormat::Numeric},
};
inline constexpr int KActivityColumnCount = int(std::size(KActivityColumns));

// The key of a column by its index; empty outside the table.
QString ColumnKey(int AColumn);

// Index of the column whose key equals AKey ignoring case; -1 when none.
int FindActivityColumn(const QString& AKey);
// band, band_group, mode, activity_type and source are drawn as chips.
bool IsChipColumn(const QString& AKey);

// 1 ("2200m") .. 20 ("13cm+"), 99 for anything else.
int BandSortRank(const QString& AText);
// HF 1, VHF 2, UHF 3, anything else 99.
int BandGroupSortRank(const QString& AText);
// "1h 5m" = 3900; an empty text is the oldest (2147483647); "--" is 0.
std::int32_t AgeTextToSeconds(const QString& AText);
// The first run of sign, point and digit characters, as a number.
bool TryParseLeadingNumber(const QString& AText, double& AValue);
// -1, 0 or 1 for two display texts of the column AKey.
int CompareActivityValues(const QString& AKey, const QString& A1, const QString& A2);

struct TSortKey
{
    int Column = -1;
    bool Descending = false;
    bool operator==(const TSortKey&) const = default;
};

// The sort a refill applies: the grid's own when it has one, else the stored
// column and direction ("asc" ignoring case ascends, anything else descends),
// else time_utc descending. Empty when there are no spots.
QList<TSortKey> ResolveRefillSort(const QList<TSortKey>& ACurrent, int ASpotCount, const QString& AStoredColumn,
                                  const QString& AStoredDirection, bool AHasStore);

// A spot outside the operator's privileges (frequency above 0, all warnings).
bool IsSpotOutOfPrivileges(const TBandSpot& ASpot, const QString& AOperatorClass);

// ---- the band-activity window's grid: the same columns at their own widths,
// arranged by the operator (order, width, shown) and kept as column preferences.
struct TColumnLayout
{
    QString Key;
    int Width = 0;
    bool Visible = true;
    bool operator==(const TColumnLayout&) const = default;
};
// DefaultGridColumns in their order, widths and visibility.
QList<TColumnLayout> DefaultColumnLayout();
// The saved rows (in DisplayOrder order) applied one after the other: a row
// naming no column is skipped, its column moves to DisplayOrder clamped to the
// columns, takes ColWidth when it is at least 30 and is shown by IsVisible.
QList<TColumnLayout> ApplyColumnPrefs(QList<TColumnLayout> ALayout,
                                      const QList<Model::BandActivity::TGridColumnPref>& APrefs);
// One row per column in its current position.
QList<Model::BandActivity::TGridColumnPref> ColumnPrefsOf(const QList<TColumnLayout>& ALayout);
// The last visible column cannot be hidden.
bool CanHideColumn(const QList<TColumnLayout>& ALayout, int AIndex);
// "Move Up" (-1) and "Move Down" (+1) of the chooser's item AIndex: the new
// position, -1 when there is no selection or either position is outside.
int ChooserMoveTarget(int AIndex, int ADelta, int ACount);

// "%d spots • Dbl-click QSY".
QString ActivityCountText(int ACount);

} // namespace Model::ActivityGrid

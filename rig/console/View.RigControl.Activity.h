#pragma once
// The rig tab's band-activity grid: the spots the band-activity window passes
// on, the grid's model, sort proxy and delegate, the sort kept across refills
// (the stored one only until the grid has its own), the selection kept by spot
// key, the age tick, the column widths, and QSY on double-click. Rows are view
// rows of the grid (0-based, the header is not a row). Main thread only.
#include "Model.ActivityGrid.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QLabel;
class QTableView;

namespace View::ActivityGrid {
class TActivityGridModel;
class TActivitySortProxy;
class TActivityGridDelegate;
} // namespace View::ActivityGrid

namespace View::RigControl {

// What the grid needs from the rest of the tab.
struct TRigTabActivityLinks
{
    QTableView* Grid = nullptr;
    QLabel* CountLabel = nullptr;
    // The operator's licence class, which colours spots out of privileges red.
    const QString* OperatorClass = nullptr;
    // The stored sort of the last run (key, default); null without a settings store.
    std::function<QString(const QString& AKey, const QString& ADefault)> LoadSetting;
    // A spot the operator double-clicked (a copy).
    std::function<void(const Model::BandActivity::TBandSpot&)> OnSpotChosen;
    // A new filtered list, after the grid has it (the panadapter's overlays).
    std::function<void(const QList<Model::BandActivity::TBandSpot>&)> OnSpotsChanged;
};

class TRigTabActivity : public QObject
{
public:
    explicit TRigTabActivity(TRigTabActivityLinks ALinks);
    ~TRigTabActivity() override;
    TRigTabActivity(const TRigTabActivity&) = delete;
    TRigTabActivity& operator=(const TRigTabActivity&) = delete;

    // Gives the grid its model, proxy and delegate and binds its header and
    // double-click (once, at construction of the tab).
    void SetupActivityGrid();
    // The grid outlives the tab: its delegate no longer calls back.
    void ReleaseActivityGrid() noexcept;

    void UpdateFilteredBandSpots(const QList<Model::BandActivity::TBandSpot>& ASpots);
    // The age column once a second (the main window's band-activity timer).
    void HandleActivityTimerTick();
    void HandleActivityGridCellDblClick(int AColumn, int ARow);
    int GetSpotIndexForGridRow(int ARow) const;
    bool IsSpotOutOfPrivileges(const Model::BandActivity::TBandSpot& ASpot) const;
    QList<Model::ActivityGrid::TSortKey> ActivitySortKeys() const;
    const QList<Model::BandActivity::TBandSpot>& FilteredBandSpots() const { return FFilteredBandSpots; }

    // The column widths: the stored text applied by name on load, measured for
    // the save (the stored text is kept while the grid has no columns).
    void ApplyActivityColumnWidths(const QString& AStoredText);
    QString ActivityColumnWidthsText() const;

    // The grid's fonts, row heights, colours and scroll bars for the theme.
    void ApplyTheme(bool AIsDark);

private:
    void RefreshActivityGrid();
    // A header click: sorts by that column, or adds it as a level with AAddLevel.
    void HandleActivityHeaderClick(int AColumn, bool AAddLevel);
    int FindActivityGridColumn(const QString& AName) const;
    void ApplyActivitySortKeys(const QList<Model::ActivityGrid::TSortKey>& AKeys);

    TRigTabActivityLinks FLinks;
    QList<Model::BandActivity::TBandSpot> FFilteredBandSpots;
    // Children of the grid.
    QPointer<View::ActivityGrid::TActivityGridModel> FActivityModel;
    QPointer<View::ActivityGrid::TActivitySortProxy> FActivityProxy;
    QPointer<View::ActivityGrid::TActivityGridDelegate> FActivityDelegate;
    QString FActivityColumnWidths;
};

} // namespace View::RigControl

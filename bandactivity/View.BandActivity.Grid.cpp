// The grid part of the band-activity controller, on the rig tab's grid units:
// refills that keep sort and grouping, group rows, chips and alert rows, rows
// mapped to spots, and the operator's column order, widths and visibility kept
// as column preferences with the chooser beside the grid.
#include "View.BandActivity.Parts.h"

#include "View.BandActivity.h"

#include "Model.ActivityGrid.h"
#include "Storage.BandActivity.h"
#include "Theme.Manager.h"
#include "View.ActivityGrid.h"
#include "View.ActivityGroup.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>

namespace View::BandActivity {

namespace {

namespace G = Model::ActivityGrid;
using View::ActivityGrid::TActivityGroupProxy;

// Maps a stable column key, the form used in layouts, preferences and chooser items, to its
// logical index in the column table. A negative result means an unknown key, and callers that take
// keys from stored data have to test for it.
int LogicalColumnOfKey(const QString& AKey)
{
    return G::FindActivityColumn(AKey);
}

} // namespace

// Copies the control pointers and connects nothing. The methods check the controls they use for
// null, so a form without a group bar or a chooser still works.
TBandActivityGridPart::TBandActivityGridPart(const TBandActivityControls& AControls,
                                             Storage::TBandActivityStorage* AStorage)
    : FGrid(AControls.Grid), FGroupBar(AControls.GroupBar), FLblGridTitle(AControls.LblGridTitle),
      FPnlColumnChooser(AControls.PnlColumnChooser), FLbColumns(AControls.LbColumns),
      FBtnClearGroup(AControls.BtnClearGroup), FBtnCollapseAll(AControls.BtnCollapseAll),
      FBtnExpandAll(AControls.BtnExpandAll), FStorage(AStorage)
{
}

// Defined in this unit, where QTimer is a complete type, as the unique_ptr of the write timer
// needs for deletion. It disconnects nothing itself, so Release has to run before the part goes
// away while the grid lives on.
TBandActivityGridPart::~TBandActivityGridPart() = default;

// The order matters. SetupView installs the header that ConnectGrid casts to, and it applies the
// default layout that the saved preferences are then laid over. The chooser list is built last so
// that it shows the final order and visibility.
void TBandActivityGridPart::Setup()
{
    if (FGrid) {
        SetupView();
        ConnectGrid();
    }
    ApplySavedColumnPrefs();
    RebuildColumnsList();
}

// Builds the model chain spots model, sort proxy, group proxy, view. Rows the view reports are
// therefore group proxy rows and must go through SpotIndexOfRow before they can index a spot. The
// objects made here get the grid as parent, so the grid deletes them.
void TBandActivityGridPart::SetupView()
{
    QTableView* grid = FGrid;
    auto* header = new View::ActivityGrid::TActivityGroupHeader(grid);
    grid->setHorizontalHeader(header);
    FGridModel = new View::ActivityGrid::TActivityGridModel(grid);
    FGridSort = new View::ActivityGrid::TActivitySortProxy(grid);
    FGridSort->setSourceModel(FGridModel);
    FGridGroups = new TActivityGroupProxy(grid);
    FGridGroups->SetSourceModel(FGridSort);
    grid->setModel(FGridGroups);
    FGridDelegate = new View::ActivityGrid::TActivityGridDelegate(grid);
    FGridDelegate->SetChipStyle(4, 11);
    // Both callbacks capture this, while the delegate belongs to the grid and can outlive the
    // part. Release replaces them with empty ones for that reason.
    FGridDelegate->SetCallbacks([this](const QModelIndex& AIndex) { return SpotIndexOfRow(AIndex.row()); },
                                [this](int ASpot) {
                                    return FGridModel && FGridModel->IsOutOfPrivileges(ASpot, Links.OperatorClass());
                                });
    grid->setItemDelegate(FGridDelegate);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The view's own sorting stays off because HandleGridHeaderClick sets the keys on the sort
    // proxy, which allows several sort levels.
    grid->setSortingEnabled(false);
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setDefaultSectionSize(32);
    grid->setWordWrap(false);
    grid->setShowGrid(false);
    header->setFixedHeight(36);
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    ApplyColumnLayout(G::DefaultColumnLayout());
}

// Every connection here uses the grid as its context object. Release relies on that to find and
// drop them, so a new connection with another receiver needs its own cleanup there.
void TBandActivityGridPart::ConnectGrid()
{
    QTableView* grid = FGrid;
    auto* header = static_cast<View::ActivityGrid::TActivityGroupHeader*>(grid->horizontalHeader());
    FColumnWriteTimer = std::make_unique<QTimer>();
    // Dragging a column edge reports many sizes in a row. Each one restarts this single-shot
    // timer, so the preferences are written once, 250 ms after the last change.
    FColumnWriteTimer->setSingleShot(true);
    FColumnWriteTimer->setInterval(250);
    QObject::connect(FColumnWriteTimer.get(), &QTimer::timeout, grid, [this] { WriteColumnPrefs(); });

    QObject::connect(header, &QHeaderView::sectionClicked, grid, [this, header](int ASection) {
        // The release of a header drag can also arrive as a click, and moving a column must not
        // change the sort.
        if (header->IsEndingDrag())
            return;
        HandleGridHeaderClick(ASection, QApplication::keyboardModifiers().testFlag(Qt::ShiftModifier));
    });
    QObject::connect(header, &QHeaderView::sectionMoved, grid, [this] { HandleGridColumnDropped(); });
    QObject::connect(header, &QHeaderView::sectionResized, grid, [this](int ALogical, int, int ANewSize) {
        // Hiding a section makes Qt report a new size of 0. Ignoring it keeps the last visible
        // width in FColumnWidths, which is what the column gets back when it is shown again.
        if (FApplyingColumns || ANewSize <= 0)
            return;
        FColumnWidths[ALogical] = ANewSize;
        FColumnWriteTimer->start();
    });
    QObject::connect(grid, &QTableView::clicked, grid,
                     [this](const QModelIndex& AIndex) { HandleGridCellClick(AIndex.row()); });
    QObject::connect(grid, &QTableView::doubleClicked, grid,
                     [this](const QModelIndex& AIndex) { HandleGridCellDblClick(AIndex.row()); });
    if (FGroupBar)
        FGroupBar->OnColumnDropped = [this](int AColumn) { HandleGroupByColumn(AColumn); };
}

// Cuts each path by which the grid, its header, the delegate or the group bar could still call
// into this part. The null checks let it run when Setup found no grid.
void TBandActivityGridPart::Release() noexcept
{
    if (FGridDelegate)
        FGridDelegate->SetCallbacks({}, {});
    if (FGroupBar)
        FGroupBar->OnColumnDropped = nullptr;
    if (FGrid)
        QObject::disconnect(FGrid, nullptr, FGrid, nullptr);
    if (FGrid && FGrid->horizontalHeader())
        QObject::disconnect(FGrid->horizontalHeader(), nullptr, FGrid, nullptr);
    // Destroying the timer also stops it, so no delayed WriteColumnPrefs can run on this part
    // afterwards.
    FColumnWriteTimer.reset();
}

// ---- filling

void TBandActivityGridPart::Repaint()
{
    if (FGrid)
        FGrid->viewport()->update();
}

void TBandActivityGridPart::ShowTitle(const QString& ATitle)
{
    if (FLblGridTitle)
        FLblGridTitle->setText(ATitle);
}

// Replaces the spots in the model and leaves the proxies in place, which is how the sort keys and
// groups survive a refresh. FGridModel is set only by SetupView, so once it exists the grid and
// both proxies were set up too.
void TBandActivityGridPart::RenderGrid()
{
    if (!FGridModel)
        return;
    const QList<TBandSpot>& spots = Links.Spots();
    const QList<G::TSortKey> sort = FGridSort->SortKeys();
    FGridModel->SetSpots(spots, Links.Now());
    // The default order, time_utc descending, applies only while no sort key is set. An empty fill
    // sets none, so the default comes with the first fill that has spots, and a sort chosen by the
    // operator is left alone.
    if (sort.isEmpty() && !spots.isEmpty())
        FGridSort->SetSortKeys({G::TSortKey{LogicalColumnOfKey(QStringLiteral("time_utc")), true}});
    UpdateGroupCaptionColumn();
    UpdateGroupButtons();
    FGrid->viewport()->update();
}

// Updates the ages without a refill, and skips the work while the age column is hidden.
void TBandActivityGridPart::RefreshGridAges()
{
    if (FGridModel && FGrid && !FGrid->isColumnHidden(LogicalColumnOfKey(QStringLiteral("age"))))
        FGridModel->RefreshAges(Links.Now());
}

// Walks from the view to the data: view row, then sorted row, then model row, which equals the
// index in Links.Spots(). Rows that stand for no spot, such as group rows, give -1.
int TBandActivityGridPart::SpotIndexOfRow(int ARow) const
{
    if (!FGridGroups)
        return -1;
    const int sorted = FGridGroups->SortedRowOf(ARow);
    if (sorted < 0)
        return -1;
    const int spot = FGridSort->mapToSource(FGridSort->index(sorted, 0)).row();
    // The spot list may have changed since the model was last filled, so the row is checked
    // against the current list before anyone indexes with it.
    return spot >= 0 && spot < Links.Spots().size() ? spot : -1;
}

// The reverse of SpotIndexOfRow. It is negative for an index out of range and also for a spot that
// has no row at the moment, which SelectGridRowOfSpot uses to detect collapsed groups.
int TBandActivityGridPart::RowOfSpotIndex(int ASpot) const
{
    if (!FGridGroups || ASpot < 0 || ASpot >= FGridModel->rowCount())
        return -1;
    const int sorted = FGridSort->mapFromSource(FGridModel->index(ASpot, 0)).row();
    return FGridGroups->RowOfSortedRow(sorted);
}

void TBandActivityGridPart::SelectGridRowOfSpot(int ASpot)
{
    if (!FGridGroups || ASpot < 0 || ASpot >= FGridModel->rowCount())
        return;
    int row = RowOfSpotIndex(ASpot);
    if (row < 0 && FGridGroups->IsGrouped()) {
        // Hidden in a collapsed group: every group opens.
        FGridGroups->ExpandAll();
        // Expanding inserts rows, so the earlier result no longer holds and the row has to be
        // looked up again.
        row = RowOfSpotIndex(ASpot);
    }
    if (row < 0)
        return;
    // Selecting by code does not emit the view's clicked signal, so HandleGridCellClick does not
    // run and the pick is not reported back through Links.
    FGrid->selectRow(row);
    FGrid->scrollTo(FGridGroups->index(row, 0), QAbstractItemView::PositionAtTop);
}

// A click on a group row only folds or unfolds it and leaves the picked spot as it was.
void TBandActivityGridPart::HandleGridCellClick(int ARow)
{
    if (FGridGroups && FGridGroups->IsGroupRow(ARow)) {
        FGridGroups->ToggleGroup(ARow);
        return;
    }
    const int spot = SpotIndexOfRow(ARow);
    if (spot >= 0)
        Links.SpotPicked(spot);
}

// Group rows map to -1 here and are ignored, so a double click opens real spots only.
void TBandActivityGridPart::HandleGridCellDblClick(int ARow)
{
    const int spot = SpotIndexOfRow(ARow);
    if (spot >= 0)
        Links.SpotOpened(spot);
}

// ---- sorting and grouping

void TBandActivityGridPart::HandleGridHeaderClick(int AColumn, bool AAddLevel)
{
    if (!FGridSort)
        return;
    // Shift asks for a further sort level; the helper works out the new key list from the current
    // one. The groups must follow in the next step, since their direction is taken from these
    // keys.
    FGridSort->SetSortKeys(View::ActivityGrid::SortKeysAfterHeaderClick(FGridSort->SortKeys(), AColumn, AAddLevel));
    ApplyGroupOrder();
    UpdateGroupButtons();
}

// Gives each group column the direction of its sort key, or ascending when it has none. With group
// columns 2 and 5 and a single descending key on 5, the list becomes false, true. The list must
// stay parallel to GroupColumns.
void TBandActivityGridPart::ApplyGroupOrder()
{
    if (!FGridGroups || !FGridGroups->IsGrouped())
        return;
    QList<bool> descending;
    for (const int c : FGridGroups->GroupColumns()) {
        bool d = false;
        for (const G::TSortKey& k : FGridSort->SortKeys())
            if (k.Column == c)
                d = k.Descending;
        descending.append(d);
    }
    FGridGroups->SetGroupColumns(FGridGroups->GroupColumns(), descending);
}

// Adds the column after the existing group levels. Columns out of range or already grouped are
// ignored, so GroupColumns holds no duplicates through this path and its entries can index the
// column table in UpdateGroupButtons.
void TBandActivityGridPart::HandleGroupByColumn(int AColumn)
{
    if (!FGridGroups || AColumn < 0 || AColumn >= G::KActivityColumnCount)
        return;
    QList<int> columns = FGridGroups->GroupColumns();
    if (columns.contains(AColumn))
        return;
    columns.append(AColumn);
    FGridGroups->SetGroupColumns(columns);
    // The call above passes no directions, so the group columns are set once more with those of
    // the current sort keys.
    ApplyGroupOrder();
    HandleGridGroupChanged();
}

void TBandActivityGridPart::HandleGridGroupChanged()
{
    UpdateGroupCaptionColumn();
    UpdateGroupButtons();
}

void TBandActivityGridPart::HandleClearGroupClick()
{
    if (!FGridGroups)
        return;
    FGridGroups->SetGroupColumns({});
    HandleGridGroupChanged();
    FGrid->viewport()->update();
}

void TBandActivityGridPart::HandleCollapseAllClick()
{
    if (FGridGroups && FGridGroups->IsGrouped())
        FGridGroups->CollapseAll();
}

void TBandActivityGridPart::HandleExpandAllClick()
{
    if (FGridGroups && FGridGroups->IsGrouped())
        FGridGroups->ExpandAll();
}

// Brings the group controls in line with the proxy: the three buttons work only while something is
// grouped, and the bar shows the header texts in group order. Call it after each change to the
// group columns.
void TBandActivityGridPart::UpdateGroupButtons()
{
    const bool grouped = FGridGroups && FGridGroups->IsGrouped();
    for (QPushButton* b : {FBtnClearGroup, FBtnCollapseAll, FBtnExpandAll})
        if (b)
            b->setEnabled(grouped);
    if (FGroupBar) {
        QStringList captions;
        if (FGridGroups)
            for (const int c : FGridGroups->GroupColumns())
                captions << QString::fromUtf8(G::KActivityColumns[c].Header);
        FGroupBar->SetGroupCaptions(captions);
    }
}

// Has to run whenever columns are moved, shown or hidden, or the caption could sit in a column
// that is no longer visible or no longer first.
void TBandActivityGridPart::UpdateGroupCaptionColumn()
{
    if (!FGridGroups || !FGrid)
        return;
    // The group's caption shows in the first visible column.
    QHeaderView* header = FGrid->horizontalHeader();
    // Walks visual positions but hands over a logical index. If logical column 3 was dragged to
    // the front and is visible, the caption goes to 3; if it is hidden, the next visible column
    // takes it.
    for (int v = 0; v < header->count(); ++v) {
        const int logical = header->logicalIndex(v);
        if (!header->isSectionHidden(logical)) {
            FGridGroups->SetCaptionColumn(logical);
            return;
        }
    }
}

QList<Model::ActivityGrid::TSortKey> TBandActivityGridPart::GridSortKeys() const
{
    return FGridSort ? FGridSort->SortKeys() : QList<G::TSortKey>();
}

QList<int> TBandActivityGridPart::GridGroupColumns() const
{
    return FGridGroups ? FGridGroups->GroupColumns() : QList<int>();
}

// ---- columns

QList<Model::ActivityGrid::TColumnLayout> TBandActivityGridPart::CurrentColumnLayout() const
{
    // Lists the columns in visual order, so an entry's position is its visual index.
    // RebuildColumnsList, MoveChooserItem and the CanHideColumn check rely on this.
    QList<G::TColumnLayout> layout;
    if (!FGrid)
        return layout;
    QHeaderView* header = FGrid->horizontalHeader();
    for (int v = 0; v < header->count(); ++v) {
        const int logical = header->logicalIndex(v);
        const auto width = FColumnWidths.find(logical);
        // A hidden section has size 0 in Qt, so the remembered width is preferred. Without it a
        // hidden column would be saved with width 0.
        layout.append({QString::fromLatin1(G::KActivityColumns[logical].Key),
                       width != FColumnWidths.end() ? width->second : header->sectionSize(logical),
                       !header->isSectionHidden(logical)});
    }
    return layout;
}

// Sets order, widths and visibility in one go and ends any grouping. Nothing is saved here;
// callers that want the result stored do so themselves.
void TBandActivityGridPart::ApplyColumnLayout(const QList<Model::ActivityGrid::TColumnLayout>& ALayout)
{
    if (!FGrid)
        return;
    QHeaderView* header = FGrid->horizontalHeader();
    // The moves and resizes below fire the same signals as the operator's own. While this flag is
    // set, their handlers and WriteColumnPrefs return at once, so no half-applied layout is saved.
    FApplyingColumns = true;
    if (FGridGroups && FGridGroups->IsGrouped())
        FGridGroups->SetGroupColumns({});
    for (qsizetype i = 0; i < ALayout.size(); ++i) {
        const int logical = LogicalColumnOfKey(ALayout[i].Key);
        if (logical < 0)
            continue;
        // Places columns from left to right, and later moves do not disturb those already placed.
        // To get A, B, C from C, A, B, A moves to 0, giving A, C, B, and then B moves to 1, giving
        // A, B, C.
        header->moveSection(header->visualIndex(logical), int(i));
        FColumnWidths[logical] = ALayout[i].Width;
        header->resizeSection(logical, ALayout[i].Width);
        header->setSectionHidden(logical, !ALayout[i].Visible);
    }
    FApplyingColumns = false;
    UpdateGroupCaptionColumn();
    UpdateGroupButtons();
    FGrid->viewport()->update();
}

void TBandActivityGridPart::ApplySavedColumnPrefs()
{
    if (!FStorage)
        return;
    const QList<Model::BandActivity::TGridColumnPref> prefs = FStorage->LoadColumnPrefs();
    // Without saved preferences the default layout from SetupView stays in place.
    if (prefs.isEmpty())
        return;
    ApplyColumnLayout(G::ApplyColumnPrefs(CurrentColumnLayout(), prefs));
}

void TBandActivityGridPart::WriteColumnPrefs()
{
    if (!FGrid || !FStorage || FApplyingColumns)
        return;
    // This write covers a width change still waiting in the timer, so the delayed write is
    // dropped.
    if (FColumnWriteTimer)
        FColumnWriteTimer->stop();
    FStorage->SaveColumnPrefs(G::ColumnPrefsOf(CurrentColumnLayout()));
}

// Rebuilds the chooser from the header's state, one checkable item per column in visual order. The
// current item is found again by its key, since its row may have changed.
void TBandActivityGridPart::RebuildColumnsList()
{
    QListWidget* list = FLbColumns;
    if (!list)
        return;
    // Setting items and check states can signal a change. The flag makes HandleColumnsCheckChanged
    // ignore those that come from code and not from the operator.
    FUpdatingColumnsUI = true;
    QString selectedKey;
    if (QListWidgetItem* item = list->currentItem())
        selectedKey = item->data(Qt::UserRole).toString();
    list->clear();
    for (const G::TColumnLayout& c : CurrentColumnLayout()) {
        auto* item = new QListWidgetItem(QString::fromUtf8(G::KActivityColumns[LogicalColumnOfKey(c.Key)].Header));
        item->setData(Qt::UserRole, c.Key);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(c.Visible ? Qt::Checked : Qt::Unchecked);
        list->addItem(item);
        if (c.Key == selectedKey)
            list->setCurrentItem(item);
    }
    FUpdatingColumnsUI = false;
}

void TBandActivityGridPart::HandleToggleColumnsClick()
{
    if (!FPnlColumnChooser)
        return;
    const bool show = !FPnlColumnChooser->isVisible();
    FPnlColumnChooser->setVisible(show);
    if (show)
        RebuildColumnsList();
}

void TBandActivityGridPart::HandleColumnsCheckChanged(QListWidgetItem* AItem)
{
    if (FUpdatingColumnsUI || !AItem || !FGrid)
        return;
    const int logical = LogicalColumnOfKey(AItem->data(Qt::UserRole).toString());
    if (logical < 0)
        return;
    QHeaderView* header = FGrid->horizontalHeader();
    if (AItem->checkState() == Qt::Checked) {
        header->setSectionHidden(logical, false);
        // Brings back the remembered width. The resize may start the write timer, but the write
        // that follows stops it again.
        header->resizeSection(logical, FColumnWidths[logical]);
        WriteColumnPrefs();
    } else if (G::CanHideColumn(CurrentColumnLayout(), header->visualIndex(logical))) {
        header->setSectionHidden(logical, true);
        WriteColumnPrefs();
    } else {
        // The column may not be hidden, so the tick is put back. The flag keeps this change from
        // entering the handler again.
        FUpdatingColumnsUI = true;
        AItem->setCheckState(Qt::Checked);
        FUpdatingColumnsUI = false;
    }
    UpdateGroupCaptionColumn();
}

// Chooser rows match visual positions, so the row numbers go to moveSection as they are. A
// negative target means there is no move to make.
void TBandActivityGridPart::MoveChooserItem(int ADelta)
{
    QListWidget* list = FLbColumns;
    if (!list || !FGrid)
        return;
    const int from = list->currentRow();
    const int to = G::ChooserMoveTarget(from, ADelta, FGrid->horizontalHeader()->count());
    if (to < 0)
        return;
    QHeaderView* header = FGrid->horizontalHeader();
    FApplyingColumns = true;
    if (FGridGroups && FGridGroups->IsGrouped())
        FGridGroups->SetGroupColumns({});
    header->moveSection(from, to);
    // Must be cleared before the write, because WriteColumnPrefs does nothing while the flag is
    // set.
    FApplyingColumns = false;
    WriteColumnPrefs();
    RebuildColumnsList();
    list->setCurrentRow(to);
    RenderGrid();
}

// Shows the hidden columns at their remembered widths under the flag, then saves once for all of
// them.
void TBandActivityGridPart::HandleColShowAllClick()
{
    if (!FGrid)
        return;
    QHeaderView* header = FGrid->horizontalHeader();
    FApplyingColumns = true;
    for (int c = 0; c < header->count(); ++c)
        if (header->isSectionHidden(c)) {
            header->setSectionHidden(c, false);
            header->resizeSection(c, FColumnWidths[c]);
        }
    FApplyingColumns = false;
    WriteColumnPrefs();
    RebuildColumnsList();
}

void TBandActivityGridPart::HandleColResetClick()
{
    // The stored preferences go first. Applying the default layout runs under the flag and so does
    // not write them back.
    if (FStorage)
        FStorage->ResetColumnPrefs();
    ApplyColumnLayout(G::DefaultColumnLayout());
    RebuildColumnsList();
    RenderGrid();
}

void TBandActivityGridPart::HandleGridColumnDropped()
{
    // Moves made by code raise sectionMoved as well; only a drag by the operator is to be saved.
    if (FApplyingColumns)
        return;
    WriteColumnPrefs();
    RebuildColumnsList();
    UpdateGroupCaptionColumn();
}

// ---- theme

void TBandActivityGridPart::ApplyTheme(bool AIsDark)
{
    FIsDark = AIsDark;
    QTableView* grid = FGrid;
    if (!grid)
        return;
    using namespace Theme::Manager;
    using Model::Theme::ColorToHtmlHex;
    const TThemePalette pal = GetThemePalette(FIsDark);
    if (FGridDelegate)
        FGridDelegate->SetDark(FIsDark);
    grid->setFont(UiFont(12));
    grid->horizontalHeader()->setFont(UiFont(11.5, true));
    grid->setAlternatingRowColors(true);
    // The eight colours are filled in by one multi-argument call, in the order of the
    // placeholders. %6 and %8 each occur twice in the text but take one argument, so a new colour
    // must keep this numbering.
    grid->setStyleSheet(
        QStringLiteral("QTableView { background-color: %1; alternate-background-color: %2; color: %3;"
                       " border: none; selection-background-color: %4; selection-color: %5; }"
                       "QHeaderView::section { background-color: %6; color: %7; border: none;"
                       " border-right: 1px solid %8; border-bottom: 1px solid %8; padding: 0px 6px; }"
                       "QHeaderView { background-color: %6; border: none; }")
            .arg(ColorToHtmlHex(pal.CardBackground), ColorToHtmlHex(pal.SubtleSurface),
                 ColorToHtmlHex(pal.PrimaryText), ColorToHtmlHex(pal.SelectionFill), ColorToHtmlHex(pal.SelectionText),
                 ColorToHtmlHex(pal.SubtleSurface), ColorToHtmlHex(pal.SecondaryText),
                 ColorToHtmlHex(pal.DividerLine)));
    const QString bar = SlimScrollBarStyleSheet(pal.CardBackground, pal.SecondaryButtonBorder);
    grid->verticalScrollBar()->setStyleSheet(bar);
    grid->horizontalScrollBar()->setStyleSheet(bar);
    if (FGroupBar)
        FGroupBar->SetColors(ToQColor(pal.PanelBackground), ToQColor(pal.SecondaryText),
                                  ToQColor(pal.BadgeBackground), ToQColor(pal.BadgeText));
    grid->viewport()->update();
}

} // namespace View::BandActivity

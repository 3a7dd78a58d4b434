/*
 * Builds the band-activity window in code and relays user actions to the controller the window
 * owns. The build steps create the widgets and collect them in one control set, FCtrl; attaching
 * hands a copy of that set to a new controller. Signals, map callbacks and show, hide and resize
 * events then go through Forward, which drops them while there is no controller and logs what the
 * controller throws. The window keeps for itself the placing of the banner, filter bar and footer,
 * the status pill, the keys and the theme flag. Controls must be built before they are bound, laid
 * out or themed, because those steps dereference them unchecked.
 */
#include "View.BandActivityMap.h"

#include "Model.BandActivityFilters.h"
#include "Model.BandActivityWindow.h"
#include "Model.Text.h"
#include "Theme.Manager.h"
#include "View.ActivityGrid.h"
#include "View.ActivityGroup.h"
#include "View.ConfigWidgets.h"
#include "View.ElidedLabel.h"
#include "View.ShapePanel.h"
#include "View.SpotMap.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLoggingCategory>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace View::BandActivity {

namespace {

Q_LOGGING_CATEGORY(lcBandActivityForm, "quillhaven.bandactivity.window")

namespace F = Model::BandActivityFilters;
using View::ConfigWidgets::TRole;

// The fixed positions in LayoutFilterBar count on the banner and footer heights: the pill sits at
// 17 with height 30, which leaves 17 below it in 64, and the close button at 5 with height 30
// leaves 5 in 40.
constexpr int KBannerHeight = 64;
constexpr int KFooterHeight = 40;
constexpr int KFilterBarHeight = 92;

// Plain text format makes Qt show markup characters in the text as they are. The object name
// matters too, as LayoutFilterBar finds the filter bar's controls by it.
QLabel* PlainLabel(const char* AName, const QString& AText, QWidget* AParent)
{
    auto* l = new QLabel(AText, AParent);
    l->setObjectName(QLatin1String(AName));
    l->setTextFormat(Qt::PlainText);
    return l;
}

// The width is given as 0 because the real one comes later, from a layout or from LayoutFilterBar.
QPushButton* Button(const char* AName, const QString& AText, TRole ARole, QWidget* AParent, int AHeight = 32)
{
    return View::ConfigWidgets::MakeButton(QLatin1String(AName), AText, ARole, QSize(0, AHeight), AParent);
}

QCheckBox* Check(const char* AName, const QString& AText, QWidget* AParent)
{
    auto* c = new QCheckBox(AText, AParent);
    c->setObjectName(QLatin1String(AName));
    return c;
}

// The items are added before BindControlEvents connects anything, so filling the list reaches no
// handler.
QComboBox* Combo(const char* AName, const QStringList& AItems, QWidget* AParent)
{
    auto* c = new QComboBox(AParent);
    c->setObjectName(QLatin1String(AName));
    c->addItems(AItems);
    return c;
}

void StyleLabel(QLabel* ALabel, Model::Theme::TAlphaColor AColor, double ASize, bool ABold)
{
    ALabel->setFont(Theme::Manager::UiFont(ASize, ABold));
    View::ConfigWidgets::SetTextColor(ALabel, AColor);
}

} // namespace

// Runs one step on the controller and keeps exceptions from travelling back into Qt's event
// delivery, which does not support them. The caller is not told of a failure, so code after a
// Forward call runs either way. AWhat only labels the log line. Inside this template F is the
// step's type and hides the namespace alias of the same name.
template <typename F> void TBandActivityForm::Forward(const char* AWhat, F&& AStep)
{
    // Controls can signal before AttachDependencies has run, and also while a controller is being
    // destroyed: unique_ptr's reset clears the pointer before it deletes, so such signals end
    // here.
    if (!FController)
        return;
    try {
        AStep(*FController);
    } catch (const std::exception& e) {
        qCWarning(lcBandActivityForm) << AWhat << "failed:" << e.what();
    } catch (...) {
        qCWarning(lcBandActivityForm) << AWhat << "failed";
    }
}

// Qt::Window makes this a window of its own even when it has a parent.
TBandActivityForm::TBandActivityForm(QWidget* AParent) : QWidget(AParent, Qt::Window)
{
    setObjectName(QStringLiteral("BandActivityForm"));
    setWindowTitle(QStringLiteral("Quillhaven - Band Activity Map"));
    // The window is still hidden, so Qt holds the resize event back until it is shown. That
    // matters because resizeEvent lays out controls that do not exist yet at this point.
    setMinimumSize(1024, 620);
    resize(1280, 800);
    // Must exist before BuildControls, which sets it on the check boxes. QWidget::setStyle does
    // not take ownership of a style, so the form keeps the pointer.
    FCheckStyle = new TConfigCheckStyle(this);
    // Building comes before binding: the connections dereference the controls in FCtrl and look up
    // the column buttons by name.
    BuildControls();
    BindControlEvents();
    // Keys are seen before the focused control gets them.
    qApp->installEventFilter(this);
    // No controller exists yet, so this lays the bars out for the initial width of 1280 and the
    // pill shows its ready text.
    LayoutFilterBar();
    UpdateStatusPill();
}

TBandActivityForm::~TBandActivityForm()
{
    // Taken out first, so no key reaches this window's handler while the controller is being torn
    // down.
    qApp->removeEventFilter(this);
    // The controller writes its settings and drops its callbacks into the
    // controls, which go with this window after it.
    FController.reset();
}

// Stacks banner, body and footer. Only the body has a stretch factor, so it takes the height left
// over: 800 - 64 - 40 = 696 at the initial size.
void TBandActivityForm::BuildControls()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    BuildBanner();
    root->addWidget(recBaWinBanner);

    // Created before the filter bar and the workspace, which both use it as their parent.
    lytBaBody = new QWidget(this);
    lytBaBody->setObjectName(QStringLiteral("lytBaBody"));
    auto* body = new QVBoxLayout(lytBaBody);
    body->setContentsMargins(0, 0, 0, 8);
    body->setSpacing(8);
    body->addWidget(BuildFilterBar());
    body->addWidget(BuildWorkspace(), 1);
    root->addWidget(lytBaBody, 1);

    BuildFooter();
    root->addWidget(recBaWinFooter);

    // Runs after all the build steps so that the search finds the check boxes they made; one added
    // to the window later would have to be given the style separately.
    for (QCheckBox* c : findChildren<QCheckBox*>())
        c->setStyle(FCheckStyle);
}

// The banner has no layout. Its title, subtitle, pill and help button get their places from
// LayoutFilterBar, which therefore has to run again whenever the width changes.
void TBandActivityForm::BuildBanner()
{
    recBaWinBanner = new View::TShapePanel(QStringLiteral("recBaWinBanner"), View::TShapePanel::TShape::Bar, this);
    recBaWinBanner->setFixedHeight(KBannerHeight);
    lblBaWinTitle = PlainLabel("lblBaWinTitle", QStringLiteral("Band Activity Map"), recBaWinBanner);
    lblBaWinSubtitle = PlainLabel(
        "lblBaWinSubtitle",
        QStringLiteral("Real-Time POTA, SOTA, DX Cluster & FreeDV Reporter World Map & Privilege-Aware Spot Grid"),
        recBaWinBanner);
    btnBaWinHelp = Button("btnBaWinHelp", QStringLiteral("?"), TRole::Secondary, recBaWinBanner, 34);
    recBaWinStatusPill =
        new View::TShapePanel(QStringLiteral("recBaWinStatusPill"), View::TShapePanel::TShape::Pill, recBaWinBanner);
    lblBaWinStatusPill = PlainLabel("lblBaWinStatusPill", QString(), recBaWinStatusPill);
    lblBaWinStatusPill->setAlignment(Qt::AlignCenter);
}

// The controls are direct children of the bar and have no layout. LayoutFilterBar matches their
// object names against the names in the layout table, so renaming one here without the table
// leaves it unplaced.
QWidget* TBandActivityForm::BuildFilterBar()
{
    auto* bar = new View::TShapePanel(QStringLiteral("recBaControls"), View::TShapePanel::TShape::Bar, lytBaBody);
    bar->setFixedHeight(KFilterBarHeight);
    FCtrl.RecControls = bar;
    FCtrl.LblBands = PlainLabel("lblBaBands", QStringLiteral("Bands"), bar);
    FCtrl.ChkHF = Check("chkBaHF", QStringLiteral("HF"), bar);
    FCtrl.ChkVHF = Check("chkBaVHF", QStringLiteral("VHF"), bar);
    FCtrl.ChkUHF = Check("chkBaUHF", QStringLiteral("UHF"), bar);
    FCtrl.LblBand = PlainLabel("lblBaBand", QStringLiteral("Band"), bar);
    FCtrl.CmbBand = Combo("cmbBaBand", F::BandFilterItems(), bar);
    FCtrl.LblType = PlainLabel("lblBaType", QStringLiteral("Activity"), bar);
    FCtrl.CmbActivityType = Combo("cmbBaActivityType", F::ActivityFilterItems(), bar);
    FCtrl.LblSource = PlainLabel("lblBaSource", QStringLiteral("Source"), bar);
    FCtrl.CmbSource = Combo("cmbBaSource", F::SourceFilterItems(), bar);
    FCtrl.LblSearch = PlainLabel("lblBaSearch", QStringLiteral("Find"), bar);
    FCtrl.EdtSearch = View::ConfigWidgets::MakeEdit(QStringLiteral("edtBaSearch"), QStringLiteral("Call, grid, park..."), bar);
    FCtrl.BtnRefresh = Button("btnBaRefresh", QStringLiteral("Refresh Now"), TRole::Primary, bar);
    // Stored in FCtrl under a more general type; ApplyTheme casts it back to set its colour. It
    // starts hidden.
    auto* busy = new TConfigBusyIndicator(QStringLiteral("aniBaLoading"), bar);
    busy->hide();
    FCtrl.AniLoading = busy;
    FCtrl.ChkAutoRefresh = Check("chkBaAutoRefresh", QStringLiteral("Auto-Refresh"), bar);
    FCtrl.LblRate = PlainLabel("lblBaRate", QStringLiteral("Every"), bar);
    FCtrl.CmbRefreshRate = Combo("cmbBaRefreshRate", F::RefreshRateItems(), bar);
    FCtrl.LblMap = PlainLabel("lblBaMap", QStringLiteral("Map"), bar);
    FCtrl.CmbMapProvider = Combo("cmbBaMapProvider", {QStringLiteral("Leaflet (OSM)")}, bar);
    FCtrl.BtnFitMap = Button("btnBaFitMap", QStringLiteral("Fit All Markers"), TRole::Secondary, bar);
    FCtrl.BtnLookupSelected = Button("btnBaLookupSelected", QStringLiteral("Lookup Callsign"), TRole::Secondary, bar);
    FCtrl.BtnPruneDb = Button("btnBaPruneDb", QStringLiteral("Prune DB >24h"), TRole::Danger, bar);
    FCtrl.BtnToggleLayout = Button("btnBaToggleLayout", QStringLiteral("Rotate: Left / Right"), TRole::Secondary, bar);
    return bar;
}

// The workspace: the map, the splitter, the status bar and the grid.
QWidget* TBandActivityForm::BuildWorkspace()
{
    auto* workspace = new QWidget(lytBaBody);
    workspace->setObjectName(QStringLiteral("lytBaWorkspace"));
    FCtrl.LytWorkspace = workspace;
    auto* wl = new QVBoxLayout(workspace);
    wl->setContentsMargins(10, 0, 10, 0);
    // Vertical orientation puts the first widget added, the map panel, above the second, the
    // status bar with the grid.
    auto* splitter = new QSplitter(Qt::Vertical, workspace);
    splitter->setObjectName(QStringLiteral("splitterBaMapGrid"));
    // Keeps a drag of the handle from shrinking the map or the grid to nothing.
    splitter->setChildrenCollapsible(false);
    splitter->setHandleWidth(8);
    FCtrl.SplitterMapGrid = splitter;
    wl->addWidget(splitter);

    auto* mapPanel =
        new View::TShapePanel(QStringLiteral("pnlBaMapContainer"), View::TShapePanel::TShape::Card, splitter);
    FCtrl.PnlMapContainer = mapPanel;
    auto* ml = new QVBoxLayout(mapPanel);
    // The margin of 1 leaves the card's edge uncovered round the map.
    ml->setContentsMargins(1, 1, 1, 1);
    mapBandActivity = new TSpotMapView(mapPanel);
    mapBandActivity->setObjectName(QStringLiteral("mapBandActivity"));
    ml->addWidget(mapBandActivity);
    // The same view is held twice: the form uses its own pointer for the callbacks and visibility,
    // the controller gets it through the control set.
    FCtrl.Map = mapBandActivity;
    splitter->addWidget(mapPanel);

    auto* bottom = new QWidget(splitter);
    bottom->setObjectName(QStringLiteral("lytBaBottom"));
    FCtrl.LytBottom = bottom;
    auto* bl = new QVBoxLayout(bottom);
    bl->setContentsMargins(0, 0, 0, 0);
    bl->setSpacing(8);
    bl->addWidget(BuildStatusBar(bottom));
    bl->addWidget(BuildGridArea(bottom), 1);
    splitter->addWidget(bottom);
    return workspace;
}

QWidget* TBandActivityForm::BuildStatusBar(QWidget* AParent)
{
    auto* status = new View::TShapePanel(QStringLiteral("recBaStatusBar"), View::TShapePanel::TShape::Card, AParent);
    status->setFixedHeight(36);
    FCtrl.RecStatusBar = status;
    auto* sl = new QHBoxLayout(status);
    sl->setContentsMargins(10, 4, 10, 4);
    sl->setSpacing(10);
    FCtrl.LblStatusBadge = PlainLabel("lblBaStatusBadge", QStringLiteral("READY"), status);
    FCtrl.LblStatusBadge->setMinimumWidth(84);
    FCtrl.LblStatusBadge->setAlignment(Qt::AlignCenter);
    FCtrl.LblCountdown = PlainLabel("lblBaCountdown", QStringLiteral("Next refresh: 02:00"), status);
    FCtrl.LblStatusText = PlainLabel(
        "lblBaStatusText", QStringLiteral("Loading recent band activity from local SQLite database..."), status);
    FCtrl.LblStatusText->setMinimumWidth(40);
    // Ignored makes the layout disregard the text's own width, so a long status message cannot
    // widen the window. The label takes what the badge and countdown leave, but at least 40.
    FCtrl.LblStatusText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    sl->addWidget(FCtrl.LblStatusBadge);
    sl->addWidget(FCtrl.LblCountdown);
    sl->addWidget(FCtrl.LblStatusText, 1);
    return status;
}

// The grid card with its tool bar and group bar, and the column chooser beside it.
QWidget* TBandActivityForm::BuildGridArea(QWidget* AParent)
{
    // The grid card has the stretch and the chooser a fixed width. While hidden the chooser takes
    // no room; shown, it takes 250 plus the spacing of 8 from the card.
    auto* gridArea = new QWidget(AParent);
    auto* gal = new QHBoxLayout(gridArea);
    gal->setContentsMargins(0, 0, 0, 0);
    gal->setSpacing(8);
    auto* gridCard =
        new View::TShapePanel(QStringLiteral("pnlBaGridContainer"), View::TShapePanel::TShape::Card, gridArea);
    FCtrl.PnlGridContainer = gridCard;
    auto* gl = new QVBoxLayout(gridCard);
    gl->setContentsMargins(1, 1, 1, 1);
    gl->setSpacing(0);
    auto* toolbar = new View::TShapePanel(QStringLiteral("recBaGridToolbar"), View::TShapePanel::TShape::Square, gridCard);
    toolbar->setFixedHeight(44);
    FCtrl.RecGridToolbar = toolbar;
    auto* tl = new QHBoxLayout(toolbar);
    tl->setContentsMargins(8, 6, 8, 6);
    tl->setSpacing(8);
    FCtrl.BtnColumns = Button("btnBaColumns", QStringLiteral("Columns (Hide / Order)"), TRole::Secondary, toolbar);
    FCtrl.BtnClearGroup = Button("btnBaClearGroup", QStringLiteral("Ungroup"), TRole::Secondary, toolbar);
    FCtrl.BtnCollapseAll = Button("btnBaCollapseAll", QStringLiteral("Collapse"), TRole::Secondary, toolbar);
    FCtrl.BtnExpandAll = Button("btnBaExpandAll", QStringLiteral("Expand"), TRole::Secondary, toolbar);
    // Elided, not cut, when the grid is narrow (side by side).
    FCtrl.LblGridTitle = new View::TElidedLabel(toolbar);
    FCtrl.LblGridTitle->setObjectName(QStringLiteral("lblBaGridTitle"));
    FCtrl.LblGridTitle->setTextFormat(Qt::PlainText);
    FCtrl.LblGridTitle->setText(QStringLiteral("Last 15 Minutes Band Activity (0 spots)"));
    FCtrl.LblGridTitle->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Lets the layout make the label narrower than its text, which is what brings the eliding into
    // play.
    FCtrl.LblGridTitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The toolbar's 44 less margins of 6 above and below leaves 32, so the buttons are fixed at 30
    // to fit. The loop order is also their order from left to right.
    for (QPushButton* b : {FCtrl.BtnColumns, FCtrl.BtnClearGroup, FCtrl.BtnCollapseAll, FCtrl.BtnExpandAll}) {
        b->setFixedHeight(30);
        tl->addWidget(b);
    }
    tl->addWidget(FCtrl.LblGridTitle, 1);
    gl->addWidget(toolbar);
    FGroupBar = new View::ActivityGrid::TActivityGroupBar(gridCard);
    FGroupBar->setObjectName(QStringLiteral("pnlBaGroupBar"));
    FCtrl.GroupBar = FGroupBar;
    gl->addWidget(FGroupBar);
    auto* grid = new QTableView(gridCard);
    grid->setObjectName(QStringLiteral("gridBandActivity"));
    FCtrl.Grid = grid;
    gl->addWidget(grid, 1);
    gal->addWidget(gridCard, 1);
    gal->addWidget(BuildColumnChooser(gridArea));
    return gridArea;
}

// The four buttons in the footer are not kept in FCtrl. BindControlEvents finds them again by
// object name, so the names here and there must agree.
QWidget* TBandActivityForm::BuildColumnChooser(QWidget* AParent)
{
    auto* chooser =
        new View::TShapePanel(QStringLiteral("pnlBaColumnChooser"), View::TShapePanel::TShape::Card, AParent);
    chooser->setFixedWidth(250);
    // Starts hidden; HandleEscapeKey uses its visibility to decide what Escape does.
    chooser->hide();
    FCtrl.PnlColumnChooser = chooser;
    auto* cl = new QVBoxLayout(chooser);
    cl->setContentsMargins(8, 8, 8, 8);
    cl->setSpacing(6);
    FCtrl.LblColsHeader = PlainLabel("lblBaColsHeader", QStringLiteral("Grid Columns (Check to Show)"), chooser);
    cl->addWidget(FCtrl.LblColsHeader);
    FCtrl.LbColumns = new QListWidget(chooser);
    FCtrl.LbColumns->setObjectName(QStringLiteral("lbBaColumns"));
    cl->addWidget(FCtrl.LbColumns, 1);
    auto* colsFooter =
        new View::TShapePanel(QStringLiteral("recBaColsFooter"), View::TShapePanel::TShape::Square, chooser);
    FCtrl.RecColsFooter = colsFooter;
    auto* cf = new QGridLayout(colsFooter);
    cf->setContentsMargins(0, 4, 0, 0);
    cf->setSpacing(6);
    cf->addWidget(Button("btnBaColUp", QStringLiteral("Move Up"), TRole::Secondary, colsFooter), 0, 0);
    cf->addWidget(Button("btnBaColDown", QStringLiteral("Move Down"), TRole::Secondary, colsFooter), 0, 1);
    cf->addWidget(Button("btnBaColShowAll", QStringLiteral("Show All"), TRole::Secondary, colsFooter), 1, 0);
    cf->addWidget(Button("btnBaColReset", QStringLiteral("Reset Default"), TRole::Secondary, colsFooter), 1, 1);
    cl->addWidget(colsFooter);
    return chooser;
}

// Like the banner, the footer has no layout, and LayoutFilterBar places the hint and the close
// button.
void TBandActivityForm::BuildFooter()
{
    recBaWinFooter = new View::TShapePanel(QStringLiteral("recBaWinFooter"), View::TShapePanel::TShape::Bar, this);
    recBaWinFooter->setFixedHeight(KFooterHeight);
    lblBaWinFooterHint = PlainLabel(
        "lblBaWinFooterHint",
        QStringLiteral("Ctrl+Shift+A toggles window  |  Red rows = outside License Class privileges  |  "
                       "Double-click row to Lookup Callsign"),
        recBaWinFooter);
    btnBaWinClose = Button("btnBaWinClose", QStringLiteral("Close"), TRole::Secondary, recBaWinFooter, 30);
}

// Called once, from the constructor. The handlers look up FController when they run and do not
// hold on to a controller, so AttachDependencies can replace it without connecting anything again.
void TBandActivityForm::BindControlEvents()
{
    // Shared by the band check boxes, the search text and the three multi-select combos. The pill
    // is refreshed after the controller has handled the change, because it shows the size of the
    // filtered list.
    const auto filter = [this] {
        Forward("filter", [](TBandActivityController& C) { C.HandleFilterChanged(); });
        UpdateStatusPill();
    };
    for (QCheckBox* c : {FCtrl.ChkHF, FCtrl.ChkVHF, FCtrl.ChkUHF})
        connect(c, &QCheckBox::toggled, this, filter);
    connect(FCtrl.EdtSearch, &QLineEdit::textChanged, this, filter);
    const std::pair<QComboBox*, Theme::Manager::TMultiSelectBadgeKind> multi[] = {
        {FCtrl.CmbBand, Theme::Manager::msbkBand},
        {FCtrl.CmbActivityType, Theme::Manager::msbkActivity},
        {FCtrl.CmbSource, Theme::Manager::msbkSource},
    };
    // The callback holds its own copy of filter, so it stays valid after this method returns. The
    // combo passed to it is ignored, since any change runs the same filter step.
    for (const auto& [combo, badge] : multi)
        Theme::Manager::EnableMultiSelectCombo(combo, [filter](QComboBox*) { filter(); }, badge);
    // AStep is a plain function pointer, so the lambdas passed below may not capture anything;
    // what they need they reach through the controller argument.
    const auto click = [this](QPushButton* AButton, void (*AStep)(TBandActivityController&)) {
        connect(AButton, &QPushButton::clicked, this, [this, AStep] { Forward("button", AStep); });
    };
    click(FCtrl.BtnRefresh, [](TBandActivityController& C) { C.HandleRefreshClick(); });
    click(FCtrl.BtnFitMap, [](TBandActivityController& C) { C.Map().HandleFitMapClick(); });
    click(FCtrl.BtnLookupSelected, [](TBandActivityController& C) { C.HandleLookupSelectedClick(); });
    click(FCtrl.BtnPruneDb, [](TBandActivityController& C) { C.HandlePruneDbClick(); });
    click(FCtrl.BtnToggleLayout, [](TBandActivityController& C) { C.Map().HandleToggleLayoutClick(); });
    click(FCtrl.BtnColumns, [](TBandActivityController& C) { C.Grid().HandleToggleColumnsClick(); });
    click(FCtrl.BtnClearGroup, [](TBandActivityController& C) { C.Grid().HandleClearGroupClick(); });
    click(FCtrl.BtnCollapseAll, [](TBandActivityController& C) { C.Grid().HandleCollapseAllClick(); });
    click(FCtrl.BtnExpandAll, [](TBandActivityController& C) { C.Grid().HandleExpandAllClick(); });
    // The lookup depends on BuildColumnChooser having run with this exact name. A mismatch yields
    // null, and connect then makes no connection and merely logs a warning.
    click(findChild<QPushButton*>(QStringLiteral("btnBaColUp")),
          [](TBandActivityController& C) { C.Grid().HandleColUpClick(); });
    click(findChild<QPushButton*>(QStringLiteral("btnBaColDown")),
          [](TBandActivityController& C) { C.Grid().HandleColDownClick(); });
    click(findChild<QPushButton*>(QStringLiteral("btnBaColShowAll")),
          [](TBandActivityController& C) { C.Grid().HandleColShowAllClick(); });
    click(findChild<QPushButton*>(QStringLiteral("btnBaColReset")),
          [](TBandActivityController& C) { C.Grid().HandleColResetClick(); });
    connect(FCtrl.ChkAutoRefresh, &QCheckBox::toggled, this,
            [this] { Forward("auto refresh", [](TBandActivityController& C) { C.HandleAutoRefreshChanged(); }); });
    // Unlike toggled on the check boxes, activated is not emitted when code sets the index, so the
    // handler answers user choices only. It also fires when the current entry is chosen again.
    connect(FCtrl.CmbRefreshRate, &QComboBox::activated, this,
            [this] { Forward("refresh rate", [](TBandActivityController& C) { C.HandleRefreshRateChanged(); }); });
    connect(FCtrl.CmbMapProvider, &QComboBox::activated, this,
            [this] { Forward("map engine", [](TBandActivityController& C) { C.HandleMapProviderChanged(); }); });
    // QListWidget emits itemChanged for changes made by code as well as by the user, so filling or
    // reordering the list can also lead here.
    connect(FCtrl.LbColumns, &QListWidget::itemChanged, this, [this](QListWidgetItem* AItem) {
        Forward("column chooser", [AItem](TBandActivityController& C) { C.Grid().HandleColumnsCheckChanged(AItem); });
    });
    connect(FCtrl.SplitterMapGrid, &QSplitter::splitterMoved, this,
            [this] { Forward("splitter", [](TBandActivityController& C) { C.Map().HandleSplitterMoved(); }); });
    // The map may become ready at a moment when the window is hidden, so it takes the window's
    // present visibility and is not simply shown. That last step runs with or without a
    // controller.
    mapBandActivity->OnInitialized = [this] {
        Forward("map initialised", [](TBandActivityController& C) { C.Map().HandleMapInitialized(); });
        mapBandActivity->setVisible(isVisible());
    };
    // Capturing the marker by reference works because Forward runs the step before it returns.
    mapBandActivity->OnMarkerClick = [this](const TMapMarker& AMarker) {
        Forward("marker click", [&AMarker](TBandActivityController& C) { C.Map().HandleMapMarkerClick(AMarker); });
    };
    mapBandActivity->OnMapClick = [this] {
        Forward("map click", [](TBandActivityController& C) { C.Map().HandleMapClick(); });
    };
    connect(btnBaWinHelp, &QPushButton::clicked, this, [this] {
        if (OnRequestHelp)
            OnRequestHelp(this);
    });
    connect(btnBaWinClose, &QPushButton::clicked, this, [this] { CloseWindow(); });
}

// May be called more than once, each time replacing the controller. The calls on the new
// controller here bypass Forward, so an exception from them reaches the caller.
void TBandActivityForm::AttachDependencies(QTimer* ATimerTick, Storage::TConfigStorage* AConfigStorage,
                                           TBandActivityOptions AOptions)
{
    // Freed before the new one is built: a plain assignment would construct the new controller
    // first, with two of them sharing the controls and the old one's settings not yet written.
    FController.reset();
    // The timer goes into this copy, so FCtrl itself stays without one.
    TBandActivityControls controls = FCtrl;
    controls.TimerTick = ATimerTick;
    FController = std::make_unique<TBandActivityController>(controls, AConfigStorage, std::move(AOptions));
    mapBandActivity->SetTileAddress(FController->Map().MapTileAddress());
    // Events that came before the controller existed were dropped by Forward, so the theme and
    // visibility are passed on to it now.
    FController->ApplyTheme(FIsDark);
    FController->Map().SetMapVisible(isVisible());
    // Covers a map that became ready before this call, whose OnInitialized found no controller. If
    // it is not ready yet, the callback does this later.
    if (mapBandActivity->IsInitialized())
        FController->Map().HandleMapInitialized();
    UpdateStatusPill();
}

// ---- opening and closing

void TBandActivityForm::OpenWindow()
{
    // Showing a hidden window already runs showEvent. The steps below repeat part of its work so
    // that a call on an open window also brings it to the front and refreshes it.
    if (!isVisible())
        show();
    raise();
    activateWindow();
    LayoutFilterBar();
    Forward("map", [](TBandActivityController& C) { C.Map().SetMapVisible(true); });
    UpdateStatusPill();
}

// The map is told first, while the window is still on screen. hide() then leads to hideEvent,
// which tells it again, so SetMapVisible(false) can arrive twice for one closing.
void TBandActivityForm::CloseWindow()
{
    Forward("map", [](TBandActivityController& C) { C.Map().SetMapVisible(false); });
    if (isVisible())
        hide();
}

void TBandActivityForm::ToggleWindow()
{
    // Qt counts a window covered by others as visible, so toggling one in the background closes it
    // and does not raise it.
    if (isVisible())
        CloseWindow();
    else
        OpenWindow();
}

// Refreshes just the pill's count and class text; the grid and map are not touched from here.
void TBandActivityForm::NotifySpotsUpdated()
{
    UpdateStatusPill();
}

// The constructor applies no theme, so the first showing is where the window gets styled, dark
// unless ApplyTheme has stored another choice.
void TBandActivityForm::showEvent(QShowEvent* AEvent)
{
    QWidget::showEvent(AEvent);
    Theme::Manager::ApplyDarkTitleBar(this, FIsDark);
    ApplyTheme(FIsDark);
    LayoutFilterBar();
    Forward("map", [](TBandActivityController& C) { C.Map().SetMapVisible(true); });
    UpdateStatusPill();
}

void TBandActivityForm::hideEvent(QHideEvent* AEvent)
{
    // Whatever hides the window hides the map first.
    Forward("map", [](TBandActivityController& C) { C.Map().SetMapVisible(false); });
    QWidget::hideEvent(AEvent);
}

void TBandActivityForm::closeEvent(QCloseEvent* AEvent)
{
    // Ignoring the event stops Qt's own closing. The window is hidden instead and keeps its
    // controls, controller and state for the next OpenWindow.
    AEvent->ignore();
    CloseWindow();
}

void TBandActivityForm::resizeEvent(QResizeEvent* AEvent)
{
    QWidget::resizeEvent(AEvent);
    LayoutFilterBar();
    Forward("layout", [](TBandActivityController& C) { C.Map().ApplyLayout(); });
}

// ---- layout

void TBandActivityForm::LayoutFilterBar()
{
    // Despite the name, this places the banner and footer contents too. A name from the table with
    // no matching control in the bar is skipped.
    const int w = width();
    for (const Model::BandActivityWindow::TPlacedControl& c : Model::BandActivityWindow::FilterBarLayout(w))
        if (QWidget* control = FCtrl.RecControls->findChild<QWidget*>(QLatin1String(c.Name)))
            control->setGeometry(c.Bounds);
    // Below the design width the bar's texts shrink with its controls.
    const double f = std::min(1.0, (std::max(w, 980) - 16) / 1202.0);
    // Full size applies from a width of 1218, since (1218 - 16) / 1202 = 1. At the minimum width
    // of 1024 the factor is 1008 / 1202, about 0.84, and the size about 9.2.
    const double size = 11 * std::max(0.8, f);
    // Direct children only, so widgets nested inside a control keep their fonts. Combos and the
    // search box are not resized here either.
    for (QWidget* c : FCtrl.RecControls->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (qobject_cast<QLabel*>(c) || qobject_cast<QCheckBox*>(c) || qobject_cast<QPushButton*>(c))
            c->setFont(Theme::Manager::UiFont(size, true));
    const int pillWidth = 230;
    const int helpWidth = 34;
    // Placed from the right edge. At width 1280 the help button starts at 1230 and ends at 1264,
    // and the pill runs from 990 to 1220, which leaves the gap of 10 between them.
    recBaWinStatusPill->setGeometry(w - 16 - helpWidth - 10 - pillWidth, 17, pillWidth, 30);
    lblBaWinStatusPill->setGeometry(0, 0, pillWidth, 30);
    btnBaWinHelp->setGeometry(w - 16 - helpWidth, 15, helpWidth, 34);
    // The title and subtitle share this width, worked out from the pill and button widths on their
    // right, so changing either width above carries over to it.
    const int titleWidth = Model::BandActivityWindow::TitleWidth(w, helpWidth, pillWidth);
    lblBaWinTitle->setGeometry(16, 8, titleWidth, 26);
    lblBaWinSubtitle->setGeometry(16, 34, titleWidth, 22);
    lblBaWinFooterHint->setGeometry(16, 8, Model::BandActivityWindow::FooterHintWidth(w), 24);
    btnBaWinClose->setGeometry(w - 16 - 96, 5, 96, 30);
}

// ---- status pill

void TBandActivityForm::UpdateStatusPill()
{
    using namespace Model::Theme;
    TStatusColors colors;
    QString text;
    // With a controller the pill shows the number of filtered spots and the operator's class;
    // without one it shows a fixed text in the ready colours.
    if (FController) {
        QString cls = Model::Text::UpperAscii(FController->OperatorClassText().trimmed());
        // A class text that is empty or only spaces is shown as EXTRA. With 42 spots the pill then
        // reads "42 SPOTS  |  EXTRA".
        if (cls.isEmpty())
            cls = QStringLiteral("EXTRA");
        text = QStringLiteral("%1 SPOTS  |  %2").arg(FController->GetFilteredSpots().size()).arg(cls);
        colors = GetStatusColors(FIsDark, skSuccess);
    } else {
        text = QStringLiteral("LIVE SPOTS READY");
        colors = GetStatusColors(FIsDark, skReady);
    }
    lblBaWinStatusPill->setText(text);
    lblBaWinStatusPill->setFont(Theme::Manager::UiFont(10.5, true));
    View::ConfigWidgets::SetTextColor(lblBaWinStatusPill, colors.Text);
    recBaWinStatusPill->SetColors(Theme::Manager::ToQColor(colors.Fill), Theme::Manager::ToQColor(colors.Border));
}

QString TBandActivityForm::StatusPillText() const
{
    return lblBaWinStatusPill->text();
}

// ---- keys

bool TBandActivityForm::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    // The filter is installed on the application and so sees events for all its objects; the cheap
    // type test comes first to let nearly everything pass at once.
    if (AEvent->type() != QEvent::KeyPress)
        return false;
    auto* w = qobject_cast<QWidget*>(AWatched);
    // Keys meant for other windows are left alone, including those in a combo's open list, which
    // is a separate popup window.
    if (!w || w->window() != this || !isVisible())
        return false;
    // A key is seen once, at the widget that has the focus.
    if (w != QApplication::focusWidget() && w != this)
        return false;
    // True stops the key here, so the focused control never receives it; false lets it travel on
    // as usual.
    return HandleKey(static_cast<QKeyEvent*>(AEvent));
}

bool TBandActivityForm::HandleKey(QKeyEvent* AEvent)
{
    // Pressing Shift while Ctrl is held is itself a key press, and without this it could be
    // offered to OnForwardGlobalKey before the real key arrives.
    switch (AEvent->key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
        return false; // a modifier on its own is no shortcut
    default:
        break;
    }
    const Qt::KeyboardModifiers mods = AEvent->modifiers();
    const bool ctrl = mods.testFlag(Qt::ControlModifier);
    const bool shift = mods.testFlag(Qt::ShiftModifier);
    const bool alt = mods.testFlag(Qt::AltModifier);
    // Keys get here only while the window is visible, so toggling always means closing. It is
    // tested before the forwarding below, so the callback is not offered this combination.
    if (ctrl && shift && !alt && AEvent->key() == Qt::Key_A) {
        CloseWindow();
        return true;
    }
    // When the callback is unset or declines the key, the tests below still run, so Ctrl+Shift+F1
    // can end up opening the help.
    if (ctrl && (shift || alt) && OnForwardGlobalKey && OnForwardGlobalKey(AEvent))
        return true;
    if (AEvent->key() == Qt::Key_F1) {
        if (OnRequestHelp)
            OnRequestHelp(this);
        // F1 is consumed even when no help callback is set.
        return true;
    }
    // Escape with Shift is handled as well; with Ctrl or Alt it passes through.
    if (AEvent->key() == Qt::Key_Escape && !ctrl && !alt) {
        HandleEscapeKey();
        return true;
    }
    return false;
}

void TBandActivityForm::HandleEscapeKey()
{
    // The chooser closes first, then a search text clears; elsewhere the window closes.
    if (FCtrl.PnlColumnChooser->isVisible()) {
        FCtrl.PnlColumnChooser->hide();
        return;
    }
    // With the search box focused, Escape never closes the window: it clears the text, which also
    // reruns the filter through textChanged, and on an empty box it does nothing.
    const bool searchFocused = FCtrl.EdtSearch->hasFocus();
    if (searchFocused && !FCtrl.EdtSearch->text().isEmpty())
        FCtrl.EdtSearch->clear();
    else if (!searchFocused)
        CloseWindow();
}

// ---- theme

void TBandActivityForm::ApplyTheme(bool AIsDark)
{
    using namespace Theme::Manager;
    // Stored first, because UpdateStatusPill below, showEvent and AttachDependencies all read it.
    FIsDark = AIsDark;
    const TThemePalette pal = GetThemePalette(AIsDark);
    ApplyDarkTitleBar(this, AIsDark);
    ApplyToolWindowPalette(this, pal, AIsDark);
    recBaWinBanner->SetColors(ToQColor(pal.HeaderBackground), ToQColor(pal.HeaderBorder));
    recBaWinFooter->SetColors(ToQColor(pal.HeaderBackground), ToQColor(pal.HeaderBorder));
    // FCtrl holds the panels under more general types. The unchecked casts here and below are
    // valid because the build steps created these as TShapePanel, and they must go on doing so.
    static_cast<View::TShapePanel*>(FCtrl.RecControls)
        ->SetColors(ToQColor(pal.PanelBackground), ToQColor(pal.HeaderBorder));
    for (QFrame* card : {FCtrl.PnlMapContainer, FCtrl.RecStatusBar, FCtrl.PnlGridContainer, FCtrl.PnlColumnChooser})
        static_cast<View::TShapePanel*>(card)->SetColors(ToQColor(pal.CardBackground), ToQColor(pal.CardBorder));
    static_cast<View::TShapePanel*>(FCtrl.RecGridToolbar)->SetColors(ToQColor(pal.SubtleSurface), QColor());
    static_cast<View::TShapePanel*>(FCtrl.RecColsFooter)->SetColors(QColor(), QColor());
    StyleLabel(lblBaWinTitle, pal.TitleText, 15, true);
    StyleLabel(lblBaWinSubtitle, pal.SubtitleText, 11, false);
    StyleLabel(lblBaWinFooterHint, pal.SecondaryText, 11, false);
    for (QLabel* l : {FCtrl.LblBands, FCtrl.LblBand, FCtrl.LblType, FCtrl.LblSource, FCtrl.LblSearch, FCtrl.LblRate,
                      FCtrl.LblMap})
        StyleLabel(l, pal.SecondaryText, 11, true);
    StyleLabel(FCtrl.LblGridTitle, pal.AccentText, 12, true);
    StyleLabel(FCtrl.LblColsHeader, pal.AccentText, 11.5, true);
    StyleLabel(FCtrl.LblCountdown, pal.SecondaryText, 11, true);
    StyleLabel(FCtrl.LblStatusText, pal.PrimaryText, 11, false);
    for (QComboBox* c : {FCtrl.CmbBand, FCtrl.CmbActivityType, FCtrl.CmbSource, FCtrl.CmbRefreshRate,
                         FCtrl.CmbMapProvider})
        ApplyModernComboStyle(c, AIsDark);
    ApplyModernEditStyle(FCtrl.EdtSearch, AIsDark, 11.5, false);
    // The check boxes share this one style object, so setting its theme once serves them all.
    FCheckStyle->SetTheme(AIsDark);
    for (QCheckBox* c : findChildren<QCheckBox*>()) {
        c->setFont(UiFont(11, true));
        View::ConfigWidgets::SetTextColor(c, pal.PrimaryText);
    }
    for (QPushButton* b : findChildren<QPushButton*>())
        View::ConfigWidgets::StyleButton(b, pal);
    // Added after StyleButton has set the sheet. In a Qt style sheet the later of two equal rules
    // wins, so this narrow padding applies and leaves the filter bar's buttons more room for text.
    for (QPushButton* b : FCtrl.RecControls->findChildren<QPushButton*>())
        b->setStyleSheet(b->styleSheet() + QStringLiteral("QPushButton { padding: 0px 2px; }"));
    // These fonts are set after the loop over all buttons, so they replace whatever it gave these
    // two.
    btnBaWinHelp->setFont(UiFont(12, true));
    btnBaWinClose->setFont(UiFont(12, true));
    if (auto* busy = dynamic_cast<TConfigBusyIndicator*>(FCtrl.AniLoading))
        busy->SetColor(ToQColor(pal.PrimaryButtonFill));
    FCtrl.LbColumns->setFont(UiFont(12));
    FCtrl.LbColumns->setStyleSheet(
        QStringLiteral("QListWidget { background-color: %1; color: %2; border: 1px solid %3; border-radius: 6px; }"
                       "QListWidget::item { height: 30px; }"
                       "QListWidget::item:selected { background-color: %4; color: %5; }")
            .arg(ColorToHtmlHex(pal.CardBackground), ColorToHtmlHex(pal.PrimaryText), ColorToHtmlHex(pal.CardBorder),
                 ColorToHtmlHex(pal.SelectionFill), ColorToHtmlHex(pal.SelectionText)));
    // Does nothing before a controller is attached; AttachDependencies passes the stored flag on
    // then.
    Forward("theme", [AIsDark](TBandActivityController& C) { C.ApplyTheme(AIsDark); });
    UpdateStatusPill();
    // Must follow the font settings above, which put the filter bar's labels and check boxes at
    // 11. Without it a window 1024 wide would keep that size and not the reduced one of about 9.2.
    LayoutFilterBar();
}

} // namespace View::BandActivity

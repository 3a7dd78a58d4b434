/*
 * Runs the modal settings dialog: it builds five tabbed pages above one status footer, fills them
 * from the store and writes them back. AttachDependencies hands in the store and the two outside
 * services and triggers the first load; OpenScreen loads again and blocks in exec(). Store access
 * by the load and save steps goes through Guarded, which turns an exception into a status message,
 * and a successful save ends in Notify, which refreshes the subtitle and tells the owner. The
 * profile and defaults pages edit one stored record, so saving either saves both.
 */
#include "View.Config.h"

#include "Model.ConfigWindow.h"
#include "Model.Text.h"
#include "Service.ConfigSeams.h"
#include "Storage.Config.h"
#include "Storage.Database.h"
#include "Theme.Manager.h"
#include "View.ConfigWidgets.h"
#include "View.ShapePanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>

#include <exception>

using namespace Model::Config;
using namespace Model::ConfigWindow;
using Model::Text::TrimLow;
using Model::Text::UpperAscii;
using Model::Theme::ColorToHtmlHex;
using Model::Theme::TStatusKind;
using Model::Theme::TThemePalette;
using namespace View::ConfigWidgets;

namespace {

const QString CReadyText = QStringLiteral(
    "Manage your operator profile, station callsigns, transmit QTH locations, and service integrations.");

// Describes the window to the base class. It is called in the constructor's initializer list,
// before any control or member of the form exists, so it has to stay a free function that needs
// nothing from the form.
View::ToolWindow::TFrameSpec FrameSpec()
{
    View::ToolWindow::TFrameSpec s;
    s.ObjectName = QStringLiteral("ConfigForm");
    s.Caption = QStringLiteral("Quillhaven - Station & Service Configuration");
    s.Flags = Qt::Dialog;
    s.Prefix = QStringLiteral("Cfg");
    s.Title = QStringLiteral("Configuration");
    s.Subtitle = QStringLiteral("Operator Profile, Callsigns, Transmit Locations & External Services");
    s.MinimumSize = QSize(840, 560);
    s.DesignSize = QSize(1080, 720);
    s.BannerHeight = 56;
    s.BannerMargins = QMargins(16, 0, 16, 0);
    s.BannerSpacing = 8;
    s.HelpButtonSize = QSize(36, 32);
    s.TitleFont = 18;
    s.SubtitleFont = 12;
    // A function and not a fixed text, because both colours depend on the palette: the first goes
    // to the gear sign, the second to the word beside it.
    s.RichTitle = [](const TThemePalette& APalette) {
        return QStringLiteral("<font color=\"%1\">&#9881;</font>  <font color=\"%2\"><b>Configuration</b></font>")
            .arg(ColorToHtmlHex(APalette.AccentText), ColorToHtmlHex(APalette.TitleText));
    };
    // The status line is the footer: badge, text and the two buttons in one row,
    // coloured by the status kind.
    s.StatusPill = false;
    s.TitlesSideBySide = true;
    s.FooterHint = false;
    s.FooterPanelName = QStringLiteral("Status");
    s.FooterInset = QMargins(14, 6, 14, 10);
    s.FooterHeight = 46;
    s.FooterMargins = QMargins(10, 0, 10, 0);
    s.FooterSpacing = 10;
    s.CloseButtonSize = QSize(88, 32);
    // The window colours its own banner and status cards.
    s.MakePanel = [](const QString& AName, QWidget* AParent) {
        // BuildStatusLine casts the footer panel back to TConfigCard, so this must go on creating
        // that type. The Plain kind makes the card loop in ApplyBodyTheme pass these panels by.
        return new TConfigCard(AName, TConfigCard::TKind::Plain, AParent);
    };
    return s;
}

} // namespace

// ---------------------------------------------------------------------------

TConfigForm::TConfigForm(QWidget* AParent)
    : TToolDialog(FrameSpec(), AParent), FUrlOpener([](const QUrl& AUrl) { return QDesktopServices::openUrl(AUrl); })
{
    // The order below matters: the frame callbacks create pages and footer, the combo boxes are
    // filled next, and the layout comes last because it reads the tab count, the status label and
    // the busy indicator.
    setModal(true);
    BuildFrame(
        {},
        [this](QVBoxLayout* ABody) {
            BuildPages();
            ABody->addWidget(tabConfigPages);
        },
        [this](View::TShapePanel* AFooter, QHBoxLayout* ARow) { BuildStatusLine(AFooter, ARow); });
    Title()->setFixedWidth(238);

    FillComboLists();
    tabConfigPages->setCurrentIndex(cpProfile);
    // Made after every control: children are freed in creation order, so the
    // check boxes are gone before the style they draw with.
    FCheckStyle = new TConfigCheckStyle(this);

    LayoutHeaderAndStatus();
}

TConfigForm::~TConfigForm() = default;

// Fills the footer row the frame provides. The static_cast is not checked at run time; it holds
// because FrameSpec's MakePanel creates a TConfigCard for every panel it is asked for.
void TConfigForm::BuildStatusLine(View::TShapePanel* AFooter, QHBoxLayout* ARow)
{
    recCfgStatus = static_cast<TConfigCard*>(AFooter);
    recCfgStatus->SetRadius(8);
    QHBoxLayout* row = ARow;

    lblCfgStatusBadge =
        MakeLabel(QStringLiteral("lblCfgStatusBadge"), QStringLiteral("READY"), TRole::None, recCfgStatus);
    lblCfgStatusBadge->setFixedWidth(120);
    lblCfgStatusBadge->setAlignment(Qt::AlignCenter);
    lblCfgStatusBadge->setWordWrap(true); // the longest badges take two lines
    lblCfgStatusText =
        MakeLabel(QStringLiteral("lblCfgStatusText"),
                  QStringLiteral("Configure your operator details, station callsigns, TX locations, and services."),
                  TRole::None, recCfgStatus);
    lblCfgStatusText->setWordWrap(true);
    aniCfgBusy = new TConfigBusyIndicator(QStringLiteral("aniCfgBusy"), recCfgStatus);
    aniCfgBusy->hide();
    // In a button text a single ampersand marks a shortcut key, so it is doubled here to show
    // "Save & Done". Tab titles and check box captions on these pages do the same.
    btnCfgSaveClose = MakeButton(QStringLiteral("btnCfgSaveClose"), QStringLiteral("Save && Done"), TRole::Primary,
                                 {132, 32}, recCfgStatus);
    connect(btnCfgSaveClose, &QPushButton::clicked, this, &TConfigForm::btnCfgSaveCloseClick);

    row->addWidget(lblCfgStatusBadge);
    row->addWidget(lblCfgStatusText);
    // The stretch keeps badge and text on the left and pushes the busy indicator and the buttons
    // to the right edge.
    row->addStretch(1);
    row->addWidget(aniCfgBusy);
    row->addWidget(btnCfgSaveClose);
    // Close follows: the frame's, ending in reject().
}

// Creates the tab widget before any page, since the pages take it as their parent.
void TConfigForm::BuildPages()
{
    tabConfigPages = new QTabWidget(this);
    tabConfigPages->setObjectName(QStringLiteral("tabConfigPages"));
    tabConfigPages->setTabPosition(QTabWidget::North);
    tabConfigPages->setDocumentMode(true);

    // The order of these calls defines the page numbers. cpProfile and cpServices are compared
    // with tab indexes, and OpenScreen takes an index from its caller, so moving or inserting a
    // page means changing those constants too.
    tabConfigPages->addTab(BuildProfilePage(), QStringLiteral("Operator Info"));
    tabConfigPages->addTab(BuildCallsignsPage(), QStringLiteral("Callsigns"));
    tabConfigPages->addTab(BuildLocationsPage(), QStringLiteral("TX Locations"));
    tabConfigPages->addTab(BuildServicesPage(), QStringLiteral("Services && APIs"));
    tabConfigPages->addTab(BuildDefaultsPage(), QStringLiteral("Operating && Rig"));
    // Connected after the tabs are added, because adding the first tab already emits
    // currentChanged. qOverload<>() picks the update() without arguments, which repaints the whole
    // tab widget.
    connect(tabConfigPages, &QTabWidget::currentChanged, tabConfigPages, qOverload<>(&QWidget::update));
    connect(tabConfigPages, &QTabWidget::currentChanged, this, [this](int AIndex) {
        // A refresh of the list loads its service silently, so the warning about unreadable
        // secrets is given when the page comes into view.
        if (AIndex == cpServices)
            AnnounceUnreadableSecrets();
    });
}

namespace {

// A page whose card scrolls vertically when the window is shorter than the card.
QWidget* ScrollPage(const QString& APageName, const QString& AScrollName, TConfigCard* ACard, QWidget* AParent)
{
    // Nests page, scroll area, content widget and card. The card arrives without a parent; adding
    // it to the content's layout gives it one, and from then on it is freed with the page.
    auto* page = new QWidget(AParent);
    page->setObjectName(APageName);
    auto* pageBox = new QVBoxLayout(page);
    pageBox->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(page);
    scroll->setObjectName(AScrollName);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    content->setObjectName(AScrollName + QStringLiteral("Content"));
    auto* box = new QVBoxLayout(content);
    box->setContentsMargins(16, 14, 16, 14);
    box->addWidget(ACard);
    // Takes up the spare height when the window is taller than the card, so the card stays at the
    // top at its own height.
    box->addStretch(1);
    scroll->setWidget(content);
    pageBox->addWidget(scroll);
    return page;
}

} // namespace

QWidget* TConfigForm::BuildProfilePage()
{
    recCfgProfileCard = new TConfigCard(QStringLiteral("recCfgProfileCard"), TConfigCard::TKind::Card);
    // This minimum is what makes the page scroll. With the margins of 14 above and below, the
    // content needs about 428 pixels, and in a lower view the scroll bar appears instead of the
    // fields being squeezed together.
    recCfgProfileCard->setMinimumHeight(400);
    QWidget* c = recCfgProfileCard;
    auto* box =
        HeaderedColumn(c, QStringLiteral("lblProfHeader"), QStringLiteral("OPERATOR IDENTITY & LICENSE PROFILE"),
                       QMargins(20, 18, 20, 20), 16, lblProfHeader);

    edtProfCallsign = MakeEdit(QStringLiteral("edtProfCallsign"), QStringLiteral("e.g. W1AW"), c);
    edtProfCallsign->setFixedWidth(150);
    btnProfAutoFill = MakeButton(QStringLiteral("btnProfAutoFill"), QStringLiteral("Auto-Fill from Lookup"),
                                 TRole::Secondary, {0, 32}, c);
    connect(btnProfAutoFill, &QPushButton::clicked, this, &TConfigForm::btnProfAutoFillClick);
    auto* callRow = new QHBoxLayout;
    callRow->setSpacing(8);
    callRow->addWidget(edtProfCallsign);
    callRow->addWidget(btnProfAutoFill);
    QVBoxLayout* callField = Field(QStringLiteral("Primary Callsign"), callRow, c);

    edtProfFullName = MakeEdit(QStringLiteral("edtProfFullName"), QStringLiteral("First & Last Name"), c);
    edtProfHandle = MakeEdit(QStringLiteral("edtProfHandle"), QStringLiteral("Preferred on-air name"), c);
    box->addLayout(FieldRow({{callField, 0},
                             {Field(QStringLiteral("Operator Full Name"), edtProfFullName, c), 3},
                             {Field(QStringLiteral("On-Air Name / Handle"), edtProfHandle, c), 2}}));

    // The combo boxes on this page are still empty here. FillComboLists adds their entries once
    // every page exists.
    cmbProfClass = MakeCombo(QStringLiteral("cmbProfClass"), c);
    edtProfCountry = MakeEdit(QStringLiteral("edtProfCountry"), QStringLiteral("e.g. United States"), c);
    edtProfRadioId = MakeEdit(QStringLiteral("edtProfRadioId"), QStringLiteral("7-digit DMR ID"), c);
    edtProfCQZone = MakeEdit(QStringLiteral("edtProfCQZone"), QStringLiteral("e.g. 5"), c);
    edtProfITUZone = MakeEdit(QStringLiteral("edtProfITUZone"), QStringLiteral("e.g. 8"), c);
    box->addLayout(FieldRow({{Field(QStringLiteral("License Class"), cmbProfClass, c), 3},
                             {Field(QStringLiteral("License Country / Authority"), edtProfCountry, c), 4},
                             {Field(QStringLiteral("DMR / RadioID"), edtProfRadioId, c), 3},
                             {Field(QStringLiteral("CQ Zone"), edtProfCQZone, c), 2},
                             {Field(QStringLiteral("ITU Zone"), edtProfITUZone, c), 2}}));

    edtProfEmail = MakeEdit(QStringLiteral("edtProfEmail"), QStringLiteral("e.g. name@example.com"), c);
    cmbProfQslRouting = MakeCombo(QStringLiteral("cmbProfQslRouting"), c);
    edtProfClubs = MakeEdit(QStringLiteral("edtProfClubs"), QStringLiteral("e.g. ARRL, SKCC #12345"), c);
    box->addLayout(
        FieldRow({{Field(QStringLiteral("Contact Email"), edtProfEmail, c), 3},
                  {Field(QStringLiteral("Preferred QSL Routing"), cmbProfQslRouting, c), 3},
                  {Field(QStringLiteral("Clubs & Numbers (ARRL, SKCC, CWops, POTA...)"), edtProfClubs, c), 4}}));

    edtProfWebsite = MakeEdit(QStringLiteral("edtProfWebsite"), QStringLiteral("e.g. https://www.qrz.com/db/W1AW"), c);
    edtProfWebsite->setFixedWidth(612);
    // The edit has a fixed width of 612, and the stretch after it takes the rest of the row, so
    // the field stays at the left edge.
    auto* webRow = FieldRow({{Field(QStringLiteral("Station Website / QRZ Bio URL"), edtProfWebsite, c), 0}});
    webRow->addStretch(1);
    box->addLayout(webRow);

    box->addStretch(1);
    btnProfSave = MakeButton(QStringLiteral("btnProfSave"), QStringLiteral("Save Operator Profile"), TRole::Primary,
                             {210, 36}, c);
    connect(btnProfSave, &QPushButton::clicked, this, &TConfigForm::btnProfSaveClick);
    auto* saveRow = new QHBoxLayout;
    saveRow->addStretch(1);
    saveRow->addWidget(btnProfSave);
    box->addLayout(saveRow);

    return ScrollPage(QStringLiteral("tabCfgProfile"), QStringLiteral("scbCfgProfile"), recCfgProfileCard,
                      tabConfigPages);
}

// Builds the second half of the operator profile. These controls belong to the same record as the
// profile page: LoadProfileToUi fills both and ReadProfileFromUi reads both, so a new control here
// needs a line in each of those methods.
QWidget* TConfigForm::BuildDefaultsPage()
{
    recCfgDefaultsCard = new TConfigCard(QStringLiteral("recCfgDefaultsCard"), TConfigCard::TKind::Card);
    recCfgDefaultsCard->setMinimumHeight(518);
    QWidget* c = recCfgDefaultsCard;
    auto* box =
        HeaderedColumn(c, QStringLiteral("lblDefHeader"), QStringLiteral("OPERATING, RIG & CONTACT LOG DEFAULTS"),
                       QMargins(20, 18, 20, 20), 16, lblDefHeader);

    cmbDefBand = MakeCombo(QStringLiteral("cmbDefBand"), c);
    cmbDefMode = MakeCombo(QStringLiteral("cmbDefMode"), c);
    edtDefPower = MakeEdit(QStringLiteral("edtDefPower"), QStringLiteral("100"), c);
    cmbDefUnits = MakeCombo(QStringLiteral("cmbDefUnits"), c);
    box->addLayout(FieldRow({{Field(QStringLiteral("Default Operating Band"), cmbDefBand, c), 1},
                             {Field(QStringLiteral("Default Operating Mode"), cmbDefMode, c), 1},
                             {Field(QStringLiteral("Default TX Power (Watts)"), edtDefPower, c), 1},
                             {Field(QStringLiteral("Distance & Elevation Units"), cmbDefUnits, c), 1}}));

    edtDefRig =
        MakeEdit(QStringLiteral("edtDefRig"), QStringLiteral("e.g. Yaesu FT-DX10 / Icom IC-7300 / Elecraft K4"), c);
    edtDefAntenna =
        MakeEdit(QStringLiteral("edtDefAntenna"), QStringLiteral("e.g. Hexbeam @ 12m + 80/40m Fan Dipole"), c);
    box->addLayout(FieldRow({{Field(QStringLiteral("Default Station Transceiver / Rig"), edtDefRig, c), 1},
                             {Field(QStringLiteral("Default Station Antenna"), edtDefAntenna, c), 1}}));

    cmbDefSpotAge = MakeCombo(QStringLiteral("cmbDefSpotAge"), c);
    cmbDefModeWarn = MakeCombo(QStringLiteral("cmbDefModeWarn"), c);
    box->addLayout(
        FieldRow({{Field(QStringLiteral("Band Activity Spot Max Age for Log Auto-Fill"), cmbDefSpotAge, c), 1},
                  {Field(QStringLiteral("Out-of-Privilege & Mode Warning Policy"), cmbDefModeWarn, c), 1}}));

    auto* checks = new QVBoxLayout;
    checks->setSpacing(10);
    chkDefAutoLookup = MakeCheck(
        QStringLiteral("chkDefAutoLookup"),
        QStringLiteral("Automatically look up callsign owner && recent Band Activity spots when logging contacts"), c);
    chkDefAdifStation = MakeCheck(
        QStringLiteral("chkDefAdifStation"),
        QStringLiteral("Include Active Station Callsign, TX Grid Square, QTH, Rig && Park/Summit Ref in ADIF exports"),
        c);
    chkDefFollowBandConv =
        MakeCheck(QStringLiteral("chkDefFollowBandConv"),
                  QStringLiteral("Follow band-plan conventions (auto-select CW, Data, RTTY, SSTV && Voice mode on "
                                 "frequency change)"),
                  c);
    chkDefSdrFollowsRig =
        MakeCheck(QStringLiteral("chkDefSdrFollowsRig"), QStringLiteral("SDR connection follows Rig connection"), c);
    chkDefShowHints = MakeCheck(
        QStringLiteral("chkDefShowHints"),
        QStringLiteral("Show helpful control hints when hovering the mouse cursor for more than 1.5 seconds"), c);
    chkDefCheckUpdates = MakeCheck(QStringLiteral("chkDefCheckUpdates"),
                                   QStringLiteral("Check for Quillhaven software updates automatically on startup"), c);
    // The order in this list is the order on screen. A check box made above but left out here
    // would belong to the card without being placed by its layout.
    for (QCheckBox* chk : {chkDefAutoLookup, chkDefAdifStation, chkDefFollowBandConv, chkDefSdrFollowsRig,
                           chkDefShowHints, chkDefCheckUpdates})
        checks->addWidget(chk);
    box->addSpacing(4);
    box->addLayout(checks);
    // clicked, not toggled: only the operator's click previews, never a load.
    connect(chkDefShowHints, &QCheckBox::clicked, this, &TConfigForm::chkDefShowHintsClick);

    box->addStretch(1);
    btnDefSave = MakeButton(QStringLiteral("btnDefSave"), QStringLiteral("Save Operating Defaults"), TRole::Primary,
                            {230, 36}, c);
    connect(btnDefSave, &QPushButton::clicked, this, &TConfigForm::btnDefSaveClick);
    auto* saveRow = new QHBoxLayout;
    saveRow->addStretch(1);
    saveRow->addWidget(btnDefSave);
    box->addLayout(saveRow);

    return ScrollPage(QStringLiteral("tabCfgDefaults"), QStringLiteral("scbCfgDefaults"), recCfgDefaultsCard,
                      tabConfigPages);
}

// Must run after all pages are built, as it also fills combo boxes of the callsign and location
// pages, and before the first load, which selects among these entries. Units, spot age and warning
// policy are stored through their item index, so the order of those lists must agree with the
// functions that convert between item and value.
void TConfigForm::FillComboLists()
{
    FillPickList(cmbProfClass, LicenseClassList());
    FillPickList(cmbProfQslRouting, QslRoutingList());
    FillPickList(cmbDefBand, DefaultBandList());
    FillPickList(cmbDefMode, DefaultModeList());
    FillPickList(cmbDefUnits, DistanceUnitList());
    FillPickList(cmbDefSpotAge, SpotAgeList());
    FillPickList(cmbDefModeWarn, ModeWarningList());
    FillPickList(cmbCsRole, CallsignRoleList());
    FillPickList(cmbCsClass, LicenseClassList());
    FillPickList(cmbLocType, LocationTypeList());
    FillPickList(cmbLocSig, ActivitySigList());
}

// ---------------------------------------------------------------------------

void TConfigForm::SetOnConfigurationChanged(TConfigurationChangedEvent AHandler)
{
    FOnConfigurationChanged = std::move(AHandler);
}

void TConfigForm::SetOnLiveHintSettingChanged(TLiveHintSettingChangedEvent AHandler)
{
    FOnLiveHintSettingChanged = std::move(AHandler);
}

void TConfigForm::SetOnRequestHelp(TRequestHelpEvent AHandler)
{
    OnRequestHelp = std::move(AHandler);
}

void TConfigForm::SetUrlOpener(TUrlOpener AOpener)
{
    // Replaces the default set in the constructor, which opens the address through
    // QDesktopServices. An empty function is accepted: the portal button then checks the address
    // but opens nothing.
    FUrlOpener = std::move(AOpener);
}

// Keeps the three pointers and loads at once. Nothing here deletes them, so the objects have to
// live as long as the form uses them. With a null store the load returns immediately and the
// controls stay as built; a null lookup or service client turns its button into one that starts no
// request.
void TConfigForm::AttachDependencies(Storage::TConfigStorage* AStorage,
                                     Service::ConfigSeams::IFCCLookupService* ALookupService,
                                     Service::ConfigSeams::IExternalServiceClient* AServiceClient)
{
    FStorage = AStorage;
    FLookupService = ALookupService;
    FServiceClient = AServiceClient;
    ReloadAllFromStorage();
}

// Runs a step and reports whether it finished without throwing. An exception must not travel on
// into Qt's event loop, so each kind ends here as an error status under the given badge. Nothing
// is rolled back: whatever the step did before it threw stays done. An early plain return inside
// the step counts as success.
bool TConfigForm::Guarded(const QString& ABadge, const std::function<void()>& AStep)
{
    try {
        AStep();
        return true;
    } catch (const Storage::TDatabaseError& e) {
        SetStatus(Model::Theme::skError, ABadge, e.Text());
    } catch (const std::exception& e) {
        SetStatus(Model::Theme::skError, ABadge, QString::fromUtf8(e.what()));
    } catch (...) {
        SetStatus(Model::Theme::skError, ABadge, QStringLiteral("Unexpected error."));
    }
    return false;
}

// Replaces everything on the pages with stored values, so unsaved entries are lost. All steps
// share one guard: the first that throws stops the rest, and its LOAD FAILED message stays because
// the READY status below is skipped.
void TConfigForm::ReloadAllFromStorage()
{
    if (!FStorage)
        return;
    const bool ok = Guarded(QStringLiteral("LOAD FAILED"), [this] {
        LoadProfileToUi();
        // Editors are cleared after their lists, so a new entry sees the fresh list.
        RefreshCallsignGrid();
        ClearCallsignEditor();
        RefreshLocationGrid();
        ClearLocationEditor();
        // Passing the last shown code keeps the operator's service selected across reloads. Before
        // the first load the code is empty and the first service is chosen.
        RefreshServiceList(FSelectedServiceCode);
        RefreshSubtitle();
    });
    if (!ok)
        return;
    SetStatus(Model::Theme::skReady, QStringLiteral("READY"), CReadyText);
}

// Shows the dialog and returns exec()'s result, which is Accepted after Save & Done and Rejected
// after closing. An index outside the tabs, such as -1, leaves the last used page in front.
int TConfigForm::OpenScreen(int APageIndex)
{
    ReloadAllFromStorage();
    if (APageIndex >= 0 && APageIndex < tabConfigPages->count())
        tabConfigPages->setCurrentIndex(APageIndex);
    // Needed besides the currentChanged handler, since choosing the tab that is already current
    // emits no signal. It also has to follow the reload, whose READY status would otherwise
    // replace the warning.
    if (tabConfigPages->currentIndex() == cpServices)
        AnnounceUnreadableSecrets();
    return exec();
}

// Fills the profile and defaults pages from one read of the store. FStorage is not tested here;
// the only caller has done so and also catches what the read may throw.
void TConfigForm::LoadProfileToUi()
{
    const TOperatorProfile p = FStorage->LoadProfile();
    // Remembered for reject(), which falls back on it when the store cannot be read at closing
    // time.
    FStoredShowHints = p.ShowControlHints;

    edtProfCallsign->setText(p.PrimaryCallsign);
    edtProfFullName->setText(p.FullName);
    edtProfHandle->setText(p.Handle);
    SelectComboItemByText(cmbProfClass, p.LicenseClass);
    edtProfCountry->setText(p.LicenseCountry);
    edtProfRadioId->setText(p.DmrRadioId);
    edtProfCQZone->setText(p.CQZone);
    edtProfITUZone->setText(p.ITUZone);
    edtProfEmail->setText(p.Email);
    SelectComboItemByText(cmbProfQslRouting, p.QslRouting);
    edtProfClubs->setText(p.ClubMemberInfo);
    edtProfWebsite->setText(p.Website);

    SelectComboItemByText(cmbDefBand, p.DefaultBand);
    SelectComboItemByText(cmbDefMode, p.DefaultMode);
    edtDefPower->setText(p.DefaultPowerWatts);
    // Units, spot age and warning policy are set by item index through converters.
    // ReadProfileFromUi uses the opposite converters, so each pair has to stay in step or a load
    // followed by a save would change the stored value.
    cmbDefUnits->setCurrentIndex(DistanceUnitItemFromText(p.DistanceUnit));
    edtDefRig->setText(p.DefaultRig);
    edtDefAntenna->setText(p.DefaultAntenna);
    cmbDefSpotAge->setCurrentIndex(SpotAgeItemFromMinutes(p.SpotMaxAgeMinutes));
    cmbDefModeWarn->setCurrentIndex(ModeWarningItemFromPolicy(p.ModeWarningPolicy));
    chkDefAutoLookup->setChecked(p.AutoLookupOnLog);
    chkDefAdifStation->setChecked(p.IncludeStationInAdif);
    chkDefFollowBandConv->setChecked(p.FollowBandConventions);
    chkDefSdrFollowsRig->setChecked(p.SdrFollowsRigConnection);
    chkDefShowHints->setChecked(p.ShowControlHints);
    chkDefCheckUpdates->setChecked(p.CheckUpdatesOnStartup);
}

// Collects both profile pages into a record that starts from the defaults. A profile field that is
// neither read from a control nor taken over from the store at the end would fall back to its
// default with each save. The method reads the store itself and can therefore throw, so it belongs
// inside Guarded.
TOperatorProfile TConfigForm::ReadProfileFromUi()
{
    TOperatorProfile p = TOperatorProfile::CreateDefault();
    p.PrimaryCallsign = UpperAscii(TrimLow(edtProfCallsign->text()));
    p.FullName = TrimLow(edtProfFullName->text());
    p.Handle = TrimLow(edtProfHandle->text());
    p.LicenseClass = TrimLow(cmbProfClass->currentText());
    p.LicenseCountry = TrimLow(edtProfCountry->text());
    p.DmrRadioId = TrimLow(edtProfRadioId->text());
    p.CQZone = TrimLow(edtProfCQZone->text());
    p.ITUZone = TrimLow(edtProfITUZone->text());
    p.Email = TrimLow(edtProfEmail->text());
    p.QslRouting = TrimLow(cmbProfQslRouting->currentText());
    p.ClubMemberInfo = TrimLow(edtProfClubs->text());
    p.Website = TrimLow(edtProfWebsite->text());

    p.DefaultBand = cmbDefBand->currentText();
    p.DefaultMode = cmbDefMode->currentText();
    p.DefaultPowerWatts = TrimLow(edtDefPower->text());
    p.DistanceUnit = DistanceUnitFromItem(cmbDefUnits->currentIndex());
    p.DefaultRig = TrimLow(edtDefRig->text());
    p.DefaultAntenna = TrimLow(edtDefAntenna->text());
    p.SpotMaxAgeMinutes = SpotAgeMinutesFromItem(cmbDefSpotAge->currentIndex());
    p.ModeWarningPolicy = ModeWarningPolicyFromItem(cmbDefModeWarn->currentIndex());
    p.AutoLookupOnLog = chkDefAutoLookup->isChecked();
    p.IncludeStationInAdif = chkDefAdifStation->isChecked();
    p.FollowBandConventions = chkDefFollowBandConv->isChecked();
    p.SdrFollowsRigConnection = chkDefSdrFollowsRig->isChecked();
    p.ShowControlHints = chkDefShowHints->isChecked();
    p.CheckUpdatesOnStartup = chkDefCheckUpdates->isChecked();

    // Not on any page: the stored value must survive the save.
    p.SkippedUpdateVersion = FStorage->LoadProfile().SkippedUpdateVersion;
    return p;
}

// Shared by both save buttons and by Save & Done, so each of them stores the identity page and the
// defaults page together. Callers must have tested FStorage.
bool TConfigForm::SaveProfileFromUi()
{
    return Guarded(QStringLiteral("SAVE FAILED"), [this] {
        const TOperatorProfile p = ReadProfileFromUi();
        FStorage->SaveProfile(p);
        // Updated only once SaveProfile has returned. If the save throws, the member still matches
        // what the store held before.
        FStoredShowHints = p.ShowControlHints;
    });
}

void TConfigForm::RefreshSubtitle()
{
    if (!FStorage)
        return;
    // The count is turned into text so that both values go through one arg() call, which leaves a
    // percent sign in the station summary alone. A count of 3 ends the line with "3 Service(s)
    // Enabled".
    Subtitle()->setText(
        QStringLiteral("%1  |  %2 Service(s) Enabled")
            .arg(FStorage->GetActiveStationSummary(), QString::number(FStorage->GetEnabledServiceCount())));
}

// Follows each successful save. The result of the guarded refresh is ignored on purpose: the data
// is already stored, so the owner's handler has to run even if the subtitle could not be read.
void TConfigForm::Notify()
{
    // A subtitle that cannot be read leaves the saved change standing; the
    // failure shows until the next status.
    Guarded(QStringLiteral("LOAD FAILED"), [this] { RefreshSubtitle(); });
    if (FOnConfigurationChanged)
        FOnConfigurationChanged();
}

void TConfigForm::btnProfSaveClick()
{
    if (!FStorage || !SaveProfileFromUi())
        return;
    Notify();
    // Set after Notify because Notify may write to the status line itself; the last call decides
    // what the operator sees.
    SetStatus(Model::Theme::skSuccess, QStringLiteral("PROFILE SAVED"),
              QStringLiteral("Saved operator identity and license profile."));
}

void TConfigForm::btnDefSaveClick()
{
    if (!FStorage || !SaveProfileFromUi())
        return;
    Notify();
    SetStatus(Model::Theme::skSuccess, QStringLiteral("DEFAULTS SAVED"),
              QStringLiteral("Saved default band, mode, rig, antenna, hint, and Contact Log preferences."));
}

// Passes the ticked state on for immediate effect without storing it. Either a save makes it
// permanent or reject() hands the stored value back.
void TConfigForm::chkDefShowHintsClick()
{
    if (FOnLiveHintSettingChanged)
        FOnLiveHintSettingChanged(chkDefShowHints->isChecked());
}

// Saves the profile, then the shown service, and closes only if both succeed. The two saves are
// separate: if the second fails, the profile is already stored while the window stays open with
// the error. Without a store there is nothing to save and the window just closes.
void TConfigForm::btnCfgSaveCloseClick()
{
    if (FStorage) {
        // A refused save keeps the window open with every entry in place.
        if (!SaveProfileFromUi())
            return;
        // The service shown on its page is saved with the profile; the callsign and
        // location editors are not.
        TExternalServiceConfig service;
        // The order of the two conditions matters. When no service has been shown,
        // ReadServiceFromUi returns false, the save is skipped and closing goes on as usual.
        if (ReadServiceFromUi(service) &&
            !Guarded(QStringLiteral("SAVE FAILED"), [&] { FStorage->SaveService(service); }))
            return;
        // One notification covers both saves, so the owner's handler runs once and finds profile
        // and service stored.
        Notify();
    }
    accept();
}

// Reached by Close and Escape. It undoes a hint preview: with hints stored as on, unticking the
// box sends false to the handler, and closing without saving sends true again.
void TConfigForm::reject()
{
    if (FStorage && FOnLiveHintSettingChanged) {
        // Starts with the remembered value, and LoadProfile replaces it only if it returns.
        // Closing therefore works, and the handler gets a usable value, even when the store is
        // failing.
        bool stored = FStoredShowHints;
        try {
            stored = FStorage->LoadProfile().ShowControlHints;
        } catch (...) {
            // The store cannot be read: the value it held at the last load or save.
        }
        FOnLiveHintSettingChanged(stored);
    }
    QDialog::reject();
}

// ---------------------------------------------------------------------------

void TConfigForm::SetStatus(TStatusKind AKind, const QString& ABadge, const QString& AText)
{
    // The kind is kept as well as applied, because a later theme change has to colour the same
    // status again from the new palette.
    FStatusKind = AKind;
    lblCfgStatusBadge->setText(ABadge);
    lblCfgStatusText->setText(AText);
    ApplyStatusColors();
}

// A plain switch, not a counter, which is enough because both buttons that start requests are
// disabled while it is on. The layout is redone since the status text gets a different width while
// the indicator is showing.
void TConfigForm::SetBusy(bool ABusy)
{
    aniCfgBusy->setVisible(ABusy);
    btnProfAutoFill->setEnabled(!ABusy);
    btnSvcTest->setEnabled(!ABusy);
    LayoutHeaderAndStatus();
}

void TConfigForm::ApplyTheme(bool AIsDark)
{
    ApplyThemeWhenShown(AIsDark);
}

void TConfigForm::showEvent(QShowEvent* AEvent)
{
    // The frame restyles on every show.
    TToolDialog::showEvent(AEvent);
    // Comes after the base class, whose restyling decides whether LayoutHeaderAndStatus may touch
    // the tab style yet.
    LayoutHeaderAndStatus();
}

// Both accept() and reject() hide the dialog, so this one place covers every way of closing.
// Minimising arrives as a spontaneous event from the window system and lets the request carry on.
void TConfigForm::hideEvent(QHideEvent* AEvent)
{
    // Closed (not minimised): an answer still on its way is of no use any more.
    if (!AEvent->spontaneous())
        DropPendingRequest();
    TToolDialog::hideEvent(AEvent);
}

void TConfigForm::resizeEvent(QResizeEvent* AEvent)
{
    TToolDialog::resizeEvent(AEvent);
    LayoutHeaderAndStatus();
}

// Recomputes the widths that depend on the window width. It runs on show, on resize, after a theme
// change and when the busy state changes, so it has to be cheap to repeat.
void TConfigForm::LayoutHeaderAndStatus()
{
    const int w = width();
    Subtitle()->setFixedWidth(SubtitleWidth(w));
    // Asks isHidden() and not isVisible(), because isVisible() is also false while the window
    // itself is not on screen. The indicator's own setting is what counts for the width.
    lblCfgStatusText->setFixedWidth(StatusTextWidth(w, !aniCfgBusy->isHidden()));
    // The strip shrinks its tabs only below the width they need (never before the
    // first restyle has given it its look).
    const int tabWidth = PageTabWidth(w, tabConfigPages->count());
    // Styling the tabs is done only when their width differs from the last one applied. While the
    // window is being dragged wider most calls would otherwise style them again for the same
    // result.
    if (!ThemeDirty() && tabWidth != FTabWidth) {
        FTabWidth = tabWidth;
        Theme::Manager::ApplyModernTabStyle(tabConfigPages, IsDark(), tabWidth, 36, 14);
    }
}

// Colours and fonts for everything inside the frame. Controls are found by type and role, so a new
// card, button, edit or check box is styled without a line here. General rules run first and
// single exceptions after them, since the later call wins.
void TConfigForm::ApplyBodyTheme(const TThemePalette& pal)
{
    using namespace Theme::Manager;
    const bool dark = IsDark();
    const TConfigColors own = GetConfigColors(dark);
    FCheckStyle->SetTheme(dark);

    for (TConfigCard* card : findChildren<TConfigCard*>()) {
        switch (card->Kind()) {
        case TConfigCard::TKind::Card:
            card->SetColors(ToQColor(pal.CardBackground), ToQColor(own.CardBorder));
            break;
        case TConfigCard::TKind::Inner:
            card->SetColors(ToQColor(pal.CardBackground), QColor());
            break;
        case TConfigCard::TKind::Bar:
            card->SetColors(ToQColor(pal.SubtleSurface), QColor());
            break;
        // Plain cards are left alone here. The status card among them gets its colours from
        // ApplyStatusColors, which goes by the status kind and not only by the theme.
        case TConfigCard::TKind::Plain:
            break;
        }
    }
    for (QLabel* label : findChildren<QLabel*>()) {
        // Labels with other roles fall through untouched. The service title, description and test
        // status are made with TRole::None, which is why they are styled one by one after the
        // loop.
        const TRole role = RoleOf(label);
        if (role == TRole::SectionHeader) {
            label->setFont(UiFont(12.5, true));
            SetTextColor(label, own.SectionHeader);
        } else if (role == TRole::FieldLabel || role == TRole::EditorFieldLabel) {
            label->setFont(UiFont(role == TRole::FieldLabel ? 12 : 11.5, true));
            SetTextColor(label, own.Label);
        } else if (role == TRole::CountLabel) {
            label->setFont(UiFont(12.5, true));
            SetTextColor(label, own.Label);
        }
    }
    // This label is also a SectionHeader, so the loop has just given it 12.5. Setting 11.5 has to
    // come after the loop to last.
    lblSvcListHdr->setFont(UiFont(11.5, true));
    lblSvcTitle->setFont(UiFont(17, true));
    SetTextColor(lblSvcTitle, own.Label);
    lblSvcDesc->setFont(UiFont(12));
    SetTextColor(lblSvcDesc, pal.MutedText);
    lblSvcTestStatus->setFont(UiFont(12, true));
    SetTextColor(lblSvcTestStatus, own.SectionHeader);
    for (QTableView* grid : {gridCfgCallsigns, gridCfgLocations})
        StyleGrid(grid, dark);
    StyleServiceList(lbCfgServices, pal);
    for (QCheckBox* check : findChildren<QCheckBox*>()) {
        check->setFont(UiFont(12, true));
        SetTextColor(check, own.Label);
        // setStyle makes the widget polish itself again, so it is called only the first time.
        // QWidget does not take ownership of a style; this one belongs to the form and is shared
        // by all check boxes.
        if (check->style() != FCheckStyle)
            check->setStyle(FCheckStyle);
    }
    for (QPushButton* button : findChildren<QPushButton*>())
        StyleButton(button, pal);
    for (QLineEdit* edit : findChildren<QLineEdit*>())
        ApplyModernEditStyle(edit, dark, 12.5, false);
    for (QComboBox* combo : findChildren<QComboBox*>())
        ApplyModernComboStyle(combo, dark);
    FTabWidth = 0; // restyled in full by the layout below
    StyleScrollBars(pal);
    aniCfgBusy->SetColor(ToQColor(pal.PrimaryButtonFill));

    // The badges of the service list follow the theme; rebuilding also shows the
    // selected service again from the store.
    if (FStorage)
        Guarded(QStringLiteral("LOAD FAILED"), [this] { RefreshServiceList(FSelectedServiceCode); });
    ApplyStatusColors();
    LayoutHeaderAndStatus();
}

void TConfigForm::StyleScrollBars(const TThemePalette& pal)
{
    // Page, grid and list scroll bars alike.
    const QString bars =
        QStringLiteral("QScrollBar:vertical { background: %1; width: 12px; margin: 0px; }"
                       "QScrollBar:horizontal { background: %1; height: 12px; margin: 0px; }"
                       "QScrollBar::handle:vertical { background: %2; border-radius: 4px; min-height: 32px;"
                       " margin: 2px; }"
                       "QScrollBar::handle:horizontal { background: %2; border-radius: 4px; min-width: 32px;"
                       " margin: 2px; }"
                       "QScrollBar::handle:hover { background: %3; }"
                       "QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; }"
                       "QScrollBar::add-page, QScrollBar::sub-page { background: none; }")
            .arg(ColorToHtmlHex(pal.WindowBackground), ColorToHtmlHex(pal.SecondaryButtonBorder),
                 ColorToHtmlHex(pal.SecondaryButtonHoverBorder));
    // The two grids and the service list are not QScrollArea objects, so the search below would
    // miss them and they are listed by hand. The common base class is enough, as only the scroll
    // bars are needed.
    QList<QAbstractScrollArea*> scrolled{gridCfgCallsigns, gridCfgLocations, lbCfgServices};
    for (QScrollArea* scroll : findChildren<QScrollArea*>())
        scrolled << scroll;
    for (QAbstractScrollArea* scroll : scrolled) {
        // The sheet is set on each bar and not on the area around it, so it neither replaces a
        // style sheet the area has nor passes down to the area's contents.
        scroll->verticalScrollBar()->setStyleSheet(bars);
        scroll->horizontalScrollBar()->setStyleSheet(bars);
    }
}

// Derives the footer's look from theme and FStatusKind alone. Both SetStatus and ApplyBodyTheme
// call it, so a new message and a theme change lead to the same colours for the same kind.
void TConfigForm::ApplyStatusColors()
{
    const Model::Theme::TStatusColors colors = GetConfigStatusColors(IsDark(), FStatusKind);
    recCfgStatus->SetColors(Theme::Manager::ToQColor(colors.Fill), Theme::Manager::ToQColor(colors.Border));
    lblCfgStatusBadge->setFont(Theme::Manager::UiFont(11.5, true));
    lblCfgStatusText->setFont(Theme::Manager::UiFont(12, true));
    SetTextColor(lblCfgStatusBadge, colors.Text);
    SetTextColor(lblCfgStatusText, colors.Text);
}

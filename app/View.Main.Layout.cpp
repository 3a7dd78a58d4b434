// The main window's responsive layout (see View.Main.Layout.h).
#include "View.Main.Layout.h"

#include "Model.Numbers.h"
#include "Model.Routing.h"
#include "Storage.BandActivity.h"
#include "Theme.Manager.h"
#include "View.ConfigWidgets.h"
#include "View.ElidedLabel.h"
#include "View.Main.Lifecycle.h"
#include "View.Main.UiState.h"
#include "View.PaintedFrame.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QScopedValueRollback>
#include <QTableView>

#include <algorithm>
#include <limits>
#include <optional>
#include <tuple>
#include <utility>

using namespace Theme::Manager;
using View::ConfigWidgets::TRole;

namespace {

// What a control of the two tabs is made as.
enum TControlKind
{
    ckCard,     // rounded card
    ckBar,      // square strip with a fill
    ckStrip,    // strip inside a card, no fill of its own
    ckDeck,     // transparent container of cards
    ckSplitter, // the gap between two cards
    ckPill,     // status pill
    ckButton,   // secondary button
    ckPrimary,  // primary button
    ckDanger,   // destructive-action button
    ckLabel,    // field caption
    ckTitle,    // card title
    ckCombo,
    ckEdit,
    ckCheck,
    ckBusy, // waiting indicator, hidden until busy
    ckGrid,
    ckSurface, // painted inner surface (slider, canvas)
};

struct TControlSpec
{
    const char* Name;
    const char* Parent;
    TControlKind Kind;
    const char* Text; // caption, or null
};

// Parents come before their children.
const TControlSpec KRigTabControls[] = {
    // Connection toolbar.
    {"recRigToolbar", "tabRigControl", ckBar, nullptr},
    {"cmbRigEngine", "recRigToolbar", ckCombo, nullptr},
    {"lblRigEngine", "recRigToolbar", ckLabel, "Radio"},
    {"cmbRigModel", "recRigToolbar", ckCombo, nullptr},
    {"lblRigPoll", "recRigToolbar", ckLabel, "Port"},
    {"cmbRigPort", "recRigToolbar", ckCombo, nullptr},
    {"btnRigScanPorts", "recRigToolbar", ckButton, "Scan"},
    {"cmbRigBaud", "recRigToolbar", ckCombo, nullptr},
    {"cmbRigLines", "recRigToolbar", ckCombo, nullptr},
    {"cmbRigPollRate", "recRigToolbar", ckCombo, nullptr},
    {"chkRigExtMeters", "recRigToolbar", ckCheck, "Ext CAT"},
    {"btnRigConnect", "recRigToolbar", ckPrimary, "Connect"},
    {"btnRigSyncToLog", "recRigToolbar", ckButton, "Sync Log"},
    {"btnRigAudioBridge", "recRigToolbar", ckButton, "Audio EQ"},
    {"recRigStatusPill", "recRigToolbar", ckPill, nullptr},
    // Top deck: VFO display, quick log card, keypad.
    {"lytRigTopDeck", "tabRigControl", ckDeck, nullptr},
    {"pnlRigGlassDisplay", "lytRigTopDeck", ckCard, nullptr},
    {"btnVfoSelfSpot", "pnlRigGlassDisplay", ckButton, "Spot Me"},
    {"btnVfoSaveMem", "pnlRigGlassDisplay", ckButton, "+ Save Mem"},
    {"splitterRigTopLeft", "lytRigTopDeck", ckSplitter, nullptr},
    {"pnlRigLogCard", "lytRigTopDeck", ckCard, nullptr},
    {"lblRigLogTitle", "pnlRigLogCard", ckTitle, nullptr},
    {"aniRigLogLoading", "pnlRigLogCard", ckBusy, nullptr},
    {"recRigLogStatus", "pnlRigLogCard", ckStrip, nullptr},
    {"lblRigLogCallsign", "pnlRigLogCard", ckLabel, "Callsign"},
    {"edtRigLogCallsign", "pnlRigLogCard", ckEdit, nullptr},
    {"btnRigLogLookup", "pnlRigLogCard", ckButton, "Lookup"},
    {"lblRigLogUtc", "pnlRigLogCard", ckLabel, "UTC"},
    {"edtRigLogUtc", "pnlRigLogCard", ckEdit, nullptr},
    {"btnRigLogNow", "pnlRigLogCard", ckButton, "Now"},
    {"lblRigLogFreq", "pnlRigLogCard", ckLabel, "Freq (MHz)"},
    {"edtRigLogFreq", "pnlRigLogCard", ckEdit, nullptr},
    {"lblRigLogBand", "pnlRigLogCard", ckLabel, "Band"},
    {"cmbRigLogBand", "pnlRigLogCard", ckCombo, nullptr},
    {"lblRigLogMode", "pnlRigLogCard", ckLabel, "Mode"},
    {"cmbRigLogMode", "pnlRigLogCard", ckCombo, nullptr},
    {"lblRigLogRstS", "pnlRigLogCard", ckLabel, "Sent"},
    {"edtRigLogRstS", "pnlRigLogCard", ckEdit, nullptr},
    {"lblRigLogRstR", "pnlRigLogCard", ckLabel, "Rcvd"},
    {"edtRigLogRstR", "pnlRigLogCard", ckEdit, nullptr},
    {"lblRigLogPower", "pnlRigLogCard", ckLabel, "Power (W)"},
    {"edtRigLogPower", "pnlRigLogCard", ckEdit, nullptr},
    {"lblRigLogGrid", "pnlRigLogCard", ckLabel, "Grid"},
    {"edtRigLogGrid", "pnlRigLogCard", ckEdit, nullptr},
    {"lblRigLogName", "pnlRigLogCard", ckLabel, "Name"},
    {"edtRigLogName", "pnlRigLogCard", ckEdit, nullptr},
    {"lblRigLogLocation", "pnlRigLogCard", ckLabel, "Location"},
    {"edtRigLogLocation", "pnlRigLogCard", ckEdit, nullptr},
    {"lblRigLogCountry", "pnlRigLogCard", ckLabel, "Country"},
    {"edtRigLogCountry", "pnlRigLogCard", ckEdit, nullptr},
    {"lblRigLogRef", "pnlRigLogCard", ckLabel, "Ref"},
    {"edtRigLogRef", "pnlRigLogCard", ckEdit, nullptr},
    {"lblRigLogNotes", "pnlRigLogCard", ckLabel, "Notes"},
    {"edtRigLogNotes", "pnlRigLogCard", ckEdit, nullptr},
    {"btnRigLogPullRig", "pnlRigLogCard", ckButton, "Pull Rig"},
    {"btnRigLogSave", "pnlRigLogCard", ckPrimary, "Save"},
    {"btnRigLogNew", "pnlRigLogCard", ckButton, "Clear"},
    {"btnRigLogDelete", "pnlRigLogCard", ckDanger, "Del"},
    {"splitterRigTopRight", "lytRigTopDeck", ckSplitter, nullptr},
    {"pnlRigKeypad", "lytRigTopDeck", ckCard, nullptr},
    {"lblRigKeypadTitle", "pnlRigKeypad", ckTitle, nullptr},
    {"cmbRigModeWarn", "pnlRigKeypad", ckCombo, nullptr},
    {"edtRigFreqInput", "pnlRigKeypad", ckEdit, nullptr},
    {"btnRigQsy", "pnlRigKeypad", ckPrimary, "QSY"},
    {"cmbRigTuneStep", "pnlRigKeypad", ckCombo, nullptr},
    {"btnRigSelectVfo", "pnlRigKeypad", ckButton, "A / B"},
    {"btnRigSwapAB", "pnlRigKeypad", ckButton, "A<>B"},
    {"btnRigEqAB", "pnlRigKeypad", ckButton, "A = B"},
    {"btnRigSplit", "pnlRigKeypad", ckButton, "SPLIT"},
    {"btnRigRitZero", "pnlRigKeypad", ckButton, "RIT 0"},
    {"btnStepM100k", "pnlRigKeypad", ckButton, "-100k"},
    {"btnStepM10k", "pnlRigKeypad", ckButton, "-10k"},
    {"btnStepM1k", "pnlRigKeypad", ckButton, "-1k"},
    {"btnStepM100", "pnlRigKeypad", ckButton, "-100"},
    {"btnStepP100", "pnlRigKeypad", ckButton, "+100"},
    {"btnStepP1k", "pnlRigKeypad", ckButton, "+1k"},
    {"btnStepP10k", "pnlRigKeypad", ckButton, "+10k"},
    {"btnStepP100k", "pnlRigKeypad", ckButton, "+100k"},
    {"cmbRigMode", "pnlRigKeypad", ckCombo, nullptr},
    {"cmbRigFilter", "pnlRigKeypad", ckCombo, nullptr},
    {"btnRigPreamp", "pnlRigKeypad", ckButton, "PRE"},
    {"btnRigAtt", "pnlRigKeypad", ckButton, "ATT"},
    {"btnRigAgc", "pnlRigKeypad", ckButton, "AGC"},
    {"btnRigNb", "pnlRigKeypad", ckButton, "NB"},
    {"btnRigNr", "pnlRigKeypad", ckButton, "NR"},
    {"btnRigAtu", "pnlRigKeypad", ckButton, "ATU"},
    {"btnBand160m", "pnlRigKeypad", ckButton, "160m"},
    {"btnBand80m", "pnlRigKeypad", ckButton, "80m"},
    {"btnBand60m", "pnlRigKeypad", ckButton, "60m"},
    {"btnBand40m", "pnlRigKeypad", ckButton, "40m"},
    {"btnBand30m", "pnlRigKeypad", ckButton, "30m"},
    {"btnBand20m", "pnlRigKeypad", ckButton, "20m"},
    {"btnBand17m", "pnlRigKeypad", ckButton, "17m"},
    {"btnBand15m", "pnlRigKeypad", ckButton, "15m"},
    {"btnBand12m", "pnlRigKeypad", ckButton, "12m"},
    {"btnBand10m", "pnlRigKeypad", ckButton, "10m"},
    {"btnBand6m", "pnlRigKeypad", ckButton, "6m"},
    {"btnBand2m", "pnlRigKeypad", ckButton, "2m"},
    {"btnBand70cm", "pnlRigKeypad", ckButton, "70cm"},
    {"btnRigPtt", "pnlRigKeypad", ckDanger, "PTT TX"},
    // Panadapter card.
    {"pnlRigPanadapterCard", "tabRigControl", ckCard, nullptr},
    {"recPanToolbar", "pnlRigPanadapterCard", ckStrip, nullptr},
    {"lblPanTitle", "recPanToolbar", ckTitle, "SDR"},
    {"cmbPanDevice", "recPanToolbar", ckCombo, nullptr},
    {"btnPanScan", "recPanToolbar", ckButton, "Scan"},
    {"btnPanStart", "recPanToolbar", ckPrimary, "Start SDR"},
    {"cmbPanSpan", "recPanToolbar", ckCombo, nullptr},
    {"cmbPanAnt", "recPanToolbar", ckCombo, nullptr},
    {"cmbPanGain", "recPanToolbar", ckCombo, nullptr},
    {"cmbPanRef", "recPanToolbar", ckCombo, nullptr},
    {"cmbPanPalette", "recPanToolbar", ckCombo, nullptr},
    {"pnlPanSens", "recPanToolbar", ckSurface, nullptr},
    {"chkPanTrack", "recPanToolbar", ckCheck, "Track"},
    {"chkPanPeaks", "recPanToolbar", ckCheck, "Peaks"},
    {"btnPanCfg", "recPanToolbar", ckButton, "SDR Cfg"},
    {"btnPanExpand", "recPanToolbar", ckButton, "Expand"},
    {"recPanAdapterCfg", "pnlRigPanadapterCard", ckStrip, nullptr},
    {"lblPanFreqMode", "recPanAdapterCfg", ckLabel, "RF Mode:"},
    {"cmbPanFreqMode", "recPanAdapterCfg", ckCombo, nullptr},
    {"lblPanFreqVal", "recPanAdapterCfg", ckLabel, "IF/Off MHz:"},
    {"edtPanFreqMHz", "recPanAdapterCfg", ckEdit, "0.000000"},
    {"lblPanPpm", "recPanAdapterCfg", ckLabel, "PPM:"},
    {"edtPanPpm", "recPanAdapterCfg", ckEdit, "0"},
    {"chkPanSwapIq", "recPanAdapterCfg", ckCheck, "Swap IQ"},
    {"chkPanBiasTee", "recPanAdapterCfg", ckCheck, "Bias-T"},
    {"lblPanNetHost", "recPanAdapterCfg", ckLabel, "Net Host:"},
    {"edtPanNetHost", "recPanAdapterCfg", ckEdit, "127.0.0.1:1234"},
    {"chkPanProbeHl2", "recPanAdapterCfg", ckCheck, "HL2 UDP"},
    {"chkPanProbeSoapy", "recPanAdapterCfg", ckCheck, "Soapy"},
    {"btnPanApplyCfg", "recPanAdapterCfg", ckPrimary, "Apply"},
    {"pnlPanCanvas", "pnlRigPanadapterCard", ckSurface, nullptr},
    {"lblPanStatus", "pnlPanCanvas", ckLabel, "Disconnected"},
    {"splitterRigPan", "tabRigControl", ckSplitter, nullptr},
    {"pnlRigMetersCard", "tabRigControl", ckCard, nullptr},
    // Bottom deck: chart, solar, band activity.
    {"lytRigBottomDeck", "tabRigControl", ckDeck, nullptr},
    {"pnlRigChartCard", "lytRigBottomDeck", ckCard, nullptr},
    {"pnlRigSolarCard", "lytRigBottomDeck", ckCard, nullptr},
    {"aniSolarLoading", "pnlRigSolarCard", ckBusy, nullptr},
    {"btnSolarRefresh", "pnlRigSolarCard", ckButton, "Refresh"},
    {"pnlRigActivityCard", "lytRigBottomDeck", ckCard, nullptr},
    {"recRigActivityHdr", "pnlRigActivityCard", ckStrip, nullptr},
    {"lblRigActivityHdr", "recRigActivityHdr", ckTitle, "BAND ACTIVITY (LAST 15M)"},
    {"lblRigActivityCount", "recRigActivityHdr", ckLabel, "0 spots"},
    {"btnRigActivityRefresh", "recRigActivityHdr", ckButton, "Refresh"},
    {"gridRigActivity", "pnlRigActivityCard", ckGrid, nullptr},
    // Contact Log tab: the entry card.
    {"recLogEntryCard", "tabContactLog", ckCard, nullptr},
    {"lblLogEntryTitle", "recLogEntryCard", ckTitle, nullptr},
    {"lblLogCallsign", "recLogEntryCard", ckLabel, "Callsign"},
    {"edtLogCallsign", "recLogEntryCard", ckEdit, nullptr},
    {"btnLogLookup", "recLogEntryCard", ckButton, "Lookup"},
    {"aniLogLoading", "recLogEntryCard", ckBusy, nullptr},
    {"lblLogUtcTime", "recLogEntryCard", ckLabel, "UTC Time"},
    {"edtLogUtcTime", "recLogEntryCard", ckEdit, nullptr},
    {"btnLogNowUtc", "recLogEntryCard", ckButton, "Now"},
    {"lblLogFreq", "recLogEntryCard", ckLabel, "Freq (MHz)"},
    {"edtLogFreq", "recLogEntryCard", ckEdit, nullptr},
    {"lblLogBand", "recLogEntryCard", ckLabel, "Band"},
    {"cmbLogBand", "recLogEntryCard", ckCombo, nullptr},
    {"lblLogMode", "recLogEntryCard", ckLabel, "Mode"},
    {"cmbLogMode", "recLogEntryCard", ckCombo, nullptr},
    {"lblLogRstSent", "recLogEntryCard", ckLabel, "RST Sent"},
    {"edtLogRstSent", "recLogEntryCard", ckEdit, nullptr},
    {"lblLogRstRcvd", "recLogEntryCard", ckLabel, "RST Rcvd"},
    {"edtLogRstRcvd", "recLogEntryCard", ckEdit, nullptr},
    {"lblLogPower", "recLogEntryCard", ckLabel, "Power (W)"},
    {"edtLogPower", "recLogEntryCard", ckEdit, nullptr},
    {"lblLogName", "recLogEntryCard", ckLabel, "Name"},
    {"edtLogName", "recLogEntryCard", ckEdit, nullptr},
    {"lblLogLocation", "recLogEntryCard", ckLabel, "Location"},
    {"edtLogLocation", "recLogEntryCard", ckEdit, nullptr},
    {"lblLogCountry", "recLogEntryCard", ckLabel, "Country"},
    {"edtLogCountry", "recLogEntryCard", ckEdit, nullptr},
    {"lblLogGrid", "recLogEntryCard", ckLabel, "Grid"},
    {"edtLogGrid", "recLogEntryCard", ckEdit, nullptr},
    {"lblLogActivityRef", "recLogEntryCard", ckLabel, "Activity Ref"},
    {"edtLogActivityRef", "recLogEntryCard", ckEdit, nullptr},
    {"lblLogNotes", "recLogEntryCard", ckLabel, "Notes"},
    {"edtLogNotes", "recLogEntryCard", ckEdit, nullptr},
    {"btnLogPullRig", "recLogEntryCard", ckButton, "Pull from Rig"},
    {"btnLogSave", "recLogEntryCard", ckPrimary, "Save"},
    {"btnLogNew", "recLogEntryCard", ckButton, "New / Clear"},
    {"btnLogDelete", "recLogEntryCard", ckDanger, "Delete"},
    // Contact Log tab: the status bar and the grid card under the entry card.
    {"recLogStatus", "tabContactLog", ckStrip, nullptr},
    {"pnlLogGridCard", "tabContactLog", ckCard, nullptr},
    {"recLogGridToolbar", "pnlLogGridCard", ckStrip, nullptr},
    {"lblLogCount", "recLogGridToolbar", ckTitle, "Logged Contacts (0)"},
    {"edtLogSearch", "recLogGridToolbar", ckEdit, nullptr},
    {"btnLogExportAdif", "recLogGridToolbar", ckButton, "Export ADIF"},
    {"gridContactLog", "pnlLogGridCard", ckGrid, nullptr},
};

constexpr char KDesignFontProperty[] = "qhDesignFontSize";

// Fill, optional border and corner radius of a panel, for that panel only.
void StylePanelFrame(QWidget* APanel, TAlphaColor AFill, std::optional<TAlphaColor> ABorder, int ARadius)
{
    APanel->setStyleSheet(
        QStringLiteral("QFrame#%1 { background: %2; border: %3; border-radius: %4px; }")
            .arg(APanel->objectName(), ColorToHtmlHex(AFill),
                 ABorder ? QStringLiteral("1px solid ") + ColorToHtmlHex(*ABorder) : QStringLiteral("none"))
            .arg(ARadius));
}
constexpr char KKindProperty[] = "qhLayoutKind";

QWidget* MakeControl(const TControlSpec& ASpec, QWidget* AParent)
{
    const QString text = ASpec.Text ? QString::fromLatin1(ASpec.Text) : QString();
    QWidget* w = nullptr;
    switch (ASpec.Kind) {
    case ckCard:
    case ckBar:
    case ckSurface:
        // Owner-drawn panels: their tab controllers paint over them (OnAfterDraw).
        w = new TPaintedFrame(AParent);
        break;
    case ckPill: {
        auto* pill = new TPaintedFrame(AParent);
        auto* row = new QHBoxLayout(pill);
        row->setContentsMargins(12, 0, 12, 0);
        auto* info = new QLabel(pill);
        info->setObjectName(QStringLiteral("lblRigStatusInfo"));
        info->setTextFormat(Qt::PlainText);
        info->setAlignment(Qt::AlignCenter);
        row->addWidget(info);
        w = pill;
        break;
    }
    case ckStrip:
    case ckDeck:
        w = new QWidget(AParent);
        break;
    case ckSplitter:
        w = new QWidget(AParent);
        w->setCursor(QString::fromLatin1(ASpec.Name) == QLatin1String("splitterRigPan") ? Qt::SplitVCursor
                                                                                        : Qt::SplitHCursor);
        break;
    case ckButton:
    case ckPrimary:
    case ckDanger: {
        auto* b = new QPushButton(text, AParent);
        b->setAutoDefault(false);
        b->setFocusPolicy(Qt::TabFocus);
        b->setCursor(Qt::PointingHandCursor);
        View::ConfigWidgets::SetRole(b, ASpec.Kind == ckPrimary  ? TRole::Primary
                                        : ASpec.Kind == ckDanger ? TRole::Danger
                                                                 : TRole::Secondary);
        w = b;
        break;
    }
    case ckLabel:
    case ckTitle: {
        // Captions over narrow fields get a little smaller before they are cut short.
        auto* l = new View::TElidedLabel(AParent, ASpec.Kind == ckLabel ? 2.5 : 0);
        l->setText(text);
        l->setTextFormat(Qt::PlainText);
        l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        w = l;
        break;
    }
    case ckCombo:
        w = new QComboBox(AParent);
        break;
    case ckEdit: {
        auto* e = new QLineEdit(text, AParent);
        e->setMaxLength(std::numeric_limits<int>::max());
        w = e;
        break;
    }
    case ckCheck:
        w = new QCheckBox(text, AParent);
        break;
    case ckBusy:
        w = new TConfigBusyIndicator(QString(), AParent);
        // The plan sizes it (16 x 16 on the solar card), not its own fixed size.
        w->setMinimumSize(0, 0);
        w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        w->hide();
        break;
    case ckGrid: {
        auto* grid = new QTableView(AParent);
        grid->setFrameShape(QFrame::NoFrame);
        grid->verticalHeader()->hide();
        w = grid;
        break;
    }
    }
    w->setObjectName(QString::fromLatin1(ASpec.Name));
    w->setProperty(KKindProperty, int(ASpec.Kind));
    return w;
}

} // namespace

TMainResponsiveLayout::TMainResponsiveLayout(TDeps ADeps) : FDeps(std::move(ADeps)) {}

void TMainResponsiveLayout::Add(const QString& AName, QWidget* AControl)
{
    FLayoutControls.insert(AName, AControl);
}

void TMainResponsiveLayout::BuildControls(QWidget* ARigPage, QWidget* ALogPage)
{
    FRigPage = ARigPage;
    FLayoutControls.insert(QStringLiteral("tabRigControl"), ARigPage);
    FLayoutControls.insert(QStringLiteral("tabContactLog"), ALogPage);
    for (const TControlSpec& spec : KRigTabControls) {
        QWidget* parent = FLayoutControls.value(QString::fromLatin1(spec.Parent));
        Q_ASSERT(parent);
        FLayoutControls.insert(QString::fromLatin1(spec.Name), MakeControl(spec, parent));
    }
    // Both status bars: the badge, then the detail taking the rest.
    for (const auto& [bar, badge, detail, margin] :
         {std::tuple{"recRigLogStatus", "lblRigLogStatusBadge", "lblRigLogStatusDetail", 0},
          std::tuple{"recLogStatus", "lblLogStatusBadge", "lblLogStatusDetail", 10}}) {
        auto* status = LayoutControl<QWidget>(bar);
        if (!status)
            continue;
        auto* row = new QHBoxLayout(status);
        row->setContentsMargins(margin, 0, margin, 0);
        row->setSpacing(margin > 0 ? 12 : 6);
        for (const auto& [name, stretch] : {std::pair{badge, 0}, std::pair{detail, 1}}) {
            auto* l = new QLabel(status);
            l->setObjectName(QString::fromLatin1(name));
            l->setTextFormat(Qt::PlainText);
            // A long detail is cut at the bar's end instead of widening it.
            if (stretch > 0)
                l->setMinimumWidth(1);
            row->addWidget(l, stretch);
        }
    }
    // The adapter settings strip stays hidden until the operator asks for it.
    if (QWidget* strip = LayoutControl<QWidget>("recPanAdapterCfg"))
        strip->hide();
    // A page resize that the window's own resize did not cover (the warning
    // banner, the tab strip) lays the tab out again.
    ARigPage->installEventFilter(this);
    // The log card also changes width alone (its splitters): its own resize lays
    // out the deck's cards.
    if (QWidget* logCard = FindLayoutControl("pnlRigLogCard"))
        logCard->installEventFilter(this);
}

QWidget* TMainResponsiveLayout::FindLayoutControl(const char* AName) const
{
    return FLayoutControls.value(QString::fromLatin1(AName)).data();
}

bool TMainResponsiveLayout::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    if (AEvent->type() == QEvent::Resize && !FInResponsiveLayout &&
        (AWatched == FRigPage || AWatched == FindLayoutControl("pnlRigLogCard"))) {
        TMainLifecycle::Contained("layout", [&] {
            if (AWatched == FRigPage)
                ApplyResponsiveLayout();
            else
                pnlRigDeckCardResize(static_cast<QWidget*>(AWatched));
        });
    }
    return QObject::eventFilter(AWatched, AEvent);
}

void TMainResponsiveLayout::FormResize()
{
    if (FDeps.UiState->Restored())
        FDeps.UiState->RememberNormalBounds(*FDeps.Window);
    ApplyResponsiveLayout();
}

void TMainResponsiveLayout::ApplyResponsiveLayout()
{
    if (FInResponsiveLayout || FDeps.Destroying() || !FindLayoutControl("lytRigTopDeck"))
        return;
    const QScopedValueRollback guard(FInResponsiveLayout, true);
    QWidget* window = FDeps.Window;

    Model::MainLayout::TMainLayoutInput in;
    in.ClientWidth = window->width();
    in.ClientHeight = window->height();
    if (QWidget* banner = FindLayoutControl("recStationWarnBanner")) {
        in.WarnBannerVisible = banner->isVisibleTo(window);
        in.WarnBannerHeight = banner->height();
    }
    if (QWidget* subtitle = FindLayoutControl("lblAppSubtitle"))
        in.SubtitleBounds = subtitle->geometry();
    if (QWidget* warnText = FindLayoutControl("lblStationWarnText"))
        in.WarnTextBounds = warnText->geometry();
    in.TopLeftRatio = FDeps.UiState->RigTopLeftRatio();
    in.TopRightRatio = FDeps.UiState->RigTopRightRatio();
    in.PanHeightRatio = FDeps.UiState->RigPanHeightRatio();
    in.CurrentRows = FLayout.Rows;
    if (QWidget* strip = FindLayoutControl("recPanAdapterCfg"))
        in.AdapterStripVisible = strip->isVisibleTo(window);
    // Before the window was first laid out the page has no size of its own yet.
    if (FRigPage && FRigPage->testAttribute(Qt::WA_Resized) && FRigPage->height() > 0)
        in.RigPageHeight = FRigPage->height();

    FLayout = Model::MainLayout::ComputeMainLayout(in);
    ApplyLayoutPlan(FLayout.Plan);
    if (FDeps.SetSavedPanHeight && FLayout.SavedPanHeight)
        FDeps.SetSavedPanHeight(*FLayout.SavedPanHeight);
    // Without a rig-tab controller the panadapter title is the plain badge.
    if (auto* title = LayoutControl<QLabel>("lblPanTitle")) {
        const QString badge =
            FDeps.PanTitleBadge ? FDeps.PanTitleBadge(FLayout.CompactPanToolbar) : QStringLiteral("SDR");
        if (title->text() != badge)
            title->setText(badge);
    }
}

void TMainResponsiveLayout::pnlRigDeckCardResize(QWidget* ASender)
{
    if (FInResponsiveLayout || !FDeps.UiState->Restored() || FDeps.Destroying() ||
        !FindLayoutControl("lytRigTopDeck") || !FindLayoutControl("lytRigBottomDeck"))
        return;
    const QScopedValueRollback guard(FInResponsiveLayout, true);
    const auto widthOf = [this](const char* AName) {
        const QWidget* w = FindLayoutControl(AName);
        return w ? double(w->width()) : 0.0;
    };
    Model::RigDeckLayout::TRigDeckInput deck;
    deck.LogCardWidth = widthOf("pnlRigLogCard");
    deck.TopDeckHeight = FindLayoutControl("lytRigTopDeck")->height();
    deck.KeypadWidth = widthOf("pnlRigKeypad");
    deck.SolarCardWidth = widthOf("pnlRigSolarCard");
    deck.ActivityWidth = widthOf("pnlRigActivityCard");
    deck.GlassDisplayWidth = widthOf("pnlRigGlassDisplay");
    ApplyLayoutPlan(Model::RigDeckLayout::LayoutRigDeck(deck));
    if (ASender == FindLayoutControl("pnlRigLogCard"))
        for (const char* name : {"pnlRigGlassDisplay", "pnlRigLogCard", "pnlRigKeypad"})
            if (QWidget* w = FindLayoutControl(name))
                w->update();
}

void TMainResponsiveLayout::ApplyLayoutPlan(const Model::RigDeckLayout::TLayoutPlan& APlan)
{
    bool restyled = false;
    for (const Model::RigDeckLayout::TPlacedControl& c : APlan.Controls()) {
        QWidget* w = FindLayoutControl(c.Name);
        if (!w)
            continue;
        if (!c.Bounds.isNull() && w->geometry() != c.Bounds)
            w->setGeometry(c.Bounds);
        if (c.Visible && w->isVisibleTo(w->parentWidget()) != *c.Visible)
            w->setVisible(*c.Visible);
        if (c.Text) {
            const QString text = QString::fromLatin1(c.Text);
            if (auto* b = qobject_cast<QPushButton*>(w); b && b->text() != text)
                b->setText(text);
            else if (auto* l = qobject_cast<QLabel*>(w); l && l->text() != text)
                l->setText(text);
        }
        if (c.FontSize > 0 && w->property(KDesignFontProperty).toDouble() != c.FontSize) {
            w->setProperty(KDesignFontProperty, c.FontSize);
            StyleLayoutControl(w, GetThemePalette(IsDark()));
            restyled = true;
        }
    }
    // The rig tab's own look goes over the layout's restyle.
    if (restyled && FDeps.RestyleRigTab)
        FDeps.RestyleRigTab();
}

void TMainResponsiveLayout::StyleLayoutControl(QWidget* AControl, const TThemePalette& APalette)
{
    const auto kind = TControlKind(AControl->property(KKindProperty).toInt());
    const double fontSize = AControl->property(KDesignFontProperty).toDouble();
    switch (kind) {
    case ckCard:
        StylePanelFrame(AControl, APalette.CardBackground, APalette.CardBorder, 8);
        break;
    case ckBar:
        StylePanelFrame(AControl, APalette.PanelBackground, APalette.HeaderBorder, 0);
        break;
    case ckSurface:
        StylePanelFrame(AControl, APalette.SubtleSurface, std::nullopt, 6);
        break;
    case ckPill: {
        const TStatusColors colors = GetStatusColors(IsDark(), skReady);
        StylePanelFrame(AControl, colors.Fill, colors.Border, 15); // half the toolbar row
        if (auto* info = AControl->findChild<QLabel*>(QStringLiteral("lblRigStatusInfo"))) {
            info->setFont(UiFont(11, true));
            View::ConfigWidgets::SetTextColor(info, colors.Text);
        }
        break;
    }
    case ckButton:
    case ckPrimary:
    case ckDanger: {
        auto* b = static_cast<QPushButton*>(AControl);
        View::ConfigWidgets::StyleButton(b, APalette);
        // The card layout's size wins over the style's: the style's padding would
        // push short texts out of the narrow buttons.
        b->setStyleSheet(b->styleSheet() + QStringLiteral("QPushButton { padding: 0px 2px; }"));
        b->setFont(UiFont(fontSize > 0 ? fontSize : 10, kind == ckPrimary));
        break;
    }
    case ckLabel: {
        // The quick log card's captions stand over fields as narrow as 40 pixels.
        const bool inLogCard =
            AControl->parentWidget() && AControl->parentWidget()->objectName() == QLatin1String("pnlRigLogCard");
        AControl->setFont(UiFont(fontSize > 0 ? fontSize : inLogCard ? 9 : 9.5, true));
        View::ConfigWidgets::SetTextColor(AControl, APalette.SecondaryText);
        break;
    }
    case ckTitle:
        AControl->setFont(UiFont(fontSize > 0 ? fontSize : 10.5, true));
        View::ConfigWidgets::SetTextColor(AControl, APalette.AccentText);
        break;
    case ckCombo:
        ApplyModernComboStyle(static_cast<QComboBox*>(AControl), IsDark());
        break;
    case ckEdit:
        ApplyModernEditStyle(static_cast<QLineEdit*>(AControl), IsDark(), fontSize > 0 ? fontSize : 10.5, fontSize > 0);
        break;
    case ckCheck:
        if (!FCheckStyle)
            FCheckStyle = new TConfigCheckStyle(FDeps.Window);
        FCheckStyle->SetTheme(IsDark());
        AControl->setStyle(FCheckStyle);
        AControl->setFont(UiFont(fontSize > 0 ? fontSize : 9.5, false));
        View::ConfigWidgets::SetTextColor(AControl, APalette.PrimaryText);
        break;
    case ckBusy:
        static_cast<TConfigBusyIndicator*>(AControl)->SetColor(ToQColor(APalette.PrimaryButtonFill));
        break;
    case ckGrid:
        // The band and selection colours too: under a style sheet a banded grid
        // takes its other rows from here, not from the themed palette.
        AControl->setStyleSheet(
            QStringLiteral("QTableView { background: %1; alternate-background-color: %4; color: %2;"
                           " gridline-color: %3; border: none; selection-background-color: %6;"
                           " selection-color: %7; }"
                           "QHeaderView::section { background: %4; color: %5; border: none;"
                           " border-bottom: 1px solid %3; padding: 2px 6px; }")
                .arg(ColorToHtmlHex(APalette.CardBackground), ColorToHtmlHex(APalette.PrimaryText),
                     ColorToHtmlHex(APalette.DividerLine), ColorToHtmlHex(APalette.SubtleSurface),
                     ColorToHtmlHex(APalette.SecondaryText), ColorToHtmlHex(APalette.SelectionFill),
                     ColorToHtmlHex(APalette.SelectionText)));
        break;
    case ckStrip:
    case ckDeck:
    case ckSplitter:
        break;
    }
}

void TMainResponsiveLayout::ApplyLayoutControlsTheme(const TThemePalette& APalette)
{
    // Panels first: a panel's new style sheet repolishes its children, and Qt then
    // puts back the palette a child had before, which would undo the colours the
    // children were just given.
    for (const bool panels : {true, false}) {
        for (auto it = FLayoutControls.cbegin(); it != FLayoutControls.cend(); ++it) {
            QWidget* w = it.value().data();
            if (!w || !w->property(KKindProperty).isValid())
                continue;
            const auto kind = TControlKind(w->property(KKindProperty).toInt());
            const bool panel = kind == ckCard || kind == ckBar || kind == ckSurface || kind == ckPill;
            if (panel == panels)
                StyleLayoutControl(w, APalette);
        }
    }
}

// ---- splitters

bool TMainResponsiveLayout::HandleSplitterMouse(QWidget* ASplitter, QEvent* AEvent)
{
    const bool vertical = ASplitter->objectName() == QLatin1String("splitterRigPan");
    const auto grab = [this](std::initializer_list<const char*> ANames) {
        std::vector<std::pair<QPointer<QWidget>, QRect>> out;
        for (const char* n : ANames)
            if (QWidget* w = FindLayoutControl(n))
                out.emplace_back(w, w->geometry());
        return out;
    };
    switch (AEvent->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(AEvent);
        if (e->button() != Qt::LeftButton)
            return false;
        FSplitterDrag = {};
        FSplitterDrag.Splitter = ASplitter;
        FSplitterDrag.StartPos = e->globalPosition().toPoint();
        const QString name = ASplitter->objectName();
        if (name == QLatin1String("splitterRigTopLeft"))
            FSplitterDrag.Widgets = grab({"pnlRigGlassDisplay", "splitterRigTopLeft", "pnlRigLogCard"});
        else if (name == QLatin1String("splitterRigTopRight"))
            FSplitterDrag.Widgets = grab({"pnlRigLogCard", "splitterRigTopRight", "pnlRigKeypad"});
        else
            FSplitterDrag.Widgets =
                grab({"pnlRigPanadapterCard", "splitterRigPan", "pnlRigMetersCard", "lytRigBottomDeck", "pnlPanCanvas"});
        return true;
    }
    case QEvent::MouseMove: {
        if (FSplitterDrag.Splitter != ASplitter || FSplitterDrag.Widgets.size() < 3)
            return false;
        auto* e = static_cast<QMouseEvent*>(AEvent);
        const QPoint d = e->globalPosition().toPoint() - FSplitterDrag.StartPos;
        auto& w = FSplitterDrag.Widgets;
        // Neither neighbour shrinks below the splitter's minimum.
        constexpr int KMinSize = 30;
        if (!vertical) {
            const QRect l = w[0].second, s = w[1].second, r = w[2].second;
            const int dx = std::clamp(d.x(), KMinSize - l.width(), std::max(KMinSize - l.width(), r.width() - KMinSize));
            if (w[0].first)
                w[0].first->setGeometry(l.adjusted(0, 0, dx, 0));
            if (w[1].first)
                w[1].first->setGeometry(s.translated(dx, 0));
            if (w[2].first)
                w[2].first->setGeometry(r.adjusted(dx, 0, 0, 0));
        } else {
            // The card grows or shrinks; the rows below it follow, the bottom deck
            // taking up the difference.
            const QRect card = w[0].second;
            const int dy = std::max(d.y(), KMinSize - card.height());
            if (w[0].first)
                w[0].first->setGeometry(card.adjusted(0, 0, 0, dy));
            for (std::size_t i = 1; i < w.size(); ++i) {
                if (!w[i].first)
                    continue;
                const QString n = w[i].first->objectName();
                const QRect g = w[i].second;
                if (n == QLatin1String("lytRigBottomDeck"))
                    w[i].first->setGeometry(g.adjusted(0, dy, 0, 0));
                else if (n == QLatin1String("pnlPanCanvas"))
                    w[i].first->setGeometry(g.adjusted(0, 0, 0, dy));
                else
                    w[i].first->setGeometry(g.translated(0, dy));
            }
        }
        return true;
    }
    case QEvent::MouseButtonRelease: {
        if (FSplitterDrag.Splitter != ASplitter)
            return false;
        FSplitterDrag = {};
        if (vertical)
            HandlePanSplitterMoved();
        else
            splitterRigTopMoved();
        return true;
    }
    default:
        return false;
    }
}

void TMainResponsiveLayout::splitterRigTopMoved()
{
    QWidget* deck = FindLayoutControl("lytRigTopDeck");
    if (FInResponsiveLayout || !deck)
        return;
    const auto widthOf = [this](const char* AName) {
        const QWidget* w = FindLayoutControl(AName);
        return w ? double(w->width()) : 0.0;
    };
    // The cards keep the widths the drag gave them; the next whole-window layout
    // applies the clamped proportions.
    const Model::Routing::TTopDeckRatios r =
        Model::Routing::TopDeckRatios(deck->width(), widthOf("pnlRigGlassDisplay"), widthOf("pnlRigKeypad"));
    FDeps.UiState->SetTopRatios(float(r.TopLeft), float(r.TopRight));
    // Lays out the cards' controls for their new widths and repaints them.
    pnlRigDeckCardResize(FindLayoutControl("pnlRigLogCard"));
    if (Storage::TBandActivityStorage* settings = FDeps.Settings ? FDeps.Settings() : nullptr)
        settings->SaveSettingsBatch({
            {QStringLiteral("rig_split_tl"), Model::Numbers::FormatFixed(r.TopLeft, 4)},
            {QStringLiteral("rig_split_tr"), Model::Numbers::FormatFixed(r.TopRight, 4)},
        });
}

void TMainResponsiveLayout::HandlePanSplitterMoved()
{
    QWidget* card = FindLayoutControl("pnlRigPanadapterCard");
    if (FInResponsiveLayout || !card || (FDeps.PanExpanded && FDeps.PanExpanded()))
        return;
    double banner = 0;
    if (QWidget* b = FindLayoutControl("recStationWarnBanner"); b && b->isVisibleTo(FDeps.Window))
        banner = b->height();
    const double cardHeight = card->height();
    const double ratio = Model::Routing::PanHeightRatio(FDeps.Window->height(), banner, cardHeight);
    FDeps.UiState->SetPanHeightRatio(float(ratio));
    // The splitter stores the full card height (the layout stores it less the
    // adapter strip).
    if (FDeps.SetSavedPanHeight)
        FDeps.SetSavedPanHeight(cardHeight);
    for (const char* name : {"pnlPanCanvas", "pnlRigMetersCard"})
        if (QWidget* w = FindLayoutControl(name))
            w->update();
    if (Storage::TBandActivityStorage* settings = FDeps.Settings ? FDeps.Settings() : nullptr)
        settings->SaveSettingsBatch({
            {QStringLiteral("rig_pan_h_ratio"), Model::Numbers::FormatFixed(ratio, 4)},
            {QStringLiteral("sdrplay_saved_h"), Model::Numbers::FormatFixed(cardHeight, 1)},
        });
}

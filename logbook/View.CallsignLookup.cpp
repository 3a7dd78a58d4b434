#include "View.CallsignLookup.h"

#include "Model.Text.h"
#include "Model.WebLink.h"
#include "Service.ConfigSeams.h"
#include "Storage.BandActivity.h"
#include "Storage.CallsignCache.h"
#include "Storage.ContactLog.h"
#include "Theme.Manager.h"
#include "View.ConfigWidgets.h"
#include "View.ElidedLabel.h"
#include "View.ShapePanel.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace View::CallsignLookup {

namespace {

Q_LOGGING_CATEGORY(lcLookupWindow, "quillhaven.logbook.lookupwindow")

namespace W = Model::CallsignLookupWindow;
using Model::Text::TrimLow;
using Model::Text::UpperAscii;
using Model::Theme::TThemePalette;
using Theme::Manager::ToQColor;
using Theme::Manager::UiFont;
using View::ConfigWidgets::TRole;
using View::TShapePanel;

constexpr int KBannerHeight = 56;
constexpr int KFooterHeight = 40;
constexpr int KDetailLineHeight = 19;
constexpr int KHistoryItemHeight = 34;
constexpr int KCallsignRole = Qt::UserRole + 1;
constexpr int KSecondaryRole = Qt::UserRole + 2;

QLabel* PlainLabel(const char* AName, const QString& AText, QWidget* AParent)
{
    auto* l = new QLabel(AText, AParent);
    l->setObjectName(QLatin1String(AName));
    l->setTextFormat(Qt::PlainText);
    return l;
}

View::TElidedLabel* ElidedLabel(const char* AName, const QString& AText, QWidget* AParent)
{
    auto* l = new View::TElidedLabel(AParent);
    l->setObjectName(QLatin1String(AName));
    l->setTextFormat(Qt::PlainText);
    l->setText(AText);
    return l;
}

QPushButton* Button(const char* AName, const QString& AText, TRole ARole, QWidget* AParent, int AWidth = 0,
                    int AHeight = 30)
{
    return View::ConfigWidgets::MakeButton(QLatin1String(AName), AText, ARole, QSize(AWidth, AHeight), AParent);
}

TShapePanel* Panel(const char* AName, TShapePanel::TShape AShape, QWidget* AParent)
{
    return new TShapePanel(QLatin1String(AName), AShape, AParent);
}

void StyleLabel(QLabel* ALabel, Model::Theme::TAlphaColor AColor, double ASize, bool ABold)
{
    ALabel->setFont(UiFont(ASize, ABold));
    View::ConfigWidgets::SetTextColor(ALabel, AColor);
}

Model::Theme::TChipColors BadgeColors(bool AIsDark, const W::TBadgeState& AState)
{
    if (!AState.Neutral)
        return Model::Theme::GetStatusColors(AIsDark, AState.Kind);
    const TThemePalette pal = Model::Theme::GetThemePalette(AIsDark);
    return {pal.BadgeBackground, pal.BadgeBorder, pal.BadgeText};
}

} // namespace

// One "Label:  value" line of a card. Once the window is shown a value too long
// for the line is cut with "…" (at its end, or in its middle for paths) before
// it is escaped, so long callbook texts never run under the card's edge; a
// wrapping line breaks between words instead.
class TDetailLineLabel : public QLabel
{
public:
    enum class TFit
    {
        ElideEnd,
        ElideMiddle,
        Wrap,
    };
    TDetailLineLabel(const char* AName, QWidget* AParent, TFit AFit = TFit::ElideEnd) : QLabel(AParent), FFit(AFit)
    {
        setObjectName(QLatin1String(AName));
        setTextFormat(Qt::RichText);
        setTextInteractionFlags(Qt::NoTextInteraction);
        if (AFit == TFit::Wrap) {
            setWordWrap(true);
            setMinimumHeight(KDetailLineHeight);
        } else {
            setFixedHeight(KDetailLineHeight);
        }
    }
    void SetLine(const W::TDetailLine& ALine, const TThemePalette& APalette)
    {
        FLine = ALine;
        FPalette = APalette;
        Render();
    }

protected:
    void resizeEvent(QResizeEvent* AEvent) override
    {
        QLabel::resizeEvent(AEvent);
        Render();
    }
    void showEvent(QShowEvent* AEvent) override
    {
        QLabel::showEvent(AEvent);
        Render();
    }

private:
    void Render()
    {
        W::TDetailLine shown = FLine;
        if (!shown.Empty && FFit != TFit::Wrap && isVisible()) {
            QFont bold = font();
            bold.setBold(true);
            const int labelWidth = QFontMetrics(font()).horizontalAdvance(shown.Label + QStringLiteral(": "));
            const int room = width() - labelWidth - 4;
            if (room > 0)
                shown.Value = QFontMetrics(bold).elidedText(
                    shown.Value, FFit == TFit::ElideMiddle ? Qt::ElideMiddle : Qt::ElideRight, room);
        }
        const QString html = W::FormatDetailLine(shown, FPalette);
        if (html != text())
            setText(html);
    }

    TFit FFit;
    W::TDetailLine FLine;
    TThemePalette FPalette{};
};

// Draws a cached-callsign row as plain text: the bold callsign, then the name
// and class or country in the secondary colour, cut with "…" to the row.
class THistoryItemDelegate : public QStyledItemDelegate
{
public:
    explicit THistoryItemDelegate(QObject* AParent) : QStyledItemDelegate(AParent) {}
    void SetPalette(const TThemePalette& APalette) { FPalette = APalette; }

    void paint(QPainter* APainter, const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override
    {
        const bool selected = AOption.state.testFlag(QStyle::State_Selected);
        const bool hovered = AOption.state.testFlag(QStyle::State_MouseOver);
        APainter->save();
        APainter->setRenderHint(QPainter::Antialiasing, true);
        const QRectF r = QRectF(AOption.rect).adjusted(2, 1, -2, -1);
        if (selected) {
            APainter->setPen(QPen(ToQColor(FPalette.SelectionBorder), 1.0));
            APainter->setBrush(ToQColor(FPalette.SelectionFill));
            APainter->drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        } else if (hovered) {
            APainter->setPen(Qt::NoPen);
            APainter->setBrush(ToQColor(FPalette.SubtleSurface));
            APainter->drawRoundedRect(r, 6, 6);
        }
        const QColor callColor = ToQColor(selected ? FPalette.SelectionText : FPalette.PrimaryText);
        const QColor restColor = ToQColor(selected ? FPalette.SelectionText : FPalette.SecondaryText);
        const QString call = AIndex.data(KCallsignRole).toString();
        const QString rest = AIndex.data(KSecondaryRole).toString();
        const QRect text = AOption.rect.adjusted(10, 0, -8, 0);
        const QFont callFont = UiFont(12, true);
        const QFont restFont = UiFont(12);
        const QString shownCall = QFontMetrics(callFont).elidedText(call, Qt::ElideRight, text.width());
        const int callWidth = QFontMetrics(callFont).horizontalAdvance(shownCall);
        APainter->setFont(callFont);
        APainter->setPen(callColor);
        APainter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownCall);
        const int gap = QFontMetrics(restFont).horizontalAdvance(QStringLiteral("  "));
        const QRect restRect = text.adjusted(callWidth + gap, 0, 0, 0);
        if (restRect.width() > 8 && !rest.isEmpty()) {
            APainter->setFont(restFont);
            APainter->setPen(restColor);
            APainter->drawText(restRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                               QFontMetrics(restFont).elidedText(rest, Qt::ElideRight, restRect.width()));
        }
        APainter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override
    {
        return {QStyledItemDelegate::sizeHint(AOption, AIndex).width(), KHistoryItemHeight};
    }

private:
    TThemePalette FPalette{};
};

template <typename F> void TCallsignLookupForm::Guarded(const char* AWhat, F&& AFn)
{
    try {
        AFn();
    } catch (const std::exception& e) {
        qCWarning(lcLookupWindow) << AWhat << "failed:" << e.what();
        SetStatusKind(Model::Theme::skError);
        lblSourceBadge->setText(QStringLiteral("ERROR"));
        lblStatusDetail->setText(QString::fromUtf8(e.what()));
    } catch (...) {
        qCWarning(lcLookupWindow) << AWhat << "failed";
    }
}

// ---- creation

TCallsignLookupForm::TCallsignLookupForm(QWidget* AParent) : QWidget(AParent, Qt::Window)
{
    setObjectName(QStringLiteral("CallsignLookupForm"));
    setWindowTitle(QStringLiteral("Quillhaven - Callsign Lookup"));
    setMinimumSize(W::KDesignWidth, W::KDesignHeight);
    resize(W::KDesignWidth, W::KDesignHeight);
    BuildControls();
    WireHandlers();
    // Keys are seen before the focused control gets them.
    qApp->installEventFilter(this);
    aniLoading->hide();
    ApplyTheme(FIsDark);
    ClearDisplay();
    LayoutBanner();
}

TCallsignLookupForm::~TCallsignLookupForm()
{
    qApp->removeEventFilter(this);
}

void TCallsignLookupForm::BuildControls()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Banner: title and subtitle left, the status pill and help button right
    // (placed by LayoutBanner).
    recClWinBanner = Panel("recClWinBanner", TShapePanel::TShape::Bar, this);
    recClWinBanner->setFixedHeight(KBannerHeight);
    lblClWinTitle = PlainLabel("lblClWinTitle", QStringLiteral("Callsign Lookup"), recClWinBanner);
    lblClWinSubtitle =
        ElidedLabel("lblClWinSubtitle",
                    QStringLiteral("US FCC ULS & International DXCC Callsign Lookup with Instant Local SQLite Cache"),
                    recClWinBanner);
    btnClWinHelp = Button("btnClWinHelp", QStringLiteral("?"), TRole::Secondary, recClWinBanner, 34, 32);
    recClWinStatusPill = Panel("recClWinStatusPill", TShapePanel::TShape::Pill, recClWinBanner);
    lblClWinStatusPill = PlainLabel("lblClWinStatusPill", QString(), recClWinStatusPill);
    lblClWinStatusPill->setAlignment(Qt::AlignCenter);
    root->addWidget(recClWinBanner);

    splitterLeft = new QSplitter(Qt::Horizontal, this);
    splitterLeft->setObjectName(QStringLiteral("splitterLeft"));
    splitterLeft->setChildrenCollapsible(false);
    splitterLeft->setHandleWidth(8);
    splitterLeft->addWidget(BuildLeftPanel());
    splitterLeft->addWidget(BuildResultPanel());
    // The list keeps its width when the window grows; the result side takes the rest.
    splitterLeft->setStretchFactor(0, 0);
    splitterLeft->setStretchFactor(1, 1);
    auto* body = new QWidget(this);
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(12, 10, 12, 10);
    bodyLayout->addWidget(splitterLeft);
    root->addWidget(body, 1);

    recClWinFooter = Panel("recClWinFooter", TShapePanel::TShape::Bar, this);
    recClWinFooter->setFixedHeight(KFooterHeight);
    lblClWinFooterHint = ElidedLabel("lblClWinFooterHint",
                                     QStringLiteral("Ctrl+Shift+L toggles window  |  Enter callsign & press Enter to "
                                                    "search  |  Click cached callsign for instant recall"),
                                     recClWinFooter);
    btnClWinClose = Button("btnClWinClose", QStringLiteral("Close"), TRole::Secondary, recClWinFooter, 96, 30);
    root->addWidget(recClWinFooter);
}

QWidget* TCallsignLookupForm::BuildLeftPanel()
{
    pnlLeft = Panel("pnlLeft", TShapePanel::TShape::Card, this);
    pnlLeft->setMinimumWidth(W::KLeftMinWidth);
    pnlLeft->setMaximumWidth(W::KLeftMaxWidth);
    auto* col = new QVBoxLayout(pnlLeft);
    col->setContentsMargins(10, 10, 10, 10);
    col->setSpacing(8);
    lblCacheCount = PlainLabel("lblCacheCount", W::CacheCountTitle(0), pnlLeft);
    col->addWidget(lblCacheCount);
    edtCacheFilter = View::ConfigWidgets::MakeEdit(QStringLiteral("edtCacheFilter"),
                                                   QStringLiteral("Filter cached callsigns..."), pnlLeft);
    edtCacheFilter->setFixedHeight(30);
    col->addWidget(edtCacheFilter);
    lbHistory = new QListView(pnlLeft);
    lbHistory->setObjectName(QStringLiteral("lbHistory"));
    lbHistory->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lbHistory->setSelectionMode(QAbstractItemView::SingleSelection);
    lbHistory->setUniformItemSizes(true);
    lbHistory->setMouseTracking(true);
    lbHistory->setFrameShape(QFrame::NoFrame);
    lbHistory->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lbHistory->setAttribute(Qt::WA_MacShowFocusRect, false);
    FHistoryModel = new QStandardItemModel(lbHistory);
    lbHistory->setModel(FHistoryModel);
    FHistoryDelegate = new THistoryItemDelegate(lbHistory);
    lbHistory->setItemDelegate(FHistoryDelegate);
    col->addWidget(lbHistory, 1);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    btnDeleteCached = Button("btnDeleteCached", QStringLiteral("Delete Selected"), TRole::Danger, pnlLeft);
    btnClearCache = Button("btnClearCache", QStringLiteral("Clear All Cache"), TRole::Danger, pnlLeft);
    buttons->addWidget(btnDeleteCached, 1);
    buttons->addWidget(btnClearCache, 1);
    col->addLayout(buttons);
    return pnlLeft;
}

QWidget* TCallsignLookupForm::BuildResultPanel()
{
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("pnlResult"));
    panel->setMinimumWidth(320);
    auto* col = new QVBoxLayout(panel);
    col->setContentsMargins(4, 0, 0, 0);
    col->setSpacing(8);

    auto* search = new QHBoxLayout();
    search->setSpacing(8);
    edtCallsign = View::ConfigWidgets::MakeEdit(QStringLiteral("edtCallsign"),
                                                QStringLiteral("Enter callsign (e.g. W1AW, Q9UVW)..."), panel);
    edtCallsign->setFixedHeight(34);
    btnLookup = Button("btnLookup", QStringLiteral("Lookup"), TRole::Primary, panel, 92, 34);
    btnForceRefresh = Button("btnForceRefresh", QStringLiteral("Force Refresh"), TRole::Secondary, panel, 122, 34);
    aniLoading = new TConfigBusyIndicator(QStringLiteral("aniLoading"), panel);
    search->addWidget(edtCallsign, 1);
    search->addWidget(btnLookup);
    search->addWidget(btnForceRefresh);
    search->addWidget(aniLoading);
    col->addLayout(search);

    recStatusBar = Panel("recStatusBar", TShapePanel::TShape::Card, panel);
    recStatusBar->setFixedHeight(34);
    auto* bar = new QHBoxLayout(recStatusBar);
    bar->setContentsMargins(12, 0, 12, 0);
    bar->setSpacing(12);
    lblSourceBadge = PlainLabel("lblSourceBadge", QStringLiteral("READY"), recStatusBar);
    lblStatusDetail = ElidedLabel("lblStatusDetail", QString(), recStatusBar);
    bar->addWidget(lblSourceBadge);
    bar->addWidget(lblStatusDetail, 1);
    col->addWidget(recStatusBar);

    recHeroCard = Panel("recHeroCard", TShapePanel::TShape::Card, panel);
    recHeroCard->setFixedHeight(76);
    auto* hero = new QHBoxLayout(recHeroCard);
    hero->setContentsMargins(16, 4, 16, 6);
    hero->setSpacing(12);
    auto* names = new QVBoxLayout();
    names->setSpacing(0);
    lblDisplayCallsign = ElidedLabel("lblDisplayCallsign", QStringLiteral("--"), recHeroCard);
    lblDisplayCallsign->setFixedHeight(42);
    lblDisplayName = ElidedLabel("lblDisplayName", QStringLiteral("No callsign selected"), recHeroCard);
    lblDisplayName->setFixedHeight(20);
    names->addWidget(lblDisplayCallsign);
    names->addWidget(lblDisplayName);
    hero->addLayout(names, 1);
    recClassBadge = Panel("recClassBadge", TShapePanel::TShape::Pill, recHeroCard);
    lblClassBadge = PlainLabel("lblClassBadge", QStringLiteral("CLASS"), recClassBadge);
    recStatusBadge = Panel("recStatusBadge", TShapePanel::TShape::Pill, recHeroCard);
    lblStatusBadge = PlainLabel("lblStatusBadge", QStringLiteral("STATUS"), recStatusBadge);
    for (TShapePanel* pill : {recClassBadge, recStatusBadge}) {
        auto* inner = new QHBoxLayout(pill);
        inner->setContentsMargins(0, 0, 0, 0);
        pill->setFixedHeight(26);
        hero->addWidget(pill, 0, Qt::AlignVCenter);
    }
    for (QLabel* l : {lblClassBadge, lblStatusBadge}) {
        l->setAlignment(Qt::AlignCenter);
        l->parentWidget()->layout()->addWidget(l);
    }
    col->addWidget(recHeroCard);

    tabDetails = new QTabWidget(panel);
    tabDetails->setObjectName(QStringLiteral("tabDetails"));
    tabDetails->addTab(BuildLicensePage(), QStringLiteral("License && Location"));
    tabDetails->addTab(BuildJsonPage(), QStringLiteral("Raw JSON"));
    tabDetails->addTab(BuildDiagnosticsPage(), QStringLiteral("Cache Diagnostics"));
    col->addWidget(tabDetails, 1);
    return panel;
}

QWidget* TCallsignLookupForm::BuildLicensePage()
{
    auto* page = new QWidget();
    page->setObjectName(QStringLiteral("tabLicense"));
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(0, 8, 0, 0);
    grid->setSpacing(8);
    const auto card = [](TShapePanel* ACard, QLabel* ATitle, std::initializer_list<QWidget*> ALines) {
        auto* col = new QVBoxLayout(ACard);
        col->setContentsMargins(12, 6, 12, 8);
        col->setSpacing(1);
        ATitle->setFixedHeight(20);
        col->addWidget(ATitle);
        for (QWidget* l : ALines)
            col->addWidget(l);
        return col;
    };

    recGroupLicense = Panel("recGroupLicense", TShapePanel::TShape::Card, page);
    lblGrpLicenseTitle = PlainLabel("lblGrpLicenseTitle", QString(), recGroupLicense);
    lblValClass = new TDetailLineLabel("lblValClass", recGroupLicense);
    lblValType = new TDetailLineLabel("lblValType", recGroupLicense);
    lblValFRN = new TDetailLineLabel("lblValFRN", recGroupLicense);
    lblValGrant = new TDetailLineLabel("lblValGrant", recGroupLicense);
    lblValExpiry = new TDetailLineLabel("lblValExpiry", recGroupLicense);
    lblValLastAction = new TDetailLineLabel("lblValLastAction", recGroupLicense);
    card(recGroupLicense, lblGrpLicenseTitle,
         {lblValClass, lblValType, lblValFRN, lblValGrant, lblValExpiry, lblValLastAction})
        ->addStretch(1);

    recGroupAddress = Panel("recGroupAddress", TShapePanel::TShape::Card, page);
    lblGrpAddressTitle = PlainLabel("lblGrpAddressTitle", QString(), recGroupAddress);
    lblValAddress1 = new TDetailLineLabel("lblValAddress1", recGroupAddress);
    lblValAddress2 = new TDetailLineLabel("lblValAddress2", recGroupAddress);
    lblValAttn = new TDetailLineLabel("lblValAttn", recGroupAddress);
    card(recGroupAddress, lblGrpAddressTitle, {lblValAddress1, lblValAddress2, lblValAttn})->addStretch(1);

    recGroupLocation = Panel("recGroupLocation", TShapePanel::TShape::Card, page);
    lblGrpLocationTitle =
        PlainLabel("lblGrpLocationTitle", QStringLiteral("GEOGRAPHIC COORDINATES & WEB LINKS"), recGroupLocation);
    lblValGrid = new TDetailLineLabel("lblValGrid", recGroupLocation);
    lblValCoords = new TDetailLineLabel("lblValCoords", recGroupLocation);
    QVBoxLayout* loc = card(recGroupLocation, lblGrpLocationTitle, {});
    auto* place = new QHBoxLayout();
    place->setSpacing(12);
    place->addWidget(lblValGrid, 2);
    place->addWidget(lblValCoords, 3);
    loc->addLayout(place);
    auto* links = new QHBoxLayout();
    links->setSpacing(8);
    btnOpenMap = Button("btnOpenMap", QStringLiteral("Open Google Map"), TRole::Secondary, recGroupLocation);
    btnOpenULS = Button("btnOpenULS", QStringLiteral("US License Portal"), TRole::Secondary, recGroupLocation);
    btnOpenQRZ = Button("btnOpenQRZ", QStringLiteral("View on QRZ.com"), TRole::Secondary, recGroupLocation);
    btnOpenCallook = Button("btnOpenCallook", QStringLiteral("View on Callook Web"), TRole::Secondary, recGroupLocation);
    for (QPushButton* b : {btnOpenMap, btnOpenULS, btnOpenQRZ, btnOpenCallook})
        links->addWidget(b, 1);
    loc->addSpacing(4);
    loc->addLayout(links);

    grid->addWidget(recGroupLicense, 0, 0);
    grid->addWidget(recGroupAddress, 0, 1);
    grid->addWidget(recGroupLocation, 1, 0, 1, 2);
    // The licence lines are the longer ones.
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 2);
    // Extra height goes below the cards.
    grid->setRowStretch(2, 1);
    return page;
}

QWidget* TCallsignLookupForm::BuildJsonPage()
{
    auto* page = new QWidget();
    page->setObjectName(QStringLiteral("tabJson"));
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, 8, 0, 0);
    col->setSpacing(8);
    // A read-only text view: the record's JSON is shown, never run or rendered.
    memoJson = new QPlainTextEdit(page);
    memoJson->setObjectName(QStringLiteral("memoJson"));
    memoJson->setReadOnly(true);
    memoJson->setLineWrapMode(QPlainTextEdit::NoWrap);
    col->addWidget(memoJson, 1);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    btnCopyJson = Button("btnCopyJson", QStringLiteral("Copy JSON to Clipboard"), TRole::Secondary, page, 190);
    row->addWidget(btnCopyJson);
    col->addLayout(row);
    return page;
}

QWidget* TCallsignLookupForm::BuildDiagnosticsPage()
{
    auto* page = new QWidget();
    page->setObjectName(QStringLiteral("tabDiagnostics"));
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, 8, 0, 0);
    col->setSpacing(8);
    recDiagCard = Panel("recDiagCard", TShapePanel::TShape::Card, page);
    auto* card = new QVBoxLayout(recDiagCard);
    card->setContentsMargins(12, 8, 12, 10);
    card->setSpacing(4);
    lblDiagTitle = PlainLabel("lblDiagTitle", QStringLiteral("LOCAL SQLITE DATABASE DIAGNOSTICS"), recDiagCard);
    lblDiagTitle->setFixedHeight(22);
    using TFit = TDetailLineLabel::TFit;
    lblDiagDbPath = new TDetailLineLabel("lblDiagDbPath", recDiagCard, TFit::ElideMiddle);
    lblDiagRecords = new TDetailLineLabel("lblDiagRecords", recDiagCard, TFit::Wrap);
    lblDiagHits = new TDetailLineLabel("lblDiagHits", recDiagCard, TFit::Wrap);
    lblDiagLastUpdate = new TDetailLineLabel("lblDiagLastUpdate", recDiagCard, TFit::Wrap);
    for (QWidget* w : std::initializer_list<QWidget*>{lblDiagTitle, lblDiagDbPath, lblDiagRecords, lblDiagHits,
                                                      lblDiagLastUpdate})
        card->addWidget(w);
    col->addWidget(recDiagCard);
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    btnOpenCacheFolder =
        Button("btnOpenCacheFolder", QStringLiteral("Open Database Folder"), TRole::Secondary, page, 180);
    btnRefreshStats = Button("btnRefreshStats", QStringLiteral("Refresh Stats"), TRole::Secondary, page, 130);
    row->addWidget(btnOpenCacheFolder);
    row->addWidget(btnRefreshStats);
    row->addStretch(1);
    col->addLayout(row);
    col->addStretch(1);
    return page;
}

void TCallsignLookupForm::WireHandlers()
{
    connect(btnClWinHelp, &QPushButton::clicked, this, [this] {
        if (OnRequestHelp)
            OnRequestHelp(this);
    });
    connect(btnClWinClose, &QPushButton::clicked, this, [this] { CloseWindow(); });
    connect(edtCallsign, &QLineEdit::returnPressed, this, [this] { DoLookup(false); });
    connect(btnLookup, &QPushButton::clicked, this, [this] { DoLookup(false); });
    connect(btnForceRefresh, &QPushButton::clicked, this, [this] { DoLookup(true); });
    connect(edtCacheFilter, &QLineEdit::textChanged, this, [this](const QString& AText) { RefreshHistoryList(AText); });
    connect(lbHistory, &QListView::clicked, this, [this](const QModelIndex& AIndex) { lbHistoryItemClick(AIndex); });
    connect(btnDeleteCached, &QPushButton::clicked, this, [this] { btnDeleteCachedClick(); });
    connect(btnClearCache, &QPushButton::clicked, this, [this] { btnClearCacheClick(); });
    connect(tabDetails, &QTabWidget::currentChanged, this, [this](int AIndex) { tabDetailsChange(AIndex); });
    connect(btnOpenMap, &QPushButton::clicked, this, [this] { btnOpenMapClick(); });
    connect(btnOpenULS, &QPushButton::clicked, this, [this] { btnOpenULSClick(); });
    connect(btnOpenQRZ, &QPushButton::clicked, this, [this] { btnOpenQRZClick(); });
    connect(btnOpenCallook, &QPushButton::clicked, this, [this] { btnOpenCallookClick(); });
    connect(btnCopyJson, &QPushButton::clicked, this, [this] { btnCopyJsonClick(); });
    connect(btnOpenCacheFolder, &QPushButton::clicked, this, [this] { btnOpenCacheFolderClick(); });
    connect(btnRefreshStats, &QPushButton::clicked, this, [this] { RefreshDiagnostics(); });
    connect(splitterLeft, &QSplitter::splitterMoved, this, [this] { HandleSplitterMoved(); });
}

// ---- references and stored layout

void TCallsignLookupForm::AttachDependencies(Storage::TCallsignCache* ACache,
                                             Service::ConfigSeams::IFCCLookupService* AService,
                                             Storage::TBandActivityStorage* ABandStorage,
                                             Storage::TContactLogStorage* AContactStorage)
{
    FCache = ACache;
    FService = AService;
    FBandStorage = ABandStorage;
    FContactStorage = AContactStorage;
    ClearDisplay();
    RefreshHistoryList(QString());
    RefreshDiagnostics();
}

void TCallsignLookupForm::LoadPersistedUiState()
{
    if (FBandStorage) {
        Guarded("reading the layout", [&] {
            if (const std::optional<int> w =
                    W::RestoredLeftWidth(FBandStorage->LoadSetting(QLatin1String(W::KLeftWidthKey), QStringLiteral("0"))))
                FLeftWidth = *w;
            tabDetails->setCurrentIndex(W::RestoredDetailsTab(
                FBandStorage->LoadSetting(QLatin1String(W::KDetailsTabKey), QStringLiteral("0")), tabDetails->count()));
        });
    }
    if (isVisible())
        splitterLeft->setSizes({FLeftWidth, std::max(1, splitterLeft->width() - FLeftWidth)});
    FUiStateRestored = true;
}

void TCallsignLookupForm::AppendPersistedUiSettings(QList<std::pair<QString, QString>>& AList) const
{
    if (tabDetails)
        AList.append({QLatin1String(W::KDetailsTabKey), QString::number(W::SavedDetailsTab(tabDetails->currentIndex()))});
    if (pnlLeft)
        AList.append({QLatin1String(W::KLeftWidthKey), QString::number(W::SavedLeftWidth(FLeftWidth))});
}

void TCallsignLookupForm::StoreSetting(const char* AKey, int AValue)
{
    if (!FUiStateRestored || !FBandStorage)
        return;
    Guarded("storing the layout", [&] { FBandStorage->SaveSetting(QLatin1String(AKey), QString::number(AValue)); });
}

void TCallsignLookupForm::HandleSplitterMoved()
{
    FLeftWidth = W::SavedLeftWidth(pnlLeft->width());
    StoreSetting(W::KLeftWidthKey, FLeftWidth);
}

void TCallsignLookupForm::tabDetailsChange(int AIndex)
{
    if (AIndex == W::KJsonTabIndex)
        memoJson->setPlainText(FRawJson);
    StoreSetting(W::KDetailsTabKey, W::SavedDetailsTab(AIndex));
}

// ---- opening and closing

void TCallsignLookupForm::OpenWindow(const QString& AInitialCallsign, bool AAutoLookup)
{
    if (!isVisible())
        show();
    raise();
    activateWindow();
    LayoutBanner();
    const QString call = UpperAscii(TrimLow(AInitialCallsign));
    if (!call.isEmpty()) {
        edtCallsign->setText(call);
        if (AAutoLookup)
            DoLookup(false);
    } else {
        edtCallsign->setFocus();
    }
}

void TCallsignLookupForm::CloseWindow()
{
    if (isVisible())
        hide();
}

void TCallsignLookupForm::ToggleWindow()
{
    if (isVisible())
        CloseWindow();
    else
        OpenWindow(QString(), false);
}

void TCallsignLookupForm::showEvent(QShowEvent* AEvent)
{
    QWidget::showEvent(AEvent);
    Theme::Manager::ApplyDarkTitleBar(this, FIsDark);
    ApplyTheme(FIsDark);
    splitterLeft->setSizes({FLeftWidth, std::max(1, splitterLeft->width() - FLeftWidth)});
    LayoutBanner();
}

void TCallsignLookupForm::resizeEvent(QResizeEvent* AEvent)
{
    QWidget::resizeEvent(AEvent);
    LayoutBanner();
}

void TCallsignLookupForm::closeEvent(QCloseEvent* AEvent)
{
    AEvent->ignore();
    CloseWindow();
}

void TCallsignLookupForm::LayoutBanner()
{
    const int w = width();
    const QRect help(w - 16 - 34, (KBannerHeight - 32) / 2, 34, 32);
    btnClWinHelp->setGeometry(help);
    const QRect pill(help.x() - 10 - 230, (KBannerHeight - 28) / 2, 230, 28);
    recClWinStatusPill->setGeometry(pill);
    lblClWinStatusPill->setGeometry(8, 0, pill.width() - 16, pill.height());
    const int textWidth = std::max(200, pill.x() - 16 - 12);
    lblClWinTitle->setGeometry(16, 6, textWidth, 24);
    lblClWinSubtitle->setGeometry(16, 31, textWidth, 18);
    lblClWinFooterHint->setGeometry(16, 8, std::max(180, w - 128), 24);
    btnClWinClose->setGeometry(w - 16 - 96, (KFooterHeight - 30) / 2, 96, 30);
}

// ---- keys

bool TCallsignLookupForm::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    if (AEvent->type() != QEvent::KeyPress)
        return false;
    auto* w = qobject_cast<QWidget*>(AWatched);
    if (!w || w->window() != this || !isVisible())
        return false;
    // Each key once, at the control that has the focus (or the window itself).
    if (w != QApplication::focusWidget() && w != this)
        return false;
    return HandleKey(static_cast<QKeyEvent*>(AEvent));
}

bool TCallsignLookupForm::HandleKey(QKeyEvent* AEvent)
{
    QWidget* focus = QApplication::focusWidget();
    const W::TFocusPlace place = focus == edtCallsign      ? W::fpSearchBox
                                 : focus == edtCacheFilter ? W::fpFilterBox
                                                           : W::fpOther;
    switch (W::ClassifyKey(AEvent->key(), AEvent->text(), AEvent->modifiers(), place,
                           !edtCacheFilter->text().isEmpty())) {
    case W::kaCloseWindow:
        CloseWindow();
        return true;
    case W::kaForward:
        return OnForwardGlobalKey && OnForwardGlobalKey(AEvent);
    case W::kaHelp:
        if (OnRequestHelp)
            OnRequestHelp(this);
        return true;
    case W::kaClearFilter:
        edtCacheFilter->clear();
        return true;
    case W::kaEscapeClose:
        CloseWindow();
        return true;
    case W::kaNone:
        break;
    }
    return false;
}

// ---- status bar, busy state, pill and badges

void TCallsignLookupForm::SetStatusKind(TStatusKind AKind)
{
    FLookupStatusKind = AKind;
    const Model::Theme::TStatusColors c = Model::Theme::GetStatusColors(FIsDark, AKind);
    recStatusBar->SetColors(ToQColor(c.Fill), ToQColor(c.Border));
    StyleLabel(lblSourceBadge, c.Text, 11, true);
    StyleLabel(lblStatusDetail, c.Text, 12, false);
}

void TCallsignLookupForm::SetBusy(bool ABusy)
{
    FIsBusy = ABusy;
    aniLoading->setVisible(ABusy);
    for (QWidget* w : std::initializer_list<QWidget*>{btnLookup, btnForceRefresh, edtCallsign})
        w->setEnabled(!ABusy);
    UpdateStatusPill();
}

void TCallsignLookupForm::UpdateStatusPill()
{
    std::int32_t total = 0;
    if (FCache) {
        QDateTime latest, oldest;
        try {
            FCache->GetStats(total, latest, oldest);
        } catch (const std::exception& e) {
            qCWarning(lcLookupWindow) << "reading the cache statistics failed:" << e.what();
            total = 0;
        }
    }
    FPill = W::StatusPill(FIsBusy, HasShownRecord() ? &FCurrentRecord : nullptr, total);
    const Model::Theme::TChipColors c = BadgeColors(FIsDark, FPill.Colors);
    lblClWinStatusPill->setText(FPill.Text);
    StyleLabel(lblClWinStatusPill, c.Text, 10.5, true);
    recClWinStatusPill->SetColors(ToQColor(c.Fill), ToQColor(c.Border));
}

void TCallsignLookupForm::UpdateStatusBadgeColours()
{
    FStatusBadge = W::StatusBadgeState(HasShownRecord() ? &FCurrentRecord : nullptr);
    const Model::Theme::TChipColors s = BadgeColors(FIsDark, FStatusBadge);
    recStatusBadge->SetColors(ToQColor(s.Fill), ToQColor(s.Border));
    StyleLabel(lblStatusBadge, s.Text, 11, true);
    const TThemePalette pal = Model::Theme::GetThemePalette(FIsDark);
    recClassBadge->SetColors(ToQColor(pal.SelectionFill), ToQColor(pal.SelectionBorder));
    StyleLabel(lblClassBadge, pal.SelectionText, 11, true);
}

void TCallsignLookupForm::SetBadgeText(QLabel* ALabel, TShapePanel* APill, const QString& AText)
{
    ALabel->setText(AText);
    // The pill fits its text, up to a width that leaves the hero card's names room.
    const int textWidth = QFontMetrics(UiFont(11, true)).horizontalAdvance(AText);
    APill->setFixedWidth(std::clamp(textWidth + 28, 64, 220));
}

// ---- lookups

void TCallsignLookupForm::DoLookup(bool AForceRefresh)
{
    if (!FService)
        return;
    const QString call = UpperAscii(TrimLow(edtCallsign->text()));
    if (call.isEmpty()) {
        ShowMessage(QStringLiteral("Please enter a callsign to search."));
        return;
    }
    SetBusy(true);
    SetStatusKind(Model::Theme::skInfo);
    lblSourceBadge->setText(QStringLiteral("SEARCHING"));
    lblStatusDetail->setText(W::LookupStartedDetail(call));
    FService->LookupAsync(
        call, AForceRefresh, this, [this](const TCallsignRecord& ARecord) { ShowLookupResult(ARecord); },
        [this](const QString& AMessage) { ShowLookupError(AMessage); },
        [this](const QString& AText) { lblStatusDetail->setText(AText); });
}

void TCallsignLookupForm::ShowLookupResult(const TCallsignRecord& ARecord)
{
    SetBusy(false);
    Guarded("showing the record", [&] {
        DisplayRecord(ARecord);
        RefreshHistoryList(FilterText());
    });
}

void TCallsignLookupForm::ShowLookupError(const QString& AMessage)
{
    SetBusy(false);
    SetStatusKind(Model::Theme::skError);
    lblSourceBadge->setText(QStringLiteral("ERROR"));
    // The status bar says it; a box over the main window would hide this one.
    lblStatusDetail->setText(AMessage);
}

void TCallsignLookupForm::DisplayRecord(const TCallsignRecord& ARecord)
{
    FCurrentRecord = ARecord;
    const TCallsignRecord& r = FCurrentRecord;
    lblDisplayCallsign->setText(r.Callsign);
    lblDisplayName->setText(r.Name);
    SetBadgeText(lblClassBadge, recClassBadge, UpperAscii(r.GetOperClassPretty()));
    SetBadgeText(lblStatusBadge, recStatusBadge, UpperAscii(r.Status));
    UpdateStatusBadgeColours();

    lblSourceBadge->setText(r.GetSourceBadgeText());
    SetStatusKind(W::RecordStatusKind(r));
    lblStatusDetail->setText(W::RecordStatusDetail(r));
    RenderDetails();

    const bool hasCall = !r.Callsign.isEmpty();
    btnOpenMap->setEnabled(r.Latitude != 0 || r.Longitude != 0 || !TrimLow(r.AddressLine2).isEmpty() ||
                           !TrimLow(r.Country).isEmpty());
    if (r.IsInternational) {
        btnOpenULS->setText(QStringLiteral("View on HamQTH"));
        btnOpenCallook->setEnabled(false);
    } else {
        btnOpenULS->setText(QStringLiteral("US License Portal"));
        btnOpenCallook->setEnabled(hasCall);
    }
    btnOpenULS->setEnabled(hasCall);
    btnOpenQRZ->setEnabled(hasCall);

    FRawJson = r.RawJson;
    memoJson->setPlainText(FRawJson);
    RefreshDiagnostics();
    UpdateStatusPill();
}

void TCallsignLookupForm::RenderDetails()
{
    const TThemePalette pal = Model::Theme::GetThemePalette(FIsDark);
    const W::TDetailsView v = W::BuildDetails(HasShownRecord() ? &FCurrentRecord : nullptr, QDate::currentDate());
    lblGrpLicenseTitle->setText(v.LicenseTitle);
    lblGrpAddressTitle->setText(v.AddressTitle);
    const std::pair<TDetailLineLabel*, const W::TDetailLine*> lines[] = {
        {lblValClass, &v.Class},       {lblValType, &v.Type},         {lblValFRN, &v.FRN},
        {lblValGrant, &v.Grant},       {lblValExpiry, &v.Expiry},     {lblValLastAction, &v.LastAction},
        {lblValAddress1, &v.Address1}, {lblValAddress2, &v.Address2}, {lblValAttn, &v.Attn},
        {lblValGrid, &v.Grid},         {lblValCoords, &v.Coords},
    };
    for (const auto& [label, line] : lines)
        label->SetLine(*line, pal);
}

void TCallsignLookupForm::ClearDisplay()
{
    FCurrentRecord = TCallsignRecord();
    lblDisplayCallsign->setText(QStringLiteral("--"));
    lblDisplayName->setText(QStringLiteral("No callsign selected"));
    SetBadgeText(lblClassBadge, recClassBadge, QStringLiteral("CLASS"));
    SetBadgeText(lblStatusBadge, recStatusBadge, QStringLiteral("STATUS"));
    RenderDetails();
    for (QPushButton* b : {btnOpenMap, btnOpenULS, btnOpenQRZ, btnOpenCallook})
        b->setEnabled(false);
    btnOpenULS->setText(QStringLiteral("US License Portal"));
    FRawJson.clear();
    memoJson->clear();
    lblSourceBadge->setText(QStringLiteral("READY"));
    SetStatusKind(Model::Theme::skReady);
    lblStatusDetail->setText(QStringLiteral("Enter a callsign or choose from cached records."));
    UpdateStatusBadgeColours();
    UpdateStatusPill();
}

// ---- cached callsigns

QString TCallsignLookupForm::FilterText() const
{
    return edtCacheFilter->text();
}

void TCallsignLookupForm::RefreshHistoryList(const QString& AFilter)
{
    if (!FCache)
        return;
    Guarded("listing the cache", [&] {
        const QList<Model::Callsign::TCallsignHistoryItem> items = FCache->GetHistory(AFilter);
        lbHistory->setUpdatesEnabled(false);
        FHistoryModel->clear();
        for (const Model::Callsign::TCallsignHistoryItem& it : items) {
            const W::THistoryRow row = W::HistoryRow(it);
            auto* item = new QStandardItem(row.Callsign);
            item->setData(row.Callsign, KCallsignRole);
            item->setData(row.Secondary, KSecondaryRole);
            item->setEditable(false);
            FHistoryModel->appendRow(item);
        }
        lbHistory->setUpdatesEnabled(true);
        lblCacheCount->setText(W::CacheCountTitle(int(items.size())));
    });
    UpdateStatusPill();
}

void TCallsignLookupForm::lbHistoryItemClick(const QModelIndex& AIndex)
{
    const QString call = AIndex.data(KCallsignRole).toString();
    if (call.isEmpty())
        return;
    edtCallsign->setText(call);
    DoLookup(false);
}

void TCallsignLookupForm::btnDeleteCachedClick()
{
    if (!FCache)
        return;
    const QModelIndex selected = lbHistory->selectionModel()->currentIndex();
    const bool hasSelection = selected.isValid() && lbHistory->selectionModel()->isSelected(selected);
    const QString call =
        hasSelection ? selected.data(KCallsignRole).toString() : UpperAscii(TrimLow(edtCallsign->text()));
    if (call.isEmpty()) {
        ShowMessage(QStringLiteral("Select a cached callsign to delete."));
        return;
    }
    Guarded("deleting a cached callsign", [&] {
        if (!FCache->DeleteRecord(call))
            return;
        RefreshHistoryList(FilterText());
        RefreshDiagnostics();
        if (HasShownRecord() && FCurrentRecord.Callsign.compare(call, Qt::CaseInsensitive) == 0)
            ClearDisplay();
        lblStatusDetail->setText(QStringLiteral("Removed [%1] from local cache.").arg(call));
    });
}

void TCallsignLookupForm::btnClearCacheClick()
{
    if (!FCache)
        return;
    const QString question = QStringLiteral("Are you sure you want to clear all cached callsigns from the local database?");
    bool yes = false;
    if (OnConfirm)
        yes = OnConfirm(question);
    else
        yes = QMessageBox::question(this, windowTitle(), question, QMessageBox::Yes | QMessageBox::No,
                                    QMessageBox::No) == QMessageBox::Yes;
    if (!yes)
        return;
    Guarded("clearing the cache", [&] {
        QString warning;
        FCache->ClearCache(&warning);
        if (!warning.isEmpty())
            qCWarning(lcLookupWindow) << "the cache rows are gone, compacting the file failed:" << warning;
        ClearDisplay();
        RefreshHistoryList(QString());
        RefreshDiagnostics();
        lblStatusDetail->setText(QStringLiteral("Local cache database cleared."));
    });
}

// ---- diagnostics

void TCallsignLookupForm::RefreshDiagnostics()
{
    if (!FCache)
        return;
    Guarded("counting the database records", [&] {
        W::TDiagnosticsInput in;
        in.DatabasePath = FCache->DatabasePath();
        QDateTime oldest;
        FCache->GetStats(in.CachedTotal, in.LatestCached, oldest);
        if (FContactStorage) {
            QDateTime latestContact;
            FContactStorage->GetStats(in.Contacts, latestContact);
        }
        if (FBandStorage) {
            in.HasSpotStore = true;
            FBandStorage->GetSpotCounts(in.Spots, in.SpotsLast15Min);
        }
        in.Shown = HasShownRecord() ? &FCurrentRecord : nullptr;
        const W::TDiagnosticsView v = W::BuildDiagnostics(in);
        const TThemePalette pal = Model::Theme::GetThemePalette(FIsDark);
        lblDiagDbPath->SetLine(v.DbPath, pal);
        lblDiagRecords->SetLine(v.Records, pal);
        lblDiagHits->SetLine(v.Hits, pal);
        lblDiagLastUpdate->SetLine(v.LastUpdate, pal);
    });
}

// ---- links, clipboard, folder

void TCallsignLookupForm::ShowMessage(const QString& AText)
{
    if (OnShowMessage)
        OnShowMessage(AText);
    else
        QMessageBox::information(this, windowTitle(), AText);
}

void TCallsignLookupForm::OpenUrl(const QString& AUrl)
{
    if (TrimLow(AUrl).isEmpty())
        return;
    if (OnOpenUrl) {
        OnOpenUrl(AUrl);
        return;
    }
    const QUrl url = Model::WebLink::SafeWebUrl(AUrl);
    if (url.isValid())
        QDesktopServices::openUrl(url);
}

void TCallsignLookupForm::btnOpenMapClick()
{
    const QString url = FCurrentRecord.GetMapUrl();
    if (url.isEmpty())
        ShowMessage(QStringLiteral("No coordinates or location available for this license."));
    else
        OpenUrl(url);
}

void TCallsignLookupForm::btnOpenQRZClick()
{
    const QString url = FCurrentRecord.GetQRZUrl();
    if (url.isEmpty())
        ShowMessage(QStringLiteral("No callsign available."));
    else
        OpenUrl(url);
}

void TCallsignLookupForm::btnOpenCallookClick()
{
    const QString url = FCurrentRecord.GetCallookWebUrl();
    if (url.isEmpty())
        ShowMessage(QStringLiteral("No callsign available."));
    else
        OpenUrl(url);
}

void TCallsignLookupForm::btnOpenULSClick()
{
    if (!HasShownRecord()) {
        ShowMessage(QStringLiteral("No callsign selected."));
        return;
    }
    if (FCurrentRecord.IsInternational) {
        OpenUrl(FCurrentRecord.GetHamQTHWebUrl());
        return;
    }
    // The registry's search page takes no callsign in its address: the operator
    // pastes it there.
    if (QClipboard* clip = QGuiApplication::clipboard())
        clip->setText(FCurrentRecord.Callsign);
    OpenUrl(W::UsRegistrySearchUrl());
    ShowMessage(W::UsRegistryExplanation(FCurrentRecord.Callsign));
}

void TCallsignLookupForm::btnCopyJsonClick()
{
    if (TrimLow(FRawJson).isEmpty()) {
        ShowMessage(QStringLiteral("No JSON data to copy."));
        return;
    }
    if (QClipboard* clip = QGuiApplication::clipboard()) {
        clip->setText(FRawJson);
        ShowMessage(QStringLiteral("Raw callsign JSON copied to clipboard."));
    }
}

void TCallsignLookupForm::btnOpenCacheFolderClick()
{
    if (!FCache)
        return;
    const QString folder = QFileInfo(FCache->DatabasePath()).absolutePath();
    if (OnOpenFolder)
        OnOpenFolder(folder);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

// ---- theme

void TCallsignLookupForm::ApplyTheme(bool AIsDark)
{
    using namespace Theme::Manager;
    FIsDark = AIsDark;
    const TThemePalette pal = GetThemePalette(AIsDark);
    ApplyDarkTitleBar(this, AIsDark);
    ApplyToolWindowPalette(this, pal, AIsDark);
    recClWinBanner->SetColors(ToQColor(pal.HeaderBackground), ToQColor(pal.HeaderBorder));
    recClWinFooter->SetColors(ToQColor(pal.HeaderBackground), ToQColor(pal.HeaderBorder));
    for (TShapePanel* card : {pnlLeft, recHeroCard, recGroupLicense, recGroupAddress, recGroupLocation, recDiagCard})
        card->SetColors(ToQColor(pal.CardBackground), ToQColor(pal.CardBorder));

    StyleLabel(lblClWinTitle, pal.TitleText, 15, true);
    StyleLabel(lblClWinSubtitle, pal.SubtitleText, 11, false);
    StyleLabel(lblClWinFooterHint, pal.SecondaryText, 11, false);
    StyleLabel(lblCacheCount, pal.AccentText, 12.5, true);
    StyleLabel(lblDisplayCallsign, pal.PrimaryText, 30, true);
    StyleLabel(lblDisplayName, pal.SecondaryText, 14, false);
    for (QLabel* l : {lblGrpLicenseTitle, lblGrpAddressTitle, lblGrpLocationTitle})
        StyleLabel(l, pal.AccentText, 11, true);
    StyleLabel(lblDiagTitle, pal.AccentText, 11.5, true);
    for (TDetailLineLabel* l : {lblValClass, lblValType, lblValFRN, lblValGrant, lblValExpiry, lblValLastAction,
                                lblValAddress1, lblValAddress2, lblValGrid, lblValCoords, lblDiagDbPath,
                                lblDiagRecords, lblDiagHits, lblDiagLastUpdate})
        StyleLabel(l, pal.PrimaryText, 12.5, false);
    StyleLabel(lblValAttn, pal.SecondaryText, 12, false);

    ApplyModernTabStyle(tabDetails, AIsDark, 161, 34, 12);
    ApplyModernEditStyle(edtCallsign, AIsDark, 13, true);
    ApplyModernEditStyle(edtCacheFilter, AIsDark, 12, false);
    ApplyModernMemoStyle(memoJson, AIsDark, 12);
    // The JSON text in the theme's monospace font: set on the document, since the
    // memo's hook keeps the widget's own font.
    memoJson->document()->setDefaultFont(MonoFont(12));

    FHistoryDelegate->SetPalette(pal);
    lbHistory->setFont(UiFont(12));
    lbHistory->setStyleSheet(QStringLiteral("QListView { background-color: %1; border: none; outline: 0; }")
                                 .arg(ColorToHtmlHex(pal.CardBackground)));
    const QString scrollBar = SlimScrollBarStyleSheet(pal.CardBackground, pal.SecondaryButtonBorder);
    lbHistory->verticalScrollBar()->setStyleSheet(scrollBar);
    for (QScrollBar* s : {memoJson->verticalScrollBar(), memoJson->horizontalScrollBar()})
        s->setStyleSheet(scrollBar);
    lbHistory->viewport()->update();
    // On the handle alone: a style sheet on the splitter would take over the
    // palettes of everything in it.
    if (QSplitterHandle* handle = splitterLeft->handle(1))
        handle->setStyleSheet(QStringLiteral("QSplitterHandle { background-color: %1; }"
                                             "QSplitterHandle:hover { background-color: %2; }")
                                  .arg(ColorToHtmlHex(pal.WindowBackground), ColorToHtmlHex(pal.SubtleSurface)));
    aniLoading->SetColor(ToQColor(pal.PrimaryButtonFill));

    for (QPushButton* b : findChildren<QPushButton*>()) {
        View::ConfigWidgets::StyleButton(b, pal);
        b->setFont(UiFont(12, b == btnLookup || b == btnClWinHelp || b == btnClWinClose));
    }
    // The captions fill the narrow buttons of the list panel and the links row.
    for (QPushButton* b : {btnDeleteCached, btnClearCache, btnOpenMap, btnOpenULS, btnOpenQRZ, btnOpenCallook})
        b->setStyleSheet(b->styleSheet() + QStringLiteral("QPushButton { padding: 0px 2px; }"));

    SetStatusKind(FLookupStatusKind);
    UpdateStatusBadgeColours();
    RenderDetails();
    if (FCache) {
        RefreshHistoryList(FilterText());
        RefreshDiagnostics();
    }
    UpdateStatusPill();
}

} // namespace View::CallsignLookup

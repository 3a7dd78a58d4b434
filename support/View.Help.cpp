#include "View.Help.h"

#include "Model.HelpWindow.h"
#include "Model.Theme.h"
#include "Service.Help.h"
#include "Storage.BandActivity.h"
#include "Theme.Manager.h"
#include "View.ShapePanel.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace View::Help {

using Model::Theme::TAlphaColor;
using Model::Theme::TThemePalette;
namespace HW = Model::HelpWindow;

QString TabPageCaption(const QObject* AControl)
{
    const auto* page = qobject_cast<const QWidget*>(AControl);
    if (!page)
        return {};
    const auto* stack = qobject_cast<const QStackedWidget*>(page->parentWidget());
    const auto* tabs = stack ? qobject_cast<const QTabWidget*>(stack->parentWidget()) : nullptr;
    if (!tabs)
        return {};
    const int i = tabs->indexOf(const_cast<QWidget*>(page));
    return i < 0 ? QString() : tabs->tabText(i);
}

namespace {

QString Hex(TAlphaColor AColor)
{
    return Model::Theme::ColorToHtmlHex(AColor);
}

QColor Color(TAlphaColor AColor)
{
    return ::Theme::Manager::ToQColor(AColor);
}

// "&" shows as one "&" on a button, which takes a single one as a mnemonic.
QString ButtonCaption(const QString& AText)
{
    QString r = AText;
    return r.replace(u'&', QStringLiteral("&&"));
}

// Calls back on every resize of the watched widget.
class TResizeHook final : public QObject
{
public:
    TResizeHook(QWidget* AWatched, std::function<void()> AOnResize) : QObject(AWatched), FOnResize(std::move(AOnResize))
    {
        AWatched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override
    {
        if (AEvent->type() == QEvent::Resize && FOnResize)
            FOnResize();
        return QObject::eventFilter(AWatched, AEvent);
    }

private:
    std::function<void()> FOnResize;
};

// A topic row: the title in bold over the category, on a rounded item.
class TTopicDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    TThemePalette Palette = Model::Theme::GetThemePalette(true);

    void paint(QPainter* APainter, const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override
    {
        APainter->save();
        APainter->setRenderHint(QPainter::Antialiasing, true);
        const bool selected = AOption.state.testFlag(QStyle::State_Selected);
        const QRectF r = QRectF(AOption.rect).adjusted(4.5, 2.5, -4.5, -2.5);
        QPainterPath path;
        path.addRoundedRect(r, 6, 6);
        APainter->fillPath(path, Color(selected ? Palette.SelectionFill : Palette.CardBackground));
        APainter->setPen(QPen(Color(selected ? Palette.SelectionBorder : Palette.DividerLine), 1));
        APainter->drawPath(path);
        const QRectF text = r.adjusted(10, 4, -8, -4);
        APainter->setPen(Color(selected ? Palette.SelectionText : Palette.PrimaryText));
        const QFont title = ::Theme::Manager::UiFont(11.5, true);
        APainter->setFont(title);
        const QFontMetricsF fm(title);
        const QString t = fm.elidedText(AIndex.data(Qt::DisplayRole).toString(), Qt::ElideRight, text.width());
        APainter->drawText(QRectF(text.left(), text.top(), text.width(), text.height() / 2), Qt::AlignLeft | Qt::AlignVCenter, t);
        const QFont small = ::Theme::Manager::UiFont(9.5, false);
        APainter->setFont(small);
        APainter->setPen(Color(selected ? Palette.SelectionText : Palette.MutedText));
        APainter->drawText(QRectF(text.left(), text.center().y(), text.width(), text.height() / 2),
                           Qt::AlignLeft | Qt::AlignVCenter, AIndex.data(Qt::UserRole + 1).toString());
        APainter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override
    {
        return QSize(QStyledItemDelegate::sizeHint(AOption, AIndex).width(), 46);
    }
};

// The guard: restores the previous state, so nested uses keep it set.
class TGuard
{
public:
    explicit TGuard(bool& AFlag) : FFlag(AFlag), FOld(AFlag) { FFlag = true; }
    ~TGuard() { FFlag = FOld; }
    TGuard(const TGuard&) = delete;
    TGuard& operator=(const TGuard&) = delete;

private:
    bool& FFlag;
    bool FOld;
};

template <typename F>
void Guarded(const char* /*AWhat*/, F&& AWork) noexcept
{
    try {
        AWork();
    } catch (const std::exception&) {
    } catch (...) {
    }
}

QLabel* MakeLabel(const QString& AName, const QString& AText, QWidget* AParent, Qt::TextFormat AFormat = Qt::PlainText)
{
    auto* l = new QLabel(AText, AParent);
    l->setObjectName(AName);
    l->setTextFormat(AFormat);
    return l;
}

QPushButton* MakeButton(const QString& AName, const QString& ACaption, QWidget* AParent)
{
    auto* b = new QPushButton(ACaption, AParent);
    b->setObjectName(AName);
    b->setFocusPolicy(Qt::NoFocus);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

} // namespace

THelpForm::THelpForm(QWidget* AOwner) : QDialog(AOwner)
{
    setObjectName(QStringLiteral("HelpForm"));
    setWindowTitle(QStringLiteral("Quillhaven - Context Help & Operator Guide"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowFlag(Qt::WindowMinMaxButtonsHint, true);
    setSizeGripEnabled(true);
    setMinimumSize(HW::KMinWidth, HW::KMinHeight);
    resize(HW::KDesignWidth, HW::KDesignHeight);
    FService = std::make_unique<Service::Help::THelpService>();
    FService->SetCaptionReader(&TabPageCaption);
    BuildControls();
    SetupGrids();
    FillCategoryCombo();
    ApplyTheme(true);
    DisplayTopicById(QLatin1String(Model::Help::KWelcomeTopicId), true);
    LayoutHelpWindow();
}

THelpForm::~THelpForm()
{
    if (tmrHlpTrack)
        tmrHlpTrack->stop();
}

void THelpForm::BuildControls()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    recHlpBanner = new View::TShapePanel(QStringLiteral("recHlpBanner"), View::TShapePanel::TShape::Bar, this);
    recHlpBanner->setFixedHeight(58);
    lblHlpTitle = MakeLabel(QStringLiteral("lblHlpTitle"), QStringLiteral("Quillhaven Context Help & Operator Guide"),
                            recHlpBanner);
    lblHlpSubtitle = MakeLabel(QStringLiteral("lblHlpSubtitle"),
                               QStringLiteral("Press F1 anywhere in Quillhaven for instant screen and control guidance"),
                               recHlpBanner);
    recHlpContextPill =
        new View::TShapePanel(QStringLiteral("recHlpContextPill"), View::TShapePanel::TShape::Pill, recHlpBanner);
    lblHlpContextPill =
        MakeLabel(QStringLiteral("lblHlpContextPill"), QStringLiteral("QUILLHAVEN > GETTING STARTED"), recHlpContextPill);
    lblHlpContextPill->setAlignment(Qt::AlignCenter);
    root->addWidget(recHlpBanner);

    recHlpToolbar = new View::TShapePanel(QStringLiteral("recHlpToolbar"), View::TShapePanel::TShape::Bar, this);
    recHlpToolbar->setFixedHeight(46);
    btnHlpBack = MakeButton(QStringLiteral("btnHlpBack"), QStringLiteral("< Back"), recHlpToolbar);
    btnHlpForward = MakeButton(QStringLiteral("btnHlpForward"), QStringLiteral("Next >"), recHlpToolbar);
    btnHlpBack->setEnabled(false);
    btnHlpForward->setEnabled(false);
    btnHlpBack->setGeometry(10, 8, 84, 30);
    btnHlpForward->setGeometry(100, 8, 84, 30);
    cmbHlpCategory = new QComboBox(recHlpToolbar);
    cmbHlpCategory->setObjectName(QStringLiteral("cmbHlpCategory"));
    cmbHlpCategory->setGeometry(192, 8, 184, 30);
    cmbHlpCategory->view()->setMinimumWidth(250);
    edtHlpSearch = new QLineEdit(recHlpToolbar);
    edtHlpSearch->setObjectName(QStringLiteral("edtHlpSearch"));
    edtHlpSearch->setPlaceholderText(QStringLiteral("Search help topics, WSJT-X, SSTV, CAT, controls..."));
    btnHlpClearSearch = MakeButton(QStringLiteral("btnHlpClearSearch"), QStringLiteral("Clear"), recHlpToolbar);
    btnHlpShortcuts = MakeButton(QStringLiteral("btnHlpShortcuts"), QStringLiteral("Shortcuts"), recHlpToolbar);
    chkHlpTrackActive = new QCheckBox(QStringLiteral("Track Active Screen"), recHlpToolbar);
    chkHlpTrackActive->setObjectName(QStringLiteral("chkHlpTrackActive"));
    chkHlpTrackActive->setChecked(true);
    chkHlpTrackActive->setFocusPolicy(Qt::NoFocus);
    root->addWidget(recHlpToolbar);

    lytHlpBody = new QWidget(this);
    lytHlpBody->setObjectName(QStringLiteral("lytHlpBody"));
    auto* body = new QHBoxLayout(lytHlpBody);
    body->setContentsMargins(10, 8, 10, 8);
    splitterHlp = new QSplitter(Qt::Horizontal, lytHlpBody);
    splitterHlp->setObjectName(QStringLiteral("splitterHlp"));
    splitterHlp->setHandleWidth(8);
    splitterHlp->setChildrenCollapsible(false);
    body->addWidget(splitterHlp);

    pnlHlpTopicsCard =
        new View::TShapePanel(QStringLiteral("pnlHlpTopicsCard"), View::TShapePanel::TShape::Card, splitterHlp);
    pnlHlpTopicsCard->setMinimumWidth(220);
    auto* topics = new QVBoxLayout(pnlHlpTopicsCard);
    topics->setContentsMargins(1, 1, 1, 6);
    topics->setSpacing(4);
    recHlpTopicsHdr =
        new View::TShapePanel(QStringLiteral("recHlpTopicsHdr"), View::TShapePanel::TShape::Card, pnlHlpTopicsCard);
    recHlpTopicsHdr->setFixedHeight(34);
    auto* th = new QHBoxLayout(recHlpTopicsHdr);
    th->setContentsMargins(12, 0, 8, 0);
    lblHlpTopicsHdr = MakeLabel(QStringLiteral("lblHlpTopicsHdr"), QStringLiteral("HELP TOPICS"), recHlpTopicsHdr);
    th->addWidget(lblHlpTopicsHdr);
    topics->addWidget(recHlpTopicsHdr);
    lbHlpTopics = new QListWidget(pnlHlpTopicsCard);
    lbHlpTopics->setObjectName(QStringLiteral("lbHlpTopics"));
    lbHlpTopics->setItemDelegate(new TTopicDelegate(lbHlpTopics));
    lbHlpTopics->setUniformItemSizes(true);
    lbHlpTopics->setFrameShape(QFrame::NoFrame);
    lbHlpTopics->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    topics->addWidget(lbHlpTopics, 1);

    pnlHlpReaderCard =
        new View::TShapePanel(QStringLiteral("pnlHlpReaderCard"), View::TShapePanel::TShape::Card, splitterHlp);
    auto* reader = new QVBoxLayout(pnlHlpReaderCard);
    reader->setContentsMargins(6, 6, 6, 6);
    reader->setSpacing(6);
    recHlpSpotlight =
        new View::TShapePanel(QStringLiteral("recHlpSpotlight"), View::TShapePanel::TShape::Card, pnlHlpReaderCard);
    recHlpSpotlight->setFixedHeight(68);
    recHlpSpotlight->hide();
    lblHlpSpotlightHdr =
        MakeLabel(QStringLiteral("lblHlpSpotlightHdr"), QStringLiteral("SELECTED CONTROL SPOTLIGHT"), recHlpSpotlight);
    btnHlpDismissSpotlight = MakeButton(QStringLiteral("btnHlpDismissSpotlight"), QStringLiteral("Dismiss"), recHlpSpotlight);
    lblHlpSpotlightBody = MakeLabel(QStringLiteral("lblHlpSpotlightBody"), QString(), recHlpSpotlight, Qt::RichText);
    lblHlpSpotlightBody->setWordWrap(true);
    lblHlpSpotlightBody->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    reader->addWidget(recHlpSpotlight);

    recHlpArticleHdr =
        new View::TShapePanel(QStringLiteral("recHlpArticleHdr"), View::TShapePanel::TShape::Card, pnlHlpReaderCard);
    recHlpArticleHdr->setFixedHeight(56);
    lblHlpTopicTitle = MakeLabel(QStringLiteral("lblHlpTopicTitle"), QString(), recHlpArticleHdr);
    lblHlpTopicSub = MakeLabel(QStringLiteral("lblHlpTopicSub"), QString(), recHlpArticleHdr);
    reader->addWidget(recHlpArticleHdr);

    splitterHlpReader = new QSplitter(Qt::Vertical, pnlHlpReaderCard);
    splitterHlpReader->setObjectName(QStringLiteral("splitterHlpReader"));
    splitterHlpReader->setHandleWidth(6);
    splitterHlpReader->setChildrenCollapsible(false);
    reader->addWidget(splitterHlpReader, 1);

    auto* upper = new QWidget(splitterHlpReader);
    auto* up = new QVBoxLayout(upper);
    up->setContentsMargins(0, 0, 0, 0);
    up->setSpacing(4);
    scrollHlpArticle = new QScrollArea(upper);
    scrollHlpArticle->setObjectName(QStringLiteral("scrollHlpArticle"));
    scrollHlpArticle->setFrameShape(QFrame::NoFrame);
    scrollHlpArticle->setWidgetResizable(false);
    FArticleContent = new QWidget;
    FArticleContent->setObjectName(QStringLiteral("lytHlpArticleContent"));
    lblHlpArticle = MakeLabel(QStringLiteral("lblHlpArticle"), QString(), FArticleContent, Qt::RichText);
    lblHlpArticle->setWordWrap(true);
    lblHlpArticle->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblHlpArticle->setTextInteractionFlags(Qt::TextSelectableByMouse);
    pnlHlpComparisonBox =
        new View::TShapePanel(QStringLiteral("pnlHlpComparisonBox"), View::TShapePanel::TShape::Card, FArticleContent);
    pnlHlpComparisonBox->hide();
    lblHlpComparisonHdr =
        MakeLabel(QStringLiteral("lblHlpComparisonHdr"), QStringLiteral("DETAILED COMPARISON TABLE"), pnlHlpComparisonBox);
    gridHlpComparison = new QTableWidget(pnlHlpComparisonBox);
    gridHlpComparison->setObjectName(QStringLiteral("gridHlpComparison"));
    scrollHlpArticle->setWidget(FArticleContent);
    up->addWidget(scrollHlpArticle, 1);
    recHlpRelatedBar =
        new View::TShapePanel(QStringLiteral("recHlpRelatedBar"), View::TShapePanel::TShape::Card, upper);
    recHlpRelatedBar->setFixedHeight(34);
    lblHlpRelatedTitle = MakeLabel(QStringLiteral("lblHlpRelatedTitle"), QStringLiteral("SEE ALSO:"), recHlpRelatedBar);
    lblHlpRelatedTitle->setGeometry(12, 4, 78, 26);
    for (int i = 0; i < 3; ++i) {
        btnHlpRel[std::size_t(i)] = MakeButton(QStringLiteral("btnHlpRel%1").arg(i + 1),
                                               QStringLiteral("Related %1").arg(i + 1), recHlpRelatedBar);
        btnHlpRel[std::size_t(i)]->setProperty("tag", i);
    }
    up->addWidget(recHlpRelatedBar);

    pnlHlpControlsBox =
        new View::TShapePanel(QStringLiteral("pnlHlpControlsBox"), View::TShapePanel::TShape::Card, splitterHlpReader);
    pnlHlpControlsBox->setMinimumHeight(96);
    auto* cb = new QVBoxLayout(pnlHlpControlsBox);
    cb->setContentsMargins(8, 6, 8, 8);
    cb->setSpacing(4);
    lblHlpControlsHdr = MakeLabel(QStringLiteral("lblHlpControlsHdr"), QStringLiteral("KEY CONTROLS IN THIS SCREEN"),
                                  pnlHlpControlsBox);
    cb->addWidget(lblHlpControlsHdr);
    gridHlpControls = new QTableWidget(pnlHlpControlsBox);
    gridHlpControls->setObjectName(QStringLiteral("gridHlpControls"));
    cb->addWidget(gridHlpControls, 1);
    splitterHlpReader->setStretchFactor(0, 1);
    splitterHlpReader->setStretchFactor(1, 0);
    splitterHlpReader->setSizes({400, 166});

    splitterHlp->setStretchFactor(0, 0);
    splitterHlp->setStretchFactor(1, 1);
    splitterHlp->setSizes({310, 742});
    root->addWidget(lytHlpBody, 1);

    recHlpFooter = new View::TShapePanel(QStringLiteral("recHlpFooter"), View::TShapePanel::TShape::Bar, this);
    recHlpFooter->setFixedHeight(46);
    lblHlpFooterStatus = MakeLabel(
        QStringLiteral("lblHlpFooterStatus"),
        QStringLiteral("Tip: Hover over any control in Quillhaven and press F1 to spotlight its documentation."),
        recHlpFooter);
    btnHlpClose = MakeButton(QStringLiteral("btnHlpClose"), QStringLiteral("Close"), recHlpFooter);
    root->addWidget(recHlpFooter);

    tmrHlpTrack = new QTimer(this);
    tmrHlpTrack->setObjectName(QStringLiteral("tmrHlpTrack"));
    tmrHlpTrack->setInterval(HW::KTrackIntervalMs);

    connect(btnHlpBack, &QPushButton::clicked, this, [this] { btnHlpBackClick(); });
    connect(btnHlpForward, &QPushButton::clicked, this, [this] { btnHlpForwardClick(); });
    connect(cmbHlpCategory, &QComboBox::currentIndexChanged, this, [this] {
        if (!FUpdatingUI)
            cmbHlpCategoryItemSelected();
    });
    connect(edtHlpSearch, &QLineEdit::textChanged, this, [this] {
        if (!FUpdatingUI)
            edtHlpSearchChangeTracking();
    });
    connect(btnHlpClearSearch, &QPushButton::clicked, this, [this] { btnHlpClearSearchClick(); });
    connect(btnHlpShortcuts, &QPushButton::clicked, this, [this] { btnHlpShortcutsClick(); });
    connect(chkHlpTrackActive, &QCheckBox::toggled, this, [this] {
        if (!FUpdatingUI)
            chkHlpTrackActiveClick();
    });
    connect(lbHlpTopics, &QListWidget::currentRowChanged, this, [this](int ARow) {
        if (!FUpdatingUI)
            ShowTopicFromList(ARow);
    });
    connect(btnHlpDismissSpotlight, &QPushButton::clicked, this, [this] { btnHlpDismissSpotlightClick(); });
    for (QPushButton* b : btnHlpRel)
        connect(b, &QPushButton::clicked, this, [this, b] { btnHlpRelatedClick(b->property("tag").toInt()); });
    connect(btnHlpClose, &QPushButton::clicked, this, [this] { reject(); });
    connect(tmrHlpTrack, &QTimer::timeout, this, [this] { tmrHlpTrackTimer(); });
    connect(splitterHlpReader, &QSplitter::splitterMoved, this, [this] {
        if (!FLayingOut)
            FReaderSplitDragged = true;
    });

    for (QWidget* w : {static_cast<QWidget*>(pnlHlpReaderCard), static_cast<QWidget*>(pnlHlpControlsBox),
                       static_cast<QWidget*>(splitterHlpReader),
                       static_cast<QWidget*>(recHlpRelatedBar), static_cast<QWidget*>(recHlpSpotlight),
                       scrollHlpArticle->viewport()})
        new TResizeHook(w, [this, w] {
            LayoutHelpWindow();
            if (w == scrollHlpArticle->viewport())
                LayoutArticle();
        });
}

void THelpForm::SetupGrids()
{
    gridHlpControls->setColumnCount(3);
    gridHlpControls->setHorizontalHeaderLabels(
        {QStringLiteral("Control"), QStringLiteral("Control ID"), QStringLiteral("Purpose & Operating Usage")});
    gridHlpControls->setColumnWidth(0, 180);
    gridHlpControls->setColumnWidth(1, 150);
    gridHlpControls->setColumnWidth(2, 370);
    gridHlpControls->verticalHeader()->setDefaultSectionSize(27);
    gridHlpControls->setWordWrap(false);
    for (QTableWidget* g : {gridHlpControls, gridHlpComparison}) {
        g->verticalHeader()->hide();
        g->setEditTriggers(QAbstractItemView::NoEditTriggers);
        g->setSelectionBehavior(QAbstractItemView::SelectRows);
        g->setSelectionMode(QAbstractItemView::SingleSelection);
        g->horizontalHeader()->setFixedHeight(29);
        g->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        g->horizontalHeader()->setHighlightSections(false);
        g->setFrameShape(QFrame::NoFrame);
        g->setAlternatingRowColors(true);
    }
    gridHlpComparison->setColumnCount(1);
    gridHlpComparison->setWordWrap(true);
    gridHlpComparison->verticalHeader()->setDefaultSectionSize(48);
    gridHlpComparison->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    gridHlpComparison->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void THelpForm::FillCategoryCombo()
{
    TGuard g(FUpdatingUI);
    cmbHlpCategory->clear();
    cmbHlpCategory->addItems(Model::Help::GetHelpCategories());
    cmbHlpCategory->setCurrentIndex(0);
}

void THelpForm::AttachStorage(Storage::TBandActivityStorage* AStorage)
{
    FAppStorage = AStorage;
    if (!AStorage)
        return;
    const QString v = AStorage->LoadSetting(QLatin1String(HW::KTrackSettingKey), QStringLiteral("1"));
    TGuard g(FUpdatingUI);
    chkHlpTrackActive->setChecked(HW::TrackSettingIsOn(v));
    UpdateTrackTimer();
}

bool THelpForm::IsTracking() const
{
    return tmrHlpTrack->isActive();
}

void THelpForm::UpdateTrackTimer()
{
    if (isVisible() && chkHlpTrackActive->isChecked() && !FShownModal)
        tmrHlpTrack->start();
    else
        tmrHlpTrack->stop();
}

// ---- topics

void THelpForm::RefreshTopicList(const QString& ASelectId)
{
    const int ci = cmbHlpCategory->currentIndex();
    const QString category =
        ci >= 0 && ci < cmbHlpCategory->count() ? cmbHlpCategory->itemText(ci) : QLatin1String(Model::Help::KAllCategories);
    FFilteredTopics = FService->FilterTopics(category, edtHlpSearch->text().trimmed());
    lblHlpTopicsHdr->setText(QStringLiteral("HELP TOPICS (%1)").arg(FFilteredTopics.size()));
    TGuard g(FUpdatingUI);
    lbHlpTopics->clear();
    int select = -1;
    for (std::size_t i = 0; i < FFilteredTopics.size(); ++i) {
        const THelpTopic& t = FFilteredTopics[i];
        auto* item = new QListWidgetItem(t.Title, lbHlpTopics);
        item->setData(Qt::UserRole, t.TopicId);
        item->setData(Qt::UserRole + 1, t.Category);
        item->setToolTip(t.Title);
        if (select < 0 && Service::Help::AsciiSameText(t.TopicId, ASelectId))
            select = int(i);
    }
    if (select < 0 && !FFilteredTopics.empty())
        select = 0;
    lbHlpTopics->setCurrentRow(select);
}

void THelpForm::ShowTopicFromList(int ARow)
{
    if (ARow < 0 || ARow >= int(FFilteredTopics.size()))
        return;
    FCurrentTopic = FFilteredTopics[std::size_t(ARow)];
    FSpotlightControlName.clear();
    FSpotlightLabel.clear();
    FSpotlightDesc.clear();
    RenderCurrentTopic(true);
}

void THelpForm::cmbHlpCategoryItemSelected()
{
    RefreshTopicList(FCurrentTopic.TopicId);
    const int row = lbHlpTopics->currentRow();
    if (row >= 0 && row < int(FFilteredTopics.size()) &&
        !Service::Help::AsciiSameText(FFilteredTopics[std::size_t(row)].TopicId, FCurrentTopic.TopicId))
        ShowTopicFromList(row);
}

void THelpForm::edtHlpSearchChangeTracking()
{
    cmbHlpCategoryItemSelected();
}

void THelpForm::btnHlpClearSearchClick()
{
    {
        TGuard g(FUpdatingUI);
        cmbHlpCategory->setCurrentIndex(0);
        edtHlpSearch->clear();
    }
    RefreshTopicList(FCurrentTopic.TopicId);
}

void THelpForm::btnHlpShortcutsClick()
{
    DisplayTopicById(QLatin1String(Model::Help::KShortcutsTopicId), true);
}

void THelpForm::btnHlpRelatedClick(int ATag)
{
    if (ATag < 0 || ATag > 2)
        return;
    const QString id = FRelatedIds[std::size_t(ATag)];
    if (!id.isEmpty())
        DisplayTopicById(id, true);
}

void THelpForm::btnHlpBackClick()
{
    QString id;
    if (FService->GoBack(id))
        DisplayTopicById(id, false);
}

void THelpForm::btnHlpForwardClick()
{
    QString id;
    if (FService->GoForward(id))
        DisplayTopicById(id, false);
}

void THelpForm::btnHlpDismissSpotlightClick()
{
    FSpotlightControlName.clear();
    FSpotlightLabel.clear();
    FSpotlightDesc.clear();
    recHlpSpotlight->hide();
    LayoutArticle();
}

void THelpForm::chkHlpTrackActiveClick()
{
    Guarded("storing the track flag", [&] {
        if (FAppStorage)
            FAppStorage->SaveSetting(QLatin1String(HW::KTrackSettingKey),
                                     chkHlpTrackActive->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    });
    UpdateTrackTimer();
}

void THelpForm::DisplayTopicById(const QString& ATopicId, bool ARecordHistory, const QString& ASpotlightCtrlName,
                                 const QString& ASpotlightLabel, const QString& ASpotlightDesc)
{
    THelpTopic topic;
    if (!FService->TryGetTopic(ATopicId, topic) &&
        !FService->TryGetTopic(QLatin1String(Model::Help::KWelcomeTopicId), topic))
        return;
    FCurrentTopic = topic;
    FSpotlightControlName = Service::Help::TrimText(ASpotlightCtrlName);
    FSpotlightLabel = Service::Help::TrimText(ASpotlightLabel);
    FSpotlightDesc = Service::Help::TrimText(ASpotlightDesc);
    int row = -1;
    for (std::size_t i = 0; i < FFilteredTopics.size(); ++i)
        if (Service::Help::AsciiSameText(FFilteredTopics[i].TopicId, topic.TopicId))
            row = int(i);
    if (row >= 0) {
        TGuard g(FUpdatingUI);
        lbHlpTopics->setCurrentRow(row);
    } else {
        {
            TGuard g(FUpdatingUI);
            cmbHlpCategory->setCurrentIndex(0);
            edtHlpSearch->clear();
        }
        RefreshTopicList(topic.TopicId);
    }
    RenderCurrentTopic(ARecordHistory);
}

void THelpForm::ApplyContextResult(const THelpContextResult& ACtx, bool ARecordHistory)
{
    FLastTrackedSignature = ACtx.ContextSignature;
    DisplayTopicById(ACtx.TopicId, ARecordHistory, ACtx.SpotlightControlName, ACtx.SpotlightControlLabel,
                     ACtx.SpotlightDescription);
    lblHlpFooterStatus->setText(HW::ContextStatusText(ACtx.BreadcrumbText, FSpotlightControlName));
}

void THelpForm::UpdateHistoryButtons()
{
    btnHlpBack->setEnabled(FService->CanGoBack());
    btnHlpForward->setEnabled(FService->CanGoForward());
}

void THelpForm::RefreshSpotlight()
{
    if (FSpotlightControlName.isEmpty()) {
        recHlpSpotlight->hide();
        return;
    }
    const TThemePalette pal = Model::Theme::GetThemePalette(FIsDark);
    lblHlpSpotlightHdr->setText(HW::SpotlightHeaderText(FSpotlightControlName));
    lblHlpSpotlightBody->setText(HW::SpotlightBodyHtml(Hex(pal.PrimaryText),
                                                       FSpotlightLabel.isEmpty() ? FSpotlightControlName : FSpotlightLabel,
                                                       Hex(pal.SecondaryText), FSpotlightDesc));
    recHlpSpotlight->show();
}

void THelpForm::RenderCurrentTopic(bool ARecordHistory)
{
    if (FCurrentTopic.TopicId.isEmpty())
        return;
    const THelpTopic& t = FCurrentTopic;
    if (ARecordHistory)
        FService->RecordVisit(t.TopicId);
    UpdateHistoryButtons();
    lblHlpContextPill->setToolTip(t.Breadcrumb);
    lblHlpContextPill->setText(t.Breadcrumb);
    lblHlpTopicTitle->setText(t.Title);
    lblHlpTopicSub->setText(t.Subtitle);
    RefreshSpotlight();
    const TThemePalette pal = Model::Theme::GetThemePalette(FIsDark);
    HW::TArticleColors colors;
    colors.Heading = Hex(pal.AccentText);
    colors.Text = Hex(pal.PrimaryText);
    colors.TipText = Hex(pal.SecondaryText);
    colors.Marker = FIsDark ? QStringLiteral("#38BDF8") : QStringLiteral("#2563EB");
    lblHlpArticle->setText(HW::BuildArticleHtml(t, colors));
    scrollHlpArticle->verticalScrollBar()->setValue(0);
    scrollHlpArticle->horizontalScrollBar()->setValue(0);
    RenderComparisonTable();
    LayoutArticle();

    gridHlpControls->clearSelection();
    gridHlpControls->setRowCount(int(t.Controls.size()));
    int spot = -1;
    for (int i = 0; i < int(t.Controls.size()); ++i) {
        const auto& c = t.Controls[std::size_t(i)];
        gridHlpControls->setItem(i, 0, new QTableWidgetItem(c.DisplayLabel));
        gridHlpControls->setItem(i, 1, new QTableWidgetItem(c.ControlName));
        gridHlpControls->setItem(i, 2, new QTableWidgetItem(c.UsageSummary));
        for (int k = 0; k < 3; ++k)
            gridHlpControls->item(i, k)->setToolTip(c.UsageSummary);
        if (spot < 0 && Service::Help::AsciiSameText(c.ControlName, FSpotlightControlName))
            spot = i;
    }
    if (spot >= 0) {
        gridHlpControls->selectRow(spot);
        gridHlpControls->scrollToItem(gridHlpControls->item(spot, 0));
    } else {
        gridHlpControls->scrollToTop();
    }
    lblHlpControlsHdr->setText(QStringLiteral("KEY CONTROLS IN THIS SCREEN (%1)").arg(t.Controls.size()));

    for (std::size_t i = 0; i < 3; ++i) {
        QPushButton* b = btnHlpRel[i];
        if (i < t.Related.size()) {
            b->setText(ButtonCaption(t.Related[i].Caption));
            b->setToolTip(t.Related[i].Caption);
            b->setProperty("tag", int(i));
            FRelatedIds[i] = t.Related[i].TopicId;
            b->show();
        } else {
            FRelatedIds[i].clear();
            b->hide();
        }
    }
    recHlpRelatedBar->setVisible(!t.Related.empty());
    LayoutHelpWindow();
}

void THelpForm::RenderComparisonTable()
{
    const THelpTopic& t = FCurrentTopic;
    if (t.ComparisonHeaders.isEmpty() || t.ComparisonRows.empty()) {
        pnlHlpComparisonBox->hide();
        gridHlpComparison->setRowCount(0);
        return;
    }
    gridHlpComparison->clear();
    gridHlpComparison->setColumnCount(int(t.ComparisonHeaders.size()));
    gridHlpComparison->setHorizontalHeaderLabels(t.ComparisonHeaders);
    gridHlpComparison->setRowCount(int(t.ComparisonRows.size()));
    for (int r = 0; r < int(t.ComparisonRows.size()); ++r) {
        const QStringList& cells = t.ComparisonRows[std::size_t(r)].Cells;
        for (int c = 0; c < gridHlpComparison->columnCount(); ++c)
            gridHlpComparison->setItem(r, c, new QTableWidgetItem(c < cells.size() ? cells.at(c) : QString()));
    }
    lblHlpComparisonHdr->setText(HW::ComparisonHeaderText(t.ComparisonTitle, int(t.ComparisonRows.size())));
    pnlHlpComparisonBox->show();
    SizeComparisonColumns();
}

void THelpForm::SizeComparisonColumns()
{
    if (pnlHlpComparisonBox->isHidden() || gridHlpComparison->columnCount() == 0)
        return;
    const std::vector<int> widths =
        HW::ComparisonColumnWidths(scrollHlpArticle->viewport()->width(), gridHlpComparison->columnCount());
    int total = 0;
    for (int c = 0; c < int(widths.size()); ++c) {
        gridHlpComparison->setColumnWidth(c, widths[std::size_t(c)]);
        total += widths[std::size_t(c)];
    }
    const int headerH = std::max(30, gridHlpComparison->horizontalHeader()->sizeHint().height());
    gridHlpComparison->horizontalHeader()->setFixedHeight(headerH);
    gridHlpComparison->resizeRowsToContents();
    int rowsH = 0;
    for (int r = 0; r < gridHlpComparison->rowCount(); ++r) {
        const int h = std::max(46, gridHlpComparison->rowHeight(r) + 8);
        gridHlpComparison->setRowHeight(r, h);
        rowsH += h;
    }
    const int panelH = headerH + rowsH + 56;
    pnlHlpComparisonBox->resize(total + 18, panelH);
    lblHlpComparisonHdr->setGeometry(12, 8, std::max(200, std::min(total, scrollHlpArticle->viewport()->width() - 40)), 24);
    gridHlpComparison->setGeometry(8, 40, total + 2, headerH + rowsH + 2);
}

void THelpForm::LayoutArticle()
{
    const QSize box = scrollHlpArticle->viewport()->size();
    HW::TArticleInput in;
    in.ScrollBoxWidth = box.width();
    in.ScrollBoxHeight = box.height();
    in.OverviewLength = int(FCurrentTopic.Overview.size());
    for (const QString& s : FCurrentTopic.WorkflowSteps)
        in.StepLengths.push_back(int(s.size()));
    for (const QString& s : FCurrentTopic.TipsAndNotes)
        in.TipLengths.push_back(int(s.size()));
    in.HasComparison = !FCurrentTopic.ComparisonHeaders.isEmpty() && !FCurrentTopic.ComparisonRows.empty();
    const int w = HW::ArticleLabelWidth(box.width());
    // The estimate from the text lengths, but never shorter than the wrapped text
    // really is in this font.
    const int h = std::max(HW::LayoutArticleHeight(in), lblHlpArticle->heightForWidth(w) + 8);
    lblHlpArticle->setGeometry(14, 4, w, h);
    int contentW = std::max(box.width(), w + 28);
    int contentH = h + 8;
    if (in.HasComparison) {
        pnlHlpComparisonBox->show();
        SizeComparisonColumns();
        pnlHlpComparisonBox->move(14, lblHlpArticle->geometry().bottom() + 1 + 12);
        contentW = std::max(contentW, pnlHlpComparisonBox->geometry().right() + 1 + 14);
        contentH = pnlHlpComparisonBox->geometry().bottom() + 1 + 12;
    } else {
        pnlHlpComparisonBox->hide();
    }
    FArticleContent->resize(contentW, std::max(contentH, box.height()));
}

void THelpForm::LayoutHelpWindow()
{
    HW::THelpWindowInput in;
    in.ClientWidth = width();
    in.ReaderCardWidth = pnlHlpReaderCard->width();
    in.ControlsBoxWidth = pnlHlpControlsBox->width();
    in.RelatedCount = 0;
    for (const QString& id : FRelatedIds)
        in.RelatedCount += id.isEmpty() ? 0 : 1;
    const HW::THelpWindowLayout L = HW::LayoutHelpWindow(in);
    recHlpContextPill->setGeometry(L.ContextPill);
    lblHlpContextPill->setGeometry(10, 0, L.ContextPill.width() - 20, L.ContextPill.height());
    // A breadcrumb longer than the pill ends in "..." (the hint has it whole).
    if (!lblHlpContextPill->toolTip().isEmpty())
        lblHlpContextPill->setText(lblHlpContextPill->fontMetrics().elidedText(
            lblHlpContextPill->toolTip(), Qt::ElideRight, lblHlpContextPill->width()));
    lblHlpTitle->setGeometry(16, 7, L.TitleWidth, 26);
    lblHlpSubtitle->setGeometry(16, 33, L.TitleWidth, 18);
    cmbHlpCategory->setGeometry(192, 8, L.CategoryWidth, 30);
    edtHlpSearch->setGeometry(L.Search);
    btnHlpClearSearch->setGeometry(L.ClearSearch);
    btnHlpShortcuts->setGeometry(L.Shortcuts);
    chkHlpTrackActive->setGeometry(L.TrackActive);
    btnHlpDismissSpotlight->setGeometry(L.DismissSpotlight);
    lblHlpSpotlightHdr->setGeometry(12, 6, L.SpotlightHeaderWidth, 22);
    lblHlpSpotlightBody->setGeometry(L.SpotlightBody);
    lblHlpTopicTitle->setGeometry(14, 6, L.ArticleTitleWidth, 24);
    lblHlpTopicSub->setGeometry(14, 30, L.ArticleTitleWidth, 20);
    for (std::size_t i = 0; i < L.RelatedButtons.size() && i < 3; ++i) {
        QPushButton* b = btnHlpRel[i];
        b->setGeometry(L.RelatedButtons[i]);
        // A caption longer than its button ends in "..." (the hint has it whole).
        const QString caption = b->toolTip();
        const QString fitted = b->fontMetrics().elidedText(caption, Qt::ElideRight, L.RelatedButtons[i].width() - 14);
        b->setText(ButtonCaption(fitted));
    }
    // The key-controls box keeps its 166 while the article keeps room above it;
    // a drag of the splitter is the operator's to keep.
    if (!FReaderSplitDragged) {
        const int avail = splitterHlpReader->height() - splitterHlpReader->handleWidth();
        const int box = std::clamp(avail * 3 / 10, std::min(96, avail), 166);
        if (avail > 0 && splitterHlpReader->sizes().value(1) != box) {
            TGuard g(FLayingOut);
            splitterHlpReader->setSizes({avail - box, box});
        }
    }
    for (int c = 0; c < 3; ++c)
        gridHlpControls->setColumnWidth(c, L.ControlColumns[std::size_t(c)]);
    btnHlpClose->setGeometry(L.Close);
    lblHlpFooterStatus->setGeometry(L.Status);
}

// ---- opening and tracking

void THelpForm::OpenForContext(QWidget* AForm, QWidget* ATargetControl, bool AForceModal)
{
    ApplyContextResult(FService->ResolveContext(AForm, ATargetControl), true);
    const bool modal = AForceModal || (AForm && AForm != this && AForm->isModal() && AForm->isVisible());
    if (modal) {
        if (isVisible())
            hide();
        FShownModal = true;
        tmrHlpTrack->stop();
        setWindowModality(Qt::ApplicationModal);
        exec();
        setWindowModality(Qt::NonModal);
        FShownModal = false;
        return;
    }
    show();
    raise();
    activateWindow();
    UpdateTrackTimer();
}

void THelpForm::CheckTrackedContextNow()
{
    tmrHlpTrackTimer();
}

void THelpForm::tmrHlpTrackTimer()
{
    if (!isVisible() || !chkHlpTrackActive->isChecked() || FShownModal)
        return;
    QWidget* w = OnQueryActiveForm ? OnQueryActiveForm() : QApplication::activeWindow();
    if (!w || w == this || !w->isVisible())
        return;
    const THelpContextResult ctx = FService->ResolveContext(w, nullptr);
    if (!ctx.ContextSignature.isEmpty() && ctx.ContextSignature != FLastTrackedSignature)
        ApplyContextResult(ctx, true);
}

void THelpForm::showEvent(QShowEvent* AEvent)
{
    QDialog::showEvent(AEvent);
    ApplyTheme(FIsDark);
    LayoutHelpWindow();
    LayoutArticle();
    UpdateTrackTimer();
}

void THelpForm::hideEvent(QHideEvent* AEvent)
{
    tmrHlpTrack->stop();
    QDialog::hideEvent(AEvent);
}

void THelpForm::resizeEvent(QResizeEvent* AEvent)
{
    QDialog::resizeEvent(AEvent);
    LayoutHelpWindow();
    LayoutArticle();
}

void THelpForm::keyPressEvent(QKeyEvent* AEvent)
{
    if (AEvent->key() == Qt::Key_Escape) {
        AEvent->accept();
        reject();
        return;
    }
    QDialog::keyPressEvent(AEvent);
}

// ---- theme

void THelpForm::ApplyTheme(bool AIsDark)
{
    FIsDark = AIsDark;
    const TThemePalette pal = Model::Theme::GetThemePalette(AIsDark);
    ::Theme::Manager::ApplyToolWindowPalette(this, pal, AIsDark);
    setAutoFillBackground(true);
    const QColor cardBorder = AIsDark ? QColor(0x33, 0x41, 0x55) : QColor(0x94, 0xA3, 0xB8);
    recHlpBanner->SetColors(Color(pal.HeaderBackground), Color(pal.HeaderBorder));
    recHlpContextPill->SetColors(Color(pal.SelectionFill), Color(pal.SelectionBorder));
    recHlpToolbar->SetColors(Color(pal.PanelBackground), Color(pal.DividerLine));
    recHlpFooter->SetColors(Color(pal.PanelBackground), Color(pal.DividerLine));
    pnlHlpTopicsCard->SetColors(Color(pal.CardBackground), cardBorder);
    pnlHlpReaderCard->SetColors(Color(pal.CardBackground), cardBorder);
    for (View::TShapePanel* p : {recHlpTopicsHdr, recHlpArticleHdr, recHlpRelatedBar})
        p->SetColors(Color(pal.SubtleSurface), Color(pal.SubtleSurface));
    recHlpSpotlight->SetColors(AIsDark ? QColor(0x0C, 0x2D, 0x48) : QColor(0xE0, 0xF2, 0xFE),
                               AIsDark ? QColor(0x38, 0xBD, 0xF8) : QColor(0x02, 0x84, 0xC7));
    for (View::TShapePanel* p : {pnlHlpControlsBox, pnlHlpComparisonBox})
        p->SetColors(Color(pal.PanelBackground), Color(pal.DividerLine));

    const auto label = [](QLabel* ALabel, const QColor& AColor, double ASize, bool ABold) {
        ALabel->setFont(::Theme::Manager::UiFont(ASize, ABold));
        ALabel->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(AColor.name()));
    };
    label(lblHlpTitle, Color(pal.TitleText), 15, true);
    label(lblHlpSubtitle, Color(pal.SubtitleText), 11.5, false);
    label(lblHlpContextPill, Color(pal.SelectionText), 10.5, true);
    label(lblHlpTopicsHdr, Color(pal.AccentText), 11, true);
    label(lblHlpTopicTitle, Color(pal.PrimaryText), 14, true);
    label(lblHlpTopicSub, Color(pal.SecondaryText), 11.5, false);
    label(lblHlpRelatedTitle, Color(pal.AccentText), 10.5, true);
    label(lblHlpSpotlightHdr, AIsDark ? QColor(0x38, 0xBD, 0xF8) : Color(pal.AccentText), 10.5, true);
    label(lblHlpSpotlightBody, Color(pal.PrimaryText), 11.5, false);
    label(lblHlpArticle, Color(pal.PrimaryText), 12, false);
    label(lblHlpControlsHdr, Color(pal.AccentText), 10.5, true);
    label(lblHlpComparisonHdr, Color(pal.AccentText), 10.5, true);
    label(lblHlpFooterStatus, Color(pal.SecondaryText), 11, false);
    chkHlpTrackActive->setFont(::Theme::Manager::UiFont(11.5, true));
    chkHlpTrackActive->setStyleSheet(
        QStringLiteral("QCheckBox { color: %1; background: transparent; }").arg(Hex(pal.PrimaryText)));

    const QString button =
        QStringLiteral("QPushButton { background: %1; border: 1px solid %2; border-radius: 6px; color: %6; padding: 0 6px; }"
                       "QPushButton:hover { background: %3; border-color: %4; }"
                       "QPushButton:pressed { background: %5; border-color: %7; }"
                       "QPushButton:disabled { background: %8; border-color: %9; color: %10; }")
            .arg(Hex(pal.SecondaryButtonFill), Hex(pal.SecondaryButtonBorder), Hex(pal.SecondaryButtonHover),
                 Hex(pal.SecondaryButtonHoverBorder), Hex(pal.SecondaryButtonDown), Hex(pal.SecondaryButtonText),
                 Hex(pal.PrimaryButtonFill), Hex(pal.DisabledFill), Hex(pal.DisabledBorder), Hex(pal.DisabledText));
    for (QPushButton* b : {btnHlpBack, btnHlpForward, btnHlpClearSearch, btnHlpShortcuts, btnHlpDismissSpotlight,
                           btnHlpRel[0], btnHlpRel[1], btnHlpRel[2], btnHlpClose}) {
        b->setFont(::Theme::Manager::UiFont(11.5, true));
        b->setStyleSheet(button);
    }
    ::Theme::Manager::ApplyModernComboStyle(cmbHlpCategory, AIsDark);
    ::Theme::Manager::ApplyModernEditStyle(edtHlpSearch, AIsDark, 12, false);

    const QString splitter =
        QStringLiteral("QSplitter::handle { background: %1; } QSplitter::handle:hover { background: %2; }"
                       "QSplitter::handle:pressed { background: %3; }")
            .arg(Hex(pal.WindowBackground), Hex(pal.DividerLine), Hex(pal.PrimaryButtonFill));
    splitterHlp->setStyleSheet(splitter);
    splitterHlpReader->setStyleSheet(
        QStringLiteral("QSplitter::handle { background: %1; } QSplitter::handle:hover { background: %2; }")
            .arg(Hex(pal.CardBackground), Hex(pal.DividerLine)));

    const QString scroll =
        ::Theme::Manager::SlimScrollBarStyleSheet(pal.SubtleSurface, pal.MutedText);
    lbHlpTopics->setStyleSheet(QStringLiteral("QListWidget { background: %1; border: none; outline: none; }")
                                   .arg(Hex(pal.CardBackground)) +
                               scroll);
    static_cast<TTopicDelegate*>(lbHlpTopics->itemDelegate())->Palette = pal;
    scrollHlpArticle->setStyleSheet(QStringLiteral("QScrollArea { background: %1; border: none; }").arg(Hex(pal.CardBackground)) +
                                    scroll);
    scrollHlpArticle->viewport()->setStyleSheet(QStringLiteral("background: %1;").arg(Hex(pal.CardBackground)));
    FArticleContent->setStyleSheet(QStringLiteral("QWidget#lytHlpArticleContent { background: %1; }").arg(Hex(pal.CardBackground)));
    for (QTableWidget* g : {gridHlpControls, gridHlpComparison}) {
        const bool wrap = g == gridHlpComparison;
        g->setFont(::Theme::Manager::UiFont(wrap ? 10.8 : 11.2));
        g->horizontalHeader()->setFont(::Theme::Manager::UiFont(11, true));
        g->setStyleSheet(
            QStringLiteral("QTableWidget { background: %1; alternate-background-color: %6; color: %2; gridline-color: %3; "
                           "border: none; selection-background-color: %4; selection-color: %5; }"
                           "QHeaderView::section { background: %6; color: %7; border: none; border-right: 1px solid %3; "
                           "border-bottom: 1px solid %3; padding: 0 6px; }"
                           "QTableWidget::item { padding: 2px 4px; }"
                           "QTableWidget::item:selected { background: %4; color: %5; }") .arg(Hex(pal.CardBackground), Hex(pal.PrimaryText), Hex(pal.DividerLine), Hex(pal.SelectionFill),
                     Hex(pal.SelectionText), Hex(pal.SubtleSurface), Hex(pal.SecondaryText)) +
            scroll);
    }
    if (isVisible())
        ::Theme::Manager::ApplyDarkTitleBar(this, AIsDark);
    // Refill the list and re-render without recording a visit.
    RefreshTopicList(FCurrentTopic.TopicId);
    RenderCurrentTopic(false);
}

} // namespace View::Help

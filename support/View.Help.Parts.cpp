/*
 * Builds and drives the two halves of a help window: a tool bar with a filtered topic list, and a
 * reader showing one topic as an article with an optional comparison table, related links and a
 * controls grid. User actions leave through the Handlers callbacks; the owner answers by calling
 * Refresh, Render, Layout and ApplyTheme, so neither half calls the other. The browse half keeps
 * the filtered topics in list order, so a row number is also an index into them. FUpdating mutes
 * callbacks while code changes the widgets, and FLayingOut separates splitter moves made by code
 * from a drag. Sizes come from outside: resize hooks report a change, and the owner passes the
 * computed layout back in.
 */
#include "View.Help.Parts.h"

#include "Service.Help.h"
#include "Theme.Manager.h"
#include "View.ShapePanel.h"
#include "View.ToolWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace View::Help {
using View::ToolWindow::NewButton;
using View::ToolWindow::TButtonKeys;

using Model::Theme::TAlphaColor;
using Model::Theme::TThemePalette;
namespace HW = Model::HelpWindow;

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
    // Works on a copy because replace edits the string in place. "Rig & CAT" becomes "Rig && CAT",
    // which the button paints with one "&".
    QString r = AText;
    return r.replace(u'&', QStringLiteral("&&"));
}

// Calls back on every resize of the watched widget.
class TResizeHook final : public QObject
{
public:
    // The hook is a child of the widget it watches, so it is deleted with that widget and the
    // caller keeps no pointer to it. Whatever the callback captures must stay valid for as long.
    TResizeHook(QWidget* AWatched, std::function<void()> AOnResize) : QObject(AWatched), FOnResize(std::move(AOnResize))
    {
        AWatched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override
    {
        // A resize event arrives after the widget has its new geometry, so the callback can read
        // the new size. The event is then passed on, not swallowed.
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
    // A starting palette, replaced by THelpBrowsePart::ApplyTheme.
    TThemePalette Palette = Model::Theme::GetThemePalette(true);

    void paint(QPainter* APainter, const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override
    {
        // The view uses one painter for its rows, so pen, font and render hints must be put back
        // by the restore at the end.
        APainter->save();
        APainter->setRenderHint(QPainter::Antialiasing, true);
        const bool selected = AOption.state.testFlag(QStyle::State_Selected);
        // The half pixels put the 1 pixel outline on whole pixels. A row 200 by 46 at 0,0 gives a
        // frame from 4.5,2.5 to 195.5,43.5, whose left line covers x 4 to 5.
        const QRectF r = QRectF(AOption.rect).adjusted(4.5, 2.5, -4.5, -2.5);
        QPainterPath path;
        path.addRoundedRect(r, 6, 6);
        APainter->fillPath(path, Color(selected ? Palette.SelectionFill : Palette.CardBackground));
        APainter->setPen(QPen(Color(selected ? Palette.SelectionBorder : Palette.DividerLine), 1));
        APainter->drawPath(path);
        // In a 46 pixel row the frame is 41 high and this text area 33, so title and category get
        // 16.5 each.
        const QRectF text = r.adjusted(10, 4, -8, -4);
        APainter->setPen(Color(selected ? Palette.SelectionText : Palette.PrimaryText));
        const QFont title = ::Theme::Manager::UiFont(11.5, true);
        APainter->setFont(title);
        // The title is shortened with the metrics of the bold font it is drawn in; other metrics
        // would cut it too early or too late.
        const QFontMetricsF fm(title);
        const QString t = fm.elidedText(AIndex.data(Qt::DisplayRole).toString(), Qt::ElideRight, text.width());
        APainter->drawText(QRectF(text.left(), text.top(), text.width(), text.height() / 2), Qt::AlignLeft | Qt::AlignVCenter, t);
        const QFont small = ::Theme::Manager::UiFont(9.5, false);
        APainter->setFont(small);
        APainter->setPen(Color(selected ? Palette.SelectionText : Palette.MutedText));
        // The category comes from the extra role that Refresh fills for each item; the two must
        // use the same role number.
        APainter->drawText(QRectF(text.left(), text.center().y(), text.width(), text.height() / 2),
                           Qt::AlignLeft | Qt::AlignVCenter, AIndex.data(Qt::UserRole + 1).toString());
        APainter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override
    {
        // The fixed height is what lets the list treat its rows as uniform, and paint splits its
        // text area on the same height.
        return QSize(QStyledItemDelegate::sizeHint(AOption, AIndex).width(), 46);
    }
};

// The guard: restores the previous state, so nested uses keep it set.
class TGuard
{
public:
    // The old value is taken in the initializer list, before the body sets the flag. With a guard
    // inside a guard, the inner one remembers true and leaves true behind, and the outer one
    // brings back false.
    explicit TGuard(bool& AFlag) : FFlag(AFlag), FOld(AFlag) { FFlag = true; }
    ~TGuard() { FFlag = FOld; }
    // A copy would write the old value back a second time, possibly while another guard still
    // needs the flag set.
    TGuard(const TGuard&) = delete;
    TGuard& operator=(const TGuard&) = delete;

private:
    bool& FFlag;
    bool FOld;
};

// Plain text is the default so that a title containing "<" or "&" is shown as written; labels that
// receive HTML ask for rich text.
QLabel* MakeLabel(const QString& AName, const QString& AText, QWidget* AParent, Qt::TextFormat AFormat = Qt::PlainText)
{
    auto* l = new QLabel(AText, AParent);
    l->setObjectName(AName);
    l->setTextFormat(AFormat);
    return l;
}

void StyleLabel(QLabel* ALabel, const QColor& AColor, double ASize, bool ABold)
{
    ALabel->setFont(::Theme::Manager::UiFont(ASize, ABold));
    // QColor::name gives "#rrggbb" without alpha, so a translucent colour comes out opaque here.
    ALabel->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(AColor.name()));
}

// A card of the window's: rounded, without a border drawn by a style.
View::TShapePanel* NewCard(const char* AName, QWidget* AParent)
{
    return new View::TShapePanel(QString::fromLatin1(AName), View::TShapePanel::TShape::Card, AParent);
}

} // namespace

// Shared by both parts. The markers are numbered by argument, not by place in the sheet: %6 is the
// text colour and %7 the border while pressed. All arguments are filled in one call, and %10 is
// read as marker ten, not as %1 followed by a zero.
void StyleHelpButton(QPushButton* AButton, const TThemePalette& APalette)
{
    const TThemePalette& pal = APalette;
    AButton->setFont(::Theme::Manager::UiFont(11.5, true));
    AButton->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; border: 1px solid %2; border-radius: 6px; color: %6; padding: 0 6px; }"
                       "QPushButton:hover { background: %3; border-color: %4; }"
                       "QPushButton:pressed { background: %5; border-color: %7; }"
                       "QPushButton:disabled { background: %8; border-color: %9; color: %10; }")
            .arg(Hex(pal.SecondaryButtonFill), Hex(pal.SecondaryButtonBorder), Hex(pal.SecondaryButtonHover),
                 Hex(pal.SecondaryButtonHoverBorder), Hex(pal.SecondaryButtonDown), Hex(pal.SecondaryButtonText),
                 Hex(pal.PrimaryButtonFill), Hex(pal.DisabledFill), Hex(pal.DisabledBorder), Hex(pal.DisabledText)));
}

// ---- tool bar and topics

THelpBrowsePart::THelpBrowsePart(QWidget* AWindow, QSplitter* ASplitter)
{
    // Both builders must run before Wire, which connects the widgets they create. The categories
    // are added last, under the guard, because filling an empty combo box moves its index and
    // would otherwise raise FilterChanged.
    BuildToolbar(AWindow);
    BuildTopicsCard(ASplitter);
    Wire();
    TGuard g(FUpdating);
    cmbHlpCategory->addItems(Model::Help::GetHelpCategories());
    cmbHlpCategory->setCurrentIndex(0);
}

QWidget* THelpBrowsePart::Toolbar() const
{
    return recHlpToolbar;
}

// Places only the controls with fixed positions; the search box, Clear, Shortcuts and the check
// box get their geometry from Layout.
void THelpBrowsePart::BuildToolbar(QWidget* AWindow)
{
    recHlpToolbar = new View::TShapePanel(QStringLiteral("recHlpToolbar"), View::TShapePanel::TShape::Bar, AWindow);
    recHlpToolbar->setFixedHeight(46);
    btnHlpBack = NewButton(recHlpToolbar, QStringLiteral("btnHlpBack"), QStringLiteral("< Back"), TButtonKeys::Pointer);
    btnHlpForward =
        NewButton(recHlpToolbar, QStringLiteral("btnHlpForward"), QStringLiteral("Next >"), TButtonKeys::Pointer);
    // Both stay off until SetHistory reports that there is somewhere to go.
    btnHlpBack->setEnabled(false);
    btnHlpForward->setEnabled(false);
    btnHlpBack->setGeometry(10, 8, 84, 30);
    btnHlpForward->setGeometry(100, 8, 84, 30);
    cmbHlpCategory = new QComboBox(recHlpToolbar);
    cmbHlpCategory->setObjectName(QStringLiteral("cmbHlpCategory"));
    cmbHlpCategory->setGeometry(192, 8, 184, 30);
    // The drop-down list may be wider than the 184 pixel box, so longer category names can be read
    // in it.
    cmbHlpCategory->view()->setMinimumWidth(250);
    edtHlpSearch = new QLineEdit(recHlpToolbar);
    edtHlpSearch->setObjectName(QStringLiteral("edtHlpSearch"));
    edtHlpSearch->setPlaceholderText(QStringLiteral("Search help topics, WSJT-X, SSTV, CAT, controls..."));
    btnHlpClearSearch =
        NewButton(recHlpToolbar, QStringLiteral("btnHlpClearSearch"), QStringLiteral("Clear"), TButtonKeys::Pointer);
    btnHlpShortcuts =
        NewButton(recHlpToolbar, QStringLiteral("btnHlpShortcuts"), QStringLiteral("Shortcuts"), TButtonKeys::Pointer);
    chkHlpTrackActive = new QCheckBox(QStringLiteral("Track Active Screen"), recHlpToolbar);
    chkHlpTrackActive->setObjectName(QStringLiteral("chkHlpTrackActive"));
    // Set before Wire connects the toggled signal, so the initial state raises no TrackToggled.
    chkHlpTrackActive->setChecked(true);
    // Without a focus policy a click on the check box leaves the keyboard where it was, for
    // example in the search box.
    chkHlpTrackActive->setFocusPolicy(Qt::NoFocus);
}

void THelpBrowsePart::BuildTopicsCard(QSplitter* ASplitter)
{
    // A widget created with a splitter as its parent becomes its next pane, so the order in which
    // the parts are constructed decides which card comes first.
    pnlHlpTopicsCard = NewCard("pnlHlpTopicsCard", ASplitter);
    pnlHlpTopicsCard->setMinimumWidth(220);
    auto* topics = new QVBoxLayout(pnlHlpTopicsCard);
    topics->setContentsMargins(1, 1, 1, 6);
    topics->setSpacing(4);
    recHlpTopicsHdr = NewCard("recHlpTopicsHdr", pnlHlpTopicsCard);
    recHlpTopicsHdr->setFixedHeight(34);
    auto* th = new QHBoxLayout(recHlpTopicsHdr);
    th->setContentsMargins(12, 0, 8, 0);
    lblHlpTopicsHdr = MakeLabel(QStringLiteral("lblHlpTopicsHdr"), QStringLiteral("HELP TOPICS"), recHlpTopicsHdr);
    th->addWidget(lblHlpTopicsHdr);
    topics->addWidget(recHlpTopicsHdr);
    lbHlpTopics = new QListWidget(pnlHlpTopicsCard);
    lbHlpTopics->setObjectName(QStringLiteral("lbHlpTopics"));
    // The list does not take ownership of a delegate, so the parent argument is what frees it.
    // ApplyTheme casts this delegate back to its concrete type.
    lbHlpTopics->setItemDelegate(new TTopicDelegate(lbHlpTopics));
    lbHlpTopics->setUniformItemSizes(true);
    lbHlpTopics->setFrameShape(QFrame::NoFrame);
    lbHlpTopics->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    topics->addWidget(lbHlpTopics, 1);
}

// Handlers are optional: an empty one makes the action do nothing instead of throwing.
void THelpBrowsePart::Raise(const std::function<void()>& AHandler) const
{
    if (AHandler)
        AHandler();
}

void THelpBrowsePart::Wire()
{
    // The tool bar is the context object, so these connections, the topic list's included, end
    // when it is destroyed. The lambdas hold the part itself, which must therefore stay alive
    // while the widgets can still send signals.
    QObject* ctx = recHlpToolbar;
    // The handler is looked up at the click, not at the connection, so the owner may set or
    // replace it after construction.
    QObject::connect(btnHlpBack, &QPushButton::clicked, ctx, [this] { Raise(Handlers.Back); });
    QObject::connect(btnHlpForward, &QPushButton::clicked, ctx, [this] { Raise(Handlers.Forward); });
    QObject::connect(btnHlpShortcuts, &QPushButton::clicked, ctx, [this] { Raise(Handlers.Shortcuts); });
    QObject::connect(btnHlpClearSearch, &QPushButton::clicked, ctx, [this] {
        // Resetting quietly first means the combo box and the search box raise no FilterChanged of
        // their own; the owner gets one FilterCleared once both are reset.
        ResetFilterQuietly();
        Raise(Handlers.FilterCleared);
    });
    QObject::connect(cmbHlpCategory, &QComboBox::currentIndexChanged, ctx, [this] {
        if (!FUpdating)
            Raise(Handlers.FilterChanged);
    });
    QObject::connect(edtHlpSearch, &QLineEdit::textChanged, ctx, [this] {
        if (!FUpdating)
            Raise(Handlers.FilterChanged);
    });
    QObject::connect(chkHlpTrackActive, &QCheckBox::toggled, ctx, [this] {
        if (!FUpdating)
            Raise(Handlers.TrackToggled);
    });
    // The row is an index into the filtered topics of the last Refresh. Selections made by Refresh
    // or SelectQuietly do not arrive here.
    QObject::connect(lbHlpTopics, &QListWidget::currentRowChanged, ctx, [this](int ARow) {
        if (!FUpdating && Handlers.TopicPicked)
            Handlers.TopicPicked(ARow);
    });
}

// Rebuilds the list from the current category and search text, then selects the wanted topic. No
// TopicPicked is raised, so a caller that wants to show the result must read CurrentRow
// afterwards.
void THelpBrowsePart::Refresh(const Service::Help::THelpService& AService, const QString& ASelectId)
{
    const int ci = cmbHlpCategory->currentIndex();
    // With no valid index in the combo box the filter falls back to all categories.
    const QString category =
        ci >= 0 && ci < cmbHlpCategory->count() ? cmbHlpCategory->itemText(ci) : QLatin1String(Model::Help::KAllCategories);
    FFiltered = AService.FilterTopics(category, edtHlpSearch->text().trimmed());
    lblHlpTopicsHdr->setText(QStringLiteral("HELP TOPICS (%1)").arg(FFiltered.size()));
    // Clearing the list, adding items and setting the row can each change the current row, and the
    // handler would see rows of a half-built list.
    TGuard g(FUpdating);
    lbHlpTopics->clear();
    int select = -1;
    for (std::size_t i = 0; i < FFiltered.size(); ++i) {
        const THelpTopic& t = FFiltered[i];
        // Creating the item with the list as parent appends it and gives the list ownership, which
        // keeps row i equal to index i of the filtered topics.
        auto* item = new QListWidgetItem(t.Title, lbHlpTopics);
        item->setData(Qt::UserRole, t.TopicId);
        item->setData(Qt::UserRole + 1, t.Category);
        item->setToolTip(t.Title);
        if (select < 0 && Service::Help::AsciiSameText(t.TopicId, ASelectId))
            select = int(i);
    }
    // If the wanted topic was filtered out the first row is taken. An empty result leaves -1,
    // which gives the list no current row.
    if (select < 0 && !FFiltered.empty())
        select = 0;
    lbHlpTopics->setCurrentRow(select);
}

int THelpBrowsePart::CurrentRow() const
{
    return lbHlpTopics->currentRow();
}

// Selects a topic without raising TopicPicked. Returns false, with the selection untouched, when
// the current filter does not contain the topic; the caller can then reset the filter and refresh.
bool THelpBrowsePart::SelectQuietly(const QString& ATopicId)
{
    int row = -1;
    for (std::size_t i = 0; i < FFiltered.size(); ++i)
        if (Service::Help::AsciiSameText(FFiltered[i].TopicId, ATopicId))
            row = int(i);
    if (row < 0)
        return false;
    TGuard g(FUpdating);
    lbHlpTopics->setCurrentRow(row);
    return true;
}

// Resets the inputs only. The list still shows the old result until Refresh runs.
void THelpBrowsePart::ResetFilterQuietly()
{
    TGuard g(FUpdating);
    cmbHlpCategory->setCurrentIndex(0);
    edtHlpSearch->clear();
}

void THelpBrowsePart::SetHistory(bool ACanGoBack, bool ACanGoForward)
{
    btnHlpBack->setEnabled(ACanGoBack);
    btnHlpForward->setEnabled(ACanGoForward);
}

bool THelpBrowsePart::TrackActive() const
{
    return chkHlpTrackActive->isChecked();
}

// Shows a state decided elsewhere without sending TrackToggled back to the one who set it.
void THelpBrowsePart::ShowTrackActive(bool AOn)
{
    TGuard g(FUpdating);
    chkHlpTrackActive->setChecked(AOn);
}

// Back and Next keep the places given in BuildToolbar; the combo box repeats its left, top and
// height from there and takes only its width from the layout.
void THelpBrowsePart::Layout(const HW::THelpWindowLayout& L)
{
    cmbHlpCategory->setGeometry(192, 8, L.CategoryWidth, 30);
    edtHlpSearch->setGeometry(L.Search);
    btnHlpClearSearch->setGeometry(L.ClearSearch);
    btnHlpShortcuts->setGeometry(L.Shortcuts);
    chkHlpTrackActive->setGeometry(L.TrackActive);
}

void THelpBrowsePart::ApplyTheme(const TThemePalette& APalette, bool AIsDark)
{
    const TThemePalette& pal = APalette;
    const QColor cardBorder = AIsDark ? QColor(0x33, 0x41, 0x55) : QColor(0x94, 0xA3, 0xB8);
    recHlpToolbar->SetColors(Color(pal.PanelBackground), Color(pal.DividerLine));
    pnlHlpTopicsCard->SetColors(Color(pal.CardBackground), cardBorder);
    // Fill and border share one colour, so the header strip shows no outline.
    recHlpTopicsHdr->SetColors(Color(pal.SubtleSurface), Color(pal.SubtleSurface));
    StyleLabel(lblHlpTopicsHdr, Color(pal.AccentText), 11, true);
    chkHlpTrackActive->setFont(::Theme::Manager::UiFont(11.5, true));
    chkHlpTrackActive->setStyleSheet(
        QStringLiteral("QCheckBox { color: %1; background: transparent; }").arg(Hex(pal.PrimaryText)));
    for (QPushButton* b : {btnHlpBack, btnHlpForward, btnHlpClearSearch, btnHlpShortcuts})
        StyleHelpButton(b, pal);
    ::Theme::Manager::ApplyModernComboStyle(cmbHlpCategory, AIsDark);
    ::Theme::Manager::ApplyModernEditStyle(edtHlpSearch, AIsDark, 12, false);
    // A style sheet replaces the previous one as a whole, so the scroll bar rules have to be
    // joined to the list's own rules.
    const QString scroll = ::Theme::Manager::SlimScrollBarStyleSheet(pal.SubtleSurface, pal.MutedText);
    lbHlpTopics->setStyleSheet(
        QStringLiteral("QListWidget { background: %1; border: none; outline: none; }").arg(Hex(pal.CardBackground)) + scroll);
    // The cast holds because BuildTopicsCard installs exactly this delegate type; a different
    // delegate there needs a change here too.
    static_cast<TTopicDelegate*>(lbHlpTopics->itemDelegate())->Palette = pal;
}

// ---- reader

THelpReaderPart::THelpReaderPart(QSplitter* ASplitter)
{
    // SetupGrids and Wire use the grids, buttons, splitter and viewport directly, so Build must
    // have created them all first.
    Build(ASplitter);
    SetupGrids();
    Wire();
}

// Stacks the spotlight strip, the title strip and a vertical splitter. Pane 0 holds the article
// with its related bar and pane 1 the controls box; Layout relies on that order when it sets the
// sizes.
void THelpReaderPart::Build(QSplitter* ASplitter)
{
    pnlHlpReaderCard = NewCard("pnlHlpReaderCard", ASplitter);
    auto* reader = new QVBoxLayout(pnlHlpReaderCard);
    reader->setContentsMargins(6, 6, 6, 6);
    reader->setSpacing(6);
    recHlpSpotlight = NewCard("recHlpSpotlight", pnlHlpReaderCard);
    recHlpSpotlight->setFixedHeight(68);
    // Hidden until RefreshSpotlight is given a control; a hidden widget takes no room in the
    // layout, so the article moves up.
    recHlpSpotlight->hide();
    lblHlpSpotlightHdr =
        MakeLabel(QStringLiteral("lblHlpSpotlightHdr"), QStringLiteral("SELECTED CONTROL SPOTLIGHT"), recHlpSpotlight);
    btnHlpDismissSpotlight = NewButton(recHlpSpotlight, QStringLiteral("btnHlpDismissSpotlight"),
                                       QStringLiteral("Dismiss"), TButtonKeys::Pointer);
    lblHlpSpotlightBody = MakeLabel(QStringLiteral("lblHlpSpotlightBody"), QString(), recHlpSpotlight, Qt::RichText);
    lblHlpSpotlightBody->setWordWrap(true);
    lblHlpSpotlightBody->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    reader->addWidget(recHlpSpotlight);

    recHlpArticleHdr = NewCard("recHlpArticleHdr", pnlHlpReaderCard);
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
    // Creates the scroll area that the next line adds to the layout, so the two cannot be swapped.
    BuildArticle(upper);
    up->addWidget(scrollHlpArticle, 1);
    BuildRelatedBar(upper);
    up->addWidget(recHlpRelatedBar);
    BuildControlsBox();
    // Extra height goes to the article, while the controls box keeps its size as far as it can.
    splitterHlpReader->setStretchFactor(0, 1);
    splitterHlpReader->setStretchFactor(1, 0);
    splitterHlpReader->setSizes({400, 166});
}

void THelpReaderPart::BuildArticle(QWidget* AUpper)
{
    scrollHlpArticle = new QScrollArea(AUpper);
    scrollHlpArticle->setObjectName(QStringLiteral("scrollHlpArticle"));
    scrollHlpArticle->setFrameShape(QFrame::NoFrame);
    // The scroll area must not resize its content, because LayoutArticle sets that size itself,
    // and a table wider than the view depends on it to scroll sideways.
    scrollHlpArticle->setWidgetResizable(false);
    // Created without a parent; setWidget at the end hands it to the scroll area, which then owns
    // it.
    FArticleContent = new QWidget;
    FArticleContent->setObjectName(QStringLiteral("lytHlpArticleContent"));
    lblHlpArticle = MakeLabel(QStringLiteral("lblHlpArticle"), QString(), FArticleContent, Qt::RichText);
    lblHlpArticle->setWordWrap(true);
    lblHlpArticle->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblHlpArticle->setTextInteractionFlags(Qt::TextSelectableByMouse);
    pnlHlpComparisonBox = NewCard("pnlHlpComparisonBox", FArticleContent);
    pnlHlpComparisonBox->hide();
    lblHlpComparisonHdr =
        MakeLabel(QStringLiteral("lblHlpComparisonHdr"), QStringLiteral("DETAILED COMPARISON TABLE"), pnlHlpComparisonBox);
    gridHlpComparison = new QTableWidget(pnlHlpComparisonBox);
    gridHlpComparison->setObjectName(QStringLiteral("gridHlpComparison"));
    scrollHlpArticle->setWidget(FArticleContent);
}

void THelpReaderPart::BuildRelatedBar(QWidget* AUpper)
{
    recHlpRelatedBar = NewCard("recHlpRelatedBar", AUpper);
    recHlpRelatedBar->setFixedHeight(34);
    lblHlpRelatedTitle = MakeLabel(QStringLiteral("lblHlpRelatedTitle"), QStringLiteral("SEE ALSO:"), recHlpRelatedBar);
    lblHlpRelatedTitle->setGeometry(12, 4, 78, 26);
    for (int i = 0; i < 3; ++i) {
        btnHlpRel[std::size_t(i)] = NewButton(recHlpRelatedBar, QStringLiteral("btnHlpRel%1").arg(i + 1),
                                              QStringLiteral("Related %1").arg(i + 1), TButtonKeys::Pointer);
        // The tag is the button's index into the related topic ids, which the click handler reads
        // back.
        btnHlpRel[std::size_t(i)]->setProperty("tag", i);
    }
}

void THelpReaderPart::BuildControlsBox()
{
    pnlHlpControlsBox = NewCard("pnlHlpControlsBox", splitterHlpReader);
    // The same 96 is the lower bound Layout uses when it divides the splitter.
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
}

// Sets what does not depend on the topic. The column widths here are starting values that Layout
// replaces.
void THelpReaderPart::SetupGrids()
{
    gridHlpControls->setColumnCount(3);
    gridHlpControls->setHorizontalHeaderLabels(
        {QStringLiteral("Control"), QStringLiteral("Control ID"), QStringLiteral("Purpose & Operating Usage")});
    gridHlpControls->setColumnWidth(0, 180);
    gridHlpControls->setColumnWidth(1, 150);
    gridHlpControls->setColumnWidth(2, 370);
    gridHlpControls->verticalHeader()->setDefaultSectionSize(27);
    // Usage text stays on one line and may be cut off; RenderControls puts the whole text in the
    // tooltips.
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
    // The comparison grid is sized to its full content and scrolls with the article, so it needs
    // no scroll bars of its own.
    gridHlpComparison->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    gridHlpComparison->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void THelpReaderPart::Wire()
{
    QObject* ctx = pnlHlpReaderCard;
    QObject::connect(btnHlpDismissSpotlight, &QPushButton::clicked, ctx, [this] {
        if (Handlers.DismissSpotlight)
            Handlers.DismissSpotlight();
    });
    // One handler shape serves the three buttons; the tag picks the id at the time of the click,
    // so the connections survive a change of topic.
    for (QPushButton* b : btnHlpRel)
        QObject::connect(b, &QPushButton::clicked, ctx, [this, b] {
            const int tag = b->property("tag").toInt();
            if (tag < 0 || tag > 2)
                return;
            // A copy, because opening the topic may lead to RenderRelated, which overwrites the
            // stored ids while the handler still uses its argument.
            const QString id = FRelatedIds[std::size_t(tag)];
            if (!id.isEmpty() && Handlers.OpenRelated)
                Handlers.OpenRelated(id);
        });
    // Remembers that the operator moved the handle, after which Layout stops choosing the split.
    // Moves made by Layout itself are excluded by the flag.
    QObject::connect(splitterHlpReader, &QSplitter::splitterMoved, ctx, [this] {
        if (!FLayingOut)
            FSplitDragged = true;
    });
    for (QWidget* w : {static_cast<QWidget*>(pnlHlpReaderCard), static_cast<QWidget*>(pnlHlpControlsBox),
                       static_cast<QWidget*>(splitterHlpReader), static_cast<QWidget*>(recHlpRelatedBar),
                       static_cast<QWidget*>(recHlpSpotlight), scrollHlpArticle->viewport()})
        new TResizeHook(w, [this, w] {
            if (Handlers.Resized)
                Handlers.Resized(w == scrollHlpArticle->viewport());
        });
}

// Fills the whole reader for one topic. The order matters for the article: its text and the
// comparison table must be in place before LayoutArticle measures them.
void THelpReaderPart::Render(const THelpTopic& ATopic, const THelpSpotlight& ASpotlight, bool AIsDark)
{
    const THelpTopic& t = ATopic;
    lblHlpTopicTitle->setText(t.Title);
    lblHlpTopicSub->setText(t.Subtitle);
    RefreshSpotlight(ASpotlight, AIsDark);
    // These colours are written into the article's HTML, so ApplyTheme alone does not change them;
    // after a theme change the topic has to be rendered again.
    const TThemePalette pal = Model::Theme::GetThemePalette(AIsDark);
    HW::TArticleColors colors;
    colors.Heading = Hex(pal.AccentText);
    colors.Text = Hex(pal.PrimaryText);
    colors.TipText = Hex(pal.SecondaryText);
    colors.Marker = AIsDark ? QStringLiteral("#38BDF8") : QStringLiteral("#2563EB");
    lblHlpArticle->setText(HW::BuildArticleHtml(t, colors));
    // Without this a new topic would open at the place where the previous one had been scrolled
    // to.
    scrollHlpArticle->verticalScrollBar()->setValue(0);
    scrollHlpArticle->horizontalScrollBar()->setValue(0);
    RenderComparisonTable(t);
    LayoutArticle(t);
    RenderControls(t, ASpotlight.ControlName);
    RenderRelated(t);
}

void THelpReaderPart::RenderControls(const THelpTopic& ATopic, const QString& ASpotlightName)
{
    const THelpTopic& t = ATopic;
    // Rows are reused from topic to topic, so an old selection could otherwise mark an unrelated
    // control.
    gridHlpControls->clearSelection();
    gridHlpControls->setRowCount(int(t.Controls.size()));
    int spot = -1;
    for (int i = 0; i < int(t.Controls.size()); ++i) {
        const auto& c = t.Controls[std::size_t(i)];
        // The grid takes ownership of each item and deletes the one it replaces.
        gridHlpControls->setItem(i, 0, new QTableWidgetItem(c.DisplayLabel));
        gridHlpControls->setItem(i, 1, new QTableWidgetItem(c.ControlName));
        gridHlpControls->setItem(i, 2, new QTableWidgetItem(c.UsageSummary));
        for (int k = 0; k < 3; ++k)
            gridHlpControls->item(i, k)->setToolTip(c.UsageSummary);
        // The first control that matches the spotlight name is marked and scrolled into view;
        // without a match the grid goes back to its top.
        if (spot < 0 && Service::Help::AsciiSameText(c.ControlName, ASpotlightName))
            spot = i;
    }
    if (spot >= 0) {
        gridHlpControls->selectRow(spot);
        gridHlpControls->scrollToItem(gridHlpControls->item(spot, 0));
    } else {
        gridHlpControls->scrollToTop();
    }
    lblHlpControlsHdr->setText(QStringLiteral("KEY CONTROLS IN THIS SCREEN (%1)").arg(t.Controls.size()));
}

// Shows up to three related topics; further ones are ignored. With two, the third button is hidden
// and its id cleared, and with none the whole bar goes.
void THelpReaderPart::RenderRelated(const THelpTopic& ATopic)
{
    for (std::size_t i = 0; i < 3; ++i) {
        QPushButton* b = btnHlpRel[i];
        if (i < ATopic.Related.size()) {
            b->setText(ButtonCaption(ATopic.Related[i].Caption));
            // The tooltip keeps the full caption with single "&" signs. Layout shortens the button
            // text from it, so it must be set together with the text.
            b->setToolTip(ATopic.Related[i].Caption);
            b->setProperty("tag", int(i));
            FRelatedIds[i] = ATopic.Related[i].TopicId;
            b->show();
        } else {
            // An empty id marks an unused slot: FillLayoutInput does not count it and a click on
            // it is ignored.
            FRelatedIds[i].clear();
            b->hide();
        }
    }
    recHlpRelatedBar->setVisible(!ATopic.Related.empty());
}

// An empty control name means no spotlight. The body colours are part of the HTML, so this must
// run again after a theme change.
void THelpReaderPart::RefreshSpotlight(const THelpSpotlight& ASpotlight, bool AIsDark)
{
    if (ASpotlight.ControlName.isEmpty()) {
        recHlpSpotlight->hide();
        return;
    }
    const TThemePalette pal = Model::Theme::GetThemePalette(AIsDark);
    // The control is named as the operator reads it, never by its object name.
    lblHlpSpotlightHdr->setText(HW::SpotlightHeaderText(ASpotlight.Label));
    lblHlpSpotlightBody->setText(HW::SpotlightBodyHtml(Hex(pal.PrimaryText), ASpotlight.Label, Hex(pal.SecondaryText),
                                                       ASpotlight.Description));
    recHlpSpotlight->show();
}

// Hides the strip and nothing more: the row selected in the controls grid stays, and a later
// Render with the same spotlight shows the strip again.
void THelpReaderPart::HideSpotlight()
{
    recHlpSpotlight->hide();
}

void THelpReaderPart::RenderComparisonTable(const THelpTopic& ATopic)
{
    const THelpTopic& t = ATopic;
    // A table needs both headers and rows; LayoutArticle tests the same condition, and the two
    // must agree or an empty box would be laid out.
    if (t.ComparisonHeaders.isEmpty() || t.ComparisonRows.empty()) {
        pnlHlpComparisonBox->hide();
        gridHlpComparison->setRowCount(0);
        return;
    }
    // Drops the old cells and header labels but not the row and column counts, which are set anew
    // below.
    gridHlpComparison->clear();
    gridHlpComparison->setColumnCount(int(t.ComparisonHeaders.size()));
    gridHlpComparison->setHorizontalHeaderLabels(t.ComparisonHeaders);
    gridHlpComparison->setRowCount(int(t.ComparisonRows.size()));
    for (int r = 0; r < int(t.ComparisonRows.size()); ++r) {
        const QStringList& cells = t.ComparisonRows[std::size_t(r)].Cells;
        // The headers decide the width of the table. With three headers, a row of two cells gets a
        // blank third one, and a fourth cell would be left out.
        for (int c = 0; c < gridHlpComparison->columnCount(); ++c)
            gridHlpComparison->setItem(r, c, new QTableWidgetItem(c < cells.size() ? cells.at(c) : QString()));
    }
    lblHlpComparisonHdr->setText(HW::ComparisonHeaderText(t.ComparisonTitle, int(t.ComparisonRows.size())));
    // Must come before the sizing, which returns at once while the box is hidden.
    pnlHlpComparisonBox->show();
    SizeComparisonColumns();
}

void THelpReaderPart::SizeComparisonColumns()
{
    // isHidden tells whether the box itself was hidden, so sizing also works while the window has
    // not been shown yet, when isVisible would be false.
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
    // Wrapped text gets its height from the column width, so the columns must have their final
    // widths first.
    gridHlpComparison->resizeRowsToContents();
    int rowsH = 0;
    for (int r = 0; r < gridHlpComparison->rowCount(); ++r) {
        // Adds 8 pixels of air with a minimum of 46: a measured 36 gives 46 and a measured 50
        // gives 58. The rows are measured afresh above, so repeated calls do not add the 8 again.
        const int h = std::max(46, gridHlpComparison->rowHeight(r) + 8);
        gridHlpComparison->setRowHeight(r, h);
        rowsH += h;
    }
    // The 56 covers the 40 above the grid, its 2 extra pixels and 14 below it. A 30 pixel header
    // and two rows of 46 make a panel of 178 with the grid ending at 164.
    const int panelH = headerH + rowsH + 56;
    pnlHlpComparisonBox->resize(total + 18, panelH);
    // The caption stays inside the visible width even when the table is wider: a 900 pixel table
    // in a 600 pixel view gives 560. A narrow table still leaves it 200.
    lblHlpComparisonHdr->setGeometry(12, 8, std::max(200, std::min(total, scrollHlpArticle->viewport()->width() - 40)), 24);
    gridHlpComparison->setGeometry(8, 40, total + 2, headerH + rowsH + 2);
}

// Sizes the article text, puts the comparison box below it and fits the scrolled content around
// both. It can run alone after a resize, but the topic must be the one last rendered, since label
// and grid still hold that one's content.
void THelpReaderPart::LayoutArticle(const THelpTopic& ATopic)
{
    const QSize box = scrollHlpArticle->viewport()->size();
    HW::TArticleInput in;
    in.ScrollBoxWidth = box.width();
    in.ScrollBoxHeight = box.height();
    in.OverviewLength = int(ATopic.Overview.size());
    for (const QString& s : ATopic.WorkflowSteps)
        in.StepLengths.push_back(int(s.size()));
    for (const QString& s : ATopic.TipsAndNotes)
        in.TipLengths.push_back(int(s.size()));
    in.HasComparison = !ATopic.ComparisonHeaders.isEmpty() && !ATopic.ComparisonRows.empty();
    const int w = HW::ArticleLabelWidth(box.width());
    // The estimate from the text lengths, but never shorter than the wrapped text
    // really is in this font.
    const int h = std::max(HW::LayoutArticleHeight(in), lblHlpArticle->heightForWidth(w) + 8);
    lblHlpArticle->setGeometry(14, 4, w, h);
    // Leaves 14 pixels on either side of the text, and fills the view if that is wider.
    int contentW = std::max(box.width(), w + 28);
    int contentH = h + 8;
    if (in.HasComparison) {
        pnlHlpComparisonBox->show();
        // The column widths depend on the viewport, which may have changed since the table was
        // filled; the box must have its new size before its edges are read below.
        SizeComparisonColumns();
        // QRect::bottom is one less than top plus height, hence the 1; the 12 is the gap. Text at
        // 4 with a height of 300 has its bottom at 303, so the box starts at 316.
        pnlHlpComparisonBox->move(14, lblHlpArticle->geometry().bottom() + 1 + 12);
        contentW = std::max(contentW, pnlHlpComparisonBox->geometry().right() + 1 + 14);
        contentH = pnlHlpComparisonBox->geometry().bottom() + 1 + 12;
    } else {
        pnlHlpComparisonBox->hide();
    }
    // At least as high as the view, so a short article still fills it; a comparison table that is
    // too wide makes the content wider and brings up the horizontal scroll bar.
    FArticleContent->resize(contentW, std::max(contentH, box.height()));
}

// Fills in just the reader's share of the layout input. The related count comes from the ids
// stored by RenderRelated, so after a change of topic it is right only once that has run.
void THelpReaderPart::FillLayoutInput(HW::THelpWindowInput& AInput) const
{
    AInput.ReaderCardWidth = pnlHlpReaderCard->width();
    AInput.ControlsBoxWidth = pnlHlpControlsBox->width();
    AInput.RelatedCount = 0;
    for (const QString& id : FRelatedIds)
        AInput.RelatedCount += id.isEmpty() ? 0 : 1;
}

void THelpReaderPart::Layout(const HW::THelpWindowLayout& L)
{
    btnHlpDismissSpotlight->setGeometry(L.DismissSpotlight);
    lblHlpSpotlightHdr->setGeometry(12, 6, L.SpotlightHeaderWidth, 22);
    lblHlpSpotlightBody->setGeometry(L.SpotlightBody);
    lblHlpTopicTitle->setGeometry(14, 6, L.ArticleTitleWidth, 24);
    lblHlpTopicSub->setGeometry(14, 30, L.ArticleTitleWidth, 20);
    // Stops at the shorter of the two lists, so a layout with fewer button places leaves the other
    // buttons where they were.
    for (std::size_t i = 0; i < L.RelatedButtons.size() && i < 3; ++i) {
        QPushButton* b = btnHlpRel[i];
        b->setGeometry(L.RelatedButtons[i]);
        // A caption longer than its button ends in "..." (the hint has it whole).
        const QString caption = b->toolTip();
        // The 14 pixels are the padding of 6 and the border of 1 on both sides from
        // StyleHelpButton. Starting from the tooltip lets a caption grow back when the button
        // widens.
        const QString fitted = b->fontMetrics().elidedText(caption, Qt::ElideRight, L.RelatedButtons[i].width() - 14);
        b->setText(ButtonCaption(fitted));
    }
    // The key-controls box keeps its 166 while the article keeps room above it;
    // a drag of the splitter is the operator's to keep.
    if (!FSplitDragged) {
        const int avail = splitterHlpReader->height() - splitterHlpReader->handleWidth();
        // The box gets three tenths of the height, between 96 and 166: 700 gives 166, 400 gives
        // 120 and 200 gives 96. With only 80 available the lower bound drops to 80, so the box
        // cannot exceed the space.
        const int box = std::clamp(avail * 3 / 10, std::min(96, avail), 166);
        // Setting sizes that already hold is skipped, because resizing the panes triggers the
        // resize hooks, which may ask for another layout.
        if (avail > 0 && splitterHlpReader->sizes().value(1) != box) {
            // Keeps a change of sizes made here from being taken for a drag, which would switch
            // off this automatic split for good.
            TGuard g(FLayingOut);
            splitterHlpReader->setSizes({avail - box, box});
        }
    }
    for (int c = 0; c < 3; ++c)
        gridHlpControls->setColumnWidth(c, L.ControlColumns[std::size_t(c)]);
}

// Recolours the frames, labels, buttons and grids. New fonts can change text heights, so the
// article has to be laid out again afterwards to fit them.
void THelpReaderPart::ApplyTheme(const TThemePalette& APalette, bool AIsDark)
{
    const TThemePalette& pal = APalette;
    const QColor cardBorder = AIsDark ? QColor(0x33, 0x41, 0x55) : QColor(0x94, 0xA3, 0xB8);
    pnlHlpReaderCard->SetColors(Color(pal.CardBackground), cardBorder);
    for (View::TShapePanel* p : {recHlpArticleHdr, recHlpRelatedBar})
        p->SetColors(Color(pal.SubtleSurface), Color(pal.SubtleSurface));
    // The spotlight uses its own fixed blues for each mode, not palette colours, so that it stands
    // out from the other cards.
    recHlpSpotlight->SetColors(AIsDark ? QColor(0x0C, 0x2D, 0x48) : QColor(0xE0, 0xF2, 0xFE),
                               AIsDark ? QColor(0x38, 0xBD, 0xF8) : QColor(0x02, 0x84, 0xC7));
    for (View::TShapePanel* p : {pnlHlpControlsBox, pnlHlpComparisonBox})
        p->SetColors(Color(pal.PanelBackground), Color(pal.DividerLine));
    StyleLabel(lblHlpTopicTitle, Color(pal.PrimaryText), 14, true);
    StyleLabel(lblHlpTopicSub, Color(pal.SecondaryText), 11.5, false);
    StyleLabel(lblHlpRelatedTitle, Color(pal.AccentText), 10.5, true);
    StyleLabel(lblHlpSpotlightHdr, AIsDark ? QColor(0x38, 0xBD, 0xF8) : Color(pal.AccentText), 10.5, true);
    StyleLabel(lblHlpSpotlightBody, Color(pal.PrimaryText), 11.5, false);
    StyleLabel(lblHlpArticle, Color(pal.PrimaryText), 12, false);
    StyleLabel(lblHlpControlsHdr, Color(pal.AccentText), 10.5, true);
    StyleLabel(lblHlpComparisonHdr, Color(pal.AccentText), 10.5, true);
    for (QPushButton* b : {btnHlpDismissSpotlight, btnHlpRel[0], btnHlpRel[1], btnHlpRel[2]})
        StyleHelpButton(b, pal);
    splitterHlpReader->setStyleSheet(
        QStringLiteral("QSplitter::handle { background: %1; } QSplitter::handle:hover { background: %2; }")
            .arg(Hex(pal.CardBackground), Hex(pal.DividerLine)));
    const QString scroll = ::Theme::Manager::SlimScrollBarStyleSheet(pal.SubtleSurface, pal.MutedText);
    scrollHlpArticle->setStyleSheet(QStringLiteral("QScrollArea { background: %1; border: none; }").arg(Hex(pal.CardBackground)) +
                                    scroll);
    scrollHlpArticle->viewport()->setStyleSheet(QStringLiteral("background: %1;").arg(Hex(pal.CardBackground)));
    // Limited to this one object by name; a rule without a selector would also reach the labels
    // and the table inside it.
    FArticleContent->setStyleSheet(QStringLiteral("QWidget#lytHlpArticleContent { background: %1; }").arg(Hex(pal.CardBackground)));
    StyleGrids(pal, scroll);
}

void THelpReaderPart::StyleGrids(const TThemePalette& APalette, const QString& AScroll)
{
    const TThemePalette& pal = APalette;
    for (QTableWidget* g : {gridHlpControls, gridHlpComparison}) {
        // The comparison grid gets a slightly smaller font, since its cells hold wrapped text and
        // the table is shown at its full height.
        const bool wrap = g == gridHlpComparison;
        g->setFont(::Theme::Manager::UiFont(wrap ? 10.8 : 11.2));
        g->horizontalHeader()->setFont(::Theme::Manager::UiFont(11, true));
        // One colour, %6, serves both the alternate rows and the header. The selection colours are
        // given for the table and again for its items, because the item rule above would otherwise
        // leave the selected look to the style.
        g->setStyleSheet(
            QStringLiteral("QTableWidget { background: %1; alternate-background-color: %6; color: %2; gridline-color: %3; "
                           "border: none; selection-background-color: %4; selection-color: %5; }"
                           "QHeaderView::section { background: %6; color: %7; border: none; border-right: 1px solid %3; "
                           "border-bottom: 1px solid %3; padding: 0 6px; }"
                           "QTableWidget::item { padding: 2px 4px; }"
                           "QTableWidget::item:selected { background: %4; color: %5; }")
                .arg(Hex(pal.CardBackground), Hex(pal.PrimaryText), Hex(pal.DividerLine), Hex(pal.SelectionFill),
                     Hex(pal.SelectionText), Hex(pal.SubtleSurface), Hex(pal.SecondaryText)) +
            AScroll);
    }
}

} // namespace View::Help

/*
 * Builds the widgets of the callsign lookup window in three parts (the cached-callsign list, the
 * search row with its status bar and hero card, and the details tabs) and fills them with values
 * the caller hands in. Control flows outwards through each part's Handlers: a click or an edit
 * calls the matching callback if one is set, and the parts do no lookup or storage themselves.
 * Data flows inwards through the Fill, Show and Set methods. Colours and fonts come from
 * ApplyTheme, but detail lines and hero badges take theirs with their own calls, so those must be
 * repeated after a theme change. The signal connections hold a plain pointer to their part, so a
 * part must stay at its address as long as its widgets live.
 */
#include "View.CallsignLookup.Parts.h"

#include "Model.Text.h"
#include "Theme.Manager.h"
#include "View.ConfigWidgets.h"
#include "View.ElidedLabel.h"
#include "View.ShapePanel.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <initializer_list>

namespace View::CallsignLookup {

namespace {

namespace W = Model::CallsignLookupWindow;
using Model::Theme::TThemePalette;
using Theme::Manager::ToQColor;
using Theme::Manager::UiFont;
using View::ConfigWidgets::TRole;
using View::TShapePanel;

// Fixed height of a line that is cut to fit, and the least height of a line that may wrap.
constexpr int KDetailLineHeight = 19;
// Row height that THistoryItemDelegate::sizeHint reports whatever the item holds.
constexpr int KHistoryItemHeight = 34;
// Item data roles of the history list: Fill writes them, the delegate draws from them, and the
// click handler and SelectedCallsign read the callsign back from the first.
constexpr int KCallsignRole = Qt::UserRole + 1;
constexpr int KSecondaryRole = Qt::UserRole + 2;

// The format is forced to plain text because a QLabel otherwise guesses, and text that looks like
// HTML would be rendered as markup instead of shown as it is.
QLabel* PlainLabel(const char* AName, const QString& AText, QWidget* AParent)
{
    auto* l = new QLabel(AText, AParent);
    l->setObjectName(QLatin1String(AName));
    l->setTextFormat(Qt::PlainText);
    return l;
}

// As PlainLabel, for texts of unknown length. The format is set before the text, so the text is
// never taken for markup.
View::TElidedLabel* ElidedLabel(const char* AName, const QString& AText, QWidget* AParent)
{
    auto* l = new View::TElidedLabel(AParent);
    l->setObjectName(QLatin1String(AName));
    l->setTextFormat(Qt::PlainText);
    l->setText(AText);
    return l;
}

// Buttons that keep the default width of 0 are added to their rows with a stretch of 1, so the row
// shares out its width among them; the others pass a width of their own.
QPushButton* Button(const char* AName, const QString& AText, TRole ARole, QWidget* AParent, int AWidth = 0,
                    int AHeight = 30)
{
    return View::ConfigWidgets::MakeButton(QLatin1String(AName), AText, ARole, QSize(AWidth, AHeight), AParent);
}

TShapePanel* ShapePanel(const char* AName, TShapePanel::TShape AShape, QWidget* AParent)
{
    return new TShapePanel(QLatin1String(AName), AShape, AParent);
}

void StyleLabel(QLabel* ALabel, Model::Theme::TAlphaColor AColor, double ASize, bool ABold)
{
    ALabel->setFont(UiFont(ASize, ABold));
    View::ConfigWidgets::SetTextColor(ALabel, AColor);
}

// Sets the text and sizes the pill around it in one step, so the two cannot drift apart. The width
// is measured in UiFont(11, true), the same font SetStatusBadgeColors gives both badge labels;
// change one and the other must follow.
void SetBadgeText(QLabel* ALabel, TShapePanel* APill, const QString& AText)
{
    ALabel->setText(AText);
    // The pill fits its text, up to a width that leaves the hero card's names room.
    const int textWidth = QFontMetrics(UiFont(11, true)).horizontalAdvance(AText);
    // The 28 px are the room beside the centred text, 14 on each side. A text 50 px wide gives a
    // pill of 78, one of 20 px gives 48 and is raised to 64, and one of 250 px gives 278 and is
    // held at 220.
    APill->setFixedWidth(std::clamp(textWidth + 28, 64, 220));
}

// The captions fill the narrow buttons of the list panel and the links row.
void NarrowPadding(std::initializer_list<QPushButton*> AButtons)
{
    // The rule is appended to the button's present style sheet, since the later of two equally
    // specific rules wins. Both ApplyTheme methods therefore call this after StyleLookupButton,
    // not before.
    for (QPushButton* b : AButtons)
        b->setStyleSheet(b->styleSheet() + QStringLiteral("QPushButton { padding: 0px 2px; }"));
}

} // namespace

// The font is set after StyleButton so that this window's size of 12 is the one that stays. It
// lies outside the unnamed namespace, so other source files can link to it.
void StyleLookupButton(QPushButton* AButton, const TThemePalette& APalette, bool ABold)
{
    View::ConfigWidgets::StyleButton(AButton, APalette);
    AButton->setFont(UiFont(12, ABold));
}

// One "Label:  value" line of a card. Once the window is shown a value too long
// for the line is cut with "…" (at its end, or in its middle for paths) before
// it is escaped, so long callbook texts never run under the card's edge; a
// wrapping line breaks between words instead.
class TDetailLineLabel : public QLabel
{
public:
    // How a value too long for its line is handled; fixed for the label's life by the constructor.
    enum class TFit
    {
        ElideEnd,
        ElideMiddle,
        Wrap,
    };
    // The text is rich because Render sets the HTML made by FormatDetailLine. With text
    // interaction off, the label neither selects text nor follows links.
    TDetailLineLabel(const char* AName, QWidget* AParent, TFit AFit = TFit::ElideEnd) : QLabel(AParent), FFit(AFit)
    {
        setObjectName(QLatin1String(AName));
        setTextFormat(Qt::RichText);
        setTextInteractionFlags(Qt::NoTextInteraction);
        if (AFit == TFit::Wrap) {
            setWordWrap(true);
            // Only a minimum here, so that the line can grow when its text wraps; the other modes
            // keep one fixed height and shorten the text instead.
            setMinimumHeight(KDetailLineHeight);
        } else {
            setFixedHeight(KDetailLineHeight);
        }
    }
    // Keeps the whole line and its palette, because Render starts again from them at each resize.
    // The palette is a copy: a theme change reaches this line only through another SetLine.
    void SetLine(const W::TDetailLine& ALine, const TThemePalette& APalette)
    {
        FLine = ALine;
        FPalette = APalette;
        Render();
    }

protected:
    // A new width changes how much of the value fits, so the text is cut afresh; widening the
    // window brings back what an earlier cut had hidden.
    void resizeEvent(QResizeEvent* AEvent) override
    {
        QLabel::resizeEvent(AEvent);
        Render();
    }
    // Render leaves values whole while the label is hidden, so the first cut happens here. This
    // also covers labels on a tab page that is opened later.
    void showEvent(QShowEvent* AEvent) override
    {
        QLabel::showEvent(AEvent);
        Render();
    }

private:
    // Works on a copy of the line, shortens the value if needed and turns the result into HTML.
    // FLine itself is never shortened, or repeated resizes would cut a text that was already cut.
    void Render()
    {
        W::TDetailLine shown = FLine;
        // A hidden label may not have its final width yet, so cutting waits for showEvent. Empty
        // lines go to the formatter unchanged, and wrapping lines need no cut.
        if (!shown.Empty && FFit != TFit::Wrap && isVisible()) {
            QFont bold = font();
            bold.setBold(true);
            // The label part is measured in the normal font and the value in bold, with 4 px kept
            // spare. At a width of 300 and a label part of 60 px, the value gets 300 - 60 - 4 =
            // 236 px.
            const int labelWidth = QFontMetrics(font()).horizontalAdvance(shown.Label + QStringLiteral(": "));
            const int room = width() - labelWidth - 4;
            // With no room left the value stays whole and the widget's edge clips it; eliding to
            // nothing would drop it altogether.
            if (room > 0)
                shown.Value = QFontMetrics(bold).elidedText(
                    shown.Value, FFit == TFit::ElideMiddle ? Qt::ElideMiddle : Qt::ElideRight, room);
        }
        const QString html = W::FormatDetailLine(shown, FPalette);
        // Setting a text makes QLabel ask its layout for a new pass, which can send another resize
        // back to Render. Skipping an unchanged text stops that circle and saves the repaint.
        if (html != text())
            setText(html);
    }

    TFit FFit;
    // The line as last given, never shortened.
    W::TDetailLine FLine;
    TThemePalette FPalette{};
};

// Draws a cached-callsign row as plain text: the bold callsign, then the name
// and class or country in the secondary colour, cut with "…" to the row.
class THistoryItemDelegate : public QStyledItemDelegate
{
public:
    explicit THistoryItemDelegate(QObject* AParent) : QStyledItemDelegate(AParent) {}
    // Only stores the palette; the view does not notice, so TCacheListPart::ApplyTheme has to
    // update the viewport afterwards.
    void SetPalette(const TThemePalette& APalette) { FPalette = APalette; }

    // Draws the whole row itself without calling the base class, so the item's display text and
    // the style's own selection and focus marks do not appear. Selection is tested before hover,
    // so a selected row keeps its look under the mouse.
    void paint(QPainter* APainter, const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override
    {
        const bool selected = AOption.state.testFlag(QStyle::State_Selected);
        const bool hovered = AOption.state.testFlag(QStyle::State_MouseOver);
        // The view shares one painter among its rows, so pen, brush, font and render hint must be
        // put back at the end by restore.
        APainter->save();
        APainter->setRenderHint(QPainter::Antialiasing, true);
        const QRectF r = QRectF(AOption.rect).adjusted(2, 1, -2, -1);
        if (selected) {
            APainter->setPen(QPen(ToQColor(FPalette.SelectionBorder), 1.0));
            APainter->setBrush(ToQColor(FPalette.SelectionFill));
            // The half-pixel inset puts the 1 px outline on whole pixels, which keeps it sharp
            // under antialiasing.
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
        // Text inset of 10 px on the left and 8 on the right. A row 200 px wide starting at 0
        // leaves 182 px for text.
        const QRect text = AOption.rect.adjusted(10, 0, -8, 0);
        const QFont callFont = UiFont(12, true);
        const QFont restFont = UiFont(12);
        // The callsign has first claim on the width and is cut only if it alone is wider than the
        // row.
        const QString shownCall = QFontMetrics(callFont).elidedText(call, Qt::ElideRight, text.width());
        const int callWidth = QFontMetrics(callFont).horizontalAdvance(shownCall);
        APainter->setFont(callFont);
        APainter->setPen(callColor);
        APainter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownCall);
        const int gap = QFontMetrics(restFont).horizontalAdvance(QStringLiteral("  "));
        // The secondary text starts where the shown callsign ends, plus two spaces. With 182 px of
        // text room, a callsign of 60 px and a gap of 6, it starts at 76 and has 116 px.
        const QRect restRect = text.adjusted(callWidth + gap, 0, 0, 0);
        // In 8 px or less hardly more than the ellipsis would fit, so the secondary text is left
        // out. The width can also be negative here, when the callsign fills the row.
        if (restRect.width() > 8 && !rest.isEmpty()) {
            APainter->setFont(restFont);
            APainter->setPen(restColor);
            APainter->drawText(restRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                               QFontMetrics(restFont).elidedText(rest, Qt::ElideRight, restRect.width()));
        }
        APainter->restore();
    }

    // Every row gets the same height, which the view's uniform item sizes setting relies on.
    QSize sizeHint(const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override
    {
        return {QStyledItemDelegate::sizeHint(AOption, AIndex).width(), KHistoryItemHeight};
    }

private:
    TThemePalette FPalette{};
};

// ---- the cached callsigns

TCacheListPart::TCacheListPart(QWidget* AParent)
{
    // The panel hangs under AParent but is not put in a layout here; the caller places it through
    // Panel(). The other widgets are its children and go with it.
    pnlLeft = ShapePanel("pnlLeft", TShapePanel::TShape::Card, AParent);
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
    // Lets the view measure one item and use that size for the others. A delegate with rows of
    // differing height would break this.
    lbHistory->setUniformItemSizes(true);
    lbHistory->setMouseTracking(true);
    lbHistory->setFrameShape(QFrame::NoFrame);
    lbHistory->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lbHistory->setAttribute(Qt::WA_MacShowFocusRect, false);
    // Neither setModel nor setItemDelegate takes ownership, so the model and the delegate are made
    // children of the list, which deletes them.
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

    // Handlers is looked at when the signal arrives, not now, so callbacks may be set or replaced
    // after construction, and an unset one is simply skipped. The panel is the context object: the
    // connection ends with the panel, not with this part.
    QObject::connect(edtCacheFilter, &QLineEdit::textChanged, pnlLeft, [this](const QString& AText) {
        if (Handlers.FilterChanged)
            Handlers.FilterChanged(AText);
    });
    // Reacts to mouse clicks only; moving through the list with the arrow keys changes the
    // selection but does not call RowClicked.
    QObject::connect(lbHistory, &QListView::clicked, pnlLeft, [this](const QModelIndex& AIndex) {
        const QString call = AIndex.data(KCallsignRole).toString();
        if (!call.isEmpty() && Handlers.RowClicked)
            Handlers.RowClicked(call);
    });
    // No callsign is passed along; the receiver asks SelectedCallsign, which may be empty.
    QObject::connect(btnDeleteCached, &QPushButton::clicked, pnlLeft, [this] {
        if (Handlers.DeleteSelected)
            Handlers.DeleteSelected();
    });
    QObject::connect(btnClearCache, &QPushButton::clicked, pnlLeft, [this] {
        if (Handlers.ClearAll)
            Handlers.ClearAll();
    });
}

QWidget* TCacheListPart::Panel() const
{
    return pnlLeft;
}

QString TCacheListPart::FilterText() const
{
    return edtCacheFilter->text();
}

void TCacheListPart::ClearFilter()
{
    // Clearing a filter that holds text emits textChanged, so FilterChanged runs from within this
    // call; an already empty filter emits nothing.
    edtCacheFilter->clear();
}

QString TCacheListPart::SelectedCallsign() const
{
    // The current index can remain after its row has been deselected, so it counts only if it is
    // selected too. Otherwise the result is an empty string.
    const QModelIndex selected = lbHistory->selectionModel()->currentIndex();
    const bool hasSelection = selected.isValid() && lbHistory->selectionModel()->isSelected(selected);
    return hasSelection ? selected.data(KCallsignRole).toString() : QString();
}

// Replaces all rows in the order given, without sorting or filtering. The old selection is lost
// with the old rows, so SelectedCallsign is empty until a row is picked again; a caller that wants
// to keep it must read it first.
void TCacheListPart::Fill(const QList<Model::Callsign::TCallsignHistoryItem>& AItems)
{
    // Painting is held back while the rows are rebuilt, so the list does not flicker through its
    // half-filled states. It must be switched on again below, or the list would stay frozen.
    lbHistory->setUpdatesEnabled(false);
    FHistoryModel->clear();
    for (const Model::Callsign::TCallsignHistoryItem& it : AItems) {
        const W::THistoryRow row = W::HistoryRow(it);
        auto* item = new QStandardItem(row.Callsign);
        // The display text set above is not drawn by the delegate, but the view's type-ahead
        // search matches on it. The code reads the callsign from this role.
        item->setData(row.Callsign, KCallsignRole);
        item->setData(row.Secondary, KSecondaryRole);
        item->setEditable(false);
        // The model takes ownership of the item; the next clear deletes it.
        FHistoryModel->appendRow(item);
    }
    lbHistory->setUpdatesEnabled(true);
    // Counts the rows handed in, so with a filter active the title gives the matches if the caller
    // passes only those.
    lblCacheCount->setText(W::CacheCountTitle(int(AItems.size())));
}

void TCacheListPart::ApplyTheme(const TThemePalette& APalette, bool AIsDark)
{
    using namespace Theme::Manager;
    pnlLeft->SetColors(ToQColor(APalette.CardBackground), ToQColor(APalette.CardBorder));
    StyleLabel(lblCacheCount, APalette.AccentText, 12.5, true);
    ApplyModernEditStyle(edtCacheFilter, AIsDark, 12, false);
    // The delegate paints with its own copy of the palette, hence the viewport update further
    // down: without it, rows could keep the old colours until something else repaints them.
    FHistoryDelegate->SetPalette(APalette);
    lbHistory->setFont(UiFont(12));
    lbHistory->setStyleSheet(QStringLiteral("QListView { background-color: %1; border: none; outline: 0; }")
                                 .arg(ColorToHtmlHex(APalette.CardBackground)));
    lbHistory->verticalScrollBar()->setStyleSheet(
        SlimScrollBarStyleSheet(APalette.CardBackground, APalette.SecondaryButtonBorder));
    lbHistory->viewport()->update();
    for (QPushButton* b : {btnDeleteCached, btnClearCache})
        StyleLookupButton(b, APalette, false);
    NarrowPadding({btnDeleteCached, btnClearCache});
}

// ---- search row, status bar and hero card

TLookupSearchPart::TLookupSearchPart(QWidget* AParent, QVBoxLayout* ACol)
{
    // Adds three rows to ACol from top to bottom: search row, status bar and hero card. ACol
    // belongs to the caller, and rows added to it later come below these.
    auto* search = new QHBoxLayout();
    search->setSpacing(8);
    edtCallsign = View::ConfigWidgets::MakeEdit(QStringLiteral("edtCallsign"),
                                                QStringLiteral("Enter callsign (e.g. W1AW, Q9UVW)..."), AParent);
    edtCallsign->setFixedHeight(34);
    btnLookup = Button("btnLookup", QStringLiteral("Lookup"), TRole::Primary, AParent, 92, 34);
    btnForceRefresh = Button("btnForceRefresh", QStringLiteral("Force Refresh"), TRole::Secondary, AParent, 122, 34);
    aniLoading = new TConfigBusyIndicator(QStringLiteral("aniLoading"), AParent);
    search->addWidget(edtCallsign, 1);
    search->addWidget(btnLookup);
    search->addWidget(btnForceRefresh);
    search->addWidget(aniLoading);
    ACol->addLayout(search);

    recStatusBar = ShapePanel("recStatusBar", TShapePanel::TShape::Card, AParent);
    recStatusBar->setFixedHeight(34);
    auto* bar = new QHBoxLayout(recStatusBar);
    bar->setContentsMargins(12, 0, 12, 0);
    bar->setSpacing(12);
    lblSourceBadge = PlainLabel("lblSourceBadge", QStringLiteral("READY"), recStatusBar);
    lblStatusDetail = ElidedLabel("lblStatusDetail", QString(), recStatusBar);
    bar->addWidget(lblSourceBadge);
    bar->addWidget(lblStatusDetail, 1);
    ACol->addWidget(recStatusBar);

    recHeroCard = ShapePanel("recHeroCard", TShapePanel::TShape::Card, AParent);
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
    recClassBadge = ShapePanel("recClassBadge", TShapePanel::TShape::Pill, recHeroCard);
    lblClassBadge = PlainLabel("lblClassBadge", QStringLiteral("CLASS"), recClassBadge);
    recStatusBadge = ShapePanel("recStatusBadge", TShapePanel::TShape::Pill, recHeroCard);
    lblStatusBadge = PlainLabel("lblStatusBadge", QStringLiteral("STATUS"), recStatusBadge);
    // First loop: each pill gets its own layout without margins and a fixed height. The width is
    // left to SetBadgeText, which ShowHero calls.
    for (TShapePanel* pill : {recClassBadge, recStatusBadge}) {
        auto* inner = new QHBoxLayout(pill);
        inner->setContentsMargins(0, 0, 0, 0);
        pill->setFixedHeight(26);
        hero->addWidget(pill, 0, Qt::AlignVCenter);
    }
    // Relies on the loop above: each label's parent is its pill, and the layout found there exists
    // only because it has just been made.
    for (QLabel* l : {lblClassBadge, lblStatusBadge}) {
        l->setAlignment(Qt::AlignCenter);
        l->parentWidget()->layout()->addWidget(l);
    }
    ACol->addWidget(recHeroCard);

    // One path for all three triggers. Return and the Lookup button pass false, Force Refresh
    // passes true; the lambda is copied into each connection, so it may go out of scope here.
    const auto lookup = [this](bool AForce) {
        if (Handlers.Lookup)
            Handlers.Lookup(AForce);
    };
    QObject::connect(edtCallsign, &QLineEdit::returnPressed, AParent, [lookup] { lookup(false); });
    QObject::connect(btnLookup, &QPushButton::clicked, AParent, [lookup] { lookup(false); });
    QObject::connect(btnForceRefresh, &QPushButton::clicked, AParent, [lookup] { lookup(true); });
    // A child not hidden explicitly appears together with its parent, so the indicator would show
    // before any lookup has started.
    aniLoading->hide();
}

// Disabling the edit along with the buttons also stops the Return key, so none of the three
// triggers can start a second lookup while one runs. Each SetBusy(true) needs a SetBusy(false) on
// failure too, or the row stays locked.
void TLookupSearchPart::SetBusy(bool ABusy)
{
    aniLoading->setVisible(ABusy);
    // The list type is spelled out because the widgets are of different classes and a common type
    // cannot be deduced.
    for (QWidget* w : std::initializer_list<QWidget*>{btnLookup, btnForceRefresh, edtCallsign})
        w->setEnabled(!ABusy);
}

void TLookupSearchPart::SetStatus(Model::Theme::TStatusKind AKind, const QString& ABadge, const QString& ADetail)
{
    // The kind is stored because its colours depend on the theme as well; ApplyTheme can then
    // repaint the bar without the caller repeating the status.
    FStatusKind = AKind;
    PaintStatus();
    lblSourceBadge->setText(ABadge);
    lblStatusDetail->setText(ADetail);
}

// Changes the text beside the badge only; badge, colours and stored kind stay as the last
// SetStatus left them.
void TLookupSearchPart::SetStatusDetail(const QString& AText)
{
    lblStatusDetail->setText(AText);
}

// Shared by SetStatus and ApplyTheme, and reads only FIsDark and FStatusKind, so both must be up
// to date before it is called.
void TLookupSearchPart::PaintStatus()
{
    const Model::Theme::TStatusColors c = Model::Theme::GetStatusColors(FIsDark, FStatusKind);
    recStatusBar->SetColors(ToQColor(c.Fill), ToQColor(c.Border));
    StyleLabel(lblSourceBadge, c.Text, 11, true);
    StyleLabel(lblStatusDetail, c.Text, 12, false);
}

// Sets texts and pill widths but no colours; the badges get those from SetStatusBadgeColors.
void TLookupSearchPart::ShowHero(const QString& ACallsign, const QString& AName, const QString& AClass,
                                 const QString& AStatus)
{
    lblDisplayCallsign->setText(ACallsign);
    lblDisplayName->setText(AName);
    SetBadgeText(lblClassBadge, recClassBadge, AClass);
    SetBadgeText(lblStatusBadge, recStatusBadge, AStatus);
}

// The status pill takes the colours passed for its state, while the class pill uses the palette's
// selection colours whatever the class. ApplyTheme leaves both pills alone, so this must be called
// again when the theme changes.
void TLookupSearchPart::SetStatusBadgeColors(const Model::Theme::TChipColors& AColors, const TThemePalette& APalette)
{
    recStatusBadge->SetColors(ToQColor(AColors.Fill), ToQColor(AColors.Border));
    StyleLabel(lblStatusBadge, AColors.Text, 11, true);
    recClassBadge->SetColors(ToQColor(APalette.SelectionFill), ToQColor(APalette.SelectionBorder));
    StyleLabel(lblClassBadge, APalette.SelectionText, 11, true);
}

void TLookupSearchPart::ApplyTheme(const TThemePalette& APalette, bool AIsDark)
{
    // Must come before PaintStatus at the end, which picks the status colours by it.
    FIsDark = AIsDark;
    recHeroCard->SetColors(ToQColor(APalette.CardBackground), ToQColor(APalette.CardBorder));
    StyleLabel(lblDisplayCallsign, APalette.PrimaryText, 30, true);
    StyleLabel(lblDisplayName, APalette.SecondaryText, 14, false);
    Theme::Manager::ApplyModernEditStyle(edtCallsign, AIsDark, 13, true);
    aniLoading->SetColor(ToQColor(APalette.PrimaryButtonFill));
    StyleLookupButton(btnLookup, APalette, true);
    StyleLookupButton(btnForceRefresh, APalette, false);
    PaintStatus();
}

// ---- details tabs

TLookupDetailsPart::TLookupDetailsPart(QWidget* AParent, QVBoxLayout* ACol)
{
    tabDetails = new QTabWidget(AParent);
    tabDetails->setObjectName(QStringLiteral("tabDetails"));
    // The order of these calls fixes the tab numbers used by CurrentTab, SetCurrentTab and
    // TabChanged: 0 for the licence, 1 for the JSON, 2 for the diagnostics. The doubled ampersand
    // shows as one; a single one would mark a shortcut key.
    tabDetails->addTab(BuildLicensePage(), QStringLiteral("License && Location"));
    tabDetails->addTab(BuildJsonPage(), QStringLiteral("Raw JSON"));
    tabDetails->addTab(BuildDiagnosticsPage(), QStringLiteral("Cache Diagnostics"));
    ACol->addWidget(tabDetails, 1);
    // Comes last because it reads the button pointers the three pages have just set. Adding the
    // first tab also changes the current index, and connecting afterwards keeps that from reaching
    // TabChanged.
    Wire();
}

// Returns a page without a parent; addTab takes it over, as it does the other two pages.
QWidget* TLookupDetailsPart::BuildLicensePage()
{
    auto* page = new QWidget();
    page->setObjectName(QStringLiteral("tabLicense"));
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(0, 8, 0, 0);
    grid->setSpacing(8);
    // Lays out a card as a title with lines below it and returns the layout, so that the caller
    // can add a stretch or further rows.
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

    recGroupLicense = ShapePanel("recGroupLicense", TShapePanel::TShape::Card, page);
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

    recGroupAddress = ShapePanel("recGroupAddress", TShapePanel::TShape::Card, page);
    lblGrpAddressTitle = PlainLabel("lblGrpAddressTitle", QString(), recGroupAddress);
    lblValAddress1 = new TDetailLineLabel("lblValAddress1", recGroupAddress);
    lblValAddress2 = new TDetailLineLabel("lblValAddress2", recGroupAddress);
    lblValAttn = new TDetailLineLabel("lblValAttn", recGroupAddress);
    card(recGroupAddress, lblGrpAddressTitle, {lblValAddress1, lblValAddress2, lblValAttn})->addStretch(1);

    recGroupLocation = ShapePanel("recGroupLocation", TShapePanel::TShape::Card, page);
    lblGrpLocationTitle =
        PlainLabel("lblGrpLocationTitle", QStringLiteral("GEOGRAPHIC COORDINATES & WEB LINKS"), recGroupLocation);
    lblValGrid = new TDetailLineLabel("lblValGrid", recGroupLocation);
    lblValCoords = new TDetailLineLabel("lblValCoords", recGroupLocation);
    // No lines are passed, since grid and coordinates share one row, split 2 to 3, instead of
    // standing one below the other.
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
    // Row 1, column 0, one row high and two columns wide: this card runs under both cards above
    // it.
    grid->addWidget(recGroupLocation, 1, 0, 1, 2);
    // The licence lines are the longer ones.
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 2);
    // Extra height goes below the cards.
    grid->setRowStretch(2, 1);
    return page;
}

QWidget* TLookupDetailsPart::BuildJsonPage()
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
    // Long JSON lines keep their shape and are reached with the horizontal scroll bar.
    memoJson->setLineWrapMode(QPlainTextEdit::NoWrap);
    col->addWidget(memoJson, 1);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    btnCopyJson = Button("btnCopyJson", QStringLiteral("Copy JSON to Clipboard"), TRole::Secondary, page, 190);
    row->addWidget(btnCopyJson);
    col->addLayout(row);
    return page;
}

QWidget* TLookupDetailsPart::BuildDiagnosticsPage()
{
    auto* page = new QWidget();
    page->setObjectName(QStringLiteral("tabDiagnostics"));
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, 8, 0, 0);
    col->setSpacing(8);
    recDiagCard = ShapePanel("recDiagCard", TShapePanel::TShape::Card, page);
    auto* card = new QVBoxLayout(recDiagCard);
    card->setContentsMargins(12, 8, 12, 10);
    card->setSpacing(4);
    lblDiagTitle = PlainLabel("lblDiagTitle", QStringLiteral("LOCAL SQLITE DATABASE DIAGNOSTICS"), recDiagCard);
    lblDiagTitle->setFixedHeight(22);
    using TFit = TDetailLineLabel::TFit;
    // Cutting in the middle keeps both the start of the path and the file name in sight. The three
    // lines below may wrap, so the card has no fixed height.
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

void TLookupDetailsPart::Wire()
{
    QObject::connect(tabDetails, &QTabWidget::currentChanged, tabDetails, [this](int AIndex) {
        if (Handlers.TabChanged)
            Handlers.TabChanged(AIndex);
    });
    // Pairs each button with a pointer to a member of THandlers, not with a copy of the callback.
    // The member is looked up at the click, so callbacks set after construction work; a new button
    // needs only a row here.
    const std::pair<QPushButton*, std::function<void()> THandlers::*> clicks[] = {
        {btnOpenMap, &THandlers::OpenMap},
        {btnOpenULS, &THandlers::OpenRegistry},
        {btnOpenQRZ, &THandlers::OpenQRZ},
        {btnOpenCallook, &THandlers::OpenCallook},
        {btnCopyJson, &THandlers::CopyJson},
        {btnOpenCacheFolder, &THandlers::OpenCacheFolder},
        {btnRefreshStats, &THandlers::RefreshStats},
    };
    for (const auto& click : clicks)
        QObject::connect(click.first, &QPushButton::clicked, tabDetails, [this, handler = click.second] {
            // The callbacks take no arguments, so the receiver has to know which record is shown.
            // This matters most for btnOpenULS, whose single callback serves both captions that
            // ShowLinks gives it.
            if (Handlers.*handler)
                (Handlers.*handler)();
        });
}

int TLookupDetailsPart::CurrentTab() const
{
    return tabDetails->currentIndex();
}

// A real change of tab calls TabChanged just as a click would; the current index again, or one out
// of range, does nothing.
void TLookupDetailsPart::SetCurrentTab(int AIndex)
{
    tabDetails->setCurrentIndex(AIndex);
}

int TLookupDetailsPart::TabCount() const
{
    return tabDetails->count();
}

// SetLine copies each line, so AView need not outlive the call. Since the lines keep the palette
// given here, call this again after a theme change, after ApplyTheme, so that the new font is
// measured as well.
void TLookupDetailsPart::ShowDetails(const W::TDetailsView& AView, const TThemePalette& APalette)
{
    lblGrpLicenseTitle->setText(AView.LicenseTitle);
    lblGrpAddressTitle->setText(AView.AddressTitle);
    const std::pair<TDetailLineLabel*, const W::TDetailLine*> lines[] = {
        {lblValClass, &AView.Class},       {lblValType, &AView.Type},         {lblValFRN, &AView.FRN},
        {lblValGrant, &AView.Grant},       {lblValExpiry, &AView.Expiry},     {lblValLastAction, &AView.LastAction},
        {lblValAddress1, &AView.Address1}, {lblValAddress2, &AView.Address2}, {lblValAttn, &AView.Attn},
        {lblValGrid, &AView.Grid},         {lblValCoords, &AView.Coords},
    };
    for (const auto& [label, line] : lines)
        label->SetLine(*line, APalette);
}

// The same rule holds as for ShowDetails: the palette travels with the lines, so a theme change
// needs another call.
void TLookupDetailsPart::ShowDiagnostics(const W::TDiagnosticsView& AView, const TThemePalette& APalette)
{
    lblDiagDbPath->SetLine(AView.DbPath, APalette);
    lblDiagRecords->SetLine(AView.Records, APalette);
    lblDiagHits->SetLine(AView.Hits, APalette);
    lblDiagLastUpdate->SetLine(AView.LastUpdate, APalette);
}

// Sets which links can be used for the record. Null means no record: all four are switched off and
// the caption goes back to its default, so that an earlier international record leaves no trace.
void TLookupDetailsPart::ShowLinks(const Model::Callsign::TCallsignRecord* ARecord)
{
    using Model::Text::TrimLow;
    if (!ARecord) {
        for (QPushButton* b : {btnOpenMap, btnOpenULS, btnOpenQRZ, btnOpenCallook})
            b->setEnabled(false);
        btnOpenULS->setText(QStringLiteral("US License Portal"));
        return;
    }
    const Model::Callsign::TCallsignRecord& r = *ARecord;
    const bool hasCall = !r.Callsign.isEmpty();
    // A position of exactly 0/0 counts as not known, yet one non-zero coordinate is enough:
    // latitude 0 with longitude 32.5 enables the map. Without a position, the second address line
    // or the country will do.
    btnOpenMap->setEnabled(r.Latitude != 0 || r.Longitude != 0 || !TrimLow(r.AddressLine2).isEmpty() ||
                           !TrimLow(r.Country).isEmpty());
    // An international record turns this button into the HamQTH link and switches Callook off; any
    // other record with a callsign gets both the licence portal and Callook.
    btnOpenULS->setText(r.IsInternational ? QStringLiteral("View on HamQTH") : QStringLiteral("US License Portal"));
    btnOpenCallook->setEnabled(!r.IsInternational && hasCall);
    btnOpenULS->setEnabled(hasCall);
    btnOpenQRZ->setEnabled(hasCall);
}

void TLookupDetailsPart::SetJson(const QString& AJson)
{
    if (AJson.isEmpty())
        memoJson->clear();
    else
        memoJson->setPlainText(AJson);
}

// Colours the cards, titles, tabs and buttons, but the text of the detail lines keeps its old
// palette until ShowDetails and ShowDiagnostics run again.
void TLookupDetailsPart::ApplyTheme(const TThemePalette& APalette, bool AIsDark)
{
    using namespace Theme::Manager;
    for (TShapePanel* card : {recGroupLicense, recGroupAddress, recGroupLocation, recDiagCard})
        card->SetColors(ToQColor(APalette.CardBackground), ToQColor(APalette.CardBorder));
    for (QLabel* l : {lblGrpLicenseTitle, lblGrpAddressTitle, lblGrpLocationTitle})
        StyleLabel(l, APalette.AccentText, 11, true);
    StyleLabel(lblDiagTitle, APalette.AccentText, 11.5, true);
    // This changes the font that TDetailLineLabel::Render measures with, but does not itself cut
    // the text afresh; that happens at the next SetLine, resize or show.
    for (TDetailLineLabel* l : {lblValClass, lblValType, lblValFRN, lblValGrant, lblValExpiry, lblValLastAction,
                                lblValAddress1, lblValAddress2, lblValGrid, lblValCoords, lblDiagDbPath,
                                lblDiagRecords, lblDiagHits, lblDiagLastUpdate})
        StyleLabel(l, APalette.PrimaryText, 12.5, false);
    // Left out of the loop above because it is the one detail line in a smaller, secondary style.
    StyleLabel(lblValAttn, APalette.SecondaryText, 12, false);

    ApplyModernTabStyle(tabDetails, AIsDark, 161, 34, 12);
    ApplyModernMemoStyle(memoJson, AIsDark, 12);
    // The JSON text in the theme's monospace font: set on the document, since the
    // memo's hook keeps the widget's own font.
    memoJson->document()->setDefaultFont(MonoFont(12));
    const QString scrollBar = SlimScrollBarStyleSheet(APalette.CardBackground, APalette.SecondaryButtonBorder);
    for (QScrollBar* s : {memoJson->verticalScrollBar(), memoJson->horizontalScrollBar()})
        s->setStyleSheet(scrollBar);
    for (QPushButton* b : {btnOpenMap, btnOpenULS, btnOpenQRZ, btnOpenCallook, btnCopyJson, btnOpenCacheFolder,
                           btnRefreshStats})
        StyleLookupButton(b, APalette, false);
    // Only the four link buttons share one row in equal parts and need the narrow padding; the
    // other three have fixed widths. It follows the loop because it adds to the style set there.
    NarrowPadding({btnOpenMap, btnOpenULS, btnOpenQRZ, btnOpenCallook});
}

} // namespace View::CallsignLookup

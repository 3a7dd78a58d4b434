/*
 * Shows the rig's last snapshot as a table of parameters with a text filter, and passes typed raw
 * commands to the owner through a callback. Pure functions work out the sizes, the filtered rows
 * and the footer line; the form applies them to its widgets. A snapshot is copied into FSnap
 * first, then the status pill and grid are rebuilt from that copy, and the grid rebuild also
 * renews the footer. Hidden windows put off restyling and redrawing, and the show event catches
 * up. Controls must be built before any layout, restyle or rebuild, because those steps use the
 * widgets directly.
 */
#include "View.RigTelemetry.h"

#include "Model.Numbers.h"
#include "Model.RigControlTab.h"
#include "Platform.Contained.h"
#include "Theme.Manager.h"
#include "View.ConfigWidgets.h"
#include "View.ToolWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>

#include <algorithm>
#include <cmath>
#include <exception>

Q_LOGGING_CATEGORY(lcRigTelemetry, "quillhaven.rigtelemetry")

namespace View::RigTelemetry {
using View::ToolWindow::NewButton;

using namespace Model::RigControl;
using Model::Theme::ColorToHtmlHex;
using Model::Theme::GetStatusColors;
using Model::Theme::GetThemePalette;
using Model::Theme::TAlphaColor;
using Model::Theme::TThemePalette;
using Theme::Manager::ToQColor;
using Theme::Manager::UiFont;

namespace {

// Heights in pixels of the bands LayoutWindow stacks: the banner fills 0 to 54, the CAT bar starts
// at 64 and the grid at 116, while the footer is measured up from the bottom edge.
constexpr int KBannerHeight = 54;
constexpr int KCatBarHeight = 44;
constexpr int KFooterHeight = 46;
// Left edge of the command edit, not of the prompt: the prompt starts at 12 and is 118 wide, so it
// ends at 130 and leaves a gap of 4.
constexpr int KCatPromptLeft = 134;

int Round(double AValue)
{
    return Model::Numbers::RoundHalfEvenInt(AValue);
}

// The design font, made smaller (at most 2.5 below the design size) while a
// plain text would not fit the label's width: the fallback families run wider.
void StyleLabel(QLabel* ALabel, TAlphaColor AColor, double ASize, bool ABold)
{
    ALabel->setAutoFillBackground(false);
    QFont f = UiFont(ASize, ABold);
    // The text is measured against the width the label has now, so text and geometry must be set
    // before this call. Rich text is left at the asked size, because its text() includes the
    // markup and would measure too wide.
    if (ALabel->textFormat() == Qt::PlainText && ALabel->width() > 0)
        for (double size = ASize; size >= ASize - 2.5; size -= 0.5) {
            // An asked size of 11.5 tries 11.5, 11, 10.5, 10, 9.5 and 9. If none fits, the last
            // and smallest stays in f.
            f = UiFont(size, ABold);
            if (QFontMetrics(f).horizontalAdvance(ALabel->text()) <= ALabel->width())
                break;
        }
    ALabel->setFont(f);
    View::ConfigWidgets::SetTextColor(ALabel, AColor);
}

// Secondary buttons ("?", "Close") and the primary "Send CAT".
void StyleButton(QPushButton* AButton, const TThemePalette& P, bool APrimary)
{
    // Both lists fill the fields by position, so a new field must go into the same place in each.
    // The primary button repeats its fill as its border and so shows no separate outline.
    struct
    {
        TAlphaColor Text, Fill, Border, HoverFill, HoverBorder, DownFill, DownBorder;
    } c = APrimary ? decltype(c){P.PrimaryButtonText,  P.PrimaryButtonFill, P.PrimaryButtonFill, P.PrimaryButtonHover,
                                 P.PrimaryButtonHover, P.PrimaryButtonDown, P.PrimaryButtonDown}
                   : decltype(c){P.SecondaryButtonText,  P.SecondaryButtonFill,
                                 P.SecondaryButtonBorder, P.SecondaryButtonHover,
                                 P.SecondaryButtonHoverBorder, P.SecondaryButtonDown,
                                 P.PrimaryButtonFill};
    // A click must not take the focus from an edit: the user can send and go on typing, and Escape
    // is judged by the widget that has the focus.
    AButton->setFocusPolicy(Qt::NoFocus);
    AButton->setFont(UiFont(11.5, true));
    // The pressed rule has to follow the hover rule. Both match while the mouse button is down,
    // and with equal weight the later one wins.
    AButton->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background-color: %2; border: 1px solid %3; border-radius: 6px;"
                       " padding: 0px; outline: none; }"
                       "QPushButton:hover { background-color: %4; border-color: %5; }"
                       "QPushButton:pressed { background-color: %6; border-color: %7; }")
            .arg(ColorToHtmlHex(c.Text), ColorToHtmlHex(c.Fill), ColorToHtmlHex(c.Border), ColorToHtmlHex(c.HoverFill),
                 ColorToHtmlHex(c.HoverBorder), ColorToHtmlHex(c.DownFill), ColorToHtmlHex(c.DownBorder)));
}

// The format is set outright rather than left to Qt's automatic detection, so a plain label never
// reads its text as markup. StyleLabel also relies on it to decide whether it may measure the
// text.
QLabel* NewLabel(const char* AName, const QString& AText, Qt::TextFormat AFormat, QWidget* AParent)
{
    auto* l = new QLabel(AText, AParent);
    l->setObjectName(QString::fromLatin1(AName));
    l->setTextFormat(AFormat);
    return l;
}

struct TGridColumn
{
    const char* Header;
    const char* Key;
    int Width;
};
// The order here must match the texts array in RebuildParamGrid and the ColumnWidths of the
// layout. The widths are only starting values, since LayoutWindow replaces them. The row filler
// and LayoutWindow count to a literal 5, so a further column needs changes there too.
constexpr TGridColumn KGridColumns[] = {
    {"Group", "cat", 140}, {"Parameter", "name", 220}, {"Live Value", "val", 220},
    {"Raw / Extra", "raw", 200}, {"Cap", "cap", 68},
};

} // namespace

// ---- pure parts

TTelemetryLayout ComputeTelemetryLayout(int AClientWidth)
{
    const int w = AClientWidth;
    TTelemetryLayout l;
    l.TitleWidth = std::max(140, w - 16 - 186);
    l.SubtitleWidth = std::max(140, w - 16 - 230);
    // The 470 is everything in the bar but the edit: 134 before it, 6 and 86 for the button, a gap
    // of 14, 220 for the filter and 10 at the right. A client width of 900 gives a bar of 876 and
    // an edit of 406, from 134 to 540, with the button at 546.
    const int e = Round(std::max(150, std::max(560, w - 24) - 470));
    l.CatEdit = QRect(KCatPromptLeft, 7, e, 30);
    l.SendButton = QRect(KCatPromptLeft + e + 6, 7, 86, 30);
    // The columns share the client width less 48. The grid itself is 26 narrower than the window,
    // so from a width of 588 up, 22 pixels stay free beside the columns.
    const double a = std::max(540, w - 48);
    const int c0 = Round(0.165 * a), c1 = Round(0.265 * a), c2 = Round(0.255 * a), c3 = Round(0.23 * a);
    // The last column takes what is left, so rounding errors do not add up. At 900 the shares of
    // 852 are 141, 226, 217 and 196, which leaves 72. At 600 only 47 would be left, and the
    // minimum of 56 applies.
    const int cap = Round(a) - c0 - c1 - c2 - c3;
    l.ColumnWidths = {c0, c1, c2, c3, cap > 55 ? cap : 56};
    return l;
}

QList<TRigParamEntry> FilterParamEntries(const QList<TRigParamEntry>& AEntries, const QString& AFilter)
{
    const QString filter = AFilter.trimmed().toLower();
    if (filter.isEmpty())
        return AEntries;
    QList<TRigParamEntry> out;
    for (const TRigParamEntry& e : AEntries)
        for (const QString* text : {&e.Category, &e.Name, &e.DisplayValue, &e.RawValue})
            if (text->toLower().contains(filter)) {
                // Leaving the inner loop at the first hit keeps an entry that matches in several
                // fields from being added twice. The entries keep their incoming order.
                out.append(e);
                break;
            }
    return out;
}

QString TelemetrySummaryText(const TRigSnapshot& ASnap, int AShown, int ATotal)
{
    const QString endpoint = ASnap.EndpointSummary.isEmpty() ? QStringLiteral("N/A") : ASnap.EndpointSummary;
    return QStringLiteral("Slot: <b>%1</b>  \u2022  Model: <b>%2</b>  \u2022  Endpoint: <b>%3</b>  \u2022  "
                          "Showing <b>%4</b> of %5 telemetry parameters")
        .arg(CorrixSlotToKey(ASnap.Slot).toUpper().toHtmlEscaped(), ASnap.RigModel.toHtmlEscaped(),
             endpoint.toHtmlEscaped())
        .arg(AShown)
        .arg(ATotal);
}

// ---- TRigTelemetryForm

template <class F> void TRigTelemetryForm::Guarded(F&& AWork) noexcept
{
    // The work runs inside RunContained. Since this method is noexcept, an exception that still
    // got out here would end the program.
    Platform::RunContained(lcRigTelemetry, "telemetry window", std::forward<F>(AWork));
}

// The default snapshot lets the first grid be built before the rig has reported anything. No
// colours are set here: FThemeDirty starts as true, so the first show does the styling.
TRigTelemetryForm::TRigTelemetryForm(QWidget* AParent)
    : QWidget(AParent, Qt::Window), FSnap(TRigSnapshot::CreateDefault())
{
    setObjectName(QStringLiteral("RigTelemetryForm"));
    setWindowTitle(QStringLiteral("Quillhaven - Live Corrix Telemetry"));
    setMinimumSize(600, 400);
    resize(900, 620);
    BuildControls();
    if (AParent) {
        const QRect host = AParent->geometry();
        // Half of the 900 by 620 size set above, so both must change together. A host centred at
        // 960, 540 puts the window at 510, 230.
        move(host.center() - QPoint(450, 310));
    }
    LayoutWindow();
    RebuildParamGrid();
}

TRigTelemetryForm::~TRigTelemetryForm() = default;

// Each control is a child of the panel it sits on, so its coordinates in LayoutWindow count from
// that panel, and Qt deletes it along with the window.
void TRigTelemetryForm::BuildControls()
{
    using TShape = View::TShapePanel::TShape;
    recTelBanner = new View::TShapePanel(QStringLiteral("recTelBanner"), TShape::Bar, this);
    lblTelTitle = NewLabel("lblTelTitle", QStringLiteral("LIVE CORRIX TELEMETRY"), Qt::PlainText, recTelBanner);
    lblTelSubtitle =
        NewLabel("lblTelSubtitle", QStringLiteral("Real-Time Corrix CAT Parameters, Capabilities & Raw Command Console"),
                 Qt::PlainText, recTelBanner);
    btnTelHelp = NewButton(recTelBanner, QStringLiteral("btnTelHelp"), QStringLiteral("?"));
    recTelStatusPill = new View::TShapePanel(QStringLiteral("recTelStatusPill"), TShape::Pill, recTelBanner);
    lblTelStatusInfo = NewLabel("lblTelStatusInfo", QStringLiteral("CORRIX READY"), Qt::PlainText, recTelStatusPill);
    lblTelStatusInfo->setAlignment(Qt::AlignCenter);

    recTelCatBar = new View::TShapePanel(QStringLiteral("recTelCatBar"), TShape::Card, this);
    lblTelCatPrompt = NewLabel("lblTelCatPrompt", QStringLiteral("Raw CAT Command"), Qt::PlainText, recTelCatBar);
    edtTelCustomCat = new QLineEdit(recTelCatBar);
    edtTelCustomCat->setObjectName(QStringLiteral("edtTelCustomCat"));
    edtTelCustomCat->setPlaceholderText(QStringLiteral("Raw CAT (e.g. FA; or Hex bytes)..."));
    btnTelSendCat = NewButton(recTelCatBar, QStringLiteral("btnTelSendCat"), QStringLiteral("Send CAT"));
    edtTelFilter = new QLineEdit(recTelCatBar);
    edtTelFilter->setObjectName(QStringLiteral("edtTelFilter"));
    edtTelFilter->setPlaceholderText(QStringLiteral("Filter telemetry parameters..."));

    pnlTelGridCard = new View::TShapePanel(QStringLiteral("pnlTelGridCard"), TShape::Card, this);
    FGridModel = new QStandardItemModel(0, int(std::size(KGridColumns)), this);
    for (int c = 0; c < int(std::size(KGridColumns)); ++c)
        FGridModel->setHeaderData(c, Qt::Horizontal, QString::fromLatin1(KGridColumns[c].Header));
    // Sorting happens only in this proxy. The source model keeps the builder's order, which is
    // what lets a rebuild drop a header-click sort. Cells are compared as text, so "10" sorts
    // before "9".
    FGridSort = new QSortFilterProxyModel(this);
    FGridSort->setSourceModel(FGridModel);
    FGridSort->setSortCaseSensitivity(Qt::CaseInsensitive);
    gridTelParams = new QTableView(pnlTelGridCard);
    gridTelParams->setObjectName(QStringLiteral("gridTelParams"));
    gridTelParams->setModel(FGridSort);
    gridTelParams->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gridTelParams->setSelectionBehavior(QAbstractItemView::SelectRows);
    gridTelParams->setSelectionMode(QAbstractItemView::SingleSelection);
    gridTelParams->setAlternatingRowColors(true);
    gridTelParams->setSortingEnabled(true);
    // Must come after setSortingEnabled, which sorts at once by the header's current column.
    // Column -1 returns the view to the source order.
    gridTelParams->sortByColumn(-1, Qt::AscendingOrder);
    gridTelParams->setWordWrap(false);
    gridTelParams->setFrameShape(QFrame::NoFrame);
    gridTelParams->verticalHeader()->hide();
    gridTelParams->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    gridTelParams->horizontalHeader()->setHighlightSections(false);
    for (int c = 0; c < int(std::size(KGridColumns)); ++c)
        gridTelParams->setColumnWidth(c, KGridColumns[c].Width);

    recTelFooter = new View::TShapePanel(QStringLiteral("recTelFooter"), TShape::Bar, this);
    lblTelSummary = NewLabel("lblTelSummary", QStringLiteral("Corrix Ready"), Qt::RichText, recTelFooter);
    lblTelSummary->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    btnTelClose = NewButton(recTelFooter, QStringLiteral("btnTelClose"), QStringLiteral("Close"));

    connect(btnTelHelp, &QPushButton::clicked, this, [this] {
        Guarded([&] {
            if (OnRequestHelp)
                OnRequestHelp(btnTelHelp);
        });
    });
    connect(btnTelClose, &QPushButton::clicked, this, [this] { hide(); });
    connect(btnTelSendCat, &QPushButton::clicked, this, [this] { Guarded([&] { SendCat(); }); });
    connect(edtTelCustomCat, &QLineEdit::returnPressed, this, [this] { Guarded([&] { SendCat(); }); });
    // textEdited reports only the user's typing, not text set by code. The first keystroke after a
    // refusal removes its reason; later ones find it empty and leave the footer alone.
    connect(edtTelCustomCat, &QLineEdit::textEdited, this, [this] {
        if (FCatRefusal.isEmpty())
            return;
        FCatRefusal.clear();
        ShowSummary();
    });
    // Each change of the filter rebuilds the rows from the stored snapshot, so filtering needs no
    // new data from the rig and the footer's count follows the typing.
    connect(edtTelFilter, &QLineEdit::textChanged, this, [this] { Guarded([&] { RebuildParamGrid(); }); });
}

void TRigTelemetryForm::ApplyTheme(bool AIsDark)
{
    Guarded([&] {
        FIsDark = AIsDark;
        // Set even when the theme is the same as before, so every call leads to a restyle.
        // RestyleWindow clears the flag; while the window is hidden it stays set for showEvent to
        // find.
        FThemeDirty = true;
        if (isVisible())
            RestyleWindow();
    });
}

void TRigTelemetryForm::UpdateSnapshot(const TRigSnapshot& ASnap, bool AForce)
{
    Guarded([&] {
        FSnap = ASnap;
        // The copy is taken before this test, so a hidden window does no grid work per snapshot
        // yet has the latest data when it is shown.
        if (!isVisible() && !AForce)
            return;
        RefreshStatusPill();
        RebuildParamGrid();
    });
}

void TRigTelemetryForm::OpenWindow(const TRigSnapshot& ASnap)
{
    // Forced so the content is ready before the window appears. It also serves a window that is
    // already open, for which show() brings no new show event.
    UpdateSnapshot(ASnap, true);
    show();
    raise();
    activateWindow();
}

void TRigTelemetryForm::showEvent(QShowEvent* AEvent)
{
    QWidget::showEvent(AEvent);
    Guarded([&] {
        if (FThemeDirty)
            RestyleWindow();
        else
            Theme::Manager::ApplyDarkTitleBar(this, FIsDark);
        // The layout sets the column widths and the rebuild takes in snapshots that arrived while
        // the window was hidden; UpdateSnapshot only stored those.
        LayoutWindow();
        RebuildParamGrid();
        RefreshStatusPill();
    });
}

void TRigTelemetryForm::resizeEvent(QResizeEvent* AEvent)
{
    QWidget::resizeEvent(AEvent);
    Guarded([&] { LayoutWindow(); });
}

void TRigTelemetryForm::closeEvent(QCloseEvent* AEvent)
{
    // A tool window: closing only hides it.
    AEvent->ignore();
    hide();
}

void TRigTelemetryForm::keyPressEvent(QKeyEvent* AEvent)
{
    // Only these three modifiers count, so a keypad flag, for instance, does not spoil the
    // comparison below.
    const Qt::KeyboardModifiers mods = AEvent->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    // Ctrl+Shift+M, with Alt not held. The second test accepts a key with another code whose text
    // is still the letter m.
    if (mods == (Qt::ControlModifier | Qt::ShiftModifier) &&
        (AEvent->key() == Qt::Key_M || AEvent->text().compare(QLatin1String("m"), Qt::CaseInsensitive) == 0)) {
        AEvent->accept();
        Guarded([&] {
            if (OnToggleMemories)
                OnToggleMemories();
        });
        return;
    }
    if (AEvent->key() == Qt::Key_F1) {
        AEvent->accept();
        Guarded([&] {
            // F1 hands over the window itself as the sender, while the help button hands over the
            // button.
            if (OnRequestHelp)
                OnRequestHelp(this);
        });
        return;
    }
    if (AEvent->key() == Qt::Key_Escape) {
        // Escape in either edit does not close the window, so text being typed is not lost from
        // view by a stray key. With no focus widget at all, Escape closes.
        QWidget* focus = focusWidget();
        if (focus != edtTelCustomCat && focus != edtTelFilter) {
            AEvent->accept();
            hide();
            return;
        }
    }
    QWidget::keyPressEvent(AEvent);
}

void TRigTelemetryForm::SendCat()
{
    const QString text = edtTelCustomCat->text().trimmed();
    // A blank command or a missing handler changes nothing, and an earlier refusal stays in the
    // footer. The edit is never cleared after a send, so the command can be corrected or repeated.
    if (text.isEmpty() || !OnSendCustomCat)
        return;
    // A refused command would otherwise vanish without a word: its reason stays
    // in the footer until the next send or edit.
    FCatRefusal = OnSendCustomCat(text);
    // An empty answer means the command was accepted, so this call also takes an earlier refusal
    // off the footer.
    ShowSummary();
}

// The base line and the refusal are kept apart and joined here. A snapshot arriving after a
// refused command can therefore renew the counts without wiping out the reason.
void TRigTelemetryForm::ShowSummary()
{
    if (FCatRefusal.isEmpty()) {
        lblTelSummary->setText(FSummaryBase);
        return;
    }
    // arg() applies to the literal alone, not to FSummaryBase, so a percent sign in the base line
    // is not taken for a placeholder. Both values go in with one call, which keeps a "%1" inside
    // the reason as it is.
    lblTelSummary->setText(FSummaryBase + QStringLiteral("  \u2022  <font color=\"%1\">Raw CAT not sent: %2</font>")
                                              .arg(ColorToHtmlHex(FIsDark ? 0xFFF87171 : 0xFFDC2626),
                                                   FCatRefusal.toHtmlEscaped()));
}

void TRigTelemetryForm::RebuildParamGrid()
{
    if (!gridTelParams)
        return;
    const QList<TRigParamEntry> entries = BuildRigParamEntries(FSnap);
    const QList<TRigParamEntry> shown = FilterParamEntries(entries, edtTelFilter->text());
    // A header-click sort lasts until the next rebuild, which shows the builder's order.
    gridTelParams->setUpdatesEnabled(false);
    // The sort is dropped before any cell is written. The proxy re-sorts on data changes by
    // default, so rows would otherwise move about while they are being filled.
    FGridSort->sort(-1);
    // The header arrow is reset as well, or it would still point to a sort that no longer holds.
    gridTelParams->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    // Rows are rewritten in place, so the scroll position survives the
    // rebuilds that follow every snapshot.
    FGridModel->setRowCount(int(shown.size()));
    for (qsizetype r = 0; r < shown.size(); ++r) {
        const TRigParamEntry& e = shown[r];
        const QString texts[] = {e.Category, e.Name, e.DisplayValue, e.RawValue, e.Capability};
        for (int c = 0; c < 5; ++c) {
            // setRowCount has already removed surplus rows; rows it added have no items yet, so
            // item() returns null and a new one is made below. Existing items are reused, and
            // equal texts are skipped to spare the view needless change signals.
            if (QStandardItem* item = FGridModel->item(int(r), c)) {
                if (item->text() != texts[c])
                    item->setText(texts[c]);
                continue;
            }
            auto* item = new QStandardItem(texts[c]);
            item->setEditable(false);
            // The model takes ownership of the item.
            FGridModel->setItem(int(r), c, item);
        }
    }
    gridTelParams->setUpdatesEnabled(true);
    // The total is counted before filtering: 80 entries of which 12 match read "Showing 12 of 80".
    FSummaryBase = TelemetrySummaryText(FSnap, int(shown.size()), int(entries.size()));
    ShowSummary();
}

void TRigTelemetryForm::RefreshStatusPill()
{
    // The same pill as the rig tab's.
    const Model::RigControlTab::TStatusPill pill = Model::RigControlTab::StatusPillFor(FSnap);
    FPillKind = pill.Kind;
    const Model::Theme::TStatusColors c = GetStatusColors(FIsDark, pill.Kind);
    recTelStatusPill->SetColors(ToQColor(c.Fill), ToQColor(c.Border));
    // The text goes in before StyleLabel, which picks the largest font size at which this very
    // text fits the pill.
    lblTelStatusInfo->setText(pill.Text);
    StyleLabel(lblTelStatusInfo, c.Text, 11.5, true);
    recTelStatusPill->update();
}

void TRigTelemetryForm::LayoutWindow()
{
    const int w = width();
    const int h = height();
    const TTelemetryLayout l = ComputeTelemetryLayout(w);

    recTelBanner->setGeometry(0, 0, w, KBannerHeight);
    lblTelTitle->setGeometry(16, 8, l.TitleWidth, 22);
    lblTelSubtitle->setGeometry(16, 30, l.SubtitleWidth, 18);
    // The right side of the banner is placed from the edge inwards. At a width of 900 the help
    // button starts at 850 and the pill at 694.
    const QRect help(w - 16 - 34, 12, 34, 30);
    btnTelHelp->setGeometry(help);
    recTelStatusPill->setGeometry(help.x() - 8 - 148, 12, 148, 30);
    lblTelStatusInfo->setGeometry(0, 0, 148, 30);

    const int barTop = KBannerHeight + 10;
    recTelCatBar->setGeometry(12, barTop, w - 24, KCatBarHeight);
    lblTelCatPrompt->setGeometry(12, 11, 118, 22);
    edtTelCustomCat->setGeometry(l.CatEdit);
    btnTelSendCat->setGeometry(l.SendButton);
    // Anchored to the right end of the bar, whose new width is already in force. At 900 the filter
    // starts at 646, 14 after the end of the send button.
    edtTelFilter->setGeometry(recTelCatBar->width() - 10 - 220, 7, 220, 30);

    const int gridTop = barTop + KCatBarHeight + 8;
    // The grid takes the height the fixed bands leave, with a gap of 8 above the footer. A height
    // of 620 gives 450.
    const int gridH = std::max(40, h - KFooterHeight - 8 - gridTop);
    pnlTelGridCard->setGeometry(12, gridTop, w - 24, gridH);
    // One pixel smaller on each side than its card, so the card's border stays visible around it.
    gridTelParams->setGeometry(1, 1, w - 26, gridH - 2);
    // Runs on every resize and show, so column widths the user has dragged last only until then.
    if (FGridModel->columnCount() >= 5)
        for (int c = 0; c < 5; ++c)
            gridTelParams->setColumnWidth(c, l.ColumnWidths[c]);

    recTelFooter->setGeometry(0, h - KFooterHeight, w, KFooterHeight);
    const QRect close(w - 16 - 84, 8, 84, 30);
    btnTelClose->setGeometry(close);
    // Ends 12 before the close button: at 900 the button starts at 800 and the text runs from 16
    // to 788.
    lblTelSummary->setGeometry(16, 8, std::max(16, close.x() - 12 - 16), KFooterHeight - 16);
}

void TRigTelemetryForm::RestyleWindow()
{
    using namespace Theme::Manager;
    FThemeDirty = false;
    const TThemePalette pal = GetThemePalette(FIsDark);
    // In Qt a style sheet takes precedence over the palette, so one left on the window could hide
    // the palette colours set next.
    setStyleSheet(QString());
    ApplyToolWindowPalette(this, pal, FIsDark);

    recTelBanner->SetColors(ToQColor(pal.HeaderBackground), ToQColor(pal.HeaderBorder));
    recTelFooter->SetColors(ToQColor(pal.HeaderBackground), ToQColor(pal.HeaderBorder));
    recTelCatBar->SetColors(ToQColor(pal.CardBackground), ToQColor(pal.CardBorder));
    pnlTelGridCard->SetColors(ToQColor(pal.CardBackground), ToQColor(pal.CardBorder));

    StyleLabel(lblTelTitle, pal.TitleText, 15, true);
    StyleLabel(lblTelSubtitle, pal.SubtitleText, 11, false);
    StyleLabel(lblTelCatPrompt, pal.SecondaryText, 11.5, true);
    StyleLabel(lblTelSummary, pal.SecondaryText, 11, false);

    for (QLineEdit* e : {edtTelCustomCat, edtTelFilter}) {
        // Must agree with the height of 30 that LayoutWindow gives both edits, because a fixed
        // height overrides the one in setGeometry.
        e->setFixedHeight(30);
        ApplyModernEditStyle(e, FIsDark, 12, true);
    }
    StyleButton(btnTelHelp, pal, false);
    StyleButton(btnTelClose, pal, false);
    StyleButton(btnTelSendCat, pal, true);

    // The grid's own fixed colours.
    const bool d = FIsDark;
    const auto hex = [](TAlphaColor AColor) { return ColorToHtmlHex(AColor); };
    gridTelParams->setFont(UiFont(11.5));
    gridTelParams->horizontalHeader()->setFont(UiFont(11.5, true));
    gridTelParams->verticalHeader()->setDefaultSectionSize(27);
    gridTelParams->horizontalHeader()->setFixedHeight(31);
    // The colours are passed by position, dark value first in each pair. The fourth serves both
    // the grid lines and the header's edges, and the seventh the header sections, the empty
    // stretch beside them and the corner, so one change reaches all of these.
    gridTelParams->setStyleSheet(
        QStringLiteral("QTableView { background-color: %1; alternate-background-color: %2; color: %3;"
                       " gridline-color: %4; border: none; selection-background-color: %5; selection-color: %6; }"
                       "QHeaderView::section { background-color: %7; color: %8; border: none;"
                       " border-right: 1px solid %4; border-bottom: 1px solid %4; padding: 0px 6px; }"
                       "QHeaderView { background-color: %7; border: none; }"
                       "QTableCornerButton::section { background-color: %7; border: none; }")
            .arg(hex(d ? 0xFF0F172A : 0xFFFFFFFF), hex(d ? 0xFF172338 : 0xFFF1F5F9), hex(d ? 0xFFF1F5F9 : 0xFF0F172A),
                 hex(d ? 0xFF334155 : 0xFFCBD5E1), hex(d ? 0xFF1D4ED8 : 0xFFDBEAFE), hex(d ? 0xFFFFFFFF : 0xFF1E3A8A),
                 hex(d ? 0xFF1E293B : 0xFFE2E8F0), hex(d ? 0xFFFFFFFF : 0xFF0F172A)));
    // The first colour repeats the grid background passed above, so the two should be changed
    // together.
    const QString scrollBar =
        SlimScrollBarStyleSheet(d ? 0xFF0F172A : 0xFFFFFFFF, pal.SecondaryButtonBorder);
    gridTelParams->verticalScrollBar()->setStyleSheet(scrollBar);
    gridTelParams->horizontalScrollBar()->setStyleSheet(scrollBar);
    // The pill's colours depend on the theme as well as on the rig's state, so they are worked out
    // again from the stored snapshot.
    RefreshStatusPill();
}

} // namespace View::RigTelemetry

/*
 * Builds the controls of configuration pages and paints the parts that style sheets cannot reach.
 * The makers create a control, name it and, for labels and buttons, store a role on it;
 * StyleButton later reads that role to pick its colours, so a theme change can restyle a control
 * in place. Grids and service lists are made first and coloured afterwards: the style functions
 * set the sheet for the frame and headers, then hand the same theme's colours to the item
 * delegate, which draws the cells and items. The grid model holds the rows, while the spinner and
 * the check box style draw themselves.
 */
#include "View.ConfigWidgets.h"

#include "Theme.Manager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyleOption>
#include <QTableView>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include <limits>

namespace View::ConfigWidgets {

namespace {
// Key of the dynamic property that holds the role. SetRole and RoleOf have to use the same key.
const char CRoleProperty[] = "qhConfigRole";
}

void SetRole(QWidget* AWidget, TRole ARole)
{
    // Stored as a plain int, which QVariant holds without registering TRole as a meta type; RoleOf
    // casts it back.
    AWidget->setProperty(CRoleProperty, int(ARole));
}

TRole RoleOf(const QWidget* AWidget)
{
    // A widget that was never given a role has no such property, so the variant is invalid and the
    // answer is None.
    const QVariant v = AWidget->property(CRoleProperty);
    return v.isValid() ? TRole(v.toInt()) : TRole::None;
}

QLabel* MakeLabel(const QString& AName, const QString& AText, TRole ARole, QWidget* AParent)
{
    auto* l = new QLabel(AText, AParent);
    // Field passes an empty name for its captions, which then stay unnamed and can be found by
    // role instead.
    if (!AName.isEmpty())
        l->setObjectName(AName);
    l->setTextFormat(Qt::PlainText);
    SetRole(l, ARole);
    return l;
}

QPushButton* MakeButton(const QString& AName, const QString& AText, TRole ARole, QSize AFixedSize, QWidget* AParent)
{
    auto* b = new QPushButton(AText, AParent);
    b->setObjectName(AName);
    SetRole(b, ARole);
    b->setCursor(Qt::PointingHandCursor);
    // Inside a QDialog a push button is auto-default, so Enter pressed in an edit could click it.
    // Turning this off keeps Enter from triggering a button by accident.
    b->setAutoDefault(false);
    // The height is applied in either case, so a caller passes a real height even when the width
    // is left open: QSize(0, 32) fixes 32 high and lets the text decide the width.
    if (AFixedSize.width() > 0)
        b->setFixedWidth(AFixedSize.width());
    b->setFixedHeight(AFixedSize.height());
    return b;
}

QLineEdit* MakeEdit(const QString& AName, const QString& APrompt, QWidget* AParent)
{
    auto* e = new QLineEdit(AParent);
    e->setObjectName(AName);
    e->setPlaceholderText(APrompt);
    e->setMaxLength(std::numeric_limits<int>::max()); // QLineEdit would cut at 32767
    e->setFixedHeight(32);
    return e;
}

void SetTextFromStart(QLineEdit* AEdit, const QString& AText)
{
    if (!AEdit)
        return;
    AEdit->setText(AText);
    AEdit->setCursorPosition(0);
}

QComboBox* MakeCombo(const QString& AName, QWidget* AParent)
{
    auto* c = new QComboBox(AParent);
    c->setObjectName(AName);
    c->setEditable(false);
    c->setFixedHeight(32);
    return c;
}

QCheckBox* MakeCheck(const QString& AName, const QString& AText, QWidget* AParent)
{
    auto* c = new QCheckBox(AText, AParent);
    c->setObjectName(AName);
    c->setCursor(Qt::PointingHandCursor);
    return c;
}

// Replaces the items, then picks the default. The order matters because addItems appends and the
// index must refer to the new rows. The combo may emit currentIndexChanged at several of these
// steps, so a connected slot can see passing values before the final one.
void FillPickList(QComboBox* ACombo, const Model::ConfigWindow::TPickList& AList)
{
    ACombo->clear();
    ACombo->addItems(AList.Items);
    ACombo->setCurrentIndex(AList.DefaultIndex);
}

void SelectComboItemByText(QComboBox* ACombo, const QString& AText)
{
    // The texts are copied in combo order, so the index that MatchPickItem returns is also the
    // combo's index. A negative result means no match and leaves the selection alone.
    QStringList items;
    for (int i = 0; i < ACombo->count(); ++i)
        items << ACombo->itemText(i);
    const int index = Model::ConfigWindow::MatchPickItem(items, AText);
    if (index >= 0)
        ACombo->setCurrentIndex(index);
}

// The returned layout has no parent yet. The caption belongs to AParent at once, but the layout
// itself is owned by nobody until the caller adds it to another layout or sets it on a widget.
QVBoxLayout* Field(const QString& ACaption, QWidget* AControl, QWidget* AParent, TRole ACaptionRole)
{
    auto* col = new QVBoxLayout;
    col->setSpacing(6);
    col->addWidget(MakeLabel(QString(), ACaption, ACaptionRole, AParent));
    col->addWidget(AControl);
    return col;
}

QVBoxLayout* Field(const QString& ACaption, QLayout* AControls, QWidget* AParent, TRole ACaptionRole)
{
    auto* col = new QVBoxLayout;
    col->setSpacing(6);
    col->addWidget(MakeLabel(QString(), ACaption, ACaptionRole, AParent));
    // addLayout takes ownership of AControls, so that layout must not already sit in another one.
    col->addLayout(AControls);
    return col;
}

QVBoxLayout* HeaderedColumn(QWidget* ACard, const QString& AHeaderName, const QString& AHeaderText,
                            const QMargins& AMargins, int ASpacing, QLabel*& AHeader)
{
    // Constructing the layout with ACard installs it there. A widget holds one layout, so this is
    // called once per card, before anything else gives the card a layout.
    auto* box = new QVBoxLayout(ACard);
    box->setContentsMargins(AMargins);
    box->setSpacing(ASpacing);
    AHeader = MakeLabel(AHeaderName, AHeaderText, TRole::SectionHeader, ACard);
    box->addWidget(AHeader);
    return box;
}

QHBoxLayout* FieldRow(std::initializer_list<std::pair<QLayout*, int>> AFields)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    // Stretches share out the width left after the spacing. With stretches 2 and 1 in 316 pixels,
    // 16 go to the gap and the fields get 200 and 100, as long as their minimum sizes allow it.
    for (const auto& [field, stretch] : AFields)
        row->addLayout(field, stretch);
    return row;
}

// Colours text through the palette, without a style sheet. A style sheet that sets a colour on the
// widget would win over this.
void SetTextColor(QWidget* AWidget, Model::Theme::TAlphaColor AColor)
{
    QPalette p = AWidget->palette();
    p.setColor(QPalette::WindowText, Theme::Manager::ToQColor(AColor));
    AWidget->setPalette(p);
}

void StyleButton(QPushButton* AButton, const Model::Theme::TThemePalette& P, double AFontSize)
{
    using Model::Theme::ColorToHtmlHex;
    struct
    {
        // The braced lists below fill these members by position, so a change of order here has to
        // be made in all three lists.
        Model::Theme::TAlphaColor Text, Fill, Border, HoverFill, HoverBorder, DownFill, DownBorder;
    } c{};
    const TRole role = RoleOf(AButton);
    // Whatever is neither Primary nor Danger, including None, falls through to the secondary look.
    if (role == TRole::Primary)
        c = {P.PrimaryButtonText,  P.PrimaryButtonFill, P.PrimaryButtonFill, P.PrimaryButtonHover,
             P.PrimaryButtonHover, P.PrimaryButtonDown, P.PrimaryButtonDown};
    else if (role == TRole::Danger)
        c = {P.DangerButtonText, P.DangerButtonFill, P.DangerButtonBorder, P.DangerButtonHover,
             P.DangerButtonText, P.DangerButtonDown, P.DangerButtonText};
    else
        c = {P.SecondaryButtonText,        P.SecondaryButtonFill, P.SecondaryButtonBorder,     P.SecondaryButtonHover,
             P.SecondaryButtonHoverBorder, P.SecondaryButtonDown, P.SecondaryButtonHoverBorder};
    const QFont font = Theme::Manager::UiFont(AFontSize, role == TRole::Primary);
    if (AButton->font() != font)
        AButton->setFont(font);
    // The first arg call fills %1 to %9 in one pass. Qt reads %10 as place ten, not as %1 followed
    // by a zero, so it survives that pass and is filled by the second call.
    const QString sheet =
        QStringLiteral("QPushButton { color: %1; background-color: %2; border: 1px solid %3; border-radius: 6px;"
                       " padding: 0px 12px; outline: none; }"
                       "QPushButton:hover { background-color: %4; border-color: %5; }"
                       "QPushButton:pressed { background-color: %6; border-color: %7; }"
                       "QPushButton:disabled { color: %8; background-color: %9; border-color: %10; }")
            .arg(ColorToHtmlHex(c.Text), ColorToHtmlHex(c.Fill), ColorToHtmlHex(c.Border), ColorToHtmlHex(c.HoverFill),
                 ColorToHtmlHex(c.HoverBorder), ColorToHtmlHex(c.DownFill), ColorToHtmlHex(c.DownBorder),
                 ColorToHtmlHex(P.DisabledText), ColorToHtmlHex(P.DisabledFill))
            .arg(ColorToHtmlHex(P.DisabledBorder));
    // Setting a style sheet re-polishes and repaints the button even when the
    // text is the same, and status buttons are restyled on every update.
    if (AButton->styleSheet() != sheet)
        AButton->setStyleSheet(sheet);
}

QTableView* MakeGrid(const QString& AName, QAbstractItemModel* AModel,
                     const QVector<Model::ConfigWindow::TGridColumn>& AColumns, QWidget* AParent)
{
    auto* grid = new QTableView(AParent);
    grid->setObjectName(AName);
    // setModel does not take ownership, so the model is made a child of the grid and is deleted
    // with it. The delegate below gets the grid as its owner for the same reason.
    AModel->setParent(grid);
    grid->setModel(AModel);
    grid->setItemDelegate(new TConfigItemDelegate(TConfigItemDelegate::TKind::GridCell, grid));
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSortingEnabled(false);
    grid->setWordWrap(false);
    grid->setShowGrid(false); // the delegate draws the cell borders
    grid->setFrameShape(QFrame::NoFrame);
    grid->setFocusPolicy(Qt::StrongFocus);
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setSectionsClickable(false);
    grid->horizontalHeader()->setHighlightSections(false);
    grid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The last column takes the remaining width, whatever its own Width says: columns of 80, 120
    // and 200 in a 600 pixel view end up 80, 120 and 400 wide.
    grid->horizontalHeader()->setStretchLastSection(true);
    // Widths can be set only once the model is in place, because the header has no sections before
    // that. AColumns should list the same columns as the model.
    for (int i = 0; i < AColumns.size(); ++i)
        grid->setColumnWidth(i, AColumns.at(i).Width);
    return grid;
}

void StyleGrid(QTableView* AGrid, bool AIsDark)
{
    using Model::Theme::ColorToHtmlHex;
    const Model::ConfigWindow::TGridColors c = Model::ConfigWindow::GetConfigGridColors(AIsDark);
    // Holds back repaints while fonts, sizes and sheet change one after another. The matching call
    // at the end must be reached, or the grid would stay frozen.
    AGrid->setUpdatesEnabled(false);
    // The vertical header is hidden but still decides the row height. The minimum is set as well,
    // so rows cannot get lower than 30.
    AGrid->verticalHeader()->setDefaultSectionSize(30);
    AGrid->verticalHeader()->setMinimumSectionSize(30);
    AGrid->horizontalHeader()->setFixedHeight(34);
    AGrid->setFont(Theme::Manager::UiFont(12));
    AGrid->horizontalHeader()->setFont(Theme::Manager::UiFont(12, true));
    AGrid->setStyleSheet(QStringLiteral("QTableView { background-color: %1; border: none; }"
                                        "QHeaderView { background-color: %1; border: none; }"
                                        "QHeaderView::section { background-color: %2; color: %3; border: none;"
                                        " border-right: 1px solid %4; border-bottom: 1px solid %4; padding: 0px 8px; }"
                                        "QTableCornerButton::section { background-color: %2; border: none; }")
                             .arg(ColorToHtmlHex(c.Normal.Fill), ColorToHtmlHex(c.Header.Fill),
                                  ColorToHtmlHex(c.Header.Text), ColorToHtmlHex(c.Header.Border)));
    // The sheet does not colour the cells, since the delegate paints them itself, so it needs the
    // colours separately. The cast gives null, and the step is skipped, if the grid has another
    // kind of delegate.
    if (auto* d = qobject_cast<TConfigItemDelegate*>(AGrid->itemDelegate()))
        d->SetGridColors(c);
    AGrid->setUpdatesEnabled(true);
    // SetGridColors just stores the colours, so the cells need an explicit repaint.
    AGrid->viewport()->update();
}

QListWidget* MakeServiceList(const QString& AName, QWidget* AParent)
{
    auto* list = new QListWidget(AParent);
    list->setObjectName(AName);
    list->setItemDelegate(new TConfigItemDelegate(TConfigItemDelegate::TKind::ServiceItem, list));
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Lets the view measure one item and reuse the size. This holds because the delegate's
    // sizeHint gives each service item the same height of 40.
    list->setUniformItemSizes(true);
    list->setFrameShape(QFrame::NoFrame);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return list;
}

void StyleServiceList(QListWidget* AList, const Model::Theme::TThemePalette& APalette)
{
    AList->setFont(Theme::Manager::UiFont(12));
    AList->setStyleSheet(QStringLiteral("QListWidget { background-color: %1; border: none; outline: none; }")
                             .arg(Model::Theme::ColorToHtmlHex(APalette.CardBackground)));
    if (auto* d = qobject_cast<TConfigItemDelegate*>(AList->itemDelegate()))
        d->SetServiceColors(APalette);
    AList->viewport()->update();
}

} // namespace View::ConfigWidgets

TConfigGridModel::TConfigGridModel(const QVector<Model::ConfigWindow::TGridColumn>& AColumns, QObject* AOwner)
    : QAbstractTableModel(AOwner), FColumns(AColumns)
{
}

// Cells and ids are matched by position: AIds[i] belongs to ACells[i]. Both are swapped inside one
// reset, so a view never sees new cells with old ids. A reset also drops the view's selection and
// current row, so a caller that wants to keep them must restore them afterwards.
void TConfigGridModel::SetRows(const QVector<QStringList>& ACells, const QVector<qint64>& AIds)
{
    beginResetModel();
    FCells = ACells;
    FIds = AIds;
    endResetModel();
}

qint64 TConfigGridModel::IdOfRow(int ARow) const
{
    // Returns 0 for a row out of range, such as the -1 of an invalid current index. A caller can
    // therefore pass the current row without checking it, and treats 0 as no record.
    return ARow >= 0 && ARow < FIds.size() ? FIds.at(ARow) : 0;
}

int TConfigGridModel::rowCount(const QModelIndex& AParent) const
{
    // The table is flat: a valid parent is a cell, and cells have no children. The same holds for
    // columnCount.
    return AParent.isValid() ? 0 : int(FCells.size());
}

int TConfigGridModel::columnCount(const QModelIndex& AParent) const
{
    return AParent.isValid() ? 0 : int(FColumns.size());
}

QVariant TConfigGridModel::data(const QModelIndex& AIndex, int ARole) const
{
    if (!AIndex.isValid() || AIndex.row() >= FCells.size())
        return QVariant();
    // The tooltip repeats the full cell text, so a value the delegate had to shorten can still be
    // read.
    if (ARole == Qt::DisplayRole || ARole == Qt::ToolTipRole) {
        const QStringList& row = FCells.at(AIndex.row());
        // A row may have fewer cells than there are columns; the missing ones read as empty text.
        return AIndex.column() < row.size() ? row.at(AIndex.column()) : QString();
    }
    if (ARole == KIdRole && AIndex.column() == 0)
        return FIds.value(AIndex.row());
    return QVariant();
}

QVariant TConfigGridModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const
{
    if (AOrientation == Qt::Horizontal && ARole == Qt::DisplayRole && ASection >= 0 && ASection < FColumns.size())
        return FColumns.at(ASection).Title;
    return QVariant();
}

Qt::ItemFlags TConfigGridModel::flags(const QModelIndex& AIndex) const
{
    // Without the editable flag, views offer no editor for a cell.
    return AIndex.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

TConfigItemDelegate::TConfigItemDelegate(TKind AKind, QObject* AOwner) : QStyledItemDelegate(AOwner), FKind(AKind) {}

// Neither colour setter repaints. StyleGrid and StyleServiceList update the viewport after calling
// them.
void TConfigItemDelegate::SetGridColors(const Model::ConfigWindow::TGridColors& AColors)
{
    FGrid = AColors;
}

void TConfigItemDelegate::SetServiceColors(const Model::Theme::TThemePalette& APalette)
{
    FPalette = APalette;
}

QSize TConfigItemDelegate::sizeHint(const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const
{
    // The width simply follows the offered rectangle, so a long name does not widen the item;
    // paint shrinks or clips it instead.
    if (FKind == TKind::ServiceItem)
        return QSize(AOption.rect.width(), 40);
    return QStyledItemDelegate::sizeHint(AOption, AIndex);
}

void TConfigItemDelegate::paint(QPainter* APainter, const QStyleOptionViewItem& AOption,
                                const QModelIndex& AIndex) const
{
    using Theme::Manager::ToQColor;
    const bool selected = AOption.state & QStyle::State_Selected;
    // A one-pixel pen is centred on its line, so the half-pixel inset puts it on whole pixels: in
    // a cell from 0 to 100 the right line lies at 99.5 and covers 99 to 100.
    const QRectF r = QRectF(AOption.rect).adjusted(0.5, 0.5, -0.5, -0.5);
    APainter->save();
    if (FKind == TKind::GridCell) {
        // Selection wins over banding. Rows count from 0, so the second, fourth and sixth rows are
        // the banded ones.
        const Model::ConfigWindow::TGridCellColors& c =
            selected ? FGrid.Selected : (AIndex.row() % 2 == 1 ? FGrid.Banded : FGrid.Normal);
        APainter->fillRect(AOption.rect, ToQColor(c.Fill));
        APainter->setPen(QPen(ToQColor(c.Border), 1.0));
        // Just the bottom and right edges are drawn; the neighbours above and to the left supply
        // the other two, so borders do not double up.
        APainter->drawLine(r.bottomLeft(), r.bottomRight());
        APainter->drawLine(r.topRight(), r.bottomRight());
        QFont f = AOption.font;
        f.setBold(selected);
        APainter->setFont(f);
        APainter->setPen(ToQColor(c.Text));
        // The left inset of 8 lines the text up with the 8 pixel padding of the header sections. A
        // cell 100 wide leaves 86 for text.
        const QRect textRect = AOption.rect.adjusted(8, 0, -6, 0);
        const QString text =
            AOption.fontMetrics.elidedText(AIndex.data(Qt::DisplayRole).toString(), Qt::ElideRight, textRect.width());
        APainter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    } else {
        APainter->setRenderHint(QPainter::Antialiasing, true);
        APainter->setPen(QPen(ToQColor(selected ? FPalette.SelectionBorder : FPalette.DividerLine), 1.0));
        APainter->setBrush(ToQColor(selected ? FPalette.SelectionFill : FPalette.CardBackground));
        // The extra inset separates neighbouring cards. In an item 40 high the border runs from 2
        // to 38, which leaves 4 pixels between two cards.
        APainter->drawRoundedRect(r.adjusted(4, 2, -4, -2), 6, 6);
        QTextDocument doc;
        doc.setDefaultFont(AOption.font);
        doc.setDocumentMargin(0);
        // The default sheet is applied while HTML is parsed, so it has to be set before setHtml.
        doc.setDefaultStyleSheet(
            QStringLiteral("body { color: %1; }")
                .arg(Model::Theme::ColorToHtmlHex(selected ? FPalette.SelectionText : FPalette.PrimaryText)));
        // The item's text is parsed as HTML, so a literal < or & in a name must already be escaped
        // when it is put into the list.
        doc.setHtml(QStringLiteral("<body>") + AIndex.data(Qt::DisplayRole).toString() + QStringLiteral("</body>"));
        // A long service name is set up to 2.5 design pixels smaller before the clip cuts it.
        const qreal room = AOption.rect.width() - 20;
        QFont f = AOption.font;
        // Each step starts from the original size, so the cuts do not add up. A pixel is 0.75
        // point at 96 dpi: a 9 point font is tried at 8.625, 8.25, 7.875, 7.5 and 7.125, stopping
        // as soon as the name fits. A font sized in pixels reports a point size of -1 and is not
        // shrunk.
        for (double px = 0.5; doc.idealWidth() > room && px <= 2.5 && f.pointSizeF() > 0; px += 0.5) {
            f.setPointSizeF(AOption.font.pointSizeF() - px * 72.0 / 96.0);
            doc.setDefaultFont(f);
        }
        // Measured after the loop, because shrinking the font also lowers the text. A text 16 high
        // in an item of 40 starts 12 down.
        const qreal y = AOption.rect.top() + (AOption.rect.height() - doc.size().height()) / 2.0;
        // drawContents paints from the origin, so the painter is moved first, and the clip below
        // is given in the moved coordinates. With 14 on the left and 20 taken off the width, 6
        // pixels stay free on the right.
        APainter->translate(AOption.rect.left() + 14, y);
        APainter->setClipRect(QRectF(0, 0, AOption.rect.width() - 20, doc.size().height()));
        doc.drawContents(APainter);
    }
    APainter->restore();
}

// Card and Inner share one shape, as do Bar and Plain. FKind keeps them apart for whoever colours
// the panel through Kind().
TConfigCard::TConfigCard(const QString& AObjectName, TKind AKind, QWidget* AParent)
    : View::TShapePanel(AObjectName, AKind == TKind::Card || AKind == TKind::Inner ? TShape::Card : TShape::Square,
                        AParent),
      FKind(AKind)
{
}

TConfigBusyIndicator::TConfigBusyIndicator(const QString& AObjectName, QWidget* AParent)
    : QWidget(AParent), FTimer(new QTimer(this))
{
    setObjectName(AObjectName);
    setFixedSize(24, 24);
    FTimer->setInterval(40);
    connect(FTimer, &QTimer::timeout, this, [this] {
        // 12 degrees each 40 ms makes 30 steps, or about 1.2 seconds, for a full turn. The
        // remainder keeps the angle within 0 to 348.
        FAngle = (FAngle + 12) % 360;
        update();
    });
}

void TConfigBusyIndicator::SetColor(const QColor& AColor)
{
    FColor = AColor;
    update();
}

void TConfigBusyIndicator::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    // The 3 pixel pen reaches 1.5 pixels beyond this rectangle, so the inset keeps the ring inside
    // the 24 pixel widget.
    const QRectF r = QRectF(rect()).adjusted(3, 3, -3, -3);
    QColor track = FColor;
    track.setAlphaF(0.25f);
    p.setPen(QPen(track, 3.0));
    p.drawEllipse(r);
    p.setPen(QPen(FColor, 3.0, Qt::SolidLine, Qt::RoundCap));
    // drawArc counts in sixteenths of a degree, counter-clockwise. Negating the growing angle
    // makes the 100 degree arc turn clockwise.
    p.drawArc(r, -FAngle * 16, 100 * 16);
}

void TConfigBusyIndicator::showEvent(QShowEvent*)
{
    // The timer runs just while the widget is shown, so a hidden indicator causes no wakeups. The
    // angle is kept and the turn resumes where it stopped.
    FTimer->start();
}

void TConfigBusyIndicator::hideEvent(QHideEvent*)
{
    FTimer->stop();
}

TConfigCheckStyle::TConfigCheckStyle(QObject* AOwner)
{
    // QProxyStyle's constructor takes no QObject owner, and QWidget::setStyle does not take
    // ownership, so the parent set here is what deletes the style.
    setParent(AOwner);
}

void TConfigCheckStyle::SetTheme(bool AIsDark)
{
    // Nothing is repainted here; a check box shows the new theme the next time it is drawn, as
    // drawPrimitive looks the colours up on each call.
    FIsDark = AIsDark;
}

int TConfigCheckStyle::pixelMetric(PixelMetric AMetric, const QStyleOption* AOption, const QWidget* AWidget) const
{
    if (AMetric == PM_IndicatorWidth || AMetric == PM_IndicatorHeight)
        return 16;
    if (AMetric == PM_CheckBoxLabelSpacing)
        return 8;
    return QProxyStyle::pixelMetric(AMetric, AOption, AWidget);
}

void TConfigCheckStyle::drawPrimitive(PrimitiveElement AElement, const QStyleOption* AOption, QPainter* APainter,
                                      const QWidget* AWidget) const
{
    if (AElement != PE_IndicatorCheckBox) {
        QProxyStyle::drawPrimitive(AElement, AOption, APainter, AWidget);
        return;
    }
    using Theme::Manager::ToQColor;
    const Model::Theme::TThemePalette pal = Model::Theme::GetThemePalette(FIsDark);
    const Theme::Manager::TEditColors edit = Theme::Manager::GetEditColors(FIsDark);
    // A partly checked box is drawn like a checked one, with fill and tick.
    const bool on = AOption->state & (State_On | State_NoChange);
    const bool enabled = AOption->state & State_Enabled;
    // Keyboard focus gets the same look as hovering.
    const bool hot = AOption->state & (State_MouseOver | State_HasFocus);

    QColor fill = ToQColor(on ? pal.PrimaryButtonFill : edit.Fill);
    QColor border = ToQColor(on ? pal.PrimaryButtonFill : (hot ? edit.HoverBorder : edit.Border));
    if (on && hot)
        fill = border = ToQColor(pal.PrimaryButtonHover);
    // Comes after the checked and hover choices so that the disabled colours replace both.
    if (!enabled) {
        fill = ToQColor(pal.DisabledFill);
        border = ToQColor(pal.DisabledBorder);
    }
    const QRectF r = QRectF(AOption->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    APainter->save();
    APainter->setRenderHint(QPainter::Antialiasing, true);
    APainter->setPen(QPen(border, 1.0));
    APainter->setBrush(fill);
    APainter->drawRoundedRect(r, 4, 4);
    if (on) {
        // The points are fractions of the box, so the tick scales with it. In the 16 pixel box r
        // is 15 wide from 0.5, and the tick runs from about (4.1, 8.3) through (7, 11.2) to (12.1,
        // 5.3).
        QPainterPath tick;
        tick.moveTo(r.left() + r.width() * 0.24, r.top() + r.height() * 0.52);
        tick.lineTo(r.left() + r.width() * 0.43, r.top() + r.height() * 0.71);
        tick.lineTo(r.left() + r.width() * 0.77, r.top() + r.height() * 0.32);
        APainter->setPen(QPen(ToQColor(enabled ? pal.PrimaryButtonText : pal.DisabledText), 2.0, Qt::SolidLine,
                              Qt::RoundCap, Qt::RoundJoin));
        // The fill brush is still set, and drawPath would fill the area between the tick's two
        // strokes with it.
        APainter->setBrush(Qt::NoBrush);
        APainter->drawPath(tick);
    }
    APainter->restore();
}

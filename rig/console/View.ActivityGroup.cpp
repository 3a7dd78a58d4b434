/*
 * Turns the rows of a sorting proxy into a flat table with collapsible group rows, and lets the
 * user choose grouping columns by dragging a header onto a bar. The group proxy keeps its own row
 * list, in which an entry stands for a group or for a row of the sorted model, and remakes it
 * inside a model reset when the sorted rows, the grouping columns or the collapsed set change. The
 * header packs the pulled column's logical index into mime data, and the bar decodes it for
 * OnColumnDropped. Bar and proxy do not know each other: whoever sets that callback joins them.
 */
#include "View.ActivityGroup.h"

#include "Theme.Manager.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QSortFilterProxyModel>

#include <algorithm>

namespace View::ActivityGrid {

using namespace Model::ActivityGrid;

namespace {

} // namespace

// ---- group proxy

TActivityGroupProxy::TActivityGroupProxy(QObject* AParent) : QAbstractTableModel(AParent) {}

void TActivityGroupProxy::SetSourceModel(QSortFilterProxyModel* ASorted)
{
    if (FSorted)
        disconnect(FSorted, nullptr, this, nullptr);
    FSorted = ASorted;
    if (FSorted) {
        // Any change of the sorted rows rebuilds the groups; data changes of
        // cells (the ages) pass through.
        connect(FSorted, &QAbstractItemModel::modelReset, this, [this] { Rebuild(); });
        // A QSortFilterProxyModel announces a new sort as layoutChanged. It renumbers the sorted
        // rows stored in FRows and in the groups, so those must be collected anew.
        connect(FSorted, &QAbstractItemModel::layoutChanged, this, [this] { Rebuild(); });
        connect(FSorted, &QAbstractItemModel::rowsInserted, this, [this] { Rebuild(); });
        connect(FSorted, &QAbstractItemModel::rowsRemoved, this, [this] { Rebuild(); });
        connect(FSorted, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& ATopLeft, const QModelIndex& ABottomRight) {
                    // The changed sorted rows may lie scattered over several groups here, so all
                    // rows are reported, but just for the columns that changed.
                    if (!FRows.isEmpty())
                        emit dataChanged(index(0, ATopLeft.column()),
                                         index(int(FRows.size()) - 1, ABottomRight.column()));
                });
    }
    Rebuild();
}

void TActivityGroupProxy::SetGroupColumns(const QList<int>& AColumnsIn, const QList<bool>& ADescendingIn)
{
    // Copies: the caller may pass this proxy's own lists.
    const QList<int> AColumns = AColumnsIn;
    const QList<bool> ADescending = ADescendingIn;
    FColumns.clear();
    FDescending.clear();
    // Flags are looked up by input position, so a skipped column takes its flag with it: columns
    // {-1, 1} with flags {false, true} leave column 1 descending. Columns out of range and repeats
    // are dropped, and a column without a flag is ascending.
    for (qsizetype i = 0; i < AColumns.size(); ++i)
        if (AColumns[i] >= 0 && AColumns[i] < KActivityColumnCount && !FColumns.contains(AColumns[i])) {
            FColumns.append(AColumns[i]);
            FDescending.append(i < ADescending.size() && ADescending[i]);
        }
    // Rebuild returns early when ungrouped and does not prune the collapsed set, so it is emptied
    // here; a later grouping starts with its groups open.
    if (FColumns.isEmpty())
        FCollapsed.clear();
    Rebuild();
}

void TActivityGroupProxy::SetCaptionColumn(int AColumn)
{
    if (AColumn == FCaptionColumn)
        return;
    FCaptionColumn = AColumn;
    if (!FRows.isEmpty())
        emit dataChanged(index(0, 0), index(int(FRows.size()) - 1, KActivityColumnCount - 1));
}

// Remakes FGroups and FRows from the display texts of the sorted rows. Views drop their selection
// on the reset; a sorted row number noted before it can be found again with RowOfSortedRow.
void TActivityGroupProxy::Rebuild()
{
    beginResetModel();
    FGroups.clear();
    FRows.clear();
    const int count = FSorted ? FSorted->rowCount() : 0;
    if (FColumns.isEmpty()) {
        for (int r = 0; r < count; ++r)
            FRows.append({-1, r});
        endResetModel();
        return;
    }
    QHash<QString, int> byKey;
    for (int r = 0; r < count; ++r) {
        QStringList texts;
        for (const int c : FColumns)
            texts << FSorted->index(r, c).data(Qt::DisplayRole).toString();
        // The separator keeps the columns apart: without it the texts "1", "23" and "12", "3"
        // would give one key.
        const QString key = texts.join(QChar(0x1F));
        auto it = byKey.find(key);
        if (it == byKey.end()) {
            // byKey holds positions in FGroups by first appearance. The sort below moves the
            // groups, so the hash must not be used after it.
            it = byKey.insert(key, int(FGroups.size()));
            FGroups.append({key, texts, {}});
        }
        FGroups[*it].Rows.append(r);
    }
    // The first grouping column that differs decides. Should groups compare equal on all columns,
    // the stable sort keeps them in order of first appearance. Both directions compare strictly,
    // as the sort requires.
    std::stable_sort(FGroups.begin(), FGroups.end(), [this](const TGroup& A, const TGroup& B) {
        for (qsizetype i = 0; i < FColumns.size(); ++i) {
            const int c = CompareActivityValues(ColumnKey(FColumns[i]), A.Texts[i], B.Texts[i]);
            if (c != 0)
                return FDescending[i] ? c > 0 : c < 0;
        }
        return false;
    });
    // Collapsed groups that no longer exist are forgotten.
    QSet<QString> keep;
    for (qsizetype g = 0; g < FGroups.size(); ++g) {
        // With sorted rows 20m, 40m, 20m, and the 20m group first and collapsed, FRows becomes {0,
        // -1}, {1, -1}, {1, 1}: two group rows and the data row of 40m.
        FRows.append({int(g), -1});
        if (FCollapsed.contains(FGroups[g].Key)) {
            keep.insert(FGroups[g].Key);
            continue;
        }
        for (const int r : FGroups[g].Rows)
            FRows.append({int(g), r});
    }
    FCollapsed = keep;
    endResetModel();
}

void TActivityGroupProxy::CollapseAll()
{
    if (FGroups.isEmpty())
        return;
    for (const TGroup& g : FGroups)
        FCollapsed.insert(g.Key);
    Rebuild();
}

void TActivityGroupProxy::ExpandAll()
{
    if (FCollapsed.isEmpty())
        return;
    FCollapsed.clear();
    Rebuild();
}

void TActivityGroupProxy::ToggleGroup(int ARow)
{
    if (!IsGroupRow(ARow))
        return;
    // The reference points into FGroups, which Rebuild clears, so it must not be used after that
    // call.
    const QString& key = FGroups[FRows[ARow].Group].Key;
    if (FCollapsed.contains(key))
        FCollapsed.remove(key);
    else
        FCollapsed.insert(key);
    Rebuild();
}

bool TActivityGroupProxy::IsGroupRow(int ARow) const
{
    return ARow >= 0 && ARow < FRows.size() && FRows[ARow].Sorted < 0;
}

bool TActivityGroupProxy::IsCollapsed(int ARow) const
{
    return IsGroupRow(ARow) && FCollapsed.contains(FGroups[FRows[ARow].Group].Key);
}

int TActivityGroupProxy::SortedRowOf(int ARow) const
{
    return ARow >= 0 && ARow < FRows.size() ? FRows[ARow].Sorted : -1;
}

int TActivityGroupProxy::RowOfSortedRow(int ASortedRow) const
{
    // Group rows store -1 as their sorted row, so a negative argument would otherwise match the
    // first of them.
    if (ASortedRow < 0)
        return -1;
    for (qsizetype r = 0; r < FRows.size(); ++r)
        if (FRows[r].Sorted == ASortedRow)
            return int(r);
    return -1;
}

QString TActivityGroupProxy::GroupCaption(int ARow) const
{
    if (!IsGroupRow(ARow))
        return QString();
    const TGroup& g = FGroups[FRows[ARow].Group];
    // An open group of 20m and a blank second text with five rows reads "▾ 20m / (blank)  (5)"; a
    // collapsed one starts with ▸ instead.
    QStringList texts;
    for (const QString& t : g.Texts)
        texts << (t.trimmed().isEmpty() ? QStringLiteral("(blank)") : t);
    return QStringLiteral("%1 %2  (%3)")
        .arg(IsCollapsed(ARow) ? QStringLiteral("\u25B8") : QStringLiteral("\u25BE"), texts.join(QStringLiteral(" / ")))
        .arg(g.Rows.size());
}

int TActivityGroupProxy::rowCount(const QModelIndex& AParent) const
{
    return AParent.isValid() ? 0 : int(FRows.size());
}

int TActivityGroupProxy::columnCount(const QModelIndex& AParent) const
{
    return AParent.isValid() ? 0 : KActivityColumnCount;
}

QVariant TActivityGroupProxy::data(const QModelIndex& AIndex, int ARole) const
{
    if (!AIndex.isValid() || AIndex.row() >= FRows.size())
        return {};
    const TRow& row = FRows[AIndex.row()];
    if (row.Sorted < 0) {
        if (ARole == KGroupRowRole)
            return true;
        if (ARole == Qt::DisplayRole)
            return AIndex.column() == FCaptionColumn ? GroupCaption(AIndex.row()) : QString();
        return {};
    }
    if (ARole == KGroupRowRole)
        return false;
    return FSorted ? FSorted->index(row.Sorted, AIndex.column()).data(ARole) : QVariant();
}

QVariant TActivityGroupProxy::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const
{
    return FSorted ? FSorted->headerData(ASection, AOrientation, ARole) : QVariant();
}

Qt::ItemFlags TActivityGroupProxy::flags(const QModelIndex& AIndex) const
{
    return AIndex.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// ---- group bar

TActivityGroupBar::TActivityGroupBar(QWidget* AParent) : QWidget(AParent)
{
    setAcceptDrops(true);
    setFixedHeight(34);
}

void TActivityGroupBar::SetGroupCaptions(const QStringList& ACaptions)
{
    FCaptions = ACaptions;
    update();
}

void TActivityGroupBar::SetColors(const QColor& AFill, const QColor& AText, const QColor& AChipFill,
                                  const QColor& AChipText)
{
    FFill = AFill;
    FText = AText;
    FChipFill = AChipFill;
    FChipText = AChipText;
    update();
}

void TActivityGroupBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    if (FFill.isValid())
        p.fillRect(rect(), FFill);
    const QRect inner = rect().adjusted(12, 0, -12, 0);
    if (FCaptions.isEmpty()) {
        p.setFont(Theme::Manager::UiFont(11.5));
        p.setPen(FText);
        p.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(
                       QStringLiteral("Drag a column header here to group (e.g., Band, Mode, Source, Activity Type)  |  "
                                      "Click headers to sort (Shift+Click for multi-sort)"),
                       Qt::ElideRight, inner.width()));
        return;
    }
    p.setFont(Theme::Manager::UiFont(11, true));
    double x = inner.left();
    for (const QString& c : FCaptions) {
        // Ten pixels of padding on either side: a caption 40 wide gives a chip 60 wide, and the
        // next one starts 68 further on.
        const double w = p.fontMetrics().horizontalAdvance(c) + 20;
        const QRectF chip(x, 5, w, height() - 10);
        p.setPen(Qt::NoPen);
        p.setBrush(FChipFill);
        p.drawRoundedRect(chip, 6, 6);
        p.setPen(FChipText);
        p.drawText(chip, Qt::AlignCenter, c);
        x += w + 8;
    }
}

void TActivityGroupBar::dragEnterEvent(QDragEnterEvent* AEvent)
{
    if (AEvent->mimeData()->hasFormat(QLatin1String(KMimeType)))
        AEvent->acceptProposedAction();
}

void TActivityGroupBar::dropEvent(QDropEvent* AEvent)
{
    bool ok = false;
    // The payload is the logical index as decimal text, as the header writes it. Missing or
    // non-numeric data fails toInt and the drop stays unaccepted. The range is not checked here;
    // SetGroupColumns does that.
    const int column = QString::fromLatin1(AEvent->mimeData()->data(QLatin1String(KMimeType))).toInt(&ok);
    if (!ok)
        return;
    AEvent->acceptProposedAction();
    if (OnColumnDropped)
        OnColumnDropped(column);
}

// ---- header

TActivityGroupHeader::TActivityGroupHeader(QWidget* AParent) : QHeaderView(Qt::Horizontal, AParent)
{
    setSectionsMovable(true);
    setSectionsClickable(true);
}

void TActivityGroupHeader::mousePressEvent(QMouseEvent* AEvent)
{
    FPressedSection = AEvent->button() == Qt::LeftButton ? logicalIndexAt(AEvent->position().toPoint()) : -1;
    QHeaderView::mousePressEvent(AEvent);
}

void TActivityGroupHeader::mouseMoveEvent(QMouseEvent* AEvent)
{
    if (FPressedSection >= 0 && AEvent->buttons().testFlag(Qt::LeftButton) && AEvent->position().y() < -8) {
        const int section = FPressedSection;
        // Cleared before any nested event handling can run, so one press starts at most one drag.
        FPressedSection = -1;
        // Ends the header's own section move before the drag takes the mouse.
        QMouseEvent release(QEvent::MouseButtonRelease, AEvent->position(), AEvent->globalPosition(), Qt::LeftButton,
                            Qt::NoButton, AEvent->modifiers());
        // The base class may emit sectionClicked from within the release. The flag is up just for
        // that call, so a slot can ask IsEndingDrag.
        FEndingDrag = true;
        QHeaderView::mouseReleaseEvent(&release);
        FEndingDrag = false;
        auto* mime = new QMimeData;
        mime->setData(QLatin1String(TActivityGroupBar::KMimeType), QByteArray::number(section));
        auto* drag = new QDrag(this);
        drag->setMimeData(mime);
        // Blocks until the drag ends while events go on being processed; none of the header's
        // state is used afterwards.
        drag->exec(Qt::CopyAction);
        return;
    }
    QHeaderView::mouseMoveEvent(AEvent);
}

} // namespace View::ActivityGrid

/*
 * Supplies the contact table to a Qt view in three layers: a model that holds the list, a proxy
 * that orders its rows, and a delegate that draws cells and styles editors. The layers share
 * nothing but item roles, so the delegate recognises a column by its key and works the same
 * through the proxy. An edit goes from the editor into setData, which passes it to the
 * OnCellEdited callback and leaves the list alone. New contents arrive only through SetContacts.
 */
#include "View.ContactLogGrid.h"

#include "Model.ContactLogCard.h"
#include "Model.Theme.h"
#include "Theme.Manager.h"

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

namespace View::ContactLogGrid {

using Model::ContactLog::TContactRecord;
using Model::ContactLogCard::kGridColumns;

namespace {

QString Latin(std::string_view AText)
{
    return QString::fromLatin1(AText.data(), qsizetype(AText.size()));
}

// Both numbers must match the cases in CellText and the order of kGridColumns; if a column moves,
// the typed sort would otherwise apply to the wrong one.
constexpr int kFreqColumn = 5;
constexpr int kTimeColumn = 0;

} // namespace

TContactGridModel::TContactGridModel(QObject* AParent) : QAbstractTableModel(AParent) {}

// The swap must stay between the begin and end calls: they make views and the proxy drop indexes
// and row counts that belong to the old list.
void TContactGridModel::SetContacts(QList<TContactRecord> AContacts)
{
    beginResetModel();
    FContacts = std::move(AContacts);
    endResetModel();
}

// Expects a row of this model, so a row of the sorted view must be mapped through the proxy first.
// With 3 contacts, row 3 yields 0, an Id that setData refuses.
std::int64_t TContactGridModel::ContactIdAt(int ARow) const
{
    return (ARow >= 0 && ARow < FContacts.size()) ? FContacts[ARow].Id : 0;
}

int TContactGridModel::rowCount(const QModelIndex& AParent) const
{
    // A valid parent asks for the children of a cell, and a flat table has none.
    return AParent.isValid() ? 0 : int(FContacts.size());
}

int TContactGridModel::columnCount(const QModelIndex& AParent) const
{
    return AParent.isValid() ? 0 : int(kGridColumns.size());
}

QString TContactGridModel::CellText(const TContactRecord& R, int AColumn)
{
    switch (AColumn) {
    case 0: return R.GetUtcDateTimeText();
    case 1: return R.Callsign;
    case 2: return R.OperatorName;
    case 3: return R.Location;
    case 4: return R.Country;
    case 5: return R.GetFrequencyMHzText();
    case 6: return R.Band;
    case 7: return R.GetDisplayModeText();
    case 8: return R.RstSent;
    case 9: return R.RstRcvd;
    case 10: return R.GridSquare;
    case 11: return R.ActivityRef;
    case 12: return R.Notes;
    default: return QString();
    }
}

QVariant TContactGridModel::data(const QModelIndex& AIndex, int ARole) const
{
    if (!AIndex.isValid() || AIndex.row() >= FContacts.size() || AIndex.column() >= int(kGridColumns.size()))
        return {};
    const TContactRecord& r = FContacts[AIndex.row()];
    switch (ARole) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return CellText(r, AIndex.column());
    case ContactIdRole:
        return QVariant::fromValue<qint64>(r.Id);
    case ColumnKeyRole:
        return Latin(kGridColumns[size_t(AIndex.column())].Key);
    // Typed values let lessThan compare by size: as text, 14.074 would sort before 7.074 because
    // "1" precedes "7".
    case SortRole:
        if (AIndex.column() == kFreqColumn)
            return r.FrequencyKHz;
        if (AIndex.column() == kTimeColumn)
            return r.ContactTimeUTC;
        return CellText(r, AIndex.column());
    default:
        return {};
    }
}

QVariant TContactGridModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const
{
    if (AOrientation != Qt::Horizontal || ASection < 0 || ASection >= int(kGridColumns.size()))
        return {};
    if (ARole == Qt::DisplayRole)
        return Latin(kGridColumns[size_t(ASection)].Header);
    if (ARole == ColumnKeyRole)
        return Latin(kGridColumns[size_t(ASection)].Key);
    return {};
}

Qt::ItemFlags TContactGridModel::flags(const QModelIndex& AIndex) const
{
    if (!AIndex.isValid())
        return Qt::NoItemFlags;
    // In-place edits are saved by the logbook controller, which turns this on.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | (FEditable ? Qt::ItemIsEditable : Qt::NoItemFlags);
}

// True means the edit was handed on, not that it was stored. No dataChanged is emitted because the
// list is unchanged here; the cell shows the new text once SetContacts delivers it.
bool TContactGridModel::setData(const QModelIndex& AIndex, const QVariant& AValue, int ARole)
{
    if (ARole != Qt::EditRole || !AIndex.isValid() || AIndex.row() >= FContacts.size() || !OnCellEdited)
        return false;
    // Copied, not referenced: the callback may lead to SetContacts, which replaces the list.
    const std::int64_t id = FContacts[AIndex.row()].Id;
    if (id <= 0)
        return false;
    OnCellEdited(id, AIndex.column(), AValue.toString());
    return true;
}

TContactGridProxy::TContactGridProxy(QObject* AParent) : QSortFilterProxyModel(AParent)
{
    setSortRole(SortRole);
}

// The left value's type picks the comparison, which works because both cells come from the same
// column. Other types compare as text in the locale's order.
bool TContactGridProxy::lessThan(const QModelIndex& ALeft, const QModelIndex& ARight) const
{
    const QVariant l = ALeft.data(SortRole);
    const QVariant r = ARight.data(SortRole);
    if (l.typeId() == QMetaType::Double)
        return l.toDouble() < r.toDouble();
    if (l.typeId() == QMetaType::QDateTime)
        return l.toDateTime() < r.toDateTime();
    return QString::localeAwareCompare(l.toString(), r.toString()) < 0;
}

TContactGridDelegate::TContactGridDelegate(QObject* AParent) : QStyledItemDelegate(AParent) {}

void TContactGridDelegate::initStyleOption(QStyleOptionViewItem* AOption, const QModelIndex& AIndex) const
{
    // Must run first, since it fills the font that is then made bold.
    QStyledItemDelegate::initStyleOption(AOption, AIndex);
    // The callsign and the selected row in bold.
    if (AIndex.data(ColumnKeyRole).toString() == QLatin1String("callsign") ||
        (AOption->state & QStyle::State_Selected))
        AOption->font.setBold(true);
}

QWidget* TContactGridDelegate::createEditor(QWidget* AParent, const QStyleOptionViewItem& AOption,
                                            const QModelIndex& AIndex) const
{
    QWidget* editor = QStyledItemDelegate::createEditor(AParent, AOption, AIndex);
    // Text values get a line edit from the base class; another kind of editor stays unstyled.
    if (auto* edit = qobject_cast<QLineEdit*>(editor))
        Theme::Manager::ApplyModernEditStyle(edit, FIsDark, 12.5, true);
    return editor;
}

void TContactGridDelegate::paint(QPainter* APainter, const QStyleOptionViewItem& AOption,
                                 const QModelIndex& AIndex) const
{
    const QString key = AIndex.data(ColumnKeyRole).toString();
    const QString text = AIndex.data(Qt::DisplayRole).toString();
    const std::optional<Model::Theme::TChipColors> chip = Model::Theme::GetFacetChipColors(FIsDark, key, text);
    if (!chip) {
        QStyledItemDelegate::paint(APainter, AOption, AIndex);
        return;
    }
    // The cell background (selection, banding) first, then the chip over it.
    QStyleOptionViewItem opt = AOption;
    initStyleOption(&opt, AIndex);
    // Without this the style would draw the text too, beneath the chip's own centred text.
    opt.text.clear();
    const QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, APainter, opt.widget);

    // The painter is shared with the cells drawn next, so its pen, font and hints are restored at
    // the end.
    APainter->save();
    APainter->setRenderHint(QPainter::Antialiasing, true);
    // With no badge shape, the text is still drawn in the chip's colour.
    if (const std::optional<Model::ContactLogCard::TBadgeShape> badge = Model::ContactLogCard::BadgeShape(opt.rect)) {
        QPainterPath path;
        path.addRoundedRect(badge->Rect, badge->Radius, badge->Radius);
        APainter->fillPath(path, QColor::fromRgba(chip->Fill));
        APainter->setPen(QPen(QColor::fromRgba(chip->Border), 1));
        APainter->drawPath(path);
    }
    QFont f = opt.font;
    f.setBold(true);
    APainter->setFont(f);
    APainter->setPen(QColor::fromRgba(chip->Text));
    APainter->drawText(opt.rect, Qt::AlignCenter, text);
    APainter->restore();
}

} // namespace View::ContactLogGrid

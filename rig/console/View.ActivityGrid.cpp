/*
 * Shows band spots in a table with sorting on several columns, coloured chips and alert rows. The
 * model turns each spot into ready cell texts when the list is set, and the proxy compares those
 * texts, or the full spot time for the time column. The spots, texts and alert verdicts are
 * parallel lists indexed by row, so they have to be replaced together. The delegate knows nothing
 * of the model: callbacks give it the spot row and the verdict, which lets it paint a view whose
 * rows are arranged differently.
 */
#include "View.ActivityGrid.h"

#include "Theme.Manager.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

#include <algorithm>

namespace View::ActivityGrid {

using namespace Model::ActivityGrid;
using namespace Theme::Manager;

namespace {

// A spot without a valid time ranks below one with a time, so ascending order puts it first.
int CompareSpotTimes(const QDateTime& A1, const QDateTime& A2)
{
    if (A1.isValid() != A2.isValid())
        return A1.isValid() ? 1 : -1;
    return A1 < A2 ? -1 : A2 < A1 ? 1 : 0;
}

// The texts follow the order of KActivityColumns, so a column number is also the index into the
// list.
QStringList RowTexts(const TBandSpot& ASpot, const QDateTime& ANowUtc)
{
    QStringList texts;
    texts.reserve(KActivityColumnCount);
    for (const TActivityColumn& c : KActivityColumns)
        texts << ASpot.GetFieldValue(QString::fromLatin1(c.Key), ANowUtc);
    return texts;
}

} // namespace

// ---- model

TActivityGridModel::TActivityGridModel(QObject* AParent) : QAbstractTableModel(AParent) {}

// Texts and verdicts are rebuilt between the reset calls, so no view sees rows of the new list
// with texts of the old one. A reset also drops the views' selection.
void TActivityGridModel::SetSpots(const QList<TBandSpot>& ASpots, const QDateTime& ANowUtc)
{
    beginResetModel();
    FSpots = ASpots;
    FTexts.clear();
    FTexts.reserve(std::size_t(FSpots.size()));
    for (const TBandSpot& s : FSpots)
        FTexts.push_back(RowTexts(s, ANowUtc));
    // -1 means not yet worked out; IsOutOfPrivileges fills in 0 or 1 on demand.
    FAlert.assign(FTexts.size(), -1);
    endResetModel();
}

// Changes the age texts in place and reports them with dataChanged instead of a reset, so
// selection and scroll position survive.
void TActivityGridModel::RefreshAges(const QDateTime& ANowUtc)
{
    const int age = FindActivityColumn(QStringLiteral("age"));
    // With no rows there would be no valid index to hand to dataChanged.
    if (age < 0 || FSpots.isEmpty())
        return;
    for (qsizetype r = 0; r < FSpots.size(); ++r)
        FTexts[std::size_t(r)][age] = FSpots[r].GetAgeText(ANowUtc);
    emit dataChanged(index(0, age), index(int(FSpots.size()) - 1, age), {Qt::DisplayRole});
}

// Searches from the top and returns the first match. An empty key finds nothing, even if a spot
// has an empty key itself.
int TActivityGridModel::RowOfSpotKey(const QString& AKey) const
{
    if (AKey.isEmpty())
        return -1;
    for (qsizetype r = 0; r < FSpots.size(); ++r)
        if (FSpots[r].SpotKey == AKey)
            return int(r);
    return -1;
}

QString TActivityGridModel::CellText(int ARow, int AColumn) const
{
    if (ARow < 0 || ARow >= int(FTexts.size()) || AColumn < 0 || AColumn >= KActivityColumnCount)
        return QString();
    return FTexts[std::size_t(ARow)][AColumn];
}

// Painting asks this for the same rows again and again, so the verdict is kept per row, although
// the method is const.
bool TActivityGridModel::IsOutOfPrivileges(int ARow, const QString& AOperatorClass) const
{
    if (ARow < 0 || ARow >= int(FSpots.size()))
        return false;
    // The verdicts hold for one operator class only, so another class discards them all.
    if (AOperatorClass != FAlertClass) {
        FAlertClass = AOperatorClass;
        FAlert.assign(FTexts.size(), -1);
    }
    signed char& flag = FAlert[std::size_t(ARow)];
    if (flag < 0)
        flag = Model::ActivityGrid::IsSpotOutOfPrivileges(FSpots[ARow], AOperatorClass) ? 1 : 0;
    return flag == 1;
}

// The table is flat: a cell has no child rows, and a count other than 0 here would make it look
// like a tree.
int TActivityGridModel::rowCount(const QModelIndex& AParent) const
{
    return AParent.isValid() ? 0 : int(FTexts.size());
}

int TActivityGridModel::columnCount(const QModelIndex& AParent) const
{
    return AParent.isValid() ? 0 : KActivityColumnCount;
}

QVariant TActivityGridModel::data(const QModelIndex& AIndex, int ARole) const
{
    if (!AIndex.isValid())
        return {};
    switch (ARole) {
    case Qt::DisplayRole:
        return CellText(AIndex.row(), AIndex.column());
    // Answered for each column, so the spot can be found from whichever cell is at hand.
    case KSpotKeyRole:
        return AIndex.row() < FSpots.size() ? FSpots[AIndex.row()].SpotKey : QString();
    default:
        return {};
    }
}

QVariant TActivityGridModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const
{
    if (AOrientation != Qt::Horizontal || ASection < 0 || ASection >= KActivityColumnCount)
        return QAbstractTableModel::headerData(ASection, AOrientation, ARole);
    if (ARole == Qt::DisplayRole)
        return QString::fromUtf8(KActivityColumns[ASection].Header);
    // Chip headings are centred because the delegate centres the chips below them.
    if (ARole == Qt::TextAlignmentRole)
        return QVariant::fromValue(IsChipColumn(ColumnKey(ASection)) ? Qt::Alignment(Qt::AlignCenter)
                                                                      : Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags TActivityGridModel::flags(const QModelIndex& AIndex) const
{
    return AIndex.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// ---- sort proxy

TActivitySortProxy::TActivitySortProxy(QObject* AParent) : QSortFilterProxyModel(AParent)
{
    // A refill of the source sorts again by the same keys.
    setDynamicSortFilter(true);
}

// Qt skips a repeated sort by the same column and order while dynamic sorting is on. As the proxy
// stays on column 0 ascending whatever the keys are, changed keys need invalidate() to take
// effect.
void TActivitySortProxy::SetSortKeys(const QList<TSortKey>& AKeys)
{
    FKeys.clear();
    // lessThan uses the column as an index, so keys outside the table are dropped here.
    for (const TSortKey& k : AKeys)
        if (k.Column >= 0 && k.Column < KActivityColumnCount)
            FKeys.append(k);
    if (FKeys.isEmpty()) {
        // Column -1 gives back the order of the source model.
        sort(-1);
        return;
    }
    // lessThan reads the keys and their directions; the proxy's own column and
    // order only switch sorting on.
    if (sortColumn() == 0 && sortOrder() == Qt::AscendingOrder)
        invalidate();
    else
        sort(0, Qt::AscendingOrder);
}

bool TActivitySortProxy::lessThan(const QModelIndex& ALeft, const QModelIndex& ARight) const
{
    // The cast is unchecked: the source has to be a TActivityGridModel.
    const auto* model = static_cast<const TActivityGridModel*>(sourceModel());
    static const int timeColumn = FindActivityColumn(QStringLiteral("time_utc"));
    for (const TSortKey& k : FKeys) {
        // The time column shows only the time of day: spots from both sides of
        // midnight sort by when they were spotted.
        const int c = k.Column == timeColumn ? CompareSpotTimes(model->Spots()[ALeft.row()].SpotTimeUTC,
                                                                model->Spots()[ARight.row()].SpotTimeUTC)
                                             : CompareActivityValues(ColumnKey(k.Column),
                                                                     model->CellText(ALeft.row(), k.Column),
                                                                     model->CellText(ARight.row(), k.Column));
        // The direction applies to this key alone, and a tie goes on to the next. With band
        // ascending and time descending, two spots on one band are ordered by time, and 12:05
        // comes before 12:00.
        if (c != 0)
            return k.Descending ? c > 0 : c < 0;
    }
    return false; // equal on every key: the stable sort keeps the spot order
}

// A plain click leaves a single key, and a click that adds a level keeps the others.
QList<TSortKey> SortKeysAfterHeaderClick(const QList<TSortKey>& AKeys, int AColumn, bool AAddLevel)
{
    if (!AAddLevel) {
        // Only a column that is the sole key is reversed. With keys 3 and 5, a plain click on 3
        // starts over with 3 ascending.
        if (AKeys.size() == 1 && AKeys.front().Column == AColumn)
            return {TSortKey{AColumn, !AKeys.front().Descending}};
        return {TSortKey{AColumn, false}};
    }
    QList<TSortKey> keys = AKeys;
    for (TSortKey& k : keys)
        if (k.Column == AColumn) {
            // Reversed in place, so the column keeps its rank among the keys; a new column goes
            // last.
            k.Descending = !k.Descending;
            return keys;
        }
    keys.append(TSortKey{AColumn, false});
    return keys;
}

// ---- delegate

TChipGeometry ChipGeometry(const QRectF& ACell, double AInset, double AMaxRadius)
{
    // A cell of 60 by 22 with inset 3 and maximum radius 6 gives a chip of 54 by 16; 0.45 * 16 is
    // 7.2, so the radius is 6. At a cell height of 16 the chip is 10 high and the radius 4.5. At
    // 12 it is 6 high and not visible.
    TChipGeometry g;
    g.Rect = ACell.adjusted(AInset, AInset, -AInset, -AInset);
    g.Visible = g.Rect.width() > 6 && g.Rect.height() > 6;
    g.Radius = std::min(AMaxRadius, 0.45 * g.Rect.height());
    return g;
}

// Takes effect with the next paint; it doesn't ask for one.
void TActivityGridDelegate::SetChipStyle(double AInset, double AFontSize)
{
    FChipInset = AInset;
    FChipFontSize = AFontSize;
}

TActivityGridDelegate::TActivityGridDelegate(QObject* AParent) : QStyledItemDelegate(AParent) {}

// Either callback may be empty. Without ARowOf the row is -1, and neither alerts nor chips are
// painted.
void TActivityGridDelegate::SetCallbacks(TRowOf ARowOf, TIsAlert AIsAlert)
{
    FRowOf = std::move(ARowOf);
    FIsAlert = std::move(AIsAlert);
}

void TActivityGridDelegate::paint(QPainter* APainter, const QStyleOptionViewItem& AOption,
                                  const QModelIndex& AIndex) const
{
    // The option passed in is const, so a copy takes the text and state that initStyleOption fills
    // in.
    QStyleOptionViewItem opt(AOption);
    initStyleOption(&opt, AIndex);
    const QString key = ColumnKey(AIndex.column());
    const int row = FRowOf ? FRowOf(AIndex) : -1;
    const bool alert = row >= 0 && FIsAlert && FIsAlert(row);
    const bool selected = opt.state.testFlag(QStyle::State_Selected);
    const bool chip = row >= 0 && IsChipColumn(key) && !opt.text.trimmed().isEmpty();
    const QString text = opt.text;
    QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
    // The stripe follows the row as displayed, not the spot row, so it keeps alternating after a
    // sort.
    const TAlertRowColors alertColors = GetAlertRowColors(FIsDark, selected, AIndex.row() % 2 == 1);

    // Group rows (a grouped grid): a band in the group fill, the caption bold.
    if (AIndex.data(Qt::UserRole + 2).toBool()) {
        // A group row is painted completely here and returns before the alert, chip and text
        // steps.
        const TThemePalette pal = GetThemePalette(FIsDark);
        APainter->save();
        APainter->fillRect(opt.rect, ToQColor(FIsDark ? pal.PanelBackground : pal.SubtleSurface));
        APainter->setPen(ToQColor(pal.DividerLine));
        APainter->drawLine(opt.rect.bottomLeft(), opt.rect.bottomRight());
        if (!text.isEmpty()) {
            APainter->setFont(UiFont(11.5, true));
            APainter->setPen(ToQColor(pal.AccentText));
            const QRect r = opt.rect.adjusted(8, 0, -4, 0);
            APainter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter,
                               APainter->fontMetrics().elidedText(text, Qt::ElideRight, r.width()));
        }
        APainter->restore();
        return;
    }

    APainter->save();
    if (alert) {
        APainter->fillRect(opt.rect, ToQColor(alertColors.Row.Fill));
        APainter->setPen(ToQColor(alertColors.Row.Border));
        APainter->drawLine(opt.rect.bottomLeft(), opt.rect.bottomRight());
    } else {
        // The style draws the background and selection only. Its text is cleared because the cell
        // text is painted further down and would otherwise appear twice.
        QStyleOptionViewItem background(opt);
        background.text.clear();
        style->drawControl(QStyle::CE_ItemViewItem, &background, APainter, opt.widget);
    }

    if (chip) {
        // A value without colours of its own falls back to the default TChipColors, and an alert
        // row overrides either.
        TChipColors colors = GetFacetChipColors(FIsDark, key, text).value_or(TChipColors{});
        if (alert)
            colors = alertColors.Chip;
        const TChipGeometry g = ChipGeometry(QRectF(opt.rect), FChipInset, FChipInset > 3 ? 6 : 5.5);
        APainter->setRenderHint(QPainter::Antialiasing, true);
        if (g.Visible) {
            APainter->setPen(QPen(ToQColor(colors.Border), 1));
            APainter->setBrush(ToQColor(colors.Fill));
            // The half pixel on each side puts the one-pixel border on pixel centres, which keeps
            // it sharp under antialiasing.
            APainter->drawRoundedRect(g.Rect.adjusted(0.5, 0.5, -0.5, -0.5), g.Radius, g.Radius);
        }
        APainter->setFont(UiFont(FChipFontSize, true));
        APainter->setPen(ToQColor(colors.Text));
        // Drawn even when the cell is too small for the chip shape, and centred on the whole cell
        // with 4 pixels spared at each side.
        APainter->drawText(QRectF(opt.rect), Qt::AlignCenter,
                           APainter->fontMetrics().elidedText(text, Qt::ElideRight, opt.rect.width() - 8));
        APainter->restore();
        return;
    }

    const bool bold = key == QLatin1String("callsign") || (alert && key == QLatin1String("freq_mhz"));
    QFont font = opt.font;
    font.setBold(bold);
    APainter->setFont(font);
    // The alert colour comes before the selection colour because an alert row was filled with its
    // own background, which already takes the selection into account.
    APainter->setPen(alert      ? ToQColor(alertColors.Row.Text)
                     : selected ? opt.palette.color(QPalette::HighlightedText)
                                : opt.palette.color(QPalette::Text));
    const QRect r = opt.rect.adjusted(6, 0, -6, 0);
    // Measured with the font set above, since bold text is wider and would be cut too late by the
    // metrics of the plain one.
    APainter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter,
                       QFontMetrics(font).elidedText(text, Qt::ElideRight, r.width()));
    APainter->restore();
}

} // namespace View::ActivityGrid

// The contact grid's model, sort proxy and badge delegate.
#include "Model.Theme.h"
#include "View.ContactLogGrid.h"

#include <QImage>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <gtest/gtest.h>

using Model::ContactLog::TContactRecord;
using namespace View::ContactLogGrid;

namespace {

// Builds a contact whose band follows from the frequency: 144174 kHz gives 2m, 14074 gives 20m and
// 7074 gives 40m. The limits suit the values used here and are no general band plan.
TContactRecord Contact(std::int64_t AId, const char* ACall, double AKHz, const QDateTime& ATime, const char* AMode)
{
    TContactRecord r;
    r.Id = AId;
    r.Callsign = QString::fromLatin1(ACall);
    r.FrequencyKHz = AKHz;
    r.Band = AKHz > 100000 ? QStringLiteral("2m") : AKHz > 10000 ? QStringLiteral("20m") : QStringLiteral("40m");
    r.Mode = QString::fromLatin1(AMode);
    r.ContactTimeUTC = ATime;
    return r;
}

QDateTime Utc(int d, int h)
{
    return QDateTime(QDate(2024, 5, d), QTime(h, 0), Qt::UTC);
}

// Reads the ids row by row through the base model interface, so it gives the order of whatever
// model it is handed, here the sorted proxy.
QList<qint64> IdsInViewOrder(const QAbstractItemModel& AModel)
{
    QList<qint64> ids;
    for (int r = 0; r < AModel.rowCount(); ++r)
        ids << AModel.index(r, 0).data(ContactIdRole).toLongLong();
    return ids;
}

} // namespace

TEST(ContactGrid, ColumnsCellsAndSortingByValue)
{
    TContactGridModel model;
    // Times: 9 May 2024 sorts after 10 May as text in another format; frequency
    // "144.1740" sorts between "14.0740" and "7.0740" as text.
    model.SetContacts({Contact(11, "Q9AAA", 14074, Utc(10, 1), "FT8"), Contact(12, "Q9BBB", 7074, Utc(9, 23), "CW"),
                       Contact(13, "Q9CCC", 144174, Utc(11, 0), "DIGITALVOICE")});
    // Stops the test if the column count is off, since the loop and the fixed column numbers below
    // rely on it.
    ASSERT_EQ(model.columnCount(), 13);
    const QStringList headers = {"UTC Time", "Callsign", "Operator Name", "Location / QTH", "Country", "Freq (MHz)", "Band",
                                 "Mode",     "RST S",    "RST R",         "Grid",           "Ref",     "Notes"};
    for (int c = 0; c < 13; ++c)
        EXPECT_EQ(model.headerData(c, Qt::Horizontal).toString(), headers[c]);
    // The record holds kHz and the cell shows MHz with four decimals, so 14074 reads 14.0740.
    EXPECT_EQ(model.index(0, 5).data().toString(), QStringLiteral("14.0740"));
    EXPECT_EQ(model.index(2, 7).data().toString(), QStringLiteral("DIGITALVOICE"));
    EXPECT_EQ(model.index(0, 0).data().toString(), QStringLiteral("2024-05-10 01:00"));
    EXPECT_EQ(model.index(1, 6).data(ColumnKeyRole).toString(), QStringLiteral("band"));

    TContactGridProxy proxy;
    proxy.setSourceModel(&model);
    proxy.sort(5, Qt::AscendingOrder);
    // By value the order is 7.074, 14.074, 144.174, which is ids 12, 11, 13. Sorted as text it
    // would be 11, 13, 12.
    EXPECT_EQ(IdsInViewOrder(proxy), (QList<qint64>{12, 11, 13}));
    proxy.sort(5, Qt::DescendingOrder);
    EXPECT_EQ(IdsInViewOrder(proxy), (QList<qint64>{13, 11, 12}));
    proxy.sort(0, Qt::AscendingOrder);
    // Contact 12 is from 9 May 23:00, 11 from 10 May 01:00 and 13 from 11 May 00:00, so the order
    // follows the date and not the hour.
    EXPECT_EQ(IdsInViewOrder(proxy), (QList<qint64>{12, 11, 13}));
    proxy.sort(1, Qt::DescendingOrder);
    EXPECT_EQ(IdsInViewOrder(proxy), (QList<qint64>{13, 12, 11}));
    // The model has three rows. A row past the end gives id 0 and not some contact's id.
    EXPECT_EQ(model.ContactIdAt(5), 0);
}

TEST(ContactGrid, BandCellsArePaintedAsChipsOnlyWhenTheInsetLeavesRoom)
{
    TContactGridModel model;
    model.SetContacts({Contact(1, "Q9AAA", 14074, Utc(10, 1), "FT8")});
    TContactGridDelegate delegate;
    QTableView view;
    view.setModel(&model);
    const QModelIndex band = model.index(0, 6);
    const Model::Theme::TChipColors chip = Model::Theme::GetBandChipColors(false, QStringLiteral("20m"));

    // Paints one cell straight into an image, so the view need not be shown. The white ground
    // makes untouched pixels easy to recognise.
    const auto paintAt = [&](int AWidth, int AHeight) {
        QImage img(AWidth, AHeight, QImage::Format_ARGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        QStyleOptionViewItem opt;
        opt.rect = QRect(0, 0, AWidth, AHeight);
        opt.widget = &view;
        opt.state = QStyle::State_Enabled;
        delegate.paint(&p, opt, band);
        // The painter has to finish before the image it draws on is returned.
        p.end();
        return img;
    };
    // Near a corner of the inset, clear of the centred text: the chip's fill.
    const QImage big = paintAt(80, 28);
    // The mask drops the alpha byte, so just red, green and blue are compared. The point (8, 14)
    // lies at half the cell's height near its left edge.
    EXPECT_EQ(big.pixel(8, 14) & 0xFFFFFF, chip.Fill & 0xFFFFFF);
    // The corner lies outside the inset and stays white, so the chip does not fill the whole cell.
    EXPECT_EQ(big.pixel(1, 1) & 0xFFFFFF, 0xFFFFFFu & 0xFFFFFF);
    // Same width at half the height: 14 pixels leave no room for the chip after the inset, so the
    // matching point must not have its colour.
    const QImage flat = paintAt(80, 14);
    EXPECT_NE(flat.pixel(8, 7) & 0xFFFFFF, chip.Fill & 0xFFFFFF);
}

// The program started in dark with contacts in its logbook: every row of its
// themed grids reads, the banded ones as well as the others. The pixels under the
// text of two neighbouring rows are read back from the painted grid, and the text
// against its row must reach a contrast of 4.5 : 1.
#include "View.Main.h"

#include "Model.ContactLog.h"
#include "Storage.BandActivity.h"
#include "Storage.ContactLog.h"
#include "Support.AppDataDir.h"
#include "Support.Pump.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QImage>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

double Luminance(QRgb AColor)
{
    const auto channel = [](int AValue) {
        const double c = AValue / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(AColor)) + 0.7152 * channel(qGreen(AColor)) + 0.0722 * channel(qBlue(AColor));
}

double Contrast(QRgb A, QRgb B)
{
    const double a = Luminance(A), b = Luminance(B);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

struct TRowLook
{
    QRgb Background = 0;
    double TextContrast = 0;
};

// The row's most frequent colour over its first cells (its background), and the
// contrast of the pixel that stands out most from it (the text's core).
TRowLook ReadRow(const QImage& AImage, const QRect& ARow)
{
    QHash<QRgb, int> counts;
    const QRect r = ARow.intersected(AImage.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ++counts[AImage.pixel(x, y) | 0xFF000000u];
    TRowLook look;
    int best = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > best) {
            best = it.value();
            look.Background = it.key();
        }
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        look.TextContrast = std::max(look.TextContrast, Contrast(it.key(), look.Background));
    return look;
}

void SeedContacts(int ACount)
{
    Storage::TContactLogStorage store;
    for (int i = 0; i < ACount; ++i) {
        Model::ContactLog::TContactRecord c;
        c.Callsign = QStringLiteral("Q9R%1").arg(QChar(u'A' + i));
        c.ContactTimeUTC = QDateTime(QDate(2026, 12, 1), QTime(10, i, 0), Qt::UTC);
        c.FrequencyKHz = 14074 + i;
        c.Band = QStringLiteral("20m");
        c.Mode = QStringLiteral("FT8");
        c.RstSent = QStringLiteral("-10");
        c.RstRcvd = QStringLiteral("-12");
        c.OperatorName = QStringLiteral("Operator %1").arg(i);
        store.SaveContact(c);
    }
}

void ExpectEveryRowReads(TMainForm& AForm, const char* AGrid, int ATab)
{
    SCOPED_TRACE(AGrid);
    AForm.findChild<QTabWidget*>(QStringLiteral("tabMainTools"))->setCurrentIndex(ATab);
    auto* grid = AForm.findChild<QTableView*>(QString::fromLatin1(AGrid));
    ASSERT_NE(grid, nullptr);
    ASSERT_TRUE(Support::PumpUntil([&] { return grid->model() && grid->model()->rowCount() >= 2; }))
        << "rows: " << (grid->model() ? grid->model()->rowCount() : -1);
    QCoreApplication::processEvents();
    const QImage shot = grid->viewport()->grab().toImage();
    const qreal scale = shot.devicePixelRatio();
    for (int row = 0; row < 2; ++row) {
        // The first three cells: callsign, time and such, text on the row's background.
        QRect band = grid->visualRect(grid->model()->index(row, 0));
        for (int col = 1; col < std::min(3, grid->model()->columnCount()); ++col)
            band = band.united(grid->visualRect(grid->model()->index(row, col)));
        band = QRect(band.topLeft() * scale, band.size() * scale).adjusted(1, 1, -1, -1);
        const TRowLook look = ReadRow(shot, band);
        EXPECT_GE(look.TextContrast, 4.5) << "row " << row << " background #" << std::hex << (look.Background & 0xFFFFFF);
        // A dark row under light text: no light banding.
        EXPECT_LT(Luminance(look.Background), 0.2) << "row " << row << " background #" << std::hex
                                                   << (look.Background & 0xFFFFFF);
    }
}

} // namespace

TEST(MainDarkGrids, StartedInDarkEveryRowOfTheThemedGridsReads)
{
    for (const bool bySwitch : {true, false}) {
        SCOPED_TRACE(bySwitch ? "-dark" : "stored setting");
        Support::TAppDataDir dd;
        SeedContacts(10);
        TMainFormOptions options;
        options.Arguments = {QStringLiteral("-nosplash")};
        if (bySwitch) {
            options.Arguments << QStringLiteral("-dark");
        } else {
            Storage::TBandActivityStorage settings;
            settings.SaveSetting(QStringLiteral("theme_mode"), QStringLiteral("dark"));
        }
        TMainForm form(std::move(options));
        form.resize(1400, 900);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        ASSERT_TRUE(form.IsDark());
        ExpectEveryRowReads(form, "gridContactLog", 1);
    }
}

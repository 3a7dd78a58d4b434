// The configuration window's "Auto-Fill from Lookup" and "Test Connection", bound
// by the main window to the lookup service and the outside-service client, driven
// by object name against the fake services.
#include "View.Main.h"

#include "Storage.Config.h"
#include "Support.AppDataDir.h"
#include "Support.FakeServices.h"
#include "Support.Pump.h"
#include "View.Config.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

namespace {

template <typename T>
T* Named(QWidget* AParent, const char* AName)
{
    T* w = AParent->findChild<T*>(QString::fromLatin1(AName));
    EXPECT_NE(w, nullptr) << AName;
    return w;
}

} // namespace

TEST(MainFormLookups, AutoFillFillsTheProfileAndCreatesTheHomeLocation)
{
    Support::TAppDataDir dd;
    Support::TFakeServices fake;
    ASSERT_TRUE(fake.IsUp());
    TMainFormOptions options;
    options.ServiceBaseUrl = fake.BaseUrl();
    TMainForm form(options);
    TConfigForm* config = form.ConfigForm();
    ASSERT_NE(config, nullptr);

    Named<QLineEdit>(config, "edtProfCallsign")->setText(QStringLiteral("w1aw/p"));
    auto* autoFill = Named<QPushButton>(config, "btnProfAutoFill");
    QTest::mouseClick(autoFill, Qt::LeftButton);
    auto* badge = Named<QLabel>(config, "lblCfgStatusBadge");
    ASSERT_TRUE(Support::PumpUntil([&] { return badge->text() == QLatin1String("AUTO-FILLED"); }))
        << badge->text().toStdString();
    EXPECT_TRUE(autoFill->isEnabled());
    EXPECT_EQ(Named<QLineEdit>(config, "edtProfFullName")->text(), QStringLiteral("ARRL HQ OPERATORS CLUB"));
    EXPECT_EQ(Named<QLineEdit>(config, "edtProfCountry")->text(), QStringLiteral("United States"));

    const auto locations = form.ConfigStorage()->GetLocations();
    ASSERT_EQ(locations.size(), 1);
    EXPECT_EQ(locations.first().Name, QStringLiteral("Home QTH (W1AW/P)"));
    EXPECT_EQ(locations.first().GridSquare, QStringLiteral("FN31pr"));
}

TEST(MainFormLookups, TestConnectionShowsAndStoresTheResult)
{
    Support::TAppDataDir dd;
    Support::TFakeServices fake;
    ASSERT_TRUE(fake.IsUp());
    TMainFormOptions options;
    options.ServiceBaseUrl = fake.BaseUrl();
    TMainForm form(options);
    TConfigForm* config = form.ConfigForm();
    ASSERT_NE(config, nullptr);

    // The first service of the list is QRZ.
    auto* list = Named<QListWidget>(config, "lbCfgServices");
    ASSERT_GT(list->count(), 0);
    list->setCurrentRow(0);
    Named<QLineEdit>(config, "edtSvcUsername")->setText(QStringLiteral("op"));
    Named<QLineEdit>(config, "edtSvcPassword")->setText(QStringLiteral("secret;&% pw"));
    // The catalogue's own endpoint would reach the real service.
    Named<QLineEdit>(config, "edtSvcEndpoint")->setText(fake.BaseUrl() + QStringLiteral("/qrz/xml/current/"));
    QTest::mouseClick(Named<QPushButton>(config, "btnSvcTest"), Qt::LeftButton);
    auto* badge = Named<QLabel>(config, "lblCfgStatusBadge");
    ASSERT_TRUE(Support::PumpUntil([&] {
        return badge->text() == QLatin1String("CONNECTED") || badge->text() == QLatin1String("TEST RESULT");
    }));
    EXPECT_EQ(badge->text(), QStringLiteral("CONNECTED"));
    EXPECT_EQ(Named<QLabel>(config, "lblCfgStatusText")->text(),
              QStringLiteral("QRZ XML authenticated (Subscription: Wed Jan 1 2031)."));
    Model::Config::TExternalServiceConfig stored;
    ASSERT_TRUE(form.ConfigStorage()->GetService(QStringLiteral("QRZ"), stored));
    EXPECT_EQ(stored.LastTestStatus, QStringLiteral("QRZ XML authenticated (Subscription: Wed Jan 1 2031)."));
    EXPECT_FALSE(stored.LastTestStatus.contains(QLatin1String("secret")));
}

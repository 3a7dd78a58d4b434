// A contact-log controller on a card of its own, with the real lookup service
// against the fake callbook server: answers that arrive after the controller was
// freed are dropped without touching it or its store.
#include "View.ContactLog.h"
#include "Support.TestValues.h"

#include "Model.RigControl.Records.h"
#include "Service.ExternalServiceClient.h"
#include "Service.FCCLookup.h"
#include "Storage.ContactLog.h"
#include "Support.FakeServices.h"
#include "Support.Pump.h"
#include "Support.TempDataDir.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <gtest/gtest.h>

using Model::ContactLog::TContactRecord;
using View::ContactLog::TContactLogController;

namespace {

using Support::Q;

// The controls of one entry card (no grid side).
struct TCardWidgets
{
    QWidget Card;
    QLineEdit* Callsign = new QLineEdit(&Card);
    QLineEdit* Time = new QLineEdit(&Card);
    QLineEdit* Freq = new QLineEdit(&Card);
    QComboBox* Band = new QComboBox(&Card);
    QComboBox* Mode = new QComboBox(&Card);
    QLineEdit* RstSent = new QLineEdit(&Card);
    QLineEdit* RstRcvd = new QLineEdit(&Card);
    QLineEdit* Name = new QLineEdit(&Card);
    QLineEdit* Location = new QLineEdit(&Card);
    QPushButton* Lookup = new QPushButton(&Card);
    QLabel* Badge = new QLabel(&Card);
    QLabel* Detail = new QLabel(&Card);

    View::ContactLog::TContactLogControls Controls()
    {
        View::ContactLog::TContactLogControls c;
        c.RecEntryCard = &Card;
        c.EdtCallsign = Callsign;
        c.EdtUtcTime = Time;
        c.EdtFreq = Freq;
        c.CmbBand = Band;
        c.CmbMode = Mode;
        c.EdtRstSent = RstSent;
        c.EdtRstRcvd = RstRcvd;
        c.EdtName = Name;
        c.EdtLocation = Location;
        c.BtnLookup = Lookup;
        c.LblStatusBadge = Badge;
        c.LblStatusDetail = Detail;
        return c;
    }
};

const QString KSlowW1aw = QStringLiteral(
    R"({"status":"VALID","type":"CLUB","name":"LATE OWNER","current":{"callsign":"W1AW"},)"
    R"("address":{"line1":"1 ST","line2":"LATETOWN, CT"},"location":{"gridsquare":"FN31pr"}})");

} // namespace

TEST(ContactLogController, AnswersForAFreedControllerAreDroppedUntouched)
{
    Support::TTempDataDir data;
    Support::TFakeServices fake({{Q("/callook/W1AW/json"), {}, 200, KSlowW1aw, 1200}});
    ASSERT_TRUE(fake.IsUp());
    Service::ExternalServiceClient::TCallbookSessions sessions;
    Service::ExternalServiceClient::TExternalServiceClient client(
        Service::ExternalServiceClient::TServiceEndpoints::At(fake.BaseUrl()), sessions);
    Service::FCCLookup::TFCCLookupService service(nullptr, client);
    TCardWidgets widgets;
    View::ContactLog::TContactLogOptions options;
    options.DatabasePath = data.DatabasePath();
    auto log = std::make_unique<TContactLogController>(widgets.Controls(), &service, nullptr, nullptr, options);

    // An intake whose owner lookup is still out, and a card lookup still out.
    TContactRecord rec;
    rec.Callsign = Q("W1AW");
    rec.FrequencyKHz = 14074;
    rec.Mode = Q("FT8");
    bool duplicate = false;
    ASSERT_EQ(log->IngestExternalContact(rec, Q("WSJT-X"), true, true,
                                         Model::RigControl::TRigSnapshot::CreateDefault(), duplicate),
              1);
    widgets.Callsign->setText(Q("W1AW"));
    log->HandleLookupClick();
    EXPECT_TRUE(log->IsBusy());
    EXPECT_FALSE(widgets.Lookup->isEnabled());
    EXPECT_EQ(widgets.Badge->text(), Q("LOOKING UP"));
    ASSERT_TRUE(Support::PumpUntil([&] { return fake.Requests().size() >= 2; }));
    log.reset();
    // Both replies come back after the controller is gone.
    Support::PumpUntil([] { return false; }, std::chrono::milliseconds(2500));
    EXPECT_EQ(widgets.Name->text(), QString());
    EXPECT_EQ(widgets.Badge->text(), Q("LOOKING UP"));
    Storage::TContactLogStorage store(data.DatabasePath());
    TContactRecord stored;
    ASSERT_TRUE(store.GetContactById(1, stored));
    EXPECT_EQ(stored.OperatorName, QString()) << "the store was not written after the controller was freed";

    // The same with the controller alive: the answers arrive and fill both.
    log = std::make_unique<TContactLogController>(widgets.Controls(), &service, nullptr, nullptr, options);
    rec = TContactRecord();
    rec.Callsign = Q("W1AW");
    rec.ContactTimeUTC = QDateTime::currentDateTimeUtc().addSecs(3600);
    rec.Mode = Q("FT8");
    ASSERT_EQ(log->IngestExternalContact(rec, Q("WSJT-X"), true, true,
                                         Model::RigControl::TRigSnapshot::CreateDefault(), duplicate),
              2);
    widgets.Callsign->setText(Q("W1AW"));
    log->HandleLookupClick();
    ASSERT_TRUE(Support::PumpUntil([&] { return widgets.Badge->text() == Q("OWNER FOUND"); }));
    EXPECT_EQ(widgets.Name->text(), Q("LATE OWNER"));
    EXPECT_TRUE(widgets.Lookup->isEnabled());
    ASSERT_TRUE(Support::PumpUntil([&] { return store.GetContactById(2, stored) && stored.OperatorName == Q("LATE OWNER"); }));
    EXPECT_EQ(stored.Location, Q("LATETOWN, CT"));
    EXPECT_EQ(stored.GridSquare, Q("FN31PR"));
}

TEST(ContactLogController, ContactsFromOtherPartsRefreshTheListsAFewTimesASecond)
{
    Support::TTempDataDir data;
    TCardWidgets widgets;
    std::uint64_t tick = 1000;
    View::ContactLog::TContactLogOptions options;
    options.DatabasePath = data.DatabasePath();
    options.TickMs = [&] { return tick; };
    TContactLogController log(widgets.Controls(), nullptr, nullptr, nullptr, options);
    int refreshes = 0;
    log.SetOnContactsChanged([&] { ++refreshes; });
    const auto ingest = [&](int AN) {
        TContactRecord rec;
        rec.Callsign = QStringLiteral("Q9R%1").arg(AN);
        rec.Band = Q("20m");
        rec.Mode = Q("FT8");
        bool duplicate = false;
        return log.IngestExternalContact(rec, Q("Test"), false, false,
                                         Model::RigControl::TRigSnapshot::CreateDefault(), duplicate);
    };

    // A contact handed on alone refreshes the lists at once.
    EXPECT_GT(ingest(0), 0);
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(log.Contacts().size(), 1);

    // Batches: the first after a quiet spell refreshes at once, the next ones
    // within 250 ms wait for one refresh when that time is up.
    tick += 250;
    for (int b = 0; b < 5; ++b) {
        EXPECT_TRUE(log.RunIntakeBatch([&] {
            for (int i = 1; i < 11; ++i)
                ingest(b * 10 + i);
        }));
    }
    EXPECT_EQ(refreshes, 2);
    EXPECT_EQ(log.Contacts().size(), 11);
    tick += 250;
    ASSERT_TRUE(Support::PumpUntil([&] { return refreshes == 3; }));
    EXPECT_EQ(log.Contacts().size(), 51);

    // A batch stores in one transaction and refreshes once after it, also when
    // its commit fails.
    tick += 250;
    EXPECT_TRUE(log.RunIntakeBatch([&] {
        for (int i = 51; i < 300; ++i)
            ingest(i);
    }));
    EXPECT_EQ(refreshes, 4);
    EXPECT_EQ(log.Contacts().size(), 300);
    tick += 250;
    EXPECT_FALSE(log.RunIntakeBatch([&] {
        ingest(300);
        throw std::runtime_error("disk full");
    }));
    EXPECT_EQ(refreshes, 5);
    EXPECT_EQ(log.Contacts().size(), 300) << "the failed batch left nothing behind";
}

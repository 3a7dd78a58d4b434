// The entry card's UTC time box: it follows the clock until the operator types a
// time, and a save stamps the contact with the time the box shows then. The
// clock is the controller's injected one; the buttons are wired to the handlers
// as the main window forwards them.
#include "View.ContactLog.h"
#include "Support.TestValues.h"

#include "Storage.ContactLog.h"
#include "Support.TempDataDir.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

using Model::ContactLog::TContactRecord;
using View::ContactLog::TContactLogController;

namespace {

using Support::Q;

class ContactLogTime : public ::testing::Test
{
protected:
    Support::TTempDataDir FData;
    QDateTime FNow{QDate(2024, 12, 31), QTime(23, 50, 10), Qt::UTC};
    QWidget FCard;
    QLineEdit* FCallsign = new QLineEdit(&FCard);
    QLineEdit* FTime = new QLineEdit(&FCard);
    QComboBox* FBand = new QComboBox(&FCard);
    QComboBox* FMode = new QComboBox(&FCard);
    QPushButton* FNowButton = new QPushButton(&FCard);
    QPushButton* FSave = new QPushButton(&FCard);
    QPushButton* FNew = new QPushButton(&FCard);
    QLabel* FBadge = new QLabel(&FCard);
    QLabel* FDetail = new QLabel(&FCard);
    std::unique_ptr<TContactLogController> FLog;

    void SetUp() override
    {
        View::ContactLog::TContactLogControls c;
        c.RecEntryCard = &FCard;
        c.EdtCallsign = FCallsign;
        c.EdtUtcTime = FTime;
        c.CmbBand = FBand;
        c.CmbMode = FMode;
        c.BtnNowUtc = FNowButton;
        c.BtnSave = FSave;
        c.BtnNew = FNew;
        c.LblStatusBadge = FBadge;
        c.LblStatusDetail = FDetail;
        View::ContactLog::TContactLogOptions options;
        options.DatabasePath = FData.DatabasePath();
        options.Clock = [this] { return FNow; };
        FLog = std::make_unique<TContactLogController>(c, nullptr, nullptr, nullptr, options);
        QObject::connect(FSave, &QPushButton::clicked, [this] { FLog->HandleSaveClick(); });
        QObject::connect(FNowButton, &QPushButton::clicked, [this] { FLog->HandleNowUtcClick(); });
        QObject::connect(FNew, &QPushButton::clicked, [this] { FLog->HandleNewClick(); });
        FCard.show();
    }

    void Type(QLineEdit* AEdit, const QString& AText)
    {
        AEdit->selectAll();
        QTest::keyClick(AEdit, Qt::Key_Backspace);
        QTest::keyClicks(AEdit, AText);
    }
    QDateTime SavedTime(std::int64_t AId)
    {
        TContactRecord r;
        EXPECT_TRUE(FLog->LogStorage().GetContactById(AId, r));
        return r.ContactTimeUTC;
    }
};

} // namespace

TEST_F(ContactLogTime, AnUntouchedBoxFollowsTheClockAndASaveTakesTheTimeShown)
{
    QTest::mouseClick(FNew, Qt::LeftButton);
    EXPECT_EQ(FTime->text(), Q("2024-12-31 23:50"));

    // 24 minutes later, across midnight: the box shows the new time on its own.
    FNow = FNow.addSecs(24 * 60);
    QTRY_COMPARE_WITH_TIMEOUT(FTime->text(), Q("2025-01-01 00:14"), 5000);
    EXPECT_EQ(FLog->BuildCurrentDraftContact().ContactTimeUTC, QDateTime(QDate(2025, 1, 1), QTime(0, 14), Qt::UTC));

    // Saved before the box's next tick: the contact still gets the clock's time.
    FNow = FNow.addSecs(3 * 60);
    QTest::keyClicks(FCallsign, Q("q9abc"));
    QTest::mouseClick(FSave, Qt::LeftButton);
    ASSERT_EQ(FBadge->text(), Q("SAVED"));
    EXPECT_EQ(SavedTime(1), QDateTime(QDate(2025, 1, 1), QTime(0, 17), Qt::UTC));

    // The card reset after the save follows the clock again.
    FNow = FNow.addSecs(60);
    QTest::keyClicks(FCallsign, Q("q9abd"));
    QTest::mouseClick(FSave, Qt::LeftButton);
    EXPECT_EQ(SavedTime(2), QDateTime(QDate(2025, 1, 1), QTime(0, 18), Qt::UTC));
}

TEST_F(ContactLogTime, ATypedTimeIsKeptUntilNowIsClicked)
{
    Type(FTime, Q("2024-12-30 08:05"));
    FNow = FNow.addSecs(5 * 60);
    // A tick of the box's clock passes without moving the typed time.
    QTest::qWait(View::ContactLog::KUtcClockTickMs + 200);
    EXPECT_EQ(FTime->text(), Q("2024-12-30 08:05"));
    QTest::keyClicks(FCallsign, Q("q9abc"));
    QTest::mouseClick(FSave, Qt::LeftButton);
    EXPECT_EQ(SavedTime(1), QDateTime(QDate(2024, 12, 30), QTime(8, 5), Qt::UTC));

    // "Now" sets the current time and the box follows the clock from there.
    Type(FTime, Q("2024-12-30 08:05"));
    QTest::mouseClick(FNowButton, Qt::LeftButton);
    EXPECT_EQ(FTime->text(), Q("2024-12-31 23:55"));
    FNow = FNow.addSecs(10 * 60);
    QTest::keyClicks(FCallsign, Q("q9abd"));
    QTest::mouseClick(FSave, Qt::LeftButton);
    EXPECT_EQ(SavedTime(2), QDateTime(QDate(2025, 1, 1), QTime(0, 5), Qt::UTC));
}

// The FreeDV tab's "Log QSO" in the real main window: the contact reaches the
// logbook file with its FreeDV source, and the tab learns this station's own
// WSJT-X port before that, so its copy never loops back into our own server.
#include "View.Main.h"

#include "Model.FreeDV.h"
#include "Support.ModesTabWindow.h"
#include "View.Modes.h"
#include "View.ModesFreeDV.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class MainFreeDvQuickLog : public Support::TModesTabWindow
{
protected:
    void SetUp() override { Open(&View::Modes::TModesForm::OpenFreeDvTab); }
    View::Modes::TModesFreeDvController& Fdv() const
    {
        return *dynamic_cast<View::Modes::TModesFreeDvController*>(FForm->Modes().ModesForm()->ModesFreeDV());
    }
    void LogCall(const char* ACall) const
    {
        Get<QLineEdit>("edtFdvQsoCall")->setText(QString::fromLatin1(ACall));
        QTest::mouseClick(Get<QPushButton>("btnFdvLogQso"), Qt::LeftButton);
    }
    QString Status() const { return Get<QLabel>("lblFdvQsoStatus")->text(); }
};

} // namespace

TEST_F(MainFreeDvQuickLog, TheContactIsStoredAndNeverCopiedBackToOurOwnServer)
{
    int own = 0;
    ASSERT_NO_FATAL_FAILURE(StartOwnLogServer(own));

    // The tab copies to our own listener's port: the main window names that port
    // before the contact is stored, so the copy is skipped.
    Model::FreeDV::TFreeDvSettings s = Fdv().Settings();
    s.BroadcastWsjtxUdp = true;
    s.WsjtxUdpHost = QStringLiteral("127.0.0.1");
    s.WsjtxUdpPort = own;
    Fdv().ApplySettingsOverride(s);
    Fdv().LocalBoundUdpPort = -1;
    LogCall("q9own");
    EXPECT_EQ(Fdv().LocalBoundUdpPort, own);
    EXPECT_EQ(Status(), "Logged Q9OWN (#1) + UDP 5&12");
    // The intake stamps the rig tab's frequency; the source is the FreeDV tab's.
    EXPECT_TRUE(Get<QLabel>("lblLogStatusDetail")->text().endsWith(" DIGITALVOICE) via Modes FreeDV."))
        << Get<QLabel>("lblLogStatusDetail")->text().toStdString();
    EXPECT_EQ(Rows("SELECT Callsign, Mode, Submode FROM ContactLog;"), QStringList{"Q9OWN|DIGITALVOICE|FREEDV"});
    ASSERT_NO_FATAL_FAILURE(ExpectOnlyAMarkerArrived(own));

    // With the server stopped the tab hears 0.
    OwnLogServer()->Stop();
    LogCall("Q9TWO");
    EXPECT_EQ(Fdv().LocalBoundUdpPort, 0);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM ContactLog;"), QStringList{"2"});
}

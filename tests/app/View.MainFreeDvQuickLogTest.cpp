// The FreeDV tab's "Log QSO" in the real main window: the contact reaches the
// logbook file with its FreeDV source, and the tab learns this station's own
// WSJT-X port before that, so its copy never loops back into our own server.
#include "View.Main.h"

#include "Model.FreeDV.h"
#include "Platform.Socket.Udp.h"
#include "Service.RemoteLog.h"
#include "Support.ModesTabWindow.h"
#include "Support.Pump.h"
#include "View.Modes.h"
#include "View.ModesFreeDV.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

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
    Service::RemoteLog::TRemoteLogServer* server = FForm->Logbook().RemoteLogServer();
    auto config = server->GetConfig();
    config.WsjtxUdpPort = 0;
    config.AdifPort = 0;
    server->SetConfig(config);
    QString status;
    ASSERT_TRUE(server->Start(status)) << status.toStdString();
    const int own = server->BoundWsjtxUdpPort();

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
    // Nothing arrived at our server (a marker of our own shows it is listening).
    Platform::Socket::TUdpSocket marker;
    ASSERT_TRUE(marker.Bind(0));
    ASSERT_TRUE(marker.SendTo(QStringLiteral("127.0.0.1"), std::uint16_t(own), QByteArray("marker")));
    ASSERT_TRUE(Support::PumpUntil([&] { return server->GetStats().PacketsReceived >= 1; }, 5000ms));
    EXPECT_EQ(server->GetStats().PacketsReceived, 1);
    EXPECT_EQ(server->GetStats().QsosAccepted, 0);

    // With the server stopped the tab hears 0.
    server->Stop();
    LogCall("Q9TWO");
    EXPECT_EQ(Fdv().LocalBoundUdpPort, 0);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM ContactLog;"), QStringList{"2"});
}

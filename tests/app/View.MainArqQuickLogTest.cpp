// The ARQ tab's "Log QSO" in the real main window: the contact reaches the
// logbook file with the ARQ tab's source, its WSJT-X copy reaches udp_daemon
// as client "Quillhaven-ARQ", and the tab learns this station's own WSJT-X
// port before the copy, so it never loops back into our own server.
#include "View.Main.h"

#include "Model.ArqData.h"
#include "Platform.Socket.Udp.h"
#include "Service.RemoteLog.h"
#include "Support.AppDataDir.h"
#include "Support.FakeServices.h"
#include "Support.Pump.h"
#include "Support.Sqlite3Cli.h"
#include "Support.UdpDaemon.h"
#include "View.Modes.h"
#include "View.ModesArqData.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace MainArqQuickLogTest {

// The members' order matters: the data folder with its settings exists before the window opens the
// file, and as members are destroyed in reverse, the window goes before the fake services and the
// folder it uses.
class MainArqQuickLog : public ::testing::Test
{
protected:
    Support::TAppDataDir FData;
    Support::TFakeServices FFake;
    std::unique_ptr<TMainForm> FForm;

    void SetUp() override
    {
        TMainFormOptions options;
        options.Arguments = {QStringLiteral("-nosplash")};
        options.ServiceBaseUrl = FFake.BaseUrl();
        // Messages sent through this hook are dropped, so they cannot hold up a test that has
        // nobody to answer them.
        options.ShowMessage = [](const QString&, bool) {};
        FForm = std::make_unique<TMainForm>(std::move(options));
        FForm->Modes().ModesForm()->OpenArqDataTab();
    }
    View::Modes::TModesArqDataController& Arq() const
    {
        return *dynamic_cast<View::Modes::TModesArqDataController*>(FForm->Modes().ModesForm()->ModesArqData());
    }
    // Searches the whole window by object name. A missing control is reported under that name, so
    // the failure tells which one was renamed or removed.
    template <typename T> T* Get(const char* AName) const
    {
        T* w = FForm->findChild<T*>(QString::fromLatin1(AName));
        EXPECT_TRUE(w) << AName;
        return w;
    }
    void CopyTo(std::uint16_t APort) const
    {
        // Starts from the current settings, so whatever is not set here keeps its value. The
        // engine, the bandwidth and the notes flag together give the "Codec2 OFDM (FreeDATA) 500
        // Hz" that the first test finds at the end of the notes.
        Model::ArqData::TArqSettings s = Arq().Settings();
        s.Engine = Model::ArqData::aekCodec2Ofdm;
        s.Bandwidth = Model::ArqData::abw500;
        s.IncludeSnrAndBwInNotes = true;
        s.BroadcastWsjtxUdp = true;
        s.WsjtxUdpHost = QStringLiteral("127.0.0.1");
        s.WsjtxUdpPort = APort;
        Arq().ApplySettingsOverride(s);
    }
    void LogCall(const char* ACall) const
    {
        Get<QLineEdit>("edtArqQsoCall")->setText(QString::fromLatin1(ACall));
        QTest::mouseClick(Get<QPushButton>("btnArqLogQso"), Qt::LeftButton);
    }
    QString Status() const { return Get<QLabel>("lblArqQsoStatus")->text(); }
    QString LastLogLine() const
    {
        // Drops everything up to the first blank of the last line, so the comparison starts at
        // "Logged" and does not depend on the field in front of it.
        return Get<QPlainTextEdit>("memoArqSessionLog")->toPlainText().split(u'\n').last().section(u' ', 1);
    }
    // Reads the database file from outside the program, so a row seen here has really been
    // written. Columns come joined by "|", which the notes may contain as well.
    QStringList Rows(const char* ASql) const { return Support::Sqlite3Lines(FData.DatabasePath(), QString::fromUtf8(ASql)); }
};

TEST_F(MainArqQuickLog, TheContactIsStoredFieldByFieldAndUdpDaemonGetsItsCopy)
{
    REQUIRE_UDP_DAEMON();
    Support::UdpDaemon::TUdpDaemon daemon;
    ASSERT_TRUE(daemon.Start()) << "udp_daemon never bound its port";
    CopyTo(daemon.Port());
    // Left empty on purpose: the stored row has 599 as the sent report, the default for this mode.
    // The fields below carry blanks to show that they are trimmed, and the grid is also put in
    // upper case.
    Get<QLineEdit>("edtArqQsoRstS")->clear();
    Get<QLineEdit>("edtArqQsoRstR")->setText(QStringLiteral(" 57 "));
    Get<QLineEdit>("edtArqQsoName")->setText(QStringLiteral(" Jo "));
    Get<QLineEdit>("edtArqQsoQth")->setText(QStringLiteral(" Town "));
    Get<QLineEdit>("edtArqQsoGrid")->setText(QStringLiteral(" jo62qm "));
    Get<QLineEdit>("edtArqQsoNotes")->setText(QStringLiteral(" sent a <b>form</b> "));
    // A value the window would not set itself here, so the 0 after logging proves that the port
    // was handed over during the click and was not just left from before.
    Arq().SetLocalBoundUdpPort(-1);
    LogCall(" q9xyz ");
    EXPECT_EQ(Arq().LocalBoundUdpPort(), 0) << "our own server does not listen";
    EXPECT_EQ(Status(), "Logged Q9XYZ (#1)");
    EXPECT_EQ(LastLogLine(), "Logged ARQ QSO with Q9XYZ (#1, MODE=DYNAMIC SUBMODE=FREEDATA + UDP 5&12).");
    EXPECT_EQ(Get<QLineEdit>("edtArqQsoCall")->text(), "") << "the card is cleared";
    EXPECT_TRUE(Get<QLabel>("lblLogStatusDetail")->text().endsWith(" DYNAMIC) via Modes ARQ."))
        << Get<QLabel>("lblLogStatusDetail")->text().toStdString();
    // The rig tab's frequency (its start value, no rig connected) reaches the contact.
    EXPECT_EQ(Rows("SELECT Callsign, printf('%.1f', FrequencyKHz), Band, Mode, Submode, RstSent, RstRcvd, "
                   "OperatorName, Location, GridSquare, Notes FROM ContactLog;"),
              QStringList{QStringLiteral("Q9XYZ|14074.0|20m|DYNAMIC|FREEDATA|599|57|Jo|Town|JO62QM|"
                                         "sent a <b>form</b> | Codec2 OFDM (FreeDATA) 500 Hz")});

    // Waits for the ADIF part of the copy, so the text checked below already holds what the daemon
    // printed ahead of it.
    const QString out = daemon.ReadUntil("ADIF: ");
    EXPECT_TRUE(out.contains("Quillhaven-ARQ(")) << out.toStdString();
    // The contact must be announced once, not once for each message of the copy.
    EXPECT_EQ(out.count("Logged Q9XYZ "), 1) << out.toStdString();
    // ADIF tags carry the length of their value: DYNAMIC has 7 characters and FREEDATA has 8.
    EXPECT_TRUE(out.contains("<MODE:7>DYNAMIC <SUBMODE:8>FREEDATA ")) << out.toStdString();
}

TEST_F(MainArqQuickLog, TheCopyIsNeverSentBackToOurOwnServer)
{
    Service::RemoteLog::TRemoteLogServer* server = FForm->Logbook().RemoteLogServer();
    auto config = server->GetConfig();
    // Port 0 lets the system pick a free one, so the test does not clash with another program. The
    // real number is known only after Start, which is why it is read back below.
    config.WsjtxUdpPort = 0;
    config.AdifPort = 0;
    server->SetConfig(config);
    QString status;
    ASSERT_TRUE(server->Start(status)) << status.toStdString();
    const int own = server->BoundWsjtxUdpPort();
    // Aims the copy at our own listener, the one destination that has to be left out.
    CopyTo(std::uint16_t(own));
    LogCall("Q9OWN");
    EXPECT_EQ(Arq().LocalBoundUdpPort(), own) << "named before the copy went out";
    EXPECT_EQ(Status(), "Logged Q9OWN (#1)");
    EXPECT_EQ(LastLogLine(), "Logged ARQ QSO with Q9OWN (#1, MODE=DYNAMIC SUBMODE=FREEDATA + UDP 5&12).")
        << "skipped as our own listener, which counts as sent";
    // Nothing arrived at our server (a marker of our own shows it is listening).
    Platform::Socket::TUdpSocket marker;
    ASSERT_TRUE(marker.Bind(0));
    // Sent after the contact was logged, so a copy that did reach the server would be in the count
    // as well and make it more than 1. The marker is no log message and adds a packet but no QSO.
    ASSERT_TRUE(marker.SendTo(QStringLiteral("127.0.0.1"), std::uint16_t(own), QByteArray("marker")));
    ASSERT_TRUE(Support::PumpUntil([&] { return server->GetStats().PacketsReceived >= 1; }, 5000ms));
    EXPECT_EQ(server->GetStats().PacketsReceived, 1);
    EXPECT_EQ(server->GetStats().QsosAccepted, 0);
    // Leaving out the network copy does not affect the logbook: the contact is stored, and only
    // once.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM ContactLog;"), QStringList{"1"});
    server->Stop();
}

} // namespace MainArqQuickLogTest

// The ARQ tab's "Log QSO" in the real main window: the contact reaches the
// logbook file with the ARQ tab's source, its WSJT-X copy reaches udp_daemon
// as client "Quillhaven-ARQ", and the tab learns this station's own WSJT-X
// port before the copy, so it never loops back into our own server.
#include "View.Main.h"

#include "Model.ArqData.h"
#include "Support.ModesTabWindow.h"
#include "Support.UdpDaemon.h"
#include "View.Modes.h"
#include "View.ModesArqData.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace MainArqQuickLogTest {

class MainArqQuickLog : public Support::TModesTabWindow
{
protected:
    void SetUp() override { Open(&View::Modes::TModesForm::OpenArqDataTab); }
    View::Modes::TModesArqDataController& Arq() const
    {
        return *dynamic_cast<View::Modes::TModesArqDataController*>(FForm->Modes().ModesForm()->ModesArqData());
    }
    void CopyTo(std::uint16_t APort) const
    {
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
        return Get<QPlainTextEdit>("memoArqSessionLog")->toPlainText().split(u'\n').last().section(u' ', 1);
    }
};

TEST_F(MainArqQuickLog, TheContactIsStoredFieldByFieldAndUdpDaemonGetsItsCopy)
{
    REQUIRE_UDP_DAEMON();
    Support::UdpDaemon::TUdpDaemon daemon;
    ASSERT_TRUE(daemon.Start()) << "udp_daemon never bound its port";
    CopyTo(daemon.Port());
    Get<QLineEdit>("edtArqQsoRstS")->clear();
    Get<QLineEdit>("edtArqQsoRstR")->setText(QStringLiteral(" 57 "));
    Get<QLineEdit>("edtArqQsoName")->setText(QStringLiteral(" Jo "));
    Get<QLineEdit>("edtArqQsoQth")->setText(QStringLiteral(" Town "));
    Get<QLineEdit>("edtArqQsoGrid")->setText(QStringLiteral(" jo62qm "));
    Get<QLineEdit>("edtArqQsoNotes")->setText(QStringLiteral(" sent a <b>form</b> "));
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

    const QString out = daemon.ReadUntil("ADIF: ");
    EXPECT_TRUE(out.contains("Quillhaven-ARQ(")) << out.toStdString();
    EXPECT_EQ(out.count("Logged Q9XYZ "), 1) << out.toStdString();
    EXPECT_TRUE(out.contains("<MODE:7>DYNAMIC <SUBMODE:8>FREEDATA ")) << out.toStdString();
}

TEST_F(MainArqQuickLog, TheCopyIsNeverSentBackToOurOwnServer)
{
    int own = 0;
    ASSERT_NO_FATAL_FAILURE(StartOwnLogServer(own));
    CopyTo(std::uint16_t(own));
    LogCall("Q9OWN");
    EXPECT_EQ(Arq().LocalBoundUdpPort(), own) << "named before the copy went out";
    EXPECT_EQ(Status(), "Logged Q9OWN (#1)");
    EXPECT_EQ(LastLogLine(), "Logged ARQ QSO with Q9OWN (#1, MODE=DYNAMIC SUBMODE=FREEDATA + UDP 5&12).")
        << "skipped as our own listener, which counts as sent";
    ASSERT_NO_FATAL_FAILURE(ExpectOnlyAMarkerArrived(own));
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM ContactLog;"), QStringList{"1"});
    OwnLogServer()->Stop();
}

} // namespace MainArqQuickLogTest

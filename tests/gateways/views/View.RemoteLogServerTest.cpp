// The remote log server window driven by its controls' names, with a real
// server on free loopback ports and the settings store on a scratch data folder
// whose file the sqlite3 tool reads back.
#include "../Gateways.TestSupport.h"

#include "Model.RemoteLog.h"
#include "Platform.Socket.Udp.h"
#include "Service.RemoteLog.h"
#include "Storage.BandActivity.h"
#include "Support.Pump.h"
#include "Support.Sqlite3Cli.h"
#include "Support.TempDataDir.h"
#include "View.RemoteLogServer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;
using Service::RemoteLog::TRemoteLogServer;
using View::RemoteLogServer::TRemoteLogServerForm;

namespace {

// A loopback port of 1024 or above that neither UDP nor TCP uses at the moment.
int FreeUdpAndTcpPort()
{
    // Binding UDP to port 0 lets the system pick a number, which is then tried on TCP; a number
    // taken there, or one below 1024, costs one of the 20 tries. Both protocols matter because the
    // ADIF port also takes datagrams, as the last test shows. Nothing reserves the number after
    // the return.
    for (int i = 0; i < 20; ++i) {
        Platform::Socket::TUdpSocket u;
        if (!u.Bind(0))
            continue;
        const int port = u.Port();
        u.Close();
        Platform::Socket::TTcpListener t;
        if (port >= 1024 && t.Listen(std::uint16_t(port)))
            return port;
    }
    // No number passed within the 20 tries; 0 is never a valid result.
    return 0;
}

// Each test calls Create for a window on the shared server and store, then works the controls and
// checks the server, the monitor lines and the database file.
class RemoteLogWindow : public ::testing::Test
{
public:
    void SetUp() override
    {
        Settings = std::make_unique<Storage::TBandActivityStorage>(QString());
        WsjtxPort = FreeUdpAndTcpPort();
        // The first probe has released its port, so the second can be given the same number; the
        // two must differ for the server to use both.
        do
            AdifPort = FreeUdpAndTcpPort();
        while (AdifPort == WsjtxPort);
        ASSERT_GT(WsjtxPort, 0);
        ASSERT_GT(AdifPort, 0);
    }
    void TearDown() override
    {
        // The window was handed a pointer to the server, so it goes first, while the server still
        // exists.
        Form.reset();
        Server.Stop();
    }
    void Create(QList<std::pair<QString, QString>> AStored = {})
    {
        // The probed ports are stored for each window created here, so starting the server does
        // not depend on a fixed port being free.
        AStored.prepend({QStringLiteral("rem_log_adif_port"), QString::number(AdifPort)});
        AStored.prepend({QStringLiteral("rem_log_wsjtx_port"), QString::number(WsjtxPort)});
        // The settings must be in the store before the load at the end, which reads them and may
        // start the server at once.
        Settings->SaveSettingsBatch(AStored);
        Form = std::make_unique<TRemoteLogServerForm>();
        // Set before the attach and the load, so that a question raised during them would be
        // recorded too.
        Form->OnConfirm = [this](const QString& AQuestion) {
            Questions << AQuestion;
            return ConfirmAnswer;
        };
        Form->AttachServerAndStorage(&Server, Settings.get());
        Form->LoadPersistedSettingsAndMaybeAutoStart();
    }
    // findChild gives null for an unknown name or another widget type, and the callers use the
    // result unchecked, so both must match the form.
    template <class T> T* Find(const char* AName) const { return Form->findChild<T*>(QString::fromLatin1(AName)); }
    QString Pill() const { return Find<QLabel>("lblRlgStatusPill")->text(); }
    void Click(const char* AName) { QTest::mouseClick(Find<QPushButton>(AName), Qt::LeftButton); }
    // Reads the file through the sqlite3 tool and not through the store, so a value held only in
    // memory does not count. The result "-" means that the key has no row.
    QString Stored(const char* AKey) const
    {
        const QStringList rows = Support::Sqlite3Lines(
            Data.DatabasePath(),
            QStringLiteral("SELECT SettingValue FROM AppSettings WHERE SettingKey = '%1';").arg(QLatin1String(AKey)));
        return rows.value(0, QStringLiteral("-"));
    }
    QStringList Lines() const { return Form->MonitorLines(); }
    // A part is enough, because some lines carry a 12-character prefix before their text.
    bool HasLine(const QString& APart) const
    {
        for (const QString& l : Lines())
            if (l.contains(APart))
                return true;
        return false;
    }

    // Declared first and so destroyed last: the scratch folder outlives the store that works in
    // it.
    Support::TTempDataDir Data;
    std::unique_ptr<Storage::TBandActivityStorage> Settings;
    TRemoteLogServer Server;
    std::unique_ptr<TRemoteLogServerForm> Form;
    int WsjtxPort = 0;
    int AdifPort = 0;
    QStringList Questions;
    // What the next question is answered with; false stands for No.
    bool ConfirmAnswer = false;
};

} // namespace

TEST_F(RemoteLogWindow, ApplyWritesTheTwelveKeys)
{
    Create();
    Form->OpenWindow();
    Find<QCheckBox>("chkRlgAutoEnrich")->setChecked(false);
    Click("btnRlgApply");
    EXPECT_EQ(Lines().last(), "[CONFIG] Saved Remote Log Server configuration.");
    // In LIKE a bare underscore matches any character, so each one is escaped to match only
    // itself. A row comes back as "rem_log_enrich=0", and the part before the equals sign is the
    // key.
    const QStringList rows = Support::Sqlite3Lines(
        Data.DatabasePath(), "SELECT SettingKey || '=' || SettingValue FROM AppSettings WHERE SettingKey LIKE "
                             "'rem\\_log\\_%' ESCAPE '\\' ORDER BY SettingKey;");
    QStringList keys;
    for (const QString& r : rows)
        keys << r.section(u'=', 0, 0);
    // The comparison is exact and in sorted order, so a key added to or removed from the form's
    // settings must be changed here as well.
    EXPECT_EQ(keys, (QStringList{"rem_log_adif_en", "rem_log_adif_port", "rem_log_autostart", "rem_log_bind",
                                 "rem_log_enrich", "rem_log_stamp_stn", "rem_log_win_h", "rem_log_win_l",
                                 "rem_log_win_t", "rem_log_win_w", "rem_log_wsjtx_en", "rem_log_wsjtx_port"}));
    EXPECT_EQ(Stored("rem_log_enrich"), "0");
    EXPECT_EQ(Stored("rem_log_wsjtx_port"), QString::number(WsjtxPort));
    EXPECT_GE(Stored("rem_log_win_w").toInt(), 720);
}

TEST_F(RemoteLogWindow, StartShowsThePillTrafficAndCounters)
{
    Create();
    Form->OpenWindow();
    EXPECT_EQ(Pill(), QStringLiteral("INACTIVE \u2022 STOPPED"));
    Click("btnRlgToggleActive");
    ASSERT_TRUE(Server.IsActive());
    EXPECT_EQ(Pill(), QStringLiteral("ACTIVE \u2022 :%1 / :%2").arg(WsjtxPort).arg(AdifPort));
    EXPECT_EQ(Find<QPushButton>("btnRlgToggleActive")->text(), "Set Inactive (Stop)");
    // Server lines reach the monitor through the event loop, so they are waited for, unlike the
    // pill, which is right as soon as the click returns.
    ASSERT_TRUE(Support::PumpUntil([&] { return HasLine(QStringLiteral("  [SERVER] Remote QSO Logger active (")); }, 5s));

    Platform::Socket::TUdpSocket sender;
    ASSERT_TRUE(sender.Bind(0));
    // One logged contact sent as a real datagram: 14074000 Hz must show as 14.0740 MHz, and the
    // header must count one packet, one contact and no duplicate.
    sender.SendTo(QStringLiteral("127.0.0.1"), std::uint16_t(WsjtxPort),
                  Model::RemoteLog::BuildWsjtxQsoLoggedPacket(
                      QStringLiteral("WSJT-X"), QStringLiteral("Q9WIN"), QString(), 14074000, QStringLiteral("FT8"),
                      QString(), QString(), QString(), QString(), QString(),
                      QDateTime(QDate(2026, 12, 1), QTime(10, 0), Qt::UTC), QString(), QString(), QString()));
    ASSERT_TRUE(Support::PumpUntil([&] { return HasLine(QStringLiteral("[LOGGED] Q9WIN | 14.0740 MHz")); }, 5s));
    ASSERT_TRUE(Support::PumpUntil(
        [&] { return Find<QLabel>("lblRlgMonHdr")->text().startsWith("2. QSO MONITOR  |  Logged: 1  |  Deduped: 0  |  Pkts: 1"); },
        2s))
        << Find<QLabel>("lblRlgMonHdr")->text().toStdString();

    // Called directly, since no contact store is wired to this server. The monitor puts 12
    // characters in front, and mid(12) cuts them off before the comparison.
    Form->NotifySqliteSaved(QStringLiteral("[SQLITE] Saved Contact #7: Q9WIN (20m FT8) to Quillhaven logbook"));
    EXPECT_EQ(Lines().last().mid(12), "  [SQLITE] Saved Contact #7: Q9WIN (20m FT8) to Quillhaven logbook");

    Click("btnRlgToggleActive");
    EXPECT_FALSE(Server.IsActive());
    EXPECT_EQ(Pill(), QStringLiteral("INACTIVE \u2022 STOPPED"));
}

TEST_F(RemoteLogWindow, HeldPortGivesBindErrorAndPortsAreCorrected)
{
    // Taken before the start and held to the end of the test, so the TCP bind fails and the whole
    // server stays inactive.
    Platform::Socket::TTcpListener holder;
    ASSERT_TRUE(holder.Listen(std::uint16_t(AdifPort)));
    Create();
    Form->OpenWindow();
    Click("btnRlgToggleActive");
    EXPECT_FALSE(Server.IsActive());
    EXPECT_EQ(Pill(), "BIND ERROR");
    EXPECT_EQ(Lines().last(), "[ERROR] Failed to bind Remote Log listener on 127.0.0.1 (Address already in use)");

    auto* wsjtx = Find<QLineEdit>("edtRlgWsjtxPort");
    auto* adif = Find<QLineEdit>("edtRlgAdifPort");
    // Numbers are clamped to 1024 through 65535, so 80 becomes 1024 and 99999 becomes 65535, while
    // text that is no number falls back to the default 2237. The ADIF edit falls back to 2333 in
    // the same way.
    const struct
    {
        const char* Typed;
        const char* Shown;
    } rows[] = {{"80", "1024"}, {"99999", "65535"}, {"abc", "2237"}};
    for (const auto& r : rows) {
        wsjtx->setText(QString::fromLatin1(r.Typed));
        adif->setText(QStringLiteral("letters"));
        Click("btnRlgApply");
        EXPECT_EQ(wsjtx->text(), QString::fromLatin1(r.Shown)) << r.Typed;
        EXPECT_EQ(adif->text(), "2333");
        // The corrected port must agree in the edit, the server's configuration and the database,
        // even though the server is stopped.
        EXPECT_EQ(Server.GetConfig().WsjtxUdpPort, wsjtx->text().toInt());
        EXPECT_EQ(Stored("rem_log_wsjtx_port"), QString::fromLatin1(r.Shown));
    }
}

TEST_F(RemoteLogWindow, StoredAutoStartAndAllInterfaces)
{
    Create({{QStringLiteral("rem_log_autostart"), QStringLiteral("true")}});
    EXPECT_FALSE(Server.IsActive()) << "only exactly \"1\" starts the server";
    // Destroyed before the second Create, because a plain assignment would build the new window
    // while the old one was still attached to the server.
    Form.reset();
    Create({{QStringLiteral("rem_log_autostart"), QStringLiteral("1")},
            {QStringLiteral("rem_log_bind"), QStringLiteral("0.0.0.0")}});
    EXPECT_FALSE(Form->isVisible());
    ASSERT_TRUE(Server.IsActive());
    EXPECT_EQ(Server.GetConfig().BindAddress, "0.0.0.0");
    EXPECT_TRUE(HasLine(QStringLiteral("[CONFIG] Listening on every network interface")));
    EXPECT_TRUE(Questions.isEmpty()) << "a stored choice is not asked again";
    EXPECT_TRUE(Find<QLabel>("lblRlgSetupGuide")->text().contains(QStringLiteral("127.0.0.1 / LAN:%1").arg(WsjtxPort)));
}

TEST_F(RemoteLogWindow, ChoosingAllInterfacesAsksFirst)
{
    Create();
    auto* bind = Find<QComboBox>("cmbRlgBindAddr");
    ConfirmAnswer = false;
    // Index 1 is all interfaces. The question comes inside this call, and putting the box back to
    // index 0 must not raise a second one, hence the count of exactly 1.
    bind->setCurrentIndex(1);
    ASSERT_EQ(Questions.size(), 1);
    EXPECT_TRUE(Questions[0].contains(QStringLiteral("Any computer on your network can then add contacts")));
    EXPECT_EQ(bind->currentIndex(), 0) << "No goes back to loopback";
    EXPECT_EQ(Stored("rem_log_bind"), "-") << "and saves nothing";
    ConfirmAnswer = true;
    // A Yes is stored at once, without a click on Apply.
    bind->setCurrentIndex(1);
    EXPECT_EQ(bind->currentIndex(), 1);
    EXPECT_EQ(Stored("rem_log_bind"), "0.0.0.0");
}

TEST_F(RemoteLogWindow, PausedMonitorDropsServerLinesButNotItsOwn)
{
    Create();
    Form->OpenWindow();
    Find<QCheckBox>("chkRlgPauseLog")->setChecked(true);
    Click("btnRlgToggleActive");
    ASSERT_TRUE(Server.IsActive());
    // A condition that is never true makes this a fixed wait, long enough for the start's lines to
    // arrive and be dropped.
    Support::PumpUntil([] { return false; }, 100ms);
    Form->NotifySqliteSaved(QStringLiteral("[SQLITE] Saved Contact #1: Q9A (20m FT8) to Quillhaven logbook"));
    EXPECT_TRUE(Lines().isEmpty());
    // Apply on a running server restarts it, and the window writes its own line about that even
    // while paused.
    Click("btnRlgApply");
    EXPECT_EQ(Lines(), QStringList{"[CONFIG] Restarted Remote Log Server with updated settings."});
    Find<QCheckBox>("chkRlgPauseLog")->setChecked(false);
    Support::PumpUntil([] { return false; }, 50ms);
    EXPECT_EQ(Lines().size(), 1) << "dropped lines are not caught up";

    // One line is already there, so 299 more make 300, which are all kept. The next would be the
    // 301st, and 60 lines go in one step, leaving 241.
    for (int i = 0; i < 299; ++i)
        Form->NotifySqliteSaved(QStringLiteral("[SQLITE] line %1").arg(i));
    ASSERT_EQ(Lines().size(), 300);
    Form->NotifySqliteSaved(QStringLiteral("[SQLITE] one more"));
    EXPECT_EQ(Lines().size(), 241);
    // The memo takes the lines a few times a second.
    auto* memo = Find<QPlainTextEdit>("memoRlgLog");
    // The memo holds one block per line, so its count settles at 241 once it has caught up; the
    // text is then compared line by line.
    EXPECT_TRUE(Support::PumpUntil([&] { return memo->blockCount() == 241; }, 2s)) << memo->blockCount();
    EXPECT_EQ(memo->toPlainText().split(u'\n'), Lines());
}

TEST_F(RemoteLogWindow, KeysHideAndAskForHelp)
{
    Create();
    int help = 0;
    Form->OnRequestHelp = [&](QObject*) { ++help; };
    Form->OpenWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    QTest::keyClick(Form.get(), Qt::Key_F1);
    EXPECT_EQ(help, 1);
    // Esc depends on where the focus is: in a port edit it leaves the window open, on the Close
    // button it hides it.
    Find<QLineEdit>("edtRlgWsjtxPort")->setFocus();
    QTest::keyClick(Find<QLineEdit>("edtRlgWsjtxPort"), Qt::Key_Escape);
    EXPECT_TRUE(Form->isVisible()) << "Esc in a port edit keeps the window";
    QTest::keyClick(Form.get(), Qt::Key_L, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(Form->isVisible());
    Form->ToggleWindow();
    EXPECT_TRUE(Form->isVisible());
    Find<QPushButton>("btnRlgClose")->setFocus();
    QTest::keyClick(Find<QPushButton>("btnRlgClose"), Qt::Key_Escape);
    EXPECT_FALSE(Form->isVisible());
}

TEST_F(RemoteLogWindow, DestroyedWindowDetachesTheServer)
{
    Create();
    Click("btnRlgToggleActive");
    ASSERT_TRUE(Server.IsActive());
    // The server keeps running without its window, which must have withdrawn its callbacks by now;
    // otherwise the contact below would call into a destroyed object.
    Form.reset();
    Platform::Socket::TUdpSocket sender;
    ASSERT_TRUE(sender.Bind(0));
    // ADIF text sent as a datagram to the ADIF port; each tag gives the length of its value, as in
    // CALL:3 for Q9Z.
    sender.SendTo(QStringLiteral("127.0.0.1"), std::uint16_t(AdifPort), "<CALL:3>Q9Z <BAND:3>20m <MODE:3>FT8 <EOR>");
    // The count proves that the contact was handled after the window had gone; the short wait then
    // runs whatever calls are still queued.
    ASSERT_TRUE(Support::PumpUntil([&] { return Server.GetStats().QsosAccepted == 1; }, 5s));
    Support::PumpUntil([] { return false; }, 50ms); // no line reaches a window that is gone
}

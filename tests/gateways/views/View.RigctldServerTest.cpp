// The rigctld server window driven by its controls' names, with a real server on
// a loopback port and the settings store on a scratch data folder.
#include "../Gateways.TestSupport.h"

#include "Platform.Socket.h"
#include "Service.Rigctld.h"
#include "Storage.BandActivity.h"
#include "Support.Pump.h"
#include "Support.TempDataDir.h"
#include "View.RigctldServer.h"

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
using Service::Rigctld::TRigctldServer;
using View::RigctldServer::TRigctldServerForm;
using GatewaysTest::FreePort;

namespace {

// Each test gets its own settings store, server and form, and drives the form through Find and
// Click. Results are then read from three sides: the text the form shows, the state the server
// reports and the values in the store. The form works on the server and store by plain pointers,
// so both must outlive it.
class RigctldWindow : public ::testing::Test
{
public:
    void SetUp() override { Settings = std::make_unique<Storage::TBandActivityStorage>(QString()); }
    // The form goes first because it was handed the server's address; Stop then ends a server that
    // a test left running, as the auto-start test does.
    void TearDown() override
    {
        Form.reset();
        Server.Stop();
    }
    // AStored is saved before the form exists, so its values look like those of an earlier run.
    // Called with nothing, it gives a form on the defaults.
    void Create(const QList<std::pair<QString, QString>>& AStored = {})
    {
        if (!AStored.isEmpty())
            Settings->SaveSettingsBatch(AStored);
        Form = std::make_unique<TRigctldServerForm>();
        Form->AttachServerAndStorage(&Server, Settings.get());
        Form->LoadPersistedSettingsAndMaybeAutoStart();
    }
    template <class T> T* Find(const char* AName) const { return Form->findChild<T*>(QString::fromLatin1(AName)); }
    QString Pill() const { return Find<QLabel>("lblRctStatusPill")->text(); }
    void Click(const char* AName) { QTest::mouseClick(Find<QPushButton>(AName), Qt::LeftButton); }
    QString Stored(const char* AKey) const { return Settings->LoadSetting(QString::fromLatin1(AKey), QStringLiteral("-")); }

    // Members are destroyed from the last to the first: the form, the server, the store, then the
    // scratch folder. Keep Data first so that the folder is there for the store's whole life.
    Support::TTempDataDir Data;
    std::unique_ptr<Storage::TBandActivityStorage> Settings;
    TRigctldServer Server;
    std::unique_ptr<TRigctldServerForm> Form;
};

} // namespace

TEST_F(RigctldWindow, AutoStartListensWithoutTheWindowShown)
{
    const int port = FreePort();
    ASSERT_GT(port, 0);
    Create({{QStringLiteral("rigctld_autostart"), QStringLiteral("1")},
            {QStringLiteral("rigctld_port"), QString::number(port)},
            {QStringLiteral("rigctld_max_clients"), QStringLiteral("12")}});
    // OpenWindow was not called, so the start can only have come from the load in Create.
    EXPECT_FALSE(Form->isVisible());
    EXPECT_TRUE(Server.IsActive());
    EXPECT_EQ(Server.BoundPort(), port);
    EXPECT_EQ(Server.GetConfig().MaxClients, 12); // served as stored ...
    EXPECT_EQ(Find<QComboBox>("cmbRctMaxClients")->currentText(), QStringLiteral("8 Clients")); // ... shown as 8
    EXPECT_EQ(Pill(), QStringLiteral("ACTIVE \u2022 127.0.0.1:%1 (0)").arg(port));
    EXPECT_TRUE(Find<QCheckBox>("chkRctAutoStart")->isChecked());
}

TEST_F(RigctldWindow, StartStopApplyAndBindError)
{
    const int port = FreePort();
    Create({{QStringLiteral("rigctld_port"), QString::number(port)}});
    Form->OpenWindow(Model::RigControl::TRigSnapshot::CreateDefault());
    EXPECT_EQ(Pill(), QStringLiteral("INACTIVE \u2022 STOPPED"));
    auto* toggle = Find<QPushButton>("btnRctToggleActive");
    EXPECT_EQ(toggle->text(), QStringLiteral("Set Active (Start)"));

    Click("btnRctToggleActive");
    ASSERT_TRUE(Server.IsActive());
    EXPECT_EQ(toggle->text(), QStringLiteral("Set Inactive (Stop)"));
    // The server's lines reach the monitor, stamped.
    ASSERT_TRUE(Support::PumpUntil([&] { return !Form->MonitorLines().isEmpty(); }, 5s));
    EXPECT_TRUE(Form->MonitorLines().last().contains(QStringLiteral("  [SERVER] Listening on Hamlib rigctld active on")));

    // The bind choice is saved at once but used only from Apply on.
    Find<QComboBox>("cmbRctBindAddr")->setCurrentIndex(1);
    EXPECT_EQ(Stored("rigctld_bind"), QStringLiteral("0.0.0.0"));
    EXPECT_EQ(Server.GetStats().BindAddress, QStringLiteral("127.0.0.1"));
    Find<QComboBox>("cmbRctBindAddr")->setCurrentIndex(0);
    Click("btnRctApply");
    EXPECT_TRUE(Server.IsActive());
    // Apply restarts a running server; with the server stopped, as at the end of this test, it
    // only saves. The last monitor line tells the two apart.
    EXPECT_EQ(Form->MonitorLines().last(), QStringLiteral("[CONFIG] Restarted rigctld with updated endpoint settings."));

    Click("btnRctToggleActive");
    EXPECT_FALSE(Server.IsActive());
    EXPECT_EQ(toggle->text(), QStringLiteral("Set Active (Start)"));

    // A port another listener holds.
    Platform::Socket::TTcpListener holder;
    // Port 0 lets the system pick a free port, and Port() then tells which. The holder lives to
    // the end of the test, so the port stays taken.
    ASSERT_TRUE(holder.Listen(0, QStringLiteral("127.0.0.1"), 1));
    auto* edit = Find<QLineEdit>("edtRctPort");
    edit->setText(QString::number(holder.Port()));
    // The start uses the port just typed, without an Apply in between; the bind fails, so the
    // server stays inactive and the pill shows the error.
    Click("btnRctToggleActive");
    EXPECT_FALSE(Server.IsActive());
    EXPECT_EQ(Pill(), QStringLiteral("BIND ERROR"));
    EXPECT_TRUE(Form->MonitorLines().last().startsWith(QStringLiteral("[ERROR] Failed to bind rigctld TCP server on 127.0.0.1:")));

    // 80 is below the lowest port the window accepts, so Apply raises it to 1024, and both the
    // edit and the store get that number.
    edit->setText(QStringLiteral("80"));
    Click("btnRctApply");
    EXPECT_EQ(edit->text(), QStringLiteral("1024")); // the clamped number written back
    EXPECT_EQ(Form->MonitorLines().last(), QStringLiteral("[CONFIG] Saved rigctld configuration."));
    EXPECT_EQ(Stored("rigctld_port"), QStringLiteral("1024"));
}

TEST_F(RigctldWindow, PermissionSwitchesTakeEffectAtOnce)
{
    Create();
    auto* ptt = Find<QCheckBox>("chkRctAllowPtt");
    // The click lands 8 pixels from the left edge, at half height, to hit the box itself; the
    // middle of a wide check box may lie past its label, where a click does nothing.
    QTest::mouseClick(ptt, Qt::LeftButton, {}, QPoint(8, ptt->height() / 2));
    ASSERT_FALSE(ptt->isChecked());
    EXPECT_FALSE(Server.GetConfig().AllowPttControl);
    EXPECT_EQ(Stored("rigctld_allow_ptt"), QStringLiteral("0"));

    // A client's keying is refused from the next command on.
    Find<QLineEdit>("edtRctPort")->setText(QString::number(FreePort()));
    Click("btnRctToggleActive");
    ASSERT_TRUE(Server.IsActive());
    GatewaysTest::TClient client;
    ASSERT_TRUE(client.Connect(Server.BoundPort()));
    EXPECT_EQ(client.Ask(QStringLiteral("T 1")), QStringLiteral("RPRT -13\n"));
    client.Close();
}

TEST_F(RigctldWindow, MonitorKeepsItsLastLinesAndPauseDropsThem)
{
    Create();
    Form->OpenWindow(Model::RigControl::TRigSnapshot::CreateDefault());
    Find<QLineEdit>("edtRctPort")->setText(QString::number(FreePort()));
    Click("btnRctToggleActive");
    ASSERT_TRUE(Server.IsActive());
    GatewaysTest::TClient client;
    ASSERT_TRUE(client.Connect(Server.BoundPort()));
    // Each command makes two lines (received and replied).
    for (int i = 0; i < 160; ++i)
        ASSERT_EQ(client.Ask(QStringLiteral("f")), QStringLiteral("14074000\n"));
    // 322 lines in all: at the 301st the oldest went down to 240.
    ASSERT_TRUE(Support::PumpUntil([&] { return Form->MonitorLines().size() == 262; }, 5s))
        << Form->MonitorLines().size();
    // The 262 is made of 240 kept lines plus the 22 from the 301st to the 322nd.
    const QStringList lines = Form->MonitorLines();
    EXPECT_TRUE(lines.last().contains(QStringLiteral("<<] 14074000")));
    EXPECT_TRUE(lines.first().contains(QStringLiteral(">>] f"))); // the server's first lines are gone
    auto* memo = Find<QPlainTextEdit>("memoRctLog");
    EXPECT_TRUE(Support::PumpUntil([&] { return memo->blockCount() == lines.size(); }, 2s)) << memo->blockCount();
    EXPECT_EQ(memo->toPlainText().split(u'\n'), lines);
    EXPECT_TRUE(Find<QLabel>("lblRctMonHdr")->text().contains(QStringLiteral("|  Clients: 1  |  Cmds: 160  |  Virtual VFO")))
        << Find<QLabel>("lblRctMonHdr")->text().toStdString();
    EXPECT_TRUE(Find<QPushButton>("btnRctKickClients")->isEnabled());

    auto* pause = Find<QCheckBox>("chkRctPauseLog");
    pause->setChecked(true);
    client.Ask(QStringLiteral("f VFOB"));
    client.Ask(QStringLiteral("v")); // by its reply every line of "f VFOB" waits for the window
    // The queue empties even while paused: lines are taken out and thrown away. Resuming before it
    // is empty could let lines of "f VFOB" in.
    ASSERT_TRUE(Support::PumpUntil([&] { return Server.PendingLogLineCount() == 0; }, 5s));
    pause->setChecked(false);
    // A fresh command gives a line to wait for; once its reply shows, anything held back from the
    // pause would have shown too.
    client.Ask(QStringLiteral("t"));
    ASSERT_TRUE(Support::PumpUntil([&] { return Form->MonitorLines().last().contains(QStringLiteral("<<] 0")); }, 5s));
    EXPECT_TRUE(Form->MonitorLines().filter(QStringLiteral("f VFOB")).isEmpty()); // nothing kept for later

    Click("btnRctKickClients");
    EXPECT_EQ(Server.GetStats().ConnectedClients, 0);
    Click("btnRctClearLog");
    EXPECT_TRUE(Find<QPlainTextEdit>("memoRctLog")->toPlainText().isEmpty());
}

TEST_F(RigctldWindow, KeysHelpAndCloseSaveTheBounds)
{
    Create();
    QObject* helpSender = nullptr;
    Form->OnRequestHelp = [&](QObject* s) { helpSender = s; };
    Form->OpenWindow(Model::RigControl::TRigSnapshot::CreateDefault());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    QTest::keyClick(Form.get(), Qt::Key_F1);
    EXPECT_EQ(helpSender, Form.get());
    Click("btnRctHelp");
    EXPECT_EQ(helpSender, Find<QPushButton>("btnRctHelp"));

    auto* edit = Find<QLineEdit>("edtRctPort");
    edit->setFocus();
    // Escape pressed in the edit must not close the window; with the focus on a button it does,
    // which is why the focus moves to Close first.
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_TRUE(Form->isVisible());
    Find<QPushButton>("btnRctClose")->setFocus();
    QTest::keyClick(Form.get(), Qt::Key_Escape);
    EXPECT_FALSE(Form->isVisible());
    // Nothing here resized the window, so closing stores the size it opened with.
    EXPECT_EQ(Stored("rigctld_win_w"), QStringLiteral("780"));
    EXPECT_EQ(Stored("rigctld_win_h"), QStringLiteral("568"));
}

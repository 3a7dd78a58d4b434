// The whole program under a rigctld flood: eight clients tune flat out and a
// ninth has keyed the radio when the session ends with SIGTERM. The program
// closes in order and soon, and the radio is left receiving.
#include "../gateways/Gateways.TestSupport.h"

#include "Model.RigControl.Records.h"
#include "Service.RigControl.h"
#include "Storage.BandActivity.h"
#include "Support.AppDataDir.h"
#include "Support.FakeTrx.h"
#include "View.Main.h"
#include "View.Program.h"

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <unistd.h>

using namespace std::chrono_literals;
using GatewaysTest::FreePort;

TEST(ProgramEntry, ATerminationSignalDuringARigctldFloodClosesSoonWithTheRadioReceiving)
{
    Support::TAppDataDir dd;
    const int port = FreePort();
    ASSERT_GT(port, 0);
    Storage::TBandActivityStorage{QString()}.SaveSettingsBatch({
        {QStringLiteral("rigctld_autostart"), QStringLiteral("1")},
        {QStringLiteral("rigctld_port"), QString::number(port)},
        {QStringLiteral("rigctld_max_clients"), QStringLiteral("16")},
    });
    Support::TFakeTrx fake(Support::TFakeCatStyle::fcsKenwood);
    const std::string pty = fake.StartPty();
    ASSERT_FALSE(pty.empty());

    GatewaysTest::TThreadGroup clients;
    std::atomic<bool> keyAcknowledged{false};
    std::chrono::steady_clock::time_point signalledAt{};
    bool signalled = false;
    // The watchdogs' context: they go with the test, never firing into a later one.
    QObject watchdogs;
    TProgramOptions program;
    program.OnMainFormShown = [&](TMainForm& AForm) {
        auto* service = AForm.Rig().RigControlService();
        auto config = Model::RigControl::TCorrixSlotConfig::CreateDefault();
        config.RigType = QStringLiteral("TS-590S");
        config.CustomPortName = QString::fromStdString(pty);
        config.PollMs = 50;
        service->Connect(Model::RigControl::crxRig1, config, 100, true);
        auto* step = new QTimer(&AForm);
        QObject::connect(step, &QTimer::timeout, [&, service, step] {
            if (service->GetLatestSnapshot().State != Model::RigControl::rcsConnected)
                return;
            if (!clients.Running()) {
                for (int t = 0; t < 8; ++t)
                    clients.Run([port, t](const std::atomic<bool>& AStop) {
                        GatewaysTest::TClient c;
                        if (!c.Connect(port))
                            return;
                        for (int i = 0; !AStop && !c.Closed(); ++i)
                            c.Ask(i % 2 ? QStringLiteral("f") : QStringLiteral("F %1").arg(14000000 + t * 10000 + i % 5000));
                    });
                clients.Run([port, &keyAcknowledged](const std::atomic<bool>& AStop) {
                    GatewaysTest::TClient c;
                    if (!c.Connect(port))
                        return;
                    keyAcknowledged = c.Ask(QStringLiteral("T 1")) == QStringLiteral("RPRT 0\n");
                    while (!AStop && !c.Closed())
                        c.WaitClosed(100ms);
                });
                return;
            }
            if (!fake.State().Ptt)
                return;
            step->stop();
            // A flood that outlives the close must not keep the program: end it
            // with an error if it has not closed by then.
            QTimer::singleShot(30000, &watchdogs, [] { QCoreApplication::exit(99); });
            signalledAt = std::chrono::steady_clock::now();
            signalled = true;
            ::kill(::getpid(), SIGTERM);
        });
        step->start(20);
        // Nothing above came to pass (no connection, no keying): give up.
        QTimer::singleShot(60000, &watchdogs, [&signalled] {
            if (!signalled)
                QCoreApplication::exit(98);
        });
    };
    const int rc = RunProgram({QStringLiteral("-nosplash")}, program);
    const auto closeTook = std::chrono::steady_clock::now() - signalledAt;
    clients.Stop();
    ASSERT_TRUE(signalled) << "the radio was never keyed through the server";
    EXPECT_TRUE(keyAcknowledged);
    EXPECT_EQ(rc, 0) << "the program did not close within 30 s of the signal";
    EXPECT_FALSE(fake.State().Ptt) << "the radio was left transmitting";
    ::testing::Test::RecordProperty(
        "close_ms", int(std::chrono::duration_cast<std::chrono::milliseconds>(closeTook).count()));
}

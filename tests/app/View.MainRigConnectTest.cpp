// Connecting from the rig tab of the whole program to the fake transceiver on a
// pseudo-terminal: the port typed in as an operator would, the model picked, one
// click on Connect. The first command must reach the radio promptly.
#include "View.Main.h"

#include "Model.RigControl.Records.h"
#include "Service.RigControl.h"
#include "Support.AppDataDir.h"
#include "Support.FakeTrx.h"
#include "Support.Pump.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

using namespace std::chrono_literals;

namespace {

struct TConnectRun
{
    qint64 FirstCommandMs = -1;
    qint64 OnlineMs = -1;
    QString Status;
};

// Starts the program, types the fake's pty into the port box (taken with Return or
// not), picks AModel and clicks Connect.
TConnectRun ConnectFromTheRigTab(Support::TFakeTrx& AFake, const QString& AModel, bool APressReturn)
{
    TConnectRun run;
    const QString pty = QString::fromStdString(AFake.StartPty());
    EXPECT_FALSE(pty.isEmpty());
    TMainFormOptions options;
    options.Arguments = {"-nosplash"};
    TMainForm form(std::move(options));
    form.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
    Service::RigControl::TRigControlService* service = form.Rig().RigControlService();
    bool idle = false;
    service->WhenIdle([&] { idle = true; });
    EXPECT_TRUE(Support::PumpUntil([&] { return idle; }));

    auto* port = form.findChild<QComboBox*>(QStringLiteral("cmbRigPort"));
    auto* model = form.findChild<QComboBox*>(QStringLiteral("cmbRigModel"));
    auto* connect = form.findChild<QPushButton*>(QStringLiteral("btnRigConnect"));
    EXPECT_TRUE(port && model && connect);
    if (!port || !model || !connect)
        return run;
    port->lineEdit()->setFocus();
    port->lineEdit()->selectAll();
    QTest::keyClicks(port->lineEdit(), pty);
    if (APressReturn)
        QTest::keyClick(port->lineEdit(), Qt::Key_Return);
    const int i = model->findText(AModel, Qt::MatchFixedString);
    EXPECT_GE(i, 0) << AModel.toStdString();
    model->setCurrentIndex(i);
    AFake.ClearRecords();

    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(connect, Qt::LeftButton);
    const bool reached = Support::PumpUntil([&] { return AFake.CommandCount() > 0; }, 15s);
    if (reached)
        run.FirstCommandMs = clock.elapsed();
    const bool online = Support::PumpUntil(
        [&] { return service->GetLatestSnapshot().State == Model::RigControl::rcsConnected; }, 15s);
    if (online)
        run.OnlineMs = clock.elapsed();
    run.Status = service->GetLatestSnapshot().StatusText;
    QTest::mouseClick(connect, Qt::LeftButton);
    bool down = false;
    service->WhenIdle([&] { down = true; });
    Support::PumpUntil([&] { return down; });
    return run;
}

} // namespace

// Typed and taken with Return, or typed and Connect clicked at once (the box still
// has the focus): either way the typed port is the one connected (before, the click
// connected the port taken earlier, and the typed one was not reached in 15 s). How
// fast is bench_rig_connect_click's figure, not this test's.
TEST(MainRigConnect, TheFirstCommandReachesTheTypedPort)
{
    for (const bool pressReturn : {true, false}) {
        SCOPED_TRACE(pressReturn ? "Return pressed" : "Connect clicked while typing");
        Support::TAppDataDir dd;
        Support::TFakeTrx fake(Support::TFakeCatStyle::fcsKenwood);
        const TConnectRun run = ConnectFromTheRigTab(fake, QStringLiteral("TS-590SG"), pressReturn);
        std::printf("click to first command %lld ms, to online %lld ms\n", static_cast<long long>(run.FirstCommandMs),
                    static_cast<long long>(run.OnlineMs));
        ASSERT_GE(run.FirstCommandMs, 0) << run.Status.toStdString();
        EXPECT_GE(run.OnlineMs, 0) << run.Status.toStdString();
    }
}

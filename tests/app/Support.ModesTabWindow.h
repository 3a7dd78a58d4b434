#pragma once
// A fixture over the real main window against the fake services, opened on one
// of the Modes console's tabs: its controls by name, the logbook file's rows,
// and this station's own log server, which a tab's contact copy must not reach.
#include "View.Main.h"

#include "Platform.Socket.Udp.h"
#include "Service.RemoteLog.h"
#include "Support.AppDataDir.h"
#include "Support.FakeServices.h"
#include "Support.NamedControls.h"
#include "Support.Pump.h"
#include "Support.Sqlite3Cli.h"
#include "View.Modes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>

namespace Support {

class TModesTabWindow : public ::testing::Test, public TNamedControls
{
protected:
    TAppDataDir FData;
    TFakeServices FFake;
    std::unique_ptr<TMainForm> FForm;

    // Opens the window, then the tab (AOpen is the console's opener of it).
    void Open(void (View::Modes::TModesForm::*AOpen)())
    {
        TMainFormOptions options;
        options.Arguments = {QStringLiteral("-nosplash")};
        options.ServiceBaseUrl = FFake.BaseUrl();
        options.ShowMessage = [](const QString&, bool) {};
        FForm = std::make_unique<TMainForm>(std::move(options));
        (FForm->Modes().ModesForm()->*AOpen)();
    }
    QWidget* Window() const override { return FForm.get(); }
    Service::RemoteLog::TRemoteLogServer* OwnLogServer() const { return FForm->Logbook().RemoteLogServer(); }
    // Starts our own log server on free ports; APort: its WSJT-X port.
    void StartOwnLogServer(int& APort) const
    {
        Service::RemoteLog::TRemoteLogServer* server = OwnLogServer();
        auto config = server->GetConfig();
        config.WsjtxUdpPort = 0;
        config.AdifPort = 0;
        server->SetConfig(config);
        QString status;
        ASSERT_TRUE(server->Start(status)) << status.toStdString();
        APort = server->BoundWsjtxUdpPort();
    }
    // Nothing but a marker of our own reached our server (the marker shows it listens).
    void ExpectOnlyAMarkerArrived(int APort) const
    {
        Service::RemoteLog::TRemoteLogServer* server = OwnLogServer();
        Platform::Socket::TUdpSocket marker;
        ASSERT_TRUE(marker.Bind(0));
        ASSERT_TRUE(marker.SendTo(QStringLiteral("127.0.0.1"), std::uint16_t(APort), QByteArray("marker")));
        ASSERT_TRUE(
            PumpUntil([&] { return server->GetStats().PacketsReceived >= 1; }, std::chrono::milliseconds(5000)));
        EXPECT_EQ(server->GetStats().PacketsReceived, 1);
        EXPECT_EQ(server->GetStats().QsosAccepted, 0);
    }
    QStringList Rows(const char* ASql) const { return Sqlite3Lines(FData.DatabasePath(), QString::fromUtf8(ASql)); }
};

} // namespace Support

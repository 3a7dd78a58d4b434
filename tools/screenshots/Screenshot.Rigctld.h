#pragma once
// The rigctld server window for the screenshot program: listening on a loopback
// port with one client that has polled the rig, at the design size, light and dark.
#include "Platform.Socket.h"
#include "Service.Rigctld.h"
#include "Storage.BandActivity.h"
#include "View.RigctldServer.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>

#include <chrono>
#include <cstdio>
#include <thread>

namespace Screenshot {

// rigctld-light.png and rigctld-dark.png. False when one cannot be written.
inline bool SaveRigctldWindows(const QString& AFolder)
{
    using namespace std::chrono_literals;
    bool ok = true;
    for (const bool dark : {false, true}) {
        Storage::TBandActivityStorage settings{QString()};
        Service::Rigctld::TRigctldServer server;
        auto snap = Model::RigControl::TRigSnapshot::CreateDefault();
        snap.State = Model::RigControl::rcsConnected;
        snap.RigModel = QStringLiteral("TS-590SG");
        server.UpdateRigSnapshot(snap);
        View::RigctldServer::TRigctldServerForm form;
        form.AttachServerAndStorage(&server, &settings);
        form.LoadPersistedSettingsAndMaybeAutoStart();
        auto config = server.GetConfig();
        config.Port = 0; // any free port; the picture shows the one bound
        server.SetConfig(config);
        QString status;
        server.Start(status);
        form.ApplyTheme(dark);
        form.OpenWindow(snap);

        Platform::Socket::TTcpSocket client;
        if (client.Connect(QStringLiteral("127.0.0.1"), std::uint16_t(server.BoundPort()), 2000ms)) {
            client.SendAll("\\chk_vfo\nf\nm\n+\\get_powerstat\nF 14075500\nf\n");
            char buf[512];
            const auto end = std::chrono::steady_clock::now() + 2s;
            int lines = 0;
            while (lines < 8 && std::chrono::steady_clock::now() < end) {
                if (client.WaitReadable(20ms) == Platform::Socket::TWaitResult::wrReady) {
                    const auto n = client.Receive(buf, sizeof buf);
                    if (n <= 0)
                        break;
                    for (std::ptrdiff_t i = 0; i < n; ++i)
                        lines += buf[i] == '\n';
                }
                QApplication::processEvents();
            }
        }
        // The last log lines arrive as queued calls.
        for (int i = 0; i < 20; ++i) {
            QApplication::processEvents();
            std::this_thread::sleep_for(5ms);
        }
        form.UpdateSnapshot(snap);
        const QString path = QDir(AFolder).filePath(dark ? QStringLiteral("rigctld-dark.png") : QStringLiteral("rigctld-light.png"));
        if (form.grab().save(path)) {
            std::printf("%s\n", qPrintable(path));
        } else {
            std::fprintf(stderr, "screenshot: cannot write %s\n", qPrintable(path));
            ok = false;
        }
        client.Close();
        form.close();
        server.SetOnDispatchCommand({});
        server.Stop();
    }
    return ok;
}

} // namespace Screenshot

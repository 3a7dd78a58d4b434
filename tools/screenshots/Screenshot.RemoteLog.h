/*
 * Puts the remote log server and its window through a small scripted session and takes pictures on
 * the way. Each theme starts with its own storage, server and form. Message bytes built with the
 * Model::RemoteLog helpers leave through a UDP socket to the port the server reports as bound, and
 * the event loop is pumped after each one so the window can catch up. The ports are configured
 * before the start, and the bind failure comes last because it needs the server stopped.
 */
#pragma once
// The remote log server window for the screenshot program: active on loopback
// ports with a monitor holding one line of each kind, fed through real datagrams,
// at the design and the smallest size, light and dark; and once stopped with a
// port held by another socket ("BIND ERROR").
#include "Model.RemoteLog.h"
#include "Platform.Socket.Udp.h"
#include "Service.RemoteLog.h"
#include "Storage.BandActivity.h"
#include "View.RemoteLogServer.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QPixmap>

#include <chrono>
#include <cstdio>
#include <thread>

namespace Screenshot {

namespace Detail {

// Handles Qt events on the calling thread until the time is up, with a short sleep between rounds
// so the wait does not take a whole core. The deadline is tested first, so a zero time handles no
// events.
inline void PumpFor(std::chrono::milliseconds ATime)
{
    const auto end = std::chrono::steady_clock::now() + ATime;
    while (std::chrono::steady_clock::now() < end) {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Renders the widget itself, so other windows on the desktop do not get into the picture. The file
// suffix in AName chooses the image format. A failed write gives false and a line on stderr, a
// written one its path on stdout.
inline bool SaveRemoteLogPicture(QWidget& AForm, const QString& AFolder, const QString& AName)
{
    const QString path = QDir(AFolder).filePath(AName);
    if (!AForm.grab().save(path)) {
        std::fprintf(stderr, "screenshot: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

} // namespace Detail

// remotelog-{light,dark}-{800x580,720x520}.png and remotelog-binderror-{light,dark}.png.
inline bool SaveRemoteLogWindows(const QString& AFolder)
{
    using namespace std::chrono_literals;
    bool ok = true;
    for (const bool dark : {false, true}) {
        const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        // The form holds pointers to the server and the storage. It is declared after both, so it
        // is destroyed first and the pointers stay valid for its whole life.
        Storage::TBandActivityStorage settings{QString()};
        Service::RemoteLog::TRemoteLogServer server;
        View::RemoteLogServer::TRemoteLogServerForm form;
        form.AttachServerAndStorage(&server, &settings);
        form.LoadPersistedSettingsAndMaybeAutoStart();
        // Read back after the form has loaded its settings, so only the two ports are replaced.
        auto config = server.GetConfig();
        config.WsjtxUdpPort = 0; // free ports; the picture shows those bound
        config.AdifPort = 0;
        server.SetConfig(config);
        QString status;
        server.Start(status);
        form.ApplyTheme(dark);
        form.OpenWindow();

        Platform::Socket::TUdpSocket sender;
        sender.Bind(0);
        // The wait after each datagram lets it arrive before the next is sent, which keeps the
        // monitor lines in this order.
        const auto send = [&](int APort, const QByteArray& ABytes) {
            sender.SendTo(QStringLiteral("127.0.0.1"), std::uint16_t(APort), ABytes);
            Detail::PumpFor(40ms);
        };
        QByteArray heartbeat;
        // The fields carry no names, so their order is the format: magic first, message type
        // third, strings after that.
        Model::RemoteLog::QWriteUInt32(heartbeat, Model::RemoteLog::kWsjtxMagic);
        Model::RemoteLog::QWriteUInt32(heartbeat, 3);
        Model::RemoteLog::QWriteUInt32(heartbeat, Model::RemoteLog::kWsjtxHeartbeat);
        Model::RemoteLog::QWriteUtf8(heartbeat, QStringLiteral("WSJT-X"));
        Model::RemoteLog::QWriteUInt32(heartbeat, 3);
        Model::RemoteLog::QWriteUtf8(heartbeat, QStringLiteral("2.6.1"));
        Model::RemoteLog::QWriteUtf8(heartbeat, QStringLiteral("d5ac3c"));
        send(server.BoundWsjtxUdpPort(), heartbeat);
        Model::ContactLog::TContactRecord c;
        c.Callsign = QStringLiteral("Q9XYZ");
        c.ContactTimeUTC = QDateTime::currentDateTimeUtc();
        c.FrequencyKHz = 14074;
        c.Band = QStringLiteral("20m");
        c.Mode = QStringLiteral("FT8");
        c.RstSent = QStringLiteral("-05");
        c.RstRcvd = QStringLiteral("+02");
        // One contact yields two datagrams, and both go to the WSJT-X port.
        const auto packets = Model::RemoteLog::BuildContactPackets(QStringLiteral("WSJT-X"), c, c.ContactTimeUTC);
        send(server.BoundWsjtxUdpPort(), packets.QsoLogged);
        send(server.BoundWsjtxUdpPort(), packets.LoggedAdif);
        send(server.BoundAdifUdpPort(), "hello from a test socket");
        // This text goes straight to the form; no contact is stored here.
        form.NotifySqliteSaved(QStringLiteral("[SQLITE] Saved Contact #42: Q9XYZ (20m FT8) to Quillhaven logbook"));
        // Apply while running restarts the server (on the ports it has) and adds
        // the window's own line.
        form.findChild<QLineEdit*>(QStringLiteral("edtRlgWsjtxPort"))->setText(QString::number(server.BoundWsjtxUdpPort()));
        form.findChild<QLineEdit*>(QStringLiteral("edtRlgAdifPort"))->setText(QString::number(server.BoundAdifTcpPort()));
        form.findChild<QPushButton*>(QStringLiteral("btnRlgApply"))->click();
        Detail::PumpFor(100ms);
        // The port is asked for again, since the server was restarted by the click.
        send(server.BoundWsjtxUdpPort(), heartbeat);

        for (const QSize size : {QSize(800, 580), QSize(720, 520)}) {
            form.resize(size);
            Detail::PumpFor(50ms);
            // The &= evaluates the save even after an earlier failure, so one unwritten file does
            // not stop the others.
            ok &= Detail::SaveRemoteLogPicture(
                form, AFolder, QStringLiteral("remotelog-%1-%2x%3.png").arg(theme).arg(size.width()).arg(size.height()));
        }

        // Stopped, then a start on a port another socket holds.
        server.Stop();
        // Listening on port 0 takes a free port. The holder lives to the end of the loop body, so
        // the port is still taken when the server tries it.
        Platform::Socket::TTcpListener holder;
        holder.Listen(0);
        config = server.GetConfig();
        config.AdifPort = holder.Port();
        server.SetConfig(config);
        server.Start(status);
        // The loop above left the form at 720x520.
        form.resize(800, 580);
        form.ApplyTheme(dark);
        Detail::PumpFor(50ms);
        ok &= Detail::SaveRemoteLogPicture(form, AFolder, QStringLiteral("remotelog-binderror-%1.png").arg(theme));
        form.close();
        server.Stop();
    }
    return ok;
}

} // namespace Screenshot

#pragma once
// WSJT-X's udp_daemon as a listener for the tests that send it contacts: a free
// UDP port, whether a socket has bound it yet, and the daemon started on it with
// its printout collected. Header only.
#include "Platform.Socket.Udp.h"
#include "Support.Pump.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>

#include <chrono>
#include <cstdint>

namespace Support::UdpDaemon {

inline bool HavePeer(const char* AProgram)
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(AProgram)).isEmpty();
}

inline std::uint16_t FreeUdpPort()
{
    Platform::Socket::TUdpSocket s;
    return s.Bind(0) ? s.Port() : 0;
}

// Whether some socket on this machine has bound UDP port APort (the kernel's tables).
inline bool UdpPortBound(std::uint16_t APort)
{
    const QString port = QStringLiteral(":%1").arg(APort, 4, 16, QLatin1Char('0')).toUpper();
    for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
        QFile f(QString::fromLatin1(table));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : f.readAll().split('\n')) {
            // "  sl  local_address rem_address ...": the local address is the second field.
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() > 1 && QString::fromLatin1(fields[1]).endsWith(port))
                return true;
        }
    }
    return false;
}

// udp_daemon -p PORT on a free port, stopped with the object.
class TUdpDaemon
{
public:
    ~TUdpDaemon()
    {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.kill();
            FProcess.waitForFinished(2000);
        }
    }
    // True once the daemon has bound its port (datagrams sent before are lost).
    bool Start()
    {
        FPort = FreeUdpPort();
        FProcess.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        FProcess.setProcessEnvironment(env);
        FProcess.start(QStringLiteral("udp_daemon"), {QStringLiteral("-p"), QString::number(FPort)});
        return FProcess.waitForStarted(5000) && Support::PumpUntil([&] { return UdpPortBound(FPort); });
    }
    std::uint16_t Port() const { return FPort; }
    // The printout since the last call, once it holds ANeedle (or after 10 s).
    QString ReadUntil(const char* ANeedle)
    {
        QByteArray out;
        Support::PumpUntil(
            [&] {
                FProcess.waitForReadyRead(50);
                out += FProcess.readAll();
                return out.contains(ANeedle);
            },
            std::chrono::milliseconds(10000));
        return QString::fromUtf8(out);
    }

private:
    QProcess FProcess;
    std::uint16_t FPort = 0;
};

} // namespace Support::UdpDaemon

#define REQUIRE_UDP_DAEMON()                                                                                           \
    if (!Support::UdpDaemon::HavePeer("udp_daemon"))                                                                   \
    GTEST_SKIP() << "udp_daemon is not installed (scripts/debian-packages.txt lists it)"

#pragma once
// Shared pieces of the gateway tests: printers, a readable form of a control
// command, and a loopback rigctld client with bounded waits.
#include "Model.Rigctld.h"
#include "Support.QtPrinters.h"
#include "Platform.Socket.h"
#include "Platform.Socket.Udp.h"
#include "Support.Pump.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace GatewaysTest {

using namespace std::chrono_literals;
using Model::Rigctld::TRigctldControlCommand;

// "rakSetFreqA f=14074000" with only the fields that are set.
inline std::string Describe(const TRigctldControlCommand& C)
{
    std::string s = Model::Rigctld::ActionKindName(C.Kind);
    if (C.FreqHz)
        s += " f=" + std::to_string(C.FreqHz);
    if (!C.ModeStr.isEmpty())
        s += " m=" + C.ModeStr.toStdString();
    if (C.PassbandHz)
        s += " pb=" + std::to_string(C.PassbandHz);
    if (C.BoolVal)
        s += " b=1";
    if (C.IntVal)
        s += " i=" + std::to_string(C.IntVal);
    if (C.FloatVal != 0)
        s += " x=" + QString::number(C.FloatVal, 'g', 6).toStdString();
    if (!C.TextVal.isEmpty())
        s += " t=" + C.TextVal.toStdString();
    return s;
}

// A settings reader over stored values (the windows' settings models read through one).
inline std::function<QString(const QString&, const QString&)> Reader(const QHash<QString, QString>& AStored)
{
    return [AStored](const QString& AKey, const QString& ADefault) { return AStored.value(AKey, ADefault); };
}

// A loopback port nobody listens on at the moment.
inline int FreePort()
{
    Platform::Socket::TTcpListener l;
    if (!l.Listen(0, QStringLiteral("127.0.0.1"), 1))
        return 0;
    return int(l.Port());
}

// A port that UDP and TCP can both bind on every interface at the moment. A UDP
// probe alone may name a port an outgoing TCP connection holds; then a server
// that shares one number between the two fails its start.
inline std::uint16_t FreeUdpAndTcpPort()
{
    for (int attempt = 0; attempt < 64; ++attempt) {
        Platform::Socket::TUdpSocket udp;
        if (!udp.Bind(0, QStringLiteral("0.0.0.0")))
            continue;
        Platform::Socket::TTcpListener tcp;
        if (tcp.Listen(udp.Port(), QStringLiteral("0.0.0.0"), 1))
            return udp.Port();
    }
    return 0;
}

// Threads that run until Stop (or the end of the scope, also when a test fails
// half-way): each gets the flag it should watch.
class TThreadGroup
{
public:
    ~TThreadGroup() { Stop(); }
    template <class F> void Run(F AFn)
    {
        FThreads.emplace_back([this, AFn]() mutable { AFn(FStop); });
    }
    bool Running() const { return !FThreads.empty(); }
    void Stop()
    {
        FStop = true;
        for (auto& t : FThreads)
            if (t.joinable())
                t.join();
        FThreads.clear();
    }

private:
    std::atomic<bool> FStop{false};
    std::vector<std::thread> FThreads;
};

// A blocking loopback client of the server.
class TClient
{
public:
    bool Connect(int APort)
    {
        return FSock.Connect(QStringLiteral("127.0.0.1"), std::uint16_t(APort), 2000ms);
    }
    bool Send(const QByteArray& ABytes) { return FSock.SendAll(ABytes); }
    // Everything received until ALines line feeds have arrived or the time-out.
    QString ReadLines(int ALines, std::chrono::milliseconds ATimeout = 3000ms)
    {
        const auto end = std::chrono::steady_clock::now() + ATimeout;
        while (FBuf.count('\n') < ALines && std::chrono::steady_clock::now() < end) {
            if (FSock.WaitReadable(20ms) != Platform::Socket::TWaitResult::wrReady)
                continue;
            char b[4096];
            const auto n = FSock.Receive(b, sizeof b);
            if (n <= 0) {
                FClosed = true;
                break;
            }
            FBuf.append(b, n);
        }
        qsizetype cut = 0;
        for (int i = 0; i < ALines; ++i) {
            const qsizetype lf = FBuf.indexOf('\n', cut);
            if (lf < 0) {
                cut = FBuf.size();
                break;
            }
            cut = lf + 1;
        }
        const QString out = QString::fromLatin1(FBuf.left(cut));
        FBuf.remove(0, cut);
        return out;
    }
    // Sends one line and reads ALines reply lines.
    QString Ask(const QString& ALine, int ALines = 1)
    {
        Send(ALine.toLatin1() + '\n');
        return ReadLines(ALines);
    }
    // True when the server closed the connection within the time-out.
    bool WaitClosed(std::chrono::milliseconds ATimeout = 3000ms)
    {
        const auto end = std::chrono::steady_clock::now() + ATimeout;
        while (!FClosed && std::chrono::steady_clock::now() < end) {
            if (FSock.WaitReadable(20ms) != Platform::Socket::TWaitResult::wrReady)
                continue;
            char b[4096];
            const auto n = FSock.Receive(b, sizeof b);
            if (n <= 0)
                FClosed = true;
            else
                FBuf.append(b, n);
        }
        return FClosed;
    }
    void Close() { FSock.Close(); }
    // True once a read saw the server close the connection.
    bool Closed() const { return FClosed; }
    Platform::Socket::TTcpSocket& Socket() { return FSock; }

private:
    Platform::Socket::TTcpSocket FSock;
    QByteArray FBuf;
    bool FClosed = false;
};

} // namespace GatewaysTest

#pragma once
// A TNC host program's side of the loopback: a plain socket that sends bytes and
// reads until a text shows up, and a recorder of the server's events and log lines
// that a test can wait on.
#include "Service.ArqTncBridge.h"

#include "Base.Socket.h"
#include "Support.FreePorts.h"

#include <QDir>
#include <QString>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Support {

class TTncHost
{
public:
    // AReceiveBuffer > 0 shrinks the socket's receive window (a host slow to read).
    // ASourceHost > 0 connects from 127.0.x.y instead of 127.0.0.1: many connects in a
    // row then never meet a port of their own last round that the server's side still
    // holds in TIME_WAIT (which delays the connect by a SYN retry).
    bool Connect(int APort, int AReceiveBuffer = 0, int ASourceHost = 0)
    {
        if (AReceiveBuffer > 0 || ASourceHost > 0) {
            // The option must be set before the connect to shrink the window.
            int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (AReceiveBuffer > 0)
                ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &AReceiveBuffer, sizeof AReceiveBuffer);
            if (ASourceHost > 0) {
                sockaddr_in src{};
                src.sin_family = AF_INET;
                src.sin_addr.s_addr = htonl(0x7F000000u | std::uint32_t(ASourceHost & 0xFFFF) << 8 | 1u);
                if (::bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0) {
                    ::close(fd);
                    return false;
                }
            }
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(std::uint16_t(APort));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                ::close(fd);
                return false;
            }
            FSocket = Base::Socket::TTcpSocket(fd);
            return true;
        }
        return FSocket.Connect("127.0.0.1", std::uint16_t(APort), Base::Socket::TMs(2000));
    }
    bool Send(const std::string& AData) { return FSocket.SendAll(AData.data(), AData.size()); }
    void Close() { FSocket.Close(); }
    int Fd() const { return FSocket.Fd(); }

    // Reads until ANeedle is in what arrived; false on close or after ATimeoutMs.
    bool ReadUntil(const std::string& ANeedle, int ATimeoutMs = 5000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ATimeoutMs);
        while (FIn.find(ANeedle) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || FSocket.WaitReadable(left) != Base::Socket::TWaitResult::wrReady)
                return false;
            char buf[65536];
            const std::ptrdiff_t n = FSocket.Receive(buf, sizeof buf);
            if (n <= 0)
                return false;
            FIn.append(buf, std::size_t(n));
        }
        return true;
    }
    // Reads until AMinBytes have arrived in all.
    bool ReadBytes(std::size_t AMinBytes, int ATimeoutMs = 10000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ATimeoutMs);
        while (FIn.size() < AMinBytes) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || FSocket.WaitReadable(left) != Base::Socket::TWaitResult::wrReady)
                return false;
            char buf[65536];
            const std::ptrdiff_t n = FSocket.Receive(buf, sizeof buf);
            if (n <= 0)
                return false;
            FIn.append(buf, std::size_t(n));
        }
        return true;
    }
    // True once the server closed the connection (within ATimeoutMs).
    bool WaitClosed(int ATimeoutMs = 5000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ATimeoutMs);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || FSocket.WaitReadable(left) != Base::Socket::TWaitResult::wrReady)
                return false;
            char buf[65536];
            const std::ptrdiff_t n = FSocket.Receive(buf, sizeof buf);
            if (n <= 0)
                return true;
            FIn.append(buf, std::size_t(n));
        }
    }
    std::string& In() { return FIn; }

private:
    Base::Socket::TTcpSocket FSocket;
    std::string FIn;
};

// What the server raised, as "Kind arg arg" texts, and its log lines.
class TTncRecorder
{
public:
    void Attach(Service::ArqTncBridge::TArqTncServer& S)
    {
        S.OnHostConnect = [this](const QString& A, const QString& B) { Add("CONNECT " + A + " " + B); };
        S.OnHostBeacon = [this](const QString& A, std::int32_t Hz) { Add("BEACON " + A + " " + QString::number(Hz)); };
        S.OnHostPing = [this](const QString& A) { Add("PING " + A); };
        S.OnHostDisconnect = [this](bool A) { Add(A ? "ABORT" : "DISCONNECT"); };
        S.OnHostBandwidth = [this](std::int32_t Hz) { Add("BW " + QString::number(Hz)); };
        S.OnHostListen = [this](bool A) { Add(A ? "LISTEN ON" : "LISTEN OFF"); };
        S.OnHostMyCall = [this](const QString& A) { Add("MYCALL " + A); };
        S.OnHostTxData = [this](const QByteArray& A) {
            std::lock_guard<std::recursive_mutex> g(FLock);
            FData.push_back(A.toStdString());
            FDataBytes += std::size_t(A.size());
            FCv.notify_all();
        };
        S.OnLogLine = [this](const QString& A) {
            std::lock_guard<std::recursive_mutex> g(FLock);
            FLog.push_back(A.toStdString());
            FCv.notify_all();
        };
        S.OnStateChanged = [this](Service::ArqTncBridge::TArqTncServer&) { ++StateChanges; };
    }

    void Add(const QString& AText)
    {
        if (BeforeEvent)
            BeforeEvent();
        std::lock_guard<std::recursive_mutex> g(FLock);
        FEvents.push_back(AText.toStdString());
        FCv.notify_all();
    }

    bool WaitFor(const std::function<bool()>& APred, int ATimeoutMs = 5000)
    {
        std::unique_lock<std::recursive_mutex> g(FLock);
        return FCv.wait_for(g, std::chrono::milliseconds(ATimeoutMs), APred);
    }
    bool WaitEvents(std::size_t ACount, int ATimeoutMs = 5000)
    {
        return WaitFor([&] { return FEvents.size() >= ACount; }, ATimeoutMs);
    }
    // Waits for the ACount-th log line holding AText.
    bool WaitLog(const std::string& AText, int ACount = 1, int ATimeoutMs = 5000)
    {
        return WaitFor([&] { return CountLogLocked(AText) >= ACount; }, ATimeoutMs);
    }
    int CountLog(const std::string& AText)
    {
        std::lock_guard<std::recursive_mutex> g(FLock);
        return CountLogLocked(AText);
    }
    std::vector<std::string> Events()
    {
        std::lock_guard<std::recursive_mutex> g(FLock);
        return FEvents;
    }
    std::vector<std::string> Data()
    {
        std::lock_guard<std::recursive_mutex> g(FLock);
        return FData;
    }
    std::size_t DataBytes()
    {
        std::lock_guard<std::recursive_mutex> g(FLock);
        return FDataBytes;
    }

    std::function<void()> BeforeEvent;
    std::atomic<int> StateChanges{0};

    // Recursive, so a waited-for condition may use the getters.
    std::recursive_mutex FLock;
    std::condition_variable_any FCv;

private:
    int CountLogLocked(const std::string& AText) const
    {
        int n = 0;
        for (const std::string& l : FLog)
            n += l.find(AText) != std::string::npos;
        return n;
    }

    std::vector<std::string> FEvents;
    std::vector<std::string> FData;
    std::size_t FDataBytes = 0;
    std::vector<std::string> FLog;
};

inline int OpenDescriptorCount()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size());
}

// Fails the test program (instead of hanging it) when a guarded step takes too long.
class TWatchdog
{
public:
    explicit TWatchdog(int ASeconds, const char* AWhat)
        : FThread([this, ASeconds, AWhat] {
              std::unique_lock<std::mutex> g(FLock);
              if (!FCv.wait_for(g, std::chrono::seconds(ASeconds), [this] { return FDone; })) {
                  std::fprintf(stderr, "watchdog: %s did not return\n", AWhat);
                  std::abort();
              }
          })
    {
    }
    ~TWatchdog()
    {
        {
            std::lock_guard<std::mutex> g(FLock);
            FDone = true;
        }
        FCv.notify_all();
        FThread.join();
    }

private:
    std::mutex FLock;
    std::condition_variable FCv;
    bool FDone = false;
    std::thread FThread;
};

} // namespace Support

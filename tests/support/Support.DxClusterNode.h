#pragma once
// A DX cluster node for tests on 127.0.0.1: it prompts for a login, takes the
// call, prompts again, takes the spot line and answers it, then waits for "BYE".
// Every line it receives is recorded, raw bytes without the CR LF.
#include <QByteArray>
#include <QList>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace Support {

class TDxClusterNode
{
public:
    enum class TMode
    {
        Normal,       // "DX de ..." after the spot line
        Silent,       // prompts, but never answers the spot line
        Rejecting,    // "Sorry, ..." after the spot line
        CloseAfterLogin, // hangs up once the login call arrived
    };

    explicit TDxClusterNode(TMode AMode = TMode::Normal, QByteArray ALoginPrompt = "login: ");
    ~TDxClusterNode();
    TDxClusterNode(const TDxClusterNode&) = delete;
    TDxClusterNode& operator=(const TDxClusterNode&) = delete;

    std::uint16_t Port() const { return FPort; }
    QList<QByteArray> Lines() const;
    int Sessions() const { return FSessions.load(); }

private:
    void Run();
    void Serve(int AFd);

    TMode FMode;
    QByteArray FLoginPrompt;
    int FListenFd = -1;
    int FWakeFd = -1;
    std::uint16_t FPort = 0;
    std::atomic<int> FSessions{0};
    mutable std::mutex FLock;
    QList<QByteArray> FLines;
    std::thread FThread;
};

} // namespace Support

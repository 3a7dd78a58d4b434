/*
 * Lets a test drive the modem service without a real TNC, real sound cards or real time passing on
 * its clock. The scripted client writes each request into a state block it shares with the test,
 * which reads the requests back, decides beforehand whether a connect succeeds, and calls the
 * stored event handlers itself. The clock moves only when a test changes its counter, whereas the
 * bench's fake audio runs in real time, so the two advance independently.
 */
#pragma once
// What the ARQ modem tests share: the fake sound system with the station's cards,
// a scripted TNC client that records what the service asks of it and raises the
// events a test chooses, a stepped clock, and a free loopback port.
#include "Service.ArqModem.h"
#include "Support.TncHost.h"
#include "../freedv/Support.FreeDvModemRig.h"

#include "Base.Socket.h"

#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Support::ArqModemRig {

using Service::ArqModem::IArqExternalTncClient;
using Service::ArqModem::TArqModemEnvironment;
using Service::ArqModem::TArqModemService;

using Support::FreePortPair;

// The client's calls as text lines ("connect-ext VARA 127.0.0.1 8300 8301 Q9ZZZ"),
// and its events raised by the test (on the test's thread, as a reader would).
class TScriptedTncClient : public IArqExternalTncClient
{
public:
    // Held through a shared_ptr by both sides, so the test can still read the calls after the
    // client object is gone.
    struct TShared
    {
        // Guards Calls only; Events, AcceptConnect and RefuseText are accessed without it, so set
        // those two answers before triggering a connect.
        std::mutex Lock;
        std::vector<std::string> Calls;
        TEvents Events;
        std::atomic<bool> Connected{false};
        bool AcceptConnect = true;
        QString RefuseText = QStringLiteral("TNC refused");
        // Returns a copy and leaves the list as it is, so a later call returns the earlier lines
        // again, followed by any new ones.
        std::vector<std::string> TakeCalls()
        {
            std::lock_guard g(Lock);
            return Calls;
        }
    };
    explicit TScriptedTncClient(std::shared_ptr<TShared> AShared) : FShared(std::move(AShared)) {}

    void SetEvents(TEvents AEvents) override { FShared->Events = std::move(AEvents); }
    bool StartManagedArdop(std::uint16_t APort, const QString& ARx, const QString& ATx, const QString& ACall,
                           const QString& AGrid, std::int32_t ABw, bool AListen, QString& AStatus) override
    {
        // The placeholders fill from the lowest number up: the port takes %1, the four strings %2
        // to %5, the bandwidth %6 and the listen flag %7 as 1 or 0.
        Add(QStringLiteral("managed %1 %2 %3 %4 %5 %6 %7")
                .arg(APort)
                .arg(ARx, ATx, ACall, AGrid)
                .arg(ABw)
                .arg(AListen ? 1 : 0));
        return Answer(AStatus, QStringLiteral("Managed ARDOP TNC started."));
    }
    bool ConnectExternal(TProtocol AProtocol, const QString& AHost, std::uint16_t ACtl, std::uint16_t AData,
                         const QString& ACall, const QString& AGrid, std::int32_t ABw, bool AListen,
                         QString& AStatus) override
    {
        Add(QStringLiteral("connect-ext %1 %2 %3 %4 %5 %6 %7 %8")
                .arg(AProtocol == tpVaraTcp ? QStringLiteral("VARA") : QStringLiteral("ARDOP"), AHost)
                .arg(ACtl)
                .arg(AData)
                .arg(ACall, AGrid)
                .arg(ABw)
                .arg(AListen ? 1 : 0));
        return Answer(AStatus, QStringLiteral("External TNC connected."));
    }
    void DisconnectTnc() override
    {
        // Raises no event; a test that wants the service to see one must call the handler in
        // Events.
        Add(QStringLiteral("disconnect-tnc"));
        FShared->Connected = false;
    }
    bool IsConnected() const override { return FShared->Connected.load(); }
    void StartConnectCall(const QString& ACall, const QString& ATarget, std::int32_t ARetries) override
    {
        Add(QStringLiteral("call %1 %2 %3").arg(ACall, ATarget).arg(ARetries));
    }
    void SendPing(const QString& ATarget) override { Add(QStringLiteral("ping ") + ATarget); }
    void SendBeacon(const QString& ACall, std::int32_t ABw) override
    {
        Add(QStringLiteral("beacon %1 %2").arg(ACall).arg(ABw));
    }
    void DisconnectLink() override { Add(QStringLiteral("disconnect-link")); }
    void AbortLink() override { Add(QStringLiteral("abort-link")); }
    bool QueuePayloadData(const QByteArray& AData) override
    {
        // The data is recorded even when not connected; only the return value tells the two cases
        // apart.
        Add(QStringLiteral("data ") + QString::fromUtf8(AData));
        return FShared->Connected.load();
    }

private:
    void Add(const QString& ALine)
    {
        std::lock_guard g(FShared->Lock);
        FShared->Calls.push_back(ALine.toStdString());
    }
    // Both connect methods record their line before coming here, so a refused attempt also shows
    // up in Calls. A refusal leaves Connected at its earlier value.
    bool Answer(QString& AStatus, const QString& AOk)
    {
        if (!FShared->AcceptConnect) {
            AStatus = FShared->RefuseText;
            return false;
        }
        FShared->Connected = true;
        AStatus = AOk;
        return true;
    }
    std::shared_ptr<TShared> FShared;
};

// A millisecond clock the test steps.
struct TSteppedClock
{
    std::shared_ptr<std::atomic<std::uint64_t>> Now = std::make_shared<std::atomic<std::uint64_t>>(1000);
    Base::Clock::TMsClock Clock() const
    {
        // Captures the shared counter rather than this object, so the clock stays usable after the
        // struct is gone, and copies of the struct step the same time.
        return [n = Now] { return n->load(); };
    }
};

// A fake sound system with the station's cards running in real time.
struct TArqBench
{
    TArqBench()
    {
        World = Support::TFakeAudioWorld::Create();
        World->SetDevices(Support::FreeDvModemRig::StationCards(), 0, 2);
        System = std::make_unique<Platform::Audio::TAudioSystem>(World->MakeBackend());
        Audio = Service::ModemAudio::CreateModemAudioBackend(*System);
        World->SetRealtime(true);
    }
    // Runs before the members are destroyed, so real-time running is switched off while Audio and
    // System still exist.
    ~TArqBench() { World->SetRealtime(false); }

    // Declaration order matters: members are destroyed in reverse, so Audio goes before the System
    // it was created from.
    std::shared_ptr<Support::TFakeAudioWorld> World;
    std::unique_ptr<Platform::Audio::TAudioSystem> System;
    std::unique_ptr<Service::ModemAudio::IModemAudioBackend> Audio;
};

} // namespace Support::ArqModemRig

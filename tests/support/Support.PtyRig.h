#pragma once
// A radio for the tests that key one: the fake transceiver on a pseudo-terminal
// behind the real rig control service, which reads it through a Kenwood-style
// definition in a rigs folder of its own. Keeps the service's latest snapshot
// and, for every over, the moments the transceiver received "TX;" and "RX;" (its
// worker's receive times), to be set against what was heard on the air.
// Header only; the program links the rig service and the fake transceiver.
#include "../rig/service/RigServiceTestSupport.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Support {

class TPtyRig
{
public:
    using TClock = std::chrono::steady_clock;
    // One over as the transceiver saw it; Off is empty while still keyed.
    struct TKeying
    {
        TClock::time_point On;
        std::optional<TClock::time_point> Off;
    };

    // The rigs folder goes into AFolder; the transceiver starts on AFreqHz.
    explicit TPtyRig(const QString& AFolder, std::int64_t AFreqHz = 14074000) : FRigs(AFolder + QStringLiteral("/MyRigs"))
    {
        Fake.Update([&](TFakeTrxState& S) { S.FreqA = S.FreqB = AFreqHz; });
        Fake.SetOnReceived([this](const std::uint8_t* AData, std::size_t ASize) { Take(AData, ASize); });
    }
    ~TPtyRig()
    {
        Rig.reset();
        Fake.Stop(); // its worker reports to this object
    }
    TPtyRig(const TPtyRig&) = delete;
    TPtyRig& operator=(const TPtyRig&) = delete;

    // Writes the definition, starts the transceiver and connects the service to
    // it; true once connected, else false with the reason in AWhy. Snapshots
    // reach Last and then OnSnapshot on the main thread.
    bool Connect(QString& AWhy)
    {
        if (!QDir().mkpath(FRigs)) {
            AWhy = QStringLiteral("cannot make ") + FRigs;
            return false;
        }
        QFile f(FRigs + u'/' + RigServiceTest::kModel + QStringLiteral(".ini"));
        if (!f.open(QIODevice::WriteOnly) || f.write(QByteArray::fromStdString(RigServiceTest::KenwoodDefinition())) < 0) {
            AWhy = QStringLiteral("cannot write the rig definition");
            return false;
        }
        f.close();
        const std::string port = Fake.StartPty();
        if (port.empty()) {
            AWhy = QStringLiteral("no pseudo-terminal for the transceiver");
            return false;
        }
        Rig = std::make_unique<Service::RigControl::TRigControlService>(FRigs);
        Rig->SetOnSnapshot([this](const Model::RigControl::TRigSnapshot& S) {
            Last = S;
            if (OnSnapshot)
                OnSnapshot(S);
        });
        Model::RigControl::TCorrixSlotConfig config = Model::RigControl::TCorrixSlotConfig::CreateDefault();
        config.RigType = RigServiceTest::kModel;
        config.CustomPortName = QString::fromStdString(port);
        config.BaudRate = 9600;
        config.PollMs = 50;
        config.TimeoutMs = 1000;
        Rig->Connect(Model::RigControl::crxRig1, config, 100, true);
        if (!PumpUntil([&] { return Last.State == Model::RigControl::rcsConnected; })) {
            AWhy = QStringLiteral("the rig service did not connect: ") + Last.StatusText;
            return false;
        }
        return true;
    }

    std::vector<TKeying> Keyings() const
    {
        std::lock_guard g(FLock);
        return FKeyings;
    }
    void ClearKeyings()
    {
        std::lock_guard g(FLock);
        FKeyings.clear();
    }

        TFakeTrx Fake{TFakeCatStyle::fcsKenwood};
    std::unique_ptr<Service::RigControl::TRigControlService> Rig;
    Model::RigControl::TRigSnapshot Last;
    std::function<void(const Model::RigControl::TRigSnapshot&)> OnSnapshot;

private:
    // On the transceiver's worker: commands end with ';' and may arrive in pieces.
    void Take(const std::uint8_t* AData, std::size_t ASize)
    {
        const auto now = TClock::now();
        std::lock_guard g(FLock);
        FPending.append(reinterpret_cast<const char*>(AData), ASize);
        for (std::size_t end; (end = FPending.find(';')) != std::string::npos; FPending.erase(0, end + 1)) {
            const std::string command = FPending.substr(0, end);
            const bool keyed = !FKeyings.empty() && !FKeyings.back().Off;
            if (command == "TX" && !keyed)
                FKeyings.push_back({now, std::nullopt});
            else if (command == "RX" && keyed)
                FKeyings.back().Off = now;
        }
    }

    QString FRigs;
    mutable std::mutex FLock;
    std::string FPending;
    std::vector<TKeying> FKeyings;
};

} // namespace Support

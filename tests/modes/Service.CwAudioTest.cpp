// The CW modem on real sound devices: a private PulseAudio daemon with a null sink;
// one modem keys "Audio Tone + PTT" into the sink, another decodes the sink's
// monitor. Skips with the reason when the daemon cannot start.
#include "Service.CwAudio.h"

#include "Platform.Audio.h"
#include "Support.PulseAudio.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

using namespace Service::CWModem;
using Model::ModesCW::TCwSettings;
using Platform::Audio::TAudioSystem;

TEST(CwAudioPeer, AudioToneWithPttIntoANullSinkDecodesFromItsMonitor)
{
    Support::TPrivatePulseAudio pulse;
    QString reason;
    if (!pulse.Start({QStringLiteral("radio")}, reason))
        GTEST_SKIP() << "no private PulseAudio daemon: " << reason.toStdString();
    std::unique_ptr<TAudioSystem> system = TAudioSystem::CreateDefault();
    ASSERT_TRUE(system->IsAvailable()) << system->InitError().toStdString();
    auto backend = CreateCwAudioBackend(*system);
    const QString sink = Support::TPrivatePulseAudio::PlaybackPcm(QStringLiteral("radio"));
    const QString monitor = Support::TPrivatePulseAudio::MonitorPcm(QStringLiteral("radio"));
    ASSERT_TRUE(backend->OutputDeviceNames().contains(sink)) << backend->OutputDeviceNames().join(", ").toStdString();
    ASSERT_TRUE(backend->InputDeviceNames().contains(monitor));

    // What the modems' callbacks fill is made before the modems, which outlive it otherwise.
    std::mutex lock;
    QString decoded;
    TCwModemService rx(backend.get());
    rx.SynchronousCallbacks = true;
    rx.OnDecodedText = [&](const QString& AText) {
        std::lock_guard g(lock);
        decoded += AText;
    };
    TCwSettings rs = TCwSettings::CreateDefault();
    rs.InputDeviceName = monitor;
    // The sender's speed, so the first character needs no speed estimate.
    rs.AutoRxWpm = false;
    rs.ManualRxWpm = 20;
    rx.ApplySettings(rs);
    QString error;
    ASSERT_TRUE(rx.StartDecoder(error)) << error.toStdString();

    // What the rig sees of PTT, in order, against the keyer's sent tokens. Made
    // before the sender, whose destructor still releases PTT into it.
    QStringList events;
    TCwModemService tx(backend.get());
    tx.SynchronousCallbacks = true;
    tx.OnSetRigPtt = [&](bool AOn) {
        std::lock_guard g(lock);
        events << (AOn ? QStringLiteral("PTT on") : QStringLiteral("PTT off"));
    };
    tx.OnTxTokenSent = [&](const QString& AToken) {
        std::lock_guard g(lock);
        events << QStringLiteral("sent ") + AToken;
    };
    TCwSettings ts = TCwSettings::CreateDefault();
    ts.TxMethod = Model::ModesCW::ctmAudioTone;
    ts.OutputDeviceName = sink;
    ts.TxWpm = 20;
    ts.TargetPitchHz = rs.TargetPitchHz;
    tx.ApplySettings(ts);
    tx.EnqueueTxText(QStringLiteral("CQ TEST DE Q9ZZZ"));

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (std::chrono::steady_clock::now() < end) {
        {
            std::lock_guard g(lock);
            if (decoded.contains(QStringLiteral("Q9ZZZ")) && events.contains(QStringLiteral("PTT off")))
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    rx.StopDecoder();
    std::lock_guard g(lock);
    // The words after the first come back exactly; the first element of the over
    // may still be cut short by the sink starting to play (see the issue note).
    EXPECT_TRUE(decoded.simplified().contains(QStringLiteral("Q TEST DE Q9ZZZ"))) << decoded.toStdString();
    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events.front(), "PTT on") << events.join(" / ").toStdString();
    EXPECT_EQ(events.count(QStringLiteral("PTT on")), 1);
    // Released once, after every sent character and the tail (only the closing
    // blank token may follow).
    const qsizetype off = events.indexOf(QStringLiteral("PTT off"));
    ASSERT_GT(off, 0) << events.join(" / ").toStdString();
    EXPECT_EQ(events.count(QStringLiteral("PTT off")), 1);
    for (qsizetype i = off + 1; i < events.size(); ++i)
        EXPECT_TRUE(events.at(i).trimmed() == QLatin1String("sent")) << events.join(" / ").toStdString();
}

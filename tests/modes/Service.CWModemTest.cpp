// The CW modem's keyer and receive side with synchronous callbacks: fake sound
// devices and recording key lines stamp what happens on CLOCK_MONOTONIC, and a
// pseudo-terminal stands in for a keying port.
#include "Service.CWModem.h"

#include <gtest/gtest.h>

#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

using namespace Service::CWModem;
using Model::ModesCW::TCwSettings;

namespace {

// Nanoseconds on the monotonic clock, which setting the wall clock does not move, so differences
// between stamps taken on different threads hold. The seconds are widened to 64 bits before the
// multiplication.
std::int64_t NowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

double Ms(std::int64_t ANs)
{
    return double(ANs) / 1e6;
}

// An output device that plays in real time: it takes one 512-sample block per
// 32 ms, reports drained once the last block's time has passed, and can fail
// after a given number of blocks (a device that vanishes). Like a sound server
// starting a fresh stream, it loses what would play in its first LoseFirstMs.
struct TFakeDevices : ICwAudioBackend
{
    // Guards the stamps, which the keyer writes from its own thread while a test reads them.
    std::mutex Lock;
    std::vector<std::int64_t> WriteStamps;
    // When the last accepted sample will have played, on the NowNs clock; Write moves it on and
    // Drained compares against it.
    std::int64_t PlayedUntil = 0;
    // 0 until an output is destroyed, which is how a test sees that the sound has stopped.
    std::int64_t ClosedAt = 0;
    std::int64_t OpenedAt = 0;
    std::int64_t FirstSoundAt = 0; // when the first non-silent sample plays
    bool LostSound = false;        // a non-silent sample fell into the lost start
    int LoseFirstMs = 0;
    // Negative means the device never fails; 3 means three blocks are accepted and the fourth call
    // fails.
    int FailAfterBlocks = -1;
    int Opened = 0;

    struct TOut : ICwAudioOutput
    {
        // A reference to the owner, so the TFakeDevices object must outlive each output it hands
        // out. The tests declare it before the modem for that reason.
        TFakeDevices& D;
        int Blocks = 0;
        bool Broken = false;
        explicit TOut(TFakeDevices& AD) : D(AD) {}
        ~TOut() override
        {
            std::lock_guard g(D.Lock);
            D.ClosedAt = NowNs();
        }
        // Returns the number of samples taken, 0 when there is no room yet, or -1 once the device
        // has failed. A failure is final: Broken stays set and Failed reports it.
        int Write(const std::int16_t* ASamples, int ACount, int ATimeoutMs) override
        {
            if (Broken)
                return -1;
            if (D.FailAfterBlocks >= 0 && Blocks >= D.FailAfterBlocks) {
                Broken = true;
                return -1;
            }
            const std::int64_t now = NowNs();
            std::int64_t until;
            {
                std::lock_guard g(D.Lock);
                // After a gap the old end time lies in the past, and new samples start playing now
                // instead.
                until = std::max(D.PlayedUntil, now);
            }
            // Three blocks of room: beyond that the caller waits.
            if (until - now > 3 * 32000000) {
                // Sleeps outside the lock, so Drained and the tests' reads are not held up. The
                // wait is at most 10 ms even if the caller allows more, and the caller then tries
                // again.
                std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ATimeoutMs, 10)));
                return 0;
            }
            std::lock_guard g(D.Lock);
            D.WriteStamps.push_back(now);
            for (int k = 0; k < ACount; ++k) {
                // Only non-zero samples count as sound, so silence written as lead-in sets neither
                // FirstSoundAt nor LostSound.
                if (ASamples[k] == 0)
                    continue;
                // Sample k plays k * 62500 ns after the block's start, so 512 samples last 32 ms.
                const std::int64_t plays = until + std::int64_t(k) * 1000000000 / 16000;
                if (!D.FirstSoundAt)
                    D.FirstSoundAt = plays;
                // The lost span counts from the opening of the device, not from the first write. A
                // modem that waits before it writes, or writes silence first, therefore loses
                // nothing.
                if (plays < D.OpenedAt + std::int64_t(D.LoseFirstMs) * 1000000)
                    D.LostSound = true;
            }
            D.PlayedUntil = until + std::int64_t(ACount) * 1000000000 / 16000;
            ++Blocks;
            return ACount;
        }
        bool Drained() override
        {
            std::lock_guard g(D.Lock);
            return NowNs() >= D.PlayedUntil;
        }
        bool Failed() override { return Broken; }
    };

    // The blank second name must not become an entry in the modem's device list.
    QStringList InputDeviceNames() override { return {QStringLiteral("USB Audio CODEC"), QStringLiteral("  ")}; }
    QStringList OutputDeviceNames() override { return {QStringLiteral("USB Audio CODEC Analog Stereo")}; }
    // No input ever opens, which the receiver test below needs to provoke its error message.
    std::unique_ptr<ICwAudioInput> OpenInput(int) override { return nullptr; }
    std::unique_ptr<ICwAudioOutput> OpenOutput(int) override
    {
        ++Opened;
        OpenedAt = NowNs();
        return std::make_unique<TOut>(*this);
    }
};

// Key lines that stamp every change.
struct TLineLog
{
    // Key changes carry a time because CheckEdges measures them; for PTT only the order is kept.
    std::mutex Lock;
    std::vector<std::pair<std::int64_t, bool>> Key;
    std::vector<bool> Ptt;
    QString OpenedPath;
};
struct TRecordingLines : ISerialKeyLines
{
    // Refers to a log owned by the test, which must be declared before the modem that owns these
    // lines.
    TLineLog& Log;
    Model::ModesCW::TCwSerialLine KeyLine;
    TRecordingLines(TLineLog& ALog, Model::ModesCW::TCwSerialLine AKey) : Log(ALog), KeyLine(AKey) {}
    bool Open(const QString& APath) override
    {
        Log.OpenedPath = APath;
        return true;
    }
    void SetLine(Model::ModesCW::TCwSerialLine ALine, bool AHigh) override
    {
        // Stamped before the lock is taken, so waiting for the mutex does not count as a late
        // edge.
        const std::int64_t t = NowNs();
        std::lock_guard g(Log.Lock);
        // Any line other than the key line is logged as PTT.
        if (ALine == KeyLine)
            Log.Key.emplace_back(t, AHigh);
        else
            Log.Ptt.push_back(AHigh);
    }
    void Close() override {}
};

// A modem whose callbacks record what it does, for the tests to read afterwards. The callbacks run
// on the modem's own threads as well as on the test's, so they fill the lists under Lock.
struct TModem
{
    std::mutex Lock;
    QStringList Tokens;
    std::vector<std::pair<std::int64_t, bool>> Ptt;
    QStringList Chunks;
    std::vector<std::pair<bool, bool>> Shared;
    // Declared last and so destroyed first: callbacks made while the modem shuts down still find
    // Lock and the lists alive.
    std::unique_ptr<TCwModemService> M;

    explicit TModem(ICwAudioBackend* ABackend = nullptr,
                    std::function<std::unique_ptr<ISerialKeyLines>()> ALines = {})
    {
        M = std::make_unique<TCwModemService>(ABackend, std::move(ALines));
        M->SynchronousCallbacks = true;
        M->OnTxTokenSent = [this](const QString& A) {
            std::lock_guard g(Lock);
            Tokens << A;
        };
        M->OnSetRigPtt = [this](bool A) {
            std::lock_guard g(Lock);
            Ptt.emplace_back(NowNs(), A);
        };
        M->OnSendCatCwChunk = [this](const QString& A, int) {
            std::lock_guard g(Lock);
            Chunks << A;
            // True accepts the chunk, so the modem carries on with the next one.
            return true;
        };
        M->OnSetSharedSerialLine = [this](bool ADtr, bool AHigh) {
            std::lock_guard g(Lock);
            Shared.emplace_back(ADtr, AHigh);
            return true;
        };
    }
    // Edits a copy of the current settings, so a test names just the values it cares about and the
    // others stay as they are.
    void Apply(const std::function<void(TCwSettings&)>& AEdit)
    {
        TCwSettings s = M->GetSettings();
        AEdit(s);
        M->ApplySettings(s);
    }
    // Waits (bounded) until the keyer has found its queue empty.
    bool WaitIdle(int ASeconds = 10)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(ASeconds);
        while (std::chrono::steady_clock::now() < end) {
            if (!M->IsTransmitting())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    bool LastPttIsOff()
    {
        std::lock_guard g(Lock);
        // False also when PTT was never keyed, so a test cannot pass merely because nothing was
        // sent.
        return !Ptt.empty() && !Ptt.back().second;
    }
};

TEST(CwKeyerText, CatChunksAndDeviceLookup)
{
    // Without a blank to split at, the 30 characters go out as 6, 6 and 18.
    EXPECT_EQ(SplitCatChunks(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123")),
              (QStringList{"ABCDEF", "GHIJKL", "MNOPQRSTUVWXYZ0123"}));
    const QStringList words = SplitCatChunks(QStringLiteral("CQ CQ DE Q9ZZZ Q9ZZZ PSE K CQ CQ DE Q9ZZZ K"));
    for (qsizetype i = 0; i < words.size(); ++i) {
        // With words, no chunk exceeds 22 characters and each but the last ends at a blank. Joined
        // without a separator they must give the text back, so no blank is lost or doubled.
        EXPECT_LE(words[i].size(), 22);
        if (i + 1 < words.size()) {
            EXPECT_TRUE(words[i].endsWith(u' ')) << words[i].toStdString();
        }
    }
    EXPECT_EQ(words.join(QString()), QStringLiteral("CQ CQ DE Q9ZZZ Q9ZZZ PSE K CQ CQ DE Q9ZZZ K"));
    const QStringList names{QStringLiteral("HDA Intel PCH"), QStringLiteral("USB Audio CODEC")};
    // Blanks around the name and letter case do not count, and part of a name is enough. The
    // default entry's name and an unknown name both give -1.
    EXPECT_EQ(LookupDeviceIndex(names, QStringLiteral(" usb audio codec "), QStringLiteral("Default System Input")), 1);
    EXPECT_EQ(LookupDeviceIndex(names, QStringLiteral("intel"), QStringLiteral("Default System Input")), 0);
    EXPECT_EQ(LookupDeviceIndex(names, QStringLiteral("default system input"), QStringLiteral("Default System Input")), -1);
    EXPECT_EQ(LookupDeviceIndex(names, QStringLiteral("gone"), QStringLiteral("Default System Input")), -1);

    TFakeDevices devices;
    TCwModemService m(&devices);
    const auto in = m.EnumerateAudioInputDevices();
    // The default entry, one real device and the simulator: the blank name has been dropped.
    ASSERT_EQ(in.size(), 3u);
    EXPECT_EQ(in.front().DisplayName, "Default System Input");
    // The id is the index in the backend's list, not in this one, where the default entry comes
    // first.
    EXPECT_EQ(in[1].DeviceId, 0);
    EXPECT_EQ(in.back().DeviceId, -99);
    EXPECT_EQ(in.back().DisplayName, "CW Signal Sim (Demo QSO)");
    const auto out = m.EnumerateAudioOutputDevices();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out.front().DisplayName, "Default System Output");
}

TEST(CwKeyer, TextsInOrderWithABlankAfterEach)
{
    TModem t;
    t.Apply([](TCwSettings& S) { S.TxWpm = 60; });
    t.M->EnqueueTxText(QStringLiteral("   "));
    // Text of blanks alone queues nothing and does not start a transmission.
    EXPECT_FALSE(t.M->IsTransmitting());
    t.M->EnqueueTxText(QStringLiteral(" e "));
    t.M->EnqueueTxText(QStringLiteral("<kn>t"));
    EXPECT_TRUE(t.M->IsTransmitting());
    // E counts 1 and <KN>T counts 5, with the brackets, which makes 6; the blanks added after each
    // text are not in the sum.
    EXPECT_EQ(t.M->GetTelemetry().TxTotalChars, 6);
    ASSERT_TRUE(t.WaitIdle());
    // The prosign is reported as one token and in capitals, and each text is followed by its own
    // blank.
    EXPECT_EQ(t.Tokens, (QStringList{"E", " ", "<KN>", "T", " "}));
    const auto tel = t.M->GetTelemetry();
    EXPECT_EQ(tel.TxPendingChars, 0);
    EXPECT_EQ(tel.TxSentChars, 6);
    EXPECT_EQ(tel.StatusMessage, "Decoder Idle");
    EXPECT_TRUE(t.Ptt.empty()) << "sidetone keys nothing";
}

TEST(CwKeyer, AudioToneLeadInAndTailOnAStartedDevice)
{
    TFakeDevices devices;
    // Sound in the first 100 ms after opening counts as lost, so the modem has to let the device
    // run before the first element.
    devices.LoseFirstMs = 100;
    TModem t(&devices);
    t.Apply([](TCwSettings& S) {
        S.TxMethod = Model::ModesCW::ctmAudioTone;
        S.TxWpm = 40;
    });
    t.M->EnqueueTxText(QStringLiteral("TEST"));
    ASSERT_TRUE(t.WaitIdle());
    // Exactly one press and one release for the whole text, with no drop between the letters.
    ASSERT_EQ(t.Ptt.size(), 2u);
    EXPECT_TRUE(t.Ptt[0].second);
    EXPECT_FALSE(t.Ptt[1].second);
    ASSERT_NE(devices.FirstSoundAt, 0);
    EXPECT_FALSE(devices.LostSound) << "the first element went out before the device had started";
    // Lead is from PTT on to the first audible sample, tail from the end of all accepted audio to
    // PTT off. Both have a firm lower limit and a loose upper one.
    const double lead = Ms(devices.FirstSoundAt - t.Ptt[0].first);
    const double tail = Ms(t.Ptt[1].first - devices.PlayedUntil);
    EXPECT_GE(lead, 35.0);
    EXPECT_LT(lead, 150.0) << "a loaded machine may oversleep, never undersleep";
    EXPECT_GE(tail, 120.0);
    EXPECT_LT(tail, 300.0);
    EXPECT_EQ(t.Tokens.join(QString()), "TEST ");
}

TEST(CwKeyer, AbortDuringAudioToneReleasesPttAtOnceAndAgainAtTheEnd)
{
    TFakeDevices devices;
    TModem t(&devices);
    t.Apply([](TCwSettings& S) { S.TxMethod = Model::ModesCW::ctmAudioTone; });
    t.M->EnqueueTxText(QStringLiteral("CQ CQ CQ DE Q9ZZZ Q9ZZZ K"));
    t.M->EnqueueTxText(QStringLiteral("SECOND TEXT"));
    // Waits for eight blocks, 256 ms of audio, so the abort comes in the middle of the first text.
    // The lock is dropped on each pass, or the device could not write.
    while (true) {
        std::lock_guard g(devices.Lock);
        if (devices.WriteStamps.size() >= 8)
            break;
    }
    const std::int64_t abortAt = NowNs();
    t.M->AbortTx();
    {
        std::lock_guard g(t.Lock);
        ASSERT_FALSE(t.Ptt.empty());
        // Holds without waiting because the callbacks are synchronous: the release is recorded
        // before AbortTx returns.
        EXPECT_FALSE(t.Ptt.back().second) << "AbortTx itself releases PTT";
    }
    EXPECT_EQ(t.M->GetTelemetry().StatusMessage, "TX Aborted");
    ASSERT_TRUE(t.WaitIdle());
    // The keyer's step ends and closes the device (the sound stops) within about 25 ms.
    for (int i = 0; i < 200; ++i) {
        {
            std::lock_guard g(devices.Lock);
            if (devices.ClosedAt)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_LT(Ms(devices.ClosedAt - abortAt), 60.0);
    // Gives the keyer time for its own release at the end, the second one counted below.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Taken after t was declared and so released before t is destroyed; the modem's callbacks
    // during shutdown can then take Lock.
    std::lock_guard g(t.Lock);
    EXPECT_GE(std::count_if(t.Ptt.begin(), t.Ptt.end(), [](const auto& P) { return !P.second; }), 2);
    EXPECT_FALSE(t.Ptt.back().second);
    EXPECT_FALSE(t.Tokens.contains("S")) << "the queue was emptied";
    // A single opening shows that the second text was never started.
    EXPECT_EQ(devices.Opened, 1);
}

TEST(CwKeyer, AVanishingDeviceFinishesByTheClockAndReleasesPtt)
{
    TFakeDevices devices;
    // The device takes 96 ms of audio and then fails for good, well inside the text.
    devices.FailAfterBlocks = 3;
    TModem t(&devices);
    t.Apply([](TCwSettings& S) {
        S.TxMethod = Model::ModesCW::ctmAudioTone;
        S.TxWpm = 40;
    });
    const std::int64_t start = NowNs();
    t.M->EnqueueTxText(QStringLiteral("TEST"));
    ASSERT_TRUE(t.WaitIdle());
    // Each character is still reported as sent although the sound is gone: the keyer goes on
    // without the device.
    EXPECT_EQ(t.Tokens.join(QString()), "TEST ");
    EXPECT_TRUE(t.LastPttIsOff());
    // The keying took its time (660 ms of elements at 40 WPM, lead-in and tail,
    // less the three blocks the device took at once) instead of ending at once.
    EXPECT_GT(Ms(NowNs() - start), 650.0);
}

TEST(CwKeyer, DestructionWhileSendingLeavesTheTransmitterReleased)
{
    TFakeDevices devices;
    std::vector<std::pair<std::int64_t, bool>> ptt;
    {
        TModem t(&devices);
        t.Apply([](TCwSettings& S) { S.TxMethod = Model::ModesCW::ctmAudioTone; });
        t.M->EnqueueTxText(QStringLiteral("CQ CQ CQ DE Q9ZZZ"));
        while (true) {
            std::lock_guard g(devices.Lock);
            // Three blocks are 96 ms of audio, so the text is still being sent when the modem is
            // destroyed.
            if (devices.WriteStamps.size() >= 3)
                break;
        }
        // Destroys the modem alone while its recorder lives on, so the release made during
        // destruction can be copied out before t goes.
        t.M.reset();
        ptt = t.Ptt;
    }
    ASSERT_FALSE(ptt.empty());
    EXPECT_FALSE(ptt.back().second);
}

TEST(CwKeyer, CatKeyerChunksAndAbort)
{
    int aborts = 0; // outlives the modem, whose end aborts once more
    TModem t;
    t.M->OnAbortCatCw = [&] { ++aborts; };
    t.Apply([](TCwSettings& S) {
        S.TxMethod = Model::ModesCW::ctmCatKeyer;
        S.TxWpm = 60;
        S.MonitorSidetoneOnTx = false;
    });
    t.M->EnqueueTxText(QStringLiteral("abcdefghijklmnopqrstuvwxyz0123"));
    ASSERT_TRUE(t.WaitIdle());
    EXPECT_EQ(t.Chunks, (QStringList{"ABCDEF", "GHIJKL", "MNOPQRSTUVWXYZ0123"}));
    // 30 characters and the blank after the text. That blank is a token but does not appear in the
    // chunks.
    EXPECT_EQ(t.Tokens.size(), 31);
    // The rig keys itself from the text it is given, so the modem must not touch PTT.
    EXPECT_TRUE(t.Ptt.empty());
    t.M->AbortTx();
    // Exactly one call, counted before the modem's own end adds another.
    EXPECT_EQ(aborts, 1);
}

TEST(CwKeyer, SharedPortKeysEveryElementThroughTheRig)
{
    TModem t;
    t.Apply([](TCwSettings& S) {
        S.TxMethod = Model::ModesCW::ctmSerialDtrRts;
        S.TxWpm = 60;
        // With this port name no device path is opened: the line changes arrive at
        // OnSetSharedSerialLine, recorded as the pair of "is DTR" and "is high".
        S.SerialPortName = QStringLiteral("corrix");
        S.SerialKeyLine = Model::ModesCW::cslDtr;
        // Without a PTT line the recorded pairs are key changes alone, which keeps the expected
        // list exact.
        S.SerialPttLine = Model::ModesCW::cslNone;
        S.SidetoneVolumePct = 0;
    });
    t.M->EnqueueTxText(QStringLiteral("A"));
    ASSERT_TRUE(t.WaitIdle());
    // Down, up, down, final up; then the key line low twice (end and clean-up).
    const std::vector<std::pair<bool, bool>> expected = {
        {true, true}, {true, false}, {true, true}, {true, false}, {true, false}, {true, false}};
    EXPECT_EQ(t.Shared, expected);
}

// Edge times of a text keyed on an own port against their deadlines.
void CheckEdges(int AWpm, const std::function<std::unique_ptr<ISerialKeyLines>(TLineLog&)>& AMake, const QString& APort)
{
    // Declared before the modem, because the lines it owns write to this log until they are
    // destroyed.
    TLineLog log;
    TModem t(nullptr, [&] { return AMake(log); });
    t.Apply([&](TCwSettings& S) {
        S.TxMethod = Model::ModesCW::ctmSerialDtrRts;
        S.TxWpm = AWpm;
        S.SerialPortName = APort;
        S.SerialKeyLine = Model::ModesCW::cslRts;
        S.SerialPttLine = Model::ModesCW::cslDtr;
        S.PttLeadInMs = 20;
        S.PttTailMs = 20;
        S.SidetoneVolumePct = 0;
    });
    const QString text = QStringLiteral("PARIS");
    t.M->EnqueueTxText(text);
    ASSERT_TRUE(t.WaitIdle());
    EXPECT_EQ(log.OpenedPath, APort) << "the path as given";
    // The same text and speed give the expected elements, key-down and key-up alike, each with its
    // duration.
    const auto timing = Model::ModesCW::BuildKeyTiming(text, AWpm, 0, 50);
    // One edge more than there are elements, for the final key-up. More are allowed, since the key
    // line may be set low again at the end.
    ASSERT_GE(log.Key.size(), timing.size() + 1);
    const std::int64_t t0 = log.Key.front().first;
    std::vector<double> errors;
    // Deadlines add up from the first edge instead of being measured from the previous one, so
    // small delays that accumulate show as a growing error. At 20 WPM a dot lasts 1200 / 20 = 60
    // ms: the first dot of P starts at 0 and its key-up is due at 60.
    double due = 0;
    for (std::size_t i = 0; i < timing.size(); ++i) {
        EXPECT_EQ(log.Key[i].second, timing[i].KeyDown) << i;
        errors.push_back(std::abs(Ms(log.Key[i].first - t0) - due));
        due += timing[i].DurationMs;
    }
    // The edge after the last element: the key line low at the sum of the times.
    errors.push_back(std::abs(Ms(log.Key[timing.size()].first - t0) - due));
    // No drift: the last edges lie as close to their deadlines as the rest (the
    // median of the last eight, so one late wake-up of a loaded host does not count).
    std::vector<double> tail(errors.end() - 8, errors.end());
    // The tail has to be copied out before this point, because nth_element reorders errors and its
    // last eight would no longer be the last edges.
    std::nth_element(tail.begin(), tail.begin() + 4, tail.end());
    std::nth_element(errors.begin(), errors.begin() + long(errors.size() / 2), errors.end());
    EXPECT_LE(errors[errors.size() / 2], 1.0) << AWpm << " WPM median edge error";
    EXPECT_LE(tail[4], 1.0) << AWpm << " WPM edges at the end";
    // PTT goes on once before the text and off once after it.
    EXPECT_EQ(log.Ptt, (std::vector<bool>{true, false}));
}

TEST(CwKeyer, OwnPortEdgesKeepTheirDeadlines)
{
    const auto recording = [](TLineLog& ALog) {
        return std::make_unique<TRecordingLines>(ALog, Model::ModesCW::cslRts);
    };
    // Two kinds of path, a long by-id name and a short one, must both reach Open unchanged.
    CheckEdges(20, recording, QStringLiteral("/dev/serial/by-id/usb-Key_Adapter-if00"));
    CheckEdges(40, recording, QStringLiteral("/dev/ttyUSB7"));
}

TEST(CwKeyer, OwnPortOnAUsbAdapterWhenOneIsNamed)
{
    const QString port = qEnvironmentVariable("QH_SERIAL_KEY_PORT");
    if (port.isEmpty())
        GTEST_SKIP() << "QH_SERIAL_KEY_PORT names no USB-serial adapter; the keying edges were checked on the "
                        "recording lines";
    // The platform's lines, stamped at each call.
    struct TStamped : ISerialKeyLines
    {
        TLineLog& Log;
        // The real lines do the work, and this wrapper only adds the log that CheckEdges reads.
        std::unique_ptr<ISerialKeyLines> Real = CreatePlatformSerialKeyLines();
        explicit TStamped(TLineLog& ALog) : Log(ALog) {}
        bool Open(const QString& APath) override
        {
            Log.OpenedPath = APath;
            return Real->Open(APath);
        }
        void SetLine(Model::ModesCW::TCwSerialLine ALine, bool AHigh) override
        {
            // The line is set first and stamped after, so the time the driver takes counts as part
            // of the edge error.
            Real->SetLine(ALine, AHigh);
            const std::int64_t t = NowNs();
            std::lock_guard g(Log.Lock);
            if (ALine == Model::ModesCW::cslRts)
                Log.Key.emplace_back(t, AHigh);
            else
                Log.Ptt.push_back(AHigh);
        }
        void Close() override { Real->Close(); }
    };
    CheckEdges(20, [](TLineLog& L) { return std::make_unique<TStamped>(L); }, port);
    CheckEdges(40, [](TLineLog& L) { return std::make_unique<TStamped>(L); }, port);
}

TEST(CwKeyer, AKeyingOnlyPortKeepsHangupOnClose)
{
    int master = -1;
    int slave = -1;
    // The test keeps its own handle on the slave side, through which it can read the terminal
    // settings that Open leaves behind.
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const QString path = QString::fromLocal8Bit(ttyname(slave));
    auto lines = CreatePlatformSerialKeyLines();
    ASSERT_TRUE(lines->Open(path));
    termios tio{};
    ASSERT_EQ(tcgetattr(slave, &tio), 0);
    // With HUPCL the system lowers the modem control lines when the last handle closes, so a key
    // or PTT line does not stay high after the program ends.
    EXPECT_TRUE(tio.c_cflag & HUPCL);
    lines->SetLine(Model::ModesCW::cslDtr, true); // a pty has no lines: nothing breaks
    lines->Close();
    // A path that does not exist must make Open return false.
    EXPECT_FALSE(lines->Open(path + QStringLiteral("-missing")));
    close(slave);
    close(master);
}

TEST(CwReceiver, SimulatorDecodesAndStopFlushes)
{
    TModem t;
    QStringList texts;
    int rows = 0;
    std::mutex lock;
    // Replaces no recorder of TModem, which leaves the receive callbacks unset; these two share
    // the local mutex with the polling loop.
    t.M->OnDecodedText = [&](const QString& A) {
        std::lock_guard g(lock);
        texts << A;
    };
    t.M->OnSpectrumRow = [&](const std::vector<float>& ARow, const Model::ModesCW::TCwSignalTelemetry&) {
        std::lock_guard g(lock);
        EXPECT_EQ(ARow.size(), 256u);
        ++rows;
    };
    // The device name chooses the simulator, so no audio backend is needed.
    t.Apply([](TCwSettings& S) { S.InputDeviceName = QStringLiteral("cw signal sim (demo qso)"); });
    QString error;
    ASSERT_TRUE(t.M->StartDecoder(error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_TRUE(t.M->GetTelemetry().UsingSimulator);
    EXPECT_EQ(t.M->GetTelemetry().StatusMessage, "Decoding CW Simulator");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < end) {
        {
            std::lock_guard g(lock);
            // Decoded text arrives in pieces, so the pieces are joined before the search; "CQ P"
            // may be spread over several callbacks.
            if (texts.join(QString()).contains(QStringLiteral("CQ P")))
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Stops before taking the lock: a callback during the stop takes the same mutex, which is not
    // recursive.
    t.M->StopDecoder();
    std::lock_guard g(lock);
    EXPECT_TRUE(texts.join(QString()).contains(QStringLiteral("CQ P"))) << texts.join(QString()).toStdString();
    EXPECT_GT(rows, 10);
    EXPECT_FALSE(t.M->IsDecoderActive());
    EXPECT_EQ(t.M->GetTelemetry().StatusMessage, "Decoder Idle");
}

TEST(CwReceiver, AnInputThatCannotOpenShowsWhyAndTheKeyerKeepsIt)
{
    TFakeDevices devices;
    TModem t(&devices);
    QString error;
    // Starting succeeds although no input can open; the failure shows later in the status message,
    // which the loop waits for.
    ASSERT_TRUE(t.M->StartDecoder(error));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end &&
           t.M->GetTelemetry().StatusMessage != "No Audio Input Device Available (Select CW Signal Sim to test)")
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Past the keyer's idle refresh (150 ms) the reason is still shown.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(t.M->GetTelemetry().StatusMessage, "No Audio Input Device Available (Select CW Signal Sim to test)");
    // The decoder stays switched on even though it has no input.
    EXPECT_TRUE(t.M->IsDecoderActive());
}

} // namespace

/*
 * Decodes received Morse audio on one thread and keys queued text on another. The receive thread
 * feeds blocks from a sound device or the simulator to the kernel, and the text and spectrum rows
 * it yields go out once the lock is released. The transmit thread takes one text at a time from
 * the queue and sends it as tone, through CAT or on serial lines. Settings, telemetry, kernel and
 * queue are shared under FLock. Threads are joined and listeners called with that lock free,
 * because both sides take it themselves.
 */
#include "Service.CWModem.h"

#include "Model.Numbers.h"
#include "Platform.Realtime.h"
#include "Platform.Serial.h"


#include <algorithm>
#include <cerrno>
#include <ctime>
#include <exception>

#include <termios.h>

namespace Service::CWModem {

using namespace Model::ModesCW;
using Model::CwDsp::KAudioBlock;
using Model::CwDsp::KSampleRate;
using Model::CwDsp::RenderToneSchedule;
using Model::Numbers::ClampLo;

namespace {

const QString KDefaultInput = QStringLiteral("Default System Input");
const QString KDefaultOutput = QStringLiteral("Default System Output");
// Also serves as a state mark: the receive loop stores it in StatusMessage and IdleStatusLocked
// compares against it, so both must use this same constant.
const QString KNoInputText = QStringLiteral("No Audio Input Device Available (Select CW Signal Sim to test)");

// Reads the same clock that the clock_nanosleep calls below sleep on, so its values can be used as
// absolute deadlines and a change of the wall clock does not move them.
std::int64_t MonoNowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::int64_t MsToNs(double AMs)
{
    // Fractions of a millisecond survive, 2.5 ms becoming 2500000 ns; anything below a nanosecond
    // is cut off.
    return std::int64_t(AMs * 1e6);
}

// The platform's serial port, opened only to key: both lines cleared at once,
// HUPCL set again so a dying program drops them.
class TPlatformSerialKeyLines final : public ISerialKeyLines
{
public:
    ~TPlatformSerialKeyLines() override { Close(); }
    bool Open(const QString& APath) override
    {
        // A second Open drops the lines of the port held so far and gives its descriptor back
        // before FFd is overwritten.
        Close();
        int err = 0;
        if (Platform::Serial::OpenDevice(APath, Platform::Serial::TLineSettings(), FFd, err) !=
            Platform::Serial::TOpenResult::orOk) {
            // With -1 stored, SetLine and Close do nothing after a failed open, so callers may
            // still call them.
            FFd = -1;
            return false;
        }
        termios tio{};
        if (tcgetattr(FFd, &tio) == 0) {
            tio.c_cflag |= HUPCL;
            tcsetattr(FFd, TCSANOW, &tio);
        }
        return true;
    }
    void SetLine(TCwSerialLine ALine, bool AHigh) override
    {
        if (FFd < 0 || ALine == cslNone)
            return;
        Platform::Serial::SetModemLine(FFd, ALine == cslDtr ? Platform::Serial::mlDtr : Platform::Serial::mlRts, AHigh);
    }
    void Close() override
    {
        if (FFd < 0)
            return;
        // Both lines go low while the descriptor is still valid; after CloseDevice they could no
        // longer be set from here.
        Platform::Serial::SetModemLine(FFd, Platform::Serial::mlDtr | Platform::Serial::mlRts, false);
        Platform::Serial::CloseDevice(FFd);
        FFd = -1;
    }

private:
    // -1 while no port is open; the object owns any other value and closes it in Close.
    int FFd = -1;
};

} // namespace

std::unique_ptr<ISerialKeyLines> CreatePlatformSerialKeyLines()
{
    return std::make_unique<TPlatformSerialKeyLines>();
}

int LookupDeviceIndex(const QStringList& ANames, const QString& AName, const QString& ADefaultName)
{
    return Service::ModemAudio::LookupDeviceIndex(ANames, AName, {ADefaultName});
}

// Cuts the text into pieces of at most 22 characters, preferably just after a blank, and joining
// the pieces gives the text back. "CQ CQ CQ DE TEST TEST K" has 23 characters: the first piece is
// the 22 up to and including the last blank, the second is "K".
QStringList SplitCatChunks(const QString& ACatText)
{
    QStringList out;
    qsizetype pos = 0;
    while (pos < ACatText.size()) {
        QString chunk = ACatText.mid(pos, 22);
        // A window that reaches the end of the text is taken whole, with no search for a blank.
        if (pos + chunk.size() < ACatText.size()) {
            const qsizetype blank = chunk.lastIndexOf(u' ');
            // A blank before index 6, or none at all (-1), gives a piece of exactly 6 characters,
            // so pos always advances. A 30-character word goes out as 6, 6 and then the remaining
            // 18.
            chunk = blank >= 6 ? chunk.left(blank + 1) : chunk.left(6);
        }
        out << chunk;
        pos += chunk.size();
    }
    return out;
}

// Collects what one input block produced, delivered after the lock is released.
class TCwModemService::TSink final : public Model::CwDsp::IDecoderSink
{
public:
    struct TItem
    {
        // Tells which fields count: Row and Telemetry when true, Text when false.
        bool IsRow = false;
        QString Text;
        std::vector<float> Row;
        TCwSignalTelemetry Telemetry;
    };
    std::vector<TItem> Items;
    // The modem's telemetry, whose levels the kernel hands to SpectrumRow.
    const TCwSignalTelemetry& Telemetry;
    explicit TSink(const TCwSignalTelemetry& ATelemetry) : Telemetry(ATelemetry) {}
    void DecodedText(std::string_view AText) override
    {
        Items.push_back({false, QString::fromUtf8(AText.data(), qsizetype(AText.size())), {}, {}});
    }
    void SpectrumRow(const std::vector<float>& ARow, const Model::CwSignal::TCwSignalLevels&) override
    {
        // Row and telemetry are copied while the caller still holds FLock, so the later delivery
        // carries the levels that belong to this row and reads no shared state.
        Items.push_back({true, QString(), ARow, Telemetry});
    }
};

TCwModemService::TCwModemService(ICwAudioBackend* ABackend, std::function<std::unique_ptr<ISerialKeyLines>()> ALines)
    : FBackend(ABackend), FLinesFactory(ALines ? std::move(ALines) : CreatePlatformSerialKeyLines),
      FLifeToken(std::make_unique<QObject>())
{
    // The kernel is given the address of FTelemetry; later code assigns to that object in place,
    // so the address stays good for the life of the service.
    FKernel.AttachTelemetry(&FTelemetry);
    FSettings = TCwSettings::CreateDefault();
    // Clamped before the kernel and the idle telemetry are built from them, so both start from the
    // same limited values.
    Model::CwDsp::ClampSettings(FSettings);
    FKernel.ApplySettings(FSettings);
    FTelemetry = TCwSignalTelemetry::CreateIdle(FSettings);
    FKernel.ResetState();
    // Started last, because the thread begins at once to read the queue, settings and telemetry
    // prepared above.
    FTxThread = std::thread([this] { TxThreadProc(); });
}

TCwModemService::~TCwModemService()
{
    // Text, spectrum and telemetry deliveries end here; the rig callbacks stay
    // so that the transmitter is released on the way out.
    FClosing = true;
    try {
        AbortTx();
        StopDecoder();
    } catch (...) {
    }
    {
        // The stop flag and the wake mark are set under the lock that the transmit thread holds
        // while testing them, so the wake cannot fall between its test and its sleep.
        std::lock_guard g(FLock);
        FTxStop = true;
        FTxWakePending = true;
    }
    FTxWake.notify_all();
    if (FTxThread.joinable())
        FTxThread.join();
    // A sending step that was cut short has released PTT on its way out; once
    // more, in case the callback could not be reached then.
    try {
        if (OnSetRigPtt)
            OnSetRigPtt(false);
    } catch (...) {
    }
}

// ---- delivery

void TCwModemService::Deliver(std::function<void()> ACall)
{
    // The delivery mode is read anew for each call, so a change of SynchronousCallbacks applies
    // from the next delivery on.
    if (!FClosing.load())
        FDelivery.Post(FLifeToken.get(), SynchronousCallbacks.load(), std::move(ACall));
}

void TCwModemService::EmitDecoded(const QString& AText)
{
    if (AText.isEmpty() || !OnDecodedText)
        return;
    Deliver([this, AText] {
        // Tested again when the call runs, since the listener may have been removed after the call
        // was posted; the other Emit methods do the same.
        if (OnDecodedText)
            OnDecodedText(AText);
    });
}

void TCwModemService::EmitTxToken(const std::string& AText)
{
    if (AText.empty() || !OnTxTokenSent)
        return;
    Deliver([this, text = QString::fromStdString(AText)] {
        if (OnTxTokenSent)
            OnTxTokenSent(text);
    });
}

void TCwModemService::EmitTelemetry(const TCwSignalTelemetry& ATelemetry)
{
    if (!OnTelemetry)
        return;
    Deliver([this, ATelemetry] {
        if (OnTelemetry)
            OnTelemetry(ATelemetry);
    });
}

void TCwModemService::EmitSpectrum(const std::vector<float>& ARow, const TCwSignalTelemetry& ATelemetry)
{
    if (!OnSpectrumRow)
        return;
    Deliver([this, ARow, ATelemetry] {
        if (OnSpectrumRow)
            OnSpectrumRow(ARow, ATelemetry);
    });
}

// ---- devices, settings, state

std::vector<TAudioDeviceItem> TCwModemService::EnumerateAudioInputDevices() const
{
    std::vector<TAudioDeviceItem> out{{-1, KDefaultInput}};
    const QStringList names = FBackend ? FBackend->InputDeviceNames() : QStringList();
    for (int i = 0; i < names.size(); ++i)
        if (!names[i].trimmed().isEmpty())
            out.push_back({i, names[i].trimmed()});
    out.push_back({KSimulatorDeviceId, KSimulatorDeviceName});
    return out;
}

std::vector<TAudioDeviceItem> TCwModemService::EnumerateAudioOutputDevices() const
{
    std::vector<TAudioDeviceItem> out{{-1, KDefaultOutput}};
    const QStringList names = FBackend ? FBackend->OutputDeviceNames() : QStringList();
    for (int i = 0; i < names.size(); ++i)
        if (!names[i].trimmed().isEmpty())
            out.push_back({i, names[i].trimmed()});
    return out;
}

TCwSettings TCwModemService::GetSettings() const
{
    std::lock_guard g(FLock);
    return FSettings;
}

TCwSignalTelemetry TCwModemService::GetTelemetry() const
{
    std::lock_guard g(FLock);
    return FTelemetry;
}

bool TCwModemService::IsDecoderActive() const
{
    std::lock_guard g(FLock);
    return FTelemetry.DecoderActive;
}

bool TCwModemService::IsTransmitting() const
{
    std::lock_guard g(FLock);
    return FTelemetry.Transmitting;
}

void TCwModemService::ApplySettings(const TCwSettings& ASettings)
{
    bool restart = false;
    TCwSignalTelemetry tel;
    {
        std::lock_guard g(FLock);
        // Compared before FSettings is overwritten. Only another device name on a running decoder
        // needs a restart, because the receive thread reads that name once, when it starts; letter
        // case and outer blanks do not count.
        restart = FTelemetry.DecoderActive &&
                  ASettings.InputDeviceName.trimmed().compare(FSettings.InputDeviceName.trimmed(),
                                                              Qt::CaseInsensitive) != 0;
        FSettings = ASettings;
        Model::CwDsp::ClampSettings(FSettings);
        FKernel.ApplySettings(FSettings);
        tel = FTelemetry;
    }
    // Done after the lock is released: StopDecoder joins the receive thread, which may itself be
    // waiting for FLock. Both calls send telemetry of their own, so none is sent here in this
    // case.
    if (restart) {
        StopDecoder();
        QString error;
        StartDecoder(error);
    } else {
        EmitTelemetry(tel);
    }
}

// Replaces a running decoder by a fresh one. The device is opened later, on the receive thread, so
// an input that cannot be opened shows up in StatusMessage and not in the result or AError.
bool TCwModemService::StartDecoder(QString& AError)
{
    AError.clear();
    // Joins the previous thread; assigning a new std::thread over one still joinable would end the
    // program.
    StopDecoder();
    TCwSignalTelemetry tel;
    {
        std::lock_guard g(FLock);
        FKernel.ResetState();
        TCwSignalTelemetry& t = FTelemetry;
        t.DecoderActive = true;
        t.UsingSimulator =
            FSettings.InputDeviceName.trimmed().compare(KSimulatorDeviceName, Qt::CaseInsensitive) == 0;
        t.StatusMessage = t.UsingSimulator ? QStringLiteral("Decoding CW Simulator")
                                           : QStringLiteral("Listening on Audio Input");
        tel = t;
    }
    // Cleared after the old thread has been joined and before the new one starts, which would
    // otherwise leave its loop at once.
    FRxStop = false;
    FRxThread = std::thread([this] { RxThreadProc(); });
    EmitTelemetry(tel);
    return true;
}

// Can be called with no decoder running: the join is then skipped, and the flush and the idle
// telemetry still go through.
void TCwModemService::StopDecoder()
{
    FRxStop = true;
    if (FRxThread.joinable())
        FRxThread.join();
    // Comes after the join, when the receive thread can add no more samples, so the character
    // still being collected is complete as far as it was heard.
    FlushPendingCharacter();
    TCwSignalTelemetry tel;
    {
        std::lock_guard g(FLock);
        TCwSignalTelemetry& t = FTelemetry;
        t.DecoderActive = false;
        t.UsingSimulator = false;
        t.KeyDown = false;
        t.CurrentMorsePattern.clear();
        t.StatusMessage = QStringLiteral("Decoder Idle");
        tel = t;
    }
    EmitTelemetry(tel);
}

void TCwModemService::ResetDecoderAdaptation()
{
    TCwSignalTelemetry tel;
    {
        std::lock_guard g(FLock);
        FKernel.ResetState();
        tel = FTelemetry;
    }
    EmitTelemetry(tel);
}

// Makes the kernel give up the character it is still collecting, for which no closing gap has
// arrived; an empty result is dropped by EmitDecoded.
void TCwModemService::FlushPendingCharacter()
{
    std::string text;
    {
        std::lock_guard g(FLock);
        text = FKernel.FlushPendingCharacter();
    }
    EmitDecoded(QString::fromStdString(text));
}

void TCwModemService::SetSimulatorStationCall(const QString& ACallsign)
{
    // A blank call leaves the previous one in place.
    const QString call = ACallsign.trimmed().toUpper();
    if (call.isEmpty())
        return;
    std::lock_guard g(FLock);
    FSimCall = call;
}

void TCwModemService::NudgeSimulatorOffsetHz(double ADeltaHz)
{
    std::lock_guard g(FLock);
    // Nudges add up but stop at 250 Hz either way, and the excess is not remembered: from 240, +25
    // gives 250 and a following -25 gives 225.
    FSimOffsetHz = ClampLo(FSimOffsetHz + ADeltaHz, -250.0, 250.0);
}

double TCwModemService::SimulatorOffsetHz() const
{
    std::lock_guard g(FLock);
    return FSimOffsetHz;
}

// The caller holds FLock. Gives the status to return to once the queue has run empty, in place of
// the transmit text. A device failure overwritten by that text comes back when the receive loop
// next writes it.
QString TCwModemService::IdleStatusLocked() const
{
    const TCwSignalTelemetry& t = FTelemetry;
    if (!t.DecoderActive)
        return QStringLiteral("Decoder Idle");
    if (t.UsingSimulator)
        return QStringLiteral("Decoding CW Simulator");
    // A device that failed stays named until the decoder is stopped.
    if (t.StatusMessage == KNoInputText)
        return KNoInputText;
    return QStringLiteral("Listening on Audio Input");
}

// ---- receive

void TCwModemService::IngestRxPcmSamples(const std::int16_t* ASamples, int ACount)
{
    if (!ASamples || ACount <= 0)
        return;
    TSink sink(FTelemetry);
    {
        std::lock_guard g(FLock);
        // Copied to the kernel for each block, so switching the muting takes effect with the next
        // one.
        FKernel.MuteRxDuringTx = MuteRxDuringTx.load();
        FKernel.Ingest(ASamples, ACount, sink);
    }
    // Delivered in the order in which the kernel produced them, so text and spectrum rows keep
    // their sequence.
    for (const TSink::TItem& item : sink.Items) {
        if (item.IsRow)
            EmitSpectrum(item.Row, item.Telemetry);
        else
            EmitDecoded(item.Text);
    }
}

// Feeds the kernel until FRxStop is set, from the simulator or from a device. The name is read
// once here, which is why ApplySettings restarts the decoder when it changes.
void TCwModemService::RxThreadProc()
{
    QString name;
    {
        std::lock_guard g(FLock);
        name = FSettings.InputDeviceName.trimmed();
    }
    // Sleeps in slices of at most 5 ms and looks at FRxStop between them, so StopDecoder's join is
    // not held up for the whole pause.
    const auto sleepMs = [this](int AMs) {
        const std::int64_t end = MonoNowNs() + MsToNs(AMs);
        while (!FRxStop.load()) {
            const std::int64_t now = MonoNowNs();
            if (now >= end)
                return;
            const std::int64_t next = std::min(end, now + MsToNs(5));
            timespec ts{time_t(next / 1000000000), long(next % 1000000000)};
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
        }
    };
    if (name.compare(KSimulatorDeviceName, Qt::CaseInsensitive) == 0) {
        Model::CwDsp::TCwSignalSimulator sim;
        std::int16_t block[KAudioBlock];
        while (!FRxStop.load()) {
            int pitch = 650;
            double offset = 35;
            QString call;
            {
                // Read again for every block, so a new pitch, offset or call is heard from the
                // next block without a restart.
                std::lock_guard g(FLock);
                pitch = FSettings.TargetPitchHz;
                offset = FSimOffsetHz;
                call = FSimCall;
            }
            sim.NextBlock(pitch, offset, call.toStdString(), block);
            IngestRxPcmSamples(block, KAudioBlock);
            sleepMs(30);
        }
        return;
    }
    std::unique_ptr<ICwAudioInput> input;
    if (FBackend) {
        try {
            input = FBackend->OpenInput(LookupDeviceIndex(FBackend->InputDeviceNames(), name, KDefaultInput));
        } catch (...) {
            // An exception, an empty result and a missing backend all end the same way: input is
            // empty and the loop below reports that there is none.
            input.reset();
        }
    }
    std::int16_t block[KAudioBlock];
    while (!FRxStop.load()) {
        if (input) {
            // A positive count is the number of samples to decode, 0 means nothing has arrived
            // yet, and a negative one ends the use of this stream.
            const int n = input->Read(block, KAudioBlock, 50);
            if (n > 0) {
                IngestRxPcmSamples(block, n);
                continue;
            }
            if (n == 0)
                continue;
            input.reset(); // the stream failed: as for a device that did not open
        }
        {
            std::lock_guard g(FLock);
            // Written on each pass without an input, about every 60 ms until the decoder is
            // stopped. This loop does not open the device again; StartDecoder does.
            FTelemetry.StatusMessage = KNoInputText;
        }
        sleepMs(60);
    }
}

// ---- keyer

void TCwModemService::EnqueueTxText(const QString& AText)
{
    const QString text = AText.trimmed();
    if (text.isEmpty())
        return;
    TCwSignalTelemetry tel;
    {
        std::lock_guard g(FLock);
        // AbortTx leaves this flag set, and the transmit thread takes no text while it is, so new
        // text has to clear it.
        FTxAbort = false;
        FTxQueue.push_back(text);
        FTxTotalChars += int(text.size());
        TCwSignalTelemetry& t = FTelemetry;
        t.TxTotalChars = FTxTotalChars;
        // Counts cover all texts since the queue was last empty. After queuing 7 and then 4
        // characters the total is 11; once the first text is sent, 4 are pending.
        t.TxPendingChars = std::max(0, FTxTotalChars - FTxSentChars);
        // Set already here, so a caller sees the transmission as begun before the thread has
        // picked up the text.
        t.Transmitting = true;
        tel = t;
        FTxWakePending = true;
    }
    EmitTelemetry(tel);
    FTxWake.notify_all();
}

// Drops all queued text and unkeys from the calling thread, without waiting for the transmit
// thread. That thread sees the flag in its own waits and releases its lines on the way out.
void TCwModemService::AbortTx()
{
    TCwSignalTelemetry tel;
    {
        std::lock_guard g(FLock);
        FTxAbort = true;
        FTxQueue.clear();
        FTxSentChars = 0;
        FTxTotalChars = 0;
        TCwSignalTelemetry& t = FTelemetry;
        t.Transmitting = false;
        t.TxPendingChars = 0;
        t.TxSentChars = 0;
        t.TxTotalChars = 0;
        t.StatusMessage = QStringLiteral("TX Aborted");
        tel = t;
        FTxWakePending = true;
    }
    // A failing CAT callback must not keep the PTT release below from being reached.
    try {
        if (OnAbortCatCw)
            OnAbortCatCw();
    } catch (...) {
    }
    SetPtt(false);
    FTxWake.notify_all();
    EmitTelemetry(tel);
}

// Swallows whatever the callback throws, because it also runs in clean-up paths where the
// remaining steps still have to happen.
void TCwModemService::SetPtt(bool AOn)
{
    try {
        if (OnSetRigPtt)
            OnSetRigPtt(AOn);
    } catch (...) {
    }
}

// Returns true once the deadline has passed and false on an abort, which is tested first and so
// wins even when the deadline is already over.
bool TCwModemService::WaitUntil(std::int64_t ADeadlineNs) const
{
    for (;;) {
        if (Aborted())
            return false;
        const std::int64_t now = MonoNowNs();
        if (now >= ADeadlineNs)
            return true;
        // Short absolute sleeps: the abort is seen within 2 ms, and the last
        // one ends on the deadline itself.
        const std::int64_t next = std::min(ADeadlineNs, now + MsToNs(2));
        timespec ts{time_t(next / 1000000000), long(next % 1000000000)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
        }
    }
}

void TCwModemService::TxThreadProc()
{
    // Every key and PTT edge is timed here; where the system allows, no ordinary
    // thread runs ahead of it. Without the right it keeps its deadlines as well as
    // a loaded host lets it.
    Platform::Realtime::RaiseCurrentThreadForTiming();
    while (!FTxStop.load()) {
        {
            std::unique_lock lk(FLock);
            // The mark keeps a wake that arrives while a text is being sent. The 150 ms limit
            // makes the thread look at the queue without one too, so telemetry also goes out
            // regularly while idle.
            FTxWake.wait_for(lk, std::chrono::milliseconds(150), [this] { return FTxWakePending || FTxStop.load(); });
            FTxWakePending = false;
        }
        if (FTxStop.load())
            break;
        for (;;) {
            QString text;
            TCwSettings settings;
            TCwSignalTelemetry tel;
            bool took = false;
            {
                std::lock_guard g(FLock);
                TCwSignalTelemetry& t = FTelemetry;
                if (!FTxAbort.load() && !FTxQueue.empty()) {
                    text = FTxQueue.front();
                    FTxQueue.pop_front();
                    // Copied together with the text, so settings changed during a transmission
                    // apply from the next text on.
                    settings = FSettings;
                    t.Transmitting = true;
                    t.StatusMessage = QStringLiteral("Transmitting CW...");
                    took = true;
                } else if (FTxQueue.empty()) {
                    t.Transmitting = false;
                    t.TxPendingChars = 0;
                    // The counters start again from zero whenever the queue is found empty, so
                    // progress is counted per run of texts.
                    FTxSentChars = 0;
                    FTxTotalChars = 0;
                    t.StatusMessage = IdleStatusLocked();
                }
                tel = t;
            }
            if (!took) {
                EmitTelemetry(tel);
                break;
            }
            EmitTelemetry(tel);
            try {
                SendText(text, settings);
            } catch (...) {
                // Whatever failed, the sending step below has released the transmitter.
                SetPtt(false);
            }
            // AbortTx has already zeroed the counters; adding the cut-off text to them would show
            // characters as sent in a new count.
            if (FTxAbort.load() || FTxStop.load())
                break;
            // Separates this text from the next one in the reported tokens, as the blanks around
            // each text were trimmed when it was queued.
            EmitTxToken(" ");
            {
                std::lock_guard g(FLock);
                FTxSentChars += int(text.size());
                TCwSignalTelemetry& t = FTelemetry;
                t.TxSentChars = FTxSentChars;
                t.TxPendingChars = std::max(0, FTxTotalChars - FTxSentChars);
                tel = t;
            }
            EmitTelemetry(tel);
        }
    }
}

// Sidetone alone runs without PTT, lead-in or tail; the audio tone uses all three. Their volume
// floors of 10 and 15 percent keep a setting of 0 from silencing the very signal being sent.
void TCwModemService::SendText(const QString& AText, const TCwSettings& S)
{
    const std::vector<TCwKeyTimingElement> timing = BuildKeyTiming(AText, S.TxWpm, S.FarnsworthWpm, S.WeightPct);
    switch (S.TxMethod) {
    case ctmSidetoneOnly:
        PlayToneSchedule(timing, false, S.TargetPitchHz, std::max(10, S.SidetoneVolumePct), 0, 0, S.OutputDeviceName,
                         true);
        break;
    case ctmAudioTone:
        PlayToneSchedule(timing, true, S.TargetPitchHz, std::max(15, S.SidetoneVolumePct), S.PttLeadInMs,
                         S.PttTailMs, S.OutputDeviceName, true);
        break;
    case ctmCatKeyer:
        SendCatChunks(AText, S);
        break;
    case ctmSerialDtrRts:
        PlaySerialSchedule(timing, S);
        break;
    }
}

void TCwModemService::PlayToneSchedule(const std::vector<TCwKeyTimingElement>& AElements, bool AKeyPtt, int APitchHz,
                                       int AVolPct, int ALeadInMs, int ATailMs, const QString& AOutDeviceName,
                                       bool AReportTokens)
{
    const Model::CwDsp::TToneRender r = RenderToneSchedule(AElements, APitchHz, AVolPct);
    if (r.Pcm.empty())
        return;
    const bool ptt = AKeyPtt && OnSetRigPtt;
    // The device is opened and running before the transmitter is keyed: a sound
    // server can take most of a second to open a stream, and loses the start of
    // what a fresh stream is given. It is primed with silence, and the keying
    // goes on once that has been played, so the lead-in holds and no part of the
    // first element is lost.
    std::unique_ptr<ICwAudioOutput> out;
    if (FBackend) {
        try {
            out = FBackend->OpenOutput(LookupDeviceIndex(FBackend->OutputDeviceNames(), AOutDeviceName, KDefaultOutput));
            if (out && !PrimeOutput(*out))
                out.reset();
        } catch (...) {
            out.reset();
        }
    }
    // An abort while the device was being opened ends here, before PTT was raised, so there is
    // nothing to release.
    if (Aborted())
        return;
    if (ptt) {
        SetPtt(true);
        WaitUntil(MonoNowNs() + MsToNs(ALeadInMs));
        if (Aborted()) {
            SetPtt(false);
            return;
        }
    }
    const int total = int(r.Pcm.size());
    int pos = 0;
    std::size_t token = 0;
    // Without a device (or after it failed) the samples pass by the clock.
    std::int64_t clockStart = MonoNowNs();
    int clockStartPos = 0;
    while (pos < total && !Aborted()) {
        const int step = std::min(KAudioBlock, total - pos);
        int done = 0;
        if (out) {
            while (done < step && !Aborted()) {
                // The device may take fewer samples than offered, so the rest of the block is
                // offered again until it is through.
                const int n = out->Write(r.Pcm.data() + pos + done, step - done, 25);
                if (n < 0 || out->Failed()) {
                    out.reset();
                    clockStart = MonoNowNs();
                    // The clock takes over exactly where the device stopped: with pos at 4000 and
                    // 100 samples of the block written, it counts from 4100, and only the rest of
                    // the block is waited for.
                    clockStartPos = pos + done;
                    break;
                }
                done += n;
            }
        }
        if (!out)
            WaitUntil(clockStart + std::int64_t(pos + step - clockStartPos) * 1000000000 / KSampleRate);
        if (Aborted())
            break;
        pos += step;
        // One block can finish several elements: with ends at 300 and 900 and pos at 1000, both
        // tokens go out. An element reaching past pos waits for a later block.
        for (; token < r.Ends.size() && r.Ends[token] <= pos; ++token)
            if (AReportTokens)
                EmitTxToken(AElements[token].EmitTokenAfter);
    }
    // Written samples may still be waiting in the device. PTT has to hold until they have been
    // played, or the end of the text would be lost.
    if (out && !Aborted()) {
        while (!Aborted() && !out->Failed() && !out->Drained())
            WaitUntil(MonoNowNs() + MsToNs(25) / 5);
    }
    out.reset(); // stops the sound at once when aborted
    if (ptt) {
        if (!Aborted() && ATailMs > 0)
            WaitUntil(MonoNowNs() + MsToNs(ATailMs));
        // Reached after an abort as well, which skips the tail but not the release.
        SetPtt(false);
    }
}

// Fills the output with KPrimeMs of silence and waits until it has been played. False makes the
// caller go on without the device; running out of time alone still gives true.
bool TCwModemService::PrimeOutput(ICwAudioOutput& AOut) const
{
    const std::vector<std::int16_t> silence(std::size_t(KPrimeMs * KSampleRate / 1000), 0);
    int done = 0;
    const std::int64_t giveUp = MonoNowNs() + MsToNs(KPrimeTimeoutMs);
    while (done < int(silence.size())) {
        if (Aborted() || MonoNowNs() > giveUp)
            return !Aborted();
        const int n = AOut.Write(silence.data() + done, int(silence.size()) - done, 25);
        if (n < 0 || AOut.Failed())
            return false;
        done += n;
    }
    // Played means running; a device that never reports it is used as it is.
    while (!AOut.Drained()) {
        if (Aborted() || AOut.Failed())
            return !AOut.Failed();
        if (MonoNowNs() > giveUp)
            return true;
        WaitUntil(MonoNowNs() + MsToNs(5));
    }
    return true;
}

void TCwModemService::PlaySerialSchedule(const std::vector<TCwKeyTimingElement>& AElements, const TCwSettings& S)
{
    if (AElements.empty())
        return;
    const QString portName = S.SerialPortName.trimmed();
    // A blank name or one containing KCatSharedPortName means the port already used for CAT; its
    // lines are then moved through the callback and no port is opened here.
    const bool shared = portName.isEmpty() || portName.contains(QLatin1String(KCatSharedPortName), Qt::CaseInsensitive);

    // The sidetone monitor runs beside the keying; it ends with the keying's
    // abort or its own stop, and is always joined before the step returns.
    std::thread monitor;
    if (S.MonitorSidetoneOnTx && S.SidetoneVolumePct > 0) {
        std::vector<TCwKeyTimingElement> copy = AElements;
        // The keying loop reports the tokens, so the monitor's copy carries none and nothing is
        // announced twice.
        for (TCwKeyTimingElement& e : copy)
            e.EmitTokenAfter.clear();
        // The thread gets its own copies of the elements and the settings, so it depends on no
        // local variable of this call.
        monitor = std::thread([this, copy = std::move(copy), S] {
            try {
                PlayToneSchedule(copy, false, S.TargetPitchHz, S.SidetoneVolumePct, 0, 0, S.OutputDeviceName, false);
            } catch (...) {
            }
        });
    }

    std::unique_ptr<ISerialKeyLines> own;
    bool ownOpen = false;
    if (!shared) {
        own = FLinesFactory();
        // The path as the operator gave it: device paths are case-sensitive here.
        ownOpen = own && own->Open(portName);
    }
    const auto setLine = [&](TCwSerialLine ALine, bool AHigh) {
        if (ALine == cslNone)
            return;
        try {
            if (shared) {
                if (OnSetSharedSerialLine)
                    OnSetSharedSerialLine(ALine == cslDtr, AHigh);
            } else if (ownOpen) {
                own->SetLine(ALine, AHigh);
            }
        } catch (...) {
        }
    };
    try {
        if (S.SerialPttLine != cslNone) {
            setLine(S.SerialPttLine, true);
            WaitUntil(MonoNowNs() + MsToNs(S.PttLeadInMs));
        }
        // Each edge is placed by adding durations to one start time. With 60 ms elements the edges
        // fall at 60, 120 and 180 ms, even if one wake-up came a little late.
        std::int64_t deadline = MonoNowNs();
        const std::string* token = nullptr;
        for (const TCwKeyTimingElement& e : AElements) {
            if (Aborted())
                break;
            setLine(S.SerialKeyLine, e.KeyDown);
            // The finished element's token goes out after the next edge, so a
            // listener holding the modem's lock delays no edge.
            if (token)
                EmitTxToken(*token);
            token = &e.EmitTokenAfter;
            deadline += MsToNs(e.DurationMs);
            if (!WaitUntil(deadline)) {
                // An element cut short by an abort was not sent in full, so its token is not
                // reported.
                token = nullptr;
                break;
            }
        }
        // The last element may have been a key-down one, so the key is raised before its token is
        // reported and before the tail begins.
        setLine(S.SerialKeyLine, false);
        if (token)
            EmitTxToken(*token);
        if (!Aborted() && S.SerialPttLine != cslNone && S.PttTailMs > 0)
            WaitUntil(MonoNowNs() + MsToNs(S.PttTailMs));
    } catch (...) {
    }
    // Repeated outside the try block, so an exception that skipped the lines above still ends with
    // the key up; the key goes before PTT, so no carrier is cut by the PTT edge.
    setLine(S.SerialKeyLine, false);
    setLine(S.SerialPttLine, false);
    if (own)
        own->Close();
    if (monitor.joinable())
        monitor.join();
}

// Hands the text to the rig piece by piece and lets the computed length of each piece pass before
// the next. An abort stops further pieces; AbortTx calls OnAbortCatCw for what the rig already
// has.
void TCwModemService::SendCatChunks(const QString& AText, const TCwSettings& S)
{
    const QString text = ToCatKeyerText(AText);
    if (text.isEmpty())
        return;
    for (const QString& chunk : SplitCatChunks(text)) {
        if (Aborted())
            return;
        try {
            if (OnSendCatCwChunk)
                OnSendCatCwChunk(chunk, S.TxWpm);
        } catch (...) {
        }
        // Built without Farnsworth spacing and with 50 percent weight, whatever the settings say,
        // as the callback is given nothing but the text and the speed.
        const std::vector<TCwKeyTimingElement> timing = BuildKeyTiming(chunk, S.TxWpm, 0, 50);
        if (S.MonitorSidetoneOnTx && S.SidetoneVolumePct > 0) {
            // The monitor tone doubles as the pacing: it lasts as long as the piece and reports
            // the tokens, which the loop below does when there is no monitor.
            PlayToneSchedule(timing, false, S.TargetPitchHz, S.SidetoneVolumePct, 0, 0, S.OutputDeviceName, true);
        } else {
            std::int64_t deadline = MonoNowNs();
            for (const TCwKeyTimingElement& e : timing) {
                deadline += MsToNs(e.DurationMs);
                if (!WaitUntil(deadline))
                    return;
                EmitTxToken(e.EmitTokenAfter);
            }
        }
    }
}

} // namespace Service::CWModem

#include "Service.SdrUsbDrivers.h"

#include "Model.Numbers.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace Service::SdrUsbDrivers {

using namespace Model::Sdr;
using Api::OpenSourceSdr::AnsiToTrimmedText;
using Model::Numbers::ClampLo;
using Model::Numbers::RoundHalfEven;

// Reads the number after the last colon, so "RTLSDR:2" gives 2. An id without a colon or with an
// unreadable number gives 0, the first device. A negative number comes back as it is, so a caller
// that needs a lower limit sets its own.
std::int32_t ParseSdrDeviceIndex(const QString& ADeviceId)
{
    const qsizetype colon = ADeviceId.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        return 0;
    bool ok = false;
    const int v = ADeviceId.mid(colon + 1).toInt(&ok);
    return ok ? v : 0;
}

// The prefix is matched without regard to case, and an id that lacks it is returned whole, so a
// bare serial or argument string works as a device id too.
QString StripSdrIdPrefix(const QString& ADeviceId, const QString& APrefix)
{
    if (ADeviceId.startsWith(APrefix, Qt::CaseInsensitive))
        return ADeviceId.mid(APrefix.size());
    return ADeviceId;
}

// ---------------------------------------------------------------- shared pattern

TSdrUsbDriverBase::TSdrUsbDriverBase(std::size_t AScratchFloats, Base::Clock::TMsClock AClock)
    : FScratchIq(AScratchFloats), FClock(std::move(AClock))
{
}

// Runs on the streaming thread. The sink is copied as a shared pointer under the lock and called
// after it, so the sink may take locks of its own, and replacing it meanwhile does not destroy the
// function being run. The sink reads FScratchIq after the lock is gone, so only one thread may
// deliver blocks at a time.
void TSdrUsbDriverBase::DeliverFloatBlock(const float* ASrc, int APairs) noexcept
{
    // Blocks that still arrive after a stop was asked for are dropped here, before the clock and
    // the sink see them.
    if (FStopping.load(std::memory_order_acquire) || !ASrc || APairs <= 0)
        return;
    std::shared_ptr<const TSdrIqPushProc> sink;
    const float* out = ASrc;
    {
        std::lock_guard lock(FLock);
        // Stamped even when no sink is set: the stall check watches the device, not the consumer.
        FLastPacketTick = Now();
        sink = FIqSink;
        // The source belongs to the library or the read loop and is const, so the swap is written
        // to a copy. Without a swap the block goes on uncopied.
        if (FSwapIQ) {
            // Two floats per pair: 8192 pairs need 16384 values. A block longer than the size
            // given at construction grows the buffer, which then stays that large, so later blocks
            // of that size do not allocate.
            if (FScratchIq.size() < std::size_t(APairs) * 2)
                FScratchIq.resize(std::size_t(APairs) * 2);
            CopyFloatIq(ASrc, APairs, true, FScratchIq.data());
            out = FScratchIq.data();
        }
    }
    // Both tests are needed: the pointer is null while no sink is set, and the function it holds
    // could be empty.
    if (sink && *sink)
        (*sink)(out, APairs);
}

// Takes effect from the next block; the lock keeps the flag from changing while a block is being
// copied.
void TSdrUsbDriverBase::SetSwapIQ(bool ASwap)
{
    std::lock_guard lock(FLock);
    FSwapIQ = ASwap;
}

// An empty function is stored as a null pointer, which is the same state ClearSink leaves.
void TSdrUsbDriverBase::SetSink(TSdrIqPushProc ASink)
{
    // Built before the lock is taken, so the allocation is not made under it. Being declared
    // before the lock, it is also destroyed after it, and by then it holds the former sink.
    auto sink = ASink ? std::make_shared<const TSdrIqPushProc>(std::move(ASink)) : nullptr;
    std::lock_guard lock(FLock);
    FIqSink.swap(sink);
}

// A block that has already copied the pointer may still call the old sink after this returns.
// Whoever needs the sink to be finished must end the stream first, as the StopAndClose methods do.
void TSdrUsbDriverBase::ClearSink()
{
    std::shared_ptr<const TSdrIqPushProc> old;
    std::lock_guard lock(FLock);
    // Released after the lock: its captures may own anything.
    old.swap(FIqSink);
}

// Restarts the stall timer without a block. The opening sequence uses it so that the first block
// gets the full limit to arrive.
void TSdrUsbDriverBase::MarkPacketNow()
{
    const std::uint64_t now = Now();
    std::lock_guard lock(FLock);
    FLastPacketTick = now;
}

// Called once the device is open and before the stream starts, so the first block already finds
// its sink and swap setting. FailStart or StopAndClose undoes it.
void TSdrUsbDriverBase::MarkOpened(TSdrIqPushProc ASink, bool ASwapIQ)
{
    FOpen.store(true, std::memory_order_release);
    SetSink(std::move(ASink));
    SetSwapIQ(ASwapIQ);
}

// The set-up shared by drivers that need nothing between these steps; it runs the driver's own
// versions of the three calls. The gain is set as for receiving.
void TSdrUsbDriverBase::ApplyOpeningSetUp(const TSdrAdapterConfig& AAdapterCfg, std::int64_t AHardwareCenterHz,
                                          std::int32_t AGainPresetIdx)
{
    ApplyAdapterLiveOptions(AAdapterCfg);
    RetuneHardware(AHardwareCenterHz);
    ApplyGainPreset(AGainPresetIdx, false);
    // Stamped last, so the time taken by slow set-up calls does not count towards the stall limit.
    MarkPacketNow();
}

// Returns false so that a failed start can end with one return statement. The caller must have
// stopped and closed the device and cleared its handle already, since only the base's state is
// reset here.
bool TSdrUsbDriverBase::FailStart(const QString& AText, QString& AErrorMsg)
{
    MarkClosed();
    AErrorMsg = AText;
    return false;
}

// May be repeated: StopAndClose reaches it for a driver that was never opened, where it changes
// nothing.
void TSdrUsbDriverBase::MarkClosed() noexcept
{
    FOpen.store(false, std::memory_order_release);
    ClearSink();
}

// Returns true while the stream is healthy, and also for a closed driver, with the text left
// empty. The limit itself is still healthy: with a limit of 3000, a packet stamped at 10000 passes
// at 13000 and counts as stalled at 13001.
bool TSdrUsbDriverBase::StallHealth(std::uint64_t ALimitMs, const QString& AWarning, QString& AWarningText)
{
    AWarningText.clear();
    if (!FOpen.load(std::memory_order_acquire))
        return true;
    std::uint64_t last, now;
    {
        // The stamp and the clock are read under one lock, so no block can put in a newer stamp
        // between the two reads.
        std::lock_guard lock(FLock);
        last = FLastPacketTick;
        now = Now();
    }
    // The values are unsigned, so subtracting a later stamp would wrap to a huge gap. The first
    // comparison rules that out.
    if (now > last && now - last > ALimitMs) {
        AWarningText = AWarning;
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- RTL-SDR

namespace {

constexpr std::uint32_t kRtlAsyncBuffers = 12;
constexpr std::uint32_t kRtlAsyncBufferBytes = 32768;
// Tuner numbers as librtlsdr's get_tuner_type returns them.
constexpr int kRtlTunerE4000 = 1;
constexpr int kRtlTunerR820T = 5;

QString LoadFailureText(const char* AFileName)
{
    return QString::fromLatin1(AFileName) + QStringLiteral(" could not be loaded.");
}


} // namespace

// The scratch size counts floats: 131072 hold 65536 pairs, four times the 16384 pairs of one read
// block.
TRtlSdrHardwareDriver::TRtlSdrHardwareDriver(std::string ALibraryDir, Base::Clock::TMsClock AClock)
    : TSdrUsbDriverBase(131072, std::move(AClock)),
      FApi(std::make_unique<Api::OpenSourceSdr::TRtlSdrApi>(std::move(ALibraryDir)))
{
}

// The read thread calls into this object, so it must be joined before any member goes. Destroying
// a std::thread that is still joinable would also end the program.
TRtlSdrHardwareDriver::~TRtlSdrHardwareDriver()
{
    StopAndClose();
}

// Lists sticks without opening them. A library that cannot be loaded gives an empty list rather
// than an error; only OpenAndStart reports that case.
std::vector<TSdrEnumeratedDevice> TRtlSdrHardwareDriver::EnumerateDevices(const TSdrAdapterConfig&)
{
    std::vector<TSdrEnumeratedDevice> out;
    if (!FApi->TryLoad())
        return out;
    const std::uint32_t n = FApi->get_device_count();
    for (std::uint32_t i = 0; i < n; ++i) {
        // Zeroed, so that the texts read as empty when the library lacks the query or a call
        // fails; its result is not examined.
        char manufact[256] = {};
        char product[256] = {};
        char serial[256] = {};
        if (FApi->get_device_usb_strings)
            FApi->get_device_usb_strings(i, manufact, product, serial);
        const QString m = AnsiToTrimmedText(manufact);
        const QString p = AnsiToTrimmedText(product);
        const QString s = AnsiToTrimmedText(serial);
        const QString name = FApi->get_device_name ? AnsiToTrimmedText(FApi->get_device_name(i)) : QString();
        const QString mp = m + QLatin1Char(' ') + p;
        QString label;
        // The first match names the stick: two known families by their USB strings, then the raw
        // strings, then the library's own name, and last a number counted from 1. In the first
        // test "Blog" may stand in either string while "V4" must be in the product.
        if (mp.contains(QLatin1String("Blog"), Qt::CaseInsensitive) && p.contains(QLatin1String("V4"), Qt::CaseInsensitive))
            label = QStringLiteral("RTL-SDR Blog V4");
        else if (mp.contains(QLatin1String("Nooelec")) || p.contains(QLatin1String("NESDR")))
            label = (QStringLiteral("Nooelec ") + p).trimmed();
        else if (!m.isEmpty() || !p.isEmpty())
            label = mp.trimmed();
        else if (!name.isEmpty())
            label = name;
        else
            label = QStringLiteral("RTL2832U SDR #%1").arg(i + 1);

        TSdrEnumeratedDevice d;
        // The id is a place in the library's list, not a particular stick, so it can mean another
        // one after devices are plugged in or removed.
        d.DeviceId = QStringLiteral("RTLSDR:%1").arg(i);
        d.DisplayLabel = s.isEmpty() ? label : QStringLiteral("%1 (%2)").arg(label, s);
        d.SerialText = s;
        d.Backend = sbkRtlSdr;
        d.HwIndex = std::int32_t(i);
        d.IsSimulated = false;
        d.SubTag = mp;
        out.push_back(std::move(d));
    }
    return out;
}

// The tuner is known only once OpenAndStart has asked for it. StopAndClose does not reset it, so
// the answer after closing still describes the last stick opened.
TSdrDriverCapabilities TRtlSdrHardwareDriver::GetCapabilities(const QString&)
{
    TSdrDriverCapabilities caps = TSdrDriverCapabilities::CreateDefault(sbkRtlSdr);
    if (FTunerType == kRtlTunerE4000) {
        // The upper frequency equals the limit RetuneHardware applies. The E4000 mixes straight to
        // zero frequency, which leaves a DC spike at the centre, hence the request for an offset.
        caps.FamilyBadge = QStringLiteral("NOOELEC XTR");
        caps.MaxFreqHz = 2200000000;
        caps.NeedsLoOffsetAvoidDc = true;
    }
    return caps;
}

// Picks the smallest of three rates for the span. The comparisons are strict, so 1800000 Hz still
// gets 2048000 and one hertz more gets 2400000. There is no failing case.
bool TRtlSdrHardwareDriver::ChooseSampleRateForSpan(const QString&, double ADesiredSpanHz, std::int32_t,
                                                    double& AActualRateHz, std::int32_t& ADecim)
{
    const double f = ADesiredSpanHz > 1800000 ? 2400000 : ADesiredSpanHz > 1150000 ? 2048000 : 1024000;
    AActualRateHz = f;
    ADecim = SdrSpanFitDecimation(f, ADesiredSpanHz, 1.15, 16);
    return true;
}

// The read call blocks for the whole run, so this driver starts a thread of its own for it, after
// the set-up is complete. The decimation argument is not used here.
bool TRtlSdrHardwareDriver::OpenAndStart(const QString& ADeviceId, std::int64_t AHardwareCenterHz,
                                         double ASampleRateHz, std::int32_t, std::int32_t AGainPresetIdx,
                                         std::int32_t APortIdx, const TSdrAdapterConfig& AAdapterCfg,
                                         TSdrIqPushProc AIqSink, QString& AErrorMsg)
{
    AErrorMsg.clear();
    // An earlier session must be gone first: its thread uses the old handle, and assigning to a
    // thread that is still joinable would end the program.
    StopAndClose();
    if (!FApi->TryLoad()) {
        AErrorMsg = LoadFailureText(Api::OpenSourceSdr::kRtlSdrFileName);
        return false;
    }
    // A negative index is raised to 0 because it is cast to unsigned next; −1 would otherwise turn
    // into 4294967295.
    const std::int32_t index = std::max(0, ParseSdrDeviceIndex(ADeviceId));
    rtlsdr_dev_t* dev = nullptr;
    if (FApi->open(&dev, std::uint32_t(index)) != 0 || !dev) {
        // Linux: access to the stick is granted by the rtl-sdr package's udev rule.
        AErrorMsg = QStringLiteral("RTL-SDR open failed (verify udev rule 60-librtlsdr0.rules if needed).");
        return false;
    }
    FDev = dev;
    MarkOpened(std::move(AIqSink), AAdapterCfg.SwapIQ);
    // No mode has this number, so the first ApplyDirectSamplingMode after an open is not skipped
    // as a repeat.
    FDirectMode = -1;
    // Stands when the library has no tuner query.
    FTunerType = kRtlTunerR820T;
    if (FApi->get_tuner_type)
        FTunerType = int(FApi->get_tuner_type(FDev));
    // Turns off the demodulator chip's digital AGC. The tuner's gain is a separate setting, which
    // ApplyGainPreset makes.
    if (FApi->set_agc_mode)
        FApi->set_agc_mode(FDev, 0);
    if (FTunerType == kRtlTunerE4000 && FApi->set_offset_tuning)
        FApi->set_offset_tuning(FDev, 1);
    // Gains of an earlier stick must not be used with this one. While the table is empty,
    // ApplyGainPreset falls back to automatic gain.
    FGainsTenthsDb.clear();
    if (FApi->get_tuner_gains) {
        // With a null buffer the call returns just the number of steps; the second call fills the
        // table, in tenths of a dB.
        const int n = FApi->get_tuner_gains(FDev, nullptr);
        if (n > 0) {
            FGainsTenthsDb.assign(std::size_t(n), 0);
            FApi->get_tuner_gains(FDev, FGainsTenthsDb.data());
        }
    }
    // Rounded to whole hertz and limited before the cast to 32 bits, so a request of 3000000 is
    // sent as 2560000.
    if (FApi->set_sample_rate)
        FApi->set_sample_rate(FDev, std::uint32_t(ClampLo<std::int64_t>(RoundHalfEven(ASampleRateHz), 250000, 2560000)));
    // Zero lets librtlsdr choose the tuner bandwidth to suit the sample rate, so this follows the
    // rate.
    if (FApi->set_tuner_bandwidth)
        FApi->set_tuner_bandwidth(FDev, 0);
    // The sampling mode decides whether the signal comes through the tuner or straight into the
    // converter, so it is settled before tuning and gain.
    ApplyDirectSamplingMode(APortIdx, AAdapterCfg);
    ApplyAdapterLiveOptions(AAdapterCfg);
    RetuneHardware(AHardwareCenterHz);
    ApplyGainPreset(AGainPresetIdx, false);
    // librtlsdr needs its buffers reset before the first read of a session.
    if (FApi->reset_buffer)
        FApi->reset_buffer(FDev);
    // Cleared only now, after StopAndClose raised it above; from here on blocks are let through.
    FStopping.store(false, std::memory_order_release);
    MarkPacketNow();
    // Must be false before the thread exists. A true left from the last run would make
    // StopAndClose give up repeating its cancel, and the join could then wait for ever.
    FReadDone.store(false, std::memory_order_release);
    // The thread gets copies of the function and the handle and so does not read those members
    // while another thread may change them.
    auto readAsync = FApi->read_async;
    FReadThread = std::thread([this, readAsync, dev] {
        // Blocks until cancelled; its result is not examined (a read that ends at
        // once shows up as a stalled stream).
        readAsync(dev, &TRtlSdrHardwareDriver::RtlSdrReadCallback, this, kRtlAsyncBuffers, kRtlAsyncBufferBytes);
        // Tells StopAndClose that the read has ended and no further cancel is needed.
        FReadDone.store(true, std::memory_order_release);
    });
    return true;
}

// The order is stop flag, cancel, join, close: closing earlier would take the handle from under a
// running read. The sink must not call this, since the read thread would then wait for itself.
void TRtlSdrHardwareDriver::StopAndClose() noexcept
{
    FStopping.store(true, std::memory_order_release);
    const auto cancel = FApi->cancel_async;
    if (FDev && cancel)
        cancel(FDev);
    // Moved into a local, which leaves FReadThread empty and ready for the next start.
    std::thread reader = std::move(FReadThread);
    if (reader.joinable()) {
        // A cancel that lands before the read has begun finds nothing running and
        // is lost, and the read would then block for ever: ask again until it ends.
        while (FDev && cancel && !FReadDone.load(std::memory_order_acquire)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // Checked again after the pause, so that a read which ended in the meantime is not
            // sent another cancel.
            if (!FReadDone.load(std::memory_order_acquire))
                cancel(FDev);
        }
        reader.join();
    }
    // The antenna supply is switched off while the handle is still valid, so that no voltage stays
    // on the line after closing.
    if (FDev) {
        if (FApi->set_bias_tee)
            FApi->set_bias_tee(FDev, 0);
        if (FApi->close)
            FApi->close(FDev);
        FDev = nullptr;
    }
    MarkClosed();
}

// Does nothing while closed. Frequencies outside 100 kHz to 2.2 GHz are moved to the nearer end,
// which also keeps the value within 32 bits: 50000 becomes 100000.
void TRtlSdrHardwareDriver::RetuneHardware(std::int64_t AHardwareCenterHz)
{
    if (!FDev || !FApi->set_center_freq)
        return;
    FApi->set_center_freq(FDev, std::uint32_t(ClampLo<std::int64_t>(AHardwareCenterHz, 100000, 2200000000)));
}

// Presets are places in the stick's own gain table, so they adapt to its length. With 29 steps,
// preset 1 takes step 28, preset 2 takes 29 × 62 / 100 = 17, preset 3 takes 11 and any other but 0
// takes 29 / 6 = 4. Preset 0 is automatic gain.
void TRtlSdrHardwareDriver::ApplyGainPreset(std::int32_t AGainPresetIdx, bool AIsTransmitting)
{
    if (!FDev)
        return;
    const int n = int(FGainsTenthsDb.size());
    // 1 is manual and 0 automatic. librtlsdr applies a gain step only in manual mode, so the mode
    // is set before the gain.
    const auto setMode = [&](int AManual) {
        if (FApi->set_tuner_gain_mode)
            FApi->set_tuner_gain_mode(FDev, AManual);
    };
    const auto setGain = [&](int AStep) {
        if (FApi->set_tuner_gain)
            FApi->set_tuner_gain(FDev, FGainsTenthsDb[std::size_t(AStep)]);
    };
    // Transmitting overrides the preset: the first step of the table, the lowest gain, keeps the
    // station's own signal from driving the tuner hard.
    if (AIsTransmitting) {
        setMode(1);
        if (n > 0)
            setGain(0);
        return;
    }
    if (AGainPresetIdx == 0 || n == 0) {
        setMode(0);
        return;
    }
    int k;
    switch (AGainPresetIdx) {
    case 1: k = n - 1; break;
    case 2: k = n * 62 / 100; break;
    case 3: k = n * 38 / 100; break;
    default: k = n / 6; break;
    }
    setMode(1);
    setGain(ClampLo(k, 0, n - 1));
}

void TRtlSdrHardwareDriver::ApplyPortSelection(std::int32_t APortIdx)
{
    ApplyDirectSamplingMode(APortIdx, TSdrAdapterConfig::CreateDefault());
}

// Ports 1 and 2 force the mode of the same number, whatever the configuration says; with any other
// port the configuration decides.
void TRtlSdrHardwareDriver::ApplyDirectSamplingMode(std::int32_t APortIdx, const TSdrAdapterConfig& ACfg)
{
    if (!FDev)
        return;
    const int mode = APortIdx == 1 ? 1 : APortIdx == 2 ? 2 : int(ACfg.RtlDirectSampling);
    // FDirectMode holds the last mode applied, so a repeated choice sends nothing to the stick.
    if (mode == FDirectMode)
        return;
    if (FApi->set_direct_sampling)
        FApi->set_direct_sampling(FDev, mode);
    FDirectMode = mode;
}

// Called at the opening and for changes during a run. The swap flag lives in the base, so it is
// stored even while no stick is open.
void TRtlSdrHardwareDriver::ApplyAdapterLiveOptions(const TSdrAdapterConfig& AAdapterCfg)
{
    SetSwapIQ(AAdapterCfg.SwapIQ);
    if (!FDev)
        return;
    if (FApi->set_freq_correction)
        FApi->set_freq_correction(FDev, AAdapterCfg.PpmCorrection);
    if (FApi->set_bias_tee)
        FApi->set_bias_tee(FDev, AAdapterCfg.BiasTeeEnabled ? 1 : 0);
}

bool TRtlSdrHardwareDriver::GetStreamHealth(QString& AWarningText)
{
    return StallHealth(kSdrUsbStallLimitMs, QStringLiteral("RTL-SDR USB STREAM STALLED - CHECK USB PORT"),
                       AWarningText);
}

// Two bytes make one pair, so 32768 bytes give 16384 pairs; an odd last byte is dropped.
void TRtlSdrHardwareDriver::HandleAsyncBuffer(const unsigned char* ABuf, std::uint32_t ALen) noexcept
{
    DeliverBlock(ABuf, int(ALen / 2), &ConvertU8IqToFloat);
}

// The context is the driver given to read_async. StopAndClose joins the read before the object
// goes, which keeps the pointer valid here. A single byte holds no full pair.
void TRtlSdrHardwareDriver::RtlSdrReadCallback(unsigned char* ABuf, std::uint32_t ALen, void* AContext)
{
    if (!AContext || !ABuf || ALen <= 1)
        return;
    static_cast<TRtlSdrHardwareDriver*>(AContext)->HandleAsyncBuffer(ABuf, ALen);
}

// ---------------------------------------------------------------- HackRF

namespace {

// Frees a libhackrf device list however the scope is left.
struct THackRfListGuard
{
    // A reference, so the guard must not outlive the API object. A null list is allowed and frees
    // nothing.
    const Api::OpenSourceSdr::THackRfRxApi& Api;
    hackrf_device_list_t* List;
    ~THackRfListGuard()
    {
        if (List && Api.device_list_free)
            Api.device_list_free(List);
    }
};

} // namespace

// One libhackrf transfer of 262144 bytes holds 131072 pairs, which as floats fill this scratch
// buffer exactly.
THackRfHardwareDriver::THackRfHardwareDriver(std::string ALibraryDir, Base::Clock::TMsClock AClock)
    : TSdrUsbDriverBase(262144, std::move(AClock)),
      FApi(std::make_unique<Api::OpenSourceSdr::THackRfRxApi>(std::move(ALibraryDir)))
{
}

THackRfHardwareDriver::~THackRfHardwareDriver()
{
    StopAndClose();
}

std::vector<TSdrEnumeratedDevice> THackRfHardwareDriver::EnumerateDevices(const TSdrAdapterConfig&)
{
    std::vector<TSdrEnumeratedDevice> out;
    if (!FApi->TryLoad())
        return out;
    // Held by the guard from the start, so the early return for an empty list frees it as well.
    const THackRfListGuard list{*FApi, FApi->device_list()};
    if (!list.List || list.List->devicecount < 1)
        return out;
    for (int i = 0; i < list.List->devicecount; ++i) {
        QString serial;
        if (list.List->serial_numbers)
            serial = AnsiToTrimmedText(list.List->serial_numbers[i]);
        // Long serials are cut to their last 16 characters for display. The device id uses the
        // list position, so nothing is looked up by the shortened text.
        if (serial.size() > 16)
            serial = serial.right(16);
        TSdrEnumeratedDevice d;
        d.DeviceId = QStringLiteral("HACKRF:%1").arg(i);
        d.SerialText = serial;
        d.DisplayLabel = serial.isEmpty() ? QStringLiteral("HackRF One [RX-ONLY] #%1").arg(i + 1)
                                          : QStringLiteral("HackRF One [RX-ONLY] (%1)").arg(serial);
        d.Backend = sbkHackRf;
        d.HwIndex = i;
        d.IsSimulated = false;
        out.push_back(std::move(d));
    }
    return out;
}

TSdrDriverCapabilities THackRfHardwareDriver::GetCapabilities(const QString&)
{
    return TSdrDriverCapabilities::CreateDefault(sbkHackRf);
}

// The span asks for a rate and the port caps it. A 10 MHz span asks for 16000000: port 2 grants
// it, port 1 cuts it to 4000000 and the default port to 8000000.
bool THackRfHardwareDriver::ChooseSampleRateForSpan(const QString&, double ADesiredSpanHz, std::int32_t APortIdx,
                                                    double& AActualRateHz, std::int32_t& ADecim)
{
    double ceiling;
    switch (APortIdx) {
    case 1: ceiling = 4000000; break;
    case 2: ceiling = 16000000; break;
    case 3: ceiling = 20000000; break;
    default: ceiling = 8000000; break;
    }
    const double forSpan = ADesiredSpanHz > 8000000 ? 16000000 : ADesiredSpanHz > 3600000 ? 8000000 : 4000000;
    const double f = std::max(std::min(ceiling, forSpan), 2000000.0);
    AActualRateHz = f;
    ADecim = SdrSpanFitDecimation(f, ADesiredSpanHz, 1.15, 32);
    return true;
}

// Opens by list position with a fallback to the first device. The stream runs on libhackrf's own
// thread, so set-up must be complete before start_rx.
bool THackRfHardwareDriver::OpenAndStart(const QString& ADeviceId, std::int64_t AHardwareCenterHz,
                                         double ASampleRateHz, std::int32_t, std::int32_t AGainPresetIdx,
                                         std::int32_t, const TSdrAdapterConfig& AAdapterCfg,
                                         TSdrIqPushProc AIqSink, QString& AErrorMsg)
{
    AErrorMsg.clear();
    StopAndClose();
    if (!FApi->TryLoad()) {
        AErrorMsg = LoadFailureText(Api::OpenSourceSdr::kHackRfFileName);
        return false;
    }
    const std::int32_t index = ParseSdrDeviceIndex(ADeviceId);
    // Starts as a failure, so skipping the list open because of a bad index or a missing function
    // leads to the fallback below.
    int result = -1;
    hackrf_device* dev = nullptr;
    {
        // The list is needed only until the device is open; the inner block frees it before the
        // rest of the set-up.
        const THackRfListGuard list{*FApi, FApi->device_list()};
        if (list.List && index >= 0 && index < list.List->devicecount && FApi->device_list_open)
            result = FApi->device_list_open(list.List, index, &dev);
    }
    if (result != 0 || !dev) {
        // An index that is gone, or a list open that failed: the first HackRF.
        dev = nullptr;
        if (!FApi->open || FApi->open(&dev) != 0 || !dev) {
            AErrorMsg = QStringLiteral("HackRF One open failed.");
            return false;
        }
    }
    FDev = dev;
    MarkOpened(std::move(AIqSink), AAdapterCfg.SwapIQ);
    // Cleared before start_rx, because blocks may arrive before that call has returned.
    FStopping.store(false, std::memory_order_release);
    if (FApi->set_amp_enable)
        FApi->set_amp_enable(FDev, 0);
    if (FApi->set_sample_rate)
        FApi->set_sample_rate(FDev, std::clamp(ASampleRateHz, 2000000.0, 20000000.0));
    // The filter follows the request itself, not the clamped rate.
    auto filterHz = std::uint32_t(std::max<std::int64_t>(0, RoundHalfEven(0.75 * ASampleRateHz)));
    // The library turns the wish into a width the device has: a rate of 8000000 asks for 6000000.
    // The filter is set after the rate because libhackrf picks a filter of its own whenever the
    // rate is set.
    if (FApi->compute_baseband_filter_bw)
        filterHz = FApi->compute_baseband_filter_bw(filterHz);
    if (FApi->set_baseband_filter_bandwidth)
        FApi->set_baseband_filter_bandwidth(FDev, filterHz);
    ApplyOpeningSetUp(AAdapterCfg, AHardwareCenterHz, AGainPresetIdx);
    // The driver itself goes along as the context, which comes back as rx_ctx in every transfer.
    if (FApi->start_rx(FDev, &THackRfHardwareDriver::HackRfRxCallback, this) != 0) {
        // Raised again so that a block from a half-started stream is dropped while the device
        // closes.
        FStopping.store(true, std::memory_order_release);
        if (FApi->close)
            FApi->close(FDev);
        FDev = nullptr;
        return FailStart(QStringLiteral("HackRF start_rx failed."), AErrorMsg);
    }
    return true;
}

// The flag goes up first, so blocks that arrive during the shutdown are dropped. The amplifier and
// antenna supply are switched off while the handle is still open.
void THackRfHardwareDriver::StopAndClose() noexcept
{
    FStopping.store(true, std::memory_order_release);
    if (FDev) {
        if (FApi->set_amp_enable)
            FApi->set_amp_enable(FDev, 0);
        if (FApi->set_antenna_enable)
            FApi->set_antenna_enable(FDev, 0);
        if (FApi->stop_rx)
            FApi->stop_rx(FDev);
        // Waits for the library's thread, so no block arrives after this.
        if (FApi->close)
            FApi->close(FDev);
        FDev = nullptr;
    }
    MarkClosed();
}

// Limited to 1 MHz to 6 GHz before the cast to unsigned, so a negative frequency cannot turn into
// a huge one.
void THackRfHardwareDriver::RetuneHardware(std::int64_t AHardwareCenterHz)
{
    if (!FDev || !FApi->set_freq)
        return;
    FApi->set_freq(FDev, std::uint64_t(ClampLo<std::int64_t>(AHardwareCenterHz, 1000000, 6000000000)));
}

// Sets two gain stages by preset and keeps the RF amplifier off throughout. Transmitting overrides
// the preset with nearly no gain.
void THackRfHardwareDriver::ApplyGainPreset(std::int32_t AGainPresetIdx, bool AIsTransmitting)
{
    if (!FDev)
        return;
    // In dB. The LNA moves in steps of 8 and the VGA in steps of 2, so new values should be
    // multiples of these. Preset 1 adds up to 62 dB, preset 4 to 10 and transmitting to 4.
    std::uint32_t lna, vga;
    if (AIsTransmitting) {
        lna = 0;
        vga = 4;
    } else {
        switch (AGainPresetIdx) {
        case 1: lna = 32; vga = 30; break;
        case 2: lna = 24; vga = 22; break;
        case 3: lna = 16; vga = 16; break;
        case 4: lna = 0; vga = 10; break;
        default: lna = 24; vga = 20; break;
        }
    }
    if (FApi->set_amp_enable)
        FApi->set_amp_enable(FDev, 0);
    if (FApi->set_lna_gain)
        FApi->set_lna_gain(FDev, lna);
    if (FApi->set_vga_gain)
        FApi->set_vga_gain(FDev, vga);
}

void THackRfHardwareDriver::ApplyAdapterLiveOptions(const TSdrAdapterConfig& AAdapterCfg)
{
    SetSwapIQ(AAdapterCfg.SwapIQ);
    if (FDev && FApi->set_antenna_enable)
        FApi->set_antenna_enable(FDev, AAdapterCfg.BiasTeeEnabled ? 1 : 0);
}

bool THackRfHardwareDriver::GetStreamHealth(QString& AWarningText)
{
    return StallHealth(kSdrUsbStallLimitMs, QStringLiteral("HACKRF USB STREAM LOST"), AWarningText);
}

// The length is in bytes, two to a pair. libhackrf types the buffer as unsigned although the
// samples are signed, hence the cast; without it negative values would be read as large positive
// ones.
void THackRfHardwareDriver::HandleTransfer(const hackrf_transfer& ATransfer) noexcept
{
    if (!ATransfer.buffer || ATransfer.valid_length < 2)
        return;
    DeliverBlock(reinterpret_cast<const std::int8_t*>(ATransfer.buffer), ATransfer.valid_length / 2,
                 &ConvertS8IqToFloat);
}

int THackRfHardwareDriver::HackRfRxCallback(hackrf_transfer* ATransfer)
{
    if (ATransfer && ATransfer->rx_ctx)
        static_cast<THackRfHardwareDriver*>(ATransfer->rx_ctx)->HandleTransfer(*ATransfer);
    // Zero tells libhackrf to go on streaming, so an unusable transfer does not end the run.
    return 0;
}

// ---------------------------------------------------------------- Airspy HF+ and R2

namespace {

// Upper limits for the fixed serial array and for a rate count that a library reports.
constexpr int kAirspyMaxDevices = 16;
constexpr int kAirspyMaxRates = 16;

// Sixteen upper-case hexadecimal digits.
QString SerialHex(std::uint64_t ASerial)
{
    // The padding gives ids a fixed width: 0x1A2B becomes "0000000000001A2B", which ParseSerial
    // reads back to the same number.
    return QString::number(ASerial, 16).toUpper().rightJustified(16, QLatin1Char('0'));
}

// The serial after APrefix as hexadecimal; 0 (the first device) when unreadable.
std::uint64_t ParseSerial(const QString& ADeviceId, const QString& APrefix)
{
    bool ok = false;
    const std::uint64_t v = StripSdrIdPrefix(ADeviceId, APrefix).trimmed().toULongLong(&ok, 16);
    return ok ? v : 0;
}

// Shared by both Airspy drivers, whose libraries list devices as serial numbers. An id built from
// the serial stays with the device when others are plugged in or removed, unlike an id built from
// a list position.
template <class TList>
std::vector<TSdrEnumeratedDevice> EnumerateBySerial(TList AList, const QString& AIdPrefix, const QString& ALabel,
                                                    TSdrBackendKind AKind)
{
    std::vector<TSdrEnumeratedDevice> out;
    std::uint64_t serials[kAirspyMaxDevices] = {};
    // Limited to the array's length, so a larger reported count is never read past its end. A
    // negative result, which means an error, runs the loop zero times.
    const int n = std::min(AList(serials, kAirspyMaxDevices), kAirspyMaxDevices);
    for (int i = 0; i < n; ++i) {
        TSdrEnumeratedDevice d;
        d.SerialText = SerialHex(serials[i]);
        d.DeviceId = AIdPrefix + d.SerialText;
        d.DisplayLabel = ALabel.arg(d.SerialText);
        d.Backend = AKind;
        d.HwIndex = i;
        d.IsSimulated = false;
        out.push_back(std::move(d));
    }
    return out;
}

// The device's rate list through AGet (buffer, length; length 0 asks for the
// count); empty when it cannot be read or is not 1..16 long.
template <class TGet>
std::vector<std::uint32_t> ReadRateList(TGet AGet)
{
    // With length 0 the library writes the number of rates into the first element of the buffer,
    // so the address of a single integer will do.
    std::uint32_t count = 0;
    // Checked before the vector is sized, so a nonsense count cannot cause a huge allocation.
    // Callers take the empty list as a sign to use the requested rate itself.
    if (AGet(&count, 0) != 0 || count < 1 || count > kAirspyMaxRates)
        return {};
    std::vector<std::uint32_t> rates(count, 0);
    if (AGet(rates.data(), count) != 0)
        return {};
    return rates;
}

} // namespace

// Airspy HF+ ---------------------------------------------------------------

TAirspyHfHardwareDriver::TAirspyHfHardwareDriver(std::string ALibraryDir, Base::Clock::TMsClock AClock)
    : TSdrUsbDriverBase(65536, std::move(AClock)),
      FApi(std::make_unique<Api::OpenSourceSdr::TAirspyHfApi>(std::move(ALibraryDir)))
{
}

TAirspyHfHardwareDriver::~TAirspyHfHardwareDriver()
{
    StopAndClose();
}

std::vector<TSdrEnumeratedDevice> TAirspyHfHardwareDriver::EnumerateDevices(const TSdrAdapterConfig&)
{
    if (!FApi->TryLoad())
        return {};
    return EnumerateBySerial([this](std::uint64_t* AList, int ACount) { return FApi->list_devices(AList, ACount); },
                             QStringLiteral("AIRSPYHF:"), QStringLiteral("Airspy HF+ Discovery (%1)"), sbkAirspyHf);
}

TSdrDriverCapabilities TAirspyHfHardwareDriver::GetCapabilities(const QString&)
{
    return TSdrDriverCapabilities::CreateDefault(sbkAirspyHf);
}

// The limits leave the rate about 13 % above the span: 384000 / 340000 and 192000 / 170000 are
// both 1.13. A span of exactly 340000 still gets 384000.
bool TAirspyHfHardwareDriver::ChooseSampleRateForSpan(const QString&, double ADesiredSpanHz, std::int32_t,
                                                      double& AActualRateHz, std::int32_t& ADecim)
{
    const double f = ADesiredSpanHz > 340000 ? 768000 : ADesiredSpanHz > 170000 ? 384000 : 192000;
    AActualRateHz = f;
    ADecim = SdrSpanFitDecimation(f, ADesiredSpanHz, 1.12, 8);
    return true;
}

// The library's thread delivers floats already, so nothing is converted on the way. The order
// follows the other drivers: sink first, then rate and set-up, streaming last.
bool TAirspyHfHardwareDriver::OpenAndStart(const QString& ADeviceId, std::int64_t AHardwareCenterHz,
                                           double ASampleRateHz, std::int32_t, std::int32_t AGainPresetIdx,
                                           std::int32_t, const TSdrAdapterConfig& AAdapterCfg,
                                           TSdrIqPushProc AIqSink, QString& AErrorMsg)
{
    AErrorMsg.clear();
    StopAndClose();
    if (!FApi->TryLoad()) {
        AErrorMsg = LoadFailureText(Api::OpenSourceSdr::kAirspyHfFileName);
        return false;
    }
    const std::uint64_t serial = ParseSerial(ADeviceId, QStringLiteral("AIRSPYHF:"));
    airspyhf_device_t* dev = nullptr;
    // A serial of 0 means no particular device was named, so the first one is opened. A library
    // without that call counts as a failed open.
    const int rc = serial != 0 ? FApi->open_sn(&dev, serial) : FApi->open ? FApi->open(&dev) : -1;
    if (rc != 0 || !dev) {
        AErrorMsg = QStringLiteral("Airspy HF+ open failed.");
        return false;
    }
    FDev = dev;
    MarkOpened(std::move(AIqSink), AAdapterCfg.SwapIQ);
    // The library's own IQ correction.
    if (FApi->set_lib_dsp)
        FApi->set_lib_dsp(FDev, 1);
    // The smallest listed rate at or above 90 % of the request, not above the
    // first listed one.
    std::int64_t rate = RoundHalfEven(ASampleRateHz);
    if (FApi->get_samplerates) {
        const auto rates = ReadRateList(
            [this](std::uint32_t* ABuf, std::uint32_t ALen) { return FApi->get_samplerates(FDev, ABuf, ALen); });
        // With 768000, 384000 and 192000 listed, a request of 384000 has a floor of 345600: the
        // search starts at 768000, moves to 384000 and rejects 192000. When no rate reaches the
        // floor, as with a request of 1000000, the first one listed stays.
        if (!rates.empty()) {
            const std::int64_t floor = RoundHalfEven(0.9 * ASampleRateHz);
            rate = rates.front();
            for (const std::uint32_t r : rates)
                if (std::int64_t(r) >= floor && std::int64_t(r) <= rate)
                    rate = r;
        }
    }
    if (FApi->set_samplerate)
        FApi->set_samplerate(FDev, std::uint32_t(std::max<std::int64_t>(0, rate)));
    ApplyOpeningSetUp(AAdapterCfg, AHardwareCenterHz, AGainPresetIdx);
    // A failed start closes the device here, since FailStart does not know the handle.
    if (FApi->start(FDev, &TAirspyHfHardwareDriver::StreamCallback, this) != 0) {
        if (FApi->close)
            FApi->close(FDev);
        FDev = nullptr;
        return FailStart(QStringLiteral("Airspy HF+ streaming start failed."), AErrorMsg);
    }
    return true;
}

void TAirspyHfHardwareDriver::StopAndClose() noexcept
{
    if (FDev) {
        // Ends the library's streaming thread: no callback after it returns.
        if (FApi->stop)
            FApi->stop(FDev);
        if (FApi->close)
            FApi->close(FDev);
        FDev = nullptr;
    }
    MarkClosed();
}

// Held to 9 kHz to 260 MHz, which also fits the 32-bit argument.
void TAirspyHfHardwareDriver::RetuneHardware(std::int64_t AHardwareCenterHz)
{
    if (FDev && FApi->set_freq)
        FApi->set_freq(FDev, std::uint32_t(ClampLo<std::int64_t>(AHardwareCenterHz, 9000, 260000000)));
}

// Turns a preset into up to four calls. Presets 2 and the default leave the gain to the AGC, with
// a low and a high threshold; the others switch it off and fix the preamplifier and attenuator.
void TAirspyHfHardwareDriver::ApplyGainPreset(std::int32_t AGainPresetIdx, bool AIsTransmitting)
{
    if (!FDev)
        return;
    // −1: that call is not made.
    int agc, threshold = -1, lna = -1, att = -1;
    // The attenuator counts in steps of 6 dB: 8 is its maximum of 48 dB, used while transmitting,
    // and presets 3 and 4 give 12 and 36 dB.
    if (AIsTransmitting) {
        agc = 0; lna = 0; att = 8;
    } else {
        switch (AGainPresetIdx) {
        case 1: agc = 0; lna = 1; att = 0; break;
        case 2: agc = 1; threshold = 0; lna = 1; break;
        case 3: agc = 0; lna = 0; att = 2; break;
        case 4: agc = 0; lna = 0; att = 6; break;
        default: agc = 1; threshold = 1; break;
        }
    }
    // The AGC is switched first, because the fixed attenuation below is meant for a receiver whose
    // AGC is off.
    if (FApi->set_hf_agc)
        FApi->set_hf_agc(FDev, std::uint8_t(agc));
    if (threshold >= 0 && FApi->set_hf_agc_threshold)
        FApi->set_hf_agc_threshold(FDev, std::uint8_t(threshold));
    if (lna >= 0 && FApi->set_hf_lna)
        FApi->set_hf_lna(FDev, std::uint8_t(lna));
    if (att >= 0 && FApi->set_hf_att)
        FApi->set_hf_att(FDev, std::uint8_t(att));
}

// The setting is in parts per million, so a correction of 2 is sent as 2000.
void TAirspyHfHardwareDriver::ApplyAdapterLiveOptions(const TSdrAdapterConfig& AAdapterCfg)
{
    SetSwapIQ(AAdapterCfg.SwapIQ);
    // Parts per billion.
    if (FDev && FApi->set_calibration)
        FApi->set_calibration(FDev, AAdapterCfg.PpmCorrection * 1000);
}

bool TAirspyHfHardwareDriver::GetStreamHealth(QString& AWarningText)
{
    return StallHealth(kSdrUsbStallLimitMs, QStringLiteral("AIRSPY HF+ USB STREAM LOST"), AWarningText);
}

void TAirspyHfHardwareDriver::HandleTransfer(const airspyhf_transfer_t& ATransfer) noexcept
{
    if (!ATransfer.samples || ATransfer.sample_count <= 0)
        return;
    DeliverFloatBlock(reinterpret_cast<const float*>(ATransfer.samples), ATransfer.sample_count);
}

int TAirspyHfHardwareDriver::StreamCallback(airspyhf_transfer_t* ATransfer)
{
    if (ATransfer && ATransfer->ctx)
        static_cast<TAirspyHfHardwareDriver*>(ATransfer->ctx)->HandleTransfer(*ATransfer);
    // Zero keeps the stream running, also when a transfer was skipped.
    return 0;
}

// Airspy R2 / Mini ---------------------------------------------------------

TAirspyR2HardwareDriver::TAirspyR2HardwareDriver(std::string ALibraryDir, Base::Clock::TMsClock AClock)
    : TSdrUsbDriverBase(131072, std::move(AClock)),
      FApi(std::make_unique<Api::OpenSourceSdr::TAirspyApi>(std::move(ALibraryDir)))
{
}

TAirspyR2HardwareDriver::~TAirspyR2HardwareDriver()
{
    StopAndClose();
}

std::vector<TSdrEnumeratedDevice> TAirspyR2HardwareDriver::EnumerateDevices(const TSdrAdapterConfig&)
{
    if (!FApi->TryLoad())
        return {};
    return EnumerateBySerial([this](std::uint64_t* AList, int ACount) { return FApi->list_devices(AList, ACount); },
                             QStringLiteral("AIRSPY:"), QStringLiteral("Airspy R2 / Mini (%1)"), sbkAirspy);
}

TSdrDriverCapabilities TAirspyR2HardwareDriver::GetCapabilities(const QString&)
{
    return TSdrDriverCapabilities::CreateDefault(sbkAirspy);
}

// Only two rates are used. Port 1 forces the low one even for a wide span; otherwise a span of up
// to 2 MHz gets 2500000 and a wider one 10000000.
bool TAirspyR2HardwareDriver::ChooseSampleRateForSpan(const QString&, double ADesiredSpanHz, std::int32_t APortIdx,
                                                      double& AActualRateHz, std::int32_t& ADecim)
{
    const double f = APortIdx == 1 || ADesiredSpanHz <= 2000000 ? 2500000 : 10000000;
    AActualRateHz = f;
    ADecim = SdrSpanFitDecimation(f, ADesiredSpanHz, 1.15, 16);
    return true;
}

// Like the HF+ start, but the sample format is asked for explicitly and the nearest listed rate is
// taken rather than the next one up.
bool TAirspyR2HardwareDriver::OpenAndStart(const QString& ADeviceId, std::int64_t AHardwareCenterHz,
                                           double ASampleRateHz, std::int32_t, std::int32_t AGainPresetIdx,
                                           std::int32_t, const TSdrAdapterConfig& AAdapterCfg,
                                           TSdrIqPushProc AIqSink, QString& AErrorMsg)
{
    AErrorMsg.clear();
    StopAndClose();
    if (!FApi->TryLoad()) {
        AErrorMsg = LoadFailureText(Api::OpenSourceSdr::kAirspyFileName);
        return false;
    }
    const std::uint64_t serial = ParseSerial(ADeviceId, QStringLiteral("AIRSPY:"));
    airspy_device* dev = nullptr;
    const int rc = serial != 0 ? FApi->open_sn(&dev, serial) : FApi->open ? FApi->open(&dev) : -1;
    if (rc != 0 || !dev) {
        AErrorMsg = QStringLiteral("Airspy R2/Mini open failed.");
        return false;
    }
    FDev = dev;
    MarkOpened(std::move(AIqSink), AAdapterCfg.SwapIQ);
    // Float pairs need no conversion; HandleTransfer also accepts 16-bit pairs.
    if (FApi->set_sample_type)
        FApi->set_sample_type(FDev, AIRSPY_SAMPLE_FLOAT32_IQ);
    // The nearest listed rate; on a tie the earlier one.
    std::int64_t rate = RoundHalfEven(ASampleRateHz);
    if (FApi->get_samplerates) {
        const auto rates = ReadRateList(
            [this](std::uint32_t* ABuf, std::uint32_t ALen) { return FApi->get_samplerates(FDev, ABuf, ALen); });
        // With 10000000 and 2500000 listed, a request of 6000000 lies 4000000 from the first and
        // 3500000 from the second, so 2500000 wins.
        if (!rates.empty()) {
            double best = rates.front();
            for (const std::uint32_t r : rates)
                if (std::abs(best - ASampleRateHz) > std::abs(double(r) - ASampleRateHz))
                    best = r;
            rate = std::int64_t(best);
        }
    }
    if (FApi->set_samplerate)
        FApi->set_samplerate(FDev, std::uint32_t(std::max<std::int64_t>(0, rate)));
    ApplyOpeningSetUp(AAdapterCfg, AHardwareCenterHz, AGainPresetIdx);
    if (FApi->start_rx(FDev, &TAirspyR2HardwareDriver::StreamCallback, this) != 0) {
        if (FApi->close)
            FApi->close(FDev);
        FDev = nullptr;
        return FailStart(QStringLiteral("Airspy R2/Mini RX start failed."), AErrorMsg);
    }
    return true;
}

// The antenna supply goes off first, while the handle is valid, then the stream ends, and only
// then is the device closed.
void TAirspyR2HardwareDriver::StopAndClose() noexcept
{
    if (FDev) {
        if (FApi->set_rf_bias)
            FApi->set_rf_bias(FDev, 0);
        // Ends the library's streaming thread: no callback after it returns.
        if (FApi->stop_rx)
            FApi->stop_rx(FDev);
        if (FApi->close)
            FApi->close(FDev);
        FDev = nullptr;
    }
    MarkClosed();
}

// Held to 24 MHz to 1.8 GHz, the lower end being far above that of the HF+ driver.
void TAirspyR2HardwareDriver::RetuneHardware(std::int64_t AHardwareCenterHz)
{
    if (FDev && FApi->set_freq)
        FApi->set_freq(FDev, std::uint32_t(ClampLo<std::int64_t>(AHardwareCenterHz, 24000000, 1800000000)));
}

// The linearity and sensitivity calls each set all gain stages from one of libairspy's tables, so
// a preset uses one of them or neither. Transmitting takes a step near the bottom of the linearity
// table.
void TAirspyR2HardwareDriver::ApplyGainPreset(std::int32_t AGainPresetIdx, bool AIsTransmitting)
{
    if (!FDev)
        return;
    int agc = 0, linearity = -1, sensitivity = -1;
    if (AIsTransmitting) {
        linearity = 1;
    } else {
        switch (AGainPresetIdx) {
        case 1: sensitivity = 19; break;
        case 2: linearity = 13; break;
        case 3: linearity = 8; break;
        case 4: linearity = 3; break;
        default: agc = 1; break;
        }
    }
    // Both AGCs are set before a table step is chosen, so a preset with fixed gains is not worked
    // against by an AGC left on from the default preset.
    if (FApi->set_lna_agc)
        FApi->set_lna_agc(FDev, std::uint8_t(agc));
    if (FApi->set_mixer_agc)
        FApi->set_mixer_agc(FDev, std::uint8_t(agc));
    if (linearity >= 0 && FApi->set_linearity_gain)
        FApi->set_linearity_gain(FDev, std::uint8_t(linearity));
    if (sensitivity >= 0 && FApi->set_sensitivity_gain)
        FApi->set_sensitivity_gain(FDev, std::uint8_t(sensitivity));
}

void TAirspyR2HardwareDriver::ApplyAdapterLiveOptions(const TSdrAdapterConfig& AAdapterCfg)
{
    SetSwapIQ(AAdapterCfg.SwapIQ);
    if (FDev && FApi->set_rf_bias)
        FApi->set_rf_bias(FDev, AAdapterCfg.BiasTeeEnabled ? 1 : 0);
}

bool TAirspyR2HardwareDriver::GetStreamHealth(QString& AWarningText)
{
    return StallHealth(kSdrUsbStallLimitMs, QStringLiteral("AIRSPY USB STREAM LOST"), AWarningText);
}

void TAirspyR2HardwareDriver::HandleTransfer(const airspy_transfer_t& ATransfer) noexcept
{
    if (!ATransfer.samples || ATransfer.sample_count <= 0)
        return;
    // The format is read from each transfer. Anything but 16-bit pairs is taken as float pairs,
    // which is what OpenAndStart asked for.
    if (ATransfer.sample_type == AIRSPY_SAMPLE_INT16_IQ)
        DeliverBlock(static_cast<const std::int16_t*>(ATransfer.samples), ATransfer.sample_count,
                     &ConvertS16IqToFloat);
    else
        DeliverBlock(static_cast<const float*>(ATransfer.samples), ATransfer.sample_count, &CopyFloatIq);
}

int TAirspyR2HardwareDriver::StreamCallback(airspy_transfer_t* ATransfer)
{
    if (ATransfer && ATransfer->ctx)
        static_cast<TAirspyR2HardwareDriver*>(ATransfer->ctx)->HandleTransfer(*ATransfer);
    return 0;
}

} // namespace Service::SdrUsbDrivers

// ---------------------------------------------------------------- RX888

namespace Service::SdrUsbDrivers {

namespace {

// Converter clocks for the two link speeds; AdcRateFor chooses between them.
constexpr std::uint32_t kRx888AdcFastHz = 64000000;
constexpr std::uint32_t kRx888AdcSlowHz = 32000000;
constexpr std::int64_t kRx888MinTuneHz = 10000;
constexpr std::int32_t kRx888TransmitPreset = 4;

} // namespace

TRx888HardwareDriver::TRx888HardwareDriver(std::string ALibraryDir, Base::Clock::TMsClock AClock)
    : TSdrUsbDriverBase(32768, std::move(AClock)),
      FApi(std::make_unique<Api::OpenSourceSdr::TRx888SddcApi>(std::move(ALibraryDir)))
{
}

TRx888HardwareDriver::~TRx888HardwareDriver()
{
    StopAndClose();
}

// Lists by position, like the RTL-SDR driver, so the id can mean another device once the set of
// devices changes. A negative count gives an empty list.
std::vector<TSdrEnumeratedDevice> TRx888HardwareDriver::EnumerateDevices(const TSdrAdapterConfig&)
{
    std::vector<TSdrEnumeratedDevice> out;
    if (!FApi->TryLoad())
        return out;
    const std::int32_t n = FApi->get_device_count();
    for (std::int32_t i = 0; i < n; ++i) {
        char name[128] = {};
        char serial[128] = {};
        // One byte less than the arrays hold: as they start zeroed, the last byte remains a
        // terminator even if the library fills the rest.
        if (FApi->get_device_info)
            FApi->get_device_info(i, name, 127, serial, 127);
        QString label = AnsiToTrimmedText(name);
        const QString s = AnsiToTrimmedText(serial);
        if (label.isEmpty())
            label = QStringLiteral("RX-888 MkII #%1").arg(i + 1);
        TSdrEnumeratedDevice d;
        d.DeviceId = QStringLiteral("RX888:%1").arg(i);
        d.SerialText = s;
        d.DisplayLabel = s.isEmpty() ? label : QStringLiteral("%1 (%2)").arg(label, s);
        d.Backend = sbkRx888;
        d.HwIndex = i;
        d.IsSimulated = false;
        out.push_back(std::move(d));
    }
    return out;
}

TSdrDriverCapabilities TRx888HardwareDriver::GetCapabilities(const QString&)
{
    return TSdrDriverCapabilities::CreateDefault(sbkRx888);
}

// Each of the four rates divides both converter clocks by an even number of at least 4, for
// example 64000000 / 8000000 = 8 and 32000000 / 8000000 = 4, so DecimationFor can meet them
// exactly.
bool TRx888HardwareDriver::ChooseSampleRateForSpan(const QString&, double ADesiredSpanHz, std::int32_t,
                                                   double& AActualRateHz, std::int32_t& ADecim)
{
    const double f = ADesiredSpanHz > 3600000   ? 8000000
                     : ADesiredSpanHz > 1800000 ? 4000000
                     : ADesiredSpanHz > 900000  ? 2000000
                                                : 1000000;
    AActualRateHz = f;
    ADecim = SdrSpanFitDecimation(f, ADesiredSpanHz, 1.15, 16);
    return true;
}

std::uint32_t TRx888HardwareDriver::AdcRateFor(std::int32_t APortIdx, bool ASuperSpeed)
{
    // The 64 MHz clock needs the SuperSpeed link's bandwidth; port 1 asks for the
    // low-power clock outright.
    return APortIdx != 1 && ASuperSpeed ? kRx888AdcFastHz : kRx888AdcSlowHz;
}

// Finds the whole factor nearest to clock over rate, then makes it one the library can use, so the
// resulting rate may differ from the request. A request of 9000000 at 64000000 gives 7.1, rounded
// to 7 and raised to 8, which yields 8000000.
std::uint32_t TRx888HardwareDriver::DecimationFor(std::uint32_t AAdcRateHz, double ASampleRateHz)
{
    // The lower limit bounds the factor: a request of 100000 at 32000000 is treated as 500000 and
    // gives 64.
    const double rate = std::max(500000.0, ASampleRateHz);
    std::int64_t decim = std::int64_t(std::llround(double(AAdcRateHz) / rate));
    // The library's down-converter halves in stages: even factors of 4 and up.
    decim = std::max<std::int64_t>(4, decim);
    if (decim % 2 != 0)
        ++decim;
    return std::uint32_t(decim);
}

// The port chooses the converter clock here, and the clock and decimation together make the sample
// rate.
bool TRx888HardwareDriver::OpenAndStart(const QString& ADeviceId, std::int64_t AHardwareCenterHz,
                                        double ASampleRateHz, std::int32_t, std::int32_t AGainPresetIdx,
                                        std::int32_t APortIdx, const TSdrAdapterConfig& AAdapterCfg,
                                        TSdrIqPushProc AIqSink, QString& AErrorMsg)
{
    AErrorMsg.clear();
    StopAndClose();
    if (!FApi->TryLoad()) {
        AErrorMsg = LoadFailureText(Api::OpenSourceSdr::kRx888SddcFileName);
        return false;
    }
    FHandle = FApi->open(ParseSdrDeviceIndex(ADeviceId));
    if (!FHandle) {
        AErrorMsg = QStringLiteral("RX-888 FX3 open/firmware upload failed (verify udev rule & USB 3.0 port).");
        return false;
    }
    MarkOpened(std::move(AIqSink), AAdapterCfg.SwapIQ);
    // Must be known before the clock is chosen, since a slower link cannot carry the fast one.
    // GetStreamHealth reads it again later.
    FIsSuperSpeed.store(FApi->is_superspeed && FApi->is_superspeed(FHandle) != 0, std::memory_order_release);
    FAdcRateHz = AdcRateFor(APortIdx, IsSuperSpeed());
    FDdcDecim = DecimationFor(FAdcRateHz, ASampleRateHz);
    // Both values go in one call, before streaming starts, because the output rate is their
    // quotient.
    if (FApi->set_rates)
        FApi->set_rates(FHandle, FAdcRateHz, FDdcDecim);
    ApplyOpeningSetUp(AAdapterCfg, AHardwareCenterHz, AGainPresetIdx);
    if (FApi->start_rx(FHandle, &TRx888HardwareDriver::SddcStreamCallback, this) != 0) {
        if (FApi->close)
            FApi->close(FHandle);
        FHandle = nullptr;
        return FailStart(QStringLiteral("RX-888 FX3 bulk stream start failed."), AErrorMsg);
    }
    return true;
}

void TRx888HardwareDriver::StopAndClose() noexcept
{
    if (FHandle) {
        // Cancels the transfers and ends the library's event thread: no callback
        // after it returns.
        if (FApi->stop_rx)
            FApi->stop_rx(FHandle);
        if (FApi->close)
            FApi->close(FHandle);
        FHandle = nullptr;
    }
    MarkClosed();
}

// Only a lower limit, 10 kHz. It also keeps a negative value from becoming a huge unsigned one.
void TRx888HardwareDriver::RetuneHardware(std::int64_t AHardwareCenterHz)
{
    if (FHandle && FApi->set_center_freq)
        FApi->set_center_freq(FHandle, std::uint64_t(std::max(kRx888MinTuneHz, AHardwareCenterHz)));
}

// The library turns the preset number into gains itself, so the number is only limited to 0..4; a
// preset of 7 is sent as 4. Transmitting sends 4 whatever was chosen.
void TRx888HardwareDriver::ApplyGainPreset(std::int32_t AGainPresetIdx, bool AIsTransmitting)
{
    if (FHandle && FApi->set_gain_preset)
        FApi->set_gain_preset(FHandle, AIsTransmitting ? kRx888TransmitPreset : std::clamp(AGainPresetIdx, 0, 4));
}

void TRx888HardwareDriver::ApplyAdapterLiveOptions(const TSdrAdapterConfig& AAdapterCfg)
{
    SetSwapIQ(AAdapterCfg.SwapIQ);
    if (FHandle && FApi->set_bias_tee)
        FApi->set_bias_tee(FHandle, AAdapterCfg.BiasTeeEnabled ? 1 : 0);
}

// Two checks in order of weight: a stalled stream is reported first, then a link that is too slow.
// The second returns false even while blocks are arriving.
bool TRx888HardwareDriver::GetStreamHealth(QString& AWarningText)
{
    if (!StallHealth(kSdrUsbStallLimitMs, QStringLiteral("RX-888 FX3 STREAM LOST - CHECK USB 3.0 CABLE & COOLING"),
                     AWarningText))
        return false;
    // The link flag keeps its value after closing, so it is looked at only while the device is
    // open.
    if (FOpen.load(std::memory_order_acquire) && !IsSuperSpeed()) {
        AWarningText = QStringLiteral("USB 2.0 LINK DETECTED - USE BLUE USB 3.0 SUPERSPEED PORT");
        return false;
    }
    return true;
}

void TRx888HardwareDriver::HandleIqBlock(const float* AIq, std::uint32_t APairs) noexcept
{
    // Half of the largest int, so the count of pairs fits the signed parameter and twice the
    // count, the number of floats, still fits an int.
    if (APairs == 0 || APairs > std::uint32_t(std::numeric_limits<int>::max() / 2))
        return;
    DeliverFloatBlock(AIq, int(APairs));
}

void TRx888HardwareDriver::SddcStreamCallback(const float* AIq, std::uint32_t APairs, void* AUser)
{
    if (AUser && AIq && APairs != 0)
        static_cast<TRx888HardwareDriver*>(AUser)->HandleIqBlock(AIq, APairs);
}

} // namespace Service::SdrUsbDrivers

// ---------------------------------------------------------------- SoapySDR

namespace Service::SdrUsbDrivers {

namespace {

constexpr int kSoapyRx = SOAPY_SDR_RX;
constexpr std::size_t kSoapyChannel = 0;
constexpr std::size_t kSoapyReadPairs = 8192;
// In microseconds, so 100 ms. This bounds how long StopAndClose waits for a read that gets no
// data.
constexpr long kSoapyReadTimeoutUs = 100000;
// Interleaved 32-bit float I, Q: the engine's own format, handed on without conversion.
constexpr const char* kSoapyFormat = "CF32";

// Served by drivers of our own, or not receivers at all.
bool IsSkippedSoapyDriver(const QString& ADriver)
{
    static const char* const kSkipped[] = {"rtlsdr", "sdrplay", "airspy", "airspyhf", "hackrf", "audio"};
    // Without a driver name no usable device id could be built.
    if (ADriver.isEmpty())
        return true;
    for (const char* s : kSkipped)
        if (ADriver.compare(QLatin1String(s), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

// Sized for a full read of 8192 pairs, so a swapped copy always fits.
TSoapySdrHardwareDriver::TSoapySdrHardwareDriver(std::string ALibraryDir, Base::Clock::TMsClock AClock)
    : TSdrUsbDriverBase(kSoapyReadPairs * 2, std::move(AClock)),
      FApi(std::make_unique<Api::OpenSourceSdr::TSoapySdrApi>(std::move(ALibraryDir)))
{
}

TSoapySdrHardwareDriver::~TSoapySdrHardwareDriver()
{
    StopAndClose();
}

// The probe runs only when the configuration allows it. Each entry is a set of key and value
// texts, from which the driver name, label and serial are picked.
std::vector<TSdrEnumeratedDevice> TSoapySdrHardwareDriver::EnumerateDevices(const TSdrAdapterConfig& AGlobalCfg)
{
    std::vector<TSdrEnumeratedDevice> out;
    if (!AGlobalCfg.EnableSoapyProbe || !FApi->TryLoad())
        return out;
    std::size_t length = 0;
    SoapySDRKwargs* list = FApi->Device_enumerateStrArgs("", &length);
    if (!list)
        return out;
    // Released however the list is left; an empty list is still an allocation.
    struct TRelease
    {
        const Api::OpenSourceSdr::TSoapySdrApi& Api;
        SoapySDRKwargs* List;
        std::size_t Length;
        ~TRelease()
        {
            if (Api.KwargsList_clear)
                Api.KwargsList_clear(List, Length);
        }
    } release{*FApi, list, length};
    // Counts only the entries kept: if the first of two is skipped, the second gets index 0.
    // Opening does not use it, since the id carries the arguments.
    std::int32_t kept = 0;
    for (std::size_t i = 0; i < length; ++i) {
        QString driver, label, serial;
        const SoapySDRKwargs& set = list[i];
        // Keys and values are parallel arrays of the same length. Unknown keys are passed over.
        for (std::size_t k = 0; k < set.size; ++k) {
            const QString key = QString::fromUtf8(set.keys[k]).toLower();
            const QString value = AnsiToTrimmedText(set.vals[k]);
            if (key == QLatin1String("driver"))
                driver = value;
            else if (key == QLatin1String("label"))
                label = value;
            else if (key == QLatin1String("serial"))
                serial = value;
        }
        if (IsSkippedSoapyDriver(driver))
            continue;
        TSdrEnumeratedDevice d;
        // What follows the prefix is a ready argument string for SoapySDR: from
        // "SOAPY:driver=x,serial=1" OpenAndStart strips the prefix and passes on the rest.
        d.DeviceId = QStringLiteral("SOAPY:driver=") + driver;
        if (!serial.isEmpty())
            d.DeviceId += QStringLiteral(",serial=") + serial;
        d.SerialText = serial;
        d.DisplayLabel = !label.isEmpty() ? QStringLiteral("SoapySDR: ") + label
                                          : QStringLiteral("SoapySDR %1 (%2)").arg(driver, serial);
        d.Backend = sbkSoapySdr;
        d.HwIndex = kept++;
        d.IsSimulated = false;
        out.push_back(std::move(d));
    }
    return out;
}

TSdrDriverCapabilities TSoapySdrHardwareDriver::GetCapabilities(const QString&)
{
    return TSdrDriverCapabilities::CreateDefault(sbkSoapySdr);
}

// A span of exactly 1800000 still gets 2000000; anything wider gets 4000000.
bool TSoapySdrHardwareDriver::ChooseSampleRateForSpan(const QString&, double ADesiredSpanHz, std::int32_t,
                                                      double& AActualRateHz, std::int32_t& ADecim)
{
    const double f = ADesiredSpanHz > 1800000 ? 4000000 : 2000000;
    AActualRateHz = f;
    ADecim = SdrSpanFitDecimation(f, ADesiredSpanHz, 1.15, 16);
    return true;
}

// Unlike most of the other drivers, this one sets up and activates a stream object and then reads
// it on a thread of its own. The only adapter option used is the swap, which MarkOpened stores, so
// there is no separate call for options.
bool TSoapySdrHardwareDriver::OpenAndStart(const QString& ADeviceId, std::int64_t AHardwareCenterHz,
                                           double ASampleRateHz, std::int32_t, std::int32_t AGainPresetIdx,
                                           std::int32_t, const TSdrAdapterConfig& AAdapterCfg,
                                           TSdrIqPushProc AIqSink, QString& AErrorMsg)
{
    AErrorMsg.clear();
    StopAndClose();
    if (!FApi->TryLoad()) {
        AErrorMsg = QString::fromLatin1(Api::OpenSourceSdr::kSoapySdrFileName) + QStringLiteral(" is not installed.");
        return false;
    }
    const QString args = StripSdrIdPrefix(ADeviceId, QStringLiteral("SOAPY:"));
    FDev = FApi->Device_makeStrArgs(args.toUtf8().constData());
    if (!FDev) {
        AErrorMsg = QStringLiteral("SoapySDR open failed for ") + args;
        return false;
    }
    MarkOpened(std::move(AIqSink), AAdapterCfg.SwapIQ);
    if (FApi->Device_setSampleRate)
        FApi->Device_setSampleRate(FDev, kSoapyRx, kSoapyChannel, ASampleRateHz);
    RetuneHardware(AHardwareCenterHz);
    ApplyGainPreset(AGainPresetIdx, false);
    const std::size_t channels[] = {kSoapyChannel};
    if (FApi->Device_setupStream)
        FStream = FApi->Device_setupStream(FDev, kSoapyRx, kSoapyFormat, channels, 1, nullptr);
    // A missing stream, a missing function and a refused activation end the same way. The stream
    // is closed before its device is released, and FailStart comes last.
    if (!FStream || !FApi->Device_activateStream || FApi->Device_activateStream(FDev, FStream, 0, 0, 0) != 0) {
        if (FStream && FApi->Device_closeStream)
            FApi->Device_closeStream(FDev, FStream);
        FStream = nullptr;
        if (FApi->Device_unmake)
            FApi->Device_unmake(FDev);
        FDev = nullptr;
        return FailStart(QStringLiteral("SoapySDR CF32 RX stream setup failed."), AErrorMsg);
    }
    // Cleared before the thread starts; the flag raised by StopAndClose above would make ReadLoop
    // return at once.
    FStopping.store(false, std::memory_order_release);
    MarkPacketNow();
    FWorker = std::thread([this] { ReadLoop(); });
    return true;
}

// Uses FDev and FStream without a lock, which holds because StopAndClose joins this thread before
// it touches either.
void TSoapySdrHardwareDriver::ReadLoop() noexcept
{
    // The read buffer for the whole run; a swapped copy goes to the scratch
    // buffer, sized for a full read at construction, so the loop does not allocate.
    std::vector<float> buffer(kSoapyReadPairs * 2);
    void* buffs[] = {buffer.data()};
    while (!FStopping.load(std::memory_order_acquire)) {
        int flags = 0;
        long long timeNs = 0;
        // Returns the number of pairs read, or a negative code on failure.
        const int n = FApi->Device_readStream(FDev, FStream, buffs, kSoapyReadPairs, &flags, &timeNs,
                                              kSoapyReadTimeoutUs);
        // Time-outs, overflows and errors alike: a stream that keeps failing
        // shows as a stall.
        if (n > 0)
            DeliverFloatBlock(buffer.data(), n);
    }
}

// Joins the reader first, because the loop uses the stream and the device, then releases them in
// the reverse order of creation. The sink must not call this, since the loop would then wait for
// its own end.
void TSoapySdrHardwareDriver::StopAndClose() noexcept
{
    FStopping.store(true, std::memory_order_release);
    std::thread worker = std::move(FWorker);
    if (worker.joinable())
        worker.join();
    // Reached only with a stream in place; a device that was opened without one goes straight to
    // its release below.
    if (FDev && FStream) {
        if (FApi->Device_deactivateStream)
            FApi->Device_deactivateStream(FDev, FStream, 0, 0);
        if (FApi->Device_closeStream)
            FApi->Device_closeStream(FDev, FStream);
    }
    FStream = nullptr;
    if (FDev) {
        if (FApi->Device_unmake)
            FApi->Device_unmake(FDev);
        FDev = nullptr;
    }
    MarkClosed();
}

void TSoapySdrHardwareDriver::RetuneHardware(std::int64_t AHardwareCenterHz)
{
    // No range clamp: the device's module knows its range.
    if (FDev && FApi->Device_setFrequency)
        FApi->Device_setFrequency(FDev, kSoapyRx, kSoapyChannel, double(AHardwareCenterHz), nullptr);
}

// Preset 0 hands the gain to the device, except while transmitting. Otherwise one overall figure
// in dB is set: 42, 28 or 16 for presets 1 to 3, 6 for any other and 0 while transmitting.
// SoapySDR spreads it over the device's gain stages.
void TSoapySdrHardwareDriver::ApplyGainPreset(std::int32_t AGainPresetIdx, bool AIsTransmitting)
{
    if (!FDev)
        return;
    const bool automatic = !AIsTransmitting && AGainPresetIdx == 0;
    // Automatic mode is switched off before a fixed gain is set, so that the device does not
    // override the value.
    if (FApi->Device_setGainMode)
        FApi->Device_setGainMode(FDev, kSoapyRx, kSoapyChannel, automatic);
    if (automatic)
        return;
    double db = 6;
    if (AIsTransmitting)
        db = 0;
    else if (AGainPresetIdx == 1)
        db = 42;
    else if (AGainPresetIdx == 2)
        db = 28;
    else if (AGainPresetIdx == 3)
        db = 16;
    if (FApi->Device_setGain)
        FApi->Device_setGain(FDev, kSoapyRx, kSoapyChannel, db);
}

void TSoapySdrHardwareDriver::ApplyAdapterLiveOptions(const TSdrAdapterConfig& AAdapterCfg)
{
    SetSwapIQ(AAdapterCfg.SwapIQ);
}

// Has a stall limit of its own, separate from the one the other drivers share. Since ReadLoop
// passes over read errors, this is where a failing stream becomes visible.
bool TSoapySdrHardwareDriver::GetStreamHealth(QString& AWarningText)
{
    return StallHealth(kSoapyStallLimitMs, QStringLiteral("SOAPYSDR STREAM STALLED"), AWarningText);
}

} // namespace Service::SdrUsbDrivers

// The native engine's modem: the four codec2 raw-data receive slots, one frame to
// one 8 kHz burst and back, and the receive path with its level, spectrum, busy
// detector and constellation (the kernels are Model.ArqSignal's).
#include "Service.ArqModem.h"

#include "Model.FreeDVSignal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace Service::ArqModem {

using namespace Model::ArqData;
namespace Sig = Model::ArqSignal;

namespace {

// In samples at 8 kHz: 40 ms before the preamble and at least 300 ms after the postamble.
// MeasureBurstAirTimesLocked repeats both numbers and has to follow a change.
constexpr int KLeadSilence = 320;
constexpr int KMinTrailSilence = 2400;

// A codec2 instance closed when it goes.
class TOwnedInstance
{
public:
    // The handle is null when the library has no open call or refuses the mode, so users test
    // Get() first. Only a reference to the library is kept; it must outlive the instance.
    TOwnedInstance(const Api::FreeDV::TCodec2ApiLibrary& AApi, std::int32_t AMode)
        : FApi(AApi), FHandle(AApi.Open ? AApi.Open(AMode) : nullptr)
    {
    }
    ~TOwnedInstance()
    {
        // The close call belongs to the loaded library, so it is made only while that is still
        // loaded.
        if (FHandle && FApi.IsLoaded() && FApi.Close)
            FApi.Close(FHandle);
    }
    // A copy would close the same handle a second time.
    TOwnedInstance(const TOwnedInstance&) = delete;
    TOwnedInstance& operator=(const TOwnedInstance&) = delete;
    Api::FreeDV::TFreeDvHandle Get() const { return FHandle; }

private:
    const Api::FreeDV::TCodec2ApiLibrary& FApi;
    Api::FreeDV::TFreeDvHandle FHandle;
};

} // namespace

// ---------------------------------------------------------------- slots

bool TArqModemService::OpenNativeModesLocked(TArqDecoderSlots& ASlots, QString& AMessage)
{
    // Closing first keeps a repeated open from leaking handles, and it leaves the slots closed if
    // one of the checks below fails.
    CloseNativeModesLocked(ASlots);
    std::string msg;
    if (!FCodec2Api.TryLoad(msg)) {
        AMessage = QString::fromStdString(msg);
        return false;
    }
    if (!FCodec2Api.HasRawDataSupport()) {
        AMessage = QStringLiteral("Loaded libcodec2 does not export raw OFDM data functions.");
        return false;
    }
    // The same code opens the demo peer's slots. Only the service's own, told apart by address,
    // count their opens and set the burst air times.
    const bool counted = &ASlots == &FDecoders;
    for (std::size_t i = 0; i < ASlots.size(); ++i) {
        TArqCodec2DecoderSlot& s = ASlots[i];
        const Model::ArqFrames::TArqSlotInfo& info = Model::ArqFrames::KArqSlots[i];
        s = TArqCodec2DecoderSlot();
        s.ModeConst = info.ModeConst;
        s.GearLevel = info.GearLevel;
        s.GearLabel = QString::fromLatin1(info.GearLabel);
        s.NominalBps = info.NominalBps;
        s.Handle = FCodec2Api.Open(s.ModeConst);
        if (counted)
            ++FDecoderOpens[i];
        // All or nothing: if one mode is refused, those opened before it are closed again, so a
        // caller does not work with a partial set.
        if (!s.Handle) {
            const QString label = s.GearLabel;
            CloseNativeModesLocked(ASlots);
            AMessage = QStringLiteral("Failed to open Codec2 OFDM mode ") + label;
            return false;
        }
        // Matches the burst builder, which puts exactly one frame between preamble and postamble.
        if (FCodec2Api.SetFramesPerBurst)
            FCodec2Api.SetFramesPerBurst(s.Handle, 1);
        const int bits = FCodec2Api.GetBitsPerModemFrame ? FCodec2Api.GetBitsPerModemFrame(s.Handle) : 0;
        // The last two bytes of a frame are its CRC: 128 bits make 16 bytes, 14 of them payload.
        // If the size is unknown (0 bits), the floors give 4 and 2.
        s.BytesPerFrame = std::max(bits / 8, 4);
        s.PayloadBytes = std::max(s.BytesPerFrame - 2, 2);
        s.MaxModemSamples =
            std::max(FCodec2Api.GetNMaxModemSamples ? FCodec2Api.GetNMaxModemSamples(s.Handle) : 0, 1024);
        s.NomModemSamples = std::max(FCodec2Api.GetNNomModemSamples(s.Handle), 512);
        // At least 65536 samples, about 8 seconds; a mode with blocks of 6000 gets 72000. It is
        // used as a plain buffer with the unread samples at its start, not as a wrapping ring.
        s.RxRing.assign(std::size_t(std::max(12 * s.MaxModemSamples, 65536)), 0);
        s.RxRingLen = 0;
    }
    // Only now are all handles open to be measured.
    if (counted)
        MeasureBurstAirTimesLocked();
    return true;
}

// Can be called on slots that are closed already, since a null handle is skipped. Mode and label
// stay in the slot; the null handle is what makes FeedDecoderSlots pass it by.
void TArqModemService::CloseNativeModesLocked(TArqDecoderSlots& ASlots)
{
    for (auto& s : ASlots) {
        if (s.Handle && FCodec2Api.IsLoaded() && FCodec2Api.Close)
            FCodec2Api.Close(s.Handle);
        s.Handle = nullptr;
        s.RxRingLen = 0;
        s.RxRing = {};
    }
}

// Once slot AKeep has delivered a frame, the others, which may be partway into the same burst,
// start over with a new instance and an empty buffer. AKeep itself must stay untouched because
// FeedDecoderSlots is still looping on its handle and its remaining samples.
void TArqModemService::ReopenOtherDecodersLocked(TArqDecoderSlots& ASlots, std::size_t AKeep)
{
    if (!FCodec2Api.IsLoaded())
        return;
    const bool counted = &ASlots == &FDecoders;
    for (std::size_t i = 0; i < ASlots.size(); ++i) {
        if (i == AKeep)
            continue;
        TArqCodec2DecoderSlot& s = ASlots[i];
        if (s.Handle && FCodec2Api.Close)
            FCodec2Api.Close(s.Handle);
        // If this fails the slot has no handle and is skipped; the next frame from another slot
        // tries it again.
        s.Handle = FCodec2Api.Open(s.ModeConst);
        if (counted)
            ++FDecoderOpens[i];
        if (s.Handle && FCodec2Api.SetFramesPerBurst)
            FCodec2Api.SetFramesPerBurst(s.Handle, 1);
        s.RxRingLen = 0;
    }
}

std::array<TArqNativeSlotView, 4> TArqModemService::NativeSlotsForTest() const
{
    std::lock_guard guard(FLock);
    std::array<TArqNativeSlotView, 4> out;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto& s = FDecoders[i];
        out[i] = {s.ModeConst,    s.GearLabel, s.Handle != nullptr, s.BytesPerFrame,
                  s.PayloadBytes, s.RxRingLen, FDecoderOpens[i]};
    }
    return out;
}

std::vector<TArqDecodedFrame> TArqModemService::TakeDecodedFramesForTest()
{
    std::lock_guard guard(FLock);
    std::vector<TArqDecodedFrame> out;
    // The swap hands the frames over and empties the list in one step, so each is returned once.
    out.swap(FDecodedForTest);
    return out;
}

// ---------------------------------------------------------------- bursts

std::vector<std::int16_t> TArqModemService::BuildRawDataBurstLocked(std::int32_t AModeConst, const QByteArray& APayload,
                                                                    float ADriveDb)
{
    std::string msg;
    if (!FCodec2Api.TryLoad(msg) || !FCodec2Api.HasRawDataSupport())
        return {};
    // Every burst gets an instance of its own, so sending disturbs no receive slot. A failure
    // returns an empty burst, which QueueTxBurstLocked and the demo peer drop.
    const TOwnedInstance tx(FCodec2Api, AModeConst);
    const auto h = tx.Get();
    if (!h)
        return {};
    // Clipping lowers the peaks of the OFDM signal so that its average power can be higher; the
    // band-pass filter set next removes the out-of-band energy this causes.
    if (FCodec2Api.SetClip)
        FCodec2Api.SetClip(h, true);
    if (FCodec2Api.SetTxBpf)
        FCodec2Api.SetTxBpf(h, 1);
    const int bytes = FCodec2Api.GetBitsPerModemFrame(h) / 8;
    if (bytes < 4)
        return {};
    std::vector<std::uint8_t> frame(std::size_t(bytes), 0);
    // A longer payload is cut and a shorter one stays padded with zeros, which the receiver gets
    // as part of the frame. With 16 bytes and a payload of 10, bytes 10 to 13 are zero and 14 and
    // 15 hold the CRC.
    const int copied = std::min(int(APayload.size()), bytes - 2);
    if (copied > 0)
        std::memcpy(frame.data(), APayload.constData(), std::size_t(copied));
    // Taken over the padding as well and stored high byte first.
    const std::uint16_t crc = FCodec2Api.GenCrc16(frame.data(), bytes - 2);
    frame[std::size_t(bytes - 2)] = std::uint8_t(crc >> 8);
    frame[std::size_t(bytes - 1)] = std::uint8_t(crc & 0xFF);

    const int n = std::max(FCodec2Api.GetNTxModemSamples ? FCodec2Api.GetNTxModemSamples(h) : 0, 512);
    // The modulator calls are given no buffer size, so the room is generous: twice the frame, or
    // the stated preamble plus 256 samples if that is more.
    const int preRoom =
        FCodec2Api.GetNTxPreambleModemSamples ? std::max(2 * n, FCodec2Api.GetNTxPreambleModemSamples(h) + 256) : 2 * n;
    const int postRoom = FCodec2Api.GetNTxPostambleModemSamples
                             ? std::max(2 * n, FCodec2Api.GetNTxPostambleModemSamples(h) + 256)
                             : 2 * n;
    std::vector<std::int16_t> pre(std::size_t(preRoom), 0), mod(std::size_t(n), 0), post(std::size_t(postRoom), 0);
    // The three calls use one instance and follow the order on the air. The returned counts are
    // clamped to the buffer, so a negative one leaves its part out instead of spoiling the sizes
    // below.
    const int p = std::clamp(FCodec2Api.RawDataPreambleTx(h, pre.data()), 0, preRoom);
    FCodec2Api.RawDataTx(h, mod.data(), frame.data());
    const int q = std::clamp(FCodec2Api.RawDataPostambleTx(h, post.data()), 0, postRoom);

    // The receiver works in blocks and needs samples after the burst to get its end through the
    // decoder; this silence supplies them.
    const int trail = std::max(3 * FCodec2Api.GetNNomModemSamples(h), KMinTrailSilence);
    // Drive is an attenuation: -6 dB gives a factor of about 0.5, and anything above 0 dB counts
    // as 0 and leaves the samples at full level.
    const double g = std::pow(10.0, double(std::clamp(ADriveDb, -24.0f, 0.0f)) / 20.0);
    // Filled with zeros, so both silences are already there and only the three parts between them
    // are written, starting behind the lead.
    std::vector<std::int16_t> out(std::size_t(KLeadSilence + p + n + q + trail), 0);
    std::size_t at = KLeadSilence;
    const auto put = [&](const std::vector<std::int16_t>& ASrc, int ACount) {
        for (int i = 0; i < ACount; ++i)
            out[at++] = Model::FreeDVSignal::ToPcm16(double(ASrc[std::size_t(i)]) * g);
    };
    put(pre, p);
    put(mod, n);
    put(post, q);
    return out;
}

std::vector<std::int16_t> TArqModemService::EncodeRawDataBurst8k(std::int32_t AModeConst, const QByteArray& APayload)
{
    std::lock_guard guard(FLock);
    return BuildRawDataBurstLocked(AModeConst, APayload, -3.0f);
}

std::vector<std::int16_t> TArqModemService::BuildRawDataBurstForTest(std::int32_t AModeConst,
                                                                     const QByteArray& APayload, float ADriveDb)
{
    std::lock_guard guard(FLock);
    return BuildRawDataBurstLocked(AModeConst, APayload, ADriveDb);
}

std::vector<QByteArray> TArqModemService::DecodeRawDataBurst8k(std::int32_t AModeConst,
                                                               const std::vector<std::int16_t>& ASamples8k,
                                                               float& AOutSnrDb)
{
    // Stays 0 when nothing is decoded or the statistics cannot be read; with several frames it
    // ends as the SNR of the last.
    AOutSnrDb = 0;
    if (ASamples8k.empty())
        return {};
    {
        // Loaded once, the binding's entry points stay as they are while the
        // service lives, so the decoding itself runs without the lock.
        std::lock_guard guard(FLock);
        std::string msg;
        if (!FCodec2Api.TryLoad(msg) || !FCodec2Api.HasRawDataSupport())
            return {};
    }
    const auto& api = FCodec2Api;
    const TOwnedInstance rx(api, AModeConst);
    const auto h = rx.Get();
    if (!h)
        return {};
    if (api.SetFramesPerBurst)
        api.SetFramesPerBurst(h, 1);
    const int bits = api.GetBitsPerModemFrame(h);
    std::vector<std::uint8_t> frame(std::size_t(bits < 32 ? 4 : bits / 8), 0);
    // A record of our own: the binding's is the receive path's.
    std::unique_ptr<Api::FreeDV::TFreeDvModemStats> stats;
    std::vector<std::int16_t> input(ASamples8k);
    std::vector<QByteArray> out;
    std::size_t pos = 0;
    for (;;) {
        // Asked anew before each call because the decoder varies its block size to follow the
        // sender's timing. A remainder shorter than one block is not decoded.
        const int nin = api.Nin(h);
        if (nin < 1 || pos + std::size_t(nin) > input.size())
            break;
        const int r = api.RawDataRx(h, frame.data(), input.data() + pos);
        pos += std::size_t(nin);
        // The count includes the two CRC bytes, so 3 is the least that carries payload; 16 gives a
        // frame of 14 bytes.
        if (r < 3)
            continue;
        out.emplace_back(reinterpret_cast<const char*>(frame.data()), std::min(r - 2, int(frame.size())));
        // The library fills the structure by its own layout, so the call is made only where that
        // layout is known.
        if (api.GetExtendedStats && api.HasKnownStatsLayout()) {
            if (!stats)
                stats = std::make_unique<Api::FreeDV::TFreeDvModemStats>();
            std::memset(stats.get(), 0, sizeof(Api::FreeDV::TFreeDvModemStats));
            api.GetExtendedStats(h, stats.get());
            AOutSnrDb = stats->snr_est;
        }
    }
    return out;
}

void TArqModemService::QueueTxBurst(const std::vector<std::int16_t>& ASamples)
{
    std::lock_guard guard(FLock);
    QueueTxBurstLocked(ASamples);
}

void TArqModemService::QueueTxBurstLocked(const std::vector<std::int16_t>& ASamples)
{
    // Only the native engine ends its own bursts: under an outside TNC the transmit
    // thread leaves PTT to the TNC, so a burst queued there would stay keyed.
    if (ASamples.empty() || ExternalEngineLocked())
        return;
    // The meter shows the level of the burst queued last, set when it is queued and not when it is
    // played.
    FTelemetry.TxLevelDbFs = Sig::PcmRmsDbfs(ASamples.data(), int(ASamples.size()));
    FRadioTxFifo.WriteSamples(ASamples.data(), std::int32_t(ASamples.size()));
    // The demo peer hears the station through this copy. With a real receive device the tap is not
    // filled.
    if (IsSimulatedDeviceName(FSettings.RxInputDevice))
        FSimAirTxTapFifo.WriteSamples(ASamples.data(), std::int32_t(ASamples.size()));
}

// ---------------------------------------------------------------- receive path

bool TArqModemService::ScaleIntoFftRingLocked(const std::int16_t* ASamples, int ACount,
                                              std::vector<std::int16_t>& AScaled)
{
    // The gain is applied once, and the scaled block then serves the spectrum, the level meter and
    // the decoders alike.
    const double g = std::pow(10.0, double(FSettings.RxGainDb) / 20.0);
    AScaled.resize(std::size_t(ACount));
    bool due = false;
    for (int i = 0; i < ACount; ++i) {
        const std::int16_t v = Model::FreeDVSignal::ToPcm16(double(ASamples[i]) * g);
        AScaled[std::size_t(i)] = v;
        FFftRing[std::size_t(FFftWritePos)] = float(v) / 32768.0f;
        // After the step the position points at the oldest sample in the ring, which is where the
        // transform has to start reading.
        FFftWritePos = (FFftWritePos + 1) % Sig::KFftSize;
        // The counter carries over from block to block, so the spectrum keeps its pace whatever
        // the block size. A large block can update it several times but reports it due once.
        if (++FFftHopCounter >= Sig::KSpectrumHopSamples) {
            FFftHopCounter = 0;
            UpdateSpectrumAndBusyLocked();
            due = true;
        }
    }
    return due;
}

void TArqModemService::UpdateSpectrumAndBusyLocked()
{
    Sig::TBusyConditions c;
    c.DetectOn = FSettings.BusyChannelDetect;
    c.Keyed = FPttAsserted;
    c.Connected = FTelemetry.LinkState == alsConnected;
    c.BandwidthHz = ArqBandwidthHz(FSettings.Bandwidth);
    // Runs under an outside engine too, because the spectrum row is still shown; only the busy
    // verdict is dropped then.
    const bool busy =
        Sig::UpdateSpectrumAndBusy(FLastSpecBins, FNoiseFloorDb, FDftBank, FHannWin, FFftRing, FFftWritePos, c);
    // An outside TNC listens to the channel itself and reports its own busy state
    // (HandleTncBusy); ours would overwrite it every 50 ms.
    if (ExternalEngineLocked())
        return;
    // The server hears of changes only, not of every spectrum step.
    if (busy != FTelemetry.ChannelBusy) {
        FTelemetry.ChannelBusy = busy;
        FTncServer.NotifyBusy(busy);
    }
}

void TArqModemService::UpdateConstellationLocked(const Api::FreeDV::TFreeDvModemStats* AStats)
{
    if (!AStats)
        return;
    std::int32_t count = 0;
    // The count is replaced only when the scaling succeeds.
    if (Sig::ScaleConstellation(AStats->nr, AStats->Nc, AStats->rx_symbols, Api::FreeDV::kStatsSymbolRowStride,
                                FTelemetry.Constellation, count))
        FTelemetry.ConstellationCount = count;
}

bool TArqModemService::FeedNativeSlotsLocked(const std::vector<std::int16_t>& ABlock, TArqRxBlockEvents& AEvents)
{
    // The callback runs before the other slots are reopened and before this one decodes further,
    // so the statistics it reads belong to the frame it was given. HandleArqFrame takes the
    // constellation from the same reading, which is why it comes after.
    const bool any = FeedDecoderSlots(FDecoders, FRxFrameBuf, ABlock.data(), int(ABlock.size()),
                                      [&](int ASlot, const QByteArray& AFrame) {
                                          Api::FreeDV::TFreeDvStatsReading stats;
                                          FCodec2Api.ReadExtendedStats(FDecoders[std::size_t(ASlot)].Handle, stats);
                                          // The list is bounded: when full, the oldest frame makes
                                          // room for the new one.
                                          if (FDecodedForTest.size() >= KDecodedFramesKept)
                                              FDecodedForTest.erase(FDecodedForTest.begin());
                                          FDecodedForTest.push_back({ASlot, AFrame, stats.SnrEst});
                                          HandleArqFrame(ASlot, AFrame, stats, AEvents);
                                      });
    // A slot in sync is receiving a burst (the other station goes on after the
    // frame we answer, or calls while we would resend): nothing keys into it.
    if (FCodec2Api.GetSync)
        for (const TArqCodec2DecoderSlot& s : FDecoders)
            if (s.Handle && FCodec2Api.GetSync(s.Handle) > 0) {
                // Renewed with each block while a slot is in sync, so the hold runs out by itself
                // KInSyncHoldMs after the last such block.
                FTxNotBeforeMs = std::max(FTxNotBeforeMs, NowMs() + KInSyncHoldMs);
                break;
            }
    return any;
}

// Offers one block to the slots in order and passes each decoded frame to AOnFrame; the first slot
// that yields a frame ends the round. The receive path and the demo peer share it, each with its
// own slots and frame buffer.
bool TArqModemService::FeedDecoderSlots(TArqDecoderSlots& ASlots, std::vector<std::uint8_t>& AFrameBuf,
                                        const std::int16_t* ASamples, int ACount,
                                        const std::function<void(int, const QByteArray&)>& AOnFrame)
{
    if (!ASamples || ACount <= 0)
        return false;
    bool any = false;
    for (std::size_t i = 0; i < ASlots.size(); ++i) {
        TArqCodec2DecoderSlot& s = ASlots[i];
        if (!s.Handle)
            continue;
        // With 65000 samples waiting in a buffer of 65536, a block of 800 would not fit, so the
        // old ones are given up. A block larger than the whole buffer also enlarges it to twice
        // the block.
        if (s.RxRingLen + ACount > int(s.RxRing.size())) {
            // Emptied rather than overrun; the decoder resynchronises on what follows.
            s.RxRingLen = 0;
            if (int(s.RxRing.size()) < ACount)
                s.RxRing.assign(std::size_t(2 * ACount), 0);
        }
        std::memcpy(s.RxRing.data() + s.RxRingLen, ASamples, std::size_t(ACount) * sizeof(std::int16_t));
        s.RxRingLen += ACount;
        AFrameBuf.resize(std::size_t(std::max(s.BytesPerFrame, 4)));
        bool produced = false;
        for (;;) {
            // A re-open after a frame of this slot leaves this slot's handle alone.
            const int nin = FCodec2Api.Nin(s.Handle);
            // Leaves the loop when the rest is too short for the next block; it waits for later
            // samples. A size below 1 would use up nothing and loop forever.
            if (nin < 1 || nin > s.RxRingLen)
                break;
            const int r = FCodec2Api.RawDataRx(s.Handle, AFrameBuf.data(), s.RxRing.data());
            // The unread samples move to the front, since the next call reads from the start: of
            // 3000 with a block of 1200, 1800 remain. This happens before the result is looked at,
            // so a block without a frame is used up too.
            std::memmove(s.RxRing.data(), s.RxRing.data() + nin, std::size_t(s.RxRingLen - nin) * sizeof(std::int16_t));
            s.RxRingLen -= nin;
            if (r < 3)
                continue;
            const QByteArray frame(reinterpret_cast<const char*>(AFrameBuf.data()),
                                   std::min(r - 2, int(AFrameBuf.size())));
            // The frame is a copy, so the callback may keep it while AFrameBuf is reused. It must
            // come before the reopening, which belongs to a frame already handled.
            AOnFrame(int(i), frame);
            ReopenOtherDecodersLocked(ASlots, i);
            produced = true;
        }
        if (produced) {
            any = true;
            break; // the later slots do not see this block
        }
    }
    return any;
}

void TArqModemService::FeedRxSamples8k(const std::int16_t* ASamples, int ACount)
{
    if (!ASamples || ACount <= 0)
        return;
    FRxSamplesFed += ACount;
    // Asked before FLock, as GetTelemetry does: the server and the client have
    // locks of their own.
    const bool listening = FTncServer.IsActive();
    const bool connected = FTncServer.HasConnectedHost() || (FExtClient && FExtClient->IsConnected());
    const QString summary = FTncServer.SummaryText();

    TArqRxBlockEvents events;
    bool rowDue = false;
    Sig::TSpectrumRow row;
    TArqTelemetry copy;
    {
        std::lock_guard guard(FLock);
        // While we transmit, the block is dropped: it reaches neither spectrum nor decoders, and
        // the meter shows a fixed floor of -90.
        if (FPttAsserted) {
            FTelemetry.RxLevelDbFs = -90.0f;
            return;
        }
        rowDue = ScaleIntoFftRingLocked(ASamples, ACount, FRxScaled);
        FTelemetry.RxLevelDbFs = Sig::PcmRmsDbfs(FRxScaled.data(), ACount);
        // Level and spectrum above run for any engine; the decoders run only for the native one
        // and only while they are open.
        if (FSettings.Engine == aekCodec2Ofdm && FDecodersOpen)
            FeedNativeSlotsLocked(FRxScaled, events);
        if (rowDue)
            row = FLastSpecBins;
        FTelemetry.TncServerListening = listening;
        FTelemetry.TncClientConnected = connected;
        FTelemetry.TncServerSummary = summary;
        // Copied after the decoding and under the same lock as the row, so the handler gets a row
        // and telemetry that belong together, including the SNR of a frame in this block.
        if (rowDue)
            copy = FTelemetry;
    }
    // FLock is free again here; chat, file and log events go out before the spectrum row.
    RaiseBlockEvents(events);
    if (rowDue && OnSpectrumRow)
        Deliver([this, bins = std::vector<float>(row.begin(), row.end()), t = copy] {
            if (OnSpectrumRow)
                OnSpectrumRow(bins, t);
        });
}

} // namespace Service::ArqModem

// The native engine's link and application stream inside the service: the pure
// link machine (Model.ArqLink) and the stream records (Model.ArqStream) run under
// FLock; their frames become bursts here, their notices the TNC server's, and what
// they found is raised after the lock.
#include "Service.ArqModem.h"

#include "Model.ArqStream.h"
#include "Storage.ArqFiles.h"

#include <algorithm>

namespace Service::ArqModem {

using namespace Model::ArqData;
namespace Link = Model::ArqLink;
namespace Stream = Model::ArqStream;

// ---------------------------------------------------------------- configuration

Link::TArqLinkConfig TArqModemService::LinkConfigLocked() const
{
    // Built anew for every call into the link machine and under the same hold of FLock, so a
    // change of settings, call sign or slot sizes reaches the link with the next frame, tick or
    // operation.
    Link::TArqLinkConfig c;
    c.Settings = FSettings;
    c.StationCall = FStationCallsign;
    c.StationGrid = FStationGrid;
    // A slot without an open handle keeps the payload size that TArqLinkConfig starts with.
    for (std::size_t i = 0; i < FDecoders.size(); ++i)
        if (FDecoders[i].Handle)
            c.PayloadBytes[i] = FDecoders[i].PayloadBytes;
    c.BurstAirMs = FBurstAirMs;
    c.TxQueueLimitBytes = std::int64_t(KTxStreamQueueLimit);
    c.TxQueueFullText = KTxQueueFullText;
    return c;
}

// Runs at the end of OpenNativeModesLocked, since it asks the open handles for their sizes. The
// literals 320 and 2400 are KLeadSilence and KMinTrailSilence of the burst builder written out; a
// change there has to be made here too, or the link reckons with wrong air times.
void TArqModemService::MeasureBurstAirTimesLocked()
{
    // What BuildRawDataBurstLocked makes of one frame: lead silence, preamble,
    // frame, postamble and the trailing silence.
    const auto& api = FCodec2Api;
    for (std::size_t i = 0; i < FDecoders.size(); ++i) {
        const auto h = FDecoders[i].Handle;
        FBurstAirMs[i] = 0;
        FBurstTrailMs[i] = 0;
        // A slot that cannot be measured keeps 0 for both times.
        if (!h || !api.GetNTxModemSamples)
            continue;
        const int p = api.GetNTxPreambleModemSamples ? api.GetNTxPreambleModemSamples(h) : 0;
        const int n = api.GetNTxModemSamples(h);
        const int q = api.GetNTxPostambleModemSamples ? api.GetNTxPostambleModemSamples(h) : 0;
        // Three nominal blocks, but no less than 2400 samples (300 ms): a nominal block of 512
        // gives 1536 and is raised to 2400, one of 1000 gives 3000.
        const int s = std::max(3 * api.GetNNomModemSamples(h), 2400);
        // At 8 kHz eight samples are one millisecond. With p = 1000, n = 8000, q = 1000 and s =
        // 2400 the burst has 12720 samples and lasts 1590 ms.
        FBurstAirMs[i] = std::int32_t((320 + p + n + q + s) / 8);
        // The part of the burst still on the air once the frame itself is over, 425 ms in the same
        // example. HandleArqFrame waits it out before an answer may be keyed.
        FBurstTrailMs[i] = std::int32_t((q + s) / 8);
    }
}

// ---------------------------------------------------------------- the link's output

void TArqModemService::SendLinkNoticesLocked(const std::vector<Link::TArqTncNotice>& ANotices)
{
    // Notices go to the server in the order the link made them and while FLock is held, unlike
    // received data, which waits in AEvents for RaiseBlockEvents.
    for (const Link::TArqTncNotice& n : ANotices) {
        switch (n.Kind) {
        case Link::TArqNoticeKind::ankSnr:
            FTncServer.NotifySnr(n.Snr);
            break;
        case Link::TArqNoticeKind::ankCqFrame:
            FTncServer.NotifyCqFrame(n.Call1, n.Value1);
            break;
        case Link::TArqNoticeKind::ankPending:
            FTncServer.NotifyPending(n.Flag);
            break;
        case Link::TArqNoticeKind::ankConnected:
            FTncServer.NotifyConnected(n.Call1, n.Call2, n.Value1);
            break;
        case Link::TArqNoticeKind::ankDisconnected:
            FTncServer.NotifyDisconnected();
            break;
        case Link::TArqNoticeKind::ankBitrate:
            FTncServer.NotifyBitrate(n.Value1, n.Value2);
            break;
        case Link::TArqNoticeKind::ankBuffer:
            FTncServer.NotifyBuffer(n.Value1, n.Flag);
            break;
        }
    }
}

// Carries out at once what belongs under FLock (bursts, notices, stream parsing) and only adds the
// rest to AEvents, which may already hold the results of earlier frames of the same block.
void TArqModemService::ApplyLinkOutputLocked(Link::TArqLinkOutput& AOut, TArqRxBlockEvents& AEvents)
{
    for (const Link::TArqTxFrame& f : AOut.Frames) {
        // A resend repeats the stored samples without modulating again, so a drive level changed
        // since then does not touch it. The frame is built anew only when no burst is stored.
        if (f.Resend && !FRetryBurst8k.empty()) {
            QueueTxBurstLocked(FRetryBurst8k);
            continue;
        }
        std::vector<std::int16_t> burst = BuildRawDataBurstLocked(f.ModeConst, f.Frame, FSettings.TxDriveDb);
        // Answers go out once and never replace the burst a retry resends.
        if (f.AwaitsAnswer || f.Resend)
            FRetryBurst8k = burst;
        QueueTxBurstLocked(burst);
    }
    SendLinkNoticesLocked(AOut.Notices);
    // The reset comes before the new bytes are parsed; otherwise they would be taken as the rest
    // of a record left over from before it.
    if (AOut.RxStreamReset)
        FAppRxStreamBuf.clear();
    if (!AOut.RxData.isEmpty()) {
        // The host gets the bytes as they arrived, record headers included; the parsing below
        // serves only the service's own chat and file events.
        AEvents.HostData.append(AOut.RxData);
        Stream::TArqStreamRxOptions o;
        o.RemoteCall = FTelemetry.RemoteCallsign;
        o.CompressTransfers = FSettings.CompressTransfers;
        o.AutoSaveRxFiles = FSettings.AutoSaveRxFiles;
        // The folder is captured by value and the result is used right after the parse, so a file
        // is saved while FLock is still held.
        o.SaveFile = [dir = FDownloadsDir](const QString& AName, const QByteArray& ABytes, QString& ASavedPath,
                                           QString& AError) {
            return Storage::ArqFiles::SaveReceivedFile(dir, AName, ABytes, ASavedPath, AError);
        };
        const Stream::TArqStreamRxResult r = Stream::ParseAppStream(FAppRxStreamBuf, AOut.RxData, o);
        // The link's lines are moved ahead of the stream's to keep the log in order, then cleared
        // so that the loop further down, meant for output without data, does not add them twice.
        for (const QString& line : AOut.LogLines)
            AEvents.LogLines.push_back(line);
        AOut.LogLines.clear();
        for (const QString& line : r.LogLines)
            AEvents.LogLines.push_back(line);
        if (r.LastChat) {
            AEvents.HasChat = true;
            AEvents.ChatFrom = r.LastChat->From;
            AEvents.ChatText = r.LastChat->Text;
        }
        if (r.LastFile) {
            AEvents.HasFile = true;
            AEvents.FileRemote = r.LastFile->From;
            AEvents.FileName = r.LastFile->Name;
            AEvents.FileSavedPath = r.LastFile->SavedPath;
            AEvents.FileOrigBytes = r.LastFile->Bytes;
        }
    }
    for (const QString& line : AOut.LogLines)
        AEvents.LogLines.push_back(line);
    // AEvents has room for one station, so the newest one heard wins.
    if (!AOut.Heard.empty()) {
        const Link::TArqHeardStation& h = AOut.Heard.back();
        AEvents.HasHeard = true;
        AEvents.HeardCall = h.Call;
        AEvents.HeardGrid = h.Grid;
        AEvents.HeardBandwidthHz = h.BandwidthHz;
        AEvents.HeardSnrDb = h.SnrDb;
        AEvents.HeardNotes = h.Notes;
    }
    // Joined with OR, so a frame that changes nothing does not cancel the update an earlier one
    // asked for.
    AEvents.TelemetryDue = AEvents.TelemetryDue || AOut.TelemetryChanged;
}

// Its callers close their FLock scope first, so no handler is run from here with the lock held.
// Telemetry comes last, after the events that explain it.
void TArqModemService::RaiseBlockEvents(const TArqRxBlockEvents& AEvents)
{
    if (!AEvents.HostData.isEmpty())
        FTncServer.PushRxDataToHost(AEvents.HostData);
    for (const QString& line : AEvents.LogLines)
        EmitLog(line);
    if (AEvents.HasHeard)
        DispatchHeardEvent(AEvents.HeardCall, AEvents.HeardGrid, AEvents.HeardBandwidthHz, AEvents.HeardSnrDb,
                           AEvents.HeardNotes);
    if (AEvents.HasChat)
        DispatchChatEvent(true, AEvents.ChatFrom, AEvents.ChatText);
    // The values are copied because AEvents is a local of the caller and may be gone when the call
    // is run. The handler is tested again inside, since it may have been removed by then.
    if (AEvents.HasFile && OnFileReceived)
        Deliver([this, r = AEvents.FileRemote, n = AEvents.FileName, p = AEvents.FileSavedPath,
                 b = AEvents.FileOrigBytes] {
            if (OnFileReceived)
                OnFileReceived(r, n, p, b);
        });
    if (AEvents.TelemetryDue)
        DispatchTelemetry();
}

// Runs one operation on the link, its telemetry and a fresh configuration in a single hold of
// FLock. AStatusMsg is replaced only if the link gives a text; otherwise the caller's stays.
bool TArqModemService::RunLinkOperation(const TLinkOperation& AOperation, QString& AStatusMsg)
{
    TArqRxBlockEvents events;
    bool ok;
    {
        std::lock_guard guard(FLock);
        Link::TArqLinkOutput out;
        ok = AOperation(FLink, FTelemetry, LinkConfigLocked(), NowMs(), out);
        if (!out.StatusMsg.isEmpty())
            AStatusMsg = out.StatusMsg;
        // Applied even when the operation returned false, so a refused one can still log or
        // notify.
        ApplyLinkOutputLocked(out, events);
    }
    RaiseBlockEvents(events);
    return ok;
}

// ---------------------------------------------------------------- receiving and retries

void TArqModemService::HandleArqFrame(int ASlot, const QByteArray& AFrame,
                                      const Api::FreeDV::TFreeDvStatsReading& AStats, TArqRxBlockEvents& AEvents)
{
    // The sender is still keyed for the rest of its burst and its PTT tail, deaf to
    // anything we send; an answer keyed now would lose its preamble.
    const std::size_t slot = std::size_t(std::clamp(ASlot, 0, int(FBurstTrailMs.size()) - 1));
    // The time only moves forward: a longer wait set by an earlier frame or by a slot in sync is
    // kept. With now at 10000 and a trail of 425 ms it becomes at least 10425 plus the two
    // margins.
    FTxNotBeforeMs = std::max(FTxNotBeforeMs, NowMs() + std::uint64_t(FBurstTrailMs[slot]) + KPttTailDeviceMs +
                                                  KTurnaroundMarginMs);
    // What every decoded frame tells, whatever it carries.
    FTelemetry.SnrDb = AStats.SnrEst;
    FTelemetry.HasSnr = true;
    FTelemetry.FreqOffsetHz = AStats.Foff;
    UpdateConstellationLocked(FCodec2Api.LastExtendedStatsRecord());
    // Sent before the link looks at the frame, so the host learns the SNR even of a frame the link
    // makes nothing of.
    FTncServer.NotifySnr(AStats.SnrEst);
    AEvents.TelemetryDue = true;

    Link::TArqLinkOutput out;
    Link::HandleArqFrame(FLink, FTelemetry, LinkConfigLocked(), ASlot, AFrame, AStats.SnrEst, AStats.Foff, NowMs(),
                         out);
    // The SNR went to the server above already.
    if (!out.Notices.empty() && out.Notices.front().Kind == Link::TArqNoticeKind::ankSnr)
        out.Notices.erase(out.Notices.begin());
    ApplyLinkOutputLocked(out, AEvents);
}

// The link is called on every tick while the native engine runs, also when a resend is not
// possible yet; txIdle tells it whether the air is free.
void TArqModemService::RetryTick()
{
    TArqRxBlockEvents events;
    {
        std::lock_guard guard(FLock);
        if (ExternalEngineLocked() || !FTelemetry.ModemRunning)
            return;
        // A resend also waits out the other station's turn, as an answer does.
        const bool txIdle = !FPttAsserted && FRadioTxFifo.Count() == 0 && NowMs() >= FTxNotBeforeMs;
        Link::TArqLinkOutput out;
        Link::RetryTick(FLink, FTelemetry, LinkConfigLocked(), txIdle, NowMs(), out);
        ApplyLinkOutputLocked(out, events);
    }
    RaiseBlockEvents(events);
}

// ---------------------------------------------------------------- chat and files

bool TArqModemService::SendChatMessage(const QString& AText, QString& AStatusMsg)
{
    QString text;
    if (!Stream::CheckChatText(AText, text, AStatusMsg))
        return false;
    // Both values are copied out so that FLock is free again before the bytes are sent and the
    // chat event is raised.
    bool outside;
    QString remote;
    {
        std::lock_guard guard(FLock);
        outside = ExternalEngineLocked();
        remote = FTelemetry.RemoteCallsign.isEmpty() ? QStringLiteral("PEER") : FTelemetry.RemoteCallsign;
    }
    if (!SendRawStreamBytes(Stream::ChatPayload(text, outside), AStatusMsg))
        return false;
    // Our own message is shown only once its bytes were accepted, and in the checked form that was
    // sent.
    DispatchChatEvent(false, remote, text);
    return true;
}

// Reading, preparing and queueing each stop the transfer on failure and leave their reason in
// AStatusMsg. The file is read and packed without FLock, which is held just to copy the
// compression setting.
bool TArqModemService::SendFileTransfer(const QString& AFilePath, QString& AStatusMsg)
{
    QByteArray bytes;
    if (!Storage::ArqFiles::ReadFileToSend(AFilePath, bytes, AStatusMsg))
        return false;
    bool compress;
    {
        std::lock_guard guard(FLock);
        compress = FSettings.CompressTransfers;
    }
    Stream::TArqFileSend send;
    if (!Stream::PrepareFileSend(AFilePath, bytes, compress, send, AStatusMsg))
        return false;
    if (!SendRawStreamBytes(send.Record, AStatusMsg))
        return false;
    AStatusMsg = send.QueuedStatus;
    EmitLog(QStringLiteral("[FILE] ") + AStatusMsg);
    return true;
}

} // namespace Service::ArqModem

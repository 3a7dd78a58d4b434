/*
 * Runs one ARQ link by changing the link variables and telemetry in place and appending frames,
 * notices and log lines to an output record. Operations build a frame and pass it to EmitControl
 * or Emit, which queue it and keep a copy for RetryTick when it awaits an answer. Received bytes
 * enter at HandleArqFrame, which parses them and picks a handler by frame type. WaitingAck is the
 * shared gate: while it is set no new data chunk is sent and RetryTick may resend. Stream data
 * moves in a chain: SendRawStreamBytes queues bytes, SendNextDataChunk sends a piece, and
 * OnDataAck removes that piece and starts the next.
 */
#include "Model.ArqLink.h"

#include "Model.Numbers.h"

#include <algorithm>
#include <optional>

namespace Model::ArqLink {

using namespace Model::ArqFrames;
using Model::ArqData::alsCalling;
using Model::ArqData::alsConnected;
using Model::ArqData::alsDisconnecting;
using Model::ArqData::alsListening;
using Model::ArqData::alsOffline;
using Model::ArqData::alsPinging;
using Model::ArqData::ArqBandwidthHz;
using Model::ArqData::ArqEngineShortName;
using Model::ArqData::FormatArqSnrText;
using Model::ArqData::NormalizeArqCallsign;

namespace {

const QString KNotRunningText = QStringLiteral("Start the ARQ Modem first.");

QString Num(std::int64_t AValue)
{
    return QString::number(AValue);
}

QString GridOrDash(const QString& AGrid)
{
    return AGrid.isEmpty() ? QStringLiteral("-") : AGrid;
}

QString UpperGrid(const QString& AField)
{
    return AField.trimmed().toUpper();
}

bool SameCall(const QString& A, const QString& B)
{
    return A.compare(B, Qt::CaseInsensitive) == 0;
}

// Falls back to 500 Hz when the field is missing, is not a number or does not fit 32 bits. The
// number is not compared with the bandwidths a station can be set to, so callers get what the
// sender wrote.
std::int32_t BandwidthField(const TArqFrame& AFrame, int AIndex)
{
    const std::optional<std::int64_t> v = Model::Numbers::ParseInt64(AFrame.Field(AIndex));
    if (!AFrame.HasField(AIndex) || !v || *v < INT32_MIN || *v > INT32_MAX)
        return KArqDefaultFrameBandwidthHz;
    return std::int32_t(*v);
}

void Notice(TArqLinkOutput& AOut, TArqNoticeKind AKind, QString ACall1 = {}, QString ACall2 = {},
            std::int32_t AValue1 = 0, std::int32_t AValue2 = 0)
{
    TArqTncNotice n;
    n.Kind = AKind;
    n.Call1 = std::move(ACall1);
    n.Call2 = std::move(ACall2);
    n.Value1 = AValue1;
    n.Value2 = AValue2;
    AOut.Notices.push_back(std::move(n));
}

// Relies on Notice having just appended its entry, so that back() is the buffer notice whose Flag
// is set here. The same pattern marks the pending notice in OnConnect.
void NoticeBuffer(TArqLinkOutput& AOut, std::int32_t AQueued, bool AForce)
{
    Notice(AOut, TArqNoticeKind::ankBuffer, {}, {}, AQueued);
    AOut.Notices.back().Flag = AForce;
}

// Queues one frame; a frame awaiting its answer becomes the one a retry resends.
void Emit(TArqLinkVars& AVars, TArqLinkOutput& AOut, QByteArray AFrame, int ASlot, bool AAwaitsAnswer,
          std::uint64_t ANowMs)
{
    // ASlot indexes KArqSlots directly and must be 0 to 3. The callers take it from ArqFrameSlot
    // or ChooseSpeedLevel.
    TArqTxFrame f;
    f.Frame = std::move(AFrame);
    f.Slot = ASlot;
    f.ModeConst = KArqSlots[std::size_t(ASlot)].ModeConst;
    f.AwaitsAnswer = AAwaitsAnswer;
    // The copy must be taken before f is moved into the output below. Frames that await nothing
    // leave RetryFrame alone, so an answer sent in between cannot displace a data frame that is
    // still unacknowledged.
    if (AAwaitsAnswer)
        AVars.RetryFrame = f;
    // Set for answers and beacons too, so sending one while a frame is waiting also pushes that
    // frame's retry back by the full 4200 ms.
    AVars.LastTxSentTick = ANowMs;
    // Zero makes RetryTick measure the idle time afresh once this frame has left the transmitter.
    AVars.TxIdleSinceTick = 0;
    AOut.Frames.push_back(std::move(f));
}

void EmitControl(TArqLinkVars& AVars, TArqLinkOutput& AOut, QByteArray AFrame, bool AAwaitsAnswer,
                 std::uint64_t ANowMs)
{
    // Byte 1 of a frame is its type. A frame too short to have one is looked up as type 0.
    const int slot = ArqFrameSlot(std::uint8_t(AFrame.size() > 1 ? AFrame[1] : 0));
    Emit(AVars, AOut, std::move(AFrame), slot, AAwaitsAnswer, ANowMs);
}

// Called both for data being sent and for data received, so the telemetry shows the level of
// whichever came last.
void SetGearFromSlot(TArqTelemetry& ATel, int ASlot)
{
    const TArqSlotInfo& s = KArqSlots[std::size_t(ASlot)];
    ATel.SpeedLevel = s.GearLevel;
    ATel.GearName = QString::fromLatin1(s.GearLabel);
    ATel.BitrateBps = s.NominalBps;
}

// The choice rests on the SNR now in the telemetry. HandleArqFrame writes the locally measured
// value there, and OnDataAck replaces it with the peer's report before the next chunk is chosen.
int ChooseSpeedSlot(TArqTelemetry& ATel, const TArqLinkConfig& AConfig)
{
    const int slot = ChooseSpeedLevel(AConfig.Settings.Bandwidth, ATel.HasSnr, ATel.SnrDb);
    SetGearFromSlot(ATel, slot);
    return slot;
}

// Gives no notice or log line; AbortImmediate and RetryTick add their own. Session and sequence
// numbers stay, since the next handshake sets them again, and RetryFrame may stay because
// RetryTick ignores it while WaitingAck is false.
void DropLink(TArqLinkVars& AVars, TArqTelemetry& ATel, const TArqLinkConfig& AConfig)
{
    AVars.WaitingAck = AVars.AwaitCallAck = AVars.AwaitDiscAck = AVars.AwaitPingAck = false;
    AVars.TxStreamQueue.clear();
    AVars.InFlightChunkLen = 0;
    ATel.TxBufferBytes = 0;
    ATel.LinkState = IdleLinkState(AConfig);
}

// The slot of the answer a frame awaits.
int AnswerSlot(const TArqTxFrame& AFrame)
{
    // The type is read back from the stored frame, so nothing else has to remember what is being
    // waited for. The default covers data frames, whose answer is a data acknowledgement.
    const std::uint8_t type = AFrame.Frame.size() > 1 ? std::uint8_t(AFrame.Frame[1]) : 0;
    switch (type) {
    case aftPing:
        return ArqFrameSlot(aftPingAck);
    case aftConnect:
        return ArqFrameSlot(aftConnectAck);
    case aftDisconnect:
        return ArqFrameSlot(aftDisconnectAck);
    default:
        return ArqFrameSlot(aftDataAck);
    }
}

// How long the transmitter must have been idle before the frame awaiting its
// answer is resent: its answer's air time and a guard, and for data from the
// station that answered the call one more data burst.
std::uint64_t IdleWaitBeforeResend(const TArqLinkVars& AVars, const TArqLinkConfig& AConfig)
{
    // With an answer burst of 3000 ms the wait is 3000 + 1000 = 4000 ms. If this station answered
    // the call and the waiting frame is data with a 5000 ms burst, another 5000 + 1000 is added,
    // giving 10000 ms.
    const std::int32_t answerAir = AConfig.BurstAirMs[std::size_t(AnswerSlot(AVars.RetryFrame))];
    // The guard is added only to a known air time; an unknown one gives 0, which the idle test in
    // RetryTick passes at once.
    std::uint64_t wait = answerAir > 0 ? std::uint64_t(answerAir) + KArqAnswerGuardMs : 0;
    const bool data = AVars.RetryFrame.Frame.size() > 1 && std::uint8_t(AVars.RetryFrame.Frame[1]) == aftData;
    const int slot = std::clamp(AVars.RetryFrame.Slot, 0, 3);
    if (data && AVars.AnsweredCall && AConfig.BurstAirMs[std::size_t(slot)] > 0)
        wait += std::uint64_t(AConfig.BurstAirMs[std::size_t(slot)]) + KArqAnswerGuardMs;
    return wait;
}

} // namespace

QString TArqLinkConfig::CallOrNoCall() const
{
    return StationCall.isEmpty() ? QStringLiteral("NOCALL") : StationCall;
}

// Joins the results of two calls as if one had followed the other: lists keep their order, flags
// stay set once either side set them, and the later non-empty status text wins. The elements are
// moved, so AOther should be discarded afterwards.
void TArqLinkOutput::Append(TArqLinkOutput&& AOther)
{
    for (TArqTxFrame& f : AOther.Frames)
        Frames.push_back(std::move(f));
    for (TArqTncNotice& n : AOther.Notices)
        Notices.push_back(std::move(n));
    RxData.append(AOther.RxData);
    RxStreamReset = RxStreamReset || AOther.RxStreamReset;
    for (TArqHeardStation& h : AOther.Heard)
        Heard.push_back(std::move(h));
    LogLines.append(AOther.LogLines);
    TelemetryChanged = TelemetryChanged || AOther.TelemetryChanged;
    if (!AOther.StatusMsg.isEmpty())
        StatusMsg = AOther.StatusMsg;
}

TArqLinkState IdleLinkState(const TArqLinkConfig& AConfig)
{
    return AConfig.Settings.ListenEnabled ? alsListening : alsOffline;
}

// ---------------------------------------------------------------- operations

bool SendBeacon(TArqLinkVars& AVars, TArqTelemetry& ATel, const TArqLinkConfig& AConfig, std::uint64_t ANowMs,
                TArqLinkOutput& AOut)
{
    if (!ATel.ModemRunning) {
        AOut.StatusMsg = KNotRunningText;
        return false;
    }
    const QString call = AConfig.CallOrNoCall();
    // A beacon expects no answer, so it is never resent and leaves the link state and any waiting
    // frame as they are.
    EmitControl(AVars, AOut,
                BuildBeaconFrame(call, AConfig.StationGrid, ArqBandwidthHz(AConfig.Settings.Bandwidth),
                                 ArqBeaconNote(AConfig.Settings.StatusBeaconText)),
                false, ANowMs);
    AOut.StatusMsg = QStringLiteral("Transmitting ARQ Beacon (%1 %2)...").arg(call, AConfig.StationGrid);
    AOut.LogLines << QStringLiteral("[TX] ") + AOut.StatusMsg;
    return true;
}

bool SendPing(TArqLinkVars& AVars, TArqTelemetry& ATel, const TArqLinkConfig& AConfig, const QString& ATargetCall,
              std::uint64_t ANowMs, TArqLinkOutput& AOut)
{
    const QString target = NormalizeArqCallsign(ATargetCall);
    if (target.isEmpty()) {
        AOut.StatusMsg = QStringLiteral("Enter a target callsign to Ping.");
        return false;
    }
    if (!ATel.ModemRunning) {
        AOut.StatusMsg = KNotRunningText;
        return false;
    }
    const QString call = AConfig.CallOrNoCall();
    if (ATel.LinkState == alsConnected) {
        // Once, outside the link: the link's session, waits and peer stay as they are.
        EmitControl(AVars, AOut, BuildPingFrame(AVars.SessionId, call, target, AConfig.StationGrid), false, ANowMs);
    } else {
        ATel.RemoteCallsign = target;
        ATel.LinkState = alsPinging;
        // Raised before the frame is built so that the ping carries the new number. A late
        // acknowledgement of an earlier call then no longer matches in OnConnectAck.
        ++AVars.SessionId;
        AVars.AwaitPingAck = true;
        // This flag is what makes RetryTick act on the ping. AwaitPingAck beside it records that
        // the wait belongs to a ping, so that OnPingAck knows it may end it.
        AVars.WaitingAck = true;
        AVars.RetryCounter = 0;
        EmitControl(AVars, AOut, BuildPingFrame(AVars.SessionId, call, target, AConfig.StationGrid), true, ANowMs);
    }
    AOut.StatusMsg = QStringLiteral("Pinging ") + target + QStringLiteral("...");
    AOut.LogLines << QStringLiteral("[PING] ") + AOut.StatusMsg;
    AOut.TelemetryChanged = true;
    return true;
}

bool ConnectPeer(TArqLinkVars& AVars, TArqTelemetry& ATel, const TArqLinkConfig& AConfig,
                 const QString& ATargetCall, std::uint64_t ANowMs, TArqLinkOutput& AOut)
{
    const QString target = NormalizeArqCallsign(ATargetCall);
    if (target.isEmpty()) {
        AOut.StatusMsg = QStringLiteral("Enter a remote station or Winlink RMS callsign to connect.");
        return false;
    }
    if (!ATel.ModemRunning) {
        AOut.StatusMsg = KNotRunningText;
        return false;
    }
    const std::int32_t bw = ArqBandwidthHz(AConfig.Settings.Bandwidth);
    ATel.RemoteCallsign = target;
    ATel.RemoteGrid.clear();
    ATel.LinkState = alsCalling;
    // Bytes left from an earlier link must not reach the new peer. The receiving side is emptied
    // for the same reason through RxStreamReset.
    AVars.TxStreamQueue.clear();
    AVars.InFlightChunkLen = 0;
    ATel.TxBufferBytes = 0;
    AOut.RxStreamReset = true;
    // The 8-bit number wraps from 255 to 0, and 0 is skipped, so the call after session 255 uses
    // session 1.
    if (++AVars.SessionId == 0)
        AVars.SessionId = 1;
    AVars.AwaitCallAck = true;
    AVars.WaitingAck = true;
    AVars.RetryCounter = 0;
    // The calling side does not take the extra data burst of waiting in IdleWaitBeforeResend. Only
    // one end may have it, or both would again resend at the same moment.
    AVars.AnsweredCall = false;
    EmitControl(AVars, AOut, BuildConnectFrame(AVars.SessionId, AConfig.CallOrNoCall(), target, bw, AConfig.StationGrid),
                true, ANowMs);
    AOut.StatusMsg = QStringLiteral("Calling %1 (%2, %3 Hz)...")
                         .arg(target, ArqEngineShortName(AConfig.Settings.Engine), Num(bw));
    AOut.LogLines << QStringLiteral("[LINK] ") + AOut.StatusMsg;
    AOut.TelemetryChanged = true;
    return true;
}

void DisconnectPeer(TArqLinkVars& AVars, TArqTelemetry& ATel, const TArqLinkConfig& AConfig, std::uint64_t ANowMs,
                    TArqLinkOutput& AOut)
{
    if (!ATel.ModemRunning)
        return;
    if (ATel.LinkState == alsConnected) {
        // Leaving the connected state stops the stream at once: SendNextDataChunk sends nothing
        // more and OnDataAck ignores late acknowledgements. Queued bytes are not flushed first;
        // they are dropped when the link is reset or the retries run out.
        ATel.LinkState = alsDisconnecting;
        AVars.AwaitDiscAck = true;
        AVars.WaitingAck = true;
        // Sent at most twice: the first retry that finds the counter past the
        // limit gives up.
        AVars.RetryCounter = AConfig.Settings.CallRetries - 1;
        // With CallRetries 5 the counter starts at 4: the first due retry makes it 5 and resends,
        // the second makes it 6 and drops the link. The disconnect frame also replaces any data
        // frame held in RetryFrame, which is then not resent.
        EmitControl(AVars, AOut, BuildDisconnectFrame(AVars.SessionId, AConfig.CallOrNoCall()), true, ANowMs);
    } else {
        // Without a link there is nobody to tell, so a pending call or ping is just given up and
        // no frame is sent.
        AVars.WaitingAck = AVars.AwaitCallAck = AVars.AwaitPingAck = false;
        ATel.LinkState = IdleLinkState(AConfig);
    }
    AOut.TelemetryChanged = true;
}

void AbortImmediate(TArqLinkVars& AVars, TArqTelemetry& ATel, const TArqLinkConfig& AConfig, TArqLinkOutput& AOut)
{
    DropLink(AVars, ATel, AConfig);
    // Has to follow DropLink, which sets the state from the listen setting alone and would leave a
    // stopped modem shown as listening.
    if (!ATel.ModemRunning)
        ATel.LinkState = alsOffline;
    Notice(AOut, TArqNoticeKind::ankDisconnected);
    AOut.LogLines << QStringLiteral("[ABORT] Immediate TX/Link abort executed.");
    AOut.TelemetryChanged = true;
}

bool SendRawStreamBytes(TArqLinkVars& AVars, TArqTelemetry& ATel, const TArqLinkConfig& AConfig,
                        const QByteArray& ABytes, std::uint64_t ANowMs, TArqLinkOutput& AOut)
{
    if (ABytes.isEmpty()) {
        AOut.StatusMsg = QStringLiteral("Nothing to send.");
        return false;
    }
    if (!ATel.ModemRunning) {
        AOut.StatusMsg = KNotRunningText;
        return false;
    }
    if (ATel.LinkState != alsConnected) {
        AOut.StatusMsg = QStringLiteral("Connect to a remote peer before queuing ARQ stream data.");
        return false;
    }
    // A call is taken whole or refused whole; nothing is cut to fit the limit.
    if (AConfig.TxQueueLimitBytes > 0 && AVars.TxStreamQueue.size() >= AConfig.TxQueueLimitBytes) {
        AOut.StatusMsg = AConfig.TxQueueFullText;
        return false;
    }
    AVars.TxStreamQueue.append(ABytes);
    // The telemetry field has 32 bits, so a larger queue is reported as INT32_MAX while the queue
    // itself keeps its real size.
    ATel.TxBufferBytes = std::int32_t(std::min<qsizetype>(AVars.TxStreamQueue.size(), INT32_MAX));
    NoticeBuffer(AOut, ATel.TxBufferBytes, true);
    // Returns without sending when a frame is still awaiting its answer; the new bytes then go out
    // later, from OnDataAck.
    SendNextDataChunk(AVars, ATel, AConfig, ANowMs, AOut);
    AOut.StatusMsg = QStringLiteral("Queued %1 bytes for ARQ delivery.").arg(Num(ABytes.size()));
    AOut.TelemetryChanged = true;
    return true;
}

// Keeps at most one data frame in flight. It may be called at any time, because it does nothing
// while an answer is awaited, while the link is not connected or while the queue is empty.
void SendNextDataChunk(TArqLinkVars& AVars, TArqTelemetry& ATel, const TArqLinkConfig& AConfig,
                       std::uint64_t ANowMs, TArqLinkOutput& AOut)
{
    if (AVars.WaitingAck || ATel.LinkState != alsConnected || AVars.TxStreamQueue.isEmpty())
        return;
    const int slot = ChooseSpeedSlot(ATel, AConfig);
    // The data header takes 6 bytes of the frame, so the default capacities of 54, 126 and 510
    // leave 48, 120 and 504. The floor of 1 keeps the stream moving when a slot's capacity is no
    // larger than the header.
    const std::int32_t room = std::max(AConfig.PayloadBytes[std::size_t(slot)] - KArqDataHeaderBytes, 1);
    // With 130 bytes queued and 120 of room, the first frame takes 120 and the next one 10.
    const std::int32_t chunk = std::int32_t(std::min<qsizetype>(AVars.TxStreamQueue.size(), room));
    AVars.InFlightChunkLen = chunk;
    AVars.WaitingAck = true;
    // The retry limit counts per chunk, not over the whole stream.
    AVars.RetryCounter = 0;
    // The bytes stay at the front of the queue and TxSeq stays as it is until OnDataAck confirms
    // them. A retry resends the stored frame, so it keeps its slot and length even if the SNR has
    // changed since.
    Emit(AVars, AOut, BuildDataFrame(AVars.SessionId, AVars.TxSeq, QByteArrayView(AVars.TxStreamQueue).first(chunk)),
         slot, true, ANowMs);
    Notice(AOut, TArqNoticeKind::ankBitrate, {}, {}, ATel.SpeedLevel, ATel.BitrateBps);
}

// Unlike DropLink, this gives the disconnected notice itself, so callers must not add a second
// one.
void ResetLink(TArqLinkVars& AVars, TArqTelemetry& ATel, const TArqLinkConfig& AConfig, TArqLinkOutput& AOut)
{
    AVars.WaitingAck = false;
    AVars.TxStreamQueue.clear();
    AVars.InFlightChunkLen = 0;
    ATel.TxBufferBytes = 0;
    ATel.LinkState = IdleLinkState(AConfig);
    Notice(AOut, TArqNoticeKind::ankDisconnected);
    AOut.TelemetryChanged = true;
}

// ---------------------------------------------------------------- receiving

namespace {

void OnBeacon(const TArqFrame& AFrame, const QString& ASnrText, float ASnr, TArqLinkOutput& AOut)
{
    const QString call = AFrame.Call();
    const QString grid = UpperGrid(AFrame.Field(2));
    const std::int32_t bw = BandwidthField(AFrame, 3);
    // The default stands in for a missing field only; a note that is present but blank stays
    // blank.
    const QString notes = AFrame.HasField(4) ? AFrame.Field(4).trimmed() : QStringLiteral("Beacon");
    // A beacon without a usable call is neither listed nor announced, though its SNR has already
    // been recorded by HandleArqFrame.
    if (call.isEmpty())
        return;
    AOut.Heard.push_back({call, grid, bw, ASnr, notes});
    AOut.LogLines << QStringLiteral("[BEACON] Heard %1 (%2) at %3 - %4").arg(call, GridOrDash(grid), ASnrText, notes);
    Notice(AOut, TArqNoticeKind::ankCqFrame, call, {}, bw);
}

void OnPing(TArqLinkVars& AVars, const TArqLinkConfig& AConfig, const TArqFrame& AFrame, const QString& ASnrText,
            float ASnr, std::uint64_t ANowMs, TArqLinkOutput& AOut)
{
    const QString pinger = AFrame.Call();
    const QString target = NormalizeArqCallsign(AFrame.Field(2));
    const QString grid = UpperGrid(AFrame.Field(3));
    // The station counts as heard even when the ping is for someone else or listening is off. A
    // ping carries no bandwidth, so our own setting is entered.
    if (!pinger.isEmpty())
        AOut.Heard.push_back({pinger, grid, ArqBandwidthHz(AConfig.Settings.Bandwidth), ASnr, QStringLiteral("PING")});
    const QString call = AConfig.CallOrNoCall();
    // A ping without a target is taken as meant for anyone. A station with no call set answers to
    // NOCALL, the name it also sends.
    if (!AConfig.Settings.ListenEnabled || !(target.isEmpty() || SameCall(target, call)))
        return;
    // Session and sequence are echoed from the ping, and the SNR sent back is the one measured
    // here, which tells the pinger how well it is received.
    EmitControl(AVars, AOut,
                BuildPingAckFrame(AFrame.SessionId, AFrame.Sequence, call, pinger, AConfig.StationGrid, ASnr), false,
                ANowMs);
    AOut.LogLines << QStringLiteral("[PING] Answered ping from %1 (RX %2)").arg(pinger, ASnrText);
}

void OnPingAck(TArqLinkVars& AVars, TArqTelemetry& ATel, const TArqLinkConfig& AConfig, const TArqFrame& AFrame,
               const QString& ASnrText, float ASnr, TArqLinkOutput& AOut)
{
    const QString call = AFrame.Call();
    const QString grid = UpperGrid(AFrame.Field(3));
    // Field 4 is how the other station heard our ping; when it cannot be read, the SNR of this
    // reply stands in for it.
    const float remote = ParseFrameSnr(AFrame.Field(4)).value_or(ASnr);
    // The wait is the ping's only when a ping was awaited: a stray answer must not
    // stop the retries of a call or of a data frame.
    if (AVars.AwaitPingAck)
        AVars.WaitingAck = false;
    AVars.AwaitPingAck = false;
    if (ATel.LinkState == alsPinging)
        ATel.LinkState = IdleLinkState(AConfig);
    // While connected, the grid shown belongs to the peer, so a reply from some other station must
    // not overwrite it.
    if (!grid.isEmpty() && (ATel.LinkState != alsConnected || SameCall(call, ATel.RemoteCallsign)))
        ATel.RemoteGrid = grid;
    AOut.Heard.push_back({call, grid, ArqBandwidthHz(AConfig.Settings.Bandwidth), ASnr, QStringLiteral("PING ACK")});
    AOut.LogLines << QStringLiteral("[PING] Reply from %1 (%2): Remote SNR %3 | Local RX %4")
                         .arg(call, GridOrDash(grid), FormatArqSnrText(remote), ASnrText);
}

void OnConnect(TArqLinkVars& AVars, TArqTelemetry& ATel, const TArqLinkConfig& AConfig, const TArqFrame& AFrame,
               const QString& ASnrText, std::uint64_t ANowMs, TArqLinkOutput& AOut)
{
    const QString caller = AFrame.Call();
    const QString target = NormalizeArqCallsign(AFrame.Field(2));
    const std::int32_t bw = BandwidthField(AFrame, 3);
    const QString grid = AFrame.Field(4).trimmed();
    const QString call = AConfig.CallOrNoCall();
    // Stricter than OnPing: an empty target never matches, because call is at least NOCALL. A
    // caller without a call is refused since the link needs a name for its peer.
    if (!AConfig.Settings.ListenEnabled || !SameCall(target, call) || caller.isEmpty())
        return;
    const bool connected = ATel.LinkState == alsConnected;
    // A live link belongs to its peer.
    if (connected && !SameCall(caller, ATel.RemoteCallsign))
        return;
    // The bandwidth in the answer is the caller's own request sent back, not this station's
    // setting.
    const QByteArray answer = BuildConnectAckFrame(AFrame.SessionId, call, caller, bw, AConfig.StationGrid);
    const QString line = QStringLiteral("[LINK] Connected incoming ARQ call from %1 (%2 Hz, %3)")
                             .arg(caller, Num(bw), ASnrText);
    if (connected && AFrame.SessionId == AVars.SessionId) {
        // Our acknowledgement was lost: the peer has not seen the link yet, so
        // nothing of the stream has moved; answer again and keep what is queued.
        EmitControl(AVars, AOut, answer, false, ANowMs);
        AOut.LogLines << line;
        return;
    }
    // The answering side takes over the caller's session number, and both ends start their
    // sequences at 1, here and in OnConnectAck. Data frames and acknowledgements are matched on
    // these numbers.
    AVars.SessionId = AFrame.SessionId;
    AVars.TxSeq = AVars.ExpectedRxSeq = 1;
    // If this station was itself calling, the incoming call wins: with AwaitCallAck cleared, a
    // later acknowledgement of our own call is ignored.
    AVars.WaitingAck = AVars.AwaitCallAck = false;
    AVars.TxStreamQueue.clear();
    AVars.InFlightChunkLen = 0;
    AVars.AnsweredCall = true;
    ATel.TxBufferBytes = 0;
    AOut.RxStreamReset = true;
    ATel.LinkState = alsConnected;
    ATel.RemoteCallsign = caller;
    ATel.RemoteGrid = grid;
    // The pending notice has to come before the connected one, as notices are passed on in the
    // order made.
    Notice(AOut, TArqNoticeKind::ankPending);
    AOut.Notices.back().Flag = true;
    EmitControl(AVars, AOut, answer, false, ANowMs);
    // The caller is the source here and this station the destination. In OnConnectAck the roles
    // are swapped, so the source is the calling side at both ends.
    Notice(AOut, TArqNoticeKind::ankConnected, caller, call, bw);
    AOut.LogLines << line;
}

void OnConnectAck(TArqLinkVars& AVars, TArqTelemetry& ATel, const TArqLinkConfig& AConfig, const TArqFrame& AFrame,
                  const QString& ASnrText, std::uint64_t ANowMs, TArqLinkOutput& AOut)
{
    // The first acknowledgement clears AwaitCallAck, so a repeated one cannot reset the sequence
    // numbers of a running link.
    if (!AVars.AwaitCallAck || AFrame.SessionId != AVars.SessionId)
        return;
    AVars.AwaitCallAck = AVars.WaitingAck = false;
    AVars.TxSeq = AVars.ExpectedRxSeq = 1;
    AVars.AnsweredCall = false;
    ATel.LinkState = alsConnected;
    const QString remote = AFrame.Call();
    // The call in the answer replaces the one that was dialled; an empty field keeps the dialled
    // one.
    if (!remote.isEmpty())
        ATel.RemoteCallsign = remote;
    const QString grid = AFrame.Field(4).trimmed();
    if (!grid.isEmpty())
        ATel.RemoteGrid = grid;
    // HandleArqFrame has already stored the SNR of this acknowledgement, so the first speed level
    // reflects the link as just heard.
    ChooseSpeedSlot(ATel, AConfig);
    Notice(AOut, TArqNoticeKind::ankConnected, AConfig.CallOrNoCall(), ATel.RemoteCallsign,
           ArqBandwidthHz(AConfig.Settings.Bandwidth));
    Notice(AOut, TArqNoticeKind::ankBitrate, {}, {}, ATel.SpeedLevel, ATel.BitrateBps);
    AOut.LogLines << QStringLiteral("[LINK] ARQ Link Connected with %1 (%2, %3, %4)")
                         .arg(ATel.RemoteCallsign, GridOrDash(ATel.RemoteGrid), ATel.GearName, ASnrText);
    SendNextDataChunk(AVars, ATel, AConfig, ANowMs, AOut);
}

void OnData(TArqLinkVars& AVars, TArqTelemetry& ATel, int ASlot, const TArqFrame& AFrame, float ASnr,
            std::uint64_t ANowMs, TArqLinkOutput& AOut)
{
    if (ATel.LinkState != alsConnected || AFrame.SessionId != AVars.SessionId || !AFrame.HasDataHeader)
        return;
    // The level shown follows the slot the frame was received in; a slot outside the table leaves
    // the display unchanged.
    if (ASlot >= 0 && ASlot < int(KArqSlots.size()))
        SetGearFromSlot(ATel, ASlot);
    const qsizetype n = AFrame.Payload.size();
    // Only the expected number is delivered, which keeps the stream in order and free of repeats.
    // With 5 expected, frame 5 is delivered and 6 is expected next; if 5 arrives again it is not
    // appended a second time. The 8-bit count wraps from 255 to 0 on both sides alike.
    if (AFrame.Sequence == AVars.ExpectedRxSeq && n > 0) {
        ++AVars.ExpectedRxSeq;
        ATel.RxBytesTotal += n;
        AOut.RxData.append(AFrame.Payload);
        // The peer's stream moving on proves the link alive: our own data frame
        // waits for a gap in it, and its retries so far were collisions, not a
        // dead link.
        if (AVars.WaitingAck && AVars.InFlightChunkLen > 0)
            AVars.RetryCounter = 0;
    }
    // A repeated frame is acknowledged again with its own number, because a repeat suggests the
    // first acknowledgement was lost and the sender would otherwise keep resending until it drops
    // the link.
    EmitControl(AVars, AOut, BuildDataAckFrame(AVars.SessionId, AFrame.Sequence, ASnr), false, ANowMs);
}

void OnDataAck(TArqLinkVars& AVars, TArqTelemetry& ATel, const TArqLinkConfig& AConfig, const TArqFrame& AFrame,
               std::uint64_t ANowMs, TArqLinkOutput& AOut)
{
    // The sequence must be that of the chunk in flight. A second acknowledgement of an earlier
    // chunk would otherwise remove bytes the peer has not confirmed.
    if (!AVars.WaitingAck || ATel.LinkState != alsConnected || AFrame.SessionId != AVars.SessionId ||
        AFrame.Sequence != AVars.TxSeq)
        return;
    // The peer reports how it hears our data, which is what matters for our sending speed, so it
    // replaces the local measurement just stored. If the text is not a number, the local value
    // stays.
    if (const std::optional<float> snr = ParseFrameSnr(AFrame.Text)) {
        ATel.SnrDb = *snr;
        ATel.HasSnr = true;
    }
    ++AVars.TxSeq;
    AVars.WaitingAck = false;
    // Only now do the bytes leave the queue and count as sent. The size check keeps the removal
    // within what the queue really holds.
    if (AVars.InFlightChunkLen > 0 && AVars.TxStreamQueue.size() >= AVars.InFlightChunkLen) {
        AVars.TxStreamQueue.remove(0, AVars.InFlightChunkLen);
        ATel.TxBytesTotal += AVars.InFlightChunkLen;
    }
    AVars.InFlightChunkLen = 0;
    ATel.TxBufferBytes = std::int32_t(std::min<qsizetype>(AVars.TxStreamQueue.size(), INT32_MAX));
    NoticeBuffer(AOut, ATel.TxBufferBytes, false);
    // Must come after WaitingAck is cleared and TxSeq raised, or the next chunk would be held back
    // or go out under the old number.
    SendNextDataChunk(AVars, ATel, AConfig, ANowMs, AOut);
}

} // namespace

void HandleArqFrame(TArqLinkVars& AVars, TArqTelemetry& ATel, const TArqLinkConfig& AConfig, int ASlot,
                    QByteArrayView AFrame, float ASnrDb, float AFreqOffsetHz, std::uint64_t ANowMs,
                    TArqLinkOutput& AOut)
{
    TArqFrame f;
    if (!ParseArqFrame(AFrame, f))
        return;
    // Recorded for any well-formed frame, whoever sent it and whatever its type, before a handler
    // decides whether the frame concerns this station.
    ATel.SnrDb = ASnrDb;
    ATel.HasSnr = true;
    ATel.FreqOffsetHz = AFreqOffsetHz;
    AOut.TelemetryChanged = true;
    TArqTncNotice snr;
    snr.Kind = TArqNoticeKind::ankSnr;
    snr.Snr = ASnrDb;
    AOut.Notices.push_back(snr);
    const QString snrText = FormatArqSnrText(ASnrDb);
    switch (f.Type) {
    case aftBeacon:
        OnBeacon(f, snrText, ASnrDb, AOut);
        break;
    case aftPing:
        OnPing(AVars, AConfig, f, snrText, ASnrDb, ANowMs, AOut);
        break;
    case aftPingAck:
        OnPingAck(AVars, ATel, AConfig, f, snrText, ASnrDb, AOut);
        break;
    case aftConnect:
        OnConnect(AVars, ATel, AConfig, f, snrText, ANowMs, AOut);
        break;
    case aftConnectAck:
        OnConnectAck(AVars, ATel, AConfig, f, snrText, ANowMs, AOut);
        break;
    case aftDisconnect:
        // The session check keeps a disconnect belonging to another or an older link from ending
        // this one.
        if (ATel.LinkState == alsConnected && f.SessionId == AVars.SessionId) {
            EmitControl(AVars, AOut, BuildDisconnectAckFrame(AVars.SessionId, AConfig.CallOrNoCall()), false, ANowMs);
            ResetLink(AVars, ATel, AConfig, AOut);
            AOut.LogLines << QStringLiteral("[LINK] Remote station closed ARQ session.");
        }
        break;
    case aftDisconnectAck:
        // Accepted once, and only after our own request; further copies change nothing.
        if (AVars.AwaitDiscAck) {
            AVars.AwaitDiscAck = false;
            ResetLink(AVars, ATel, AConfig, AOut);
            AOut.LogLines << QStringLiteral("[LINK] ARQ session disconnected cleanly.");
        }
        break;
    case aftData:
        OnData(AVars, ATel, ASlot, f, ASnrDb, ANowMs, AOut);
        break;
    case aftDataAck:
        OnDataAck(AVars, ATel, AConfig, f, ANowMs, AOut);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- retries

void RetryTick(TArqLinkVars& AVars, TArqTelemetry& ATel, const TArqLinkConfig& AConfig, bool ATxIdle,
               std::uint64_t ANowMs, TArqLinkOutput& AOut)
{
    if (!ATel.ModemRunning || !AVars.WaitingAck)
        return;
    if (!ATxIdle) {
        // Idle time must count from the end of the transmission, so each tick that finds the
        // transmitter busy starts it over.
        AVars.TxIdleSinceTick = 0;
        return;
    }
    if (AVars.TxIdleSinceTick == 0)
        AVars.TxIdleSinceTick = ANowMs;
    // Both waits must be over. For a frame queued at 10000, with the transmitter idle from 13000
    // and an idle wait of 4000, the first ends at 14200 and the second at 17000, so the resend
    // comes at 17000. The subtractions are unsigned, so ANowMs must not run backwards.
    if (ANowMs - AVars.LastTxSentTick < KArqRetryAfterMs ||
        ANowMs - AVars.TxIdleSinceTick < IdleWaitBeforeResend(AVars, AConfig))
        return;
    ++AVars.RetryCounter;
    // With CallRetries 5 a frame is resent five times, and the sixth due retry drops the link
    // along with its queue. OnData may set the counter back to 0 in between.
    if (AVars.RetryCounter > AConfig.Settings.CallRetries) {
        DropLink(AVars, ATel, AConfig);
        Notice(AOut, TArqNoticeKind::ankDisconnected);
        AOut.LogLines << QStringLiteral("[ARQ] Link attempt timed out after max retries.");
        AOut.TelemetryChanged = true;
        return;
    }
    // A copy, because RetryFrame is needed again for the next retry; the Resend mark goes on the
    // copy alone.
    TArqTxFrame again = AVars.RetryFrame;
    again.Resend = true;
    // The frame bypasses Emit, so the two clock values are set here in the same way; without that,
    // the next tick could resend again at once.
    AVars.LastTxSentTick = ANowMs;
    AVars.TxIdleSinceTick = 0;
    AOut.Frames.push_back(std::move(again));
    AOut.LogLines << QStringLiteral("[ARQ] Retry %1/%2...").arg(Num(AVars.RetryCounter), Num(AConfig.Settings.CallRetries));
}

} // namespace Model::ArqLink

#pragma once
// The native ARQ link as a pure state machine: beacons, pings, the connect
// handshake, acknowledged data frames carrying a byte stream, retries and the
// disconnect handshake between two stations.
//
// Each call takes the link variables (TArqLinkVars) and the link fields of the
// telemetry (LinkState, RemoteCallsign, RemoteGrid, SpeedLevel, GearName,
// BitrateBps, SnrDb, HasSnr, FreqOffsetHz, TxBufferBytes, RxBytesTotal,
// TxBytesTotal; ModemRunning is read) with the configuration read live, plus one
// operation, one decoded frame or one tick, and the time on the caller's clock.
// It changes the two records in place and says in TArqLinkOutput what to do:
// frames to queue in order (each with its codec2 mode), TNC-server notices in
// order, stream bytes for the host and the stream parser, stations heard, log
// lines and whether a telemetry event is due. No lock, thread, clock or modem of
// its own: the owner holds its lock around a call, turns the frames into bursts
// and queues them, makes the notices, and raises heard stations, log lines and
// events after releasing the lock.
//
// Rules beyond plain stop-and-wait, and why:
//  - An answer (ping, connect, disconnect and data acknowledgements) is sent but
//    never becomes the frame a retry resends: the frame awaiting its answer keeps
//    its own copy (RetryFrame), so with data flowing both ways a lost data frame
//    is resent as itself.
//  - A ping while connected is sent once and leaves the link as it is (no wait,
//    data keeps flowing); its answer is reported and never ends the link. A ping
//    acknowledgement clears the wait only when a ping was awaited.
//  - While connected, a connect request from a caller other than the peer is
//    ignored (a third station cannot take over the link and its queued data). A
//    repeated request from the peer with the link's own session (its
//    acknowledgement was lost) is answered again and keeps the link's stream; one
//    with a new session starts the link afresh.
//  - A frame is resent only once its answer had time to arrive: besides the 4200 ms
//    since queuing, the transmitter must have been idle for the answer's air time
//    plus KArqAnswerGuardMs (BurstAirMs, from the modem's burst lengths; with 0 the
//    4200 ms rule stands alone). The station that answered the call waits a further
//    data burst before resending data, so two stations with data to send do not
//    resend into each other for ever. With bursts of several seconds the bare
//    4200 ms resend a frame while its answer is on the air, and half duplex loses
//    that answer every time.
//  - A new data frame from the peer restarts the retry count of our own data frame
//    in flight: with both stations sending, each acknowledgement brings the peer's
//    next frame at once, so ours gets through only in the gaps of the peer's
//    stream, and retries lost in collisions would otherwise drop a live link and
//    its queued data.
#include "Model.ArqData.h"
#include "Model.ArqFrames.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <vector>

namespace Model::ArqLink {

using Model::ArqData::TArqLinkState;
using Model::ArqData::TArqSettings;
using Model::ArqData::TArqTelemetry;

inline constexpr std::uint64_t KArqRetryAfterMs = 4200;
inline constexpr std::uint64_t KArqAnswerGuardMs = 1000;
inline constexpr int KArqRetryTickMs = 120;

// What the owner knows besides the link: settings (read live), identity and the
// opened modem slots.
struct TArqLinkConfig
{
    TArqSettings Settings;
    QString StationCall; // normalised; frames and comparisons use "NOCALL" when empty
    QString StationGrid; // trimmed, upper case
    // Frame capacity of each slot (the library's bytes per frame - 2), and the
    // length of one burst in each slot's mode in ms (0: not known).
    std::array<std::int32_t, 4> PayloadBytes{14, 54, 126, 510};
    std::array<std::int32_t, 4> BurstAirMs{0, 0, 0, 0};
    // Native stream bytes held at most; more is refused with TxQueueFullText (0: no limit).
    std::int64_t TxQueueLimitBytes = 0;
    QString TxQueueFullText;

    QString CallOrNoCall() const;
};

// One frame to queue as a burst.
struct TArqTxFrame
{
    QByteArray Frame;
    std::int32_t ModeConst = 0;
    std::int32_t Slot = 0;
    // The frame awaits an answer and is the one a retry resends.
    bool AwaitsAnswer = false;
    // A retry: the same frame (and burst) as the last one awaiting its answer.
    bool Resend = false;
};

enum class TArqNoticeKind
{
    ankSnr,          // Snr
    ankCqFrame,      // Call1, Value1 = bandwidth Hz
    ankPending,      // Flag
    ankConnected,    // Call1 = source, Call2 = destination, Value1 = bandwidth Hz
    ankDisconnected, //
    ankBitrate,      // Value1 = speed level, Value2 = bps
    ankBuffer        // Value1 = queued bytes, Flag = force
};

// One call to the TNC server's Notify operations, in the order made.
struct TArqTncNotice
{
    TArqNoticeKind Kind = TArqNoticeKind::ankSnr;
    QString Call1;
    QString Call2;
    std::int32_t Value1 = 0;
    std::int32_t Value2 = 0;
    float Snr = 0;
    bool Flag = false;
    bool operator==(const TArqTncNotice&) const = default;
};

struct TArqHeardStation
{
    QString Call;
    QString Grid;
    std::int32_t BandwidthHz = 0;
    float SnrDb = 0;
    QString Notes;
};

struct TArqLinkOutput
{
    std::vector<TArqTxFrame> Frames;
    std::vector<TArqTncNotice> Notices; // made under the owner's lock
    // Stream bytes received in order: to the stream parser, and to the host
    // (PushRxDataToHost) after the lock.
    QByteArray RxData;
    // The receive stream buffer is to be emptied (a new link), before RxData is parsed.
    bool RxStreamReset = false;
    std::vector<TArqHeardStation> Heard;
    QStringList LogLines;
    bool TelemetryChanged = false;
    QString StatusMsg; // operations' status text

    void Append(TArqLinkOutput&& AOther);
};

// The link variables.
struct TArqLinkVars
{
    std::uint8_t SessionId = 1;
    std::uint8_t TxSeq = 1;
    std::uint8_t ExpectedRxSeq = 1;
    bool WaitingAck = false;
    bool AwaitCallAck = false;
    bool AwaitDiscAck = false;
    bool AwaitPingAck = false;
    // The frame awaiting its answer, resent on retry; answers never replace it.
    TArqTxFrame RetryFrame;
    std::uint64_t LastTxSentTick = 0;  // when the last frame of any type was queued
    std::uint64_t TxIdleSinceTick = 0; // first tick that found the transmitter idle since then (0: none)
    std::int32_t RetryCounter = 0;
    QByteArray TxStreamQueue; // outgoing stream bytes not yet acknowledged
    std::int32_t InFlightChunkLen = 0;
    bool AnsweredCall = false; // this station accepted the link's call
};

// The idle link state: listening when listening is on.
TArqLinkState IdleLinkState(const TArqLinkConfig& AConfig);

// ---- operations (after the owner's own checks of the engine)

bool SendBeacon(TArqLinkVars& AVars, TArqTelemetry& ATel, const TArqLinkConfig& AConfig, std::uint64_t ANowMs,
                TArqLinkOutput& AOut);
bool SendPing(TArqLinkVars& AVars, TArqTelemetry& ATel, const TArqLinkConfig& AConfig, const QString& ATargetCall,
              std::uint64_t ANowMs, TArqLinkOutput& AOut);
bool ConnectPeer(TArqLinkVars& AVars, TArqTelemetry& ATel, const TArqLinkConfig& AConfig,
                 const QString& ATargetCall, std::uint64_t ANowMs, TArqLinkOutput& AOut);
void DisconnectPeer(TArqLinkVars& AVars, TArqTelemetry& ATel, const TArqLinkConfig& AConfig, std::uint64_t ANowMs,
                    TArqLinkOutput& AOut);
// The link's part of an abort: queue and waits dropped, link idle (offline when
// the modem is stopped), a disconnected notice, the abort line. The owner clears
// its radio FIFO and releases PTT.
void AbortImmediate(TArqLinkVars& AVars, TArqTelemetry& ATel, const TArqLinkConfig& AConfig, TArqLinkOutput& AOut);
bool SendRawStreamBytes(TArqLinkVars& AVars, TArqTelemetry& ATel, const TArqLinkConfig& AConfig,
                        const QByteArray& ABytes, std::uint64_t ANowMs, TArqLinkOutput& AOut);
void SendNextDataChunk(TArqLinkVars& AVars, TArqTelemetry& ATel, const TArqLinkConfig& AConfig,
                       std::uint64_t ANowMs, TArqLinkOutput& AOut);
// Remote disconnect or disconnect acknowledgement: wait and queue dropped, link idle.
void ResetLink(TArqLinkVars& AVars, TArqTelemetry& ATel, const TArqLinkConfig& AConfig, TArqLinkOutput& AOut);

// ---- receiving

// One frame the modem decoded in slot ASlot (0..3) with its SNR and frequency
// offset. A frame shorter than 4 bytes or without the magic changes nothing.
void HandleArqFrame(TArqLinkVars& AVars, TArqTelemetry& ATel, const TArqLinkConfig& AConfig, int ASlot,
                    QByteArrayView AFrame, float ASnrDb, float AFreqOffsetHz, std::uint64_t ANowMs,
                    TArqLinkOutput& AOut);

// ---- retries: every KArqRetryTickMs; ATxIdle = PTT released and the radio TX FIFO empty.

void RetryTick(TArqLinkVars& AVars, TArqTelemetry& ATel, const TArqLinkConfig& AConfig, bool ATxIdle,
               std::uint64_t ANowMs, TArqLinkOutput& AOut);

} // namespace Model::ArqLink

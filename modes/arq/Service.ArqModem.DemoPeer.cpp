// The demo peer: with the simulator as receive device a station W1AW (FN31) lives
// inside the service. It decodes every burst the service transmits (the transmit
// tap), answers pings, connects, data and disconnects under whatever call was
// asked for, greets callers of a mailbox-like call with a banner, answers chat and
// file records, and calls CQ with beacons while the link is idle. Its bursts reach
// the service's receive path only through the simulated air FIFO, which the
// receive thread reads only while nothing is transmitted.
//
// It checks neither session ids nor sequence numbers and keeps no transmit queue:
// every data frame is acknowledged and its payload taken, and a reply that does not
// fit one data frame is cut.
#include "Service.ArqModem.h"

#include "Model.ArqFrames.h"
#include "Model.ArqStream.h"

#include <algorithm>

namespace Service::ArqModem {

using namespace Model::ArqData;
namespace Frames = Model::ArqFrames;
namespace Stream = Model::ArqStream;

namespace {

const QString KSimCall = QStringLiteral("W1AW");
const QString KSimGrid = QStringLiteral("FN31");
const QString KSimBeaconNote = QStringLiteral("CQ ARQ Demo");
constexpr float KSimPingSnrDb = 11.5f;
constexpr float KSimDataSnrDb = 11.8f;
constexpr float KSimAnswerDriveDb = -4.0f;
constexpr float KSimBeaconDriveDb = -5.0f;
constexpr int KSimTapChunk = 2400;
constexpr std::uint64_t KSimBeaconPeriodMs = 18000;
// The first beacon comes this long after the start.
constexpr std::uint64_t KSimFirstBeaconMs = 1500;
// A record stating more than this (or a negative length) is not waited for.
constexpr std::uint32_t KSimMaxRecordBody = 524288;
constexpr std::size_t KSimDataSlot = 2;
const QByteArray KSimBanner = QByteArrayLiteral("[WL2K-5.0-B2FWIHJM$]\rHarbrook Sim CMS >\r");

QString CallOr(const QString& AField, const QString& AFallback)
{
    const QString c = NormalizeArqCallsign(AField);
    return c.isEmpty() ? AFallback : c;
}

// The longest start of AUtf8 of at most AMax bytes that ends on a character boundary.
QByteArray SimCutUtf8(const QByteArray& AUtf8, qsizetype AMax)
{
    if (AMax <= 0)
        return {};
    if (AUtf8.size() <= AMax)
        return AUtf8;
    qsizetype n = AMax;
    while (n > 0 && (std::uint8_t(AUtf8[n]) & 0xC0) == 0x80)
        --n;
    return AUtf8.left(n);
}

} // namespace

void TArqModemService::SimTick()
{
    int n = 0;
    {
        std::lock_guard guard(FLock);
        if (FModemStop.load())
            return;
        if (!FSimDecodersOpen) {
            QString msg;
            FSimDecodersOpen = OpenNativeModesLocked(FSimDecoders, msg);
            if (!FSimDecodersOpen)
                return;
        }
        FSimChunk.resize(KSimTapChunk);
        n = FSimAirTxTapFifo.ReadSamples(FSimChunk.data(), KSimTapChunk);
    }
    // The demo slots and the binding's burst building need no lock (see the header).
    std::vector<std::vector<std::int16_t>> bursts;
    if (n > 0)
        FeedDecoderSlots(FSimDecoders, FSimFrameBuf, FSimChunk.data(), n,
                         [&](int, const QByteArray& AFrame) { SimHandleFrame(AFrame, bursts); });

    bool beacon = false;
    {
        std::lock_guard guard(FLock);
        const std::uint64_t now = NowMs();
        if (FSimLastBeaconTick == 0)
            FSimLastBeaconTick = now - (KSimBeaconPeriodMs - KSimFirstBeaconMs);
        if (FTelemetry.LinkState == alsListening && !FPttAsserted && FRadioTxFifo.Count() == 0 &&
            FSimAirRxFifo.Count() == 0 && now - FSimLastBeaconTick >= KSimBeaconPeriodMs) {
            FSimLastBeaconTick = now;
            beacon = true;
        }
    }
    if (beacon) {
        auto b = BuildRawDataBurstLocked(
            Frames::KArqModeDatac4,
            Frames::BuildBeaconFrame(KSimCall, KSimGrid, Frames::KArqDefaultFrameBandwidthHz, KSimBeaconNote),
            KSimBeaconDriveDb);
        if (!b.empty())
            bursts.push_back(std::move(b));
    }
    if (bursts.empty())
        return;
    std::lock_guard guard(FLock);
    if (FModemStop.load())
        return;
    for (const auto& b : bursts)
        FSimAirRxFifo.WriteSamples(b.data(), std::int32_t(b.size()));
}

void TArqModemService::SimHandleFrame(const QByteArray& AFrame, std::vector<std::vector<std::int16_t>>& ABursts)
{
    Frames::TArqFrame f;
    if (!Frames::ParseArqFrame(AFrame, f))
        return;
    const auto add = [&](std::int32_t AMode, const QByteArray& AOut) {
        auto b = BuildRawDataBurstLocked(AMode, AOut, KSimAnswerDriveDb);
        if (!b.empty())
            ABursts.push_back(std::move(b));
    };
    switch (f.Type) {
    case Frames::aftPing: {
        const QString from = CallOr(f.Field(1), QStringLiteral("OP"));
        const QString to = CallOr(f.Field(2), KSimCall);
        add(Frames::KArqModeDatac4,
            Frames::BuildPingAckFrame(f.SessionId, f.Sequence, to, from, KSimGrid, KSimPingSnrDb));
        break;
    }
    case Frames::aftConnect: {
        const QString from = CallOr(f.Field(1), QStringLiteral("OP"));
        const QString to = CallOr(f.Field(2), KSimCall);
        bool ok = false;
        std::int32_t bw = f.Field(3).trimmed().toInt(&ok);
        if (!ok)
            bw = Frames::KArqDefaultFrameBandwidthHz;
        FSimConnectedToCall = to;
        FSimSessionId = f.SessionId;
        FSimTxSeq = 1;
        FSimAppRxBuf.clear();
        add(Frames::KArqModeDatac4, Frames::BuildConnectAckFrame(f.SessionId, to, from, bw, KSimGrid));
        if (to.compare(KSimCall, Qt::CaseInsensitive) != 0 && !to.contains(QStringLiteral("CQ-"), Qt::CaseInsensitive))
            SimAddDataBurst(f.SessionId, KSimBanner, ABursts);
        break;
    }
    case Frames::aftDisconnect:
        add(Frames::KArqModeDatac13, Frames::BuildDisconnectAckFrame(
                                         f.SessionId, FSimConnectedToCall.isEmpty() ? KSimCall : FSimConnectedToCall));
        FSimConnectedToCall.clear();
        break;
    case Frames::aftData:
        if (AFrame.size() <= 5)
            break;
        add(Frames::KArqModeDatac13, Frames::BuildDataAckFrame(f.SessionId, f.Sequence, KSimDataSnrDb));
        FSimAppRxBuf.append(f.Payload);
        SimReadRecords(f.SessionId, ABursts);
        break;
    default:
        break;
    }
}

void TArqModemService::SimReadRecords(std::uint8_t ASessionId, std::vector<std::vector<std::int16_t>>& ABursts)
{
    for (;;) {
        if (FSimAppRxBuf.size() < Stream::kRecordHeaderBytes)
            return;
        if (FSimAppRxBuf[0] != Stream::kRecordMark || FSimAppRxBuf[1] != Stream::kRecordTag) {
            // Whatever is no record (a host program's own protocol) is dropped.
            FSimAppRxBuf.clear();
            return;
        }
        const auto byte = [&](int AAt) { return std::uint32_t(std::uint8_t(FSimAppRxBuf[AAt])); };
        const std::uint32_t len = byte(3) << 24 | byte(4) << 16 | byte(5) << 8 | byte(6);
        if ((len & 0x80000000u) || len > KSimMaxRecordBody) {
            FSimAppRxBuf.clear();
            return;
        }
        const qsizetype total = Stream::kRecordHeaderBytes + qsizetype(len);
        if (FSimAppRxBuf.size() < total)
            return;
        const char kind = FSimAppRxBuf[2];
        const QByteArray body = FSimAppRxBuf.mid(Stream::kRecordHeaderBytes, qsizetype(len));
        FSimAppRxBuf.remove(0, total);

        QString reply;
        if (kind == Stream::kKindChat) {
            reply = QStringLiteral("RR de W1AW (FN31): Copied \"") + QString::fromUtf8(body) +
                    QStringLiteral("\" solid +11.8 dB 73!");
        } else if (kind == Stream::kKindFile && body.size() > 8) {
            const qsizetype nameLen = std::uint8_t(body[0]);
            const QString name =
                body.size() >= nameLen + 1 ? QString::fromUtf8(body.mid(1, nameLen)) : QStringLiteral("file");
            reply = QStringLiteral("File \"%1\" received 100% error-free at W1AW! 73!").arg(name);
        }
        if (reply.isEmpty())
            continue;
        // Cut to what one data frame holds, the record's length kept true, so the
        // station's reader is not left waiting for the rest of a record that never comes.
        const qsizetype room = qsizetype(FSimDecoders[KSimDataSlot].PayloadBytes) - Frames::KArqDataHeaderBytes -
                               Stream::kRecordHeaderBytes;
        const QByteArray text = SimCutUtf8(reply.toUtf8(), room);
        SimAddDataBurst(ASessionId, Stream::BuildRecord(Stream::kKindChat, text), ABursts);
    }
}

void TArqModemService::SimAddDataBurst(std::uint8_t ASessionId, const QByteArray& APayload,
                                       std::vector<std::vector<std::int16_t>>& ABursts)
{
    const qsizetype room =
        std::max<qsizetype>(qsizetype(FSimDecoders[KSimDataSlot].PayloadBytes) - Frames::KArqDataHeaderBytes, 0);
    const QByteArray frame = Frames::BuildDataFrame(ASessionId, FSimTxSeq, APayload.left(room));
    ++FSimTxSeq;
    auto b = BuildRawDataBurstLocked(FSimDecoders[KSimDataSlot].ModeConst, frame, KSimAnswerDriveDb);
    if (!b.empty())
        ABursts.push_back(std::move(b));
}

std::vector<std::int16_t> TArqModemService::TakeSimAirForTest()
{
    std::lock_guard guard(FLock);
    std::vector<std::int16_t> out(std::size_t(FSimAirRxFifo.Count()));
    out.resize(std::size_t(FSimAirRxFifo.ReadSamples(out.data(), std::int32_t(out.size()))));
    return out;
}

} // namespace Service::ArqModem

// The native ARQ link's frame handler on any bytes, as one decoded frame. The
// first byte picks the decoding slot and the link state the frame meets (idle,
// calling, pinging, connected with data in flight, closing); the rest is the frame.
#include "Model.ArqLink.h"

#include <QByteArray>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    using namespace Model::ArqLink;
    if (ASize < 1)
        return 0;
    const std::uint8_t pick = AData[0];
    const QByteArrayView frame(reinterpret_cast<const char*>(AData + 1), qsizetype(ASize - 1));

    TArqLinkConfig cfg;
    cfg.Settings = TArqSettings::CreateDefault();
    cfg.Settings.ListenEnabled = (pick & 0x80) == 0;
    cfg.StationCall = QStringLiteral("Q9BBB");
    cfg.StationGrid = QStringLiteral("JN48");
    cfg.BurstAirMs = {2570, 5760, 3780, 4770};
    TArqLinkVars v;
    TArqTelemetry t;
    t.ModemRunning = true;
    t.LinkState = IdleLinkState(cfg);
    TArqLinkOutput out;
    switch ((pick >> 2) % 5) {
    case 1:
        (void)ConnectPeer(v, t, cfg, QStringLiteral("Q9AAA"), 1000, out);
        break;
    case 2:
        (void)SendPing(v, t, cfg, QStringLiteral("Q9AAA"), 1000, out);
        break;
    case 3:
    case 4:
        t.LinkState = Model::ArqData::alsConnected;
        t.RemoteCallsign = QStringLiteral("Q9AAA");
        v.SessionId = frame.size() > 2 ? std::uint8_t(frame[2]) : 1;
        (void)SendRawStreamBytes(v, t, cfg, QByteArray(700, 'x'), 1000, out);
        if ((pick >> 2) % 5 == 4)
            DisconnectPeer(v, t, cfg, 1000, out);
        break;
    default:
        break;
    }
    HandleArqFrame(v, t, cfg, pick & 3, frame, 3.5f, -12.0f, 2000, out);
    // Whatever the frame did, the link still runs its timers.
    RetryTick(v, t, cfg, true, 20000, out);
    return 0;
}

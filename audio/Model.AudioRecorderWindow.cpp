#include "Model.AudioRecorderWindow.h"

#include "Model.Numbers.h"

#include <algorithm>
#include <cmath>

namespace Model::AudioRecorderWindow {

namespace {

// An integer text, 0 when it is not one.
std::int64_t IntOrZero(const QString& AText)
{
    bool ok = false;
    const qlonglong v = AText.trimmed().toLongLong(&ok);
    return ok ? v : 0;
}

QString PowerText(double AWatts)
{
    return QString::number(Model::Numbers::RoundHalfEven(AWatts));
}

// Every control is at least 20 wide and 14 high.
QRect Box(double AX, double AY, double AW, double AH)
{
    return QRect(int(Model::Numbers::RoundHalfEven(AX)), int(Model::Numbers::RoundHalfEven(AY)),
                 std::max(20, int(Model::Numbers::RoundHalfEven(AW))), std::max(14, int(Model::Numbers::RoundHalfEven(AH))));
}

} // namespace

TRecorderRigState RigStateFromSnapshot(const Model::RigControl::TRigSnapshot& S)
{
    TRecorderRigState r;
    r.Connected = S.State == Model::RigControl::rcsConnected;
    r.Transmitting = S.IsTransmitting;
    r.FreqKHz = double(S.SplitEnabled && S.IsTransmitting && S.FreqBHz > 0 ? S.FreqBHz : S.FreqAHz) / 1000.0;
    r.Band = S.GetBandName();
    r.Mode = S.ModeA;
    if (S.HasPowerSetpoint && S.RfPowerSetWatts >= 0.5)
        r.PowerWatts = PowerText(S.RfPowerSetWatts);
    else if (S.RfPowerWatts >= 0.5)
        r.PowerWatts = PowerText(S.RfPowerWatts);
    r.RigModel = S.RigModel;
    return r;
}

int FormatIndexOf(std::int32_t ASampleRateHz, TAudioChannelMode AMode)
{
    const int base = ASampleRateHz < 44100 ? 0 : 2;
    return base + (AMode == acmStereoSplitRxTx ? 1 : 0);
}

void ApplyFormatIndex(int AIndex, TAudioRecorderConfig& C)
{
    if (AIndex < 0 || AIndex > 3)
        AIndex = 0;
    C.SampleRateHz = AIndex >= 2 ? 48000 : 16000;
    C.ChannelMode = AIndex % 2 == 1 ? acmStereoSplitRxTx : acmMonoMix;
}

int GainIndexOf(int APct)
{
    for (std::size_t i = 0; i < GainTable.size(); ++i)
        if (GainTable[i] == APct)
            return int(i);
    return 3;
}

int ParsePreBufferText(const QString& AText)
{
    return ClampPreBufferSeconds(IntOrZero(AText));
}

std::vector<std::pair<QString, QString>> SettingsPairs(const TAudioRecorderConfig& C)
{
    return {{QStringLiteral("audio_rec_rx_dev"), C.RxInputDeviceName},
            {QStringLiteral("audio_rec_tx_kind"), QString::number(int(C.TxSourceKind))},
            {QStringLiteral("audio_rec_tx_dev"), C.TxInputDeviceName},
            {QStringLiteral("audio_rec_local_out"), C.LocalOutputDeviceName},
            {QStringLiteral("audio_rec_tx_out"), C.OnAirTxOutputDeviceName},
            {QStringLiteral("audio_rec_rate"), QString::number(C.SampleRateHz)},
            {QStringLiteral("audio_rec_ch_mode"), QString::number(int(C.ChannelMode))},
            {QStringLiteral("audio_rec_prebuf_sec"), QString::number(C.PreBufferSeconds)},
            {QStringLiteral("audio_rec_gain_pct"), QString::number(C.PlaybackGainPct)}};
}

TAudioRecorderConfig ConfigFromSettings(const std::function<QString(const QString&, const QString&)>& ALoad)
{
    TAudioRecorderConfig c = TAudioRecorderConfig::CreateDefault();
    const auto load = [&](const char* AKey, const char* ADefault) {
        return ALoad(QLatin1String(AKey), QLatin1String(ADefault));
    };
    c.RxInputDeviceName = load("audio_rec_rx_dev", "");
    c.TxSourceKind = TAudioTxSourceKind(Model::Numbers::ClampLo<std::int64_t>(IntOrZero(load("audio_rec_tx_kind", "0")), 0, 2));
    c.TxInputDeviceName = load("audio_rec_tx_dev", "");
    c.LocalOutputDeviceName = load("audio_rec_local_out", "");
    c.OnAirTxOutputDeviceName = load("audio_rec_tx_out", "");
    c.SampleRateHz = IntOrZero(load("audio_rec_rate", "16000")) < 44100 ? 16000 : 48000;
    c.ChannelMode = TAudioChannelMode(Model::Numbers::ClampLo<std::int64_t>(IntOrZero(load("audio_rec_ch_mode", "0")), 0, 1));
    c.PreBufferSeconds = ClampPreBufferSeconds(IntOrZero(load("audio_rec_prebuf_sec", "0")));
    c.PlaybackGainPct = int(Model::Numbers::ClampLo<std::int64_t>(IntOrZero(load("audio_rec_gain_pct", "100")), 25, 200));
    c.PlaybackTarget = aptLocalSpeaker;
    return c;
}

TStatePill StatePill(const TAudioLiveTelemetry& T, bool AIsDark)
{
    const QString d = FormatDurationMs(T.ElapsedMs, false);
    switch (T.State)
    {
    case arsRecording:
        return {(T.ActiveIsTx ? QStringLiteral("REC TX ") : QStringLiteral("REC RX ")) + d, 0xFF991B1B, 0xFFF87171,
                0xFFFFFFFF};
    case arsPaused:
        return {QStringLiteral("PAUSED ") + d, 0xFF78350F, 0xFFFBBF24, 0xFFFEF3C7};
    case arsPlaying:
        if (T.PlaybackTarget == aptOnAirRigTx)
            return {QStringLiteral("ON-AIR TX ") + d, 0xFF991B1B, 0xFFF87171, 0xFFFFFFFF};
        return {QStringLiteral("PLAYING ") + d, 0xFF065F46, 0xFF34D399, 0xFFECFDF5};
    case arsMonitoringPreBuffer:
        return {QStringLiteral("PRE-BUF %1/%2s")
                    .arg(Model::Numbers::RoundHalfEven(T.PreBufferReadySec))
                    .arg(T.PreBufferConfiguredSec),
                0xFF172554, 0xFF38BDF8, 0xFFE0F2FE};
    case arsIdle:
        break;
    }
    return AIsDark ? TStatePill{QStringLiteral("IDLE"), 0xFF1E293B, 0xFF475569, 0xFFCBD5E1}
                   : TStatePill{QStringLiteral("IDLE"), 0xFFE2E8F0, 0xFF94A3B8, 0xFF334155};
}

TTransportState TransportState(const TAudioLiveTelemetry& T, bool ASelectedFileExists, std::int64_t ASelectedId,
                               int ATxSourceIndex, bool AOnAirTarget)
{
    const bool recording = T.State == arsRecording || T.State == arsPaused;
    const bool playing = T.State == arsPlaying;
    TTransportState s;
    s.Record = !recording;
    s.Pause = recording;
    s.Stop = recording || playing;
    s.Play = !recording && ASelectedFileExists;
    s.Seek = playing;
    s.Export = ASelectedFileExists;
    s.Delete = ASelectedId > 0;
    s.Routing = !recording;
    s.TxInput = !recording && ATxSourceIndex == int(atsSeparateDevice);
    s.PauseText = T.State == arsPaused ? QStringLiteral("Resume") : QStringLiteral("Pause");
    s.PlayText = playing ? QStringLiteral("Restart") : QStringLiteral("Play");
    s.PauseAmber = T.State == arsPaused;
    s.PlayAmber = AOnAirTarget;
    return s;
}

TTransportLayout LayoutTransport(int AClientWidth)
{
    TTransportLayout L;
    const double W = std::max(880, AClientWidth);
    const double e = W - 24;
    const double f = e / 996.0;
    L.TitleLabel = Box(0, 0, std::max(260.0, W - 304), 22);
    L.SubtitleLabel = Box(0, 0, std::max(260.0, W - 304), 18);
    L.StatusText = Box(0, 0, std::max(200.0, W - 128), 20);
    double x = 12;
    const auto row1 = [&](QRect& ALabel, QRect& ACtrl, double ACtrlW, double ALabelW) {
        ALabel = Box(x, 6, ALabelW * f, 16);
        ACtrl = Box(x, 23, ACtrlW * f, 29);
        x += ACtrlW * f + 8;
    };
    row1(L.RxInputLabel, L.RxInput, 210, 200);
    row1(L.TxModeLabel, L.TxMode, 156, 152);
    row1(L.TxInputLabel, L.TxInput, 194, 190);
    row1(L.FormatLabel, L.Format, 186, 182);
    L.Rescan = Box(e - 92, 23, 80, 29);
    L.PreBuf = Box(e - 194, 23, 94, 29);
    L.PreBufLabel = Box(e - 202, 6, 108, 16);
    L.PlayTargetLabel = Box(12, 58, 196 * f, 16);
    L.PlayTarget = Box(12, 75, 204 * f, 30);
    const double outX = 12 + 204 * f + 8;
    const double x0 = e - 520;
    L.OutputLabel = Box(outX, 58, std::max(136.0, x0 - outX - 8), 16);
    L.Output = Box(outX, 75, std::max(136.0, x0 - outX - 8), 30);
    L.Record = Box(x0, 75, 92, 30);
    L.Pause = Box(x0 + 98, 75, 68, 30);
    L.Stop = Box(x0 + 172, 75, 66, 30);
    L.Play = Box(x0 + 244, 75, 80, 30);
    L.Back5s = Box(x0 + 330, 75, 42, 30);
    L.Fwd5s = Box(x0 + 376, 75, 42, 30);
    L.VolumeLabel = Box(x0 + 426, 58, 82, 16);
    L.Volume = Box(x0 + 426, 75, 82, 30);
    L.Scope = Box(12, 113, e - 24, 66);
    L.MetaCardWidth = W < 960 ? 396 : 424;
    return L;
}

} // namespace Model::AudioRecorderWindow

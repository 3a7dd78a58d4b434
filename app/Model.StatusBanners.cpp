#include "Model.StatusBanners.h"

namespace Model::StatusBanners {

QString StationWarningText(const QString& ASummary)
{
    return QStringLiteral("Station Configuration Warning: ") + ASummary;
}

QString ElapsedText(std::int64_t AMs)
{
    const std::int64_t total = AMs > 0 ? AMs / 1000 : 0;
    const std::int64_t h = total / 3600, m = (total / 60) % 60, s = total % 60;
    const auto two = [](std::int64_t v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    if (h > 0)
        return QStringLiteral("%1:%2:%3").arg(QString::number(h), two(m), two(s));
    return QStringLiteral("%1:%2").arg(two(m), two(s));
}

TBannerButton RecorderBannerButton(const TAudioLiveTelemetry& T)
{
    using namespace Model::MainMenu;
    switch (T.State) {
    case arsMonitoringPreBuffer:
        return {QStringLiteral("Audio Rec (%1s)").arg(T.PreBufferConfiguredSec), bkSecondary};
    case arsRecording:
        return {QStringLiteral("REC ") + ElapsedText(T.ElapsedMs), bkDanger};
    case arsPaused:
        return {QStringLiteral("PAUSED ") + ElapsedText(T.ElapsedMs), bkPrimary};
    case arsPlaying:
        return {QStringLiteral("PLAY ") + ElapsedText(T.ElapsedMs), bkPrimary};
    case arsIdle:
        break;
    }
    return {QStringLiteral("Audio Rec"), bkSecondary};
}

TBridgeButtons BridgeButtons(bool ATransmitting, bool ARunning, bool APausedForDigitalModem)
{
    using namespace Model::MainMenu;
    if (ATransmitting)
        return {QStringLiteral("MIC TX"), QStringLiteral("Mic: TX"), bkDanger};
    if (ARunning)
        return {QStringLiteral("RX EQ ON"), QStringLiteral("Audio: ON"), bkPrimary};
    if (APausedForDigitalModem)
        return {QStringLiteral("EQ PAUSED"), QStringLiteral("Audio: Dig"), bkSecondary};
    return {QStringLiteral("Audio EQ"), QStringLiteral("Audio EQ"), bkSecondary};
}

QString UpdateBusyWarning(bool ARecording, bool ARigConnectedAndTransmitting)
{
    if (ARecording)
        return QStringLiteral(
            "TX/RX Audio Recorder is currently recording \u2014 save/stop recording before installing.");
    if (ARigConnectedAndTransmitting)
        return QStringLiteral("Transceiver PTT is active \u2014 complete your transmission before installing.");
    // The program never installs what it downloaded: it closes and opens the
    // package's folder, and the operator installs from there.
    return QStringLiteral("When verified, Quillhaven closes and opens the folder to install the package.");
}

} // namespace Model::StatusBanners

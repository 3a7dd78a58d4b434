/*
 * Maps recorder, audio bridge and station states to the texts and button kinds of the banners.
 * Each function is a plain mapping of its arguments with no stored state. Where several conditions
 * can hold at once, the checks run in order of precedence and the first that holds returns, so
 * reordering them changes what the operator sees.
 */
#include "Model.StatusBanners.h"

namespace Model::StatusBanners {

QString StationWarningText(const QString& ASummary)
{
    return QStringLiteral("Station Configuration Warning: ") + ASummary;
}

TBannerButton RecorderBannerButton(const TAudioLiveTelemetry& T)
{
    using namespace Model::MainMenu;
    using namespace Model::AudioRecording;
    // Formatted on demand, because only the recording, paused and playing texts show the time.
    const auto elapsed = [&] { return FormatDurationMs(T.ElapsedMs, false); };
    switch (T.State) {
    case arsMonitoringPreBuffer:
        // The "s" after the marker is literal: 30 configured seconds give "Audio Rec (30s)".
        return {QStringLiteral("Audio Rec (%1s)").arg(T.PreBufferConfiguredSec), bkSecondary};
    case arsRecording:
        return {QStringLiteral("REC ") + elapsed(), bkDanger};
    case arsPaused:
        return {QStringLiteral("PAUSED ") + elapsed(), bkPrimary};
    case arsPlaying:
        return {QStringLiteral("PLAY ") + elapsed(), bkPrimary};
    // Idle leaves the switch for the plain button below, which also serves a value matching no
    // case. Without a default label, compilers can warn when a new state is not handled.
    case arsIdle:
        break;
    }
    return {QStringLiteral("Audio Rec"), bkSecondary};
}

TBridgeButtons BridgeButtons(bool ATransmitting, bool ARunning, bool APausedForDigitalModem)
{
    using namespace Model::MainMenu;
    // Transmitting outranks running, and running outranks the pause, so a bridge that is both
    // running and transmitting shows "MIC TX".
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
    // With a recording and a keyed transmitter together, only the recording note is returned.
    if (ARecording)
        return QStringLiteral("The audio recorder is recording \u2014 stop and save it before installing.");
    if (ARigConnectedAndTransmitting)
        return QStringLiteral("Transceiver PTT is active \u2014 complete your transmission before installing.");
    // The program never installs what it downloaded: it closes and opens the
    // package's folder, and the operator opens the package there to install it.
    return QStringLiteral("Once verified, Quillhaven closes and opens its folder: open the package to install.");
}

} // namespace Model::StatusBanners

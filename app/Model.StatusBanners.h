#pragma once
// Texts of the main window's status banners and of the update check's outcome:
// the station-configuration warning, the audio recorder and audio bridge
// buttons, and the installation note the update window shows. Qt Core only.
#include "Model.MainMenu.h"

#include <QString>

#include <cstdint>

namespace Model::StatusBanners {

using Model::MainMenu::TButtonKind;

// The warning banner's text for a validation summary. The label draws its text
// as it stands, so an "&" in the summary stays one "&".
QString StationWarningText(const QString& ASummary);

// What the audio recorder reports to the banner.
enum TAudioRecorderState : std::uint8_t
{
    arsIdle,
    arsMonitoringPreBuffer,
    arsRecording,
    arsPaused,
    arsPlaying
};

struct TAudioLiveTelemetry
{
    TAudioRecorderState State = arsIdle;
    int PreBufferConfiguredSec = 0;
    std::int64_t ElapsedMs = 0;
};

struct TBannerButton
{
    QString Text;
    TButtonKind Kind = Model::MainMenu::bkSecondary;
};

// "h:mm:ss" from an hour on, else "mm:ss"; negative counts as 0.
QString ElapsedText(std::int64_t AMs);
// The "Audio Rec" button for the recorder's telemetry.
TBannerButton RecorderBannerButton(const TAudioLiveTelemetry& ATelemetry);

// The audio bridge buttons: on the banner and on the rig tab, with one kind.
struct TBridgeButtons
{
    QString BannerText;
    QString RigTabText;
    TButtonKind Kind = Model::MainMenu::bkSecondary;
};
TBridgeButtons BridgeButtons(bool ATransmitting, bool ARunning, bool APausedForDigitalModem);

// The note the update window shows beside an available update: the first that
// applies of recording, keyed transmitter, or the normal installation note.
QString UpdateBusyWarning(bool ARecording, bool ARigConnectedAndTransmitting);

} // namespace Model::StatusBanners

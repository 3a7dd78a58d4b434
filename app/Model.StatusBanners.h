#pragma once
// Texts of the main window's status banners and of the update check's outcome:
// the station-configuration warning, the audio recorder and audio bridge
// buttons, and the installation note the update window shows. Qt Core only.
#include "Model.AudioRecording.h"
#include "Model.MainMenu.h"

#include <QString>

#include <cstdint>

namespace Model::StatusBanners {

using Model::MainMenu::TButtonKind;

// The warning banner's text for a validation summary. The label draws its text
// as it stands, so an "&" in the summary stays one "&".
QString StationWarningText(const QString& ASummary);

// What the audio recorder reports to the banner: its live telemetry.
using Model::AudioRecording::TAudioLiveTelemetry;

struct TBannerButton
{
    QString Text;
    TButtonKind Kind = Model::MainMenu::bkSecondary;
};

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

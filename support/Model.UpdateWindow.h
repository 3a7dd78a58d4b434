#pragma once
// What the update window shows in each of its four modes, as a pure function of
// the mode, the manifest and the texts it holds: caption, the four HTML texts,
// which controls are visible, their heights and places; the progress bar's
// rectangle and the download's status lines. Every outside text (versions,
// notes, warnings, errors, sizes, the digest prefix) is escaped before it enters
// a template. Qt Core only.
#include "Model.Update.h"

#include <QRectF>
#include <QString>

namespace Model::UpdateWindow {

enum TUpdateDialogMode
{
    udmAvailable,
    udmDownloading,
    udmUpToDate,
    udmError
};

struct TUpdateViewInput
{
    TUpdateDialogMode Mode = udmAvailable;
    Model::Update::TQuillUpdateManifest Manifest;
    QString BusyWarning;
    QString ErrorText;
    QString ProgressText;
    bool IsDark = true;
    QString UpdateHost;
    QString InstalledVersion;
    bool HasRetryHandler = false;
};

struct TUpdateView
{
    QString Caption;
    QString Title;
    QString Meta;
    QString Notice;
    QString Notes;
    int NotesLabelHeight = 0;
    int NotesBoxHeight = 0;
    bool StatusVisible = false;
    int StatusTop = 292;
    QString StatusText;
    bool SkipVisible = false;
    bool InstallVisible = false;
    QString InstallText;
    int CloseLeft = 204;
    int CloseWidth = 136;
    QString CloseText;
};

// The window's client size.
inline constexpr int KClientWidth = 560;
inline constexpr int KClientHeight = 388;

TUpdateView BuildView(const TUpdateViewInput& AInput);

// "#FBBF24" dark, "#B45309" light.
QString WarningColor(bool AIsDark);
// The notes label's height with an offered release: 26 per note plus 48, at least 142.
int NotesLabelHeight(int ANoteCount);

// The progress track in panel coordinates, and the bar inside it (empty at 0 %).
QRectF ProgressTrackRect(double APanelWidth);
QRectF ProgressBarRect(double APanelWidth, int APercent);

// "Connecting to <host> (<size>)...".
QString ConnectingText(const QString& AUpdateHost, const Model::Update::TQuillUpdateManifest& AManifest);
// The status line of one progress report.
QString ProgressText(const Model::Update::TQuillDownloadProgress& AProgress);

} // namespace Model::UpdateWindow

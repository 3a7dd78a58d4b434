#pragma once
// What the main window needs of the help window, the update service and the
// update window, which arrive with a later subsystem. Their classes implement
// these; until then the main window holds none, its help and update entries stay
// disabled and a help or update request does nothing.
#include "Model.Update.h"

#include <QString>

#include <functional>

class QWidget;

namespace Model::ShellSeams {

// The update feed's manifest as the update service reads it.
using TQuillUpdateManifest = Model::Update::TQuillUpdateManifest;

// Called on the main thread: an update exists, its manifest, or an error text.
using TUpdateCheckCallback =
    std::function<void(bool AHasUpdate, const TQuillUpdateManifest& AManifest, const QString& AError)>;

class IUpdateService
{
public:
    virtual ~IUpdateService() = default;
    virtual bool IsDownloading() const = 0;
    // Does nothing, and calls nothing back, while a check or download runs.
    virtual void CheckForUpdatesAsync(bool AManualCheck, const QString& ASkippedVersion,
                                      TUpdateCheckCallback AOnComplete) = 0;
};

class IUpdateForm
{
public:
    virtual ~IUpdateForm() = default;
    virtual QWidget* Window() = 0;
    virtual void ShowUpdateAvailable(const TQuillUpdateManifest& AManifest, const QString& AStationBusyWarning) = 0;
    virtual void ShowUpToDate(const QString& ALatestVersion) = 0;
    virtual void ShowCheckError(const QString& AErrorMsg) = 0;
};

class IHelpForm
{
public:
    virtual ~IHelpForm() = default;
    virtual QWidget* Window() = 0;
    virtual void OpenForContext(QWidget* AForm, QWidget* ATargetControl, bool AForceModal) = 0;
    virtual void CheckTrackedContextNow() = 0;
};

} // namespace Model::ShellSeams

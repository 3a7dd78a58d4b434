#pragma once
// THelpForm: the help browser. A filterable topic list on the left, the current
// topic's article on the right (overview, steps, tips, the spotlight of the
// control the help was asked for, the key-controls grid, the comparison table and
// up to three related topics), with history, search and "Track Active Screen",
// which follows the active window and tab every 250 ms. It owns its help
// service. Created hidden once by the main window, which asks it for help on a
// window and control (OpenForContext); closing only hides it. The window opens
// modally when the asking window is itself modal, and then does not track.
// It stands in the tool-window frame over QDialog (bars look, no "?"); the tool
// bar with the topics and the reader are two parts (View.Help.Parts).
// Main thread only; nothing raises.
#include "Model.Help.h"
#include "View.Help.Parts.h"
#include "View.ToolWindow.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QSplitter;
class QTimer;
class QVBoxLayout;

namespace Service::Help {
class THelpService;
}
namespace Storage {
class TBandActivityStorage;
}

namespace View::Help {

using Model::Help::THelpContextResult;
using Model::Help::THelpTopic;

class THelpBrowsePart;
class THelpReaderPart;

// The window whose context is tracked (or none).
using TQueryActiveFormFunc = std::function<QWidget*()>;

// How the operator names a control (its caption, tab text, accessible name or the
// label beside it) and the hover hint it shows: what the help service reads of the
// controls it spotlights.
QString OperatorCaption(const QObject* AControl);
QString HintOf(const QObject* AControl);

class THelpForm : public View::ToolWindow::TToolDialog
{
    Q_OBJECT

public:
    explicit THelpForm(QWidget* AOwner = nullptr);
    ~THelpForm() override;

    // Not owned; reads "help_track_active" (missing: on) without writing back.
    void AttachStorage(Storage::TBandActivityStorage* AStorage);
    // Shows the help for a window and control (either may be null).
    void OpenForContext(QWidget* AForm, QWidget* ATargetControl, bool AForceModal);
    // One tracking check now.
    void CheckTrackedContextNow();
    void DisplayTopicById(const QString& ATopicId, bool ARecordHistory, const QString& ASpotlightCtrlName = QString(),
                          const QString& ASpotlightLabel = QString(), const QString& ASpotlightDesc = QString());
    void ApplyContextResult(const THelpContextResult& ACtx, bool ARecordHistory);

    Service::Help::THelpService* HelpService() const { return FService.get(); }
    const THelpTopic& CurrentTopic() const { return FCurrentTopic; }
    const QString& SpotlightControlName() const { return FSpotlight.ControlName; }
    const QString& SpotlightLabel() const { return FSpotlight.Label; }
    const QString& SpotlightDescription() const { return FSpotlight.Description; }
    const QString& LastTrackedSignature() const { return FLastTrackedSignature; }
    const std::vector<THelpTopic>& FilteredTopics() const;
    // True while shown modally (no tracking then).
    bool IsShownModally() const { return FShownModal; }
    bool IsTracking() const;
    TQueryActiveFormFunc OnQueryActiveForm;

protected:
    void ApplyBodyTheme(const Model::Theme::TThemePalette& APalette) override;
    void showEvent(QShowEvent* AEvent) override;
    void hideEvent(QHideEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;

private:
    static View::ToolWindow::TFrameSpec Spec();
    void BuildBody(QVBoxLayout* ABody);
    void WireBrowse();
    void WireReader();
    void RefreshTopicList(const QString& ASelectId);
    void RenderCurrentTopic(bool ARecordHistory);
    void LayoutHelpWindow();
    void LayoutArticle();
    void UpdateTrackTimer();
    void ShowTopicFromList(int ARow);
    void FilterChanged();
    void GoBack();
    void GoForward();
    void DismissSpotlight();
    void TrackToggled();
    void TrackTimer();

    std::unique_ptr<Service::Help::THelpService> FService;
    Storage::TBandActivityStorage* FAppStorage = nullptr;
    bool FShownModal = false;
    THelpTopic FCurrentTopic;
    THelpSpotlight FSpotlight;
    QString FLastTrackedSignature;
    QWidget* lytHlpBody = nullptr;
    QSplitter* splitterHlp = nullptr;
    QTimer* tmrHlpTrack = nullptr;
    std::unique_ptr<THelpBrowsePart> FBrowse;
    std::unique_ptr<THelpReaderPart> FReader;
};

} // namespace View::Help

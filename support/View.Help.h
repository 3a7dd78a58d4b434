#pragma once
// THelpForm: the help browser. A filterable topic list on the left, the current
// topic's article on the right (overview, steps, tips, the spotlight of the
// control the help was asked for, the key-controls grid, the comparison table and
// up to three related topics), with history, search and "Track Active Screen",
// which follows the active window and tab every 250 ms. It owns its help
// service. Created hidden once by the main window, which asks it for help on a
// window and control (OpenForContext); closing only hides it. The window opens
// modally when the asking window is itself modal, and then does not track.
// Main thread only; nothing raises.
#include "Model.Help.h"

#include <QDialog>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollArea;
class QSplitter;
class QTableWidget;
class QTimer;

namespace Service::Help {
class THelpService;
}
namespace Storage {
class TBandActivityStorage;
}
namespace View {
class TShapePanel;
}

namespace View::Help {

using Model::Help::THelpContextResult;
using Model::Help::THelpTopic;

// The window whose context is tracked (or none).
using TQueryActiveFormFunc = std::function<QWidget*()>;

// The caption of a tab page: its tab's text; empty for anything else.
QString TabPageCaption(const QObject* AControl);

class THelpForm : public QDialog
{
    Q_OBJECT

public:
    explicit THelpForm(QWidget* AOwner = nullptr);
    ~THelpForm() override;

    // Not owned; reads "help_track_active" (missing: on) without writing back.
    void AttachStorage(Storage::TBandActivityStorage* AStorage);
    void ApplyTheme(bool AIsDark);
    // Shows the help for a window and control (either may be null).
    void OpenForContext(QWidget* AForm, QWidget* ATargetControl, bool AForceModal);
    // One tracking check now.
    void CheckTrackedContextNow();
    void DisplayTopicById(const QString& ATopicId, bool ARecordHistory, const QString& ASpotlightCtrlName = QString(),
                          const QString& ASpotlightLabel = QString(), const QString& ASpotlightDesc = QString());
    void ApplyContextResult(const THelpContextResult& ACtx, bool ARecordHistory);

    Service::Help::THelpService* HelpService() const { return FService.get(); }
    const THelpTopic& CurrentTopic() const { return FCurrentTopic; }
    const QString& SpotlightControlName() const { return FSpotlightControlName; }
    const QString& SpotlightLabel() const { return FSpotlightLabel; }
    const QString& SpotlightDescription() const { return FSpotlightDesc; }
    const QString& LastTrackedSignature() const { return FLastTrackedSignature; }
    const std::vector<THelpTopic>& FilteredTopics() const { return FFilteredTopics; }
    bool IsDark() const { return FIsDark; }
    // True while shown modally (no tracking then).
    bool IsShownModally() const { return FShownModal; }
    bool IsTracking() const;
    TQueryActiveFormFunc OnQueryActiveForm;

protected:
    void showEvent(QShowEvent* AEvent) override;
    void hideEvent(QHideEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;

private:
    void BuildControls();
    void SetupGrids();
    void FillCategoryCombo();
    void RefreshTopicList(const QString& ASelectId);
    void RenderCurrentTopic(bool ARecordHistory);
    void RefreshSpotlight();
    void UpdateHistoryButtons();
    void RenderComparisonTable();
    void SizeComparisonColumns();
    void LayoutArticle();
    void LayoutHelpWindow();
    void UpdateTrackTimer();
    void ShowTopicFromList(int ARow);

    void cmbHlpCategoryItemSelected();
    void edtHlpSearchChangeTracking();
    void btnHlpClearSearchClick();
    void btnHlpShortcutsClick();
    void btnHlpRelatedClick(int ATag);
    void btnHlpBackClick();
    void btnHlpForwardClick();
    void btnHlpDismissSpotlightClick();
    void chkHlpTrackActiveClick();
    void tmrHlpTrackTimer();

    std::unique_ptr<Service::Help::THelpService> FService;
    Storage::TBandActivityStorage* FAppStorage = nullptr;
    bool FIsDark = true;
    bool FUpdatingUI = false;
    bool FShownModal = false;
    bool FLayingOut = false;
    bool FReaderSplitDragged = false;
    std::vector<THelpTopic> FFilteredTopics;
    THelpTopic FCurrentTopic;
    QString FSpotlightControlName;
    QString FSpotlightLabel;
    QString FSpotlightDesc;
    QString FLastTrackedSignature;
    std::array<QString, 3> FRelatedIds;

    View::TShapePanel* recHlpBanner = nullptr;
    QLabel* lblHlpTitle = nullptr;
    QLabel* lblHlpSubtitle = nullptr;
    View::TShapePanel* recHlpContextPill = nullptr;
    QLabel* lblHlpContextPill = nullptr;
    View::TShapePanel* recHlpToolbar = nullptr;
    QPushButton* btnHlpBack = nullptr;
    QPushButton* btnHlpForward = nullptr;
    QComboBox* cmbHlpCategory = nullptr;
    QLineEdit* edtHlpSearch = nullptr;
    QPushButton* btnHlpClearSearch = nullptr;
    QPushButton* btnHlpShortcuts = nullptr;
    QCheckBox* chkHlpTrackActive = nullptr;
    View::TShapePanel* recHlpFooter = nullptr;
    QLabel* lblHlpFooterStatus = nullptr;
    QPushButton* btnHlpClose = nullptr;
    QWidget* lytHlpBody = nullptr;
    QSplitter* splitterHlp = nullptr;
    View::TShapePanel* pnlHlpTopicsCard = nullptr;
    View::TShapePanel* recHlpTopicsHdr = nullptr;
    QLabel* lblHlpTopicsHdr = nullptr;
    QListWidget* lbHlpTopics = nullptr;
    View::TShapePanel* pnlHlpReaderCard = nullptr;
    View::TShapePanel* recHlpSpotlight = nullptr;
    QLabel* lblHlpSpotlightHdr = nullptr;
    QPushButton* btnHlpDismissSpotlight = nullptr;
    QLabel* lblHlpSpotlightBody = nullptr;
    View::TShapePanel* recHlpArticleHdr = nullptr;
    QLabel* lblHlpTopicTitle = nullptr;
    QLabel* lblHlpTopicSub = nullptr;
    QSplitter* splitterHlpReader = nullptr;
    QScrollArea* scrollHlpArticle = nullptr;
    QWidget* FArticleContent = nullptr;
    QLabel* lblHlpArticle = nullptr;
    View::TShapePanel* pnlHlpComparisonBox = nullptr;
    QLabel* lblHlpComparisonHdr = nullptr;
    QTableWidget* gridHlpComparison = nullptr;
    View::TShapePanel* recHlpRelatedBar = nullptr;
    QLabel* lblHlpRelatedTitle = nullptr;
    std::array<QPushButton*, 3> btnHlpRel{};
    View::TShapePanel* pnlHlpControlsBox = nullptr;
    QLabel* lblHlpControlsHdr = nullptr;
    QTableWidget* gridHlpControls = nullptr;
    QTimer* tmrHlpTrack = nullptr;
};

} // namespace View::Help

#pragma once
// The help window's two parts. THelpBrowsePart is the tool bar (history, category,
// search, "Shortcuts", "Track Active Screen") and the topics card with the
// filtered list. THelpReaderPart is the reader card: the spotlight, the article
// header, the article with its comparison table, the related bar and the
// key-controls grid. Each owns its controls and what they show; the window hears
// them through THandlers and drives them through their calls. Main thread only.
#include "Model.Help.h"
#include "Model.HelpWindow.h"
#include "Model.ThemeKinds.h"

#include <QString>

#include <array>
#include <functional>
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
class QWidget;

namespace Service::Help {
class THelpService;
}
namespace View {
class TShapePanel;
}

namespace View::Help {

using Model::Help::THelpTopic;

// The window's button look (also of the frame's Close).
void StyleHelpButton(QPushButton* AButton, const Model::Theme::TThemePalette& APalette);

class THelpBrowsePart
{
public:
    struct THandlers
    {
        std::function<void()> Back, Forward, Shortcuts, TrackToggled;
        // The category or the search text changed (by the operator), or "Clear" put
        // both back (already shown).
        std::function<void()> FilterChanged, FilterCleared;
        std::function<void(int ARow)> TopicPicked;
    };

    // The tool bar is a child of AWindow; the topics card goes in ASplitter.
    THelpBrowsePart(QWidget* AWindow, QSplitter* ASplitter);
    THelpBrowsePart(const THelpBrowsePart&) = delete;
    THelpBrowsePart& operator=(const THelpBrowsePart&) = delete;

    QWidget* Toolbar() const;
    THandlers Handlers;

    // Refills the list from AService by the category and search shown, selecting
    // ASelectId (else the first row), quietly.
    void Refresh(const Service::Help::THelpService& AService, const QString& ASelectId);
    const std::vector<THelpTopic>& Filtered() const { return FFiltered; }
    int CurrentRow() const;
    // Selects ATopicId quietly when the list holds it.
    bool SelectQuietly(const QString& ATopicId);
    // Back to all categories and no search, quietly.
    void ResetFilterQuietly();
    void SetHistory(bool ACanGoBack, bool ACanGoForward);
    bool TrackActive() const;
    void ShowTrackActive(bool AOn);

    void Layout(const Model::HelpWindow::THelpWindowLayout& ALayout);
    void ApplyTheme(const Model::Theme::TThemePalette& APalette, bool AIsDark);

private:
    void BuildToolbar(QWidget* AWindow);
    void BuildTopicsCard(QSplitter* ASplitter);
    void Wire();
    void Raise(const std::function<void()>& AHandler) const;

    bool FUpdating = false;
    std::vector<THelpTopic> FFiltered;
    View::TShapePanel* recHlpToolbar = nullptr;
    QPushButton* btnHlpBack = nullptr;
    QPushButton* btnHlpForward = nullptr;
    QComboBox* cmbHlpCategory = nullptr;
    QLineEdit* edtHlpSearch = nullptr;
    QPushButton* btnHlpClearSearch = nullptr;
    QPushButton* btnHlpShortcuts = nullptr;
    QCheckBox* chkHlpTrackActive = nullptr;
    View::TShapePanel* pnlHlpTopicsCard = nullptr;
    View::TShapePanel* recHlpTopicsHdr = nullptr;
    QLabel* lblHlpTopicsHdr = nullptr;
    QListWidget* lbHlpTopics = nullptr;
};

// What the spotlight shows: the control's name, its label and what it does.
struct THelpSpotlight
{
    QString ControlName;
    QString Label;
    QString Description;
};

class THelpReaderPart
{
public:
    struct THandlers
    {
        std::function<void()> DismissSpotlight;
        std::function<void(const QString& ATopicId)> OpenRelated;
        // A card, box or bar of the reader changed size (AArticle: the article's view).
        std::function<void(bool AArticle)> Resized;
    };

    explicit THelpReaderPart(QSplitter* ASplitter);
    THelpReaderPart(const THelpReaderPart&) = delete;
    THelpReaderPart& operator=(const THelpReaderPart&) = delete;

    THandlers Handlers;

    // Shows ATopic with its spotlight (an empty control name: none).
    void Render(const THelpTopic& ATopic, const THelpSpotlight& ASpotlight, bool AIsDark);
    void HideSpotlight();
    // Sizes the article, and the comparison table under it, to the view.
    void LayoutArticle(const THelpTopic& ATopic);
    // The reader's share of the window layout: the input it needs and its places.
    void FillLayoutInput(Model::HelpWindow::THelpWindowInput& AInput) const;
    void Layout(const Model::HelpWindow::THelpWindowLayout& ALayout);
    void ApplyTheme(const Model::Theme::TThemePalette& APalette, bool AIsDark);

private:
    void Build(QSplitter* ASplitter);
    void BuildArticle(QWidget* AUpper);
    void BuildRelatedBar(QWidget* AUpper);
    void BuildControlsBox();
    void SetupGrids();
    void Wire();
    void RefreshSpotlight(const THelpSpotlight& ASpotlight, bool AIsDark);
    void RenderControls(const THelpTopic& ATopic, const QString& ASpotlightName);
    void RenderRelated(const THelpTopic& ATopic);
    void RenderComparisonTable(const THelpTopic& ATopic);
    void SizeComparisonColumns();
    void StyleGrids(const Model::Theme::TThemePalette& APalette, const QString& AScroll);

    bool FLayingOut = false;
    bool FSplitDragged = false;
    std::array<QString, 3> FRelatedIds;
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
};

} // namespace View::Help

/*
 * Runs the help window by joining a topic service, a browse part and a reader part. A topic picked
 * from the list, reached through history or a related link, or resolved from the operator's screen
 * ends up in FCurrentTopic and FSpotlight, and RenderCurrentTopic then pushes that state to the
 * history buttons, the pill and the reader. The parts report back through handlers, which can be
 * wired only once BuildBody has made the parts. A timer follows the active window while the help
 * is visible, tracking is on and the help is not shown modally. Layout runs after each render,
 * show and resize, because the pill text and the article depend on the current sizes.
 */
#include "View.Help.h"

#include "Model.HelpWindow.h"
#include "Model.Theme.h"
#include "Service.Help.h"
#include "Storage.BandActivity.h"
#include "Theme.Manager.h"
#include "View.ControlHints.h"
#include "View.Help.Parts.h"
#include "Model.Text.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

Q_LOGGING_CATEGORY(lcHelpWindow, "quillhaven.help.window")

namespace View::Help {

using Model::Theme::TThemePalette;
namespace HW = Model::HelpWindow;

// The service works with plain QObjects; one that is not a widget reaches the lookup as null
// through the qobject_cast.
QString OperatorCaption(const QObject* AControl)
{
    return View::ControlHints::OperatorLabel(qobject_cast<const QWidget*>(AControl));
}

QString HintOf(const QObject* AControl)
{
    return View::ControlHints::ControlHint(qobject_cast<const QWidget*>(AControl));
}

View::ToolWindow::TFrameSpec THelpForm::Spec()
{
    View::ToolWindow::TFrameSpec s;
    s.ObjectName = QStringLiteral("HelpForm");
    s.Caption = QStringLiteral("Quillhaven - Context Help & Operator Guide");
    s.Flags = Qt::Dialog;
    s.Prefix = QStringLiteral("Hlp");
    s.Title = QStringLiteral("Quillhaven Context Help & Operator Guide");
    s.Subtitle = QStringLiteral("Press F1 anywhere in Quillhaven for instant screen and control guidance");
    s.PillText = QStringLiteral("QUILLHAVEN > GETTING STARTED");
    s.PillName = QStringLiteral("ContextPill");
    s.MinimumSize = QSize(HW::KMinWidth, HW::KMinHeight);
    s.DesignSize = QSize(HW::KDesignWidth, HW::KDesignHeight);
    s.Log = &lcHelpWindow;
    s.Look = View::ToolWindow::TFrameLook::Bars;
    // The banner height is the sum of its rows: 7 top margin + 26 title + 0 spacing + 18 subtitle
    // + 7 bottom margin = 58. Change one and the others must follow.
    s.BannerHeight = 58;
    s.BannerMargins = QMargins(16, 7, 16, 7);
    s.TitleHeight = 26;
    s.SubtitleHeight = 18;
    s.TitleSpacing = 0;
    // Only a starting width, taken from a layout of default input; LayoutHelpWindow sets the real
    // one from the client width.
    s.PillWidth = HW::LayoutHelpWindow({}).ContextPill.width();
    s.HelpButton = false;
    s.ButtonFocus = Qt::NoFocus;
    s.StyleButton = &StyleHelpButton;
    // Fits the Close button exactly: 7 + 32 + 7 = 46.
    s.FooterHeight = 46;
    s.FooterMargins = QMargins(16, 7, 16, 7);
    s.FooterSpacing = 8;
    s.CloseButtonSize = QSize(96, 32);
    s.FooterName = QStringLiteral("lblHlpFooterStatus");
    s.FooterBold = false;
    s.FooterFill = &TThemePalette::PanelBackground;
    s.FooterBorder = &TThemePalette::DividerLine;
    s.TitleFont = 15;
    s.SubtitleFont = 11.5;
    s.PillFont = 10.5;
    s.FooterFont = 11;
    s.ButtonFont = 11.5;
    return s;
}

// The order matters. The service gets its readers before anything resolves a context, BuildFrame
// creates both parts through BuildBody, and the timer and handlers come before the first topic is
// shown.
THelpForm::THelpForm(QWidget* AOwner) : TToolDialog(Spec(), AOwner)
{
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowFlag(Qt::WindowMinMaxButtonsHint, true);
    setSizeGripEnabled(true);
    FService = std::make_unique<Service::Help::THelpService>();
    FService->SetCaptionReader(&OperatorCaption);
    FService->SetHintReader(&HintOf);
    BuildFrame({}, [this](QVBoxLayout* ABody) { BuildBody(ABody); });
    SetFooterText(QStringLiteral("Tip: Hover over any control in Quillhaven and press F1 to spotlight its documentation."));
    tmrHlpTrack = new QTimer(this);
    tmrHlpTrack->setObjectName(QStringLiteral("tmrHlpTrack"));
    tmrHlpTrack->setInterval(HW::KTrackIntervalMs);
    connect(tmrHlpTrack, &QTimer::timeout, this, [this] { TrackTimer(); });
    WireBrowse();
    WireReader();
    ApplyTheme(true);
    // Recorded as a visit, so the welcome topic is the first entry in the history.
    DisplayTopicById(QLatin1String(Model::Help::KWelcomeTopicId), true);
    LayoutHelpWindow();
}

THelpForm::~THelpForm()
{
    // Must come before the deletes: the Resized handler checks this mark, and deleting widgets can
    // still cause resizes.
    MarkDestroying();
    if (tmrHlpTrack)
        tmrHlpTrack->stop();
    // The parts' widgets go first, so no signal of theirs reaches a part that is gone.
    delete FBrowse->Toolbar();
    // Takes the splitter and the cards in it along as children. FBrowse and FReader are members,
    // so they are still alive here and are released only after this body ends.
    delete lytHlpBody;
}

void THelpForm::BuildBody(QVBoxLayout* ABody)
{
    lytHlpBody = new QWidget(this);
    lytHlpBody->setObjectName(QStringLiteral("lytHlpBody"));
    auto* body = new QHBoxLayout(lytHlpBody);
    body->setContentsMargins(10, 8, 10, 8);
    splitterHlp = new QSplitter(Qt::Horizontal, lytHlpBody);
    splitterHlp->setObjectName(QStringLiteral("splitterHlp"));
    splitterHlp->setHandleWidth(8);
    splitterHlp->setChildrenCollapsible(false);
    body->addWidget(splitterHlp);
    // The browse part is made first so that its topics card is pane 0 and the reader pane 1; the
    // stretch factors and sizes below rely on that order.
    FBrowse = std::make_unique<THelpBrowsePart>(this, splitterHlp);
    FReader = std::make_unique<THelpReaderPart>(splitterHlp);
    // Extra width goes to the reader, while the topics card keeps its own when the window grows.
    splitterHlp->setStretchFactor(0, 0);
    splitterHlp->setStretchFactor(1, 1);
    // With the 8 px handle and the two 10 px side margins this fills a window 310 + 8 + 742 + 20 =
    // 1080 px wide.
    splitterHlp->setSizes({310, 742});
    ABody->addWidget(FBrowse->Toolbar());
    ABody->addWidget(lytHlpBody, 1);
}

void THelpForm::WireBrowse()
{
    THelpBrowsePart::THandlers& h = FBrowse->Handlers;
    h.Back = [this] { Guarded("back", [&] { GoBack(); }); };
    h.Forward = [this] { Guarded("forward", [&] { GoForward(); }); };
    h.Shortcuts = [this] {
        Guarded("shortcuts", [&] { DisplayTopicById(QLatin1String(Model::Help::KShortcutsTopicId), true); });
    };
    h.TrackToggled = [this] { Guarded("track", [&] { TrackToggled(); }); };
    h.FilterChanged = [this] { Guarded("filter", [&] { FilterChanged(); }); };
    // The part has already reset its filter, so only the list is refilled around the current
    // topic; the article stays as it is.
    h.FilterCleared = [this] { Guarded("clear filter", [&] { RefreshTopicList(FCurrentTopic.TopicId); }); };
    h.TopicPicked = [this](int ARow) { Guarded("topic", [&] { ShowTopicFromList(ARow); }); };
}

void THelpForm::WireReader()
{
    THelpReaderPart::THandlers& h = FReader->Handlers;
    h.DismissSpotlight = [this] { Guarded("dismiss", [&] { DismissSpotlight(); }); };
    h.OpenRelated = [this](const QString& AId) { Guarded("related", [&] { DisplayTopicById(AId, true); }); };
    // Layout runs while restoring too (it is the window's own refresh), not while destroyed.
    h.Resized = [this](bool AArticle) {
        if (Destroying())
            return;
        // The window layout goes first, because the article is sized to the view that this layout
        // leaves it.
        RunContained("layout", [&] {
            LayoutHelpWindow();
            if (AArticle)
                LayoutArticle();
        });
    };
}

// The storage is not owned: it must outlive its use here, or be detached by passing null.
// Detaching leaves the check box and the timer as they are.
void THelpForm::AttachStorage(Storage::TBandActivityStorage* AStorage)
{
    FAppStorage = AStorage;
    if (!AStorage)
        return;
    // Tracking counts as "1" when no value has been stored.
    const QString v = AStorage->LoadSetting(QLatin1String(HW::KTrackSettingKey), QStringLiteral("1"));
    FBrowse->ShowTrackActive(HW::TrackSettingIsOn(v));
    UpdateTrackTimer();
}

bool THelpForm::IsTracking() const
{
    return tmrHlpTrack->isActive();
}

const std::vector<THelpTopic>& THelpForm::FilteredTopics() const
{
    return FBrowse->Filtered();
}

// Call this after a change to visibility, the check box or the modal flag, since the timer depends
// on all three.
void THelpForm::UpdateTrackTimer()
{
    if (isVisible() && FBrowse->TrackActive() && !FShownModal)
        tmrHlpTrack->start();
    else
        tmrHlpTrack->stop();
}

// ---- topics

void THelpForm::RefreshTopicList(const QString& ASelectId)
{
    FBrowse->Refresh(*FService, ASelectId);
}

// A row outside the list, such as -1 for no selection, is ignored. The topic is copied, so it
// survives the next refill of the filtered list. Picking by hand also drops the spotlight, which
// belonged to the earlier topic.
void THelpForm::ShowTopicFromList(int ARow)
{
    const std::vector<THelpTopic>& topics = FBrowse->Filtered();
    if (ARow < 0 || ARow >= int(topics.size()))
        return;
    FCurrentTopic = topics[std::size_t(ARow)];
    FSpotlight = {};
    RenderCurrentTopic(true);
}

// Refresh selects quietly, so a changed selection has to be opened here. If the current topic is
// still listed it stays selected and nothing is rendered; if the search hides it, row 0 is
// selected and opened as a new visit. An empty list leaves the article in place.
void THelpForm::FilterChanged()
{
    RefreshTopicList(FCurrentTopic.TopicId);
    const int row = FBrowse->CurrentRow();
    const std::vector<THelpTopic>& topics = FBrowse->Filtered();
    if (row >= 0 && row < int(topics.size()) &&
        !Service::Help::AsciiSameText(topics[std::size_t(row)].TopicId, FCurrentTopic.TopicId))
        ShowTopicFromList(row);
}

void THelpForm::GoBack()
{
    QString id;
    // Passes false so that moving through the history does not add to it.
    if (FService->GoBack(id))
        DisplayTopicById(id, false);
}

void THelpForm::GoForward()
{
    QString id;
    if (FService->GoForward(id))
        DisplayTopicById(id, false);
}

void THelpForm::DismissSpotlight()
{
    // The state is cleared as well as the view; otherwise the next render, such as one after a
    // theme change, would bring the spotlight back.
    FSpotlight = {};
    FReader->HideSpotlight();
    LayoutArticle();
}

void THelpForm::TrackToggled()
{
    // Writes the same key that AttachStorage reads. The timer update stays outside this step, so
    // it also happens without a storage.
    RunContained("storing the track flag", [&] {
        if (FAppStorage)
            FAppStorage->SaveSetting(QLatin1String(HW::KTrackSettingKey),
                                     FBrowse->TrackActive() ? QStringLiteral("1") : QStringLiteral("0"));
    });
    UpdateTrackTimer();
}

// An unknown id falls back to the welcome topic; if that is missing too, everything stays
// unchanged. Callers that give no spotlight clear the one shown.
void THelpForm::DisplayTopicById(const QString& ATopicId, bool ARecordHistory, const QString& ASpotlightCtrlName,
                                 const QString& ASpotlightLabel, const QString& ASpotlightDesc)
{
    THelpTopic topic;
    if (!FService->TryGetTopic(ATopicId, topic) &&
        !FService->TryGetTopic(QLatin1String(Model::Help::KWelcomeTopicId), topic))
        return;
    FCurrentTopic = topic;
    FSpotlight.ControlName = Model::Text::TrimLow(ASpotlightCtrlName);
    FSpotlight.Label = Model::Text::TrimLow(ASpotlightLabel);
    FSpotlight.Description = Model::Text::TrimLow(ASpotlightDesc);
    // Uses the id of the topic found, which differs from ATopicId after a fallback. When the
    // filter hides the topic, the filter is reset and the list refilled so that list and article
    // agree.
    if (!FBrowse->SelectQuietly(topic.TopicId)) {
        FBrowse->ResetFilterQuietly();
        RefreshTopicList(topic.TopicId);
    }
    RenderCurrentTopic(ARecordHistory);
}

void THelpForm::ApplyContextResult(const THelpContextResult& ACtx, bool ARecordHistory)
{
    // Remembered here for F1 and tracking alike, so the next timer tick does not apply the same
    // context again.
    FLastTrackedSignature = ACtx.ContextSignature;
    DisplayTopicById(ACtx.TopicId, ARecordHistory, ACtx.SpotlightControlName, ACtx.SpotlightControlLabel,
                     ACtx.SpotlightDescription);
    // Must follow DisplayTopicById, which fills FSpotlight with the trimmed names read here.
    SetFooterText(HW::ContextStatusText(ACtx.BreadcrumbText, !FSpotlight.ControlName.isEmpty(), FSpotlight.Label));
}

void THelpForm::RenderCurrentTopic(bool ARecordHistory)
{
    if (FCurrentTopic.TopicId.isEmpty())
        return;
    // The visit is recorded before the history buttons are set, so that they already reflect it.
    if (ARecordHistory)
        FService->RecordVisit(FCurrentTopic.TopicId);
    FBrowse->SetHistory(FService->CanGoBack(), FService->CanGoForward());
    // The tooltip holds the full breadcrumb, and LayoutHelpWindow shortens the pill text from it.
    PillLabel()->setToolTip(FCurrentTopic.Breadcrumb);
    PillLabel()->setText(FCurrentTopic.Breadcrumb);
    FReader->Render(FCurrentTopic, FSpotlight, IsDark());
    LayoutHelpWindow();
}

void THelpForm::LayoutArticle()
{
    // A resize can come before the body is built.
    if (FReader)
        FReader->LayoutArticle(FCurrentTopic);
}

void THelpForm::LayoutHelpWindow()
{
    // A resize can arrive while the frame is still being built, before both parts exist.
    if (!FReader || !FBrowse)
        return;
    HW::THelpWindowInput in;
    in.ClientWidth = width();
    FReader->FillLayoutInput(in);
    const HW::THelpWindowLayout L = HW::LayoutHelpWindow(in);
    SetPillWidth(L.ContextPill.width());
    // A breadcrumb longer than the pill ends in "..." (the hint has it whole).
    QLabel* pill = PillLabel();
    // Leaves 20 px of the pill free, so a 300 px pill gives the text 280 px. Working from the
    // tooltip lets a shortened text grow back when the window widens.
    if (!pill->toolTip().isEmpty())
        pill->setText(pill->fontMetrics().elidedText(pill->toolTip(), Qt::ElideRight, L.ContextPill.width() - 20));
    FBrowse->Layout(L);
    FReader->Layout(L);
}

// ---- opening and tracking

void THelpForm::OpenForContext(QWidget* AForm, QWidget* ATargetControl, bool AForceModal)
{
    ApplyContextResult(FService->ResolveContext(AForm, ATargetControl), true);
    // A visible modal form blocks input to other windows, so help opened over it has to be modal
    // itself to be usable.
    const bool modal = AForceModal || (AForm && AForm != this && AForm->isModal() && AForm->isVisible());
    if (modal) {
        // A new modality takes effect only when the window is shown again, so a visible window is
        // hidden first.
        if (isVisible())
            hide();
        // Set before exec, because showEvent calls UpdateTrackTimer and would otherwise start
        // tracking.
        FShownModal = true;
        tmrHlpTrack->stop();
        setWindowModality(Qt::ApplicationModal);
        // Blocks until the help is closed; the lines after it restore the non-modal state for the
        // next opening.
        exec();
        setWindowModality(Qt::NonModal);
        FShownModal = false;
        return;
    }
    show();
    raise();
    activateWindow();
    UpdateTrackTimer();
}

// Does one tracking step without waiting for the timer, under the same conditions as a tick.
void THelpForm::CheckTrackedContextNow()
{
    TrackTimer();
}

void THelpForm::TrackTimer()
{
    if (!isVisible() || !FBrowse->TrackActive() || FShownModal)
        return;
    // The callback, when set, replaces Qt's own idea of the active window. While the help itself
    // is active the topic is left alone, so the operator can read and browse.
    QWidget* w = OnQueryActiveForm ? OnQueryActiveForm() : QApplication::activeWindow();
    if (!w || w == this || !w->isVisible())
        return;
    const THelpContextResult ctx = FService->ResolveContext(w, nullptr);
    // Applies a context only when it changes. If the operator opens another topic while screen A
    // stays active, later ticks find the same signature and do not pull the window back to A's
    // topic.
    if (!ctx.ContextSignature.isEmpty() && ctx.ContextSignature != FLastTrackedSignature)
        ApplyContextResult(ctx, true);
}

void THelpForm::showEvent(QShowEvent* AEvent)
{
    TToolDialog::showEvent(AEvent);
    LayoutHelpWindow();
    LayoutArticle();
    // The widget already counts as visible here, which UpdateTrackTimer needs in order to start
    // the timer.
    UpdateTrackTimer();
}

void THelpForm::hideEvent(QHideEvent* AEvent)
{
    tmrHlpTrack->stop();
    TToolDialog::hideEvent(AEvent);
}

void THelpForm::resizeEvent(QResizeEvent* AEvent)
{
    TToolDialog::resizeEvent(AEvent);
    LayoutHelpWindow();
    LayoutArticle();
}

// ---- theme

void THelpForm::ApplyBodyTheme(const TThemePalette& APalette)
{
    const TThemePalette& pal = APalette;
    SetStatusColors({pal.SelectionFill, pal.SelectionBorder, pal.SelectionText}, PillLabel()->text());
    FBrowse->ApplyTheme(pal, IsDark());
    FReader->ApplyTheme(pal, IsDark());
    splitterHlp->setStyleSheet(QStringLiteral("QSplitter::handle { background: %1; } QSplitter::handle:hover { background: %2; }"
                                              "QSplitter::handle:pressed { background: %3; }")
                                   .arg(Model::Theme::ColorToHtmlHex(pal.WindowBackground),
                                        Model::Theme::ColorToHtmlHex(pal.DividerLine),
                                        Model::Theme::ColorToHtmlHex(pal.PrimaryButtonFill)));
    // Refill the list and re-render without recording a visit.
    RefreshTopicList(FCurrentTopic.TopicId);
    // Does nothing while no topic has been shown yet. Otherwise the reader must render again,
    // because its content is built for either a dark or a light theme.
    RenderCurrentTopic(false);
}

} // namespace View::Help

/*
 * Shows the software update dialog and drives one download from offer to outcome. The public Show
 * calls store mode, manifest and texts in the form, then ShowInMode styles, places and raises the
 * window. Styling ends in RefreshContent, which passes the stored state to BuildView and copies
 * the answer into the labels, buttons and painted canvas. The install button starts the service's
 * download, whose callbacks come back through HandleDownloadProgress and HandleDownloadComplete
 * and change the same state. A hidden window still takes these changes and draws them at its next
 * showing.
 */
#include "View.Update.h"

#include "App.Paths.h"
#include "Service.Update.h"
#include "Theme.Manager.h"
#include "View.ConfigWidgets.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

using namespace Theme::Manager;
using namespace Model::UpdateWindow;

// The painted background: card, logo, notes frame and, while downloading, the
// progress track and bar.
class TUpdateCanvas : public QWidget
{
public:
    explicit TUpdateCanvas(QWidget* AParent) : QWidget(AParent) { setObjectName(QStringLiteral("pnlUpdateCanvas")); }
    // These four are copies that RefreshContent writes; setting them repaints nothing until
    // update() is called.
    bool IsDark = true;
    bool Downloading = false;
    int NotesBoxHeight = 184;
    int Percent = 0;

protected:
    // Paints back to front, so the order matters: window colour, card, logo, notes frame, then the
    // progress track with the bar on top of it.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const TThemePalette pal = GetThemePalette(IsDark);
        const double R = width(), B = height();
        p.fillRect(rect(), ToQColor(pal.WindowBackground));
        // Sets pen and brush on each call, so no shape inherits the outline or fill of the one
        // before.
        const auto rounded = [&](const QRectF& ARect, TAlphaColor AFill, const QPen& APen, double ARadius) {
            p.setPen(APen);
            p.setBrush(ToQColor(AFill));
            p.drawRoundedRect(ARect, ARadius, ARadius);
        };
        rounded(QRectF(QPointF(12, 12), QPointF(R - 12, B - 12)), pal.CardBackground, QPen(ToQColor(pal.CardBorder), 1.2),
                10);
        DrawAppLogo(&p, QRectF(QPointF(24, 22), QPointF(82, 80)), IsDark);
        // The frame starts 4 above the notes area and is 8 higher. For a height of 184 it runs
        // from 118 to 310 around an area from 122 to 306.
        rounded(QRectF(QPointF(24, 118), QPointF(R - 24, 118 + NotesBoxHeight + 8)), pal.SubtleSurface,
                QPen(ToQColor(pal.DividerLine), 1), 8);
        if (!Downloading)
            return;
        rounded(ProgressTrackRect(R), pal.SubtleSurface, QPen(ToQColor(pal.CardBorder), 1), 9);
        const QRectF bar = ProgressBarRect(R, Percent);
        if (!bar.isEmpty())
            rounded(bar, pal.PrimaryButtonFill, Qt::NoPen, 8);
    }
};

namespace View::Update {

namespace {

// Text set on these labels is parsed as HTML, so plain text with "<" or "&" must be escaped before
// it gets here.
QLabel* HtmlLabel(QWidget* AParent, const char* AName, QRect ABounds)
{
    auto* l = new QLabel(AParent);
    l->setObjectName(QString::fromLatin1(AName));
    l->setTextFormat(Qt::RichText);
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    l->setGeometry(ABounds);
    l->setAutoFillBackground(false);
    return l;
}

// The sheet names no font, so the one given to setFont stays in effect.
void StyleLabel(QLabel* ALabel, TAlphaColor AColor, double ASize, bool ABold)
{
    ALabel->setFont(UiFont(ASize, ABold));
    ALabel->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; border: none; }")
                              .arg(ColorToHtmlHex(AColor)));
}

} // namespace

// Builds the widgets at fixed places but gives them no colours. FThemeDirty starts as true, so
// styling and content come with the first showing at the latest.
TUpdateForm::TUpdateForm(const QString& AUpdateHost, QWidget* AOwner)
    : QDialog(AOwner), FUpdateHost(AUpdateHost), FManifest(Model::Update::TQuillUpdateManifest::CreateEmpty(AUpdateHost))
{
    setObjectName(QStringLiteral("UpdateForm"));
    // CustomizeWindowHint drops the default title bar buttons; only the title and the close button
    // are then asked for.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(KClientWidth, KClientHeight);
    setWindowTitle(QStringLiteral("Quillhaven Software Update"));

    pnlUpdateCanvas = new TUpdateCanvas(this);
    pnlUpdateCanvas->setGeometry(0, 0, KClientWidth, KClientHeight);
    lblUpdateTitle = HtmlLabel(pnlUpdateCanvas, "lblUpdateTitle", QRect(96, 24, 436, 30));
    lblUpdateMeta = HtmlLabel(pnlUpdateCanvas, "lblUpdateMeta", QRect(96, 56, 436, 22));
    lblUpdateNotice = HtmlLabel(pnlUpdateCanvas, "lblUpdateNotice", QRect(28, 92, 504, 22));
    scrlUpdateNotes = new QScrollArea(pnlUpdateCanvas);
    scrlUpdateNotes->setObjectName(QStringLiteral("scrlUpdateNotes"));
    scrlUpdateNotes->setGeometry(28, 122, 504, 184);
    scrlUpdateNotes->setFrameShape(QFrame::NoFrame);
    scrlUpdateNotes->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrlUpdateNotes->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // RefreshContent sizes the notes host by hand; a resizable widget would be stretched by the
    // scroll area instead.
    scrlUpdateNotes->setWidgetResizable(false);
    // Needs no parent here, because setWidget below takes ownership.
    auto* notesHost = new QWidget;
    notesHost->setObjectName(QStringLiteral("pnlUpdateNotesHost"));
    lblUpdateNotes = HtmlLabel(notesHost, "lblUpdateNotes", QRect(8, 6, 488, 142));
    lblUpdateNotes->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblUpdateNotes->setWordWrap(true);
    scrlUpdateNotes->setWidget(notesHost);
    lblDownloadStatus = HtmlLabel(pnlUpdateCanvas, "lblDownloadStatus", QRect(28, 292, 504, 22));
    lblDownloadStatus->hide();

    const auto button = [this](const char* AName, const QString& AText, QRect ABounds,
                               View::ConfigWidgets::TRole ARole) {
        auto* b = new QPushButton(AText, pnlUpdateCanvas);
        b->setObjectName(QString::fromLatin1(AName));
        b->setGeometry(ABounds);
        // Buttons in a QDialog are auto-default, so without this Enter could start the download or
        // skip the version.
        b->setAutoDefault(false);
        b->setFocusPolicy(Qt::NoFocus);
        b->setCursor(Qt::PointingHandCursor);
        View::ConfigWidgets::SetRole(b, ARole);
        return b;
    };
    using View::ConfigWidgets::TRole;
    btnUpdateSkip = button("btnUpdateSkip", QStringLiteral("Skip This Version"), QRect(24, 332, 136, 34), TRole::Secondary);
    btnUpdateClose = button("btnUpdateClose", QStringLiteral("Remind Me Later"), QRect(204, 332, 136, 34), TRole::Secondary);
    // The doubled ampersand shows as one; a single one would be taken as a shortcut mark.
    btnUpdateInstall =
        button("btnUpdateInstall", QStringLiteral("Download && Install"), QRect(348, 332, 188, 34), TRole::Primary);
    connect(btnUpdateSkip, &QPushButton::clicked, this, [this] { btnUpdateSkipClick(); });
    connect(btnUpdateClose, &QPushButton::clicked, this, [this] { btnUpdateCloseClick(); });
    connect(btnUpdateInstall, &QPushButton::clicked, this, [this] { btnUpdateInstallClick(); });
}

TUpdateForm::~TUpdateForm() = default;

// With no service attached, the install button does nothing in the offer and neither way of
// closing asks for a cancel.
void TUpdateForm::AttachService(Service::Update::TUpdateService* AService)
{
    FUpdateService = AService;
}

void TUpdateForm::ApplyTheme(bool AIsDark)
{
    FIsDark = AIsDark;
    FThemeDirty = true;
    if (isVisible())
        ApplyPaletteNow();
}

void TUpdateForm::ShowUpdateAvailable(const Model::Update::TQuillUpdateManifest& AManifest,
                                      const QString& AStationBusyWarning)
{
    FMode = udmAvailable;
    FManifest = AManifest;
    FBusyWarningText = AStationBusyWarning.trimmed();
    FProgressPct = 0;
    FProgressText.clear();
    ShowInMode();
}

// Starts from an empty manifest, so the notes of an earlier offer cannot appear beside the "up to
// date" message.
void TUpdateForm::ShowUpToDate(const QString& ALatestVersion)
{
    FMode = udmUpToDate;
    FManifest = Model::Update::TQuillUpdateManifest::CreateEmpty(FUpdateHost);
    FManifest.Version = ALatestVersion.trimmed();
    FBusyWarningText.clear();
    ShowInMode();
}

// Also the end of a failed download. A blank message is replaced by a general hint, so the dialog
// does not show an error without text.
void TUpdateForm::ShowCheckError(const QString& AErrorMsg)
{
    FMode = udmError;
    FErrorText = AErrorMsg.trimmed();
    if (FErrorText.isEmpty())
        FErrorText = QStringLiteral("Please check your internet connection and try again.");
    ShowInMode();
}

// Styles and fills the window before show(), so it does not appear with the previous mode's
// content.
void TUpdateForm::ShowInMode()
{
    ApplyPaletteNow();
    // Centres over the owner's top-level window only when coming out of hiding; a dialog the
    // operator has moved stays where it is.
    if (parentWidget() && !isVisible()) {
        const QRect owner = parentWidget()->window()->frameGeometry();
        move(owner.center() - QPoint(width() / 2, height() / 2));
    }
    show();
    raise();
    activateWindow();
    ApplyDarkTitleBar(this, FIsDark);
}

// The refresh is needed even with a clean theme: progress that arrived while the window was hidden
// was stored but not drawn.
void TUpdateForm::showEvent(QShowEvent* AEvent)
{
    QDialog::showEvent(AEvent);
    if (FThemeDirty) {
        ApplyPaletteNow();
        return;
    }
    ApplyDarkTitleBar(this, FIsDark);
    RefreshContent();
}

// Has to end in RefreshContent, because that is where the canvas learns the new theme; the labels
// alone would change otherwise.
void TUpdateForm::ApplyPaletteNow()
{
    FThemeDirty = false;
    const TThemePalette pal = GetThemePalette(FIsDark);
    ApplyDarkTitleBar(this, FIsDark);
    QPalette windowPalette = palette();
    windowPalette.setColor(QPalette::Window, ToQColor(pal.WindowBackground));
    setPalette(windowPalette);
    setAutoFillBackground(true);
    StyleLabel(lblUpdateTitle, pal.TitleText, 17.5, true);
    StyleLabel(lblUpdateMeta, pal.MutedText, 11.5, false);
    StyleLabel(lblUpdateNotice, pal.PrimaryText, 11.2, false);
    StyleLabel(lblUpdateNotes, pal.PrimaryText, 11.8, false);
    StyleLabel(lblDownloadStatus, pal.AccentText, 11.2, true);
    // The longer selector reaches the notes host, a child of the scroll area's viewport.
    // Transparent, it lets the frame painted by the canvas show through.
    scrlUpdateNotes->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }") +
                                   SlimScrollBarStyleSheet(pal.SubtleSurface, pal.DividerLine));
    for (QPushButton* b : {btnUpdateSkip, btnUpdateClose, btnUpdateInstall})
        View::ConfigWidgets::StyleButton(b, pal);
    RefreshContent();
}

// Rebuilds the whole view from the stored state, so callers change the fields first and then call
// this once. BuildView chooses texts, sizes and visibility; the fixed positions here must agree
// with the constructor's.
void TUpdateForm::RefreshContent()
{
    TUpdateViewInput in;
    in.Mode = FMode;
    in.Manifest = FManifest;
    in.BusyWarning = FBusyWarningText;
    in.ErrorText = FErrorText;
    in.ProgressText = FProgressText;
    in.IsDark = FIsDark;
    in.UpdateHost = FUpdateHost;
    in.InstalledVersion = App::Paths::GetAppVersion();
    // Read at each refresh, so a handler assigned later counts from the next refresh on.
    in.HasRetryHandler = bool(OnRetryManualCheck);
    const TUpdateView v = BuildView(in);

    setWindowTitle(v.Caption);
    lblUpdateTitle->setText(v.Title);
    lblUpdateMeta->setText(v.Meta);
    lblUpdateNotice->setText(v.Notice);
    lblUpdateNotes->setText(v.Notes);
    scrlUpdateNotes->setGeometry(28, 122, 504, v.NotesBoxHeight);
    // The 16 are the side margins, 8 each. A label of 142 needs 154, fits a box of 184 and gets
    // 488 wide; one of 200 needs 212, so the scroll bar's width comes off too. Otherwise the bar
    // would cover text, as there is no horizontal scrolling.
    const int labelWidth = scrlUpdateNotes->width() - 16 -
                           (v.NotesLabelHeight + 12 > v.NotesBoxHeight ? scrlUpdateNotes->verticalScrollBar()->sizeHint().width() : 0);
    lblUpdateNotes->setGeometry(8, 6, labelWidth, v.NotesLabelHeight);
    scrlUpdateNotes->widget()->resize(labelWidth + 16, v.NotesLabelHeight + 12);
    lblDownloadStatus->setGeometry(28, v.StatusTop, 504, 22);
    lblDownloadStatus->setText(v.StatusText);
    lblDownloadStatus->setVisible(v.StatusVisible);
    btnUpdateSkip->setVisible(v.SkipVisible);
    btnUpdateInstall->setVisible(v.InstallVisible);
    btnUpdateInstall->setText(v.InstallText);
    btnUpdateClose->setGeometry(v.CloseLeft, 332, v.CloseWidth, 34);
    btnUpdateClose->setText(v.CloseText);

    pnlUpdateCanvas->IsDark = FIsDark;
    pnlUpdateCanvas->Downloading = FMode == udmDownloading;
    pnlUpdateCanvas->NotesBoxHeight = v.NotesBoxHeight;
    pnlUpdateCanvas->Percent = FProgressPct;
    pnlUpdateCanvas->update();
}

// Serves two modes: after an error it is the retry button, in an offer it starts the download. In
// other modes, or without a service or a valid manifest, it does nothing.
void TUpdateForm::btnUpdateInstallClick()
{
    if (FMode == udmError) {
        // Hidden before the handler runs, so a handler that shows the dialog again is not undone.
        hide();
        if (OnRetryManualCheck)
            OnRetryManualCheck(this);
        return;
    }
    if (FMode != udmAvailable || !FUpdateService || !FManifest.IsValid)
        return;
    // The mode changes before the download starts: a second click then fails the check above, and
    // the callbacks find the state already set.
    FMode = udmDownloading;
    FProgressPct = 0;
    FProgressText = ConnectingText(FUpdateHost, FManifest);
    RefreshContent();
    // Becomes null when the window is destroyed, so a late callback is dropped instead of reaching
    // a dead object.
    QPointer<TUpdateForm> self(this);
    FUpdateService->DownloadInstallerAsync(
        FManifest,
        [self](const Model::Update::TQuillDownloadProgress& AProgress) {
            if (self)
                self->HandleDownloadProgress(AProgress);
        },
        [self](bool ASuccess, bool ACancelled, const QString& APath, const QString& AError) {
            if (self)
                self->HandleDownloadComplete(ASuccess, ACancelled, APath, AError);
        });
}

void TUpdateForm::HandleDownloadProgress(const Model::Update::TQuillDownloadProgress& AProgress)
{
    FProgressPct = AProgress.Percent;
    FProgressText = Model::UpdateWindow::ProgressText(AProgress);
    if (isVisible())
        RefreshContent();
}

void TUpdateForm::HandleDownloadComplete(bool ASuccess, bool ACancelled, const QString& AInstallerPath,
                                         const QString& AError)
{
    // Tested before success, so a cancelled download counts neither as finished nor as an error.
    // The mode returns to the offer even while hidden, ready for the next showing.
    if (ACancelled) {
        FMode = udmAvailable;
        FProgressPct = 0;
        if (isVisible())
            RefreshContent();
        return;
    }
    if (ASuccess) {
        // Recorded with its checksum before the handler is called, so the handler can already rely
        // on the pending package.
        Service::Update::SetPendingInstallerPath(AInstallerPath, FManifest.Sha256Hex);
        hide();
        if (OnReadyToInstall)
            OnReadyToInstall(AInstallerPath);
        return;
    }
    ShowCheckError(AError);
}

// Reports the version only from an offer that has one, but hides the window in either case.
void TUpdateForm::btnUpdateSkipClick()
{
    if (FMode == udmAvailable && !FManifest.Version.isEmpty() && OnSkipVersion)
        OnSkipVersion(FManifest.Version);
    hide();
}

void TUpdateForm::btnUpdateCloseClick()
{
    // Here the button means cancel: the window stays open until the service reports the end.
    if (FMode == udmDownloading) {
        // The completion brings the window back to the offer.
        if (FUpdateService && FUpdateService->IsDownloading())
            FUpdateService->CancelDownload();
        return;
    }
    hide();
}

void TUpdateForm::keyPressEvent(QKeyEvent* AEvent)
{
    // QDialog would answer Escape with reject(), which hides the window. Going through the close
    // button keeps it open during a download.
    if (AEvent->key() == Qt::Key_Escape) {
        btnUpdateCloseClick();
        AEvent->accept();
        return;
    }
    QDialog::keyPressEvent(AEvent);
}

// Unlike the close button, this hides at once even while downloading. The cancelled completion
// then arrives at a hidden window and only resets its state.
void TUpdateForm::reject()
{
    if (FMode == udmDownloading && FUpdateService && FUpdateService->IsDownloading())
        FUpdateService->CancelDownload();
    QDialog::reject();
}

} // namespace View::Update

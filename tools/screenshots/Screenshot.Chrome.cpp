/*
 * Takes the pictures of the main window's surroundings in one theme: the top of the window down to
 * its warning banner, the open menu, the About window and a strip of audio buttons. SaveChrome
 * points APPDATA at an empty temporary folder, starts a main window on it, drives that window and
 * puts the variable back on leaving. SaveAudioStates does without the main window: it asks the
 * model for the text and kind of each button and styles plain buttons with them. One failed
 * picture makes the result false without stopping the rest.
 */
#include "Screenshot.Chrome.h"

#include "Screenshot.Gallery.h"

#include "Model.StatusBanners.h"
#include "Theme.Manager.h"
#include "View.About.h"
#include "View.Chrome.h"
#include "View.Main.h"

#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <exception>

namespace Screenshot {

namespace {

// Used as the theme part of the file names. It can share its name with the namespace Theme because
// a name in front of :: is looked up among namespaces and types only, not functions.
QString Theme(bool AIsDark)
{
    return AIsDark ? QStringLiteral("dark") : QStringLiteral("light");
}

// Every state of the two audio buttons, each drawn as the banner draws it.
bool SaveAudioStates(const QString& AFolder, bool AIsDark)
{
    using namespace Model::StatusBanners;
    const Theme::Manager::TThemePalette p = Theme::Manager::GetThemePalette(AIsDark);
    // Lives on the stack and owns the layout, labels and buttons created below, so they all go
    // when the function returns.
    QWidget strip;
    strip.setPalette(Theme::Manager::ToQPalette(p));
    strip.setAutoFillBackground(true);
    auto* grid = new QGridLayout(&strip);
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setSpacing(10);
    // Captions take column 0, which is why the buttons in both rows start at column 1.
    const auto caption = [&](const QString& AText, int ARow) {
        auto* l = new QLabel(AText, &strip);
        l->setFont(Theme::Manager::UiFont(12, true));
        grid->addWidget(l, ARow, 0);
    };
    const auto button = [&](const TBannerButton& AState, int ARow, int ACol) {
        auto* b = new QPushButton(AState.Text, &strip);
        b->setFixedSize(128, 32); // the banner's own size
        View::Chrome::StyleToolBarButton(b, p, AState.Kind);
        grid->addWidget(b, ARow, ACol);
    };
    caption(QStringLiteral("Audio Rec"), 0);
    using namespace Model::AudioRecording;
    // Fills in three fields and leaves the others at their defaults.
    const auto tel = [](TAudioRecorderState AState, int APreSec, std::int64_t AElapsedMs) {
        TAudioLiveTelemetry t;
        t.State = AState;
        t.PreBufferConfiguredSec = APreSec;
        t.ElapsedMs = AElapsedMs;
        return t;
    };
    // Times are in milliseconds: 83'000 is 1 min 23 s and 4'000 is 4 s. Recording and paused share
    // the same time, so those two buttons can be compared directly.
    const TAudioLiveTelemetry rec[] = {tel(arsIdle, 0, 0), tel(arsMonitoringPreBuffer, 8, 0),
                                       tel(arsRecording, 8, 83'000), tel(arsPaused, 8, 83'000),
                                       tel(arsPlaying, 0, 4'000)};
    int col = 1;
    for (const TAudioLiveTelemetry& t : rec)
        button(RecorderBannerButton(t), 0, col++);
    caption(QStringLiteral("Audio EQ"), 1);
    const TBridgeButtons bridge[] = {BridgeButtons(false, false, false), BridgeButtons(false, false, true),
                                     BridgeButtons(false, true, false), BridgeButtons(true, true, false)};
    col = 1;
    for (const TBridgeButtons& b : bridge)
        button({b.BannerText, b.Kind}, 1, col++);
    // The strip gets its final size and is shown before the grab, so that the layout has placed
    // the buttons.
    strip.adjustSize();
    strip.show();
    QApplication::processEvents();
    return SaveImage(strip.grab().toImage(), AFolder, QStringLiteral("banner-audio-%1.png").arg(Theme(AIsDark)));
}

} // namespace

// The data folder is redirected before the form is constructed, so the form starts on an empty
// station and the user's own data stays out of the pictures.
bool SaveChrome(const QString& AFolder, bool AIsDark)
{
    // A station of its own with nothing entered yet, so the warning banner shows.
    QTemporaryDir data;
    const QByteArray savedAppData = qgetenv("APPDATA");
    qputenv("APPDATA", data.path().toLocal8Bit());
    // Puts the variable back on each way out, including the return after an exception. Locals are
    // destroyed in reverse order, so the form is gone first, then APPDATA is restored, and the
    // temporary folder is removed last.
    struct TRestore
    {
        QByteArray Value;
        ~TRestore() { qputenv("APPDATA", Value); }
    } restore{savedAppData};
    try {
        TMainFormOptions options;
        // The theme is chosen through a start argument, as on the command line.
        options.Arguments = {QStringLiteral("-nosplash"), AIsDark ? QStringLiteral("-dark") : QStringLiteral("-light")};
        TMainForm form(std::move(options));
        form.move(0, 0);
        form.resize(TMainForm::KDesignClientWidth, TMainForm::KDesignClientHeight);
        form.show();
        QApplication::processEvents();
        bool ok = true;

        // The scratch station is empty: the warning banner shows.
        if (QWidget* banner = form.findChild<QWidget*>(QStringLiteral("recStationWarnBanner"))) {
            // Cuts from the window's top edge to 40 pixels below the banner. mapTo turns the
            // banner's lower edge into window coordinates: a banner 30 high starting at 60 gives
            // 60 + 30 + 40 = 130 rows.
            const QRect top(0, 0, form.width(), banner->mapTo(&form, QPoint(0, banner->height())).y() + 40);
            ok &= SaveImage(form.grab(top).toImage(), AFolder,
                            QStringLiteral("banner-warning-%1.png").arg(Theme(AIsDark)));
        }

        // Sends a press and a release to the button, the way an operator opens the menu; the
        // events handled next let the popup appear before the picture.
        QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("btnHamburgerMenu")), Qt::LeftButton);
        QApplication::processEvents();
        ok &= SaveWithPopups(form, AFolder, QStringLiteral("menu-%1.png").arg(Theme(AIsDark)));
        // The menu is put away before the About window opens.
        if (QWidget* popup = form.findChild<QWidget*>(QStringLiteral("popupHamburgerMenu")))
            popup->hide();

        // Obtained from the main form, so it is used while that form is alive and only hidden
        // here, not deleted.
        TAboutForm* about = form.Help().AboutForm();
        about->OpenWindow();
        QApplication::processEvents();
        ok &= SaveImage(about->grab().toImage(), AFolder, QStringLiteral("about-%1.png").arg(Theme(AIsDark)));
        about->hide();
        form.close();

        ok &= SaveAudioStates(AFolder, AIsDark);
        return ok;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "screenshot: main window chrome: %s\n", e.what());
        return false;
    }
}

} // namespace Screenshot

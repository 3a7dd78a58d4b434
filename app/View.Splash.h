#pragma once
// The start-up and sign-off splash: one frameless, always-on-top window class in
// two modes, drawn in its own fixed dark colours whatever the theme.
//
// Start-up: shown before the main window is built, advanced by ReportProgress,
// dismissed by its timer once the main window is visible, at least 600 ms after
// it appeared and 180 ms after the main window said it is loaded.
// Sign-off: shown while the program winds down; its progress runs over 1150 ms
// and it calls the completion callback once, at the first tick at which both that
// time has passed and the shutdown work is marked done.
//
// TSplashHost holds the two live instances (the program entry owns it and hands it
// to the main window); every operation does nothing when the splash it addresses
// does not exist. Timing reads an injectable monotonic clock; tests step it and
// call tmrSplashDismissTimer() themselves. User-interface thread only; a splash is
// always freed by a queued deletion, never inside its own timer event.
#include <QPointer>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <QVector>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

class QLabel;
class QPainter;
class QTimer;

namespace View::Splash {

// Monotonic milliseconds.
using TSplashClock = std::function<std::uint64_t()>;

constexpr int KClientWidth = 580;
constexpr int KClientHeight = 348;
constexpr std::uint64_t KStartupMinShownMs = 600;
constexpr std::uint64_t KStartupAfterReadyMs = 180;
constexpr std::uint64_t KSignOffMinShownMs = 1150;
constexpr int KStartupTimerMs = 60;
constexpr int KSignOffTimerMs = 45;

// ---- Pure pieces of the painted canvas (canvas pixels)

// "&" -> "&amp;", then "<" -> "&lt;", then ">" -> "&gt;".
QString HtmlEscapeText(const QString& AText);
// The progress fraction as "%d%%", rounded half to even after clamping to 0..1.
QString PercentText(double AFrac);
// The progress bar inside its track: at least 8 pixels long.
QRectF ProgressBarRect(const QRectF& ATrack, double AFrac);
// The 98 points of the start-up spectrum polygon in its card: the bottom-left
// corner, 96 samples, the bottom-right corner.
QPolygonF SpectrumPolygon(const QRectF& ACard);
// The six feature chips under the spectrum card.
QVector<QRectF> FeatureChipRects(const QRectF& ACard);
// "73" in Morse as bars on rows 206..212, centred on ACenterX; the first five
// bars belong to the "7".
QVector<QRectF> Morse73Bars(double ACenterX);
// Sign-off progress after AElapsedMs: 0.22 rising to 1.0 over 1150 ms.
double SignOffProgress(std::uint64_t AElapsedMs);

class TSplashCanvas;
class TSplashBusyIndicator;

class TSplashForm : public QWidget
{
    Q_OBJECT

public:
    explicit TSplashForm(TSplashClock AClock, QWidget* AParent = nullptr);
    ~TSplashForm() override;

    bool IsShutdownMode() const { return FIsShutdownMode; }
    double ProgressFrac() const { return FProgressFrac; }
    QString VersionText() const { return FVersionStr; }

    void ConfigureForStartup();
    void ConfigureForShutdown(const QString& ACallsign);
    // AFrac clamped to 0..1; a non-empty AStatus becomes the status line.
    void UpdateProgress(double AFrac, const QString& AStatus);
    // Paints the window before returning, so it stays current while the caller
    // keeps the user-interface thread busy.
    void RepaintNow();

    // One tick of the dismissal timer (public so tests can step it with their clock).
    void tmrSplashDismissTimer();

    void pnlSplashCanvasAfterDraw(QPainter& AGraphics, const QRectF& ARect);

private:
    friend class TSplashHost;

    std::uint64_t Now() const;
    void StyleLabel(QLabel* ALabel, const char* AColor, double ASize, bool ABold);
    void DrawVersionPill(QPainter& AGraphics, const QRectF& ARect);
    void PaintStartupCanvas(QPainter& AGraphics, const QRectF& ARect);
    void PaintShutdownCanvas(QPainter& AGraphics, const QRectF& ARect);
    void PaintPercentAndProgress(QPainter& AGraphics, const QRectF& ARect, double ATop, double ATrackTop,
                                 const char* ABarFrom, const char* ABarTo);
    // Stops the timer and the indicator, hides the window and queues its freeing.
    void Dismiss();

    TSplashClock FClock;
    float FProgressFrac = 0.06f;
    std::uint64_t FShownTick = 0;
    std::uint64_t FReadyTick = 0;
    bool FMainFormReady = false;
    bool FIsShutdownMode = false;
    bool FShutdownWorkDone = false;
    QString FVersionStr;
    std::function<void()> FOnShutdownComplete;
    // Clears this window's slot in the host.
    std::function<void()> FReleaseSlot;
    QPointer<QWidget> FMainForm;

    TSplashCanvas* pnlSplashCanvas = nullptr;
    QLabel* lblSplashTitle = nullptr;
    QLabel* lblSplashSubtitle = nullptr;
    QLabel* lblSplashVersion = nullptr;
    QLabel* lblSplashAuthor = nullptr;
    QLabel* lblSplashBig73 = nullptr;
    TSplashBusyIndicator* aniSplash = nullptr;
    QLabel* lblSplashStatus = nullptr;
    QTimer* tmrSplashDismiss = nullptr;
};

class TSplashHost
{
public:
    explicit TSplashHost(TSplashClock AClock = {});
    ~TSplashHost();
    TSplashHost(const TSplashHost&) = delete;
    TSplashHost& operator=(const TSplashHost&) = delete;

    void ShowStartupSplash();
    void ReportProgress(double AFrac, const QString& AStatus);
    // The main window has been shown: progress 1.0, and the dismissal starts.
    void NotifyMainFormLoaded(QWidget* AMainForm);
    // Replaces a start-up splash by the sign-off splash; a second call while a
    // sign-off splash exists does nothing (callback and timing stay).
    void ShowShutdownSplash(const QString& ACallsign, std::function<void()> AOnComplete);
    void MarkShutdownWorkDone(const QString& AFinalStatus);

    TSplashForm* StartupInstance() const { return FStartup; }
    TSplashForm* ShutdownInstance() const { return FShutdown; }

private:
    TSplashForm* CreateForm();

    TSplashClock FClock;
    QPointer<TSplashForm> FStartup;
    QPointer<TSplashForm> FShutdown;
    // Every form made here, so none outlives the host (a queued deletion may not
    // have run when the message loop has ended).
    std::vector<QPointer<TSplashForm>> FForms;
};

} // namespace View::Splash

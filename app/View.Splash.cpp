/*
 * Draws the start-up and sign-off windows and decides when each may close. TSplashHost creates
 * parentless TSplashForm windows, tracks the current one of each kind in a slot, and forwards
 * progress and completion to it. The form keeps the shared state, namely mode, fraction, ticks and
 * ready flags, which its canvas reads when painting and its timer reads to decide on closing. A
 * start-up splash has no running dismiss timer until NotifyMainFormLoaded starts it, whereas the
 * sign-off timer runs from the moment the window is shown. Layout and progress arithmetic sit in
 * free functions that need no window. As Qt widgets, all of this belongs on the GUI thread.
 */
#include "View.Splash.h"

#include "App.Paths.h"
#include "Model.Numbers.h"
#include "Model.Product.h"
#include "Theme.Manager.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <cmath>
#include <exception>

Q_LOGGING_CATEGORY(lcSplash, "quillhaven.splash")

namespace View::Splash {

using Model::Numbers::ClampLo;
using Model::Numbers::FormatInt;
using Model::Numbers::RoundHalfEven;

namespace {

// A monotonic count with an arbitrary origin: only the difference between two readings means
// anything, and a change of the wall clock does not disturb it.
std::uint64_t SteadyMs()
{
    using namespace std::chrono;
    return std::uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The alpha argument replaces the alpha of the parsed colour, so 56 gives a mostly transparent
// fill and the default 255 an opaque one.
QColor Rgb(const char* AHex, int AAlpha = 255)
{
    QColor c(QString::fromLatin1(AHex));
    c.setAlpha(AAlpha);
    return c;
}

QPen Stroke(const char* AHex, double AWidth, int AAlpha = 255)
{
    QPen p(Rgb(AHex, AAlpha));
    p.setWidthF(AWidth);
    return p;
}

// The gradient is anchored in painter coordinates, not relative to the shape being filled. A shape
// smaller than ARect therefore shows just its own slice of the blend.
QLinearGradient Vertical(const QRectF& ARect, const QColor& AFrom, const QColor& ATo)
{
    QLinearGradient g(ARect.topLeft(), ARect.bottomLeft());
    g.setColorAt(0, AFrom);
    g.setColorAt(1, ATo);
    return g;
}

QLinearGradient Horizontal(const QRectF& ARect, const QColor& AFrom, const QColor& ATo)
{
    QLinearGradient g(ARect.topLeft(), ARect.topRight());
    g.setColorAt(0, AFrom);
    g.setColorAt(1, ATo);
    return g;
}

// Leaves its pen and brush set on the painter. Code that draws directly afterwards has to choose
// its own, as the canvas painters below do.
void RoundRect(QPainter& AGraphics, const QRectF& ARect, double ARadius, const QBrush& AFill, const QPen& ABorder)
{
    AGraphics.setPen(ABorder);
    AGraphics.setBrush(AFill);
    AGraphics.drawRoundedRect(ARect, ARadius, ARadius);
}

// Changes the painter's font and pen and does not restore them. The text is kept on a single line,
// so it does not wrap inside ARect.
void DrawText(QPainter& AGraphics, const QRectF& ARect, const QString& AText, const QFont& AFont, const char* AColor,
              Qt::Alignment AAlign = Qt::AlignCenter)
{
    AGraphics.setFont(AFont);
    AGraphics.setPen(Rgb(AColor));
    AGraphics.drawText(ARect, int(AAlign) | Qt::TextSingleLine, AText);
}

QString CreditLine()
{
    // The three values go into one arg() call, which substitutes them in a single pass; a "%1"
    // inside a value would stay as text. They are escaped first because the label reads the result
    // as rich text.
    return QStringLiteral("<font color=\"#CBD5E1\">&#169; %1 <b>%2</b></font>  <font color=\"#38BDF8\">&#8226;</font>  "
                          "<font color=\"#CBD5E1\">%3</font>")
        .arg(HtmlEscapeText(Model::Product::CreditYear()), HtmlEscapeText(Model::Product::CreditHolder()),
             HtmlEscapeText(Model::Product::Website()));
}

} // namespace

// The painted background; the labels and the indicator sit on it.
class TSplashCanvas : public QWidget
{
public:
    // The canvas is a child of its owner and is destroyed with it, so the plain back pointer stays
    // valid for as long as the canvas can paint.
    explicit TSplashCanvas(TSplashForm* AOwner) : QWidget(AOwner), FOwner(AOwner) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The painter is declared outside the try block, so it is still ended normally after a
        // callback has thrown.
        QPainter p(this);
        try {
            FOwner->pnlSplashCanvasAfterDraw(p, QRectF(rect()));
        } catch (...) {
            // A painting fault must not end the program; the canvas stays as it is.
        }
    }

private:
    TSplashForm* FOwner;
};

// The busy animation: a short arc and a dot moving on a circle.
class TSplashBusyIndicator : public QWidget
{
public:
    explicit TSplashBusyIndicator(QWidget* AParent) : QWidget(AParent)
    {
        // 12 degrees every 33 ms makes 30 steps a turn, about one second. The steps need a running
        // event loop; while start-up code blocks it, the arc stands still.
        FAnimation.setInterval(33);
        QObject::connect(&FAnimation, &QTimer::timeout, this, [this] {
            FAngle = (FAngle + 12) % 360;
            update();
        });
    }
    // Does not ask for a repaint; the colour shows at the next tick or the next call of SetActive.
    void SetColor(const QColor& AColor) { FColor = AColor; }
    void SetActive(bool AActive)
    {
        if (AActive)
            FAnimation.start();
        else
            FAnimation.stop();
        update();
    }
    bool IsActive() const { return FAnimation.isActive(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The inset leaves room for half the pen width, 1.2 pixels for the arc, so the strokes are
        // not cut off at the widget's edge.
        const QRectF r = QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5);
        QColor faint = FColor;
        faint.setAlpha(60);
        p.setPen(QPen(faint, 2));
        p.drawEllipse(r);
        p.setPen(QPen(FColor, 2.4, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock.
        // Starting at 90 - FAngle puts angle 0 at the top and turns clockwise as FAngle grows; the
        // negative span draws 100 degrees clockwise. At FAngle 12 the start is 78 * 16 = 1248.
        p.drawArc(r, (90 - FAngle) * 16, -100 * 16);
    }

private:
    QTimer FAnimation;
    QColor FColor = Qt::white;
    int FAngle = 0;
};

// ---- Pure pieces

QString HtmlEscapeText(const QString& AText)
{
    // The ampersand has to go first: "a<b" becomes "a&lt;b", but replacing it last would turn that
    // into "a&amp;lt;b". Quotes are left alone, so the result suits element text and not attribute
    // values.
    QString s = AText;
    s.replace(u'&', QStringLiteral("&amp;"));
    s.replace(u'<', QStringLiteral("&lt;"));
    s.replace(u'>', QStringLiteral("&gt;"));
    return s;
}

// Limits the fraction to 0..1 before rounding, so 1.3 reads "100%". Exact halves go to the even
// number: 0.125 gives 12.5 and reads "12%".
QString PercentText(double AFrac)
{
    return FormatInt(RoundHalfEven(ClampLo(AFrac, 0.0, 1.0) * 100.0)) + u'%';
}

QRectF ProgressBarRect(const QRectF& ATrack, double AFrac)
{
    // The bar is never narrower than 8 pixels, twice the corner radius of 4 it is drawn with, so
    // its ends stay round. On a 500 pixel track 0.06 gives 30 pixels, while 0.01 would give 5 and
    // is raised to 8.
    const double frac = ClampLo(AFrac, 0.0, 1.0);
    return QRectF(ATrack.left(), ATrack.top(), std::max(8.0, ATrack.width() * frac), ATrack.height());
}

// Builds a closed shape of 98 points: the lower left corner, 96 curve points, the lower right
// corner. PaintStartupCanvas relies on this layout when it outlines just the curve, so the counts
// must change together.
QPolygonF SpectrumPolygon(const QRectF& ACard)
{
    QPolygonF poly;
    poly.reserve(98);
    poly << QPointF(ACard.left() + 2, ACard.bottom() - 2);
    // A bell curve that is 1 at its centre and falls to about 0.37 one width away, which makes the
    // small widths below narrow spikes.
    const auto peak = [](double t, double centre, double width) {
        const double u = (t - centre) / width;
        return std::exp(-(u * u));
    };
    for (int i = 0; i < 96; ++i) {
        const double t = i / 95.0;
        // A floor of 0.14, four peaks and a small ripple. The tallest peak, at 0.58, reaches about
        // 0.14 + 0.76 = 0.90, and the ripple can add at most 0.04. The result depends on the index
        // alone, so each repaint draws the same curve.
        const double s = 0.14 + 0.52 * peak(t, 0.22, 0.022) + 0.34 * peak(t, 0.36, 0.015) +
                         0.76 * peak(t, 0.58, 0.028) + 0.44 * peak(t, 0.79, 0.019) + 0.04 * std::sin(1.7 * i);
        // The clamp and the margins keep the curve inside the card. With a height of 90 the level
        // 0.94 lies 4 + 0.94 * 80 = 79.2 pixels above the bottom, still 10.8 below the top edge.
        poly << QPointF(ACard.left() + 2 + t * (ACard.width() - 4),
                        ACard.bottom() - 4 - ClampLo(s, 0.05, 0.94) * (ACard.height() - 10));
    }
    poly << QPointF(ACard.right() - 2, ACard.bottom() - 2);
    return poly;
}

QVector<QRectF> FeatureChipRects(const QRectF& ACard)
{
    QVector<QRectF> chips;
    const double gap = 6;
    // Six equal chips share what the five gaps leave: a card 510 wide gives (510 - 30) / 6 = 80
    // each. Only the horizontal extent follows the card; the rows 236 to 258 are fixed and would
    // not move with it.
    const double w = (ACard.width() - 5 * gap) / 6;
    for (int i = 0; i < 6; ++i)
        chips << QRectF(QPointF(ACard.left() + i * (w + gap), 236), QPointF(ACard.left() + i * (w + gap) + w, 258));
    return chips;
}

QVector<QRectF> Morse73Bars(double ACenterX)
{
    // 7 = dash dash dot dot dot, 3 = dot dot dot dash dash.
    static constexpr int KWidths[10] = {18, 18, 6, 6, 6, 6, 6, 6, 18, 18};
    // Symbol gaps come between the symbols, not after the last one: 171 pixels.
    double total = 9 * 5 + 18;
    for (const int width : KWidths)
        total += width;
    QVector<QRectF> bars;
    // Half the total to the left of the centre: for a centre of 290 the first bar runs from 204.5
    // to 222.5 and the last one ends at 375.5.
    double x = ACenterX - total / 2;
    for (int i = 0; i < 10; ++i) {
        bars << QRectF(QPointF(x, 206), QPointF(x + KWidths[i], 212));
        // Each bar is followed by 5 pixels. After the fifth, which ends the 7, another 18 are
        // added, so the two digits stand 23 pixels apart.
        x += KWidths[i] + 5;
        if (i == 4)
            x += 18;
    }
    return bars;
}

// Starts at 0.22, the fraction ConfigureForShutdown sets, and reaches 1 at KSignOffMinShownMs.
// Half of that time gives 0.22 + 0.39 = 0.61; later values stay at 1.
double SignOffProgress(std::uint64_t AElapsedMs)
{
    return ClampLo(0.22 + 0.78 * double(AElapsedMs) / double(KSignOffMinShownMs), 0.22, 1.0);
}

// ---- The window

TSplashForm::TSplashForm(TSplashClock AClock, QWidget* AParent)
    : QWidget(AParent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      FClock(AClock ? std::move(AClock) : TSplashClock(&SteadyMs))
{
    setObjectName(QStringLiteral("SplashForm"));
    // Closing the window does not delete it. Its lifetime ends through deleteLater or in the
    // destructor of TSplashHost.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFixedSize(KClientWidth, KClientHeight);

    // FormCreate
    FVersionStr = App::Paths::GetAppVersion();
    FProgressFrac = 0.06f;
    // A provisional value; the host sets it again just before showing the window, so that building
    // the form does not count as time on screen.
    FShownTick = Now();

    QPalette pal = palette();
    pal.setColor(QPalette::Window, Rgb("#060C1A"));
    setPalette(pal);
    setAutoFillBackground(true);

    // The labels and the indicator are created as children of the canvas, which places them above
    // its painting and lets them move and hide with it.
    pnlSplashCanvas = new TSplashCanvas(this);
    pnlSplashCanvas->setObjectName(QStringLiteral("pnlSplashCanvas"));
    pnlSplashCanvas->setGeometry(0, 0, KClientWidth, KClientHeight);

    const auto makeLabel = [this](const char* AName, int x, int y, int w, int h) {
        auto* l = new QLabel(pnlSplashCanvas);
        l->setObjectName(QString::fromLatin1(AName));
        l->setGeometry(x, y, w, h);
        l->setTextFormat(Qt::RichText);
        // Mouse events pass through the labels to the canvas beneath.
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        l->setAutoFillBackground(false);
        return l;
    };
    lblSplashTitle = makeLabel("lblSplashTitle", 136, 24, 304, 38);
    lblSplashSubtitle = makeLabel("lblSplashSubtitle", 138, 63, 414, 22);
    lblSplashVersion = makeLabel("lblSplashVersion", 138, 85, 414, 19);
    lblSplashAuthor = makeLabel("lblSplashAuthor", 138, 105, 414, 19);
    lblSplashBig73 = makeLabel("lblSplashBig73", 130, 58, 320, 108);
    lblSplashBig73->hide();
    // The status line is the program's own text with "&&" for one "&": drawn plain.
    lblSplashStatus = makeLabel("lblSplashStatus", 58, 282, 426, 22);
    lblSplashStatus->setTextFormat(Qt::PlainText);
    lblSplashStatus->setText(QStringLiteral("Initializing Quillhaven..."));

    aniSplash = new TSplashBusyIndicator(pnlSplashCanvas);
    aniSplash->setObjectName(QStringLiteral("aniSplash"));
    aniSplash->setGeometry(28, 282, 22, 22);
    aniSplash->SetColor(Rgb("#38BDF8"));
    aniSplash->SetActive(true);

    // Created but not started. The host sets the interval for the mode and starts it once the
    // fields the tick reads are filled in.
    tmrSplashDismiss = new QTimer(this);
    tmrSplashDismiss->setObjectName(QStringLiteral("tmrSplashDismiss"));
    tmrSplashDismiss->setInterval(KStartupTimerMs);
    connect(tmrSplashDismiss, &QTimer::timeout, this, &TSplashForm::tmrSplashDismissTimer);

    // Must come after the children have been created, because it positions and styles them through
    // their pointers.
    ConfigureForStartup();

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(KClientWidth / 2, KClientHeight / 2));
    }
}

TSplashForm::~TSplashForm() = default;

std::uint64_t TSplashForm::Now() const
{
    return FClock();
}

// The palette colour applies to text without a colour of its own. Rich text with font tags
// overrides it, while the plain status line depends on it.
void TSplashForm::StyleLabel(QLabel* ALabel, const char* AColor, double ASize, bool ABold)
{
    ALabel->setFont(Theme::Manager::UiFont(ASize, ABold));
    QPalette pal = ALabel->palette();
    pal.setColor(QPalette::WindowText, Rgb(AColor));
    ALabel->setPalette(pal);
}

// Can be called repeatedly: the constructor runs it and ShowStartupSplash runs it again. It leaves
// the progress fraction and the status text as they are.
void TSplashForm::ConfigureForStartup()
{
    FIsShutdownMode = false;
    FVersionStr = App::Paths::GetAppVersion();
    setWindowTitle(QStringLiteral("Quillhaven v%1").arg(FVersionStr));
    const QString version = HtmlEscapeText(FVersionStr);

    StyleLabel(lblSplashBig73, "#38BDF8", 74, true);
    lblSplashBig73->hide();

    lblSplashTitle->setGeometry(132, 24, 200, 38);
    lblSplashTitle->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lblSplashTitle->setText(QStringLiteral("<font color=\"#F8FAFC\"><b>Quillhaven</b></font>"));
    StyleLabel(lblSplashTitle, "#F8FAFC", 25, true);

    lblSplashSubtitle->setGeometry(134, 63, 418, 22);
    lblSplashSubtitle->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lblSplashSubtitle->setText(QStringLiteral("<font color=\"#38BDF8\"><b>--... ...--</b></font>  "
                                              "<font color=\"#64748B\">&#8226;</font>  "
                                              "<font color=\"#93C5FD\">Integrated Ham Radio Workstation</font>"));
    StyleLabel(lblSplashSubtitle, "#93C5FD", 12, true);

    lblSplashVersion->setGeometry(134, 85, 418, 19);
    lblSplashVersion->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lblSplashVersion->setText(
        QStringLiteral("<font color=\"#38BDF8\"><b>Version %1</b></font>  <font color=\"#64748B\">|</font>  "
                       "<font color=\"#94A3B8\">Corrix CAT  &#8226;  SDRplay RSP  &#8226;  Solar &amp; Band Map</font>")
            .arg(version));
    StyleLabel(lblSplashVersion, "#94A3B8", 10.2, false);

    lblSplashAuthor->setGeometry(134, 105, 418, 19);
    lblSplashAuthor->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lblSplashAuthor->setText(CreditLine());
    StyleLabel(lblSplashAuthor, "#CBD5E1", 10.5, false);

    aniSplash->setGeometry(28, 282, 22, 22);
    lblSplashStatus->setGeometry(58, 282, 426, 22);
    lblSplashStatus->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    StyleLabel(lblSplashStatus, "#E2E8F0", 11.2, true);
}

// Rearranges a form that the constructor laid out for start-up, so whatever differs between the
// modes has to be set here. The label positions match the fixed coordinates in PaintShutdownCanvas
// and must be moved together with them.
void TSplashForm::ConfigureForShutdown(const QString& ACallsign)
{
    FIsShutdownMode = true;
    FVersionStr = App::Paths::GetAppVersion();
    FProgressFrac = 0.22f;
    setWindowTitle(QStringLiteral("Quillhaven v%1 - 73!").arg(FVersionStr));
    const QString version = HtmlEscapeText(FVersionStr);

    lblSplashTitle->setGeometry(64, 18, 368, 30);
    lblSplashTitle->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lblSplashTitle->setText(QStringLiteral("<font color=\"#F8FAFC\"><b>Quillhaven</b></font>  "
                                           "<font color=\"#64748B\">|</font>  "
                                           "<font color=\"#93C5FD\">Station Sign-Off</font>"));
    StyleLabel(lblSplashTitle, "#F8FAFC", 17.5, true);

    lblSplashBig73->setGeometry(130, 58, 320, 108);
    lblSplashBig73->setAlignment(Qt::AlignCenter);
    lblSplashBig73->setText(QStringLiteral("<font color=\"#38BDF8\"><b>73</b></font>"));
    StyleLabel(lblSplashBig73, "#38BDF8", 74, true);
    lblSplashBig73->show();

    // Spaces are trimmed and letters raised, so " n0call " is shown as "de N0CALL". A blank
    // callsign selects the wording without a name.
    const QString callsign = ACallsign.trimmed().toUpper();
    lblSplashSubtitle->setGeometry(40, 168, 500, 24);
    lblSplashSubtitle->setAlignment(Qt::AlignCenter);
    if (!callsign.isEmpty())
        lblSplashSubtitle->setText(QStringLiteral("<font color=\"#F8FAFC\"><b>Best Regards &amp; Good DX</b></font>  "
                                                  "<font color=\"#34D399\">&#8226;  de %1</font>")
                                       .arg(HtmlEscapeText(callsign)));
    else
        lblSplashSubtitle->setText(QStringLiteral("<font color=\"#F8FAFC\"><b>Best Regards &amp; Good DX!</b></font>  "
                                                  "<font color=\"#34D399\">&#8226;  Clear Skies &amp; Low QRN</font>"));
    StyleLabel(lblSplashSubtitle, "#F8FAFC", 13.5, true);

    lblSplashVersion->setGeometry(28, 240, 524, 20);
    lblSplashVersion->setAlignment(Qt::AlignCenter);
    lblSplashVersion->setText(
        QStringLiteral("<font color=\"#38BDF8\"><b>Quillhaven Version %1</b></font>  <font color=\"#64748B\">|</font>  "
                       "<font color=\"#94A3B8\">Amateur Radio Suite &amp; SDR Console</font>")
            .arg(version));
    StyleLabel(lblSplashVersion, "#94A3B8", 10.5, false);

    lblSplashAuthor->setGeometry(28, 261, 524, 18);
    lblSplashAuthor->setAlignment(Qt::AlignCenter);
    lblSplashAuthor->setText(CreditLine());
    StyleLabel(lblSplashAuthor, "#CBD5E1", 10.2, false);

    aniSplash->setGeometry(28, 285, 22, 22);
    aniSplash->SetActive(true);
    lblSplashStatus->setGeometry(58, 285, 426, 22);
    lblSplashStatus->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Set directly, not through UpdateProgress, so a single "&" is written as it should appear.
    lblSplashStatus->setText(QStringLiteral("Saving station state & closing connections..."));
    StyleLabel(lblSplashStatus, "#E2E8F0", 11, true);

    pnlSplashCanvas->update();
}

// An empty status moves the bar and keeps the previous text. "Logs && maps" is shown as "Logs &
// maps". The fraction may also go down here; callers that need a bar that only rises pass the
// larger value themselves.
void TSplashForm::UpdateProgress(double AFrac, const QString& AStatus)
{
    FProgressFrac = float(ClampLo(AFrac, 0.0, 1.0));
    if (!AStatus.isEmpty()) {
        QString shown = AStatus;
        shown.replace(QStringLiteral("&&"), QStringLiteral("&"));
        lblSplashStatus->setText(shown);
    }
    RepaintNow();
}

void TSplashForm::RepaintNow()
{
    // update() only queues a repaint, which is enough for a hidden window. The repaint() at the
    // end paints at once, so progress appears even while start-up work keeps the event loop from
    // running.
    pnlSplashCanvas->update();
    update();
    if (!isVisible())
        return;
    // A window the display has not mapped yet cannot be painted; let the window
    // system catch up once, without the operator's input.
    if (QWindow* w = windowHandle(); w && !w->isExposed())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    repaint();
}

// Runs on each timer tick and either returns to wait for the next one or closes the splash.
// Exceptions are logged here so that none leaves a slot called by Qt.
void TSplashForm::tmrSplashDismissTimer()
{
    try {
        const std::uint64_t now = Now();
        // A reading earlier than the stored tick counts as zero; the unsigned subtraction would
        // otherwise wrap to a huge time and close the window at once.
        const std::uint64_t elapsed = now >= FShownTick ? now - FShownTick : 0;
        if (FIsShutdownMode) {
            // The bar never runs back: once the work is done it already shows at
            // least 78 %, which the time-based value reaches only later.
            FProgressFrac = std::max(FProgressFrac, float(SignOffProgress(elapsed)));
            RepaintNow();
            // Both conditions must hold: quick work still leaves the farewell up for its minimum
            // time, and slow work keeps it up for longer.
            if (elapsed < KSignOffMinShownMs || !FShutdownWorkDone)
                return;
            // The callback is taken out of the form and run last, with no member used after it. It
            // may therefore destroy the host and this form, and it cannot run twice, since the
            // timer is stopped and the field is empty.
            std::function<void()> done = std::move(FOnShutdownComplete);
            FOnShutdownComplete = nullptr;
            Dismiss();
            if (done)
                done();
            return;
        }
        // Start-up closes once the main window is reported, is visible, and both waits are over:
        // one since the splash was shown, one since the report. A missing or hidden main window
        // keeps the splash open, and the next tick checks again.
        if (!FMainFormReady)
            return;
        const std::uint64_t sinceReady = now >= FReadyTick ? now - FReadyTick : 0;
        if (!FMainForm || !FMainForm->isVisible() || elapsed < KStartupMinShownMs || sinceReady < KStartupAfterReadyMs)
            return;
        // The guarded pointer becomes null if the window is destroyed while the splash is being
        // dismissed, hence the second check before it is raised.
        QPointer<QWidget> main = FMainForm;
        Dismiss();
        if (main) {
            main->raise();
            main->activateWindow();
        }
    } catch (const std::exception& e) {
        qCWarning(lcSplash) << "splash tick failed:" << e.what();
    } catch (...) {
        qCWarning(lcSplash) << "splash tick failed";
    }
}

// Ends the form in either mode. The slot is released before the deletion is queued, so the host no
// longer hands out a form that is about to go.
void TSplashForm::Dismiss()
{
    tmrSplashDismiss->stop();
    aniSplash->SetActive(false);
    if (FReleaseSlot) {
        // Moved to a local and cleared before the call, so the release runs once even if Dismiss
        // is entered again.
        auto release = std::move(FReleaseSlot);
        FReleaseSlot = nullptr;
        release();
    }
    hide();
    // Deletion waits for the event loop because this runs inside the form's own timer signal; a
    // direct delete would destroy the timer while it is still emitting.
    deleteLater();
}

// Paints back to front: background, inner frame, then the content of the current mode. Each update
// redraws everything from the form's fields, so nothing painted earlier has to be kept.
void TSplashForm::pnlSplashCanvasAfterDraw(QPainter& AGraphics, const QRectF& ARect)
{
    AGraphics.setRenderHint(QPainter::Antialiasing);
    const QRectF outer = ARect.adjusted(1, 1, -1, -1);
    RoundRect(AGraphics, outer, 10, Vertical(outer, Rgb("#060C1A"), Rgb("#0F1F3D")), Stroke("#2563EB", 1.6));
    const QRectF inner = outer.adjusted(3, 3, -3, -3);
    RoundRect(AGraphics, inner, 8, Qt::NoBrush, Stroke("#38BDF8", 1, 68));
    if (FIsShutdownMode)
        PaintShutdownCanvas(AGraphics, ARect);
    else
        PaintStartupCanvas(AGraphics, ARect);
}

void TSplashForm::DrawVersionPill(QPainter& AGraphics, const QRectF& ARect)
{
    // A radius of half the height turns the rectangle into a capsule: 12 for the 24 pixel high
    // pill.
    RoundRect(AGraphics, ARect, ARect.height() / 2, Rgb("#082F49"), Stroke("#38BDF8", 1.2));
    DrawText(AGraphics, ARect, QStringLiteral("v") + FVersionStr, Theme::Manager::MonoFont(9.8, true), "#7DD3FC");
}

void TSplashForm::PaintPercentAndProgress(QPainter& AGraphics, const QRectF& ARect, double ATop, double ATrackTop,
                                          const char* ABarFrom, const char* ABarTo)
{
    // The right edge serves as the width, which holds because the canvas rectangle starts at 0.
    // QRectF::right() is the exact left plus width, without the one pixel less that QRect gives.
    const double w = ARect.right();
    DrawText(AGraphics, QRectF(QPointF(w - 92, ATop), QPointF(w - 28, ATop + 22)), PercentText(FProgressFrac),
             Theme::Manager::MonoFont(9.5, true), "#38BDF8", Qt::AlignRight | Qt::AlignVCenter);
    const QRectF track(QPointF(28, ATrackTop), QPointF(w - 28, ATrackTop + 8));
    RoundRect(AGraphics, track, 4, Rgb("#1E293B"), Qt::NoPen);
    const QRectF bar = ProgressBarRect(track, FProgressFrac);
    // The gradient spans the filled part and not the track, so the end colour sits at the leading
    // edge at any percentage.
    RoundRect(AGraphics, bar, 4, Horizontal(bar, Rgb(ABarFrom), Rgb(ABarTo)), Qt::NoPen);
}

void TSplashForm::PaintStartupCanvas(QPainter& AGraphics, const QRectF& ARect)
{
    const double w = ARect.right();
    DrawVersionPill(AGraphics, QRectF(QPointF(w - 134, 27), QPointF(w - 28, 51)));
    Theme::Manager::DrawAppLogo(&AGraphics, QRectF(QPointF(28, 30), QPointF(116, 118)), true);

    const QRectF badge(QPointF(284, 29), QPointF(360, 51));
    RoundRect(AGraphics, badge, 11, Rgb("#082F49"), Stroke("#0284C7", 1.2));
    DrawText(AGraphics, badge, QStringLiteral("SDR+CAT"), Theme::Manager::MonoFont(8.8, true), "#38BDF8");

    const QRectF card(QPointF(28, 134), QPointF(w - 28, 224));
    RoundRect(AGraphics, card, 6, Rgb("#050B16"), Stroke("#1E293B", 1));
    AGraphics.setPen(Stroke("#132038", 1));
    // Grid lines at a quarter, half and three quarters of the height: 156.5, 179 and 201.5 for
    // this card.
    for (int k = 1; k <= 3; ++k) {
        const double y = card.top() + k / 4.0 * card.height();
        AGraphics.drawLine(QPointF(card.left() + 4, y), QPointF(card.right() - 4, y));
    }
    AGraphics.setPen(Qt::NoPen);
    AGraphics.setBrush(Rgb("#10B981", 56));
    // The band from 0.56 to 0.63 and the marker line at 0.58 frame the tallest peak of
    // SpectrumPolygon; moving that peak means moving these too.
    AGraphics.drawRect(QRectF(QPointF(card.left() + 0.56 * card.width(), card.top() + 2),
                              QPointF(card.left() + 0.63 * card.width(), card.bottom() - 2)));

    const QPolygonF poly = SpectrumPolygon(card);
    // The fill fades over the whole card, so low parts of the curve are fainter than the peaks. No
    // pen is active here, which keeps the closing edges invisible.
    AGraphics.setBrush(Vertical(card, Rgb("#06B6D4", 102), Rgb("#06B6D4", 8)));
    AGraphics.drawPolygon(poly);
    AGraphics.setPen(Stroke("#38BDF8", 1.8));
    AGraphics.setBrush(Qt::NoBrush);
    // Skips the first corner and takes 96 points, leaving out the last corner as well, so just the
    // curve is outlined.
    AGraphics.drawPolyline(poly.constData() + 1, 96);

    const double markerX = card.left() + 0.58 * card.width();
    AGraphics.setPen(Stroke("#34D399", 1.6));
    AGraphics.drawLine(QPointF(markerX, card.top() + 2), QPointF(markerX, card.bottom() - 2));

    // The loop below runs over the rectangles, so this list needs at least as many entries as
    // FeatureChipRects returns.
    static const char* const KChips[6] = {"CALLSIGN DB", "BAND MAP", "ADIF LOG", "CORRIX CAT", "SDRPLAY", "SOLAR WX"};
    const QVector<QRectF> chips = FeatureChipRects(card);
    for (int i = 0; i < chips.size(); ++i) {
        RoundRect(AGraphics, chips[i], 4, Rgb("#0F1D36"), Stroke("#334155", 1));
        DrawText(AGraphics, chips[i], QString::fromLatin1(KChips[i]), Theme::Manager::UiFont(8.5, true), "#93C5FD");
    }

    PaintPercentAndProgress(AGraphics, ARect, 282, 314, "#2563EB", "#22D3EE");
}

void TSplashForm::PaintShutdownCanvas(QPainter& AGraphics, const QRectF& ARect)
{
    const double w = ARect.right();
    Theme::Manager::DrawAppLogo(&AGraphics, QRectF(QPointF(28, 19), QPointF(56, 47)), true);
    DrawVersionPill(AGraphics, QRectF(QPointF(w - 134, 21), QPointF(w - 28, 45)));

    const QRectF card(QPointF(28, 56), QPointF(w - 28, 232));
    RoundRect(AGraphics, card, 10, Vertical(card, Rgb("#050B18"), Rgb("#0B1C38")), Stroke("#1D4ED8", 1.4));
    RoundRect(AGraphics, card.adjusted(3, 3, -3, -3), 8, Qt::NoBrush, Stroke("#38BDF8", 1, 54));

    for (const double cx : {card.left() + 74, card.right() - 74}) {
        const QPointF centre(cx, 114);
        AGraphics.setBrush(Qt::NoBrush);
        for (int i = 1; i <= 3; ++i) {
            // The rings fade outwards: alpha 114, 78 and 42 at radii 11, 22 and 33.
            AGraphics.setPen(Stroke("#38BDF8", 1.5, 150 - 36 * i));
            AGraphics.drawEllipse(centre, 11.0 * i, 11.0 * i);
        }
        AGraphics.setPen(Stroke("#FFFFFF", 1));
        AGraphics.setBrush(Rgb("#34D399"));
        AGraphics.drawEllipse(centre, 3.5, 3.5);
    }

    const QVector<QRectF> bars = Morse73Bars(card.center().x());
    AGraphics.setPen(Qt::NoPen);
    for (int i = 0; i < bars.size(); ++i) {
        // The first five bars are the 7 and the other five the 3, so each digit gets its own
        // colour.
        AGraphics.setBrush(Rgb(i < 5 ? "#34D399" : "#38BDF8"));
        AGraphics.drawRoundedRect(bars[i], 3, 3);
    }

    PaintPercentAndProgress(AGraphics, ARect, 285, 315, "#0EA5E9", "#34D399");
}

// ---- The two slots

TSplashHost::TSplashHost(TSplashClock AClock) : FClock(AClock ? std::move(AClock) : TSplashClock(&SteadyMs)) {}

// The forms have no parent, so the host deletes those still alive, including any whose deferred
// deletion is pending; entries already gone are null. The form's destructor does not call
// FReleaseSlot, so the lambdas holding this host are not run during its teardown.
TSplashHost::~TSplashHost()
{
    for (const QPointer<TSplashForm>& form : FForms)
        delete form.data();
}

TSplashForm* TSplashHost::CreateForm()
{
    auto* form = new TSplashForm(FClock);
    // Entries of destroyed forms are dropped before a new one is added, so the list does not grow
    // with each splash.
    FForms.erase(std::remove_if(FForms.begin(), FForms.end(), [](const QPointer<TSplashForm>& f) { return !f; }),
                 FForms.end());
    FForms.emplace_back(form);
    return form;
}

void TSplashHost::ShowStartupSplash()
{
    if (FStartup)
        return;
    TSplashForm* form = CreateForm();
    FStartup = form;
    // The comparison lets a form clear the slot only while it still occupies it, so a late release
    // cannot drop a newer form.
    form->FReleaseSlot = [this, form] {
        if (FStartup == form)
            FStartup = nullptr;
    };
    form->ConfigureForStartup();
    // The minimum display time counts from here. The progress call comes after show() because
    // RepaintNow paints only a visible window.
    form->FShownTick = form->Now();
    form->show();
    form->raise();
    form->UpdateProgress(0.06, QStringLiteral("Loading Quillhaven UI resources..."));
}

// Without a start-up splash, whether skipped or already dismissed, the report is dropped.
void TSplashHost::ReportProgress(double AFrac, const QString& AStatus)
{
    if (FStartup)
        FStartup->UpdateProgress(AFrac, AStatus);
}

void TSplashHost::NotifyMainFormLoaded(QWidget* AMainForm)
{
    TSplashForm* form = FStartup;
    if (!form)
        return;
    // Drawn before the main window is repainted, so the splash already reads 100% while that takes
    // its time.
    form->UpdateProgress(1.0, QStringLiteral("Quillhaven Ready"));
    if (AMainForm && AMainForm->isVisible())
        AMainForm->repaint();
    // The main window has just been mapped over it where no window manager keeps
    // the splash on top.
    form->raise();
    form->FMainForm = AMainForm;
    // The tick and the window are stored before the ready flag and the timer start, since the tick
    // handler reads them as soon as the flag is set.
    form->FReadyTick = form->Now();
    form->FMainFormReady = true;
    form->tmrSplashDismiss->setInterval(KStartupTimerMs);
    form->tmrSplashDismiss->start();
}

void TSplashHost::ShowShutdownSplash(const QString& ACallsign, std::function<void()> AOnComplete)
{
    if (TSplashForm* startup = FStartup) {
        // A start-up splash still open is removed without Dismiss. Its slot is emptied by hand, so
        // its release callback is cleared as well.
        startup->tmrSplashDismiss->stop();
        startup->hide();
        FStartup = nullptr;
        startup->FReleaseSlot = nullptr;
        startup->deleteLater();
    }
    // A sign-off already on screen stays as it is, with its first callback; the one passed in this
    // call is not stored or run.
    if (FShutdown)
        return;
    TSplashForm* form = CreateForm();
    FShutdown = form;
    form->FReleaseSlot = [this, form] {
        if (FShutdown == form)
            FShutdown = nullptr;
    };
    form->ConfigureForShutdown(ACallsign);
    form->FOnShutdownComplete = std::move(AOnComplete);
    form->FShutdownWorkDone = false;
    form->FShownTick = form->Now();
    form->tmrSplashDismiss->setInterval(KSignOffTimerMs);
    form->show();
    form->raise();
    form->activateWindow();
    // Painted before returning, so the farewell is visible even if the caller goes straight on to
    // work that blocks the event loop.
    form->RepaintNow();
    form->tmrSplashDismiss->start();
}

// Closes nothing itself: it sets the flag, and a later tick dismisses the window once the minimum
// time has passed.
void TSplashHost::MarkShutdownWorkDone(const QString& AFinalStatus)
{
    TSplashForm* form = FShutdown;
    if (!form)
        return;
    form->FShutdownWorkDone = true;
    // The bar is lifted to at least 78% and not lowered: 0.61 becomes 0.78, and 0.9 stays. With an
    // empty status both text and bar are left to the timer.
    if (!AFinalStatus.isEmpty())
        form->UpdateProgress(std::max(double(form->FProgressFrac), 0.78), AFinalStatus);
}

} // namespace View::Splash

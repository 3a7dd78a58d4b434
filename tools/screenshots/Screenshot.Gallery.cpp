/*
 * Builds a window of sample cards, badges, logos and input controls in one theme, and saves
 * windows and images as picture files. SaveGallery gets its window from BuildGallery, hovers a tab
 * and opens the band list, then calls SaveWithPopups, which paints open popups into the grabbed
 * image and passes it to SaveImage for writing and reporting. The small widget classes take their
 * colours or theme flag at construction and have no way to change them later, so another theme
 * needs a new window. A QApplication must exist before the widgets are created.
 */
#include "Screenshot.Gallery.h"

#include "Model.BandActivity.h"
#include "Theme.Manager.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <chrono>
#include <cstdio>
#include <thread>

using namespace Theme::Manager;

namespace Screenshot {

namespace {

// A rounded card with an optional header bar, painted from the palette.
class TCard final : public QWidget
{
public:
    // The top margin keeps the content clear of the header that paintEvent draws: 38 + 12 = 50
    // pixels with a title, 14 without. The title is fixed at construction, so margin and header
    // always agree.
    TCard(const TThemePalette& APalette, const QString& ATitle, QWidget* AParent = nullptr)
        : QWidget(AParent), FPalette(APalette), FTitle(ATitle)
    {
        FLayout = new QVBoxLayout(this);
        FLayout->setContentsMargins(16, ATitle.isEmpty() ? 14 : kHeader + 12, 16, 16);
        FLayout->setSpacing(10);
    }
    QVBoxLayout* Layout() const { return FLayout; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Moving the edges in by half a pixel puts the 1 pixel border on pixel centres, so it
        // stays sharp and inside the widget.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(ToQColor(FPalette.CardBorder), 1));
        p.setBrush(ToQColor(FPalette.CardBackground));
        p.drawRoundedRect(r, 8, 8);
        if (FTitle.isEmpty())
            return;
        QPainterPath header;
        header.addRoundedRect(r, 8, 8);
        // The header is the whole card's rounded shape, filled under a clip of its top 38 pixels.
        // That gives round corners above and a straight edge below; a rounded rectangle of header
        // height would round its lower corners too.
        p.setClipRect(QRectF(r.left(), r.top(), r.width(), kHeader));
        p.setPen(Qt::NoPen);
        p.setBrush(ToQColor(FPalette.SubtleSurface));
        p.drawPath(header);
        // The clip must end before the outline is drawn again, or only its top part would appear.
        p.setClipping(false);
        p.setPen(QPen(ToQColor(FPalette.DividerLine), 1));
        p.drawLine(QPointF(r.left(), kHeader - 0.5), QPointF(r.right(), kHeader - 0.5));
        // The header fill has covered the inner half of the border, so the outline is drawn a
        // second time, with no brush so that the fills stay.
        p.setPen(QPen(ToQColor(FPalette.CardBorder), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r, 8, 8);
        p.setFont(UiFont(12.5, true));
        p.setPen(ToQColor(FPalette.AccentText));
        p.drawText(QRectF(16, 0, width() - 32, kHeader), Qt::AlignLeft | Qt::AlignVCenter, FTitle);
    }

private:
    static constexpr int kHeader = 38;
    TThemePalette FPalette;
    QString FTitle;
    QVBoxLayout* FLayout;
};

// A status pill (fully rounded) or a chip (corner radius 4) in its colours.
class TBadge final : public QWidget
{
public:
    TBadge(const TChipColors& AColors, const QString& AText, bool APill, QWidget* AParent = nullptr)
        : QWidget(AParent), FColors(AColors), FText(AText), FPill(APill)
    {
        // The size is fixed from the measured text: 14 pixels of room on each side in a pill, 8 in
        // a chip. Font() depends on FPill, which the initialiser list has already set.
        setFixedSize(QFontMetrics(Font()).horizontalAdvance(AText) + (APill ? 28 : 16), APill ? 26 : 22);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // A pill is 26 pixels high, so the inset rectangle is 25 and the radius 12.5, which makes
        // the ends semicircles.
        const double radius = FPill ? r.height() / 2 : 4;
        p.setPen(QPen(ToQColor(FColors.Border), 1));
        p.setBrush(ToQColor(FColors.Fill));
        p.drawRoundedRect(r, radius, radius);
        p.setFont(Font());
        p.setPen(ToQColor(FColors.Text));
        p.drawText(r, Qt::AlignCenter, FText);
    }

private:
    // Serves both the measuring in the constructor and the drawing in paintEvent; with two
    // different fonts the text could outgrow the fixed width.
    QFont Font() const { return UiFont(FPill ? 11 : 10.5, true); }

    TChipColors FColors;
    QString FText;
    bool FPill;
};

// The logo at a given size.
class TLogo final : public QWidget
{
public:
    TLogo(bool AIsDark, int ASide, QWidget* AParent = nullptr) : QWidget(AParent), FIsDark(AIsDark)
    {
        setFixedSize(ASide, ASide);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        DrawAppLogo(&p, QRectF(rect()), FIsDark);
    }

private:
    bool FIsDark;
};

// The map popup card: its HTML in a label on the popup's own rounded background.
class TPopupCard final : public QWidget
{
public:
    // The 4 pixel margin leaves the border from paintEvent visible around the label. Rich text is
    // set outright, so Qt does not have to guess the format from the content, and word wrap lets
    // the text follow the card's width.
    TPopupCard(bool AIsDark, const QString& AHtml, QWidget* AParent = nullptr) : QWidget(AParent), FIsDark(AIsDark)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(4, 4, 4, 4);
        auto* label = new QLabel(AHtml);
        label->setObjectName(QStringLiteral("lblSpotPopup"));
        label->setTextFormat(Qt::RichText);
        label->setFont(UiFont(12));
        label->setWordWrap(true);
        layout->addWidget(label);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Border and fill are fixed colours picked by the theme flag, not entries of
        // TThemePalette, so a change to the palette does not reach this card.
        p.setPen(QPen(ToQColor(FIsDark ? 0xFF334155 : 0xFFCBD5E1), 1));
        p.setBrush(ToQColor(FIsDark ? 0xFF1E293B : 0xFFFFFFFF));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }

private:
    bool FIsDark;
};

// The spot is dated 185 seconds before ANow, so with 17:42:00 it reads 17:38:55. The comment text
// holds a tag and an ampersand on purpose of the picture: it shows how GetPopupHtml treats such
// characters in a rich text label.
Model::BandActivity::TBandSpot SampleSpot(const QDateTime& ANow)
{
    Model::BandActivity::TBandSpot spot;
    spot.Callsign = QStringLiteral("KL7RRC");
    spot.FrequencyKHz = 14074;
    spot.Band = QStringLiteral("20m");
    spot.Mode = QStringLiteral("FT8");
    spot.Source = QStringLiteral("POTA");
    spot.ActivityType = QStringLiteral("Digital");
    spot.SpotTimeUTC = ANow.addSecs(-185);
    spot.Spotter = QStringLiteral("W1AW");
    spot.ActivatorName = QStringLiteral("Ann");
    spot.Reference = QStringLiteral("US-0001");
    spot.LocationName = QStringLiteral("Denali National Park");
    spot.GridSquare = QStringLiteral("BP63");
    spot.HasCoords = true;
    spot.Latitude = 63.5;
    spot.Longitude = -149.0;
    spot.SNR = QStringLiteral("-12 dB");
    spot.Comments = QStringLiteral("<b>QRT</b> at 18:00 & back tomorrow");
    return spot;
}

// Returns a window without a parent, which the caller must delete; the widgets made here become
// its descendants through the layouts. SaveGallery finds the tab widget and the band combo by
// object name, so "tabMainTools" and "cmbBandFilter" must stay the same in both places.
QWidget* BuildGallery(bool AIsDark)
{
    const TThemePalette p = GetThemePalette(AIsDark);
    auto* window = new QWidget;
    window->setObjectName(QStringLiteral("frmThemeGallery"));
    window->setWindowTitle(QStringLiteral("Quillhaven theme gallery"));
    window->setPalette(ToQPalette(p));
    window->setAutoFillBackground(true);
    window->setFont(UiFont(12));
    auto* root = new QVBoxLayout(window);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Banner.
    auto* banner = new QWidget;
    banner->setObjectName(QStringLiteral("recAppBanner"));
    banner->setFixedHeight(64);
    // A plain child QWidget fills itself with its palette's Window colour only when auto fill is
    // on. The one pixel line under the banner is coloured the same way.
    banner->setAutoFillBackground(true);
    QPalette bannerPal = banner->palette();
    bannerPal.setColor(QPalette::Window, ToQColor(p.HeaderBackground));
    banner->setPalette(bannerPal);
    auto* bannerRow = new QHBoxLayout(banner);
    bannerRow->setContentsMargins(16, 10, 16, 10);
    bannerRow->setSpacing(12);
    bannerRow->addWidget(new TLogo(AIsDark, 40));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    titles->addWidget(Caption(p, QStringLiteral("Quillhaven"), 16, true, p.TitleText));
    titles->addWidget(
        Caption(p, AIsDark ? QStringLiteral("Theme gallery \u2014 dark") : QStringLiteral("Theme gallery \u2014 light"),
                11, false, p.SubtitleText));
    bannerRow->addLayout(titles);
    bannerRow->addStretch();
    bannerRow->addWidget(new TBadge(GetStatusColors(AIsDark, skSuccess), QStringLiteral("CAT CONNECTED"), true));
    bannerRow->addWidget(new TBadge(GetStatusColors(AIsDark, skWarning), QStringLiteral("LOTW 3 DAYS"), true));
    bannerRow->addWidget(new TBadge(GetStatusColors(AIsDark, skError), QStringLiteral("BACKUP FAILED"), true));
    root->addWidget(banner);
    auto* bannerLine = new QWidget;
    bannerLine->setFixedHeight(1);
    bannerLine->setAutoFillBackground(true);
    QPalette linePal = bannerLine->palette();
    linePal.setColor(QPalette::Window, ToQColor(p.HeaderBorder));
    bannerLine->setPalette(linePal);
    root->addWidget(bannerLine);

    // Tab strip with the controls on its first page.
    auto* tabs = new QTabWidget;
    tabs->setObjectName(QStringLiteral("tabMainTools"));
    auto* page = new QWidget;
    // The count is still 0 for the first title, so that tab gets the page with the controls and
    // the others get empty widgets. The doubled ampersand shows as one; a single one would be
    // taken as a shortcut mark.
    for (const char* title : {"Rig Control", "Log && Export", "Band Activity", "Modes"})
        tabs->addTab(tabs->count() == 0 ? page : new QWidget, QString::fromLatin1(title));
    ApplyModernTabStyle(tabs, AIsDark, 174, 38, 16);
    root->addWidget(tabs, 1);

    // The station card spans both rows of column 0, with the spot popup and the logo card stacked
    // in column 1. The columns share the width 5 to 4, and spare height goes to row 1, so the
    // popup card stays as low as its content allows.
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(16);

    auto* station = new TCard(p, QStringLiteral("Station"));
    auto* form = new QGridLayout;
    form->setHorizontalSpacing(12);
    form->setVerticalSpacing(10);
    // Puts a caption in column 0 and its control in column 1 of the station form. Row numbers are
    // given by hand and must not repeat, or two controls would share a cell.
    const auto row = [&](int ARow, const QString& ACaption, QWidget* AControl) {
        form->addWidget(Caption(p, ACaption), ARow, 0, Qt::AlignLeft | Qt::AlignVCenter);
        form->addWidget(AControl, ARow, 1);
    };
    auto* callsign = new QLineEdit(QStringLiteral("DL1ABC"));
    callsign->setObjectName(QStringLiteral("edtCallsign"));
    callsign->setFixedHeight(30);
    ApplyModernEditStyle(callsign, AIsDark, 12.5, true);
    row(0, QStringLiteral("Callsign"), callsign);
    // Left empty so that the placeholder text and its colour appear in the picture.
    auto* locator = new QLineEdit;
    locator->setObjectName(QStringLiteral("edtLocator"));
    locator->setPlaceholderText(QStringLiteral("e.g. JO62qm"));
    locator->setFixedHeight(30);
    ApplyModernEditStyle(locator, AIsDark, 12.5, false);
    row(1, QStringLiteral("Locator"), locator);
    auto* mode = new QComboBox;
    mode->setObjectName(QStringLiteral("cmbMode"));
    mode->addItems({"USB", "LSB", "CW", "FT8", "FM"});
    mode->setFixedHeight(30);
    ApplyModernComboStyle(mode, AIsDark);
    row(2, QStringLiteral("Mode"), mode);
    auto* notes =
        new QPlainTextEdit(QStringLiteral("Antenna: 3-element Yagi at 12 m.\nQSL via bureau; LoTW uploads weekly."));
    notes->setObjectName(QStringLiteral("memNotes"));
    notes->setFixedHeight(76);
    ApplyModernMemoStyle(notes, AIsDark, 11.5);
    row(3, QStringLiteral("Notes"), notes);
    auto* bands = new QComboBox;
    bands->setObjectName(QStringLiteral("cmbBandFilter"));
    bands->addItems({"ALL", "160m", "80m", "40m", "30m", "20m", "17m", "15m", "10m"});
    bands->setFixedHeight(30);
    ApplyModernComboStyle(bands, AIsDark);
    // Four of the nine entries are selected, so the list that SaveGallery opens can show chosen
    // and unchosen rows together. The selection comes last, once the items exist and multi-select
    // is on.
    EnableMultiSelectCombo(bands, nullptr, msbkBand);
    SetMultiSelectComboSelection(bands, {"40m", "20m", "17m", "15m"}, false);
    row(4, QStringLiteral("Bands"), bands);
    form->setColumnStretch(1, 1);
    station->Layout()->addLayout(form);
    station->Layout()->addStretch();
    grid->addWidget(station, 0, 0, 2, 1);

    // A fixed time instead of the clock: the spot's age is 185 seconds on each run, and the popup
    // does not change between two sets of pictures.
    const QDateTime now = QDateTime(QDate(2026, 6, 21), QTime(17, 42, 0), Qt::UTC);
    auto* spotCard = new TCard(p, QStringLiteral("Spot popup"));
    spotCard->Layout()->addWidget(new TPopupCard(AIsDark, SampleSpot(now).GetPopupHtml(now, AIsDark)));
    spotCard->Layout()->addStretch();
    grid->addWidget(spotCard, 0, 1);

    auto* logoCard = new TCard(p, QStringLiteral("Logo and chips"));
    auto* logos = new QHBoxLayout;
    logos->setSpacing(20);
    // Bottom alignment stands the three sizes on one line; without it the smaller logos would be
    // centred against the largest.
    logos->addWidget(new TLogo(AIsDark, 96), 0, Qt::AlignBottom);
    logos->addWidget(new TLogo(AIsDark, 40), 0, Qt::AlignBottom);
    logos->addWidget(new TLogo(AIsDark, 24), 0, Qt::AlignBottom);
    logos->addStretch();
    logoCard->Layout()->addLayout(logos);
    // Adds one row of chips for a facet to the logo card. The result of GetFacetChipColors is
    // dereferenced directly, so a value added to these lists must be one it has colours for.
    const auto chipRow = [&](const char* AFacet, std::initializer_list<const char*> AValues) {
        auto* chips = new QHBoxLayout;
        chips->setSpacing(6);
        for (const char* v : AValues)
            chips->addWidget(
                new TBadge(*GetFacetChipColors(AIsDark, QString::fromLatin1(AFacet), QString::fromLatin1(v)),
                           QString::fromLatin1(v), false));
        chips->addStretch();
        logoCard->Layout()->addLayout(chips);
    };
    logoCard->Layout()->addSpacing(4);
    logoCard->Layout()->addWidget(Caption(p, QStringLiteral("Chips")));
    chipRow("band", {"160m", "80m", "40m", "30m", "20m", "17m", "15m", "10m", "6m", "2m", "70cm"});
    chipRow("mode", {"CW", "SSB", "FT8", "FT4", "RTTY", "PSK31", "FM", "FREEDV"});
    chipRow("source", {"POTA", "SOTA", "DX Cluster", "RBN", "PSKReporter"});
    logoCard->Layout()->addStretch();
    grid->addWidget(logoCard, 1, 1);
    grid->setColumnStretch(0, 5);
    grid->setColumnStretch(1, 4);
    grid->setRowStretch(0, 0);
    grid->setRowStretch(1, 1);
    return window;
}

} // namespace

// Keeps going for the full time even when no events are waiting, and can overrun a little while a
// handler finishes. With AMs of 0 or less the loop is not entered and no events are handled.
void Pump(int AMs)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < AMs) {
        // The call handles pending events for about 10 ms at most and does not wait for new ones;
        // the short sleep keeps the loop from using a whole processor core.
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// The label has no parent until the caller adds it to a layout. Plain text format makes markup in
// AText appear as typed.
QLabel* Caption(const TThemePalette& APalette, const QString& AText, double ASize, bool ABold, TAlphaColor AColor)
{
    auto* label = new QLabel(AText);
    label->setTextFormat(Qt::PlainText);
    label->setFont(UiFont(ASize, ABold));
    QPalette pal = label->palette();
    // 0 means that no colour was given, so fully transparent black cannot be requested. WindowText
    // is the palette role a QLabel draws its text with.
    pal.setColor(QPalette::WindowText, ToQColor(AColor ? AColor : APalette.SecondaryText));
    label->setPalette(pal);
    return label;
}

// Grabbing a widget renders it and its child widgets but not separate top-level windows, and an
// open combo list is one of those. Each is therefore grabbed on its own and painted over the
// window's image. The image keeps the window's size, so a popup reaching past the edge is cut off
// there.
bool SaveWithPopups(QWidget& AWindow, const QString& AFolder, const QString& AName)
{
    QApplication::processEvents();
    QImage image = AWindow.grab().toImage();
    {
        // The inner block ends the painter before the image is saved.
        QPainter painter(&image);
        // Popups are placed by the difference of global positions: with the window at (100, 50)
        // and a list at (300, 400), the list is drawn at (200, 350).
        const QPoint origin = AWindow.mapToGlobal(QPoint(0, 0));
        // Qt::Popup is made of several bits, one of them shared with ordinary windows, so the
        // whole value has to match and not just any bit. Tool tips and tool windows contain the
        // same bits and are drawn too when visible.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top != &AWindow && top->isVisible() && (top->windowFlags() & Qt::Popup) == Qt::Popup)
                painter.drawPixmap(top->mapToGlobal(QPoint(0, 0)) - origin, top->grab());
    }
    return SaveImage(image, AFolder, AName);
}

// The picture format follows from the extension in AName. The folder is not created here, so a
// missing one ends in false. Written paths go to stdout and errors to stderr, which keeps the list
// of files separate.
bool SaveImage(const QImage& AImage, const QString& AFolder, const QString& AName)
{
    const QString path = QDir(AFolder).filePath(AName);
    if (!AImage.save(path)) {
        std::fprintf(stderr, "screenshot: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// The unique_ptr deletes the window with its children on return. The window has to be shown and
// its events handled before the tab position is read, since the layout settles only then.
bool SaveGallery(const QString& AFolder, bool AIsDark)
{
    std::unique_ptr<QWidget> window(BuildGallery(AIsDark));
    window->resize(1100, 720);
    window->move(0, 0);
    window->show();
    QApplication::processEvents();
    // The second tab hovered, the band filter open.
    auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("tabMainTools"));
    const QPoint hover = tabs->tabBar()->tabRect(1).center();
    // A made-up mouse move sent straight to the tab bar gives the hover look without moving the
    // real pointer. sendEvent returns after delivery, so the event can live on the stack.
    QMouseEvent move(QEvent::MouseMove, QPointF(hover), tabs->tabBar()->mapToGlobal(QPointF(hover)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(tabs->tabBar(), &move);
    auto* bands = window->findChild<QComboBox*>(QStringLiteral("cmbBandFilter"));
    // The list must be open and its events handled before SaveWithPopups looks for visible popups;
    // it is closed again only after the picture is taken.
    bands->showPopup();
    QApplication::processEvents();
    const bool ok = SaveWithPopups(*window, AFolder,
                                   AIsDark ? QStringLiteral("gallery-dark.png") : QStringLiteral("gallery-light.png"));
    bands->hidePopup();
    return ok;
}

} // namespace Screenshot

/*
 * Gives Qt widgets the program's look from one colour palette, in a dark and a light form, and
 * finds out which form the desktop wants. Tab bars, edits and combo boxes each get a hook: a child
 * object of the control that filters its events, paints over or in place of Qt's drawing, and
 * holds the style last applied. The Apply functions find an existing hook by name or create one,
 * then hand it the new settings, so they can be called again on a theme change. Tick logic and
 * geometry sit in plain functions that the hooks call.
 */
#include "Theme.Manager.h"

#include "Model.Text.h"
#include "View.ControlHints.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QEvent>
#include <QFile>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>

#include <algorithm>

namespace Theme::Manager {

namespace {

// Upper limit for the blocking portal call in ColorScheme, which holds up the calling thread until
// the answer comes or this time is over.
constexpr int kPortalTimeoutMs = 250;

// Design sizes are pixels at 96 per inch and Qt wants points at 72 per inch, so 12 becomes 9 pt. A
// size of zero or less leaves the font's default size. AFamilies must not be empty, since its
// first entry is read unchecked.
QFont DesignFont(const QStringList& AFamilies, double ADesignSize, bool ABold)
{
    QFont font(AFamilies.constFirst());
    font.setFamilies(AFamilies);
    if (ADesignSize > 0)
        font.setPointSizeF(ADesignSize * 72.0 / 96.0);
    font.setBold(ABold);
    return font;
}

// A session bus to ask: an address in the environment, or the standard socket
// under the runtime folder. Without either, libdbus would try to autolaunch a bus.
bool SessionBusKnown()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // The path is the usual place of the user bus socket. Only its existence is tested; whether
    // the bus answers is found out by the connection itself.
    return !runtime.isEmpty() && QFile::exists(runtime + QStringLiteral("/bus"));
}

} // namespace

// Maps the theme's colours onto Qt's palette roles. A colour set without a group goes to the
// active, inactive and disabled groups alike, so the disabled overrides have to come last or they
// would be overwritten.
QPalette ToQPalette(const TThemePalette& P)
{
    QPalette pal;
    const auto set = [&pal](QPalette::ColorRole ARole, TAlphaColor AColor) { pal.setColor(ARole, ToQColor(AColor)); };
    set(QPalette::Window, P.WindowBackground);
    set(QPalette::WindowText, P.PrimaryText);
    set(QPalette::Base, P.CardBackground);
    set(QPalette::AlternateBase, P.SubtleSurface);
    set(QPalette::Text, P.PrimaryText);
    set(QPalette::PlaceholderText, P.MutedText);
    set(QPalette::Button, P.SecondaryButtonFill);
    set(QPalette::ButtonText, P.SecondaryButtonText);
    set(QPalette::BrightText, P.PrimaryButtonText);
    set(QPalette::Highlight, P.SelectionFill);
    set(QPalette::HighlightedText, P.SelectionText);
    set(QPalette::Link, P.AccentText);
    set(QPalette::LinkVisited, P.AccentText);
    set(QPalette::ToolTipBase, P.CardBackground);
    set(QPalette::ToolTipText, P.PrimaryText);
    set(QPalette::Light, P.CardBackground);
    set(QPalette::Midlight, P.SubtleSurface);
    set(QPalette::Mid, P.CardBorder);
    set(QPalette::Dark, P.SecondaryButtonHoverBorder);
    set(QPalette::Shadow, P.SecondaryButtonHoverBorder);
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        pal.setColor(QPalette::Disabled, role, ToQColor(P.DisabledText));
    pal.setColor(QPalette::Disabled, QPalette::Button, ToQColor(P.DisabledFill));
    pal.setColor(QPalette::Disabled, QPalette::Base, ToQColor(P.DisabledFill));
    return pal;
}

QFont UiFont(double ADesignSize, bool ABold)
{
    return DesignFont(Model::Theme::UiFontFamilies(), ADesignSize, ABold);
}

QFont MonoFont(double ADesignSize, bool ABold)
{
    return DesignFont(Model::Theme::MonoFontFamilies(), ADesignSize, ABold);
}

// Asks the desktop portal for its colour scheme and returns the raw number; IsDesktopDark gives it
// a meaning. No bus, an error reply, a timeout or a value that is no number give nullopt, which
// sends the caller on to the window colour.
std::optional<std::uint32_t> TDesktopAppearance::ColorScheme()
{
    if (!SessionBusKnown())
        return std::nullopt;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    call << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    const QDBusMessage reply = bus.call(call, QDBus::Block, kPortalTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    // Read answers a variant holding the value's variant; unwrap every level.
    QVariant value = reply.arguments().constFirst();
    // The depth limit ends the loop after four levels, even if the reply is nested deeper; what is
    // left then fails the number conversion below and reads as no answer.
    for (int depth = 0; depth < 4 && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth)
        value = value.value<QDBusVariant>().variant();
    bool ok = false;
    const uint scheme = value.toUInt(&ok);
    if (!ok)
        return std::nullopt;
    return scheme;
}

// The fallback when the portal has no answer: the background of active windows in the
// application's palette.
QColor TDesktopAppearance::WindowColor()
{
    return QGuiApplication::palette().color(QPalette::Active, QPalette::Window);
}

// The portal's answer wins when it is 1 (dark) or 2 (light). With another number, or no answer,
// the window background decides: a lightness below 0.5 counts as dark, and an invalid colour
// counts as light.
bool IsDesktopDark(IDesktopAppearance& ADesktop)
{
    if (const auto scheme = ADesktop.ColorScheme()) {
        if (*scheme == 1)
            return true;
        if (*scheme == 2)
            return false;
    }
    const QColor window = ADesktop.WindowColor();
    return window.isValid() && window.lightnessF() < 0.5;
}

// Asks the running desktop through TDesktopAppearance, portal first and then palette, just as the
// system theme mode does.
bool IsWindowsDarkTheme()
{
    TDesktopAppearance desktop;
    return IsDesktopDark(desktop);
}

bool ResolveThemeIsDark(TThemeMode AMode)
{
    TDesktopAppearance desktop;
    return ResolveThemeIsDark(AMode, desktop);
}

bool ResolveThemeIsDark(TThemeMode AMode, IDesktopAppearance& ADesktop)
{
    // The desktop is asked only for the system mode.
    if (AMode != tmSystem)
        return Model::Theme::ResolveThemeIsDark(AMode, false);
    return IsDesktopDark(ADesktop);
}

// Leaves the window untouched: both arguments are accepted and ignored, so ApplyToolWindowPalette
// changes only the palette and the background fill.
void ApplyDarkTitleBar(QWidget* AForm, bool AIsDark)
{
    Q_UNUSED(AForm);
    Q_UNUSED(AIsDark);
}

// AForm must not be null. Auto-fill is switched on because a child widget does not paint its own
// Window colour without it, and the parent's background would show through.
void ApplyToolWindowPalette(QWidget* AForm, const TThemePalette& APalette, bool AIsDark)
{
    ApplyDarkTitleBar(AForm, AIsDark);
    QPalette pal = ToQPalette(APalette);
    pal.setColor(QPalette::Window, ToQColor(APalette.WindowBackground));
    AForm->setPalette(pal);
    AForm->setAutoFillBackground(true);
}

// The two colours go in with one arg call, which fills both uses of %1 and of %2. The arrow
// buttons are given no size, so only the track and the rounded handle remain. The 2px margin
// inside the 10px bar leaves a handle 6px thick.
QString SlimScrollBarStyleSheet(TAlphaColor ATrack, TAlphaColor AHandle)
{
    return QStringLiteral(
               "QScrollBar:vertical { background: %1; width: 10px; margin: 0px; }"
               "QScrollBar::handle:vertical { background: %2; border-radius: 4px; min-height: 20px; margin: 2px; }"
               "QScrollBar:horizontal { background: %1; height: 10px; margin: 0px; }"
               "QScrollBar::handle:horizontal { background: %2; border-radius: 4px; min-width: 20px; margin: 2px; }"
               "QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; }"
               "QScrollBar::add-page, QScrollBar::sub-page { background: none; }")
        .arg(Model::Theme::ColorToHtmlHex(ATrack), Model::Theme::ColorToHtmlHex(AHandle));
}

} // namespace Theme::Manager

// ---- Tab strips -------------------------------------------------------------

namespace Theme::Manager {

namespace {

// Space above each tab inside its item. Apply adds it to the item height and ModernTabRect takes
// it off again, so the two must use the same value.
constexpr double kTabTopGap = 6;
constexpr double kTabRadius = 6;
constexpr TAlphaColor kDarkSelectedTabBorder = 0xFF3B4F6B;

// A rectangle with its two top corners rounded.
QPainterPath TopRoundedRect(const QRectF& R, double ARadius)
{
    // The radius is cut down so that the two arcs never overlap or run below the bottom edge: at a
    // width of 8, a radius of 6 becomes 4.
    const double r = std::min({ARadius, R.width() / 2, R.height()});
    QPainterPath path;
    // Runs from the bottom left corner up, over and down to the bottom right, and is not closed.
    // Filling closes the shape by itself, but the outline gets no bottom line, so a selected tab
    // can run into the page below.
    path.moveTo(R.left(), R.bottom());
    path.lineTo(R.left(), R.top() + r);
    path.arcTo(QRectF(R.left(), R.top(), 2 * r, 2 * r), 180, -90);
    path.lineTo(R.right() - r, R.top());
    path.arcTo(QRectF(R.right() - 2 * r, R.top(), 2 * r, 2 * r), 90, -90);
    path.lineTo(R.right(), R.bottom());
    return path;
}

// Takes over the drawing of a tab bar and, when the bar sits in a QTabWidget, of that widget's own
// background. Qt still does the layout and the clicks: the style sheet sets the item sizes, and
// PaintTab draws inside the item rectangles that Qt reports.
class TModernTabHook final : public QObject
{
public:
    explicit TModernTabHook(QTabBar* ABar) : QObject(ABar), FBar(ABar)
    {
        // FindHook looks for this name; without it the next Apply call would add a second hook to
        // the same bar.
        setObjectName(QString::fromLatin1(kModernTabHookName));
        ABar->installEventFilter(this);
    }

    // Stores the settings, then pushes them to the bar. The item is made larger than the visible
    // tab by what ModernTabRect cuts off. With a tab width of 100 the item is 107 wide: inset 6
    // plus half a pixel on each side. With a first indent of 10 the first item is 111 wide, and
    // its tab is 100 again.
    void Apply(bool AIsDark, double ATabWidth, double ATabHeight, double AFirstTabIndent)
    {
        FIsDark = AIsDark;
        FTabHeight = ATabHeight;
        FFirstIndent = AFirstTabIndent;
        FSheet = QStringLiteral("QTabBar { background: transparent; border: none; }"
                                "QTabBar::tab { margin: 0px; padding: 0px; border: none; background: transparent;"
                                " width: %1px; height: %2px; }"
                                "QTabBar::tab:first { width: %3px; }")
                     .arg(QString::number(qRound(ATabWidth + 7)), QString::number(qRound(ATabHeight + kTabTopGap)),
                          QString::number(qRound(ATabWidth + AFirstTabIndent + 1)));
        FBar->setShape(QTabBar::RoundedNorth);
        FBar->setExpanding(false);
        FBar->setDrawBase(false);
        FBar->setElideMode(Qt::ElideNone);
        FBar->setMouseTracking(true);
        FBar->setCursor(Qt::PointingHandCursor);
        // FSheet has to be filled before this point, as Restyle compares the bar's sheet with it
        // and applies it.
        Restyle();
        // A bar used alone has no QTabWidget as parent and skips this part. The parent is looked
        // up on each call, so a bar put into a tab widget later is picked up by the next Apply.
        if (auto* tabs = qobject_cast<QTabWidget*>(FBar->parentWidget())) {
            tabs->setTabPosition(QTabWidget::North);
            tabs->setDocumentMode(true);
            // The filter goes on the tab widget once; the flag keeps repeated theme changes from
            // installing it again.
            if (!FWatchingTabs) {
                tabs->installEventFilter(this);
                FWatchingTabs = true;
            }
            tabs->update();
        }
        FBar->update();
    }

protected:
    // Returning true for a paint event stops the widget's own drawing, so PaintBar and
    // PaintTabWidget must cover the whole area. Other events return false and go on to the widget,
    // which keeps clicks and keyboard use working.
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override
    {
        if (AWatched == FBar) {
            switch (AEvent->type()) {
            case QEvent::Paint:
                PaintBar();
                return true;
            case QEvent::MouseMove:
                // tabAt gives -1 when the pointer is over no tab, the same value that Leave sets,
                // so the highlight goes off in both cases.
                SetHover(FBar->tabAt(static_cast<QMouseEvent*>(AEvent)->position().toPoint()));
                break;
            case QEvent::HoverMove:
                SetHover(FBar->tabAt(static_cast<QHoverEvent*>(AEvent)->position().toPoint()));
                break;
            case QEvent::Leave:
                SetHover(-1);
                break;
            case QEvent::StyleChange:
                // Puts the sheet back when something else replaced it. Setting it raises
                // StyleChange again, but by then the two texts are equal and the loop ends.
                if (FBar->styleSheet() != FSheet)
                    Restyle();
                break;
            default:
                break;
            }
        } else if (AEvent->type() == QEvent::Paint) {
            PaintTabWidget(static_cast<QWidget*>(AWatched));
            return true;
        }
        return false;
    }

private:
    void Restyle()
    {
        if (FBar->styleSheet() != FSheet)
            FBar->setStyleSheet(FSheet);
    }

    // Pointer moves arrive in quick succession, so a repaint is asked for only when the tab under
    // the pointer changes.
    void SetHover(int AIndex)
    {
        if (AIndex == FHover)
            return;
        FHover = AIndex;
        FBar->update();
    }

    // The bar's real height counts once it has been laid out; before that the height asked for in
    // Apply stands in, gap included.
    double StripHeight() const { return ModernTabStripHeight(FBar->height(), FTabHeight + kTabTopGap); }

    // The strip behind the tabs and the page area below it.
    void PaintStrip(QPainter& APainter, const QRectF& AArea, double AStripTop) const
    {
        // The bar and the tab widget both paint through here, so the strip colour and its lower
        // line match where the bar ends and the widget goes on.
        const TThemePalette p = GetThemePalette(FIsDark);
        const double strip = StripHeight();
        APainter.fillRect(QRectF(AArea.left(), AStripTop, AArea.width(), strip), ToQColor(p.TabStripBackground));
        // Skipped when the area ends with the strip, as it does for a bar that has its real
        // height; then there is no page part to fill.
        if (AArea.bottom() > AStripTop + strip)
            APainter.fillRect(
                QRectF(AArea.left(), AStripTop + strip, AArea.width(), AArea.bottom() - AStripTop - strip),
                ToQColor(p.WindowBackground));
        APainter.setPen(QPen(ToQColor(p.CardBorder), 1));
        // Half a pixel up puts the one-pixel line in the middle of the strip's last pixel row: a
        // strip 40 high from 0 gets its line at 39.5.
        const double y = AStripTop + strip - 0.5;
        APainter.drawLine(QPointF(AArea.left(), y), QPointF(AArea.right(), y));
    }

    void PaintTabWidget(QWidget* ATabs) const
    {
        QPainter painter(ATabs);
        // The bar is a child of this widget, so the top of its geometry is already in the
        // painter's coordinates.
        PaintStrip(painter, QRectF(ATabs->rect()), FBar->geometry().top());
    }

    void PaintBar() const
    {
        QPainter painter(FBar);
        painter.setRenderHint(QPainter::Antialiasing);
        PaintStrip(painter, QRectF(FBar->rect()), 0);
        const TThemePalette p = GetThemePalette(FIsDark);
        for (int i = 0; i < FBar->count(); ++i)
            PaintTab(painter, p, i);
    }

    void PaintTab(QPainter& APainter, const TThemePalette& P, int AIndex) const
    {
        const QRectF item(FBar->tabRect(AIndex));
        // The first tab is set in by the indent given to Apply, the others by the 6 that is part
        // of their item width. A change here needs the same change in the widths of the style
        // sheet.
        const QRectF tab = ModernTabRect(item, AIndex == 0 ? FFirstIndent : 6);
        // An item squeezed to almost nothing is not drawn, as the indicator and text box below
        // would get negative widths.
        if (tab.width() <= 4 || tab.height() <= 4)
            return;
        const bool selected = AIndex == FBar->currentIndex();
        // The selected tab never shows the hover look, even with the pointer on it.
        const bool hovered = !selected && AIndex == FHover;
        TAlphaColor text = P.MutedText;
        if (selected) {
            const QPainterPath shape = TopRoundedRect(tab, kTabRadius);
            APainter.setPen(QPen(ToQColor(FIsDark ? kDarkSelectedTabBorder : P.CardBorder), 1));
            APainter.setBrush(ToQColor(P.CardBackground));
            APainter.drawPath(shape);
            // Open the tab's bottom edge into the page below.
            APainter.fillRect(
                QRectF(QPointF(tab.left() + 1, tab.bottom() - 1), QPointF(tab.right() - 1, item.bottom())),
                ToQColor(P.CardBackground));
            APainter.setPen(Qt::NoPen);
            APainter.setBrush(ToQColor(P.TabIndicator));
            // The indicator is a bar 3 high along the tab's bottom, 12 in from each side. It is
            // drawn after the opening above, which would otherwise paint over part of it.
            APainter.drawRoundedRect(
                QRectF(QPointF(tab.left() + 12, tab.bottom() - 3), QPointF(tab.right() - 12, tab.bottom())), 1.5, 1.5);
            text = P.PrimaryText;
        } else if (hovered) {
            APainter.setPen(QPen(ToQColor(P.DividerLine), 1));
            APainter.setBrush(ToQColor(P.SubtleSurface));
            APainter.drawPath(TopRoundedRect(tab, kTabRadius));
            text = P.PrimaryText;
        }
        APainter.setPen(ToQColor(text));
        // The item height includes the gap above the tab: a tab height of 34 gives an item of 40
        // and size 12, while 36 gives 42 and size 12.5.
        APainter.setFont(UiFont(item.height() <= 40.5 ? 12 : 12.5, true));
        const QString label = ModernTabLabel(FBar->tabText(AIndex));
        const QRectF box(QPointF(tab.left() + 6, tab.top()), QPointF(tab.right() - 6, tab.bottom() - 2));
        APainter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, label);
    }

    QTabBar* FBar;
    bool FIsDark = false;
    double FTabHeight = 0;
    double FFirstIndent = 0;
    // Index of the tab under the pointer, or -1 for none.
    int FHover = -1;
    bool FWatchingTabs = false;
    // The sheet this hook wants on the bar. Restyle and the StyleChange case compare against it to
    // see whether it is still in force.
    QString FSheet;
};

// The control's hook is found again by its name, so restyling never adds a second.
template <typename THook> THook* FindHook(QObject* AControl, const char* AName)
{
    // Searches direct children only, which is where the hook constructors put themselves. The type
    // is checked with dynamic_cast because the hook classes carry no Q_OBJECT, so qobject_cast
    // could not tell them apart. A child with the right name but another type is passed over.
    for (QObject* child : AControl->children())
        if (child->objectName() == QLatin1String(AName))
            if (auto* hook = dynamic_cast<THook*>(child))
                return hook;
    return nullptr;
}

template <typename THook, typename TControl> THook* FindOrCreateHook(TControl* AControl, const char* AName)
{
    // AName has to be the name that THook's constructor gives itself; otherwise the search never
    // finds the hook and each call adds another. The new hook is owned by the control and is
    // deleted with it.
    THook* hook = FindHook<THook>(AControl, AName);
    return hook ? hook : new THook(AControl);
}

} // namespace

// Takes the first usable height: the bar's own, then the one asked for, then 42. Values up to 1
// count as not laid out yet, so (0, 40) gives 40 and (0, 0) gives 42.
double ModernTabStripHeight(double ABarHeight, double ATabHeight)
{
    if (ABarHeight > 1)
        return ABarHeight;
    if (ATabHeight > 1)
        return ATabHeight;
    return 42;
}

// Qt tab texts write a literal ampersand as two. PaintTab draws the text without mnemonic
// handling, so the pair is joined here: "A && B" is shown as "A & B". A single ampersand stays as
// it is.
QString ModernTabLabel(const QString& ATabText)
{
    QString label = ATabText;
    label.replace(QStringLiteral("&&"), QStringLiteral("&"));
    return label;
}

// Cuts the visible tab out of its item. The half pixels put the outline on pixel centres for a
// sharp one-pixel line. An item of 107 by 40 at the origin with inset 6 gives a tab from (6.5,
// 6.5) to (106.5, 39.5). An inset of zero or less is replaced by 6.
QRectF ModernTabRect(const QRectF& AItemRect, double AInset)
{
    const double inset = AInset > 0 ? AInset : 6;
    return QRectF(QPointF(AItemRect.left() + inset + 0.5, AItemRect.top() + kTabTopGap + 0.5),
                  QPointF(AItemRect.right() - 0.5, AItemRect.bottom() - 0.5));
}

// A null bar is ignored. Calling again with other values updates the same hook, which is how a
// theme change reaches the bar.
void ApplyModernTabStyle(QTabBar* ATabs, bool AIsDark, double ATabWidth, double ATabHeight, double AFirstTabIndent)
{
    if (!ATabs)
        return;
    FindOrCreateHook<TModernTabHook>(ATabs, kModernTabHookName)->Apply(AIsDark, ATabWidth, ATabHeight, AFirstTabIndent);
}

void ApplyModernTabStyle(QTabWidget* ATabs, bool AIsDark, double ATabWidth, double ATabHeight, double AFirstTabIndent)
{
    if (!ATabs)
        return;
    // Styling the bar is enough: its hook finds the tab widget as the bar's parent and takes over
    // that background too.
    ApplyModernTabStyle(ATabs->tabBar(), AIsDark, ATabWidth, ATabHeight, AFirstTabIndent);
}

// ---- Edits and memos ----------------------------------------------------------

namespace {

constexpr double kEditRadius = 5;

// Draws the rounded box behind a line edit or memo and leaves the text, caret and selection to the
// control. The control's own background and border are made transparent by a style sheet, since
// they would cover the box. Hover and focus changes only ask for a repaint; PaintBox reads the
// state when it draws.
class TModernEditHook final : public QObject
{
public:
    explicit TModernEditHook(QWidget* AControl) : QObject(AControl), FControl(AControl)
    {
        setObjectName(QString::fromLatin1(kModernEditHookName));
        // Without this attribute Qt sends no hover events, and the box would not change its look
        // as the pointer enters or leaves.
        AControl->setAttribute(Qt::WA_Hover);
        AControl->installEventFilter(this);
    }

    void Apply(bool AIsDark, double AFontSize, bool ABold)
    {
        FIsDark = AIsDark;
        FFontSize = AFontSize;
        // Bold is kept for line edits only; for a memo the flag is dropped here.
        FBold = ABold && IsEdit();
        Restyle();
        FControl->update();
    }

protected:
    bool eventFilter(QObject* /*AWatched*/, QEvent* AEvent) override
    {
        switch (AEvent->type()) {
        case QEvent::Paint:
            // PaintBox ends its painter before it returns, and this matters: the control opens its
            // own painter on the same widget right after.
            PaintBox();
            break; // the control paints its text over the box
        case QEvent::Resize:
            // The padding of a line edit depends on its height, so a resize across the limit in
            // ModernEditContentMargins needs a new sheet. A memo's sheet does not use the height.
            if (IsEdit() && Sheet() != FSheet)
                Restyle();
            break;
        case QEvent::Polish:
        case QEvent::StyleChange:
        case QEvent::FontChange:
            // Restores the look after a change from outside. FRestyling holds this back while
            // Restyle itself sets the font and the sheet, as those calls raise the same events and
            // would start Restyle again before it is done.
            if (!FRestyling && (FControl->styleSheet() != FSheet || FControl->font() != FFont))
                Restyle();
            break;
        case QEvent::HoverEnter:
        case QEvent::HoverLeave:
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::EnabledChange:
            FControl->update();
            break;
        default:
            break;
        }
        return false;
    }

private:
    // The hook serves line edits and memos alike; this tells which of the two sheets and font
    // rules apply.
    bool IsEdit() const { return qobject_cast<QLineEdit*>(FControl) != nullptr; }

    // Keeps the alpha part, so that the selection colour can be translucent. Alpha is written as 0
    // to 255, the range that QColor gives and style sheets accept.
    static QString Rgba(TAlphaColor AColor)
    {
        const QColor c = ToQColor(AColor);
        return QStringLiteral("rgba(%1, %2, %3, %4)")
            .arg(QString::number(c.red()), QString::number(c.green()), QString::number(c.blue()),
                 QString::number(c.alpha()));
    }

    // Builds the sheet from the theme, the kind of control and, for a line edit, its present
    // height. It changes nothing, so the Resize case can call it just to compare the result with
    // FSheet.
    QString Sheet() const
    {
        const TEditColors c = GetEditColors(FIsDark);
        const QString colours = QStringLiteral("color: %1; selection-background-color: %2; selection-color: %1;")
                                    .arg(ColorToHtmlHex(c.Text), Rgba(c.Selection));
        if (IsEdit()) {
            const QMarginsF m = ModernEditContentMargins(FControl->height());
            // Style sheets list padding as top, right, bottom, left, while QMarginsF is built as
            // left, top, right, bottom. Margins of (6, 1, 6, 1) therefore come out as "1px 6px 1px
            // 6px".
            return QStringLiteral(
                       "QLineEdit { background: transparent; border: none; padding: %1px %2px %3px %4px; %5 }")
                .arg(QString::number(m.top()), QString::number(m.right()), QString::number(m.bottom()),
                     QString::number(m.left()), colours);
        }
        // The transparent border keeps the text clear of the painted box.
        return QStringLiteral("%1 { background: transparent; border: 2px solid transparent; padding: 2px 4px; %2 }")
            .arg(QString::fromLatin1(FControl->metaObject()->className()), colours);
    }

    // Font and sheet are stored in FFont and FSheet before they are set on the control, because
    // the event filter compares the control with these two to notice changes from outside.
    void Restyle()
    {
        FRestyling = true;
        const TEditColors c = GetEditColors(FIsDark);
        QFont font = UiFont(FFontSize, FBold);
        // With no size given, the control keeps the point size it has now and takes only the
        // family and weight from the theme.
        if (FFontSize <= 0)
            font.setPointSizeF(FControl->font().pointSizeF());
        FFont = font;
        FSheet = Sheet();
        FControl->setFont(FFont);
        if (FControl->styleSheet() != FSheet)
            FControl->setStyleSheet(FSheet);
        QPalette pal = FControl->palette();
        pal.setColor(QPalette::Text, ToQColor(c.Text));
        // The sheet has no entry for the placeholder, so its colour goes in through the palette,
        // at 85 percent opacity.
        QColor prompt = ToQColor(c.Prompt);
        prompt.setAlphaF(0.85f);
        pal.setColor(QPalette::PlaceholderText, prompt);
        FControl->setPalette(pal);
        FRestyling = false;
    }

    void PaintBox() const
    {
        // The outline is centred on the rectangle's edge, so half of the one-pixel pen needs this
        // half pixel to stay inside the control.
        const QRectF r = QRectF(FControl->rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (r.width() <= 1 || r.height() <= 1)
            return;
        const TEditColors c = GetEditColors(FIsDark);
        const bool focused = FControl->hasFocus();
        const bool hovered = FControl->underMouse();
        QPainter painter(FControl);
        painter.setRenderHint(QPainter::Antialiasing);
        // Focus goes before hover: a focused box keeps its look when the pointer passes over it.
        // The border below picks its colour in the same order.
        painter.setBrush(ToQColor(focused ? c.FocusFill : hovered ? c.HoverFill : c.Fill));
        painter.setPen(QPen(ToQColor(focused   ? c.FocusBorder
                                     : hovered ? c.HoverBorder
                                               : c.Border),
                            focused ? 1.5 : 1.0));
        // The focused pen is 1.5 wide, so the box moves in by another 0.25. The outer edge stays
        // on the control's border: 0.5 + 0.25 - 0.75 = 0, just as 0.5 - 0.5 = 0 for the thin pen.
        painter.drawRoundedRect(focused ? r.adjusted(0.25, 0.25, -0.25, -0.25) : r, kEditRadius, kEditRadius);
    }

    QWidget* FControl;
    bool FIsDark = false;
    double FFontSize = 0;
    bool FBold = false;
    // True while Restyle runs, so that the events it causes do not start it again.
    bool FRestyling = false;
    QString FSheet;
    QFont FFont;
};

void ApplyModernTextStyle(QWidget* AControl, bool AIsDark, double AFontSize, bool ABold)
{
    if (!AControl)
        return;
    // The common way in for the line edit and both memo types; a null control is ignored.
    FindOrCreateHook<TModernEditHook>(AControl, kModernEditHookName)->Apply(AIsDark, AFontSize, ABold);
}

} // namespace

QMarginsF ModernEditContentMargins(double AHeight)
{
    // Low edits get tighter margins so the text still fits: a height of 28 gives 6 at the sides
    // and 1 above and below, a height of 36 gives 8 and 2.
    return AHeight <= 30.5 ? QMarginsF(6, 1, 6, 1) : QMarginsF(8, 2, 8, 2);
}

// Both lists are filled by position in the order of TEditColors' fields, so a field added or moved
// there needs the same change in both lists here.
TEditColors GetEditColors(bool AIsDark)
{
    if (AIsDark)
        return {0xFFFFFFFF, 0x993B82F6, 0xFF94A3B8, 0xFF1E293B, 0xFF243247,
                0xFF0F172A, 0xFF475569, 0xFF64748B, 0xFF3B82F6};
    return {0xFF0F172A, 0x552563EB, 0xFF64748B, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF94A3B8, 0xFF64748B, 0xFF2563EB};
}

void ApplyModernEditStyle(QLineEdit* AEdit, bool AIsDark, double AFontSize, bool ABold)
{
    ApplyModernTextStyle(AEdit, AIsDark, AFontSize, ABold);
}

// The two memo overloads exist because QPlainTextEdit and QTextEdit share no text base class; both
// are handled as a plain QWidget from here on. Memos are never bold.
void ApplyModernMemoStyle(QPlainTextEdit* AMemo, bool AIsDark, double AFontSize)
{
    ApplyModernTextStyle(AMemo, AIsDark, AFontSize, false);
}

void ApplyModernMemoStyle(QTextEdit* AMemo, bool AIsDark, double AFontSize)
{
    ApplyModernTextStyle(AMemo, AIsDark, AFontSize, false);
}

// ---- Application logo ---------------------------------------------------------

TAppLogoGeometry AppLogoGeometry(const QRectF& ARect)
{
    // Finds the largest square that fits and centres it. The logo is drawn on a grid of 128 by 128
    // units, and Scale turns units into pixels. A rectangle of 64 by 40 at the origin gives side
    // 40, left 12, top 0, scale 0.3125 and the small form.
    TAppLogoGeometry g;
    g.Side = std::min(ARect.width(), ARect.height());
    // Too small to show: the result goes back without Visible set, and DrawAppLogo then draws
    // nothing.
    if (g.Side <= 4)
        return g;
    g.Visible = true;
    g.Left = ARect.left() + (ARect.width() - g.Side) / 2;
    g.Top = ARect.top() + (ARect.height() - g.Side) / 2;
    g.Scale = g.Side / 128.0;
    g.Small = g.Side <= 40;
    return g;
}

void DrawAppLogo(QPainter* APainter, const QRectF& ARect, bool AIsDark)
{
    const TAppLogoGeometry g = AppLogoGeometry(ARect);
    if (!APainter || !g.Visible)
        return;
    // Turns grid units into painter coordinates. Lengths such as radii and pen widths do not pass
    // through here and are multiplied by g.Scale where they are used.
    const auto map = [&g](double x, double y) { return QPointF(g.Left + x * g.Scale, g.Top + y * g.Scale); };
    const auto rect = [&map](double x1, double y1, double x2, double y2) { return QRectF(map(x1, y1), map(x2, y2)); };
    // The gradient runs from the top to the bottom of the rectangle passed in, so each column
    // shows the full change of colour whatever its height.
    const auto vertical = [](const QRectF& R, TAlphaColor AFrom, TAlphaColor ATo) {
        QLinearGradient gradient(R.topLeft(), R.bottomLeft());
        gradient.setColorAt(0, ToQColor(AFrom));
        gradient.setColorAt(1, ToQColor(ATo));
        return QBrush(gradient);
    };

    // Pairs with the restore at the end, so the caller gets back its own pen, brush and render
    // hints.
    APainter->save();
    APainter->setRenderHint(QPainter::Antialiasing);

    // Tile.
    const QRectF tile = rect(0, 0, 128, 128);
    // Keeps the border visible on small logos: at scale 0.3125 three units would be 0.94, so 1.1
    // is used.
    const double borderWidth = std::max(1.1, 3 * g.Scale);
    APainter->setBrush(vertical(tile, 0xFF111C33, 0xFF070C18));
    APainter->setPen(QPen(ToQColor(AIsDark ? 0xFF1E3A5F : 0xFF0284C7), borderWidth));
    // Moved in by half the pen width, so that the whole border lies within the tile.
    const QRectF tileInside = tile.adjusted(borderWidth / 2, borderWidth / 2, -borderWidth / 2, -borderWidth / 2);
    APainter->drawRoundedRect(tileInside, 26 * g.Scale, 26 * g.Scale);

    // Status strip and its indicator dot.
    APainter->setPen(Qt::NoPen);
    APainter->setBrush(ToQColor(0xFF1E293B));
    APainter->drawRoundedRect(rect(20, 18.9, 108, 23.1), 2.1 * g.Scale, 2.1 * g.Scale);
    APainter->setBrush(ToQColor(0xFFF43F5E));
    APainter->drawEllipse(rect(83.2, 16.2, 92.8, 25.8));

    // Level columns.
    constexpr double lefts[] = {22, 34, 46, 58, 70, 82, 94};
    // Heights are in grid units, one per entry of lefts; the three arrays must keep the same
    // length as the loop count. The small form has columns that are taller and wider, so they stay
    // readable at a few pixels.
    constexpr double heights[] = {16, 23, 28, 19, 25, 30, 17};
    constexpr double smallHeights[] = {18, 25, 30, 21, 27, 32, 19};
    const double width = g.Small ? 9.0 : 8.4;
    const double bottom = g.Small ? 109 : 107;
    for (int i = 0; i < 7; ++i) {
        const double h = g.Small ? smallHeights[i] : heights[i];
        // The grid's y axis points down, so a column's top is its bottom minus its height: the
        // first large column runs from 107 - 16 = 91 to 107.
        const QRectF column = rect(lefts[i], bottom - h, lefts[i] + width, bottom);
        QBrush fill;
        switch (i) {
        case 0:
        case 6:
            fill = ToQColor(0xFF0284C7);
            break;
        case 1:
        case 3:
            fill = ToQColor(0xFF38BDF8);
            break;
        case 2:
            fill = vertical(column, 0xFFF59E0B, 0xFF0284C7);
            break;
        case 4:
            fill = ToQColor(0xFF34D399);
            break;
        // Reached only by column 5, the tallest one.
        default:
            fill = vertical(column, 0xFFF43F5E, 0xFF34D399);
            break;
        }
        APainter->setBrush(fill);
        APainter->drawRoundedRect(column, 3 * g.Scale, 3 * g.Scale);
    }

    // Monogram: a Q (two cubic halves of its bowl and a tail) and an H.
    QPen stroke(ToQColor(0xFFF8FAFC), (g.Small ? 11.2 : 9.4) * g.Scale, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    APainter->setBrush(Qt::NoBrush);
    APainter->setPen(stroke);
    // A cubic whose two control points lie the same distance to one side bulges by three quarters
    // of that distance. Here reach is 16.67, so the bowl is 12.5 wide on each side, from x 28 to
    // 53. That equals half its height of 25, which makes it nearly round.
    const double bowlX = 40.5, bowlTop = 38.5, bowlBottom = 63.5, reach = 14.0 * 4 / 3 - 2.0;
    QPainterPath q;
    q.moveTo(map(bowlX, bowlTop));
    q.cubicTo(map(bowlX - reach, bowlTop), map(bowlX - reach, bowlBottom), map(bowlX, bowlBottom));
    q.cubicTo(map(bowlX + reach, bowlBottom), map(bowlX + reach, bowlTop), map(bowlX, bowlTop));
    // Starts a separate stroke for the tail; without the move the path would go on from the top of
    // the bowl.
    q.moveTo(map(45, 55));
    q.lineTo(map(54, 64));
    APainter->drawPath(q);
    // Only the colour changes, so the H keeps the stroke width and round ends of the Q.
    stroke.setColor(ToQColor(0xFF38BDF8));
    APainter->setPen(stroke);
    QPainterPath h;
    h.moveTo(map(76.5, 38.5));
    h.lineTo(map(76.5, 63.5));
    h.moveTo(map(99.5, 38.5));
    h.lineTo(map(99.5, 63.5));
    h.moveTo(map(76.5, 51));
    h.lineTo(map(99.5, 51));
    APainter->drawPath(h);

    APainter->restore();
}

} // namespace Theme::Manager

// ---- Combo boxes and multi-select lists ---------------------------------------

namespace Theme::Manager {

namespace MultiSelect {

// Ticks the entries together with entry 0, the ALL row, which keeps the two in agreement.
void CheckAll(std::vector<bool>& AChecked)
{
    std::fill(AChecked.begin(), AChecked.end(), true);
}

// Entry 0 is the ALL row and is not counted: {true, true, false} gives 1. The min keeps the start
// within the range when the list is empty.
int CheckedItemCount(const std::vector<bool>& AChecked)
{
    return int(std::count(AChecked.begin() + std::min<std::size_t>(1, AChecked.size()), AChecked.end(), true));
}

namespace {

// Also true when there are no items beyond the ALL row; Click returns before that case can come
// up.
bool AllItemsChecked(const std::vector<bool>& AChecked)
{
    return std::all_of(AChecked.begin() + std::min<std::size_t>(1, AChecked.size()), AChecked.end(),
                       [](bool b) { return b; });
}

} // namespace

// Applies one click to the ticks. An item row flips, and the ALL row then shows whether each item
// is ticked. From all ticked in ALL, A, B, a click on A leaves only B; a click on B then would
// leave nothing, so everything is ticked again. Lists without items and rows out of range are
// ignored.
void Click(std::vector<bool>& AChecked, int ARow)
{
    if (AChecked.size() < 2 || ARow < 0 || ARow >= int(AChecked.size()))
        return;
    if (ARow > 0) {
        AChecked[ARow] = !AChecked[ARow];
        if (CheckedItemCount(AChecked) > 0)
            AChecked[0] = AllItemsChecked(AChecked);
        else
            CheckAll(AChecked);
    } else if (AChecked[0]) {
        // Clearing through the ALL row does leave nothing ticked, so that the user can start from
        // an empty list and pick a few. Selection reads this state as all, and closing the list
        // ticks everything again.
        std::fill(AChecked.begin(), AChecked.end(), false);
    } else {
        CheckAll(AChecked);
    }
}

// Works out the face text. With 20m, 40m, 80m and 160m ticked out of more, the full text has 19
// characters and the face becomes "20m, 40m +2", with the full text as hint. Up to two names, or a
// text below 15 characters, are shown whole. None ticked and each one ticked both give ALL.
TDisplay Display(const QStringList& AItems, const std::vector<bool>& AChecked)
{
    // Uses the shorter of the two lists, so neither is read past its end if their lengths differ.
    const int n = int(std::min<std::size_t>(AItems.size(), AChecked.size()));
    const int c = CheckedItemCount(std::vector<bool>(AChecked.begin(), AChecked.begin() + n));
    TDisplay display;
    if (n >= 2 && c > 0 && c < n - 1) {
        QStringList checked;
        for (int i = 1; i < n; ++i)
            if (AChecked[i])
                checked << AItems[i];
        const QString full = checked.join(QStringLiteral(", "));
        const QString shortText = checked.mid(0, 2).join(QStringLiteral(", "));
        display.Face = c > 2 && full.size() >= 15 ? QStringLiteral("%1 +%2").arg(shortText).arg(c - 2) : full;
        display.Hint = full;
        display.ShowHint = display.Face != full;
        return display;
    }
    display.Face = display.Hint = QStringLiteral("ALL");
    return display;
}

} // namespace MultiSelect

// Lays out the closed combo. A face of 100 by 28 at the origin gets a chevron box of 18 centred at
// (89, 14), text from x 8 to 79 and font size 11.2. Below a width of 88 the chevron box and text
// inset shrink to leave more room for the text.
TComboFaceGeometry ComboFaceGeometry(const QRectF& ARect)
{
    TComboFaceGeometry g;
    g.Face = ARect.adjusted(0.5, 0.5, -0.5, -0.5);
    const bool narrow = ARect.width() < 88;
    g.ChevronBox = narrow ? 14 : 18;
    g.TextInset = narrow ? 5 : 8;
    g.ChevronCentre = QPointF(ARect.right() - g.ChevronBox / 2 - 2, ARect.center().y());
    g.TextRect = QRectF(QPointF(ARect.left() + g.TextInset, ARect.top() + 1),
                        QPointF(ARect.right() - g.ChevronBox - 3, ARect.bottom() - 1));
    g.FontSize = ARect.height() <= 28.5 ? 11.2 : 12;
    return g;
}

namespace {

constexpr double kComboRadius = 5;
constexpr int kComboItemHeight = 28;
// Text of row 0 in a multi-select list. MultiSelect::Display shows the same word on the face, so a
// change has to be made in both places.
constexpr char kAllItem[] = "ALL";

TAlphaColor FaceBorderColor(bool AIsDark)
{
    return AIsDark ? 0xFF475569 : 0xFF94A3B8;
}

class TModernComboHook;

// Paints the drop-down items: single-select rows, or the check rows of a
// multi-select list.
class TComboItemDelegate final : public QStyledItemDelegate
{
public:
    TComboItemDelegate(TModernComboHook* AHook, QObject* AParent) : QStyledItemDelegate(AParent), FHook(AHook) {}
    void paint(QPainter* APainter, const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override;
    // The height is fixed, so rows do not follow the font; the width gets 24 more than Qt's own
    // estimate.
    QSize sizeHint(const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override
    {
        return QSize(QStyledItemDelegate::sizeHint(AOption, AIndex).width() + 24, kComboItemHeight);
    }

private:
    TModernComboHook* FHook;
};

// Paints a combo's face, styles its drop-down and, once EnableMultiSelect has run, turns it into a
// list of ticks. The ticks live in FChecked, not in the combo's model, and the combo itself stays
// on row 0. A change of ticks goes through the MultiSelect functions, then UpdateMultiDisplayText
// renews the face text, then the views repaint.
class TModernComboHook final : public QObject
{
public:
    explicit TModernComboHook(QComboBox* ACombo) : QObject(ACombo), FCombo(ACombo)
    {
        setObjectName(QString::fromLatin1(kModernComboHookName));
        ACombo->setAttribute(Qt::WA_Hover);
        // The delegate lives and dies with the hook it reads.
        ACombo->setItemDelegate(new TComboItemDelegate(this, this));
        // view() creates the drop-down container; the hook's filters are installed
        // after the container's own, so they see the list's events first.
        FView = ACombo->view();
        FViewport = FView->viewport();
        FContainer = FView->parentWidget();
        FViewport->installEventFilter(this);
        FView->installEventFilter(this);
        if (FContainer)
            FContainer->installEventFilter(this);
        ACombo->installEventFilter(this);
    }

    void Apply(bool AIsDark)
    {
        // Index and text are noted before the styling below, so that the end of the method can put
        // them back if the styling has changed them.
        const int index = FCombo->currentIndex();
        const QString text = FCombo->currentText();
        FIsDark = AIsDark;
        // Done on the first call only. Later calls are theme changes and must not undo a font or
        // cursor set on the combo since then.
        if (!FInitialized) {
            FInitialized = true;
            // A drop-down list below the face (some styles open the list over it).
            if (FCombo->styleSheet().isEmpty())
                FCombo->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
            FCombo->setCursor(Qt::PointingHandCursor);
            FCombo->setFont(UiFont(12));
            // Only ever raises the row count, so a larger one set by the caller stays. The
            // multi-select value matters here when EnableMultiSelect was called before the first
            // Apply.
            FCombo->setMaxVisibleItems(std::max(FCombo->maxVisibleItems(), FMultiSelect ? 12 : 10));
        }
        ApplyPopupColors();
        if (QLineEdit* edit = FCombo->lineEdit())
            StyleEmbeddedEdit(edit);
        if (FMultiSelect) {
            UpdateMultiDisplayText();
        } else if (index >= 0 && index < FCombo->count() && index != FCombo->currentIndex()) {
            FCombo->setCurrentIndex(index);
        } else if (FCombo->isEditable() && !text.isEmpty() && text != FCombo->currentText()) {
            FCombo->setEditText(text);
        }
        FCombo->update();
    }

    // Starts with everything ticked, and does so again if called a second time. The callback is
    // stored but not called from here; it runs on the user's clicks.
    void EnableMultiSelect(TComboSelectionChanged AOnSelectionChanged, TMultiSelectBadgeKind AKind)
    {
        FCombo->setEditable(false);
        if (FCombo->count() == 0)
            FCombo->addItem(QString::fromLatin1(kAllItem));
        else if (FCombo->itemText(0).compare(QLatin1String(kAllItem), Qt::CaseInsensitive) != 0)
            FCombo->setItemText(0, QString::fromLatin1(kAllItem));
        FMultiSelect = true;
        FBadgeKind = AKind;
        FOnSelectionChanged = std::move(AOnSelectionChanged);
        FChecked.assign(std::size_t(FCombo->count()), true);
        FCombo->setCurrentIndex(0);
        FCombo->setMaxVisibleItems(std::max(FCombo->maxVisibleItems(), 12));
        UpdatePopupWidth();
        UpdateMultiDisplayText();
        FCombo->update();
    }

    bool IsMultiSelect() const { return FMultiSelect; }
    QString FaceText() const { return FMultiDisplayText; }
    bool IsDark() const { return FIsDark; }
    TMultiSelectBadgeKind BadgeKind() const { return FBadgeKind; }

    // Brings the length in line with the combo first, so the delegate can use it for rows added
    // since. The reference shows later changes to the ticks, so it is meant for use at once and
    // not for keeping.
    const std::vector<bool>& Checked()
    {
        SyncCheckedLength();
        return FChecked;
    }

    QStringList Items() const
    {
        QStringList items;
        for (int i = 0; i < FCombo->count(); ++i)
            items << FCombo->itemText(i);
        return items;
    }

    // AAll is false only for a true part of the items, and only then does the list hold names.
    // Nothing ticked, everything ticked and a combo without items give an empty list with AAll
    // true, so callers have to look at AAll before they read the list as "none".
    QStringList Selection(bool& AAll)
    {
        SyncCheckedLength();
        const int n = int(FChecked.size());
        const int c = MultiSelect::CheckedItemCount(FChecked);
        AAll = true;
        QStringList result;
        if (n >= 2 && c > 0 && c < n - 1) {
            AAll = false;
            for (int i = 1; i < n; ++i)
                if (FChecked[i])
                    result << FCombo->itemText(i);
        }
        return result;
    }

    // Sets the ticks from names, compared after TrimLow on both sides and without regard to case.
    // In ALL, 20m, 40m the value 40m ticks only the last row. Names that match nothing tick
    // everything, so an outdated saved choice does not leave an empty selection. The selection
    // callback is not called.
    void SetSelection(const QStringList& AValues, bool ASelectAll)
    {
        SyncCheckedLength();
        if (ASelectAll || AValues.isEmpty()) {
            MultiSelect::CheckAll(FChecked);
        } else {
            QStringList wanted;
            for (const QString& v : AValues)
                wanted << Model::Text::TrimLow(v);
            bool matched = false;
            for (std::size_t i = 1; i < FChecked.size(); ++i) {
                const QString item = Model::Text::TrimLow(FCombo->itemText(int(i)));
                FChecked[i] = wanted.contains(item, Qt::CaseInsensitive);
                matched |= FChecked[i];
            }
            // Row 0 is ticked only if each item was matched, the same rule that Click keeps.
            if (matched)
                FChecked[0] = MultiSelect::CheckedItemCount(FChecked) == int(FChecked.size()) - 1;
            else
                MultiSelect::CheckAll(FChecked);
        }
        UpdateMultiDisplayText();
        FCombo->update();
        FViewport->update();
    }

protected:
    // Handles the combo, the drop-down container, the list and its viewport in turn. Returning
    // true keeps an event from the widget. The list and viewport parts apply to multi-select only;
    // a normal combo keeps Qt's own way of choosing.
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override
    {
        if (AWatched == FCombo) {
            switch (AEvent->type()) {
            case QEvent::Paint:
                PaintFace();
                return true;
            case QEvent::Resize:
                UpdatePopupWidth();
                break;
            case QEvent::Wheel:
                // A multi-select list keeps item 0 current: its face and selection
                // come from the checks, so stepping through items would only
                // raise index changes that mean nothing.
                return FMultiSelect;
            case QEvent::KeyPress:
                return FMultiSelect && IsStepKey(*static_cast<QKeyEvent*>(AEvent));
            case QEvent::HoverEnter:
            case QEvent::HoverLeave:
            case QEvent::FocusIn:
            case QEvent::FocusOut:
            case QEvent::EnabledChange:
                FCombo->update();
                break;
            default:
                break;
            }
            return false;
        }
        // The container's Show and Hide mark the opening and closing of the list, however it was
        // opened. They are only observed, and the container still handles them.
        if (AWatched == FContainer) {
            if (AEvent->type() == QEvent::Show)
                HandlePopup();
            else if (AEvent->type() == QEvent::Hide)
                HandleClosePopup();
            return false;
        }
        if (!FMultiSelect)
            return false;
        if (AWatched == FViewport) {
            // Qt would take this release as a choice, change the current row and close the list.
            // It is swallowed for other buttons and empty space too, while only a left click on a
            // row changes a tick.
            if (AEvent->type() == QEvent::MouseButtonRelease) {
                const auto* mouse = static_cast<QMouseEvent*>(AEvent);
                const QModelIndex index = FView->indexAt(mouse->position().toPoint());
                if (mouse->button() == Qt::LeftButton && index.isValid())
                    HandleNodeClick(index.row());
                return true; // the list stays open
            }
            // Kept from the list so that a double click does not activate the row. The release
            // after it still arrives, so two quick clicks flip a tick twice.
            if (AEvent->type() == QEvent::MouseButtonDblClick)
                return true;
        } else if (AWatched == FView && AEvent->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(AEvent)->key();
            // Closes the list without passing the key on, as Qt would make the highlighted row
            // current. The ticks have taken effect with each click, so Escape does not undo them.
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
                FCombo->hidePopup();
                FCombo->update();
                return true;
            }
        }
        return false;
    }

private:
    // Tells the keys that would move a closed combo to another row. The filter swallows them for a
    // multi-select list, which has to stay on row 0.
    static bool IsStepKey(const QKeyEvent& AKey)
    {
        if (AKey.modifiers() & Qt::AltModifier) // Alt+Down opens the list
            return false;
        switch (AKey.key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            return true;
        default:
            return false;
        }
    }

    // The combo's items can change at any time without notice to the hook, so this runs before
    // FChecked is used. Added rows start ticked and removed ones are cut from the end. Ticks
    // belong to row numbers, so they do not follow an item that moves.
    void SyncCheckedLength() { FChecked.resize(std::size_t(std::max(0, FCombo->count())), true); }

    // Has to run after each change of ticks, since PaintFace draws the stored text and does not
    // work it out again. An empty hint is passed when the face already shows the full text.
    void UpdateMultiDisplayText()
    {
        SyncCheckedLength();
        const MultiSelect::TDisplay display = MultiSelect::Display(Items(), FChecked);
        FMultiDisplayText = display.Face;
        // Through the program's hover hints: Qt's own tooltip never shows over a control.
        View::ControlHints::SetControlHint(FCombo, display.ShowHint ? display.Hint : QString());
    }

    void UpdatePopupWidth()
    {
        // A narrow combo still gets a readable list: at a width of 120 the list is at least 140
        // wide, or 168 with check boxes.
        const int floor = FMultiSelect ? 168 : 140;
        FView->setMinimumWidth(std::max(floor, FCombo->width()));
    }

    // Runs on Apply and each time the list opens. Sheets are compared before they are set, because
    // setting one makes Qt style the widget and its children again.
    void ApplyPopupColors()
    {
        const TThemePalette p = GetThemePalette(FIsDark);
        QAbstractItemView* view = FView;
        QPalette pal = view->palette();
        pal.setColor(QPalette::Base, ToQColor(p.CardBackground));
        pal.setColor(QPalette::Window, ToQColor(p.CardBackground));
        pal.setColor(QPalette::Text, ToQColor(p.PrimaryText));
        pal.setColor(QPalette::Highlight, ToQColor(p.SelectionFill));
        pal.setColor(QPalette::HighlightedText, ToQColor(p.SelectionText));
        view->setPalette(pal);
        view->setFont(UiFont(12));
        const QString sheet =
            QStringLiteral("QAbstractItemView { background: %1; border: none; outline: 0; padding: 0px; }")
                .arg(ColorToHtmlHex(p.CardBackground));
        if (view->styleSheet() != sheet)
            view->setStyleSheet(sheet);
        if (QWidget* container = FContainer) {
            const QString frame = QStringLiteral("QComboBoxPrivateContainer { background: %1; border: 1px solid %2; }")
                                      .arg(ColorToHtmlHex(p.CardBackground), ColorToHtmlHex(FaceBorderColor(FIsDark)));
            if (container->styleSheet() != frame)
                container->setStyleSheet(frame);
        }
        view->viewport()->update();
    }

    void StyleEmbeddedEdit(QLineEdit* AEdit) const
    {
        // The face is the box; the edit only carries the text.
        const TThemePalette p = GetThemePalette(FIsDark);
        AEdit->setFont(UiFont(11.8));
        AEdit->setStyleSheet(
            QStringLiteral("QLineEdit { background: transparent; border: none; color: %1; "
                           "selection-background-color: %2; selection-color: %3; }")
                .arg(ColorToHtmlHex(p.PrimaryText), ColorToHtmlHex(p.SelectionFill), ColorToHtmlHex(p.SelectionText)));
    }

    // Called while the container is being shown. The face is repainted because an open list has
    // other colours and an upward chevron.
    void HandlePopup()
    {
        ApplyPopupColors();
        UpdatePopupWidth();
        FCombo->update();
    }

    // A list closed with nothing ticked goes back to everything ticked. The callback is not needed
    // for this, because Selection already reported the empty state as all.
    void HandleClosePopup()
    {
        if (FMultiSelect) {
            SyncCheckedLength();
            if (MultiSelect::CheckedItemCount(FChecked) == 0 && !FChecked.empty()) {
                MultiSelect::CheckAll(FChecked);
                UpdateMultiDisplayText();
            }
        }
        FCombo->update();
    }

    void HandleNodeClick(int ARow)
    {
        SyncCheckedLength();
        // The same limits as in MultiSelect::Click, tested here as well so that the callback does
        // not run for a click that changes nothing.
        if (FChecked.size() < 2 || ARow < 0 || ARow >= int(FChecked.size()))
            return;
        MultiSelect::Click(FChecked, ARow);
        UpdateMultiDisplayText();
        FViewport->update();
        FCombo->update();
        // Called last, so that a handler which asks for the selection or the face text gets the
        // new state.
        if (FOnSelectionChanged) {
            try {
                FOnSelectionChanged(FCombo);
            } catch (...) {
                // A failing handler must not end the program from inside a mouse event.
            }
        }
    }

    void PaintFace() const
    {
        const QRectF rect(FCombo->rect());
        if (rect.width() <= 4 || rect.height() <= 4)
            return;
        const TThemePalette p = GetThemePalette(FIsDark);
        const TComboFaceGeometry g = ComboFaceGeometry(rect);
        // Read from the container at each paint, so no separate flag has to follow the list as it
        // opens and closes.
        const bool open = FContainer && FContainer->isVisible();
        TAlphaColor fill = p.SecondaryButtonFill, border = FaceBorderColor(FIsDark), text = p.PrimaryText,
                    chevron = p.SecondaryText;
        double width = 1.0;
        // The states are tested in order of weight: disabled, open, hovered, focused. The first
        // match decides alone, so a focused combo under the pointer shows the hover look.
        if (!FCombo->isEnabled()) {
            fill = p.DisabledFill;
            border = p.DisabledBorder;
            text = chevron = p.DisabledText;
        } else if (open) {
            fill = p.SecondaryButtonDown;
            border = chevron = p.PrimaryButtonFill;
            width = 1.5;
        } else if (FCombo->underMouse()) {
            fill = p.SecondaryButtonHover;
            border = p.SecondaryButtonHoverBorder;
            chevron = p.PrimaryButtonFill;
            width = 1.2;
        } else if (FCombo->hasFocus()) {
            border = p.PrimaryButtonFill;
            width = 1.3;
        }

        QPainter painter(FCombo);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(ToQColor(fill));
        painter.setPen(QPen(ToQColor(border), width));
        painter.drawRoundedRect(g.Face, kComboRadius, kComboRadius);

        const QPointF c = g.ChevronCentre;
        painter.setPen(QPen(ToQColor(chevron), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        const QPointF closed[] = {{c.x() - 3.6, c.y() - 1.6}, {c.x(), c.y() + 2}, {c.x() + 3.6, c.y() - 1.6}};
        const QPointF opened[] = {{c.x() - 3.6, c.y() + 1.8}, {c.x(), c.y() - 1.8}, {c.x() + 3.6, c.y() + 1.8}};
        // Both shapes have three points around the same centre; the chevron points up while the
        // list is open and down otherwise.
        painter.drawPolyline(open ? opened : closed, 3);

        // An editable combo's line edit draws its own text.
        if (FCombo->isEditable())
            return;
        const QString label = FMultiSelect ? FMultiDisplayText : FCombo->currentText();
        if (label.isEmpty() || g.TextRect.width() <= 8)
            return;
        QFont font = UiFont(g.FontSize);
        const double textWidth = QFontMetricsF(font).horizontalAdvance(label);
        // Shrinks the font in proportion to the lack of room: at size 12 a text 80 wide in a space
        // of 71 is drawn at 10.65. A text 100 wide would need 8.52 and stops at 8.8, which is
        // where the shortening below comes in.
        if (textWidth > g.TextRect.width() && textWidth > 1)
            font = UiFont(std::max(8.8, g.FontSize * g.TextRect.width() / textWidth));
        // Still too wide at the smallest size: end in "..." rather than mid-letter.
        const QString shown = QFontMetricsF(font).elidedText(label, Qt::ElideRight, g.TextRect.width());
        painter.setFont(font);
        painter.setPen(ToQColor(text));
        painter.setClipRect(g.TextRect);
        painter.drawText(g.TextRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }

    // The drop-down as the combo created it (a combo given another view later
    // keeps the look of this one's filters only).
    QComboBox* FCombo;
    QAbstractItemView* FView = nullptr;
    QWidget* FViewport = nullptr;
    QWidget* FContainer = nullptr;
    bool FIsDark = false;
    bool FInitialized = false;
    bool FMultiSelect = false;
    TMultiSelectBadgeKind FBadgeKind = msbkNone;
    // One tick per combo row, with row 0 for ALL. Use it only after SyncCheckedLength, since the
    // combo may have gained or lost rows.
    std::vector<bool> FChecked;
    // The face text as last worked out by UpdateMultiDisplayText; PaintFace and FaceText read it.
    QString FMultiDisplayText;
    TComboSelectionChanged FOnSelectionChanged;
};

// Draws one row with colours taken from the hook at each paint, so a theme change needs no new
// delegate. A normal combo ends at the early return; the rest draws check rows. Both ways out must
// restore the painter, which the view goes on using for the next rows.
void TComboItemDelegate::paint(QPainter* APainter, const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const
{
    const bool dark = FHook->IsDark();
    const TThemePalette p = GetThemePalette(dark);
    const QRectF r(AOption.rect);
    // The row under the pointer and the one reached by keyboard look the same.
    const bool focused = AOption.state & (QStyle::State_Selected | QStyle::State_MouseOver);
    const QString itemText = AIndex.data(Qt::DisplayRole).toString();
    APainter->save();
    APainter->setRenderHint(QPainter::Antialiasing);

    if (!FHook->IsMultiSelect()) {
        APainter->fillRect(r, ToQColor(p.CardBackground));
        if (focused) {
            APainter->setPen(QPen(ToQColor(p.SelectionBorder), 1));
            APainter->setBrush(ToQColor(p.SelectionFill));
            APainter->drawRoundedRect(r.adjusted(2.5, 1.5, -2.5, -1.5), 4, 4);
        } else {
            APainter->setPen(QPen(ToQColor(p.DividerLine), 1));
            APainter->drawLine(QPointF(r.left() + 6, r.bottom() - 0.5), QPointF(r.right() - 6, r.bottom() - 0.5));
        }
        APainter->setFont(UiFont(12));
        APainter->setPen(ToQColor(focused ? p.SelectionText : p.PrimaryText));
        APainter->drawText(r.adjusted(10, 0, -8, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, itemText);
        APainter->restore();
        return;
    }

    const int row = AIndex.row();
    const std::vector<bool>& checked = FHook->Checked();
    // The range is tested because the row comes from the view's model and the ticks from the hook;
    // a row without a tick entry is drawn as not ticked.
    const bool isChecked = row >= 0 && row < int(checked.size()) && checked[row];
    TAlphaColor background = p.CardBackground;
    // The pointer's colour goes before the tint of a ticked row. Row 0 gets no tint and is set
    // apart by the divider line below instead.
    if (focused)
        background = dark ? 0xFF1E293B : 0xFFF1F5F9;
    else if (isChecked && row > 0)
        background = dark ? 0xFF132038 : 0xFFF8FAFC;
    APainter->fillRect(r, ToQColor(background));
    if (row == 0) {
        APainter->setPen(QPen(ToQColor(p.DividerLine), 1));
        APainter->drawLine(QPointF(r.left() + 6, r.bottom() - 0.5), QPointF(r.right() - 6, r.bottom() - 0.5));
    }

    // Check box.
    const double side = 14.5;
    const QRectF box(r.left() + 9, r.center().y() - side / 2, side, side);
    if (isChecked) {
        APainter->setPen(QPen(ToQColor(p.PrimaryButtonFill), 1.2));
        APainter->setBrush(ToQColor(p.PrimaryButtonFill));
        APainter->drawRoundedRect(box, 3.5, 3.5);
        const double m = box.center().y();
        const QPointF tick[] = {{box.left() + 3.2, m + 0.3}, {box.left() + 6, m + 3.2}, {box.left() + 11.4, m - 2.8}};
        APainter->setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        APainter->drawPolyline(tick, 3);
    } else {
        APainter->setPen(QPen(ToQColor(dark ? 0xFF64748B : 0xFF94A3B8), 1.2));
        APainter->setBrush(ToQColor(dark ? 0xFF0F172A : 0xFFFFFFFF));
        APainter->drawRoundedRect(box, 3.5, 3.5);
    }

    // Moves right as parts are added. In a row starting at x 0 the box covers 9 to 23.5 and the
    // label starts at 31.5; with a badge dot it starts at 45.2.
    double labelStart = box.right() + 8;
    if (row > 0 && FHook->BadgeKind() != msbkNone) {
        TAlphaColor dot = 0;
        // The dot takes its colour from the item's text. Kinds other than band and activity are
        // handled as a source, so a new kind needs its own case here.
        switch (FHook->BadgeKind()) {
        case msbkBand:
            dot = GetBandAccentColor(itemText);
            break;
        case msbkActivity:
            dot = GetActivityChipColors(dark, itemText).Text;
            break;
        default:
            dot = GetSourceChipColors(dark, itemText).Text;
            break;
        }
        APainter->setPen(Qt::NoPen);
        APainter->setBrush(ToQColor(dot));
        APainter->drawEllipse(QRectF(labelStart, r.center().y() - 3.6, 7.2, 7.2));
        labelStart += 7.2 + 6.5;
    }

    APainter->setPen(ToQColor(isChecked || row == 0 ? p.PrimaryText : p.MutedText));
    if (row > 0) {
        APainter->setFont(UiFont(11.8));
        // The label keeps a width of at least 48, even if it then runs past the edge of a very
        // narrow row, so the rectangle never turns negative.
        const QRectF label(QPointF(labelStart, r.top()), QPointF(std::max(labelStart + 48, r.right() - 6), r.bottom()));
        APainter->drawText(label, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, itemText);
    } else {
        // Row 0 is split into the word ALL on the left and the action on the right. In a row from
        // 0 to 168 without a badge, ALL gets 31.5 to 122 and the action 122 to 160.
        const double split = std::max(labelStart + 36, r.right() - 46);
        APainter->setFont(UiFont(11.8, true));
        APainter->drawText(QRectF(QPointF(labelStart, r.top()), QPointF(split, r.bottom())),
                           Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, QString::fromLatin1(kAllItem));
        APainter->setFont(UiFont(9.8));
        APainter->setPen(ToQColor(p.MutedText));
        // Names what a click on this row will do, in step with MultiSelect::Click: a ticked ALL
        // row clears the list, an unticked one ticks everything.
        APainter->drawText(
            QRectF(QPointF(split, r.top()), QPointF(std::max(labelStart + 44, r.right() - 8), r.bottom())),
            Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
            isChecked ? QStringLiteral("Clear") : QStringLiteral("All"));
    }
    APainter->restore();
}

TModernComboHook* FindComboHook(QComboBox* ACombo)
{
    // Null for a combo that was never styled. The functions that only read or set a selection use
    // this one, so that asking does not change the combo's look.
    return FindHook<TModernComboHook>(ACombo, kModernComboHookName);
}

TModernComboHook* FindOrCreateComboHook(QComboBox* ACombo)
{
    return FindOrCreateHook<TModernComboHook>(ACombo, kModernComboHookName);
}

} // namespace

void ApplyModernComboStyle(QComboBox* ACombo, bool AIsDark)
{
    if (!ACombo)
        return;
    FindOrCreateComboHook(ACombo)->Apply(AIsDark);
}

// Can be called before or after ApplyModernComboStyle, as both work on the same hook. Colours
// follow the light theme until that function has passed the wanted one.
void EnableMultiSelectCombo(QComboBox* ACombo, TComboSelectionChanged AOnSelectionChanged,
                            TMultiSelectBadgeKind ABadgeKind)
{
    if (!ACombo)
        return;
    FindOrCreateComboHook(ACombo)->EnableMultiSelect(std::move(AOnSelectionChanged), ABadgeKind);
}

// Works for a normal combo as well: row 0, or no current row, counts as all, and a later row gives
// its text as the only value. A null combo reads as all.
QStringList GetMultiSelectComboSelection(QComboBox* ACombo, bool& AAll)
{
    AAll = true;
    if (!ACombo)
        return {};
    // Having a hook is not enough, since a styled single-select combo has one too; its choice is
    // the current row, handled below.
    if (TModernComboHook* hook = FindComboHook(ACombo); hook && hook->IsMultiSelect())
        return hook->Selection(AAll);
    if (ACombo->currentIndex() > 0) {
        AAll = false;
        return {ACombo->itemText(ACombo->currentIndex())};
    }
    return {};
}

// Does nothing for a null combo or one that is not multi-select; a normal combo's current row is
// left as it is.
void SetMultiSelectComboSelection(QComboBox* ACombo, const QStringList& AValues, bool ASelectAll)
{
    if (!ACombo)
        return;
    if (TModernComboHook* hook = FindComboHook(ACombo); hook && hook->IsMultiSelect())
        hook->SetSelection(AValues, ASelectAll);
}

// The text as last worked out for the face, which can be the short form such as "20m, 40m +2".
// Empty when the combo is null or not multi-select.
QString MultiSelectComboFaceText(QComboBox* ACombo)
{
    TModernComboHook* hook = ACombo ? FindComboHook(ACombo) : nullptr;
    return hook && hook->IsMultiSelect() ? hook->FaceText() : QString();
}

} // namespace Theme::Manager

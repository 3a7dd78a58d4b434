#include "Theme.Manager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>

#include <algorithm>

namespace Theme::Manager {

namespace {

constexpr int kPortalTimeoutMs = 250;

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
    return !runtime.isEmpty() && QFile::exists(runtime + QStringLiteral("/bus"));
}

} // namespace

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
    for (int depth = 0; depth < 4 && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth)
        value = value.value<QDBusVariant>().variant();
    bool ok = false;
    const uint scheme = value.toUInt(&ok);
    if (!ok)
        return std::nullopt;
    return scheme;
}

QColor TDesktopAppearance::WindowColor()
{
    return QGuiApplication::palette().color(QPalette::Active, QPalette::Window);
}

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

void ApplyDarkTitleBar(QWidget* AForm, bool AIsDark)
{
    Q_UNUSED(AForm);
    Q_UNUSED(AIsDark);
}

} // namespace Theme::Manager

// ---- Tab strips -------------------------------------------------------------

namespace Theme::Manager {

namespace {

constexpr double kTabTopGap = 6;
constexpr double kTabRadius = 6;
constexpr TAlphaColor kDarkSelectedTabBorder = 0xFF3B4F6B;

// A rectangle with its two top corners rounded.
QPainterPath TopRoundedRect(const QRectF& R, double ARadius)
{
    const double r = std::min({ARadius, R.width() / 2, R.height()});
    QPainterPath path;
    path.moveTo(R.left(), R.bottom());
    path.lineTo(R.left(), R.top() + r);
    path.arcTo(QRectF(R.left(), R.top(), 2 * r, 2 * r), 180, -90);
    path.lineTo(R.right() - r, R.top());
    path.arcTo(QRectF(R.right() - 2 * r, R.top(), 2 * r, 2 * r), 90, -90);
    path.lineTo(R.right(), R.bottom());
    return path;
}

class TModernTabHook final : public QObject
{
public:
    explicit TModernTabHook(QTabBar* ABar) : QObject(ABar), FBar(ABar)
    {
        setObjectName(QString::fromLatin1(kModernTabHookName));
        ABar->installEventFilter(this);
    }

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
        Restyle();
        if (auto* tabs = qobject_cast<QTabWidget*>(FBar->parentWidget())) {
            tabs->setTabPosition(QTabWidget::North);
            tabs->setDocumentMode(true);
            if (!FWatchingTabs) {
                tabs->installEventFilter(this);
                FWatchingTabs = true;
            }
            tabs->update();
        }
        FBar->update();
    }

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override
    {
        if (AWatched == FBar) {
            switch (AEvent->type()) {
            case QEvent::Paint:
                PaintBar();
                return true;
            case QEvent::MouseMove:
                SetHover(FBar->tabAt(static_cast<QMouseEvent*>(AEvent)->position().toPoint()));
                break;
            case QEvent::HoverMove:
                SetHover(FBar->tabAt(static_cast<QHoverEvent*>(AEvent)->position().toPoint()));
                break;
            case QEvent::Leave:
                SetHover(-1);
                break;
            case QEvent::StyleChange:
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

    void SetHover(int AIndex)
    {
        if (AIndex == FHover)
            return;
        FHover = AIndex;
        FBar->update();
    }

    double StripHeight() const { return ModernTabStripHeight(FBar->height(), FTabHeight + kTabTopGap); }

    // The strip behind the tabs and the page area below it.
    void PaintStrip(QPainter& APainter, const QRectF& AArea, double AStripTop) const
    {
        const TThemePalette p = GetThemePalette(FIsDark);
        const double strip = StripHeight();
        APainter.fillRect(QRectF(AArea.left(), AStripTop, AArea.width(), strip), ToQColor(p.TabStripBackground));
        if (AArea.bottom() > AStripTop + strip)
            APainter.fillRect(
                QRectF(AArea.left(), AStripTop + strip, AArea.width(), AArea.bottom() - AStripTop - strip),
                ToQColor(p.WindowBackground));
        APainter.setPen(QPen(ToQColor(p.CardBorder), 1));
        const double y = AStripTop + strip - 0.5;
        APainter.drawLine(QPointF(AArea.left(), y), QPointF(AArea.right(), y));
    }

    void PaintTabWidget(QWidget* ATabs) const
    {
        QPainter painter(ATabs);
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
        const QRectF tab = ModernTabRect(item, AIndex == 0 ? FFirstIndent : 6);
        if (tab.width() <= 4 || tab.height() <= 4)
            return;
        const bool selected = AIndex == FBar->currentIndex();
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
        APainter.setFont(UiFont(item.height() <= 40.5 ? 12 : 12.5, true));
        QString label = FBar->tabText(AIndex);
        label.replace(QStringLiteral("&&"), QStringLiteral("&"));
        const QRectF box(QPointF(tab.left() + 6, tab.top()), QPointF(tab.right() - 6, tab.bottom() - 2));
        APainter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, label);
    }

    QTabBar* FBar;
    bool FIsDark = false;
    double FTabHeight = 0;
    double FFirstIndent = 0;
    int FHover = -1;
    bool FWatchingTabs = false;
    QString FSheet;
};

template <typename THook, typename TControl> THook* FindOrCreateHook(TControl* AControl, const char* AName)
{
    for (QObject* child : AControl->children())
        if (child->objectName() == QLatin1String(AName))
            if (auto* hook = dynamic_cast<THook*>(child))
                return hook;
    return new THook(AControl);
}

} // namespace

double ModernTabStripHeight(double ABarHeight, double ATabHeight)
{
    if (ABarHeight > 1)
        return ABarHeight;
    if (ATabHeight > 1)
        return ATabHeight;
    return 42;
}

QRectF ModernTabRect(const QRectF& AItemRect, double AInset)
{
    const double inset = AInset > 0 ? AInset : 6;
    return QRectF(QPointF(AItemRect.left() + inset + 0.5, AItemRect.top() + kTabTopGap + 0.5),
                  QPointF(AItemRect.right() - 0.5, AItemRect.bottom() - 0.5));
}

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
    ApplyModernTabStyle(ATabs->tabBar(), AIsDark, ATabWidth, ATabHeight, AFirstTabIndent);
}

// ---- Edits and memos ----------------------------------------------------------

namespace {

constexpr double kEditRadius = 5;

class TModernEditHook final : public QObject
{
public:
    explicit TModernEditHook(QWidget* AControl) : QObject(AControl), FControl(AControl)
    {
        setObjectName(QString::fromLatin1(kModernEditHookName));
        AControl->setAttribute(Qt::WA_Hover);
        AControl->installEventFilter(this);
    }

    void Apply(bool AIsDark, double AFontSize, bool ABold)
    {
        FIsDark = AIsDark;
        FFontSize = AFontSize;
        FBold = ABold && IsEdit();
        Restyle();
        FControl->update();
    }

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override
    {
        switch (AEvent->type()) {
        case QEvent::Paint:
            PaintBox();
            break; // the control paints its text over the box
        case QEvent::Resize:
            if (IsEdit() && Sheet() != FSheet)
                Restyle();
            break;
        case QEvent::Polish:
        case QEvent::StyleChange:
        case QEvent::FontChange:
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
    bool IsEdit() const { return qobject_cast<QLineEdit*>(FControl) != nullptr; }

    static QString Rgba(TAlphaColor AColor)
    {
        const QColor c = ToQColor(AColor);
        return QStringLiteral("rgba(%1, %2, %3, %4)")
            .arg(QString::number(c.red()), QString::number(c.green()), QString::number(c.blue()),
                 QString::number(c.alpha()));
    }

    QString Sheet() const
    {
        const TEditColors c = GetEditColors(FIsDark);
        const QString colours = QStringLiteral("color: %1; selection-background-color: %2; selection-color: %1;")
                                    .arg(ColorToHtmlHex(c.Text), Rgba(c.Selection));
        if (IsEdit()) {
            const QMarginsF m = ModernEditContentMargins(FControl->height());
            return QStringLiteral(
                       "QLineEdit { background: transparent; border: none; padding: %1px %2px %3px %4px; %5 }")
                .arg(QString::number(m.top()), QString::number(m.right()), QString::number(m.bottom()),
                     QString::number(m.left()), colours);
        }
        // The transparent border keeps the text clear of the painted box.
        return QStringLiteral("%1 { background: transparent; border: 2px solid transparent; padding: 2px 4px; %2 }")
            .arg(QString::fromLatin1(FControl->metaObject()->className()), colours);
    }

    void Restyle()
    {
        FRestyling = true;
        const TEditColors c = GetEditColors(FIsDark);
        QFont font = UiFont(FFontSize, FBold);
        if (FFontSize <= 0)
            font.setPointSizeF(FControl->font().pointSizeF());
        FFont = font;
        FSheet = Sheet();
        FControl->setFont(FFont);
        if (FControl->styleSheet() != FSheet)
            FControl->setStyleSheet(FSheet);
        QPalette pal = FControl->palette();
        pal.setColor(QPalette::Text, ToQColor(c.Text));
        QColor prompt = ToQColor(c.Prompt);
        prompt.setAlphaF(0.85f);
        pal.setColor(QPalette::PlaceholderText, prompt);
        FControl->setPalette(pal);
        FRestyling = false;
    }

    void PaintBox() const
    {
        const QRectF r = QRectF(FControl->rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (r.width() <= 1 || r.height() <= 1)
            return;
        const TEditColors c = GetEditColors(FIsDark);
        const bool focused = FControl->hasFocus();
        const bool hovered = FControl->underMouse();
        QPainter painter(FControl);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(ToQColor(focused ? c.FocusFill : hovered ? c.HoverFill : c.Fill));
        painter.setPen(QPen(ToQColor(focused   ? c.FocusBorder
                                     : hovered ? c.HoverBorder
                                               : c.Border),
                            focused ? 1.5 : 1.0));
        painter.drawRoundedRect(focused ? r.adjusted(0.25, 0.25, -0.25, -0.25) : r, kEditRadius, kEditRadius);
    }

    QWidget* FControl;
    bool FIsDark = false;
    double FFontSize = 0;
    bool FBold = false;
    bool FRestyling = false;
    QString FSheet;
    QFont FFont;
};

void ApplyModernTextStyle(QWidget* AControl, bool AIsDark, double AFontSize, bool ABold)
{
    if (!AControl)
        return;
    FindOrCreateHook<TModernEditHook>(AControl, kModernEditHookName)->Apply(AIsDark, AFontSize, ABold);
}

} // namespace

QMarginsF ModernEditContentMargins(double AHeight)
{
    return AHeight <= 30.5 ? QMarginsF(6, 1, 6, 1) : QMarginsF(8, 2, 8, 2);
}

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
    TAppLogoGeometry g;
    g.Side = std::min(ARect.width(), ARect.height());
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
    const auto map = [&g](double x, double y) { return QPointF(g.Left + x * g.Scale, g.Top + y * g.Scale); };
    const auto rect = [&map](double x1, double y1, double x2, double y2) { return QRectF(map(x1, y1), map(x2, y2)); };
    const auto vertical = [](const QRectF& R, TAlphaColor AFrom, TAlphaColor ATo) {
        QLinearGradient gradient(R.topLeft(), R.bottomLeft());
        gradient.setColorAt(0, ToQColor(AFrom));
        gradient.setColorAt(1, ToQColor(ATo));
        return QBrush(gradient);
    };

    APainter->save();
    APainter->setRenderHint(QPainter::Antialiasing);

    // Tile.
    const QRectF tile = rect(0, 0, 128, 128);
    const double borderWidth = std::max(1.1, 3 * g.Scale);
    APainter->setBrush(vertical(tile, 0xFF111C33, 0xFF070C18));
    APainter->setPen(QPen(ToQColor(AIsDark ? 0xFF1E3A5F : 0xFF0284C7), borderWidth));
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
    constexpr double heights[] = {16, 23, 28, 19, 25, 30, 17};
    constexpr double smallHeights[] = {18, 25, 30, 21, 27, 32, 19};
    const double width = g.Small ? 9.0 : 8.4;
    const double bottom = g.Small ? 109 : 107;
    for (int i = 0; i < 7; ++i) {
        const double h = g.Small ? smallHeights[i] : heights[i];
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
    const double bowlX = 40.5, bowlTop = 38.5, bowlBottom = 63.5, reach = 14.0 * 4 / 3 - 2.0;
    QPainterPath q;
    q.moveTo(map(bowlX, bowlTop));
    q.cubicTo(map(bowlX - reach, bowlTop), map(bowlX - reach, bowlBottom), map(bowlX, bowlBottom));
    q.cubicTo(map(bowlX + reach, bowlBottom), map(bowlX + reach, bowlTop), map(bowlX, bowlTop));
    q.moveTo(map(45, 55));
    q.lineTo(map(54, 64));
    APainter->drawPath(q);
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

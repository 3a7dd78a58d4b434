#include "Theme.Manager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QGuiApplication>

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

/*
 * Checks how the theme code decides between dark and light, and how it turns design sizes and
 * palette colours into Qt fonts and palettes. The decision tests pass in a fake desktop whose
 * colour scheme and window colour are fixed and whose scheme reads are counted, so they need no
 * session bus. One test uses the real desktop object instead, with two environment variables
 * redirected so that no bus can be found. The font and palette tests call the conversion functions
 * directly and compare against Qt's own getters.
 */
#include "Theme.Manager.h"

#include <QFontInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Theme::Manager;

namespace {

class TFakeDesktop final : public IDesktopAppearance
{
public:
    TFakeDesktop(std::optional<std::uint32_t> AScheme, QColor AWindow) : FScheme(AScheme), FWindow(AWindow) {}
    std::optional<std::uint32_t> ColorScheme() override
    {
        ++FSchemeReads;
        return FScheme;
    }
    QColor WindowColor() override { return FWindow; }

    int FSchemeReads = 0;

private:
    std::optional<std::uint32_t> FScheme;
    QColor FWindow;
};

// Sets an environment variable for one scope.
class TScopedEnv
{
public:
    TScopedEnv(const char* AName, const QByteArray& AValue)
        : FName(AName), FOld(qgetenv(AName)), FHad(qEnvironmentVariableIsSet(AName))
    {
        qputenv(AName, AValue);
    }
    ~TScopedEnv()
    {
        // qgetenv returns an empty array for an unset variable and for an empty one alike, so FHad
        // decides between restoring and removing.
        if (FHad)
            qputenv(FName, FOld);
        else
            qunsetenv(FName);
    }

private:
    const char* FName;
    QByteArray FOld;
    bool FHad;
};

} // namespace

TEST(ThemeDesktop, PortalPreferenceThenWindowLightness)
{
    const QColor darkWindow(0x1E, 0x1E, 0x1E);
    const QColor lightWindow(0xEF, 0xEF, 0xEF);
    const struct
    {
        std::optional<std::uint32_t> Scheme;
        QColor Window;
        bool Dark;
    } cases[] = {
        {1u, lightWindow, true}, // prefers dark wins over a light palette
        {2u, darkWindow, false}, // prefers light wins over a dark palette
        {0u, darkWindow, true},  // no preference: the palette decides
        {0u, lightWindow, false},
        {std::nullopt, darkWindow, true}, // no bus or no portal
        {std::nullopt, lightWindow, false},
        {7u, darkWindow, true},          // unknown value: treated as no preference
        {std::nullopt, QColor(), false}, // nothing known at all: light
    };
    for (const auto& c : cases) {
        TFakeDesktop desktop(c.Scheme, c.Window);
        // A failing case prints its scheme, with -1 standing for no answer.
        EXPECT_EQ(IsDesktopDark(desktop), c.Dark)
            << (c.Scheme ? int(*c.Scheme) : -1) << " " << c.Window.name().toStdString();
    }
}

TEST(ThemeDesktop, OnlyTheSystemModeAsksTheDesktop)
{
    TFakeDesktop desktop(1u, QColor(Qt::white));
    EXPECT_FALSE(ResolveThemeIsDark(tmLight, desktop));
    EXPECT_TRUE(ResolveThemeIsDark(tmDark, desktop));
    // Still zero after the light and dark modes, so the single read counted below belongs to the
    // system mode.
    EXPECT_EQ(desktop.FSchemeReads, 0);
    EXPECT_TRUE(ResolveThemeIsDark(tmSystem, desktop));
    EXPECT_EQ(desktop.FSchemeReads, 1);
}

TEST(ThemeDesktop, NoSessionBusFallsBackToTheApplicationPalette)
{
    // Declared before the two overrides, so the environment is restored before the directory is
    // deleted.
    QTemporaryDir runtime; // holds no "bus" socket
    ASSERT_TRUE(runtime.isValid());
    TScopedEnv address("DBUS_SESSION_BUS_ADDRESS", QByteArray());
    TScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    TDesktopAppearance desktop;
    EXPECT_FALSE(desktop.ColorScheme().has_value());
    EXPECT_EQ(desktop.WindowColor(), QGuiApplication::palette().color(QPalette::Window));
    EXPECT_EQ(IsWindowsDarkTheme(), QGuiApplication::palette().color(QPalette::Window).lightnessF() < 0.5);
}

TEST(ThemeFonts, DesignSizesAreNinetySixDpiUnitsWithLinuxFallbacks)
{
    const QFont ui = UiFont(12, true);
    EXPECT_EQ(ui.families(), (QStringList{"Segoe UI", "DejaVu Sans", "Noto Sans"}));
    // 12 units at 96 per inch are 12 * 72 / 96 = 9 points.
    EXPECT_DOUBLE_EQ(ui.pointSizeF(), 9.0);
    EXPECT_TRUE(ui.bold());
    const QFont mono = MonoFont(11.2);
    EXPECT_EQ(mono.families(), (QStringList{"Consolas", "DejaVu Sans Mono"}));
    // On a machine with the listed packages the fallback is what gets drawn.
    const QString shown = QFontInfo(mono).family();
    // QFontInfo reports the font really matched, so the check is skipped where DejaVu Sans Mono is
    // not installed.
    if (QFontInfo(QFont(QStringLiteral("DejaVu Sans Mono"))).family() == QStringLiteral("DejaVu Sans Mono")) {
        EXPECT_EQ(shown, QStringLiteral("DejaVu Sans Mono"));
    }
}

TEST(ThemePalette, QtPaletteTakesThePaletteRoles)
{
    const TThemePalette dark = GetThemePalette(true);
    const QPalette pal = ToQPalette(dark);
    EXPECT_EQ(pal.color(QPalette::Window), ToQColor(dark.WindowBackground));
    EXPECT_EQ(pal.color(QPalette::Base), ToQColor(dark.CardBackground));
    EXPECT_EQ(pal.color(QPalette::Text), ToQColor(dark.PrimaryText));
    EXPECT_EQ(pal.color(QPalette::Highlight), ToQColor(dark.SelectionFill));
    EXPECT_EQ(pal.color(QPalette::Disabled, QPalette::Text), ToQColor(dark.DisabledText));
    // The top byte is the alpha: 0x80112233 must come out half transparent, not opaque.
    EXPECT_EQ(ToQColor(0x80112233).alpha(), 0x80);
}

// The desktop's colour scheme read over a real session bus: a private
// dbus-daemon, and a stand-in settings portal served from its own thread and
// connection (the reader blocks the main thread while it waits).
#include "Theme.Manager.h"

#include <QDBusConnection>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>

#include <memory>

using namespace Theme::Manager;

// Answers the reader's calls from the bus. The class info gives the exported slots the portal's
// interface name; without it Qt would derive one from the class name and the calls would not
// match.
class TFakeSettingsPortal : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    uint FScheme = 1;
    // Raised on the portal thread; a test reads it once its own calls have been answered.
    int FReads = 0;

public slots:
    // As the portal answers: the value's variant inside a variant.
    QDBusVariant Read(const QString& ANamespace, const QString& AKey)
    {
        ++FReads;
        if (ANamespace != QLatin1String("org.freedesktop.appearance") || AKey != QLatin1String("color-scheme"))
            return QDBusVariant(QVariant::fromValue(QDBusVariant(QStringLiteral("unknown"))));
        // The value has to stay an unsigned integer, as it decides the type sent over the bus.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(FScheme)));
    }
};

namespace {

// One private bus for the suite: Qt keeps the session bus connection it made
// first for the life of the process.
class DesktopPortal : public testing::Test
{
protected:
    // If the daemon is missing or gives no address, FAddress stays empty and SetUp skips each
    // test.
    static void SetUpTestSuite()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            return;
        FDaemon = new QProcess;
        // Without forking the daemon stays this QProcess's own child, so terminate() reaches it.
        // The 1 sends the address to standard output.
        FDaemon->start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
        if (!FDaemon->waitForStarted(5000))
            return;
        // Waits for a whole line; a timeout or the daemon's exit ends the loop.
        while (!FDaemon->canReadLine() && FDaemon->waitForReadyRead(5000)) {
        }
        FAddress = QString::fromLocal8Bit(FDaemon->readLine()).trimmed();
        FOldAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", FAddress.toLocal8Bit());
    }

    static void TearDownTestSuite()
    {
        if (!FDaemon)
            return;
        qputenv("DBUS_SESSION_BUS_ADDRESS", FOldAddress);
        FDaemon->terminate();
        FDaemon->waitForFinished(5000);
        delete FDaemon;
        FDaemon = nullptr;
    }

    void SetUp() override
    {
        if (FAddress.isEmpty())
            GTEST_SKIP() << "no dbus-daemon to start";
    }

    // Takes the portal off the bus before stopping its thread. A test that served no portal has no
    // running thread and nothing to undo.
    void TearDown() override
    {
        if (!FPortalThread.isRunning())
            return;
        QDBusConnection bus(QStringLiteral("qh-fake-portal"));
        bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        bus.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
        QDBusConnection::disconnectFromBus(QStringLiteral("qh-fake-portal"));
        FPortalThread.quit();
        // A QThread must not be destroyed while it runs, so the end is awaited here.
        FPortalThread.wait();
    }

    // The service name is claimed last, so whoever finds the name also finds the object behind it.
    void ServePortal(uint AScheme)
    {
        FPortal = std::make_unique<TFakeSettingsPortal>();
        FPortal->FScheme = AScheme;
        FPortal->moveToThread(&FPortalThread);
        FPortalThread.start();
        QDBusConnection bus = QDBusConnection::connectToBus(FAddress, QStringLiteral("qh-fake-portal"));
        ASSERT_TRUE(bus.isConnected());
        ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), FPortal.get(),
                                       QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    }

    static inline QProcess* FDaemon = nullptr;
    static inline QString FAddress;
    static inline QByteArray FOldAddress;
    QThread FPortalThread;
    std::unique_ptr<TFakeSettingsPortal> FPortal;
};

} // namespace

TEST_F(DesktopPortal, ABusWithoutThePortalGivesNoAnswer)
{
    TDesktopAppearance desktop;
    EXPECT_FALSE(desktop.ColorScheme().has_value());
}

TEST_F(DesktopPortal, PreferDarkIsReadThroughTheNestedVariant)
{
    ServePortal(1);
    TDesktopAppearance desktop;
    EXPECT_EQ(desktop.ColorScheme(), std::optional<std::uint32_t>(1u));
    EXPECT_TRUE(ResolveThemeIsDark(tmSystem, desktop));
    // Each of the two questions above must reach the portal, so an answer kept from the first
    // would fail here.
    EXPECT_GE(FPortal->FReads, 2);
}

TEST_F(DesktopPortal, PreferLightOverridesADarkPalette)
{
    ServePortal(2);
    TDesktopAppearance desktop;
    EXPECT_EQ(desktop.ColorScheme(), std::optional<std::uint32_t>(2u));
    const QPalette saved = QGuiApplication::palette();
    QPalette dark = saved;
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    QGuiApplication::setPalette(dark);
    // 0x20 in each channel is a lightness of about 0.13, so the palette alone would say dark.
    EXPECT_TRUE(desktop.WindowColor().lightnessF() < 0.5);
    EXPECT_FALSE(IsWindowsDarkTheme());
    // The palette belongs to the whole application and would otherwise leak into later tests.
    QGuiApplication::setPalette(saved);
}

#include "Theme.DesktopPortalTest.moc"

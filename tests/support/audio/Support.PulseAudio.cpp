#include "Support.PulseAudio.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

namespace Support {

namespace {

bool WriteText(const QString& APath, const QByteArray& AText)
{
    QFile f(APath);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(AText) == AText.size();
}

QString AlsaPulsePlugin()
{
    for (const char* dir : {"/usr/lib/x86_64-linux-gnu/alsa-lib", "/usr/lib/aarch64-linux-gnu/alsa-lib",
                            "/usr/lib/alsa-lib", "/usr/lib64/alsa-lib"})
    {
        const QString path = QString::fromLatin1(dir) + QStringLiteral("/libasound_module_pcm_pulse.so");
        if (QFileInfo::exists(path))
            return path;
    }
    return {};
}

} // namespace

TPrivatePulseAudio::~TPrivatePulseAudio()
{
    Stop();
}

bool TPrivatePulseAudio::Start(const QStringList& ASinks, QString& AReason)
{
    if (ASinks.isEmpty())
    {
        AReason = QStringLiteral("no sink asked for");
        return false;
    }
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    if (daemon.isEmpty())
    {
        AReason = QStringLiteral("the pulseaudio program is not installed (Debian pulseaudio)");
        return false;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty())
    {
        AReason = QStringLiteral("pactl is not installed (Debian pulseaudio-utils)");
        return false;
    }
    if (AlsaPulsePlugin().isEmpty())
    {
        AReason = QStringLiteral("ALSA's pulse plugin is not installed (Debian libasound2-plugins)");
        return false;
    }
    if (!FDir.isValid())
    {
        AReason = QStringLiteral("no temporary folder");
        return false;
    }
    // A short socket path: unix socket names are limited to 107 bytes.
    const QString root = FDir.path();
    const QString socket = root + QStringLiteral("/native");
    QByteArray script = "load-module module-native-protocol-unix auth-anonymous=1 socket=" + socket.toUtf8() + "\n";
    for (const QString& sink : ASinks)
        script += "load-module module-null-sink rate=48000 sink_name=" + sink.toUtf8() + "\n";
    script += "set-default-sink " + ASinks.first().toUtf8() + "\n";
    script += "set-default-source " + ASinks.first().toUtf8() + ".monitor\n";
    QByteArray alsa = "</usr/share/alsa/alsa.conf>\n";
    for (const QString& sink : ASinks)
    {
        alsa += "pcm." + PlaybackPcm(sink).toUtf8() + " { type pulse device \"" + sink.toUtf8() + "\" }\n";
        alsa += "pcm." + MonitorPcm(sink).toUtf8() + " { type pulse device \"" + sink.toUtf8() + ".monitor\" }\n";
    }
    if (!WriteText(root + QStringLiteral("/daemon.pa"), script) || !WriteText(root + QStringLiteral("/asound.conf"), alsa))
    {
        AReason = QStringLiteral("cannot write the daemon's files");
        return false;
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), root);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root);
    env.remove(QStringLiteral("PULSE_SERVER"));
    FDaemon.setProcessEnvironment(env);
    FDaemon.setProcessChannelMode(QProcess::MergedChannels);
    FDaemon.start(daemon, {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                           QStringLiteral("--disable-shm=yes"), QStringLiteral("--use-pid-file=no"),
                           QStringLiteral("--log-target=stderr"), QStringLiteral("-F"), root + QStringLiteral("/daemon.pa")});
    if (!FDaemon.waitForStarted(5000))
    {
        AReason = QStringLiteral("pulseaudio did not start: ") + FDaemon.errorString();
        return false;
    }
    FServer = QStringLiteral("unix:") + socket;

    // Ready once pactl can talk to it; bounded.
    const QDeadlineTimer deadline(10000);
    bool ready = false;
    while (!deadline.hasExpired() && FDaemon.state() == QProcess::Running)
    {
        if (QFileInfo::exists(socket) && RunClient(QStringLiteral("pactl"), {QStringLiteral("info")}, 3000) == 0)
        {
            ready = true;
            break;
        }
        FDaemon.waitForFinished(50); // returns at once should the daemon exit
    }
    if (!ready)
    {
        AReason = QStringLiteral("the private pulseaudio daemon did not come up: ") +
                  QString::fromLocal8Bit(FDaemon.readAll()).trimmed().right(400);
        Stop();
        return false;
    }

    FHadPulse = qEnvironmentVariableIsSet("PULSE_SERVER");
    FOldPulse = qgetenv("PULSE_SERVER");
    FHadAlsa = qEnvironmentVariableIsSet("ALSA_CONFIG_PATH");
    FOldAlsa = qgetenv("ALSA_CONFIG_PATH");
    qputenv("PULSE_SERVER", FServer.toUtf8());
    qputenv("ALSA_CONFIG_PATH", (root + QStringLiteral("/asound.conf")).toUtf8());
    FEnvSet = true;
    return true;
}

int TPrivatePulseAudio::RunClient(const QString& AProgram, const QStringList& AArgs, int ATimeoutMs,
                                  QByteArray* AOutput) const
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_SERVER"), FServer);
    env.insert(QStringLiteral("HOME"), FDir.path());
    p.setProcessEnvironment(env);
    p.start(AProgram, AArgs);
    if (!p.waitForFinished(ATimeoutMs))
    {
        p.kill();
        p.waitForFinished(1000);
        return -1;
    }
    if (AOutput)
        *AOutput = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

void TPrivatePulseAudio::Stop()
{
    if (FEnvSet)
    {
        if (FHadPulse)
            qputenv("PULSE_SERVER", FOldPulse);
        else
            qunsetenv("PULSE_SERVER");
        if (FHadAlsa)
            qputenv("ALSA_CONFIG_PATH", FOldAlsa);
        else
            qunsetenv("ALSA_CONFIG_PATH");
        FEnvSet = false;
    }
    if (FDaemon.state() != QProcess::NotRunning)
    {
        FDaemon.terminate();
        if (!FDaemon.waitForFinished(3000))
        {
            FDaemon.kill();
            FDaemon.waitForFinished(3000);
        }
    }
}

} // namespace Support

/*
 * Writes a daemon script and an ALSA configuration into a temporary folder, launches the daemon on
 * them and polls it with pactl until it answers. Start changes the test's own environment only
 * after that, so a failed Start leaves it untouched; Stop puts the saved values back before it
 * ends the daemon. RunClient and StartClient hand the socket address to their children themselves,
 * so RunClient already works while Start is polling. RunClient waits for its program, while
 * StartClient returns at once with an object that owns the child's pid and two pipe ends.
 */
#include "Support.PulseAudio.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <vector>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Support {

namespace {

// f closes on return, so the text is flushed before Start launches the daemon that reads it.
bool WriteText(const QString& APath, const QByteArray& AText)
{
    QFile f(APath);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(AText) == AText.size();
}

// The first folder that holds the plugin wins. An empty result makes Start give up with a reason,
// even if the plugin sits in some other folder.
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
    // The default sink and source are taken from ASinks.first(), which needs a non-empty list.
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
    // auth-anonymous lets clients in without a shared cookie.
    QByteArray script = "load-module module-native-protocol-unix auth-anonymous=1 socket=" + socket.toUtf8() + "\n";
    for (const QString& sink : ASinks)
        script += "load-module module-null-sink rate=48000 sink_name=" + sink.toUtf8() + "\n";
    // The script runs top to bottom, so the sinks must be loaded before one is named as default.
    script += "set-default-sink " + ASinks.first().toUtf8() + "\n";
    script += "set-default-source " + ASinks.first().toUtf8() + ".monitor\n";
    // ALSA_CONFIG_PATH replaces ALSA's usual top-level file, so the stock one is included to keep
    // its definitions.
    QByteArray alsa = "</usr/share/alsa/alsa.conf>\n";
    for (const QString& sink : ASinks)
    {
        // For a sink named a, the two lines define pcm.qh_a on device a and pcm.qh_a_monitor on
        // device a.monitor.
        alsa += "pcm." + PlaybackPcm(sink).toUtf8() + " { type pulse device \"" + sink.toUtf8() + "\" }\n";
        alsa += "pcm." + MonitorPcm(sink).toUtf8() + " { type pulse device \"" + sink.toUtf8() + ".monitor\" }\n";
    }
    if (!WriteText(root + QStringLiteral("/daemon.pa"), script) || !WriteText(root + QStringLiteral("/asound.conf"), alsa))
    {
        AReason = QStringLiteral("cannot write the daemon's files");
        return false;
    }

    // This copy goes to the daemon alone; the test's own environment stays as it is until the
    // daemon answers.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), root);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root);
    env.remove(QStringLiteral("PULSE_SERVER"));
    FDaemon.setProcessEnvironment(env);
    // Merging stderr into stdout lets readAll below put the daemon's log into the failure reason.
    FDaemon.setProcessChannelMode(QProcess::MergedChannels);
    // -n skips the default script. Without --daemonize=no the daemon would detach, and FDaemon
    // could neither watch nor stop it. The idle time of -1 keeps it up while no client is
    // connected.
    FDaemon.start(daemon, {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                           QStringLiteral("--disable-shm=yes"), QStringLiteral("--use-pid-file=no"),
                           QStringLiteral("--log-target=stderr"), QStringLiteral("-F"), root + QStringLiteral("/daemon.pa")});
    if (!FDaemon.waitForStarted(5000))
    {
        AReason = QStringLiteral("pulseaudio did not start: ") + FDaemon.errorString();
        return false;
    }
    // Set before the polling, because RunClient passes FServer to pactl.
    FServer = QStringLiteral("unix:") + socket;

    // Ready once pactl can talk to it; bounded.
    const QDeadlineTimer deadline(10000);
    bool ready = false;
    while (!deadline.hasExpired() && FDaemon.state() == QProcess::Running)
    {
        // The cheap file test comes first, so pactl is not launched before there is a socket to
        // reach.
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
        // FEnvSet is still false here, so this only ends the daemon and leaves the environment
        // alone.
        Stop();
        return false;
    }

    // qgetenv gives an empty array both for an unset and for an empty variable; the flags keep the
    // two apart for Stop.
    FHadPulse = qEnvironmentVariableIsSet("PULSE_SERVER");
    FOldPulse = qgetenv("PULSE_SERVER");
    FHadAlsa = qEnvironmentVariableIsSet("ALSA_CONFIG_PATH");
    FOldAlsa = qgetenv("ALSA_CONFIG_PATH");
    qputenv("PULSE_SERVER", FServer.toUtf8());
    qputenv("ALSA_CONFIG_PATH", (root + QStringLiteral("/asound.conf")).toUtf8());
    FEnvSet = true;
    return true;
}

// A program that cannot start, runs out of time or crashes gives -1. AOutput is filled even when
// the exit code is not zero, but is left untouched on a timeout.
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

std::unique_ptr<TPulseClientProcess> TPrivatePulseAudio::StartClient(const QString& AProgram, const QStringList& AArgs,
                                                                     QString& AError) const
{
    const QString path = QStandardPaths::findExecutable(AProgram);
    if (path.isEmpty())
    {
        AError = AProgram + QStringLiteral(" is not installed (Debian pulseaudio-utils)");
        return nullptr;
    }
    // Everything exec needs is made before the spawn.
    std::vector<QByteArray> argStore{path.toLocal8Bit()};
    for (const QString& a : AArgs)
        argStore.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    // argv points into argStore's buffers, so argStore must be complete by now and outlive the
    // spawn; envp and envStore follow the same rule.
    for (QByteArray& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> envStore{"PULSE_SERVER=" + FServer.toUtf8(), "HOME=" + FDir.path().toUtf8()};
    // Inherited copies of the two names are dropped, so the child finds just one value for each.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "PULSE_SERVER=", 13) != 0 && std::strncmp(*e, "HOME=", 5) != 0)
            envStore.emplace_back(*e);
    std::vector<char*> envp;
    for (QByteArray& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    // The -1 marks let the error path close only what was opened, such as the first pipe when the
    // second fails.
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    // Close-on-exec keeps the parent's pipe ends out of the child. If the child held the write end
    // of its own input, it would not see end of file after CloseInput. The dup2 copies on 0 and 1
    // do not carry the flag.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
    {
        AError = QStringLiteral("pipe: ") + QString::fromLocal8Bit(std::strerror(errno));
        for (int fd : {in[0], in[1], out[0], out[1]})
            if (fd >= 0)
                ::close(fd);
        return nullptr;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // posix_spawn returns the error number instead of setting errno, hence strerror(rc) below.
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    // The child's ends are closed next; a write end kept here would stop readers of out[0] from
    // ever reaching end of file.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (rc != 0)
    {
        ::close(in[1]);
        ::close(out[0]);
        AError = AProgram + QStringLiteral(" did not start: ") + QString::fromLocal8Bit(std::strerror(rc));
        return nullptr;
    }
    // The constructor is private and open to this class as a friend, which std::make_unique is
    // not.
    std::unique_ptr<TPulseClientProcess> p(new TPulseClientProcess);
    p->FPid = pid;
    p->FIn = in[1];
    p->FOut = out[0];
    return p;
}

TPulseClientProcess::~TPulseClientProcess()
{
    Stop();
}

void TPulseClientProcess::CloseInput()
{
    if (FIn >= 0)
        ::close(FIn);
    // Forgetting the number keeps a second call from closing an unrelated descriptor that has
    // since reused it.
    FIn = -1;
}

void TPulseClientProcess::Stop()
{
    CloseInput();
    if (FPid > 0)
    {
        ::kill(FPid, SIGTERM);
        int status = 0;
        bool reaped = false;
        // 100 tries 10 ms apart give the program about a second to obey SIGTERM.
        for (int i = 0; i < 100 && !reaped; ++i)
        {
            // With WNOHANG waitpid returns 0 while the child still runs and its pid once it is
            // reaped.
            reaped = ::waitpid(FPid, &status, WNOHANG) == FPid;
            if (!reaped)
                ::usleep(10000);
        }
        if (!reaped)
        {
            ::kill(FPid, SIGKILL);
            ::waitpid(FPid, &status, 0);
        }
        // Once reaped, the pid may be reused, so a later Stop must not signal it.
        FPid = -1;
    }
    if (FOut >= 0)
        ::close(FOut);
    FOut = -1;
}

void TPrivatePulseAudio::Stop()
{
    // Cleared below, so the destructor's Stop after an earlier one does not restore twice.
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
        // Each wait is bounded, so stopping takes at most about six seconds.
        if (!FDaemon.waitForFinished(3000))
        {
            FDaemon.kill();
            FDaemon.waitForFinished(3000);
        }
    }
}

} // namespace Support

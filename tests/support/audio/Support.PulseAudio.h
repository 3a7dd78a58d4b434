#pragma once
// A private PulseAudio daemon for real-audio tests: started in a folder of the test
// with one null sink per name, reached by the audio layer through ALSA's pulse plugin.
// PULSE_SERVER points at its socket and ALSA_CONFIG_PATH at a test-private ALSA
// configuration that names two PCMs per sink: "qh_<sink>" plays into the sink and
// "qh_<sink>_monitor" records its monitor. The first sink is the default sink and its
// monitor the default source. The environment is restored and the daemon stopped when
// the object goes.
//
// Start says why when the daemon cannot run (no pulseaudio program, no ALSA pulse
// plugin, the daemon refused to start): the test then skips with that reason.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <sys/types.h>

namespace Support {

// A client program left running with pipes to its standard input and output (pacat
// fed by the caller, parec read by it). Its standard error goes to /dev/null. The
// program is killed and reaped when the object goes.
class TPulseClientProcess
{
public:
    ~TPulseClientProcess();
    TPulseClientProcess(const TPulseClientProcess&) = delete;
    TPulseClientProcess& operator=(const TPulseClientProcess&) = delete;

    int InFd() const { return FIn; }   // write end of its standard input
    int OutFd() const { return FOut; } // read end of its standard output
    pid_t Pid() const { return FPid; }
    // Closes its standard input (pacat then ends once it has played what it got).
    void CloseInput();
    // Kills it (SIGTERM, then SIGKILL after a second) and reaps it.
    void Stop();

private:
    friend class TPrivatePulseAudio;
    TPulseClientProcess() = default;
    pid_t FPid = -1;
    int FIn = -1;
    int FOut = -1;
};

class TPrivatePulseAudio
{
public:
    TPrivatePulseAudio() = default;
    ~TPrivatePulseAudio();
    TPrivatePulseAudio(const TPrivatePulseAudio&) = delete;
    TPrivatePulseAudio& operator=(const TPrivatePulseAudio&) = delete;

    bool Start(const QStringList& ASinks, QString& AReason);

    static QString PlaybackPcm(const QString& ASink) { return QStringLiteral("qh_") + ASink; }
    static QString MonitorPcm(const QString& ASink) { return QStringLiteral("qh_") + ASink + QStringLiteral("_monitor"); }
    QString ServerAddress() const { return FServer; }

    // Runs a PulseAudio client program (pactl, paplay, parec ...) against the daemon;
    // its exit code, or -1 when it did not finish within ATimeoutMs.
    int RunClient(const QString& AProgram, const QStringList& AArgs, int ATimeoutMs = 10000,
                  QByteArray* AOutput = nullptr) const;
    // Starts a client program against the daemon and leaves it running; nothing (and
    // AError says why) when it cannot start.
    std::unique_ptr<TPulseClientProcess> StartClient(const QString& AProgram, const QStringList& AArgs,
                                                     QString& AError) const;

private:
    void Stop();

    QTemporaryDir FDir;
    QProcess FDaemon;
    QString FServer;
    bool FEnvSet = false;
    QByteArray FOldPulse, FOldAlsa;
    bool FHadPulse = false, FHadAlsa = false;
};

} // namespace Support

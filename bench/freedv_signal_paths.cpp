// What the FreeDV signal paths cost: our receive path over 60 s of 16 kHz audio
// in 700D, 700E and 1600 against codec2's own freedv_rx on the same signal at
// 8 kHz, timed in the same run, as a ratio of CPU times (goal: 1.5 at most; ours
// adds the 16/8 kHz conversion and the spectrum); and the RADE receive and
// transmit paths as real-time factors on one core (goals: 0.2 and 0.1).
//
// Needs the build's codec2 1.2 with freedv_tx and freedv_rx (scripts/setup),
// espeak-ng and sox; RADE also the RADE library. Each figure is the median of
// five runs.
#include "Service.FreeDVSignalPath.h"
#include "Support.FreeDvSignalTools.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

// Handed to posix_spawn so that the child gets this process's environment.
extern char** environ;

using namespace Service::FreeDVSignalPath;
using namespace Model::FreeDV;
using namespace Support::FreeDvSignal;

namespace {

// An odd count, so the median is one of the measured runs.
constexpr int KRuns = 5;
constexpr double KSeconds = 60.0;

// CPU time of the calling thread alone: waiting and other processes do not count, but neither
// would work that a signal path handed to another thread.
double ThreadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Sorts its own copy, so the caller's order stays. The list must not be empty; five values give
// the third smallest, an even count the upper of the middle two.
double Median(std::vector<double> AValues)
{
    std::sort(AValues.begin(), AValues.end());
    return AValues[AValues.size() / 2];
}

// User and system CPU of one run of a program (arguments as they stand, run in
// AFolder); negative when it failed.
double ChildCpuSeconds(const QString& AProgram, const QStringList& AArgs, const QString& AFolder)
{
    std::vector<std::string> args = {AProgram.toStdString()};
    for (const QString& a : AArgs)
        args.push_back(a.toStdString());
    // The pointers are taken only once args is complete: a later push_back could move the strings
    // and leave them dangling. args must also outlive the posix_spawn call.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 2 is the child's stderr, silenced to keep its messages out of the printed table;
    // its stdout is still ours.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string folder = AFolder.toStdString();
    // Changes the folder in the child only, so the bare file names in AArgs resolve there while
    // this process stays where it is.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = 0;
    // Does no PATH search, so AProgram must be a path. Failure comes back as the return value, not
    // in errno.
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    rusage usage{};
    // wait4 gives the usage of this one child; getrusage(RUSAGE_CHILDREN) would add up all the
    // children waited for so far, earlier runs included. Death by a signal counts as failure, as
    // does a non-zero exit code.
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Appends whole clips, then cuts to the exact length: a clip of 150000 samples is copied seven
// times for 960000 and trimmed. AClip must not be empty, or the loop would never end.
std::vector<std::int16_t> RepeatTo(const std::vector<std::int16_t>& AClip, std::size_t ALength)
{
    std::vector<std::int16_t> out;
    while (out.size() < ALength)
        out.insert(out.end(), AClip.begin(), AClip.end());
    out.resize(ALength);
    return out;
}

// Returns null when the mode's engine does not open, after writing the reason to stderr; callers
// must test for it.
std::unique_ptr<TFreeDvSignalPath> OpenPath(Api::FreeDV::TCodec2ApiLibrary& ACodec2,
                                            Api::FreeDV::TRadeApiLibrary& ARade, TFreeDvMode AMode)
{
    auto p = std::make_unique<TFreeDvSignalPath>(ACodec2, ARade);
    p->FSettings.Mode = AMode;
    p->FTelemetry.ModemRunning = true;
    QString error;
    if (!OpenModeEngine(*p, AMode, error)) {
        std::fprintf(stderr, "%s: %s\n", FreeDvModeInfo(AMode).DisplayName, qPrintable(error));
        return nullptr;
    }
    return p;
}

// CPU seconds of our receive path over the signal, in blocks of 512.
double OurReceiveCpu(Api::FreeDV::TCodec2ApiLibrary& ACodec2, Api::FreeDV::TRadeApiLibrary& ARade, TFreeDvMode AMode,
                     const std::vector<std::int16_t>& ASignal16k, bool& ASynced)
{
    // A new path for each call, opened before the clock starts: no run inherits sync from the one
    // before, and opening the engine is not timed.
    auto p = OpenPath(ACodec2, ARade, AMode);
    if (!p)
        return -1;
    std::vector<std::int16_t> out;
    out.reserve(65536);
    ASynced = false;
    const double t0 = ThreadCpuSeconds();
    // Only whole blocks are fed; a tail shorter than 512 samples is left out.
    for (std::size_t i = 0; i + 512 <= ASignal16k.size(); i += 512) {
        IngestRxPcm16kSamples(*p, std::span(ASignal16k).subspan(i, 512), 512, out);
        // Stays true once any block has reported sync, even if sync is lost later. It is reset on
        // each call, so after several runs the caller sees the last run's answer.
        ASynced |= p->FTelemetry.SyncLocked;
        // Nothing here plays the decoded speech, so the FIFO is emptied whenever it holds more
        // than 32000 samples.
        if (p->FSpeakerFifo.Count() > 32000)
            p->FSpeakerFifo.Clear();
    }
    return ThreadCpuSeconds() - t0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString tx = Codec2Program("freedv_tx"), rx = Codec2Program("freedv_rx");
    QTemporaryDir dir;
    QString why;
    const auto speech16k = CqSpeech16k(dir.path(), why);
    if (speech16k.empty()) {
        std::fprintf(stderr, "no speech: %s\n", qPrintable(why));
        return 1;
    }
    // Has to follow CqSpeech16k, which is what leaves cq8.raw in the folder.
    const auto speech8k = ReadRaw(dir.filePath(QStringLiteral("cq8.raw")));
    const auto long16k = RepeatTo(speech16k, std::size_t(KSeconds * 16000));
    const auto long8k = RepeatTo(speech8k, std::size_t(KSeconds * 8000));
    WriteRaw(dir.filePath(QStringLiteral("long8.raw")), long8k);

    Api::FreeDV::TCodec2ApiLibrary codec2(Codec2Dir(), "/nonexistent");
#ifdef QH_RADE_LIBRARY_DIR
    Api::FreeDV::TRadeApiLibrary rade(QH_RADE_LIBRARY_DIR, "/nonexistent");
#else
    Api::FreeDV::TRadeApiLibrary rade("", "/nonexistent");
#endif

    std::printf("| Mode | ours, CPU s | freedv_rx, CPU s | ratio (goal <= 1.5) |\n|---|---|---|---|\n");
    if (tx.isEmpty() || rx.isEmpty()) {
        std::printf("| (codec2's freedv_tx and freedv_rx are not built: run scripts/setup) | | | |\n");
    } else {
        for (const TFreeDvMode mode : {fdvMode700D, fdvMode700E, fdvMode1600}) {
            const QString name = QLatin1String(FreeDvModeInfo(mode).DisplayName);
            // freedv_tx makes the 8 kHz signal once per mode and sox resamples it for our path, so
            // both receivers decode the same transmission. The files are overwritten by the next
            // mode.
            if (!Support::PeerTools::RunTool(tx, {name, QStringLiteral("long8.raw"), QStringLiteral("tx8.raw")}, dir.path()) ||
                !SoxConvertRaw(dir.path(), QStringLiteral("tx8.raw"), 8000, QStringLiteral("tx16.raw"), 16000)) {
                std::printf("| %s | freedv_tx or sox failed | | |\n", qPrintable(name));
                continue;
            }
            const auto signal16k = ReadRaw(dir.filePath(QStringLiteral("tx16.raw")));
            std::vector<double> ours, theirs;
            bool synced = false;
            // The two receivers take turns, so a drift in the machine's speed falls on both rather
            // than on one.
            for (int r = 0; r < KRuns; ++r) {
                ours.push_back(OurReceiveCpu(codec2, rade, mode, signal16k, synced));
                // This figure covers the whole process, with its start and its file reading and
                // writing, whereas ours covers the receive loop only.
                theirs.push_back(ChildCpuSeconds(rx, {name, QStringLiteral("tx8.raw"), QStringLiteral("out8.raw")},
                                                 dir.path()));
            }
            // Medians of 0.9 s and 0.6 s give a ratio of 1.50. When freedv_rx has no usable time,
            // the ratio is printed as 0.00.
            const double o = Median(ours), t = Median(theirs);
            std::printf("| %s | %.3f%s | %.3f | %.2f |\n", qPrintable(name), o, synced ? "" : " (no sync)", t,
                        t > 0 ? o / t : 0.0);
        }
    }

    std::printf("\n| RADE V1 path | CPU s for %.0f s | real-time factor | goal |\n|---|---|---|---|\n", KSeconds);
    // One path serves all the transmit runs, so each later run starts from the state that the
    // closing call of the previous run left.
    auto radeTx = OpenPath(codec2, rade, fdvModeRadeV1);
    if (!radeTx) {
        std::printf("| (no RADE library) | | | |\n");
        return 0;
    }
    std::vector<double> txCpu;
    std::vector<std::int16_t> modem16k, block;
    block.reserve(65536);
    for (int r = 0; r < KRuns; ++r) {
        const double t0 = ThreadCpuSeconds();
        for (std::size_t i = 0; i < long16k.size(); i += 512) {
            ModulateSpeech16kChunk(*radeTx, std::span(long16k).subspan(i, std::min<std::size_t>(512, long16k.size() - i)),
                                   false, block);
            // The first run's output becomes the input of the receive test below; the block is
            // appended whole, which relies on each call leaving only its own output in it.
            if (r == 0)
                modem16k.insert(modem16k.end(), block.begin(), block.end());
        }
        // An empty chunk with the flag set ends the over. It is timed too, and its output belongs
        // to the signal.
        ModulateSpeech16kChunk(*radeTx, {}, true, block);
        txCpu.push_back(ThreadCpuSeconds() - t0);
        if (r == 0)
            modem16k.insert(modem16k.end(), block.begin(), block.end());
    }
    std::vector<double> rxCpu;
    bool synced = false;
    for (int r = 0; r < KRuns; ++r)
        rxCpu.push_back(OurReceiveCpu(codec2, rade, fdvModeRadeV1, modem16k, synced));
    // The receive factor is taken over the modem signal's own length, which need not equal that of
    // the speech; transmit is divided by KSeconds, the exact length of its input.
    const double rxSeconds = double(modem16k.size()) / 16000.0;
    std::printf("| receive | %.3f%s | %.3f | 0.2 |\n", Median(rxCpu), synced ? "" : " (no sync)",
                Median(rxCpu) / rxSeconds);
    std::printf("| transmit | %.3f | %.3f | 0.1 |\n", Median(txCpu), Median(txCpu) / KSeconds);
    return 0;
}

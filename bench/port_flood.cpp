// A peer that floods the CAT link with bytes that never end a reply, for 30 s over a
// pseudo-terminal and 30 s over loopback TCP, while the main thread takes the engine's
// queued events only once a second. Prints what the flood cost (peak memory, CPU time,
// the largest receive buffer, queued events and log line) and whether the engine
// answers the radio right after; exits 1 when a bound was broken.
//
//   bench_port_flood [seconds per link]
#include "OmniRig.h"
#include "Support.FloodPeer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace {

using namespace OmniRig;
using namespace std::chrono_literals;
using Support::TFloodPeer;
using TClock = std::chrono::steady_clock;

// Measures whether the engine keeps its receive side within bounds under a flood and recovers
// afterwards. main calls RunLink once for each link type. A run writes a rig definition and
// settings into a temporary folder, connects an engine to the peer and waits for a first valid
// frequency. It then samples buffer and queue sizes while the peer floods, stops the flood and
// waits for new answers. Buffer, queue, log line and recovery decide the result; CPU time and
// memory growth are only printed.
const char KDefinition[] = "[pmFreqA]\r\nCommand=(FA...........;)\r\nValue=2|11|vfText|1|0\r\nReplyLength=0\r\n\r\n"
                           "[STATUS1]\r\nCommand=(FA;)\r\nReplyEnd=(;)\r\nValidate=(FA...........;)\r\n"
                           "Value1=2|11|vfText|1|0|pmFreqA\r\n";

// Reads the kernel's high-water mark, which does not fall when memory is freed. The second link's
// growth therefore counts only what exceeds the peak left by the first. Gives -1 when the line is
// not found.
long PeakRssKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// User plus system time of the whole process, all threads together, so work the peer does inside
// this process is counted too.
double CpuSeconds()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

bool WriteFile(const QString& APath, const QByteArray& AData)
{
    QFile f(APath);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(AData) == AData.size();
}

// Tests the predicate before the deadline, so a condition that already holds succeeds even with a
// zero timeout. Events queued for the main thread are delivered here between the tests.
template <typename TPred> bool PumpUntil(TPred APred, std::chrono::milliseconds ATimeout)
{
    const auto end = TClock::now() + ATimeout;
    while (!APred()) {
        if (TClock::now() >= end)
            return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

bool RunLink(TFloodPeer::TLink ALink, int ASeconds)
{
    const char* name = ALink == TFloodPeer::TLink::Pty ? "pty" : "tcp";
    TFloodPeer peer(ALink);
    QTemporaryDir dir;
    const QString rigs = dir.path() + QStringLiteral("/Rigs");
    const QString settings = dir.path() + QStringLiteral("/OmniRig.ini");
    // The checks run left to right and stop at the first failure, so the folder exists before the
    // definition is written into it. RigType=Flood matches the name of Flood.ini.
    if (peer.Endpoint().empty() || !QDir().mkpath(rigs) ||
        !WriteFile(rigs + QStringLiteral("/Flood.ini"), KDefinition) ||
        !WriteFile(settings, QStringLiteral("[RIG1]\nRigType=Flood\nCustomPortName=%1\nPollMs=50\nTimeoutMs=200\n")
                                 .arg(QString::fromStdString(peer.Endpoint()))
                                 .toUtf8())) {
        std::printf("%s: cannot set up the link\n", name);
        return false;
    }

    // The log callback holds references to these three. Declared before the engine, they are
    // destroyed after it.
    std::mutex lock;
    qsizetype longestLine = 0;
    std::uint64_t lines = 0;
    TOmniRig engine;
    engine.SetEventDispatch(edMainThread);
    engine.SetRigsFolder(rigs);
    engine.SetSettingsFile(settings);
    engine.SetOnLog([&](TOmniRig*, const QString& ALine) {
        std::lock_guard<std::mutex> g(lock);
        ++lines;
        longestLine = std::max(longestLine, ALine.size());
    });
    engine.LoadRigDefinitions();
    engine.LoadSettings();
    engine.SetTimerIntervalMs(20);
    engine.SetActive(true);
    // Proves the whole poll path before the flood: a reply FA00014074000; has its eleven digits at
    // offset 2, which give 14074000. A failure later on can then be put down to the flood.
    if (!PumpUntil([&] { return engine.Rig1()->FreqA64() == 14074000; }, 5000ms)) {
        std::printf("%s: the rig did not answer before the flood\n", name);
        return false;
    }

    TAlCommPort& port = engine.Rig1()->ComPort();
    // Both baselines are taken after start-up, so loading and connecting stay out of the figures.
    const long rssBefore = PeakRssKb();
    const double cpuBefore = CpuSeconds();
    qsizetype maxBuffer = 0;
    int maxQueued = 0;
    peer.SetFlooding(true);
    const auto start = TClock::now();
    auto nextPump = start + 1s;
    while (TClock::now() - start < std::chrono::seconds(ASeconds)) {
        // Sampled about once a millisecond; a peak that rises and falls between two samples is not
        // seen.
        maxBuffer = std::max(maxBuffer, port.RxBuffer().size());
        maxQueued = std::max(maxQueued, engine.QueuedEventCount());
        if (TClock::now() >= nextPump) { // a main thread that is mostly busy
            QCoreApplication::processEvents();
            // Advances from the planned time, not from now, so a late pump does not shift the ones
            // after it.
            nextPump += 1s;
        }
        std::this_thread::sleep_for(1ms);
    }
    peer.SetFlooding(false);
    // Read as soon as the flood stops, which keeps the recovery below out of the CPU figure.
    const double cpu = CpuSeconds() - cpuBefore;
    const std::uint64_t written = peer.Written();

    const auto answeredAt = peer.Answered();
    const auto stopped = TClock::now();
    // Needs at least four answers beyond the count taken after the flood: from 120 it waits for
    // 124. The rig must also be on line at that moment.
    const bool answers =
        PumpUntil([&] { return peer.Answered() > answeredAt + 3 && engine.Rig1()->Status() == stOnLine; }, 5000ms);
    const double answerMs = std::chrono::duration<double, std::milli>(TClock::now() - stopped).count();
    // Stops the engine first, then delivers what is still queued, and only then removes the
    // callback, so closing log lines are counted as well.
    engine.SetActive(false);
    QCoreApplication::processEvents();
    engine.SetOnLog({});

    const long rssGrowth = PeakRssKb() - rssBefore;
    const bool ok = answers && maxBuffer <= port.RxBufferLimit() && maxQueued <= TOmniRig::KMaxQueuedEvents + 3 &&
                    longestLine <= TOmniRigLogFile::MaxLineLength;
    std::lock_guard<std::mutex> g(lock);
    std::printf("%s: %d s, %.1f MB written (%.1f MB/s), CPU %.2f s, peak RSS +%ld KB, buffer max %lld of %d, "
                "queued max %d, %llu log lines (longest %lld), answers again %s after %.0f ms: %s\n",
                name, ASeconds, double(written) / 1e6, double(written) / 1e6 / ASeconds, cpu, rssGrowth,
                static_cast<long long>(maxBuffer), port.RxBufferLimit(), maxQueued,
                static_cast<unsigned long long>(lines), static_cast<long long>(longestLine), answers ? "yes" : "no",
                answerMs, ok ? "ok" : "BOUND BROKEN");
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // atoi gives 0 for text that is no number, and the lower limit turns that into a run of one
    // second.
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    bool ok = RunLink(TFloodPeer::TLink::Pty, seconds);
    // RunLink stands left of && so that the TCP run takes place even when the pty run has failed.
    ok = RunLink(TFloodPeer::TLink::Tcp, seconds) && ok;
    return ok ? 0 : 1;
}

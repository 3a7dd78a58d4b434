// Keying edges of the CW modem on its own keying port with every core busy: a
// minute of PARIS at 20 WPM keyed through lines that stamp each change on
// CLOCK_MONOTONIC (the real port's line call sits at the same place), each edge
// compared with its deadline from the text's element times.
// Goal: p99 edge error at most 1 ms.
//
//   bench_cw_keying_edges [--seconds S] [--wpm W] [--idle]
//   --idle leaves the cores idle instead of one spinning thread per core.
#include "Service.CWModem.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <time.h>

using namespace Service::CWModem;

namespace {

// Queues a run of PARIS words in the modem and measures how far its key edges stray from their
// computed times. The modem drives TStampedLines, which appends a time and level to the shared
// TLog for each change of the key line. Once transmission ends or a time limit passes, main stops
// the load threads and walks the log beside the durations from BuildKeyTiming. Percentile then
// condenses the errors into the printed figures.
std::int64_t NowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

struct TLog
{
    std::mutex Lock;
    std::vector<std::pair<std::int64_t, bool>> Key;
};

struct TStampedLines : ISerialKeyLines
{
    TLog& Log;
    explicit TStampedLines(TLog& ALog) : Log(ALog) {}
    bool Open(const QString&) override { return true; }
    void SetLine(Model::ModesCW::TCwSerialLine ALine, bool AHigh) override
    {
        // The time is taken before the filter and the lock, so waiting for the mutex cannot
        // inflate it.
        const std::int64_t t = NowNs();
        // RTS carries the key and DTR the PTT in the settings made in main. A logged PTT change
        // would shift the edge indices against the timing list.
        if (ALine != Model::ModesCW::cslRts)
            return;
        std::lock_guard g(Log.Lock);
        Log.Key.emplace_back(t, AHigh);
    }
    void Close() override {}
};

// Takes its own copy because nth_element reorders it. The rank is rounded to the nearest index:
// for 101 values and 0.99 it is int(99.0 + 0.5) = 99.
double Percentile(std::vector<double> A, double AP)
{
    if (A.empty())
        return 0;
    const std::size_t k = std::min(A.size() - 1, std::size_t(AP * double(A.size() - 1) + 0.5));
    std::nth_element(A.begin(), A.begin() + long(k), A.end());
    return A[k];
}

} // namespace

int main(int argc, char** argv)
{
    int seconds = 60;
    int wpm = 20;
    bool idle = false;
    for (int i = 1; i < argc; ++i) {
        // A value option given as the last argument is ignored. Text that atoi cannot read counts
        // as 0 and is raised to the minimum of 5.
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::max(5, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--wpm") == 0 && i + 1 < argc)
            wpm = std::clamp(std::atoi(argv[++i]), 5, 60);
        else if (std::strcmp(argv[i], "--idle") == 0)
            idle = true;
    }
    // PARIS is 50 dot units: one word lasts 60 / wpm seconds.
    QString text;
    // Multiplying first keeps the integer division useful: 60 * 20 / 60 is 20 words, while 5 s at
    // 5 WPM gives 0 and is raised to 1.
    for (int words = std::max(1, seconds * wpm / 60); words > 0; --words)
        text += QStringLiteral("PARIS ");
    text = text.trimmed();

    std::atomic<bool> stop{false};
    std::vector<std::thread> load;
    if (!idle)
        for (unsigned c = 0; c < std::max(1u, std::thread::hardware_concurrency()); ++c)
            load.emplace_back([&stop] {
                // volatile makes the compiler keep the loads and stores, so the loop really
                // occupies a core.
                volatile std::uint64_t x = 0;
                while (!stop.load(std::memory_order_relaxed))
                    x = x + 1;
            });

    // Declared before the modem so that it is destroyed after it; the lines object holds a
    // reference to it.
    TLog log;
    TCwModemService modem(nullptr, [&log] { return std::make_unique<TStampedLines>(log); });
    modem.SynchronousCallbacks = true;
    Model::ModesCW::TCwSettings s = modem.GetSettings();
    s.TxMethod = Model::ModesCW::ctmSerialDtrRts;
    s.TxWpm = wpm;
    s.SerialPortName = QStringLiteral("/dev/ttyUSB0");
    s.SerialKeyLine = Model::ModesCW::cslRts;
    s.SerialPttLine = Model::ModesCW::cslDtr;
    s.PttLeadInMs = 20;
    s.PttTailMs = 20;
    s.SidetoneVolumePct = 0;
    modem.ApplySettings(s);
    modem.EnqueueTxText(text);
    // Gives the transmission time to start, since the loop below ends as soon as IsTransmitting()
    // is false.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Limits the wait if transmission never ends: 210 s for the default 60 s.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds * 3 + 30);
    while (modem.IsTransmitting() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop = true;
    for (std::thread& t : load)
        t.join();

    const auto timing = Model::ModesCW::BuildKeyTiming(text, wpm, 0, 50);
    std::lock_guard g(log.Lock);
    // N durations lie between N + 1 edges, so the loop below needs that many log entries.
    if (log.Key.size() < timing.size() + 1) {
        std::printf("only %zu of %zu edges were keyed\n", log.Key.size(), timing.size() + 1);
        return 1;
    }
    std::vector<double> errors;
    const std::int64_t t0 = log.Key.front().first;
    double due = 0;
    // Deadlines are summed from the first edge, not from the previous one, so drift shows up in
    // the later errors. With a first duration of 60 ms, an edge stamped 60.4 ms after t0 has an
    // error of 0.4 ms. Edge 0 is the reference and always scores 0.
    for (std::size_t i = 0; i <= timing.size(); ++i) {
        errors.push_back(std::abs(double(log.Key[i].first - t0) / 1e6 - due));
        if (i < timing.size())
            due += timing[i].DurationMs;
    }
    const double p99 = Percentile(errors, 0.99);
    if (std::getenv("QH_CW_EDGES_SHOW"))
        for (std::size_t i = 0; i < errors.size(); ++i)
            if (errors[i] > 1.0)
                std::printf("  edge %zu late by %.3f ms\n", i, errors[i]);
    std::printf("%zu edges over %.1f s of PARIS at %d WPM, %s\n", errors.size(), due / 1000, wpm,
                idle ? "cores idle" : "one spinning thread per core");
    std::printf("edge error p50 %.3f ms, p99 %.3f ms, max %.3f ms; last edge %.3f ms\n", Percentile(errors, 0.5),
                p99, *std::max_element(errors.begin(), errors.end()), errors.back());
    std::printf("goal p99 <= 1 ms: %s\n", p99 <= 1.0 ? "met" : "NOT met");
    // A missed goal is only printed; the exit code reports failure just for missing edges.
    return 0;
}

#pragma once
// CPU time and voluntary context switches (wake-ups) of this process's threads,
// leaving out threads named by their ids (the in-process fake transceiver), read
// from /proc/self/task. For benchmarks that count the cost of idle polling.
#include <algorithm>
#include <cstdint>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <set>
#include <string>

namespace Bench {

inline std::set<int> ThreadIds()
{
    std::set<int> out;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.')
                out.insert(std::stoi(e->d_name));
        ::closedir(d);
    }
    return out;
}

struct TThreadCost
{
    std::uint64_t CpuNs = 0;
    std::uint64_t Wakeups = 0;
};

// Summed over the threads alive now, except AExcluded.
inline TThreadCost ThreadCost(const std::set<int>& AExcluded)
{
    TThreadCost c;
    for (int tid : ThreadIds()) {
        if (AExcluded.count(tid))
            continue;
        const std::string dir = "/proc/self/task/" + std::to_string(tid);
        std::ifstream sched(dir + "/schedstat");
        std::uint64_t ns = 0;
        if (sched >> ns)
            c.CpuNs += ns;
        std::ifstream status(dir + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                c.Wakeups += std::stoull(line.substr(line.find(':') + 1));
    }
    return c;
}

// The threads that appeared between two ThreadIds() calls.
inline std::set<int> NewThreads(const std::set<int>& ABefore, const std::set<int>& AAfter)
{
    std::set<int> out;
    for (int t : AAfter)
        if (!ABefore.count(t))
            out.insert(t);
    return out;
}

// CPU seconds the calling thread has used.
inline double CallingThreadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The least CPU time of ARuns runs of AWork on the calling thread (the runs the
// machine disturbed least).
inline double BestCpuSecondsOf(int ARuns, const std::function<void()>& AWork)
{
    double best = 1e99;
    for (int r = 0; r < ARuns; ++r) {
        const double t0 = CallingThreadCpuSeconds();
        AWork();
        best = std::min(best, CallingThreadCpuSeconds() - t0);
    }
    return best;
}

} // namespace Bench

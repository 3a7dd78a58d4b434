#pragma once
// What the USB receiver drivers' tests share: a stepping clock, a sink that counts
// its calls (and those made under the driver's lock) and keeps the first pair of the
// last block, and a look into a stand-in library's call log.
#include "Base.Clock.h"
#include "Service.SdrUsbDrivers.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace SdrTest {

struct TTestClock
{
    std::atomic<std::uint64_t> Now{1000};
    Base::Clock::TMsClock Fn()
    {
        return [this] { return Now.load(); };
    }
};

struct TSinkProbe
{
    std::atomic<int> Calls{0};
    std::atomic<int> UnderLock{0};
    std::atomic<int> Pairs{0};
    std::atomic<float> I0{0}, Q0{0};
    std::atomic<const float*> Buffer{nullptr};
    // Set by the test while a stream of an earlier open may still call the sink.
    std::atomic<const Service::SdrUsbDrivers::TSdrUsbDriverBase*> Driver{nullptr};
    Service::SdrUsbDrivers::TSdrIqPushProc Sink()
    {
        return [this](const float* AIq, int APairs) {
            const Service::SdrUsbDrivers::TSdrUsbDriverBase* d = Driver.load();
            if (d && d->IsLockHeldByCallingThread())
                ++UnderLock;
            Pairs = APairs;
            I0 = AIq[0];
            Q0 = AIq[1];
            Buffer = AIq;
            ++Calls;
        };
    }
};

inline bool Contains(const std::vector<std::string>& ALog, const std::string& ALine)
{
    return std::find(ALog.begin(), ALog.end(), ALine) != ALog.end();
}

// The stand-in librtlsdr builds of tests/support/fakesdr.
inline const std::string kFakeDir = QH_FAKE_RTLSDR_FULL_DIR;
inline const std::string kFakeNoBiasDir = QH_FAKE_RTLSDR_NOBIASTEE_DIR;
inline const std::string kFakeNoReadDir = QH_FAKE_RTLSDR_NOREADASYNC_DIR;

} // namespace SdrTest

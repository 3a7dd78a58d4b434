#pragma once
// Shared helpers of the engine tests: small rig definitions for the fake transceiver's
// text styles, files, a wait for states that raise no event, a clock the test can move
// ahead, the number of threads of this process, and a recorder of engine events.
#include "OmniRig.h"
#include "OmniRig.TestBasics.h"
#include "Support.Threads.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace EngineTest {

using namespace std::chrono_literals;

// Kenwood style: 11 frequency digits, replies framed by their end byte.
inline const char* KKenwoodDef =
    "; test definition\r\n"
    "[INIT1]\r\nCommand=(AI0;)\r\nReplyLength=0\r\n\r\n"
    "[pmFreqA]\r\nCommand=(FA...........;)\r\nValue=2|11|vfText|1|0\r\nReplyLength=0\r\n\r\n"
    "[STATUS1]\r\nCommand=(FA;)\r\nReplyEnd=(;)\r\nValidate=(FA...........;)\r\n"
    "Value1=2|11|vfText|1|0|pmFreqA\r\n";
// Yaesu style: 9 frequency digits, replies framed by their length.
inline const char* KYaesuDef = "[pmFreqA]\nCommand=(FA.........;)\nValue=2|9|vfText|1|0\nReplyLength=0\n\n"
                               "[STATUS1]\nCommand=(FA;)\nReplyLength=12\nValidate=(FA.........;)\n"
                               "Value1=2|9|vfText|1|0|pmFreqA\n";

inline bool WriteFile(const QString& APath, const QByteArray& AData)
{
    QDir().mkpath(QFileInfo(APath).absolutePath());
    QFile f(APath);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(AData) == AData.size();
}

inline QByteArray ReadFile(const QString& APath)
{
    QFile f(APath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

using OmniRigTest::WaitUntil;

using Support::ThreadCount;

// Steady time plus an offset the test adds to, so waits such as the reopen back-off
// can be passed at once while everything else keeps running in real time.
struct TOffsetClock
{
    std::atomic<std::uint64_t> Offset{0};
    OmniRig::TTickClock Fn()
    {
        return [this] {
            const auto now = std::chrono::steady_clock::now().time_since_epoch();
            return std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()) + Offset.load();
        };
    }
};

class TEventLog
{
public:
    void Attach(OmniRig::TOmniRig& AEngine)
    {
        AEngine.SetOnLog([this](OmniRig::TOmniRig*, const QString& M) { Add(FLog, M); });
        AEngine.SetOnStatusChange([this](OmniRig::TOmniRig*, int N) { Add(FStatus, N); });
        AEngine.SetOnRigTypeChange([this](OmniRig::TOmniRig*, int N) { Add(FType, N); });
        AEngine.SetOnParamsChange([this](OmniRig::TOmniRig*, int N, std::uint32_t) { Add(FParams, N); });
    }
    static void Detach(OmniRig::TOmniRig& AEngine)
    {
        AEngine.SetOnLog({});
        AEngine.SetOnStatusChange({});
        AEngine.SetOnRigTypeChange({});
        AEngine.SetOnParamsChange({});
    }
    QStringList Log()
    {
        std::lock_guard<std::mutex> g(FLock);
        return FLog;
    }
    bool HasLine(const QString& APart)
    {
        for (const QString& l : Log())
            if (l.contains(APart))
                return true;
        return false;
    }
    int Params(int ARig)
    {
        std::lock_guard<std::mutex> g(FLock);
        return int(std::count(FParams.begin(), FParams.end(), ARig));
    }
    int Types(int ARig)
    {
        std::lock_guard<std::mutex> g(FLock);
        return int(std::count(FType.begin(), FType.end(), ARig));
    }

private:
    template <typename T, typename V> void Add(T& AList, const V& AValue)
    {
        std::lock_guard<std::mutex> g(FLock);
        AList.push_back(AValue);
    }
    std::mutex FLock;
    QStringList FLog;
    std::vector<int> FStatus, FType, FParams;
};

} // namespace EngineTest

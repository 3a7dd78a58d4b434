#pragma once
// Shared pieces of the rig-slot tests: rig definitions written to a temporary file and
// parsed by the real parser, and a recorder of everything a rig raises, with bounded
// waits for events that arrive on the port's thread.
#include "OmniRig.RigCmds.h"
#include "OmniRig.RigObj.h"
#include "OmniRig.TestBasics.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace RigTest {

using namespace std::chrono_literals;
using OmniRig::TBytes;

using OmniRigTest::B;

inline TBytes H(const char* AHex)
{
    return QByteArray::fromHex(AHex);
}

// "(" + an AWidth-character pattern of don't-care dots with the given characters at
// their positions + ")": a text mask of the reply layout.
inline std::string Pattern(int AWidth, std::initializer_list<std::pair<int, char>> AChars)
{
    std::string p(std::size_t(AWidth), '.');
    for (const auto& [pos, c] : AChars)
        p[std::size_t(pos)] = c;
    return "(" + p + ")";
}

// A Kenwood-style definition for the fake transceiver's text CAT. The IF reply is 38
// bytes: frequency at 2 (11 digits), RIT offset at 18 (5), RIT 23, XIT 24, TX 28,
// mode 29, receive VFO 30, split 32, ";" at 37.
inline std::string KenwoodIni()
{
    std::string s = R"(
[INIT1]
Command=(ID;)
ReplyEnd=(;)
Validate=(ID...;)

[INIT2]
Command=(AI0;)

[pmFreqA]
Command=(FA...........;)
Value=2|11|vfText|1|0

[pmFreqB]
Command=(FB...........;)
Value=2|11|vfText|1|0

[pmVfoAA]
Command=(FR0;FT0;)
[pmVfoAB]
Command=(FR0;FT1;)
[pmVfoBA]
Command=(FR1;FT0;)
[pmVfoBB]
Command=(FR1;FT1;)

[pmSplitOn]
;not supported

[pmRitOn]
Command=(RT1;)
[pmRitOff]
Command=(RT0;)
[pmXitOff]
Command=(XT0;)
[pmRit0]
Command=(RC;)

[pmRx]
Command=(RX;)
[pmTx]
Command=(TX;)

[pmCW_U]
Command=(MD3;)
[pmSSB_U]
Command=(MD2;)
[pmSSB_L]
Command=(MD1;)

[STATUS1]
Command=(IF;)
ReplyEnd=(;)
Validate=)" + Pattern(38, {{0, 'I'}, {1, 'F'}, {37, ';'}}) +
                    R"(
Value1=2|11|vfText|1|0|pmFreq
Value2=18|5|vfText|1|0|pmRitOffset
Flag1=)" + Pattern(38, {{23, '0'}}) +
                    R"(|pmRitOff
Flag2=)" + Pattern(38, {{23, '1'}}) +
                    R"(|pmRitOn
Flag3=)" + Pattern(38, {{24, '0'}}) +
                    R"(|pmXitOff
Flag4=)" + Pattern(38, {{24, '1'}}) +
                    R"(|pmXitOn
Flag5=)" + Pattern(38, {{28, '0'}}) +
                    R"(|pmRx
Flag6=)" + Pattern(38, {{28, '1'}}) +
                    R"(|pmTx
Flag7=)" + Pattern(38, {{29, '1'}}) +
                    R"(|pmSSB_L
Flag8=)" + Pattern(38, {{29, '2'}}) +
                    R"(|pmSSB_U
Flag9=)" + Pattern(38, {{29, '3'}}) +
                    R"(|pmCW_U
Flag10=)" + Pattern(38, {{30, '0'}, {32, '0'}}) +
                    R"(|pmVfoAA
Flag11=)" + Pattern(38, {{30, '0'}, {32, '1'}}) +
                    R"(|pmVfoAB
Flag12=)" + Pattern(38, {{30, '1'}, {32, '0'}}) +
                    R"(|pmVfoBB
Flag13=)" + Pattern(38, {{30, '1'}, {32, '1'}}) +
                    R"(|pmVfoBA

[STATUS2]
Command=(FA;)
ReplyEnd=(;)
Validate=(FA...........;)
Value1=2|11|vfText|1|0|pmFreqA

[STATUS3]
Command=(FB;)
ReplyEnd=(;)
Validate=(FB...........;)
Value1=2|11|vfText|1|0|pmFreqB
)";
    return s;
}

// A parsed definition kept with its temporary file's folder.
class TDefinition
{
public:
    explicit TDefinition(const std::string& AIniText, const QString& ARigType = QStringLiteral("TestRig"))
    {
        const QString path = FDir.filePath(ARigType + QStringLiteral(".ini"));
        QFile f(path);
        if (f.open(QIODevice::WriteOnly)) {
            f.write(AIniText.data(), qint64(AIniText.size()));
            f.close();
        }
        auto cmds = std::make_shared<OmniRig::TRigCommands>();
        cmds->FromIni(path);
        FCommands = cmds;
    }
    std::shared_ptr<const OmniRig::TRigCommands> Get() const { return FCommands; }
    // For commands the parser would refuse; change it only while no other thread reads it.
    OmniRig::TRigCommands* Mutable() { return FCommands.get(); }
    QStringList Log() const { return FCommands->FLog; }

private:
    QTemporaryDir FDir;
    std::shared_ptr<OmniRig::TRigCommands> FCommands;
};

struct TCustomReply
{
    TBytes Command;
    TBytes Reply;
    std::int64_t Tag = 0;
};

// Records what a rig raises; events may arrive on the port's thread.
class TRigRecorder
{
public:
    TRigRecorder() = default;
    explicit TRigRecorder(OmniRig::TCustomRig& ARig) { Attach(ARig); }
    // The recorder must outlive the rig, or the rig's events must be cleared first.
    void Attach(OmniRig::TCustomRig& ARig)
    {
        ARig.SetOnLog([this](int, const QString& AMsg) { Add([&] { FLog.push_back(AMsg); }); });
        ARig.SetOnStatusChanged([this](int) { Add([&] { ++FStatusEvents; }); });
        ARig.SetOnRigTypeChanged([this](int) { Add([&] { ++FTypeEvents; }); });
        ARig.SetOnParamsChanged([this](int, std::uint32_t AParams) { Add([&] { FParams.push_back(AParams); }); });
        ARig.SetOnCustomReply([this](int, const TBytes& C, const TBytes& R, std::int64_t T) {
            Add([&] { FCustom.push_back({C, R, T}); });
        });
    }

    // A copy that shares no container with the recording (which the port thread grows).
    QStringList Log() const
    {
        std::lock_guard<std::mutex> g(FLock);
        QStringList out;
        out.reserve(qsizetype(FLog.size()));
        for (const QString& l : FLog)
            out.append(l);
        return out;
    }
    int StatusEvents() const
    {
        std::lock_guard<std::mutex> g(FLock);
        return FStatusEvents;
    }
    int TypeEvents() const
    {
        std::lock_guard<std::mutex> g(FLock);
        return FTypeEvents;
    }
    std::vector<std::uint32_t> Params() const
    {
        std::lock_guard<std::mutex> g(FLock);
        return FParams;
    }
    std::vector<TCustomReply> Custom() const
    {
        std::lock_guard<std::mutex> g(FLock);
        return FCustom;
    }
    bool HasLine(const QString& ALine) const
    {
        std::lock_guard<std::mutex> g(FLock);
        return std::find(FLog.begin(), FLog.end(), ALine) != FLog.end();
    }
    int CountLines(const QString& APart) const
    {
        std::lock_guard<std::mutex> g(FLock);
        int n = 0;
        for (const QString& l : FLog)
            n += l.contains(APart) ? 1 : 0;
        return n;
    }
    void ClearLog()
    {
        std::lock_guard<std::mutex> g(FLock);
        FLog.clear();
    }

private:
    template <typename F> void Add(F&& AChange)
    {
        std::lock_guard<std::mutex> g(FLock);
        AChange();
    }

    mutable std::mutex FLock;
    std::vector<QString> FLog;
    int FStatusEvents = 0;
    int FTypeEvents = 0;
    std::vector<std::uint32_t> FParams;
    std::vector<TCustomReply> FCustom;
};

inline std::uint32_t Mask(std::initializer_list<OmniRig::TRigParam> AParams)
{
    return OmniRig::TRigParamSet(AParams).ToInt();
}

} // namespace RigTest

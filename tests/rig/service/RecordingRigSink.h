#pragma once
// A command sink that records, one line each, what the engine would be asked to
// do: "W pmFreqA=7074000", "V pmVfoB", "T FA00007074000;" (text), "H FE FE ..."
// (bytes), "RIT pmRitOn", "RITOFS -1250", "CLEARRIT", "TX pmTx", "XIT pmXitOn", "SPLIT pmSplitOn",
// "SPLITMODE rx tx", "SIMPLEX f"; and, through Pauser(), "P 90" for a pause.
#include "Service.RigControl.Writers.h"

#include <functional>
#include <string>
#include <vector>

namespace RigTest {

class TRecordingSink final : public Service::RigControl::IRigCommandSink
{
public:
    std::uint32_t Readable = 0;
    std::uint32_t Writable = 0;
    bool CivSelected = false;
    std::vector<std::string> Log;

    static std::string Name(OmniRig::TRigParam AParam)
    {
        return OmniRig::TRigCommands::ParamToStr(AParam).toStdString();
    }

    std::uint32_t ReadableMask() const override { return Readable; }
    std::uint32_t WritableMask() const override { return Writable; }
    bool UsesCivSelectedVfoFrequency() const override { return CivSelected; }
    void WriteParam(OmniRig::TRigParam AParam, std::int64_t AValue) override
    {
        Log.push_back("W " + Name(AParam) + "=" + std::to_string(AValue));
    }
    void ForceVfo(OmniRig::TRigParam AParam) override { Log.push_back("V " + Name(AParam)); }
    void SendCustom(const QByteArray& ACommand, std::int32_t ALen, const QByteArray& AEnd) override
    {
        bool text = !ACommand.isEmpty();
        for (char ch : ACommand)
            text = text && ch >= 0x20 && ch < 0x7F;
        std::string s = text ? "T " + ACommand.toStdString() : "H " + ACommand.toHex(' ').toUpper().toStdString();
        if (ALen != 0)
            s += " len=" + std::to_string(ALen);
        if (!AEnd.isEmpty())
            s += " end=" + AEnd.toHex().toUpper().toStdString();
        Log.push_back(s);
    }
    void SetRit(OmniRig::TRigParam AValue) override { Log.push_back("RIT " + Name(AValue)); }
    void SetRitOffset(std::int32_t AOffsetHz) override { Log.push_back("RITOFS " + std::to_string(AOffsetHz)); }
    void ClearRit() override { Log.push_back("CLEARRIT"); }
    void SetTx(OmniRig::TRigParam AValue) override { Log.push_back("TX " + Name(AValue)); }
    void SetXit(OmniRig::TRigParam AValue) override { Log.push_back("XIT " + Name(AValue)); }
    void SetSplit(OmniRig::TRigParam AValue) override { Log.push_back("SPLIT " + Name(AValue)); }
    void SetSplitMode(std::int64_t ARxHz, std::int64_t ATxHz) override
    {
        Log.push_back("SPLITMODE " + std::to_string(ARxHz) + " " + std::to_string(ATxHz));
    }
    void SetSimplexMode(std::int64_t AFreqHz) override { Log.push_back("SIMPLEX " + std::to_string(AFreqHz)); }
    // Kept apart from Log: it sends nothing to the radio.
    void SetLastWrittenMode(OmniRig::TRigParam AMode) override { LastWrittenMode = AMode; }
    OmniRig::TRigParam LastWrittenMode = OmniRig::pmNone;

    // AGoOn: what each pause answers (false: the link was given up).
    std::function<bool(int)> Pauser(bool AGoOn = true)
    {
        return [this, AGoOn](int AMs) {
            Log.push_back("P " + std::to_string(AMs));
            return AGoOn;
        };
    }
};

// What the recording sink logs for a CI-V write of body ABody to the IC-7300.
inline std::string Civ(const char* ABody)
{
    return std::string("H FE FE 94 E0 ") + ABody + " FD end=FD";
}

constexpr std::uint32_t Bit(OmniRig::TRigParam AParam)
{
    return std::uint32_t(1) << AParam;
}

} // namespace RigTest

#pragma once
// TRig: the concrete rig slot. It builds write commands from a parameter and a number
// (scaling, value format, byte placement), checks every reply against its command's
// validation mask, decodes status replies into numbers and switch states, raises
// OnParamsChanged with what changed and hands custom-command replies to OnCustomReply;
// and it offers the rig service's higher-level operations (simplex and split set-up,
// receive and transmit frequency, clear RIT, custom commands).
//
// A value that does not fit its field (too many digits or bytes for the format, a
// negative number in an unsigned BCD field) is not sent: the write is dropped with a
// "{!}" log line naming the parameter and the value, instead of being cut into another
// value.
#include "OmniRig.CustomRig.h"

#include <QString>

#include <cstdint>

namespace OmniRig {

namespace RigObj {

// AValue × AMult + AAdd in double precision, rounded to the nearest integer with halves
// to the even neighbour.
std::int64_t ScaleValue(std::int64_t AValue, float AMult, float AAdd);

// The ALen bytes of AValue in AFormat (empty for ALen <= 0). False when the value does
// not fit the field; ABytes is then unspecified.
bool FormatValue(std::int64_t AValue, TValueFormat AFormat, int ALen, TBytes& ABytes);

enum TReadError : std::uint8_t
{
    reNone,
    reInvalidReply,  // vfText, vfDPIcom, vfFloat: the text is not a number; the binary
                     // formats: a number beyond 64 bits (vfYaesu: a magnitude beyond 63)
    reInvalidBcd,    // BCD formats: a nibble above 9, or too many digits
    reInvalidTextUD, // vfTextUD: the digits are not a number
};

// Reads AData (the value's bytes) in AFormat. vfNone reads 0.
TReadError UnformatValue(const TBytes& AData, TValueFormat AFormat, std::int64_t& AValue);

// The parameters a write of AParam may change, which a confirming read looks for:
// the frequencies, the modes, the VFO and split state (a VFO swap or copy moves the
// frequencies too), RIT and XIT, transmit, pitch.
std::uint32_t ConfirmMaskOf(TRigParam AParam);

// The reply passes when the mask is empty, or when reply, mask and flags have one length
// and (reply AND mask) equals the flags byte for byte.
bool MatchesMask(const TBytes& AReply, const TBitMask& AMask);

} // namespace RigObj

class TRig : public TCustomRig
{
public:
    explicit TRig(int ARigNumber = 1);
    ~TRig() override;

    void AddWriteCommand(TRigParam AParam, std::int64_t AValue) override;
    // Empty codes are ignored. A command that expects no reply overtakes the queued
    // polls; one that expects a reply goes to the end.
    void AddCustomCommand(const TBytes& ACode, std::int32_t ALen, const TBytes& AEnd, std::int64_t ATag) override;
    void SendCustomCommand(const TBytes& ACommand, std::int32_t AReplyLength, const TBytes& AReplyEnd,
                           std::int64_t ATag);
    // One byte per character (its low eight bits).
    void SendCustomCommand(const QString& ACommandAscii, std::int32_t AReplyLength, const QString& AReplyEndAscii,
                           std::int64_t ATag);

    // The receive command, urgently (TCustomRig::SendUrgent): the definition's pmRx
    // write, else AFallback as a custom command with ATag. False when nothing was sent.
    bool SendUrgentReceive(const TBytes& AFallback, std::int32_t AFallbackReplyLength, const TBytes& AFallbackReplyEnd,
                           std::int64_t ATag);

    void ClearRit();
    void SetSimplexMode(std::int32_t AFreq) { SetSimplexMode64(AFreq); }
    void SetSimplexMode64(std::int64_t AFreq);
    void SetSplitMode(std::int32_t ARxFreq, std::int32_t ATxFreq) { SetSplitMode64(ARxFreq, ATxFreq); }
    void SetSplitMode64(std::int64_t ARxFreq, std::int64_t ATxFreq);

    std::int32_t GetRxFrequency() { return LowBits(GetRxFrequency64()); }
    std::int64_t GetRxFrequency64();
    std::int32_t GetTxFrequency() { return LowBits(GetTxFrequency64()); }
    std::int64_t GetTxFrequency64();
    // The radio frequency at which an audio tone of ATone Hz sits.
    std::int32_t FrequencyOfTone(std::int32_t ATone) { return LowBits(FrequencyOfTone64(ATone)); }
    std::int64_t FrequencyOfTone64(std::int32_t ATone);

protected:
    void AddCommands(const TRigCommandArray& ACommands, TCommandKind AKind) override;
    void ProcessInitReply(int ANumber, const TBytes& AData) override;
    void ProcessStatusReply(int ANumber, const TBytes& AData) override;
    void ProcessWriteReply(TRigParam AParam, const TBytes& AData) override;
    void ProcessCustomReply(std::int64_t ATag, const TBytes& ACode, const TBytes& AData) override;

private:
    bool ValidateReply(const TBytes& AData, const TBitMask& AMask);
    // The queue item of a write; false (with a log line) when it cannot be built.
    bool BuildWriteItem(TRigParam AParam, std::int64_t AValue, TQueueItem& AItem);
    void StoreValue(TRigParam AParam, std::int64_t AValue);
    void StoreState(TRigParam AParam);

    TRigParamSet FChangedParams; // under the rig lock
};

} // namespace OmniRig

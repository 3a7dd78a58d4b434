#pragma once
// The receiver and transmitter switches (preamplifier, attenuator, AGC, noise
// blanker and reduction, auto notch, compressor, VOX, break-in, tuner, dial
// lock) and the FM repeater settings (shift, offset, tones, DCS), in the same
// two halves as the other rig operations (Service.RigControl.Operations.h):
// Apply* changes the snapshot under the service's lock and returns the values
// the write needs; Run* sends them into a command sink on the worker.
//
// The switches have no hold: the next extended-CAT reply corrects the shown
// value. The family commands (Send*) are shared with the memory preset, which
// sends the same switches in one sequence. Families without a command for a
// switch (no extended CAT, Yaesu legacy five-byte, or a dash in the family's
// table) get nothing.
#include "Model.RigControl.Records.h"
#include "Model.RigControl.Switches.h"
#include "Model.RigControl.Types.h"
#include "Service.RigControl.Snapshot.h"
#include "Service.RigControl.Writers.h"

#include <QString>

#include <cstdint>

namespace Service::RigControl::Operations {

using Model::RigControl::TCustomCatFamily;
using Model::RigControl::TRigAgcMode;
using Model::RigControl::TRigDuplexMode;
using Model::RigControl::TRigToneMode;

using Model::RigControl::HasSwitchCommand;
using Model::RigControl::rswAutoNotch;
using Model::RigControl::rswBreakIn;
using Model::RigControl::rswCompressor;
using Model::RigControl::rswDialLock;
using Model::RigControl::rswNoiseBlanker;
using Model::RigControl::rswNoiseReduction;
using Model::RigControl::rswTuner;
using Model::RigControl::rswVox;
using Model::RigControl::TRigSwitch;

// ---- family commands ----

// SendSwitch sends nothing where HasSwitchCommand (Model.RigControl.Switches.h) says no.
void SendSwitch(IRigCommandSink* ASink, TCustomCatFamily AFamily, std::uint8_t ACivAddr, TRigSwitch ASwitch, bool AOn);
// ACode: 0 off, 1 first preamplifier, 2 second.
void SendPreamp(IRigCommandSink* ASink, TCustomCatFamily AFamily, std::uint8_t ACivAddr, int ACode);
// AYaesuCode: the Yaesu attenuator step (0..3); the other families only switch it on or off.
void SendAttenuator(IRigCommandSink* ASink, TCustomCatFamily AFamily, std::uint8_t ACivAddr, int AYaesuCode, bool AOn);
void SendAgc(IRigCommandSink* ASink, TCustomCatFamily AFamily, std::uint8_t ACivAddr, const QString& AModel,
             TRigAgcMode AMode);

// The Yaesu "GT0n;" AGC code of a mode.
int YaesuAgcCode(TRigAgcMode AMode);
// Elecraft and Kenwood radios but the TS-890/990 class have one preamplifier.
bool IsOneStepPreamp(TCustomCatFamily AFamily, const QString& AModel);
// ACode as the radio takes it: 2 becomes 1 on radios with one preamplifier.
int PreampCodeForModel(TCustomCatFamily AFamily, const QString& AModel, int ACode);
// The Yaesu attenuator step of a value in dB on a radio with steps (6 dB each, 0..3); 1 or 0 on others.
int YaesuAttenuatorCode(const QString& AModel, int AAttDb);

// ---- switches ----

struct TSwitchWrite
{
    TRigSwitch Switch = rswNoiseBlanker;
    bool On = false;
    TCustomCatFamily Family = Model::RigControl::ccfNone;
    std::uint8_t CivAddr = 0;
};
// Flips the switch in the snapshot; switching noise reduction off also rests its level.
TSwitchWrite ApplyToggle(TRigSnapshot& AS, TRigSwitch ASwitch);
void RunToggle(IRigCommandSink* ASink, const TSwitchWrite& AW);

struct TStepWrite
{
    int Code = 0; // preamplifier code, or the Yaesu attenuator step
    int Db = 0;   // the new value in dB
    TRigAgcMode Agc = Model::RigControl::ramOff;
    TCustomCatFamily Family = Model::RigControl::ccfNone;
    std::uint8_t CivAddr = 0;
    QString Model;
};
// 0 -> 10 -> 20 -> 0 dB; 0 -> 10 -> 0 on radios with one preamplifier (Elecraft,
// Kenwood but the TS-890/990 class); any other value goes to 0.
TStepWrite ApplyCyclePreamp(TRigSnapshot& AS);
void RunCyclePreamp(IRigCommandSink* ASink, const TStepWrite& AW);
// 0 -> 6 -> 12 -> 18 -> 0 dB on Yaesu radios with attenuator steps, else 0 <-> 12.
TStepWrite ApplyCycleAttenuator(TRigSnapshot& AS);
void RunCycleAttenuator(IRigCommandSink* ASink, const TStepWrite& AW);
// The next AGC mode of the family's cycle.
TStepWrite ApplyCycleAgc(TRigSnapshot& AS);
void RunCycleAgc(IRigCommandSink* ASink, const TStepWrite& AW);

// ---- repeater shift, offset and tones ----

struct TRepeaterWrite
{
    TRigDuplexMode Duplex = Model::RigControl::rdmSimplex;
    std::int64_t OffsetHz = 0;
    // Split stands in for a shift the radio cannot be told: VFO B goes to the
    // repeater's input frequency first.
    bool UseSplit = false;
    std::int64_t SynthFreqB = 0;
    TRigToneMode ToneMode = Model::RigControl::rtmOff;
    double TxToneHz = 100.0;
    double RxToneHz = 100.0;
    std::int32_t DcsCode = 23;
    QString DcsPolarity = QStringLiteral("NN");
    TCustomCatFamily Family = Model::RigControl::ccfNone;
    std::uint8_t CivAddr = 0;
    QString Model;
    bool DcsUnsupported = false;
};
// Both hold the whole repeater configuration for the repeater hold time.
TRepeaterWrite ApplyRepeaterShift(TRigSnapshot& AS, TRigBuildState& AState, TRigDuplexMode ADuplex,
                                  std::int64_t AOffsetHz, std::uint64_t ANowTick);
TRepeaterWrite ApplyRepeaterTone(TRigSnapshot& AS, TRigBuildState& AState, TRigToneMode AToneMode, double ATxToneHz,
                                 double ARxToneHz, std::int32_t ADcsCode, const QString& ADcsPolarity,
                                 std::uint64_t ANowTick);
// The emulated transmit frequency and split first (when used), then the whole
// repeater configuration.
void RunRepeater(IRigCommandSink* ASink, const TRepeaterWrite& AW);

// The DCS code as the radio takes it: the nearest standard code, 23 (023) for none.
std::int32_t CleanDcsCode(std::int32_t ACode);

} // namespace Service::RigControl::Operations

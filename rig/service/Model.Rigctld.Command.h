#pragma once
// A write for the rig that a rigctld client request becomes, and what such a
// write does to a copy of the rig state: pure values and functions (Qt Core),
// kept beside the rig service so the rig tab that carries the writes out and
// the server that makes them both depend on the rig, never on each other.
#include "Model.RigControl.Records.h"

#include <QString>

#include <cstdint>

namespace Model::Rigctld {

using Model::RigControl::TRigSnapshot;

enum TRigctldActionKind : std::int32_t
{
    rakSetActiveVfo,
    rakSetFreqA,
    rakSetFreqB,
    rakSetModeAndPassband,
    rakSetSplitModeAndPassband,
    rakSetSplitVfo,
    rakSetPtt,
    rakSetRit,
    rakSetXit,
    rakSetRfPowerWatts,
    rakVfoOpCopyAB,
    rakVfoOpSwapAB,
    rakVfoOpTune,
    rakSetFunc,
    rakSetRepeaterShift,
    rakSetRepeaterOffset,
    rakSetCtcssTone,
    rakSetCtcssSql,
    rakSetDcsCode,
    rakRawCat
};

// One write for the rig; fields a kind does not use stay 0, false or empty.
struct TRigctldControlCommand
{
    TRigctldActionKind Kind = rakSetActiveVfo;
    std::int64_t FreqHz = 0;
    QString ModeStr;
    std::int32_t PassbandHz = 0;
    bool BoolVal = false;
    std::int32_t IntVal = 0;
    double FloatVal = 0;
    QString TextVal;

    bool operator==(const TRigctldControlCommand&) const = default;
};

// The kind's name ("rakSetFreqA"), for logs and test output.
const char* ActionKindName(TRigctldActionKind AKind);

// What a write does to the server's copy before it is handed to the rig side,
// so that a client reading back its own write gets what it wrote.
void ApplyCommandToSnapshot(TRigSnapshot& ASnap, const TRigctldControlCommand& ACmd);

// The fields a pushed rig state replaces while writes are still queued to the
// rig side: link state, model and meters; everything a write sets stays.
void MergeLiveFields(TRigSnapshot& ACopy, const TRigSnapshot& AFresh);

// Whether the rig side can carry out a write of the transmit (B) VFO's mode. The
// virtual VFO always can; a connected rig only where the service's VFO B mode
// writer reaches the radio (Elecraft, the dual-receiver Yaesu models, or a rig
// receiving on a VFO B it selects by command) and the dial lock does not stop
// the write. The server refuses what the rig side could not do.
bool CanWriteTransmitVfoMode(const TRigSnapshot& ASnap);
// XIT: the rig control service has no XIT write, so only the virtual VFO takes it.
bool CanWriteXit(const TRigSnapshot& ASnap);
// A receiver or transmitter switch (NB, NR, ANF, COMP, VOX, TUNER, LOCK, FBKIN):
// the virtual VFO takes all; a connected rig only those its family has a command
// for, or a value the switch already has. Other names are not judged here.
bool CanWriteFunc(const TRigSnapshot& ASnap, const QString& AName, bool AOn);
// A VFO frequency: refused on a connected rig whose dial is locked, unless the VFO
// is on it already.
bool FrequencyWritable(const TRigSnapshot& ASnap, bool AVfoB, std::int64_t AHz);

} // namespace Model::Rigctld

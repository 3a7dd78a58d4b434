#pragma once
// TRigSettings: the settings of one rig slot (which definition, which port and line
// parameters, poll and time-out intervals), kept in the [RIG1] / [RIG2] sections of
// the engine settings file and applied to the slot's rig.
//
// Thread-safe: the rig service edits the settings from its threads while the engine
// reads them; OnChange runs on the thread that changed them, after the internal lock
// is released.
//
// Control lines: a settings file that does not name RtsMode or DtrMode (or lacks the
// slot's section) leaves the line modes as they were instead of raising the lines, so
// an RTS/DTR PTT interface is never keyed by a key that is merely absent.
#include "OmniRig.ComPort.h"
#include "Platform.GuardedEvent.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace OmniRig {

class TCustomRig;
class TMemIniFile;
class TRigCommands;

class TRigSettings
{
public:
    using TNotifyEvent = std::function<void(TRigSettings* Sender)>;

    // Index 0 to 14.
    static constexpr std::array<std::int32_t, 15> KBaudRates{110,   300,   600,   1200,  2400,   4800,   9600,  14400,
                                                             19200, 38400, 56000, 57600, 115200, 128000, 256000};

    struct TData
    {
        QString RigType = QStringLiteral("NONE");
        std::int32_t Port = 0;
        QString CustomPortName;
        std::int32_t BaudRate = 9600;
        std::int32_t DataBits = 8;
        TParity Parity = ptNone;
        TStopBits StopBits = sbOne;
        TFlowControl RtsMode = fcHigh;
        TFlowControl DtrMode = fcHigh;
        std::int32_t PollMs = 500;
        std::int32_t TimeoutMs = 4000;
        bool operator==(const TData&) const = default;
    };

    TRigSettings() = default;
    TRigSettings(const TRigSettings&) = delete;
    TRigSettings& operator=(const TRigSettings&) = delete;

    // A consistent copy of every field.
    TData Data() const;

    QString RigType() const;
    void SetRigType(const QString& AValue); // trimmed; empty becomes "NONE"
    std::int32_t Port() const;
    void SetPort(std::int32_t AValue); // negative becomes 0
    QString CustomPortName() const;
    void SetCustomPortName(const QString& AValue); // trimmed
    std::int32_t BaudRate() const;
    void SetBaudRate(std::int32_t AValue); // at least 110
    std::int32_t DataBits() const;
    void SetDataBits(std::int32_t AValue); // clamped to 5..8
    TParity Parity() const;
    void SetParity(TParity AValue);
    TStopBits StopBits() const;
    void SetStopBits(TStopBits AValue);
    TFlowControl RtsMode() const;
    void SetRtsMode(TFlowControl AValue);
    TFlowControl DtrMode() const;
    void SetDtrMode(TFlowControl AValue);
    std::int32_t PollMs() const;
    void SetPollMs(std::int32_t AValue); // clamped to 50..60000
    std::int32_t TimeoutMs() const;
    void SetTimeoutMs(std::int32_t AValue); // clamped to 50..60000

    // Raised by the setters when the stored value changes, and once by Assign.
    void SetOnChange(TNotifyEvent AHandler);

    // Copies every field from ASource and raises OnChange once.
    void Assign(const TRigSettings& ASource);

    // Reads the section (no OnChange). Absent keys give the defaults, except Port,
    // RtsMode and DtrMode, which keep their current values. Nothing for a null reader.
    void FromIni(const TMemIniFile* AIni, const QString& ASection);
    // Erases the section, then writes every key. Nothing for a null reader.
    void ToIni(TMemIniFile* AIni, const QString& ASection) const;

    // "Rig=%s|Port=%s|Baud=%d|Data=%d|Parity=%s|Stop=%s|RTS=%s|DTR=%s|Poll=%d|Timeout=%d"
    QString Text() const;

    // Takes the rig's type, port and line settings and intervals (no OnChange).
    void FromRig(TCustomRig* ARig);
    // Disables the rig, sets its definition, port settings and intervals, and enables
    // it again only when AEnableRig is set, a definition is given and the slot has a
    // port (a number, a custom name, or a simulated port).
    void ToRig(TCustomRig* ARig, std::shared_ptr<const TRigCommands> ARigCommands, bool AEnableRig) const;

    static int BaudRateToIndex(std::int32_t ARate); // -1 when not in the table
    static std::int32_t IndexToBaudRate(int AIdx);  // 9600 outside 0..14

private:
    template <typename T, typename TFix> void Set(T TData::*AField, T AValue, TFix AFix);
    void RaiseChange();

    mutable std::mutex FLock;
    TData FData;
    Platform::TGuardedEvent<TNotifyEvent> FOnChange;
};

} // namespace OmniRig

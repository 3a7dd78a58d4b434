/*
 * Keeps one rig's type, serial-port and timing settings under a mutex and moves them between an
 * ini section, a running rig and a one-line text. The single-value setters normalise their input,
 * then store and announce it when it differs from what is held. The bulk operations work on a
 * whole TData copy, so the lock is held just for the copy in or out and not while the ini file or
 * the rig is being called. Assign raises the change event as well, whereas FromIni and FromRig
 * replace the values silently.
 */
#include "OmniRig.RigSett.h"

#include "Model.Numbers.h"
#include "OmniRig.CustomRig.h"
#include "OmniRig.MemIniFile.h"
#include "OmniRig.RigCmds.h"

namespace OmniRig {

using Model::Numbers::ClampLo;

namespace {

// Blank or whitespace-only input becomes "NONE", so setter and ini reader agree on one spelling
// for an unset type.
QString NormalRigType(const QString& AValue)
{
    const QString t = AValue.trimmed();
    return t.isEmpty() ? QStringLiteral("NONE") : t;
}

// The table is indexed by the enum's ordinal, so its order must follow the enumerators. The
// unsigned cast sends a negative value to the fallback too.
const char* ParityText(TParity A)
{
    static constexpr const char* KText[] = {"None", "Odd", "Even", "Mark", "Space"};
    return unsigned(A) < 5 ? KText[A] : "None";
}

const char* StopText(TStopBits A)
{
    static constexpr const char* KText[] = {"1", "1.5", "2"};
    return unsigned(A) < 3 ? KText[A] : "1";
}

const char* FlowText(TFlowControl A)
{
    static constexpr const char* KText[] = {"Low", "High", "Handshake"};
    return unsigned(A) < 3 ? KText[A] : "Low";
}

} // namespace

// Returns a copy taken under one lock, so its fields belong together; a series of single getters
// could straddle a change made by another thread.
TRigSettings::TData TRigSettings::Data() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FData;
}

// Common path of the setters: AFix normalises the value, and an unchanged result returns without
// an event. The comparison uses the fixed value, so SetBaudRate(50) on a rate of 110 changes
// nothing and stays silent.
template <typename T, typename TFix> void TRigSettings::Set(T TData::*AField, T AValue, TFix AFix)
{
    const T v = AFix(AValue);
    {
        std::lock_guard<std::mutex> g(FLock);
        if (FData.*AField == v)
            return;
        FData.*AField = v;
    }
    // Raised after the lock's scope has closed: the mutex is not recursive, so a handler that
    // calls a getter on this object would otherwise deadlock.
    RaiseChange();
}

void TRigSettings::RaiseChange()
{
    FOnChange.Raise(this);
}

void TRigSettings::SetOnChange(TNotifyEvent AHandler)
{
    FOnChange.Set(std::move(AHandler));
}

#define QH_GETTER(T, Name)                                                                                             \
    T TRigSettings::Name() const                                                                                       \
    {                                                                                                                  \
        std::lock_guard<std::mutex> g(FLock);                                                                          \
        return FData.Name;                                                                                             \
    }
QH_GETTER(QString, RigType)
QH_GETTER(std::int32_t, Port)
QH_GETTER(QString, CustomPortName)
QH_GETTER(std::int32_t, BaudRate)
QH_GETTER(std::int32_t, DataBits)
QH_GETTER(TParity, Parity)
QH_GETTER(TStopBits, StopBits)
QH_GETTER(TFlowControl, RtsMode)
QH_GETTER(TFlowControl, DtrMode)
QH_GETTER(std::int32_t, PollMs)
QH_GETTER(std::int32_t, TimeoutMs)
#undef QH_GETTER

void TRigSettings::SetRigType(const QString& AValue)
{
    Set<QString>(&TData::RigType, AValue, NormalRigType);
}

void TRigSettings::SetPort(std::int32_t AValue)
{
    // Negative ports become 0, which ToRig treats as no port chosen.
    Set<std::int32_t>(&TData::Port, AValue, [](std::int32_t v) { return v < 0 ? 0 : v; });
}

void TRigSettings::SetCustomPortName(const QString& AValue)
{
    Set<QString>(&TData::CustomPortName, AValue, [](const QString& v) { return v.trimmed(); });
}

void TRigSettings::SetBaudRate(std::int32_t AValue)
{
    // The floor of 110 also keeps a rate apart from the table indexes 0 to 14 that share its ini
    // key.
    Set<std::int32_t>(&TData::BaudRate, AValue, [](std::int32_t v) { return v < 110 ? 110 : v; });
}

void TRigSettings::SetDataBits(std::int32_t AValue)
{
    // With 5 to 8 stored, ToIni's subtraction of 5 writes 0 to 3.
    Set<std::int32_t>(&TData::DataBits, AValue, [](std::int32_t v) { return ClampLo(v, 5, 8); });
}

void TRigSettings::SetParity(TParity AValue)
{
    Set<TParity>(&TData::Parity, AValue, [](TParity v) { return v; });
}

void TRigSettings::SetStopBits(TStopBits AValue)
{
    Set<TStopBits>(&TData::StopBits, AValue, [](TStopBits v) { return v; });
}

void TRigSettings::SetRtsMode(TFlowControl AValue)
{
    Set<TFlowControl>(&TData::RtsMode, AValue, [](TFlowControl v) { return v; });
}

void TRigSettings::SetDtrMode(TFlowControl AValue)
{
    Set<TFlowControl>(&TData::DtrMode, AValue, [](TFlowControl v) { return v; });
}

void TRigSettings::SetPollMs(std::int32_t AValue)
{
    Set<std::int32_t>(&TData::PollMs, AValue, [](std::int32_t v) { return ClampLo(v, 50, 60000); });
}

void TRigSettings::SetTimeoutMs(std::int32_t AValue)
{
    Set<std::int32_t>(&TData::TimeoutMs, AValue, [](std::int32_t v) { return ClampLo(v, 50, 60000); });
}

void TRigSettings::Assign(const TRigSettings& ASource)
{
    // Self-assignment has nothing to copy but still notifies, as does assigning equal values;
    // unlike Set, this method does not compare.
    if (&ASource == this) {
        RaiseChange();
        return;
    }
    // The source's lock is released before this object's is taken, so two objects assigned to each
    // other from two threads cannot deadlock.
    const TData d = ASource.Data();
    {
        std::lock_guard<std::mutex> g(FLock);
        FData = d;
    }
    RaiseChange();
}

void TRigSettings::FromIni(const TMemIniFile* AIni, const QString& ASection)
{
    if (!AIni)
        return;
    const TMemIniFile& ini = *AIni;
    const QString& s = ASection;
    // Starting from the current values lets a missing Port, RtsMode or DtrMode key keep its
    // setting; a missing rate, data bits, parity or timing key falls back to a fixed default
    // instead.
    TData d = Data();

    d.RigType = NormalRigType(ini.ReadString(s, QStringLiteral("RigType"), QStringLiteral("NONE")));
    d.Port = ini.ReadInteger(s, QStringLiteral("Port"), d.Port);
    d.CustomPortName = ini.ReadString(s, QStringLiteral("CustomPortName")).trimmed();

    // The key holds either a table index or a literal rate: 0 to 14 selects from KBaudRates, 57 or
    // -1 becomes 110, and 250000 is taken as it is.
    const std::int32_t baud = ini.ReadInteger(s, QStringLiteral("BaudRate"), 6);
    if (baud >= 0 && baud <= 14)
        d.BaudRate = KBaudRates[std::size_t(baud)];
    else if (baud < 110)
        d.BaudRate = 110;
    else
        d.BaudRate = baud;

    const std::int32_t bits = ini.ReadInteger(s, QStringLiteral("DataBits"), 3);
    // Accepts an index or a literal count: 3 gives 8 bits, 7 stays 7, and 4, which is neither, is
    // raised to 5.
    d.DataBits = bits >= 0 && bits <= 3 ? bits + 5 : ClampLo(bits, 5, 8);

    d.Parity = TParity(ClampLo(ini.ReadInteger(s, QStringLiteral("Parity"), 0), 0, 4));
    d.StopBits = TStopBits(ClampLo(ini.ReadInteger(s, QStringLiteral("StopBits"), 0), 0, 2));
    // An absent key keeps the current mode: reading it as "high" would key PTT lines.
    d.RtsMode = TFlowControl(ClampLo(ini.ReadInteger(s, QStringLiteral("RtsMode"), d.RtsMode), 0, 2));
    d.DtrMode = TFlowControl(ClampLo(ini.ReadInteger(s, QStringLiteral("DtrMode"), d.DtrMode), 0, 2));
    d.PollMs = ClampLo(ini.ReadInteger(s, QStringLiteral("PollMs"), 500), 50, 60000);
    d.TimeoutMs = ClampLo(ini.ReadInteger(s, QStringLiteral("TimeoutMs"), 4000), 50, 60000);

    std::lock_guard<std::mutex> g(FLock);
    FData = d;
}

void TRigSettings::ToIni(TMemIniFile* AIni, const QString& ASection) const
{
    if (!AIni)
        return;
    const TData d = Data();
    TMemIniFile& ini = *AIni;
    const QString& s = ASection;
    // Clearing the section first removes an old CustomPortName, which is not written when empty.
    // Other keys kept in this section are lost as well.
    ini.EraseSection(s);
    ini.WriteString(s, QStringLiteral("RigType"), d.RigType);
    ini.WriteInteger(s, QStringLiteral("Port"), d.Port);
    if (!d.CustomPortName.isEmpty())
        ini.WriteString(s, QStringLiteral("CustomPortName"), d.CustomPortName);
    const int idx = BaudRateToIndex(d.BaudRate);
    // A rate outside the table is written literally, and FromIni tells the two apart by size.
    ini.WriteInteger(s, QStringLiteral("BaudRate"), idx >= 0 ? idx : d.BaudRate);
    ini.WriteInteger(s, QStringLiteral("DataBits"), d.DataBits - 5);
    ini.WriteInteger(s, QStringLiteral("Parity"), d.Parity);
    ini.WriteInteger(s, QStringLiteral("StopBits"), d.StopBits);
    ini.WriteInteger(s, QStringLiteral("RtsMode"), d.RtsMode);
    ini.WriteInteger(s, QStringLiteral("DtrMode"), d.DtrMode);
    ini.WriteInteger(s, QStringLiteral("PollMs"), d.PollMs);
    ini.WriteInteger(s, QStringLiteral("TimeoutMs"), d.TimeoutMs);
}

QString TRigSettings::Text() const
{
    const TData d = Data();
    // A custom port name takes precedence over the number; without one, port 3 reads "COM3".
    const QString port =
        d.CustomPortName.isEmpty() ? QStringLiteral("COM") + QString::number(d.Port) : d.CustomPortName;
    // Concatenated, not arg()-chained: a rig type or port name may itself hold "%1".
    return QStringLiteral("Rig=") + d.RigType + QStringLiteral("|Port=") + port + QStringLiteral("|Baud=") +
           QString::number(d.BaudRate) + QStringLiteral("|Data=") + QString::number(d.DataBits) +
           QStringLiteral("|Parity=") + QLatin1String(ParityText(d.Parity)) + QStringLiteral("|Stop=") +
           QLatin1String(StopText(d.StopBits)) + QStringLiteral("|RTS=") + QLatin1String(FlowText(d.RtsMode)) +
           QStringLiteral("|DTR=") + QLatin1String(FlowText(d.DtrMode)) + QStringLiteral("|Poll=") +
           QString::number(d.PollMs) + QStringLiteral("|Timeout=") + QString::number(d.TimeoutMs);
}

void TRigSettings::FromRig(TCustomRig* ARig)
{
    if (!ARig)
        return;
    TAlCommPort& p = ARig->ComPort();
    TData d;
    d.RigType = ARig->RigType();
    d.Port = p.Port();
    d.CustomPortName = p.CustomPortName();
    d.BaudRate = p.BaudRate();
    d.DataBits = p.DataBits();
    d.Parity = p.Parity();
    d.StopBits = p.StopBits();
    d.RtsMode = p.RtsMode();
    d.DtrMode = p.DtrMode();
    d.PollMs = ARig->PollMs();
    d.TimeoutMs = ARig->TimeoutMs();
    // Locked only now, so no call into the rig is made while holding the settings lock.
    std::lock_guard<std::mutex> g(FLock);
    FData = d;
}

void TRigSettings::ToRig(TCustomRig* ARig, std::shared_ptr<const TRigCommands> ARigCommands, bool AEnableRig) const
{
    if (!ARig)
        return;
    const TData d = Data();
    // The rig is disabled before its commands and port settings are replaced, and stays so unless
    // the final check passes.
    ARig->SetEnabled(false);
    ARig->SetRigCommands(ARigCommands);
    TAlCommPort& p = ARig->ComPort();
    p.SetPort(d.Port);
    p.SetCustomPortName(d.CustomPortName);
    p.SetBaudRate(d.BaudRate);
    p.SetDataBits(d.DataBits);
    p.SetParity(d.Parity);
    p.SetStopBits(d.StopBits);
    p.SetDtrMode(d.DtrMode);
    p.SetRtsMode(d.RtsMode);
    ARig->SetPollMs(d.PollMs);
    ARig->SetTimeoutMs(d.TimeoutMs);
    // A simulated port needs neither a number nor a name.
    const bool hasPort = d.Port > 0 || !d.CustomPortName.isEmpty() || p.Simulated();
    // Without a command set or a usable port the rig stays disabled even when AEnableRig is true,
    // though the settings have been applied.
    if (AEnableRig && ARigCommands && hasPort)
        ARig->SetEnabled(true);
}

// Exact match only; -1 tells ToIni to write the rate itself.
int TRigSettings::BaudRateToIndex(std::int32_t ARate)
{
    for (std::size_t i = 0; i < KBaudRates.size(); ++i)
        if (KBaudRates[i] == ARate)
            return int(i);
    return -1;
}

// An index outside 0 to 14 yields 9600.
std::int32_t TRigSettings::IndexToBaudRate(int AIdx)
{
    return AIdx >= 0 && AIdx <= 14 ? KBaudRates[std::size_t(AIdx)] : 9600;
}

} // namespace OmniRig

// The mode precedence of the rig tab as tables: the digital-voice lock policy
// functions, the exclusive locks in priority order, the band conventions'
// automatic mode with the manual override, the correction interval and the
// badge and keypad texts.
#include "Model.RigModeLock.h"

#include <gtest/gtest.h>

using namespace Model::RigModeLock;
using namespace Model::FreeDvRigLock;
using Model::RigControl::GetBandModeConvention;

namespace {

// Lock state with the CW lock alone; the other locks and their policies keep their defaults.
TModeLockState Cw()
{
    TModeLockState s;
    s.MaintainCw = true;
    return s;
}
// Lock state with the digital-voice lock alone. The policy is a parameter because a lock that is
// held with its policy off must behave as if there were none.
TModeLockState FreeDv(TFreeDvRigLockPolicy APolicy)
{
    TModeLockState s;
    s.MaintainFreeDv = true;
    s.FreeDvPolicy = APolicy;
    return s;
}

} // namespace

TEST(RigModeLockModel, TheLockPolicyNamesTheSidebandCustomaryAtTheFrequency)
{
    // Upper sideband applies from 10 MHz up and from 5000 to 5500 kHz with both ends included.
    // Zero and negative values also answer upper, so an unknown frequency still gets a defined
    // sideband.
    for (double f : {-1.0, 0.0, 5000.0, 5357.0, 5500.0, 10000.0, 14236.0})
        EXPECT_TRUE(IsUpperSidebandFreqKHz(f)) << f;
    for (double f : {4999.9, 5500.1, 7074.0, 9999.9})
        EXPECT_FALSE(IsUpperSidebandFreqKHz(f)) << f;
    EXPECT_EQ(RigModeForLockPolicy(7100, fdvRigLockData), QStringLiteral("PKTLSB"));
    EXPECT_EQ(RigModeForLockPolicy(14236, fdvRigLockSsb), QStringLiteral("USB"));
    EXPECT_EQ(RigModeForLockPolicy(7177, fdvRigLockSsb), QStringLiteral("LSB"));
    // The off policy names no mode and returns an empty text, so callers must not pass the result
    // on as a mode unchecked. A policy value outside the enumeration, here 7, is handled as SSB
    // and not as off.
    EXPECT_EQ(RigModeForLockPolicy(3650, fdvRigLockOff), QString());
    EXPECT_EQ(RigModeForLockPolicy(14236, TFreeDvRigLockPolicy(7)), QStringLiteral("USB"));
    EXPECT_EQ(RigModeForLockPolicy(14236, fdvRigLockData), QStringLiteral("PKTUSB"));
    EXPECT_EQ(RigModeForLockPolicy(5357, fdvRigLockData), QStringLiteral("PKTUSB"));

    struct TCase
    {
        const char* Mode;
        double KHz;
        TFreeDvRigLockPolicy Policy;
        bool Matches;
    };
    // Matching ignores case and surrounding blanks. The data policy accepts several spellings of
    // the same mode (PKTUSB, DIGU, DATA-U, USB-D) but insists on the sideband of the frequency, so
    // PKTUSB fails at 7100. The SSB policy refuses data modes even on the right sideband, and off
    // accepts anything.
    const TCase cases[] = {
        {" digu ", 14236, fdvRigLockData, true}, {"USB", 14236, fdvRigLockData, false},
        {"CW", 7100, fdvRigLockOff, true},       {"PKTUSB", 7100, fdvRigLockData, false},
        {"LSB-D", 7100, fdvRigLockData, true},   {"DATA-U", 14074, fdvRigLockData, true},
        {"lsb", 7177, fdvRigLockSsb, true},      {"USB", 7177, fdvRigLockSsb, false},
        {"PKTUSB", 14236, fdvRigLockSsb, false},  {"USB-D", 14236, fdvRigLockData, true},
        {"PKTLSB", 7100, fdvRigLockData, true},   {"DATA-L", 3573, fdvRigLockData, true},
        {"DIGL", 7100, fdvRigLockData, true},     {"DIGU", 7100, fdvRigLockData, false},
        {"usb", 14236, TFreeDvRigLockPolicy(7), true}, {"PKTUSB", 14236, TFreeDvRigLockPolicy(7), false},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(RigModeMatchesLockPolicy(c.Mode, c.KHz, c.Policy), c.Matches) << c.Mode << " at " << c.KHz;
}

TEST(RigModeLockModel, LocksTakePriorityCwThenArqThenDigitalVoice)
{
    TModeLockState arqOff;
    arqOff.MaintainArq = true;
    arqOff.ArqPolicy = fdvRigLockOff;
    EXPECT_FALSE(IsModeLockActive(arqOff));
    // An ARQ lock with the policy off does not count; a digital-voice lock beside it does.
    TModeLockState both = arqOff;
    // Both locks are now held, but the ARQ one has its policy off, so the digital-voice policy
    // comes through. As soon as ARQ gets a policy of its own below, it wins although the
    // digital-voice lock has not changed.
    both.MaintainFreeDv = true;
    both.FreeDvPolicy = fdvRigLockData;
    EXPECT_EQ(EffectiveLockPolicy(both), fdvRigLockData);
    both.ArqPolicy = fdvRigLockSsb;
    EXPECT_EQ(EffectiveLockPolicy(both), fdvRigLockSsb);
    EXPECT_EQ(LockRigMode(TModeLockState(), 7100000), QStringLiteral("USB")); // nothing to name: USB

    // Mode is the one asked for and Fallback the one in use. Under a CW lock a CW variant is
    // looked for in Mode first, then in Fallback, and plain CW is taken if neither has one. In the
    // other rows the fallback does not show in the result.
    struct TCase
    {
        TModeLockState Locks;
        const char* Mode;
        const char* Fallback;
        std::int64_t Freq;
        const char* Expected;
    };
    // The digital-voice rows take the sideband from the frequency: SSB at 7.177 MHz gives LSB,
    // data at 14.074 MHz gives PKTUSB. With the policy off, or no lock at all, the requested mode
    // passes through untouched.
    const TCase cases[] = {
        {Cw(), "USB", "LSB", 14074000, "CW"},
        {Cw(), "USB", "CWR", 14074000, "CWR"}, // the CW variant in use stays
        {Cw(), "CW-L", "USB", 14074000, "CW-L"},
        {FreeDv(fdvRigLockSsb), "USB", "USB", 7177000, "LSB"},
        {FreeDv(fdvRigLockSsb), "LSB", "USB", 7177000, "LSB"},
        {FreeDv(fdvRigLockData), "FM", "USB", 14074000, "PKTUSB"},
        {FreeDv(fdvRigLockOff), "FM", "USB", 14074000, "FM"},
        {TModeLockState(), "AM", "USB", 14074000, "AM"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(LockedMode(c.Locks, c.Mode, c.Fallback, c.Freq), QString::fromLatin1(c.Expected)) << c.Mode;
}

TEST(RigModeLockModel, TheConventionAppliesPerSegmentAndAnOverrideHoldsUntilTheSegmentChanges)
{
    // One state runs through the whole test, so the order of the steps matters: each block starts
    // from the segment key and override flag the previous one left.
    TAutoModeState autoMode;
    const TModeLockState none;
    // The resolution edits mode and passband in place and returns whether it changed them. That is
    // why the blocks below set the mode again before a call that should start from a different
    // one.
    const auto resolve = [&](std::int64_t AFreq, bool AForce, QString& AMode, std::int32_t& APassband) {
        return ResolveModeForFreq(none, autoMode, GetBandModeConvention(AFreq), AFreq, AForce, AMode, APassband);
    };
    QString mode = QStringLiteral("USB");
    std::int32_t passband = 2400;
    // Into the 20 m CW segment: CW with the segment's passband.
    EXPECT_TRUE(resolve(14025000, false, mode, passband));
    EXPECT_EQ(mode, QStringLiteral("CW"));
    EXPECT_EQ(passband, 500);
    EXPECT_EQ(autoMode.LastSegmentKey, QStringLiteral("20m:CW1"));

    // The operator picks USB there: an override, kept while tuning in the segment.
    ApplyOverrideRule(autoMode, GetBandModeConvention(14025000), QStringLiteral("USB"));
    EXPECT_TRUE(autoMode.ManualOverride);
    EXPECT_EQ(AutoModeBadgeText(none, autoMode, GetBandModeConvention(14025000), false), QStringLiteral("AUTO: OVR"));
    mode = QStringLiteral("USB");
    // 14.030 MHz has the same segment key as 14.025, so the override still holds and the result is
    // false. The frequency itself is not compared, just the key.
    EXPECT_FALSE(resolve(14030000, false, mode, passband));
    EXPECT_EQ(mode, QStringLiteral("USB"));
    // Another segment ends the override and applies its mode.
    EXPECT_TRUE(resolve(14074000, false, mode, passband));
    EXPECT_EQ(mode, QStringLiteral("PKTUSB"));
    EXPECT_FALSE(autoMode.ManualOverride);

    // CWR under a CW convention is the customary mode: no override, no change.
    ApplyOverrideRule(autoMode, GetBandModeConvention(14025000), QStringLiteral("CWR"));
    EXPECT_FALSE(autoMode.ManualOverride);
    mode = QStringLiteral("CWR");
    // This move does enter the CW segment from the data segment, yet returns false: CWR already
    // satisfies a CW convention, so there is nothing to change.
    EXPECT_FALSE(resolve(14026000, false, mode, passband));

    // A forced resolution (band button, badge) ends an override in the same segment.
    ApplyOverrideRule(autoMode, GetBandModeConvention(14025000), QStringLiteral("USB"));
    mode = QStringLiteral("USB");
    // Frequency and segment are unchanged here. The force flag alone makes the convention apply in
    // spite of the override.
    EXPECT_TRUE(resolve(14025000, true, mode, passband));
    EXPECT_EQ(mode, QStringLiteral("CW"));

    // Conventions off: the key follows, the mode never changes, no override.
    autoMode.FollowConventions = false;
    mode = QStringLiteral("USB");
    EXPECT_FALSE(resolve(7030000, false, mode, passband));
    // The key is tracked even while conventions are off, so the state still says which segment the
    // rig is in when they are switched on again.
    EXPECT_EQ(autoMode.LastSegmentKey, QStringLiteral("40m:CW1"));
    ApplyOverrideRule(autoMode, GetBandModeConvention(7030000), QStringLiteral("USB"));
    EXPECT_FALSE(autoMode.ManualOverride);

    // Outside every segment: no key, nothing changes.
    autoMode.FollowConventions = true;
    EXPECT_FALSE(resolve(10000000, false, mode, passband));
    // Leaving the segments clears the key instead of keeping the last one.
    EXPECT_TRUE(autoMode.LastSegmentKey.isEmpty());
}

TEST(RigModeLockModel, LocksWinOverConventionsInResolution)
{
    TAutoModeState autoMode;
    QString mode = QStringLiteral("USB");
    std::int32_t passband = 2400;
    // The CW lock decides although the frequency lies in a data segment and the call is forced:
    // forcing beats an override, not a lock.
    EXPECT_TRUE(ResolveModeForFreq(Cw(), autoMode, GetBandModeConvention(14074000), 14074000, true, mode, passband));
    EXPECT_EQ(mode, QStringLiteral("CW"));
    mode = QStringLiteral("PKTUSB");
    EXPECT_TRUE(ResolveModeForFreq(FreeDv(fdvRigLockSsb), autoMode, GetBandModeConvention(7074000), 7074000, false,
                                   mode, passband));
    EXPECT_EQ(mode, QStringLiteral("LSB"));
    // A mode the lock accepts is left even against the convention.
    mode = QStringLiteral("LSB");
    // 7.025 MHz is in a CW segment, but LSB satisfies the SSB lock, so the convention is not
    // consulted and the result is false.
    EXPECT_FALSE(ResolveModeForFreq(FreeDv(fdvRigLockSsb), autoMode, GetBandModeConvention(7025000), 7025000, false,
                                    mode, passband));
    EXPECT_EQ(mode, QStringLiteral("LSB"));
}

TEST(RigModeLockModel, ACorrectionRunsAtMostOncePerIntervalUnlessForced)
{
    // A last-correction time of 0 means that none has run, so 5 ms is already due. After one at
    // 1000 the interval is 900 ms with its end included: 1899 is too early, 1900 is due. Forcing
    // skips the wait.
    EXPECT_TRUE(CorrectionDue(0, 5, false)); // none yet
    EXPECT_FALSE(CorrectionDue(1000, 1100, false));
    EXPECT_FALSE(CorrectionDue(1000, 1899, false));
    EXPECT_TRUE(CorrectionDue(1000, 1900, false));
    EXPECT_TRUE(CorrectionDue(1000, 1001, true));
}

TEST(RigModeLockModel, BadgeAndKeypadTextsShowTheFirstStateThatApplies)
{
    TModeLockState arq;
    arq.MaintainArq = true;
    arq.ArqPolicy = fdvRigLockData;
    TAutoModeState on;
    TAutoModeState off;
    off.FollowConventions = false;
    TAutoModeState ovr;
    ovr.ManualOverride = true;
    const auto cw20 = GetBandModeConvention(14025000);
    const auto general = GetBandModeConvention(10000000);
    // One row gives the three texts for the same state: the full badge, the compact badge and the
    // keypad title.
    struct TCase
    {
        TModeLockState Locks;
        TAutoModeState Auto;
        Model::RigControl::TBandModeConvention Conv;
        std::int64_t Freq;
        bool VfoB;
        const char* Full;
        const char* Compact;
        const char* Keypad;
    };
    // The rows run in order of precedence: CW, ARQ and digital-voice lock, conventions off,
    // override, segment mode, plain on. The fourth holds a digital-voice lock with its policy off,
    // which is passed over. Rows two and three pair a 20 m convention with a 40 m frequency: the
    // lock text takes its sideband from the frequency, hence PKTLSB and LSB.
    const TCase cases[] = {
        {Cw(), on, cw20, 14025000, false, "CW: LOCK", "CW LOCK", "VFO A TUNING  |  CW LOCK (DECODER)"},
        {arq, on, cw20, 7100000, true, "ARQ: LOCK", "ARQ LOCK", "VFO B TUNING  |  ARQ LOCK (PKTLSB)"},
        {FreeDv(fdvRigLockSsb), on, cw20, 7177000, false, "FDV: LOCK", "FDV LOCK", "VFO A TUNING  |  FDV LOCK (LSB)"},
        {FreeDv(fdvRigLockOff), off, cw20, 14025000, false, "AUTO: OFF", "AUTO OFF", "VFO A TUNING  |  AUTO: OFF"},
        {TModeLockState(), ovr, cw20, 14025000, false, "AUTO: OVR", "AUTO OVR", "VFO A TUNING  |  OVERRIDE (USB)"},
        {TModeLockState(), on, cw20, 14025000, false, "AUTO: CW", "AUTO CW", "VFO A TUNING  |  AUTO: CW"},
        {TModeLockState(), on, general, 10000000, false, "AUTO: ON", "AUTO ON", "VFO A TUNING  |  AUTO: ON"},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(AutoModeBadgeText(c.Locks, c.Auto, c.Conv, false), QString::fromUtf8(c.Full));
        EXPECT_EQ(AutoModeBadgeText(c.Locks, c.Auto, c.Conv, true), QString::fromUtf8(c.Compact));
        // The current mode is passed as " usb " to check that it is trimmed and upper-cased; it
        // becomes visible in the override text alone.
        EXPECT_EQ(KeypadTitleText(c.Locks, c.Auto, c.VfoB, c.Conv, c.Freq, QStringLiteral(" usb ")),
                  QString::fromUtf8(c.Keypad));
    }
}

TEST(RigModeLockModel, SwitchingALockOnSwitchesTheOthersOffAndALockLeftRestartsItsCorrection)
{
    // A step is one switch request with the locks, the effective policy and the reset flags
    // expected after it. Switching off a lock that is not held, as in the third and fifth steps,
    // must change nothing and reset nothing.
    struct TStep
    {
        TModeLockKind Kind;
        bool On;
        TFreeDvRigLockPolicy Policy;
        bool Cw, FreeDv, Arq; // the locks afterwards
        TFreeDvRigLockPolicy Effective;
        // Leaving the CW lock resets the CW time. In these steps the digital time is reset
        // whenever ARQ goes on or off, including when CW displaces it, but not when digital voice
        // starts.
        bool ResetCw, ResetDigital;
    };
    // The modems start and stop in turn, as the main window hands their locks on.
    const TStep steps[] = {
        {mlkCw, true, fdvRigLockOff, true, false, false, fdvRigLockOff, false, false},
        {mlkFreeDv, true, fdvRigLockSsb, false, true, false, fdvRigLockSsb, true, false},
        {mlkCw, false, fdvRigLockOff, false, true, false, fdvRigLockSsb, false, false},
        {mlkArq, true, fdvRigLockData, false, false, true, fdvRigLockData, false, true},
        {mlkFreeDv, false, fdvRigLockSsb, false, false, true, fdvRigLockData, false, false},
        {mlkArq, false, fdvRigLockData, false, false, false, fdvRigLockOff, false, true},
        // An ARQ lock whose policy is off holds nothing.
        {mlkArq, true, fdvRigLockOff, false, false, true, fdvRigLockOff, false, true},
        {mlkCw, true, fdvRigLockOff, true, false, false, fdvRigLockOff, false, true},
    };
    TModeLockState locks;
    int n = 0;
    for (const TStep& s : steps) {
        SCOPED_TRACE(n++);
        const TModeLockSwitch r = SwitchModeLock(locks, s.Kind, s.On, s.Policy);
        // The result feeds the next step, so a wrong lock here also shows up in the steps that
        // follow; the trace number tells where it began.
        locks = r.Locks;
        EXPECT_EQ(locks.MaintainCw, s.Cw);
        EXPECT_EQ(locks.MaintainFreeDv, s.FreeDv);
        EXPECT_EQ(locks.MaintainArq, s.Arq);
        EXPECT_EQ(EffectiveLockPolicy(locks), s.Effective);
        EXPECT_EQ(r.ResetCwTick, s.ResetCw);
        EXPECT_EQ(r.ResetDigitalTick, s.ResetDigital);
    }
}

/*
 * Checks how command line switches are found, how their values are read and how
 * ReadStartupSwitches turns a whole line into startup choices. Each test passes its own argument
 * list, so the real command line of the test program plays no part. HasSwitch wants the whole
 * name, while SwitchValue also accepts a value joined to it, and the last test covers which switch
 * wins when several compete.
 */
#include "Model.Switches.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using Model::Switches::HasSwitch;

// A switch is one "-" or "/" followed by the whole name in any case. "--nosplash" fails because
// "-nosplash" remains after the prefix, "-darker" because the name must end where the argument
// does, and a lone "-" does not count as a switch with an empty name.
TEST(Switches, PresenceByPrefixAndCaseAnywhereOnTheLine)
{
    struct TCase
    {
        QStringList Args;
        const char* Name;
        bool Present;
    } cases[] = {
        {{"-nosplash"}, "nosplash", true},
        {{"/NoSplash"}, "nosplash", true},
        {{"--nosplash"}, "nosplash", false},
        {{"nosplash"}, "nosplash", false},
        {{"-dark", "x", "/LIGHT"}, "light", true},
        {{"-darker"}, "dark", false},
        {{"-"}, "", false},
        {{}, "dark", false},
        {{"-update-manifest", "https://x"}, "update-manifest", true},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(HasSwitch(c.Args, QString::fromLatin1(c.Name)), c.Present)
            << c.Args.join(u' ').toStdString() << " / " << c.Name;
}

// The value is the rest of the same argument, less one colon, or else the next argument. Skipping
// just one colon also keeps the one inside "https:" intact.
TEST(Switches, ValueFromTheNextParameterOrAfterTheName)
{
    using Model::Switches::SwitchValue;
    struct TCase
    {
        QStringList Args;
        const char* Name;
        // An empty value counts as none: "-testclass" followed by an empty argument and
        // "-testclass:" both give nullopt, not an empty string.
        std::optional<QString> Value;
    } cases[] = {
        {{"-testclass", "Extra"}, "testclass", "Extra"},
        {{"/TESTCLASS:General"}, "testclass", "General"},
        {{"-testclassGeneral"}, "testclass", "General"},
        {{"-testclass::x"}, "testclass", ":x"}, // only one ":" is skipped
        {{"-testclass"}, "testclass", std::nullopt},
        {{"-testclass", ""}, "testclass", std::nullopt},
        {{"-testclass:"}, "testclass", std::nullopt},
        {{"testclass", "Extra"}, "testclass", std::nullopt},
        {{"-x", "-update-manifest", "https://feed.example/m.json", "-dark"},
         "update-manifest",
         "https://feed.example/m.json"},
        {{"-update-manifest:https://a.example/m.json"}, "update-manifest", "https://a.example/m.json"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(SwitchValue(c.Args, QString::fromLatin1(c.Name)), c.Value) << c.Args.join(u' ').toStdString();
}

// Precedence is fixed and does not follow the order on the line: rig wins in "-log -rig" though it
// comes last, and ardop wins in "-ardop -cw" though it comes first. For the modes the ARQ switches
// come before freedv, and freedv before cw. StartTab is 0 for rig, 1 for log and -1 when neither
// is given.
TEST(Switches, StartupSwitchesApplyTheirPrecedence)
{
    using namespace Model::Switches;
    using Model::Theme::tmDark;
    using Model::Theme::tmLight;
    struct TCase
    {
        QStringList Args;
        // Tests just the fields its row is about, so a new field in TStartupSwitches does not
        // disturb the existing rows.
        std::function<bool(const TStartupSwitches&)> Holds;
        const char* What;
    } cases[] = {
        {{}, [](const TStartupSwitches& s) { return !s.Theme && s.StartTab == -1 && s.Modes == msNone; }, "nothing"},
        {{"-light", "/Dark"}, [](const TStartupSwitches& s) { return s.Theme == tmDark; }, "dark beats light"},
        {{"-LIGHT"}, [](const TStartupSwitches& s) { return s.Theme == tmLight; }, "light"},
        {{"-log", "-rig"}, [](const TStartupSwitches& s) { return s.StartTab == 0; }, "rig beats log"},
        {{"/log"}, [](const TStartupSwitches& s) { return s.StartTab == 1; }, "log"},
        {{"-freedv", "-arq"}, [](const TStartupSwitches& s) { return s.Modes == msArqData; }, "arq beats freedv"},
        {{"-vara"}, [](const TStartupSwitches& s) { return s.Modes == msArqData; }, "vara"},
        {{"-ardop", "-cw"}, [](const TStartupSwitches& s) { return s.Modes == msArqData; }, "ardop beats cw"},
        {{"-cw", "-freedv"}, [](const TStartupSwitches& s) { return s.Modes == msFreeDv; }, "freedv beats cw"},
        {{"-cw"}, [](const TStartupSwitches& s) { return s.Modes == msConsole; }, "cw"},
        {{"/MODES"}, [](const TStartupSwitches& s) { return s.Modes == msConsole; }, "modes"},
        {{"-eq"}, [](const TStartupSwitches& s) { return s.OpenAudioBridge; }, "eq"},
        {{"-audio"}, [](const TStartupSwitches& s) { return s.OpenAudioBridge; }, "audio"},
        {{"-config", "-lookup", "-band"},
         [](const TStartupSwitches& s) { return s.OpenConfig && s.OpenLookup && s.OpenBandActivity; },
         "windows"},
        {{"-noupdatecheck", "-check-update-now"},
         [](const TStartupSwitches& s) { return s.NoUpdateCheck && s.CheckUpdateNow; },
         "both update switches"},
        {{"-testclass", "Advanced", "-nosplash"},
         [](const TStartupSwitches& s) { return s.TestClass == QString("Advanced") && s.NoSplash; },
         "testclass"},
        {{"config", "rig"}, [](const TStartupSwitches& s) { return !s.OpenConfig && s.StartTab == -1; }, "bare words"},
    };
    // A failed predicate reports no more than false, so the row's label is streamed to identify
    // it.
    for (const TCase& c : cases)
        EXPECT_TRUE(c.Holds(ReadStartupSwitches(c.Args))) << c.What;
}

#include "Model.Switches.h"

#include <gtest/gtest.h>

using Model::Switches::HasSwitch;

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

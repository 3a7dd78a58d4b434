// The AGC tables read both ways: what each mode is sent as must read back as a
// setting the radio sends the same code for, and out-of-range modes take the
// nearest row. The bytes on the wire and the reply rows are checked in the
// switch and reply tests.
#include "Model.RigControl.Agc.h"

#include <gtest/gtest.h>

using namespace Model::RigControl;

TEST(RigAgcTables, EveryCodeSentReadsBackAsTheSameSetting)
{
    for (TAgcCommand command : {agcYaesu, agcKenwood, agcKenwoodTs890, agcElecraft, agcIcom}) {
        for (int m = ramOff; m <= ramAuto; ++m) {
            const int code = AgcCodeOf(command, TRigAgcMode(m));
            ASSERT_GE(code, 0) << int(command) << " " << m;
            const TRigAgcMode back = AgcModeOfCode(command, code);
            EXPECT_EQ(AgcCodeOf(command, back), code) << int(command) << " " << m;
        }
    }
    EXPECT_EQ(AgcCodeOf(agcNone, ramFast), -1);
}

TEST(RigAgcTables, CommandFormsAndOutOfRangeModes)
{
    EXPECT_EQ(AgcCommandFor(ccfKenwoodAscii, QStringLiteral("TS-990S")), agcKenwoodTs890);
    EXPECT_EQ(AgcCommandFor(ccfKenwoodAscii, QStringLiteral("TS-590SG")), agcKenwood);
    EXPECT_EQ(AgcCommandFor(ccfYaesuLegacy5Byte, QStringLiteral("FT-817")), agcNone);
    EXPECT_FALSE(HasAgcOff(agcIcom));
    EXPECT_TRUE(HasAgcOff(agcKenwood));

    // Codes clamp to the table; the cycle steps an unknown mode on as automatic.
    EXPECT_EQ(AgcCodeOf(agcKenwood, TRigAgcMode(9)), 20);
    EXPECT_EQ(AgcCodeOf(agcIcom, TRigAgcMode(-1)), 3);
    EXPECT_EQ(NextAgcMode(agcYaesu, TRigAgcMode(-1)), ramOff);
    EXPECT_EQ(NextAgcMode(agcIcom, TRigAgcMode(9)), ramFast);
    EXPECT_EQ(NextAgcMode(agcNone, ramSlow), ramAuto); // shown only
    // Kenwood codes between the time constants read as the step of their range.
    EXPECT_EQ(AgcModeOfCode(agcKenwood, 7), ramFast);
    EXPECT_EQ(AgcModeOfCode(agcKenwood, 15), ramSlow);
    EXPECT_EQ(AgcModeOfCode(agcKenwood, -3), ramOff);
    EXPECT_EQ(AgcModeOfCode(agcYaesu, -3), ramAuto);
}

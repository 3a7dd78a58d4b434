#include "rade_standin.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// A file that cannot be opened reads as an empty string, so the size check on the built tables has
// to come before they are compared with anything.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

// The generator is deterministic: run again, it writes the very bytes the build
// compiled, and the checksum beside the file is the file's.
TEST(RadeStandinTables, GeneratorRepeatsTheBuildsTablesByteForByte)
{
    const std::string built = ReadAll(QH_RADE_STANDIN_TABLES);
    ASSERT_GT(built.size(), 100000u);
    // Sixteen hex digits and the terminator. Leading zeros count: a hash of 0xab is written as
    // 00000000000000ab.
    char sum[17];
    std::snprintf(sum, sizeof sum, "%016llx", static_cast<unsigned long long>(rade_fnv1a64(built)));
    EXPECT_EQ(ReadAll(QH_RADE_STANDIN_SUM), std::string(sum) + "\n");

    // mkdtemp overwrites the X's in place, so the template must be a writable array.
    char dir[] = "/tmp/qh_rade_standin_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string out = std::string(dir) + "/t.cpp";
    const std::string out_sum = std::string(dir) + "/t.fnv1a64";
    const std::string cmd = std::string("'") + QH_RADE_STANDIN_GEN + "' '" + out + "' '" + out_sum + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_TRUE(ReadAll(out) == built);
    EXPECT_EQ(ReadAll(out_sum), ReadAll(QH_RADE_STANDIN_SUM));
    std::remove(out.c_str());
    std::remove(out_sum.c_str());
    rmdir(dir);

    // The header says what the stand-in means.
    EXPECT_NE(built.find("RADE runs on generated stand-in tables: speech passes at reduced quality and does not "
                         "interoperate with other RADE stations."),
              std::string::npos);
}

// The test-only set is a function of its seed.
TEST(RadeStandinTables, PseudoRandomSetFollowsItsSeed)
{
    const auto a = rade_standin_make(rade_network::dec, rade_standin_set::pseudo_random, 1);
    const auto b = rade_standin_make(rade_network::dec, rade_standin_set::pseudo_random, 1);
    const auto c = rade_standin_make(rade_network::dec, rade_standin_set::pseudo_random, 2);
    ASSERT_EQ(a.arrays.size(), 89u);
    bool differs = false;
    for (std::size_t i = 0; i < a.arrays.size(); ++i) {
        EXPECT_EQ(a.arrays[i].bytes, b.arrays[i].bytes) << a.arrays[i].name;
        // One differing array is enough; arrays that match under both seeds do not fail the test.
        differs |= a.arrays[i].bytes != c.arrays[i].bytes;
    }
    EXPECT_TRUE(differs);
}

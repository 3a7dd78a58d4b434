// The run-time library loader: candidates in order (a path only when it names a
// regular file, a bare name through the loader's search), entry points bound by name
// with the missing ones named, and the program's own folder.
#include "Base.Library.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Base::Library;

TEST(BaseLibrary, CandidatesPutTheFolderFirst)
{
    EXPECT_EQ(CandidatesFor("/opt/q", "libx.so.1"), (std::vector<std::string>{"/opt/q/libx.so.1", "libx.so.1"}));
    EXPECT_EQ(CandidatesFor("/opt/q/", "libx.so.1"), (std::vector<std::string>{"/opt/q/libx.so.1", "libx.so.1"}));
    EXPECT_EQ(CandidatesFor("", "libx.so.1"), std::vector<std::string>{"libx.so.1"});
    const std::string dir = ProgramDir();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '/');
    EXPECT_EQ(::access((dir + "qh_base_tests").c_str(), X_OK), 0) << dir;
}

TEST(BaseLibrary, OpenSkipsAbsentPathsAndNamesMissingSymbols)
{
    TSharedLibrary lib;
    EXPECT_FALSE(lib.Open({"/nonexistent/libm.so.6", "libno-such-library.so.9"}));
    EXPECT_FALSE(lib.IsOpen());
    EXPECT_NE(lib.LastError().find("libno-such-library.so.9"), std::string::npos) << lib.LastError();
    EXPECT_EQ(lib.Symbol("cos"), nullptr);
    // A folder is no library file: skipped before the loader sees it.
    EXPECT_FALSE(lib.Open({"/"}));
    EXPECT_EQ(lib.LastError(), "/: no such file");

    ASSERT_TRUE(lib.Open({"/nonexistent/libm.so.6", "", "libm.so.6"})) << lib.LastError();
    EXPECT_EQ(lib.Path(), "libm.so.6");
    EXPECT_TRUE(lib.LastError().empty());
    double (*cosFn)(double) = nullptr;
    int (*absent)(void) = nullptr;
    int (*absent2)(int) = nullptr;
    EXPECT_TRUE(lib.Bind("cos", cosFn));
    EXPECT_FALSE(lib.Bind("qh_no_such_entry", absent));
    EXPECT_FALSE(lib.Bind("qh_no_such_entry_2", absent2));
    EXPECT_EQ(cosFn(0.0), 1.0);
    EXPECT_EQ(absent, nullptr);
    EXPECT_EQ(lib.MissingSymbols(), (std::vector<std::string>{"qh_no_such_entry", "qh_no_such_entry_2"}));

    // Moved: the handle goes along; closing clears the record.
    TSharedLibrary moved = std::move(lib);
    EXPECT_FALSE(lib.IsOpen());
    EXPECT_TRUE(moved.IsOpen());
    moved.Close();
    EXPECT_FALSE(moved.IsOpen());
    EXPECT_TRUE(moved.MissingSymbols().empty());
    EXPECT_TRUE(moved.Path().empty());
}

TEST(BaseLibrary, GlobalLoadsAnswerForAll)
{
    EXPECT_TRUE(LoadGlobalForever({}));
    EXPECT_TRUE(LoadGlobalForever({"libm.so.6"}));
    EXPECT_TRUE(LoadGlobalForever({"libm.so.6"}));
    EXPECT_FALSE(LoadGlobalForever({"libm.so.6", "libno-such-library.so.9"}));
}

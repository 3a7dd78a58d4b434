// Child programs started for real: arguments that reach the child as they stand,
// output that never blocks a chatty child, a file as the output, exit codes, the
// stop of a child that ignores SIGTERM, and the death signal when the parent goes.
#include "Base.Process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Base::Process::TOutputKind;
using Base::Process::TProcess;
using Base::Process::TSpawnRequest;

std::unique_ptr<TProcess> StartOrFail(const TSpawnRequest& ARequest)
{
    std::string error;
    auto p = TProcess::Start(ARequest, error);
    EXPECT_TRUE(p) << error;
    EXPECT_TRUE(error.empty());
    return p;
}

TSpawnRequest Shell(const std::string& AScript, std::vector<std::string> AArgs = {})
{
    TSpawnRequest r;
    r.Program = "/bin/sh";
    r.Arguments = {"-c", AScript, "sh"};
    r.Arguments.insert(r.Arguments.end(), AArgs.begin(), AArgs.end());
    return r;
}

std::string TempDir()
{
    char tmpl[] = "/tmp/qh-process-XXXXXX";
    const char* d = ::mkdtemp(tmpl);
    return d ? d : "";
}

} // namespace

TEST(BaseProcess, ArgumentsReachTheChildAsTheyStandAndExitCodesComeBack)
{
    // Shell syntax inside an argument is only text to the child.
    auto p = StartOrFail(Shell("printf '%s|' \"$@\"; exit 7", {"a b", "$(echo no)", "; false", "'\""}));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->Wait(5000), 7);
    EXPECT_EQ(p->TakeOutput(), "a b|$(echo no)|; false|'\"|");
    EXPECT_FALSE(p->IsRunning());

    // A bare name is looked up in PATH; stderr comes through the same pipe.
    TSpawnRequest r;
    r.Program = "sh";
    r.Arguments = {"-c", "echo err >&2"};
    auto q = StartOrFail(r);
    ASSERT_TRUE(q);
    EXPECT_EQ(q->Wait(5000), 0);
    EXPECT_EQ(q->TakeOutput(), "err\n");
}

TEST(BaseProcess, SignalsEndAChildAndItsCodeSaysWhich)
{
    TSpawnRequest r;
    r.Program = "/bin/sleep";
    r.Arguments = {"30"};
    auto p = StartOrFail(r);
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->Wait(50));
    EXPECT_TRUE(p->IsRunning());
    p->Terminate();
    EXPECT_EQ(p->Wait(5000), 128 + SIGTERM);
    p->Kill(); // reaped: no signal goes anywhere
    EXPECT_EQ(p->Wait(0), 128 + SIGTERM);
}

TEST(BaseProcess, CatEchoesMoreThanBothPipesHold)
{
    // 512 KiB each way: with output not read while input is written, cat and this
    // test would block each other.
    TSpawnRequest r;
    r.Program = "/bin/cat";
    r.PipeInput = true;
    r.OutputLimit = 1 << 20;
    auto p = StartOrFail(r);
    ASSERT_TRUE(p);
    std::string data(512 * 1024, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = char('a' + i % 26);
    EXPECT_TRUE(p->WriteInput(data, 10000));
    p->CloseInput();
    EXPECT_EQ(p->Wait(10000), 0);
    EXPECT_EQ(p->TakeOutput(), data);
    EXPECT_EQ(p->DroppedOutputBytes(), 0u);
}

TEST(BaseProcess, WritingToAChildThatClosedItsInputFailsWithoutSigpipe)
{
    auto r = Shell("exec 0<&-; exec sleep 5");
    r.PipeInput = true;
    auto p = StartOrFail(r);
    ASSERT_TRUE(p);
    const std::string chunk(64 * 1024, 'x');
    bool failed = false;
    for (int i = 0; i < 100 && !failed; ++i)
        failed = !p->WriteInput(chunk, 100);
    EXPECT_TRUE(failed);
    p->Kill();
    EXPECT_EQ(p->Wait(5000), 128 + SIGKILL);
}

TEST(BaseProcess, AMegabyteOfOutputNeverBlocksTheChild)
{
    struct TCase
    {
        const char* Name;
        bool Handler;
        std::size_t Limit;
    };
    const std::size_t total = 1 << 20;
    for (const TCase& c : {TCase{"handler", true, 0}, TCase{"kept whole", false, total},
                           TCase{"kept newest", false, 1000}}) {
        SCOPED_TRACE(c.Name);
        auto r = Shell("head -c 1048575 /dev/zero; printf Z");
        std::atomic<std::size_t> seen{0};
        if (c.Handler)
            r.OnOutput = [&](std::string_view A) { seen += A.size(); };
        r.OutputLimit = c.Limit;
        auto p = StartOrFail(r);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->Wait(10000), 0);
        if (c.Handler) {
            EXPECT_EQ(seen.load(), total);
            continue;
        }
        const std::string kept = p->TakeOutput();
        EXPECT_EQ(kept.size(), c.Limit);
        EXPECT_EQ(kept.back(), 'Z');
        EXPECT_EQ(p->DroppedOutputBytes(), total - c.Limit);
    }
}

TEST(BaseProcess, OutputToAFileOrNowhere)
{
    const std::string dir = TempDir();
    ASSERT_FALSE(dir.empty());
    const std::string file = dir + "/child.log";
    auto r = Shell("echo one; echo two >&2");
    r.Output = TOutputKind::okFile;
    r.OutputFile = file;
    for (int i = 0; i < 2; ++i) {
        auto p = StartOrFail(r);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->Wait(5000), 0);
    }
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "one\ntwo\none\ntwo\n"); // appended, not replaced
    struct stat st{};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    auto d = Shell("head -c 1048576 /dev/zero");
    d.Output = TOutputKind::okDiscard;
    auto p = StartOrFail(d);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->Wait(10000), 0);
    std::remove(file.c_str());
    ::rmdir(dir.c_str());
}

TEST(BaseProcess, StartFailuresSayWhy)
{
    std::string error;
    TSpawnRequest r;
    r.Program = "/nonexistent/program";
    EXPECT_FALSE(TProcess::Start(r, error));
    EXPECT_NE(error.find("/nonexistent/program"), std::string::npos);
    r.Program = "no-such-program-anywhere-on-path";
    EXPECT_FALSE(TProcess::Start(r, error));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
    r = Shell("true");
    r.Output = TOutputKind::okFile;
    r.OutputFile = "/nonexistent/dir/out.log";
    EXPECT_FALSE(TProcess::Start(r, error));
    EXPECT_NE(error.find("/nonexistent/dir/out.log"), std::string::npos);
    // Not executable: the file exists but is no program.
    r = TSpawnRequest{};
    r.Program = "/etc/hostname";
    r.DieWithParent = true;
    EXPECT_FALSE(TProcess::Start(r, error));
}

TEST(BaseProcess, AChildIgnoringTermIsKilledAndItsOutputPipeLetGo)
{
    // The shell ignores SIGTERM, and its sleep keeps the output pipe open after the
    // shell is killed: the destructor must still return.
    auto p = StartOrFail(Shell("trap '' TERM; while :; do sleep 0.1; done"));
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->Wait(100));
    p.reset();
    SUCCEED();
}

// A parent process that starts a child and dies at once: with the death signal the
// kernel kills the child; without it the child lives on. This test process becomes
// the subreaper, so the orphan comes back to it and its end can be read.
TEST(BaseProcess, DeathSignalKillsTheChildWhenItsParentDies)
{
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    for (const bool die : {true, false}) {
        SCOPED_TRACE(die);
        int report[2];
        ASSERT_EQ(::pipe(report), 0);
        const pid_t parent = ::fork();
        ASSERT_GE(parent, 0);
        if (parent == 0) {
            TSpawnRequest r;
            r.Program = "/bin/sleep";
            r.Arguments = {"20"};
            r.Output = TOutputKind::okDiscard;
            r.DieWithParent = die;
            std::string error;
            auto p = TProcess::Start(r, error);
            const pid_t child = p ? p->Pid() : -1;
            [[maybe_unused]] const ssize_t n = ::write(report[1], &child, sizeof child);
            ::_exit(0); // no destructor: the parent just goes
        }
        ::close(report[1]);
        pid_t child = -1;
        ASSERT_EQ(::read(report[0], &child, sizeof child), ssize_t(sizeof child));
        ::close(report[0]);
        ASSERT_GT(child, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(parent, &status, 0), parent);
        if (die) {
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        } else {
            ::usleep(200 * 1000);
            EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0) << "child ended with its parent";
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
        }
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

TEST(BaseProcess, TheChildStartsInTheWorkingFolderAskedFor)
{
    const std::string dir = TempDir();
    ASSERT_FALSE(dir.empty());
    char* real = ::realpath(dir.c_str(), nullptr);
    ASSERT_TRUE(real);
    const std::string expect = std::string(real) + "\n";
    std::free(real);
    // Both ways of starting a child: plain spawn and the one tied to its parent.
    for (const bool tied : {false, true}) {
        SCOPED_TRACE(tied);
        TSpawnRequest r = Shell("pwd -P");
        r.WorkingDirectory = dir;
        r.DieWithParent = tied;
        auto p = StartOrFail(r);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->Wait(5000), 0);
        EXPECT_EQ(p->TakeOutput(), expect);
    }
    ::rmdir(dir.c_str());
}

TEST(BaseProcess, NoDescriptorButTheStandardOnesReachesTheChild)
{
    // A descriptor someone left without close-on-exec.
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    const std::string script = "test -e /proc/$$/fd/" + std::to_string(p[0]) + " && echo held || echo closed";
    for (const bool tied : {false, true}) {
        SCOPED_TRACE(tied);
        TSpawnRequest r = Shell(script);
        r.DieWithParent = tied;
        auto c = StartOrFail(r);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->Wait(5000), 0);
        EXPECT_EQ(c->TakeOutput(), "closed\n");
    }
    ::close(p[0]);
    ::close(p[1]);
}

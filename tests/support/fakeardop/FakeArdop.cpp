// The stand-in TNC program. Its record (QH_FAKE_TNC_RECORD) holds one fact a line:
// "pid N", "arg WORD" for each argument, "cwd PATH", "fd N TARGET" for each descriptor
// it was started with, "listening", "line LINE" for each control line, then "done" or
// "fail TEXT". Words and lines are C-escaped.
#include "Support.FakeTnc.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <limits.h>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// Stays -1 when no record is asked for, and Record then writes nothing.
int GRecord = -1;

void Record(const std::string& ALine)
{
    const std::string l = ALine + "\n";
    if (GRecord >= 0)
        [[maybe_unused]] const ssize_t n = ::write(GRecord, l.data(), l.size());
}

// The first entry of the kind decides. Without one ANumber is left untouched, so callers preset
// their default.
bool Has(const Support::TFakeTncScript& AScript, const char* AKind, long* ANumber = nullptr)
{
    for (const auto& s : AScript)
        if (s.Kind == AKind) {
            if (ANumber)
                *ANumber = s.Number;
            return true;
        }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    // Before anything is opened: the descriptors the parent let through.
    std::string fds;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        // opendir's own descriptor shows up in the listing and was not inherited, so it is
        // skipped.
        const int own = ::dirfd(d);
        while (dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.' || std::atoi(e->d_name) == own)
                continue;
            char target[PATH_MAX] = {};
            const std::string link = std::string("/proc/self/fd/") + e->d_name;
            // readlink does not end the text with a zero, so the string is built from the returned
            // length.
            const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
            fds += std::string("fd ") + e->d_name + " " + Support::Escape(n > 0 ? std::string(target, std::size_t(n)) : "?") + "\n";
        }
        ::closedir(d);
    }
    const char* recordPath = std::getenv("QH_FAKE_TNC_RECORD");
    // Append mode adds to a record that already exists instead of overwriting it.
    if (recordPath)
        GRecord = ::open(recordPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    Record("pid " + std::to_string(::getpid()));
    for (int i = 1; i < argc; ++i)
        Record("arg " + Support::Escape(argv[i]));
    char cwd[PATH_MAX] = {};
    Record(std::string("cwd ") + Support::Escape(::getcwd(cwd, sizeof cwd) ? cwd : "?"));
    // Record adds a newline itself, so the last one is cut off.
    Record(fds.empty() ? std::string() : fds.substr(0, fds.size() - 1));

    Support::TFakeTncScript script;
    if (const char* scriptPath = std::getenv("QH_FAKE_TNC_SCRIPT")) {
        std::ifstream in(scriptPath);
        std::stringstream text;
        text << in.rdbuf();
        script = Support::ScriptFromText(text.str());
    }
    long now = 0;
    if (Has(script, "exitnow", &now)) {
        std::printf("stand-in TNC: no sound device\n");
        // _Exit does not flush stdio, so the message would be lost without this.
        std::fflush(stdout);
        std::_Exit(int(now));
    }
    // Set before the nolisten loop, so a script with both needs SIGKILL to end it.
    if (Has(script, "ignoreterm"))
        std::signal(SIGTERM, SIG_IGN);
    // pause returns after a handled signal, hence the loop.
    if (Has(script, "nolisten"))
        for (;;)
            ::pause();

    const int port = argc > 1 ? std::atoi(argv[1]) : 8515;
    Support::TFakeTnc tnc;
    if (!tnc.Listen(std::uint16_t(port))) {
        Record("fail cannot listen");
        return 3;
    }
    Record("listening");
    // Set before Run, so that the first control line is recorded too.
    tnc.OnLine = [](const std::string& ALine) { Record("line " + Support::Escape(ALine)); };
    tnc.Run(script);
    tnc.WaitDone(std::chrono::seconds(60));
    const auto failures = tnc.Failures();
    // Only the first failure is recorded.
    Record(failures.empty() ? std::string("done") : "fail " + failures.front());
    long code = 0;
    if (Has(script, "exit", &code))
        std::_Exit(int(code));
    // Without an exit entry the process stays up after the script until a signal ends it.
    for (;;)
        ::pause();
}

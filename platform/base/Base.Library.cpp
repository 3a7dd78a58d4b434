/*
 * Finds and loads shared libraries through the dynamic loader. CandidatesFor builds the names that
 * Open tries in order until one loads, and Symbol then looks entry points up in that handle. A
 * TSharedLibrary owns its handle and gives it up on destruction, reopening or move assignment, so
 * pointers bound from it must not be used after that. LoadGlobalForever stands apart: it keeps
 * only names, under a lock, and never closes what it loaded.
 */
#include "Base.Library.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <mutex>
#include <utility>

namespace Base::Library {

namespace {

// The libraries loaded for the life of the process (dlopen counts references,
// so a second load of one name costs nothing; this only keeps the answer cheap).
std::mutex GGlobalLock;
std::vector<std::string> GGlobalLoaded;

} // namespace

std::string ProgramDir()
{
    char buf[PATH_MAX];
    // readlink adds no terminating zero, so the string below is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0)
        return {};
    std::string path(buf, std::size_t(n));
    const std::size_t slash = path.rfind('/');
    // The slash is kept: "/opt/app/run" gives "/opt/app/".
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::vector<std::string> CandidatesFor(const std::string& AFolder, const std::string& AFileName)
{
    std::vector<std::string> out;
    if (!AFolder.empty())
        out.push_back(AFolder.back() == '/' ? AFolder + AFileName : AFolder + "/" + AFileName);
    out.push_back(AFileName);
    return out;
}

bool LoadGlobalForever(const std::vector<std::string>& ANames)
{
    std::lock_guard lock(GGlobalLock);
    // One failure does not stop the loop, and a failed name is not recorded, so a later call tries
    // it again.
    bool all = true;
    for (const std::string& name : ANames) {
        bool known = false;
        for (const std::string& n : GGlobalLoaded)
            known = known || n == name;
        if (known)
            continue;
        // Never closed: other libraries resolve their symbols against it.
        if (::dlopen(name.c_str(), RTLD_NOW | RTLD_GLOBAL))
            GGlobalLoaded.push_back(name);
        else
            all = false;
    }
    return all;
}

TSharedLibrary::~TSharedLibrary()
{
    Close();
}

TSharedLibrary::TSharedLibrary(TSharedLibrary&& AOther) noexcept
    : FHandle(std::exchange(AOther.FHandle, nullptr)),
      FPath(std::move(AOther.FPath)),
      FLastError(std::move(AOther.FLastError)),
      FMissing(std::move(AOther.FMissing))
{
}

TSharedLibrary& TSharedLibrary::operator=(TSharedLibrary&& AOther) noexcept
{
    // Without this test a self-move would close the library it is meant to keep.
    if (this != &AOther) {
        Close();
        FHandle = std::exchange(AOther.FHandle, nullptr);
        FPath = std::move(AOther.FPath);
        FLastError = std::move(AOther.FLastError);
        FMissing = std::move(AOther.FMissing);
    }
    return *this;
}

bool TSharedLibrary::Open(const std::vector<std::string>& ACandidates)
{
    Close();
    FLastError.clear();
    for (const std::string& c : ACandidates) {
        if (c.empty())
            continue;
        struct stat st {};
        if (c.find('/') != std::string::npos && (::stat(c.c_str(), &st) != 0 || !S_ISREG(st.st_mode))) {
            FLastError = c + ": no such file";
            continue;
        }
        ::dlerror();
        if (void* h = ::dlopen(c.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            FHandle = h;
            FPath = c;
            FLastError.clear();
            return true;
        }
        // dlerror may return null, which must not be assigned to a std::string.
        const char* err = ::dlerror();
        FLastError = err ? err : c + ": could not be loaded";
    }
    return false;
}

void TSharedLibrary::Close() noexcept
{
    if (FHandle)
        ::dlclose(FHandle);
    // Nulled so that a second Close, such as the destructor's, does not release the handle twice.
    FHandle = nullptr;
    FPath.clear();
    FMissing.clear();
}

void* TSharedLibrary::Symbol(const char* AName) const
{
    if (!FHandle || !AName)
        return nullptr;
    return ::dlsym(FHandle, AName);
}

} // namespace Base::Library

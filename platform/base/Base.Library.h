#pragma once
// Shared libraries loaded at run time (dlopen): optional receiver libraries, the
// codecs and our own companions. A library is looked for under a list of candidate
// names in order; entry points are bound by name, and the ones a library lacks are
// remembered so the caller can say which was missing. Nothing here throws.
#include <string>
#include <vector>

namespace Base::Library {

// The folder of the running program with a trailing '/', from /proc/self/exe;
// empty when it cannot be read.
std::string ProgramDir();

// The candidates for one library: AFolder + AFileName when the folder is given
// (the program's own copy wins), then the bare name, which leaves the search to
// the dynamic loader (by soname; never the working folder).
std::vector<std::string> CandidatesFor(const std::string& AFolder, const std::string& AFileName);

// Loads ANames into the process's global symbol scope, once each, and keeps them
// until the process ends. For libraries whose dependency list misses one they
// need (libairspyhf.so.1 uses libm's sincos without listing libm). True when all
// of them are loaded.
bool LoadGlobalForever(const std::vector<std::string>& ANames);

class TSharedLibrary
{
public:
    TSharedLibrary() = default;
    ~TSharedLibrary();
    TSharedLibrary(TSharedLibrary&& AOther) noexcept;
    TSharedLibrary& operator=(TSharedLibrary&& AOther) noexcept;
    TSharedLibrary(const TSharedLibrary&) = delete;
    TSharedLibrary& operator=(const TSharedLibrary&) = delete;

    // Closes what was open, then tries each candidate in turn (empty ones skipped):
    // a name holding a '/' only when it names an existing regular file, a bare
    // name through the loader's search. True when one loaded (Path says which); otherwise LastError holds the loader's
    // message for the last candidate tried. Symbols are resolved at once
    // (RTLD_NOW) and kept local to the library.
    bool Open(const std::vector<std::string>& ACandidates);
    void Close() noexcept;
    bool IsOpen() const { return FHandle != nullptr; }
    const std::string& Path() const { return FPath; }
    const std::string& LastError() const { return FLastError; }

    // The entry point, or null when the library lacks it (or nothing is open).
    void* Symbol(const char* AName) const;

    // Binds a function pointer by name; an absent entry point leaves it null and
    // is added to MissingSymbols. True when bound.
    template <class TFn>
    bool Bind(const char* AName, TFn*& AFn)
    {
        AFn = reinterpret_cast<TFn*>(Symbol(AName));
        if (!AFn)
            FMissing.emplace_back(AName);
        return AFn != nullptr;
    }
    // The names Bind could not resolve since the last Open, in the order asked.
    const std::vector<std::string>& MissingSymbols() const { return FMissing; }

private:
    void* FHandle = nullptr;
    std::string FPath;
    std::string FLastError;
    std::vector<std::string> FMissing;
};

} // namespace Base::Library

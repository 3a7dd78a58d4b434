#pragma once
// The TNC's command line: options (getopt_long, "l:H:mc:p:g::k:u:G:hLRyzwTd:sA" and
// their long forms) and up to three positional words, mixed in any order. It also
// starts the log, with its port, directory and whether files are written.
#include <optional>
#include <string>

namespace Ardop {

struct TArdopContext;

// The usage text; "%s" stands for the program name.
extern const char* const KUsageText;

// Every word of the command line followed by one blank, at most 3000 characters;
// a word that does not fit ends the text with a printed error.
std::string JoinCommandLine(int AArgc, char** AArgv);

// Parses the command line into ACtx. An exit code when the program is to end now
// (help, the positional or port errors, a log directory that does not fit).
std::optional<int> ParseCommandLine(TArdopContext& ACtx, int AArgc, char** AArgv);

} // namespace Ardop

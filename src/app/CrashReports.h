#pragma once

#include <filesystem>
#include <string_view>

namespace pelomar {

// Nothing on this platform writes crash reports where the diagnostics archive looks for them,
// so the program writes its own. On a fatal signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT)
// it writes "Pelomar-<start time>-<pid>.crash" into `folder`: the signal, the version and a
// backtrace. Then the signal takes its default action, as it would have without the report.
//
// Everything the handler needs (the folder's descriptor, the file name, the report's first
// lines, an alternate stack for a stack overflow) is made here; the handler itself only
// makes async-signal-safe calls. Creates `folder` when missing. False, with nothing
// installed, when the folder cannot be had, and in sanitized builds, whose sanitizers report
// these signals themselves.
bool installCrashReports(const std::filesystem::path& folder, std::string_view version);

// The program's start-up: reports go to "Logs/DiagnosticReports" in the user's data folder,
// where the diagnostics archive picks them up.
bool installProgramCrashReports();

}  // namespace pelomar

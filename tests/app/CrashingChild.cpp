// Installs the program's crash reports under the user data folder it is given, then dies of
// the fault it is told. Exit 77: this build writes no reports (sanitizers).

#include <sys/resource.h>

#include <cstdlib>
#include <string_view>
#include <thread>

#include "app/CrashReports.h"
#include "app/System.h"

namespace {

volatile bool stopDescending = false;

int descend(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (stopDescending) return 0;
    return descend(depth + 1) + frame[0];
}

void writeThroughNull() {
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    // Crashing on purpose: no core file for each run.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    pelomar::System::setUserDataFolder(argv[1]);
    if (!pelomar::installProgramCrashReports()) return 77;
    const std::string_view fault = argv[2];
    if (fault == "segv") writeThroughNull();
    if (fault == "segv on another thread") std::thread(writeThroughNull).join();
    if (fault == "stack overflow") return descend(0);
    if (fault == "abort") std::abort();
    if (fault == "divide by zero") {
        // Both volatile: a constant numerator lets the compiler do without the division.
        volatile int one = 1;
        volatile int zero = 0;
        return one / zero;
    }
    return 1;
}

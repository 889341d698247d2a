// Self-pipe for the termination signals: the handler only writes one byte.
#include "discovery/Terminationsignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM};
std::atomic<int> gWriteFd{-1};
struct sigaction gPrevious[sizeof kSignals / sizeof kSignals[0]];

extern "C" void OnTermination(int signal) {
    // write can change errno, and the interrupted code may be reading it.
    const int savedErrno = errno;
    const char number = static_cast<char>(signal);
    const int fd = gWriteFd.load();
    if (fd >= 0) {
        const ssize_t written = write(fd, &number, 1);
        static_cast<void>(written);  // a full pipe already holds a pending signal
    }
    errno = savedErrno;
}

}  // namespace

TerminationSignals::TerminationSignals() {
    int ends[2];
    // On failure the descriptors stay -1, so no handler is installed and the destructor does
    // nothing.
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
    readFd_ = ends[0];
    writeFd_ = ends[1];
    // Published before the handlers go in, so a signal arriving right after sees the descriptor.
    gWriteFd.store(writeFd_);
    struct sigaction action {};
    action.sa_handler = OnTermination;
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) sigaction(kSignals[i], &action, &gPrevious[i]);
}

TerminationSignals::~TerminationSignals() {
    if (readFd_ < 0) return;
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) sigaction(kSignals[i], &gPrevious[i], nullptr);
    // Handlers are restored before the descriptor is withdrawn and closed, so none writes to a
    // closed descriptor.
    gWriteFd.store(-1);
    close(readFd_);
    close(writeFd_);
}

int TerminationSignals::Take() {
    char number = 0;
    // The pipe is non-blocking, so an empty pipe fails the read and gives 0 instead of waiting.
    if (readFd_ < 0 || read(readFd_, &number, 1) != 1) return 0;
    return static_cast<unsigned char>(number);
}

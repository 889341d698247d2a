// The helpers' turn as an exclusive lock on the helper's own file.
#include "netadmin/Turn.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Deadline.h"

namespace netadmin {

namespace {

// A holder keeps the turn for a few kernel exchanges: a short pause between tries costs little.
constexpr int kRetryMs = 1;

}  // namespace

TurnFile::TurnFile(const char* path) : fd_(open(path, O_RDONLY | O_CLOEXEC)) {}

TurnFile::~TurnFile() {
    if (fd_ >= 0) close(fd_);
}

Turn::Turn(const TurnFile& file, int waitMs) {
    if (file.Fd() < 0) return;
    const Deadline end(waitMs);
    for (;;) {
        if (flock(file.Fd(), LOCK_EX | LOCK_NB) == 0) {
            fd_ = file.Fd();
            return;
        }
        if ((errno != EWOULDBLOCK && errno != EINTR) || end.RemainingMs() == 0) return;
        poll(nullptr, 0, kRetryMs);
    }
}

Turn::~Turn() {
    if (fd_ >= 0) flock(fd_, LOCK_UN);
}

}  // namespace netadmin

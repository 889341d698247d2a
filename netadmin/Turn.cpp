// The helpers' turn as a bound abstract socket name.
#include "netadmin/Turn.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "platform/Deadline.h"

namespace netadmin {

namespace {

// A holder keeps the turn for a few kernel exchanges: a short pause between tries costs little.
constexpr int kRetryMs = 1;

// The bound name, or -1 while another holds it (errno EADDRINUSE) or when no socket can be had.
int Bind() {
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An abstract name begins with a zero byte and has no end mark: its length is given.
    std::memcpy(address.sun_path + 1, Turn::kName, sizeof Turn::kName - 1);
    const socklen_t length = offsetof(sockaddr_un, sun_path) + sizeof Turn::kName;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0) return fd;
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
}

}  // namespace

Turn::Turn(int waitMs) {
    const Deadline end(waitMs);
    for (;;) {
        fd_ = Bind();
        if (fd_ >= 0 || errno != EADDRINUSE || end.RemainingMs() == 0) return;
        poll(nullptr, 0, kRetryMs);
    }
}

Turn::~Turn() {
    if (fd_ >= 0) close(fd_);
}

}  // namespace netadmin

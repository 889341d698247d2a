// The helpers' turn as an exclusive lock on a file beside the helper, taken only while that file is closed to others.
#include "netadmin/Turn.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/Deadline.h"

namespace netadmin {

namespace {

// A holder keeps the turn for a few kernel exchanges: a short pause between tries costs little.
constexpr int kRetryMs = 1;
constexpr char kOwnExecutable[] = "/proc/self/exe";
// An access list can let anyone open a file whatever its mode shows.
constexpr char kAccessList[] = "system.posix_acl_access";
// Not followed through a link, and a file that is no regular one cannot hold the open up.
constexpr int kOpenFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;

std::string Mode(mode_t mode) {
    char text[8] = {};
    std::snprintf(text, sizeof text, "%03o", static_cast<unsigned>(mode & 0777));
    return text;
}

}  // namespace

TurnFile TurnFile::BesideOwnExecutable() {
    // Resolved, the path names the helper's real folder however it was started; the executable's group is the one
    // the install lets run it.
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink(kOwnExecutable, error);
    struct stat own {};
    if (error || stat(kOwnExecutable, &own) != 0) return TurnFile(std::string(kName) + " cannot be found: no own path");
    return TurnFile((executable.parent_path() / kName).string(), own.st_gid);
}

TurnFile::TurnFile(const std::string& path, gid_t group) : fd_(open(path.c_str(), kOpenFlags)) {
    if (fd_ < 0) {
        problem_ = path + " cannot be opened: " + std::strerror(errno);
        return;
    }
    const std::string open = OpenToOthers(group);
    if (open.empty()) return;
    problem_ = path + " " + open;
    close(fd_);
    fd_ = -1;
}

TurnFile::TurnFile(std::string problem) : problem_(std::move(problem)) {}

TurnFile::~TurnFile() {
    if (fd_ >= 0) close(fd_);
}

std::string TurnFile::OpenToOthers(gid_t group) const {
    struct stat file {};
    if (fstat(fd_, &file) != 0) return "cannot be examined";
    if (!S_ISREG(file.st_mode)) return "is not a regular file";
    // Its owner can open it to anyone.
    if (file.st_uid != 0) return "is owned by uid " + std::to_string(file.st_uid) + ", not root";
    if ((file.st_mode & S_IRWXO) != 0) return "is open to others (mode " + Mode(file.st_mode) + ")";
    if ((file.st_mode & S_IRWXG) != 0 && file.st_gid != group) {
        return "is open to group " + std::to_string(file.st_gid) + ", not the helper's group " + std::to_string(group);
    }
    if (fgetxattr(fd_, kAccessList, nullptr, 0) >= 0) return "has an access control list";
    return {};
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

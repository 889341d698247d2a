// tessaru-netadmin as the window starts it, and a veth pair for it to change, in the test's own namespace.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "netadmin/Turn.h"
#include "platform/Netadminprotocol.h"
#include "tests/netns/Commands.h"

namespace tessaru::test {

// A folder of its own, readable by everyone as the build's is, for the helper as the build and the install leave it:
// its executable and the turn file beside it. Removed with everything in it.
class HelperFolder {
public:
    HelperFolder() {
        char folder[] = "/tmp/tessaru-netadmin-XXXXXX";
        if (mkdtemp(folder) == nullptr) return;
        folder_ = folder;
        std::filesystem::permissions(folder_, std::filesystem::perms(0755));
    }
    ~HelperFolder() {
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }
    HelperFolder(const HelperFolder&) = delete;
    HelperFolder& operator=(const HelperFolder&) = delete;

    const std::string& Folder() const { return folder_; }
    std::string Program() const { return folder_ + "/" + platform::netadmin::kProgramName; }
    std::string TurnFile() const { return folder_ + "/" + netadmin::TurnFile::kName; }

    // The built helper put in place as install puts a file, a new one under the name, closed to others.
    void Install() const { Shell("install -m 750 '" + std::string(TESSARU_NETADMIN) + "' '" + Program() + "'"); }
    // The turn file made by the build's own step.
    void CreateTurnFile() const { Shell("sh '" + std::string(TESSARU_CREATE_TURN_FILE) + "' '" + TurnFile() + "'"); }

private:
    std::string folder_;
};

// A copy of the helper for this test process alone, with its own turn file: a test that holds the turn must not hold
// up the helpers of the tests that run meanwhile.
class HelperCopy : public HelperFolder {
public:
    HelperCopy() {
        Install();
        CreateTurnFile();
    }
};

inline const HelperCopy& TheCopy() {
    static const HelperCopy copy;
    return copy;
}
inline const std::string& HelperFile() {
    static const std::string program = TheCopy().Program();
    return program;
}
inline const std::string& HelperTurnFile() {
    static const std::string turn = TheCopy().TurnFile();
    return turn;
}

// A file for a helper's standard error, removed when the test is done with it.
class ErrorsFile {
public:
    ErrorsFile() : path_("/tmp/tessaru-netadmin-errors-" + std::to_string(getpid())) {}
    ~ErrorsFile() { std::remove(path_.c_str()); }
    ErrorsFile(const ErrorsFile&) = delete;
    ErrorsFile& operator=(const ErrorsFile&) = delete;

    const std::string& Path() const { return path_; }
    // What the helper wrote there.
    std::string Text() const {
        std::ifstream file(path_);
        return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    }

private:
    std::string path_;
};

// Standard input and output on one end of a socket pair, no environment; its standard error goes to a file when
// one is named, else to the test's.
class HelperProcess {
public:
    static constexpr int kAnswerMs = 5000;
    static constexpr int kEndMs = 5000;

    explicit HelperProcess(const std::string& errors = {}, const std::string& program = HelperFile()) {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
        if (!errors.empty()) {
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0600);
        }
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        char* environment[] = {nullptr};
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environment) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(ends[1]);
        fd_ = ends[0];
    }
    ~HelperProcess() {
        Close();
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    pid_t Pid() const { return pid_; }
    int Fd() const { return fd_; }

    bool Send(const std::string& text) {
        return send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
    }

    // One answer line, without its line end; "(no answer)" when none comes.
    std::string Answer() {
        std::string answer;
        char c = 0;
        pollfd readable{fd_, POLLIN, 0};
        while (poll(&readable, 1, kAnswerMs) == 1 && recv(fd_, &c, 1, 0) == 1) {
            if (c == '\n') return answer;
            answer += c;
        }
        return "(no answer)";
    }

    // Sends the text and reads one answer line.
    std::string Ask(const std::string& text) { return Send(text) ? Answer() : "(unsent)"; }

    void Close() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

    // The exit status once the helper has ended; -1 when it has not ended in time.
    int Ended(int waitMs = kEndMs) {
        const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
        pollfd ended{fd, POLLIN, 0};
        int status = 0;
        const bool done = fd >= 0 && poll(&ended, 1, waitMs) == 1 && waitpid(pid_, &status, 0) == pid_;
        if (fd >= 0) close(fd);
        if (!done) return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    int fd_ = -1;
    pid_t pid_ = -1;
};

// Two ends of one veth pair in 192.168.60.0/24, promote_secondaries off as the kernel leaves it (a namespace takes
// the host's "all" setting), and a permanent ARP entry on the first end.
class AdapterFixture : public ::testing::Test {
protected:
    static constexpr char kMask[] = "255.255.255.0";
    static constexpr char kOwnAddress[] = "192.168.60.1";  // the PC's own address on tna0
    static constexpr char kNeighbour[] = "192.168.60.77";  // an ARP entry on tna0

    void SetUp() override {
        Shell("ip link add tna0 type veth peer name tna1");
        Shell("ip addr add 192.168.60.1/24 dev tna0 && ip addr add 192.168.60.2/24 dev tna1");
        Shell("ip link set tna0 up && ip link set tna1 up");
        Shell(std::string("ip neigh add ") + kNeighbour + " lladdr 02:00:00:00:00:77 dev tna0 nud permanent");
        Shell("echo 0 > /proc/sys/net/ipv4/conf/all/promote_secondaries");
        adapter_ = std::to_string(if_nametoindex("tna0"));
    }
    void TearDown() override { static_cast<void>(std::system("ip link del tna0 2>/dev/null")); }

    // The window's requests for tna0, without their line end.
    std::string AddRequest(const std::string& address) const { return "add " + adapter_ + " " + address + " " + kMask; }
    std::string DeleteRequest(const std::string& address) const {
        return "delete " + adapter_ + " " + address + " " + kMask;
    }

    static bool Holds(const std::string& device, const std::string& address) {
        return Output("ip -4 -o addr show dev " + device).find(" " + address + "/") != std::string::npos;
    }
    static std::string PromoteSecondaries(const std::string& device) {
        return Output("cat /proc/sys/net/ipv4/conf/" + device + "/promote_secondaries");
    }

    std::string adapter_;
};

}  // namespace tessaru::test

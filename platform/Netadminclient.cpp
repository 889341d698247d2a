// The client side of the address helper: spawning it, one request and one bounded wait for its answer.
#include "platform/Netadminclient.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <utility>

#include "platform/Netadminprotocol.h"
#include "platform/Netconfig.h"

namespace platform {

namespace {

// How long the window's end waits for the helper to remove its addresses.
constexpr int kEndWaitMs = 3000;
constexpr int kFirstFreeFd = 3;

std::string AddressRequest(const char* verb, const AddressKey& key, uint32_t mask) {
    return std::string(verb) + netadmin::kSeparator + std::to_string(key.index) + netadmin::kSeparator +
           DottedText(key.ip) + netadmin::kSeparator + DottedText(mask) + netadmin::kEndOfLine;
}

// The descriptor moved above the standard ones, where the helper's standard input and output go.
int AboveStandardFds(int fd) {
    if (fd >= kFirstFreeFd) return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, kFirstFreeFd);
    close(fd);
    return moved;
}

class SpawnSetup {
public:
    explicit SpawnSetup(int helperEnd) {
        posix_spawn_file_actions_init(&actions_);
        posix_spawnattr_init(&attributes_);
        posix_spawn_file_actions_adddup2(&actions_, helperEnd, STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions_, helperEnd, STDOUT_FILENO);
        // Nothing of the window but the standard error reaches the helper.
        posix_spawn_file_actions_addclosefrom_np(&actions_, kFirstFreeFd);
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attributes_, &none);
        posix_spawnattr_setsigdefault(&attributes_, &all);
        // A process group of its own: a terminal's Ctrl-C reaches the window alone, which then deletes through it.
        posix_spawnattr_setpgroup(&attributes_, 0);
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnSetup() {
        posix_spawnattr_destroy(&attributes_);
        posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    pid_t Spawn(const std::string& program) {
        char* argv[] = {const_cast<char*>(netadmin::kProgramName), nullptr};
        char* noEnvironment[] = {nullptr};
        pid_t child = -1;
        return posix_spawn(&child, program.c_str(), &actions_, &attributes_, argv, noEnvironment) == 0 ? child : -1;
    }

private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
};

}  // namespace

NetadminClient::NetadminClient(std::string program, int answerWaitMs)
    : program_(std::move(program)), answerWaitMs_(answerWaitMs) {}

NetadminClient::~NetadminClient() {
    if (owner_ == getpid()) Stop();
}

bool NetadminClient::AddAddress(const AddressKey& key, uint32_t mask) {
    return Ask(AddressRequest(netadmin::kAdd, key, mask));
}

bool NetadminClient::DeleteAddress(const AddressKey& key, uint32_t mask) {
    return Ask(AddressRequest(netadmin::kDelete, key, mask));
}

bool NetadminClient::DeleteNeighbour(uint32_t index, uint32_t ip) {
    return Ask(std::string(netadmin::kDeleteArp) + netadmin::kSeparator + std::to_string(index) + netadmin::kSeparator +
               DottedText(ip) + netadmin::kEndOfLine);
}

void NetadminClient::BeginRun() {
    std::lock_guard lock(mutex_);
    if (runDepth_++ == 0) runEnd_.emplace(answerWaitMs_);
}

void NetadminClient::EndRun() {
    std::lock_guard lock(mutex_);
    if (runDepth_ > 0 && --runDepth_ == 0) runEnd_.reset();
}

bool NetadminClient::Ask(const std::string& request) {
    std::lock_guard lock(mutex_);
    if (owner_ != getpid()) {
        // A forked child shares the parent's pipe: it must not read the parent's answers. Its copy alone closes.
        Abandon();
        started_ = false;
        helper_ = -1;
    }
    if (RunSpent() || (!started_ && !Start()) || fd_ < 0) return false;
    // No request while an answer is owed: that one is read and dropped first, never taken for the new one's.
    std::string answer;
    if (answerDue_ && !Await(answer)) return false;
    if (!Send(request)) {
        Abandon();
        return false;
    }
    answerDue_.emplace(answerWaitMs_);
    return Await(answer) && answer == netadmin::kOk;
}

bool NetadminClient::Start() {
    started_ = true;
    owner_ = getpid();
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
    const int windowEnd = AboveStandardFds(ends[0]);
    const int helperEnd = AboveStandardFds(ends[1]);
    if (windowEnd >= 0 && helperEnd >= 0) {
        SpawnSetup setup(helperEnd);
        helper_ = setup.Spawn(program_);
    }
    if (helperEnd >= 0) close(helperEnd);
    if (helper_ < 0) {
        if (windowEnd >= 0) close(windowEnd);
        return false;
    }
    fd_ = windowEnd;
    return true;
}

bool NetadminClient::Send(const std::string& request) {
    size_t sent = 0;
    while (sent < request.size()) {
        // A helper that is gone must not end the window by SIGPIPE.
        const ssize_t n = send(fd_, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

bool NetadminClient::Await(std::string& answer) {
    const Wait wait = Receive(answer);
    if (wait == Wait::kBroken) Abandon();
    return wait == Wait::kAnswered;
}

// Byte by byte: nothing of a later answer is taken with this one. What has come stays when the run's time is
// spent, and the answer is completed before the next request.
NetadminClient::Wait NetadminClient::Receive(std::string& answer) {
    while (partial_.size() < netadmin::kMaxAnswerLength) {
        const int runMs = runEnd_ ? runEnd_->RemainingMs() : INT_MAX;
        pollfd readable{fd_, POLLIN, 0};
        const int ready = poll(&readable, 1, std::min(answerDue_->RemainingMs(), runMs));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return Wait::kBroken;
        if (ready == 0) {
            if (answerDue_->RemainingMs() == 0) return Wait::kBroken;  // silent for a whole answer wait
            if (RunSpent()) return Wait::kRunSpent;
            continue;
        }
        char byte = 0;
        const ssize_t n = recv(fd_, &byte, 1, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Wait::kBroken;
        if (byte == netadmin::kEndOfLine) {
            answer.swap(partial_);
            partial_.clear();
            answerDue_.reset();
            return Wait::kAnswered;
        }
        partial_ += byte;
    }
    return Wait::kBroken;  // longer than any answer
}

bool NetadminClient::RunSpent() const { return runEnd_ && runEnd_->RemainingMs() == 0; }

void NetadminClient::Abandon() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    answerDue_.reset();
    partial_.clear();
}

void NetadminClient::Stop() {
    Abandon();
    if (helper_ < 0) return;
    const int ended = static_cast<int>(syscall(SYS_pidfd_open, helper_, 0));
    if (ended >= 0) {
        pollfd wait{ended, POLLIN, 0};
        while (poll(&wait, 1, kEndWaitMs) < 0 && errno == EINTR) {
        }
        close(ended);
    }
    // Reaped only once it has ended: a helper still busy is left to finish on its own.
    waitpid(helper_, nullptr, WNOHANG);
    helper_ = -1;
}

std::string NetadminBesideProgram() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return (self.parent_path() / netadmin::kProgramName).string();
}

}  // namespace platform

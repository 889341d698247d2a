/*
 * Runs one background thread that waits on a wake eventfd, a shared broadcast socket and every
 * camera's own socket, then hands each datagram to the right camera and ticks all cameras. Add
 * binds a camera's socket on the caller's thread, appends it under shared_->mutex and wakes the
 * loop, so the next poll includes that socket. The loop holds the same mutex for all camera calls
 * and releases it only while in poll, and it notifies shared_->changed after every round. The
 * destructor stops and joins the thread before it destroys the cameras or closes any descriptor.
 */
#include "tests/camsim/Simulator.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

namespace tessaru::camsim {

namespace {

constexpr uint16_t kPort = 69;
// Large enough for any UDP payload, so recvfrom never truncates a datagram.
constexpr size_t kMaxDatagram = 65536;
// Longest poll wait when no camera has a deadline, so OnTick still runs at least about once a
// second without traffic.
constexpr int kIdleWaitMs = 1000;

// errno is read when the exception is built, so callers must set or preserve it before calling
// Fail.
[[noreturn]] void Fail(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

int BoundSocket(const std::string& address, bool shared) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(kPort);
    if (inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) {
        // inet_pton sets no errno for a malformed string, so EINVAL is set for Fail to report.
        errno = EINVAL;
        Fail("camsim: not an IPv4 address: " + address);
    }
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) Fail("camsim: socket");
    const int on = 1;
    // Short-circuit order: SO_REUSEADDR is set only when shared, and any failing step falls into
    // the cleanup branch.
    if ((shared && setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) ||
        setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
        bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        // close may overwrite errno, so the setsockopt or bind error is saved and restored for the
        // exception.
        const int error = errno;
        close(fd);
        errno = error;
        Fail("camsim: cannot bind " + address + ":69");
    }
    return fd;
}

}  // namespace

Simulator::Simulator() : shared_(std::make_shared<SharedState>()) {
    wakeEvent_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeEvent_ < 0) Fail("camsim: eventfd");
    // A throwing constructor runs no destructor, so the eventfd is closed here before rethrowing.
    try {
        broadcastSocket_ = BoundSocket("255.255.255.255", true);
    } catch (...) {
        close(wakeEvent_);
        throw;
    }
    // Set before the thread starts; anything holding shared_ can then wake the loop.
    shared_->wakeLoop = [this] { Wake(); };
    thread_ = std::thread([this] { Run(); });
}

Simulator::~Simulator() {
    // Set the flag, then wake, so a poll blocked for up to kIdleWaitMs returns at once. Joining
    // before clearing ensures no Receive or OnTick runs on a destroyed camera.
    stopping_ = true;
    Wake();
    thread_.join();
    cameras_.clear();
    close(broadcastSocket_);
    close(wakeEvent_);
}

Camera& Simulator::Add(const Profile& profile) {
    // Bound outside the lock, so a bind failure throws before cameras_ is touched. Without
    // SO_REUSEADDR, an address already taken fails here.
    const int fd = BoundSocket(profile.address, false);
    Camera* camera = nullptr;
    {
        std::lock_guard lock(shared_->mutex);
        cameras_.push_back(std::make_unique<Camera>(profile, fd, shared_));
        camera = cameras_.back().get();
    }
    // Wakes the loop so it rebuilds its poll set now rather than after up to a second.
    Wake();
    return *camera;
}

size_t Simulator::Count() const {
    std::lock_guard lock(shared_->mutex);
    return cameras_.size();
}

Camera& Simulator::operator[](size_t index) {
    std::lock_guard lock(shared_->mutex);
    // at throws std::out_of_range for a bad index. The reference stays valid as cameras_ grows,
    // because only the unique_ptrs move.
    return *cameras_.at(index);
}

void Simulator::Wake() {
    const uint64_t one = 1;
    // Adds one to the eventfd counter. A failed write is ignored, because one pending wake is
    // enough.
    [[maybe_unused]] ssize_t n = write(wakeEvent_, &one, sizeof one);
}

// Drains the socket with non-blocking reads until recvfrom fails, which it does with EAGAIN once
// the socket is empty. Run calls this with the mutex held. A null camera marks the broadcast
// socket, whose datagrams go to every camera.
void Simulator::Receive(int socket, Camera* camera) {
    static thread_local std::vector<uint8_t> buffer(kMaxDatagram);
    for (;;) {
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t n =
            recvfrom(socket, buffer.data(), buffer.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &length);
        if (n < 0) return;
        const auto now = Clock::now();
        if (camera != nullptr) {
            camera->OnDatagram(from, buffer.data(), static_cast<size_t>(n), now);
        } else {
            for (auto& c : cameras_) c->OnDiscovery(from, buffer.data(), static_cast<size_t>(n), now);
        }
    }
}

void Simulator::Run() {
    std::vector<pollfd> fds;
    std::vector<Camera*> owners;
    while (!stopping_) {
        int timeoutMs = kIdleWaitMs;
        {
            std::lock_guard lock(shared_->mutex);
            // Slot 0 is the wake event, slot 1 the broadcast socket, then one slot per camera.
            // owners runs parallel to fds, so owners[i] is null for the first two slots.
            fds.assign({{wakeEvent_, POLLIN, 0}, {broadcastSocket_, POLLIN, 0}});
            owners.assign({nullptr, nullptr});
            const auto now = Clock::now();
            for (auto& camera : cameras_) {
                fds.push_back({camera->Socket(), POLLIN, 0});
                owners.push_back(camera.get());
                if (auto deadline = camera->NextDeadline()) {
                    // Rounding up keeps poll from returning before the deadline. The clamp turns a
                    // past deadline into 0 and keeps the smallest wait; a deadline 2.3 ms away
                    // gives 3.
                    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count();
                    timeoutMs = std::clamp(static_cast<int>(wait), 0, timeoutMs);
                }
            }
        }
        // poll runs without the lock, so Add and camera reads on other threads can proceed. EINTR
        // only starts another round; any other error ends the loop.
        if (poll(fds.data(), fds.size(), timeoutMs) < 0 && errno != EINTR) return;
        std::lock_guard lock(shared_->mutex);
        if (fds[0].revents & POLLIN) {
            uint64_t count = 0;
            // Reading resets the eventfd counter to zero, so the next poll blocks again.
            [[maybe_unused]] ssize_t n = read(wakeEvent_, &count, sizeof count);
        }
        for (size_t i = 1; i < fds.size(); ++i) {
            if (fds[i].revents & POLLIN) Receive(fds[i].fd, owners[i]);
        }
        const auto now = Clock::now();
        // Every camera is ticked each round, whether or not it received anything, so timed
        // behaviour runs on schedule.
        for (auto& camera : cameras_) camera->OnTick(now);
        shared_->changed.notify_all();
    }
}

}  // namespace tessaru::camsim

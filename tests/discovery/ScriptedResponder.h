// A stand-in for cameras on the discovery port that answers each request with scripted datagrams, malformed
// ones included; and a network namespace of its own for cameras behind veth pairs.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

inline const std::string kDiscoveryMagic = "Korvent_Optics-Tolvik";
inline const std::string kDiscoveryRequest = kDiscoveryMagic + '\x01';

// A reply as a camera sends it: magic, type, MAC, IPv4.
inline std::string Reply(std::vector<uint8_t> mac, std::vector<uint8_t> ip, char type = 0x01) {
    std::string reply = kDiscoveryMagic + type;
    reply.append(mac.begin(), mac.end());
    reply.append(ip.begin(), ip.end());
    return reply;
}

// A network namespace of its own, kept alive by an open descriptor: the far side of the cameras' links.
class CameraNamespace {
public:
    CameraNamespace() {
        std::thread([this] {
            if (unshare(CLONE_NEWNET) == 0) fd_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        }).join();
    }
    ~CameraNamespace() {
        if (fd_ >= 0) close(fd_);
    }
    CameraNamespace(const CameraNamespace&) = delete;
    CameraNamespace& operator=(const CameraNamespace&) = delete;

    int Fd() const { return fd_; }
    // The namespace as a path that iproute2 and nsenter accept.
    std::string Path() const { return "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd_); }

    // Runs make on a thread inside the namespace, so that every socket it opens lives there.
    template <class Make>
    auto Inside(Make make) const {
        decltype(make()) made{};
        std::thread([&] {
            if (setns(fd_, CLONE_NEWNET) == 0) made = make();
        }).join();
        return made;
    }

private:
    int fd_ = -1;
};

class ScriptedResponder {
public:
    // Listens on UDP 69 of every address.
    explicit ScriptedResponder(std::vector<std::string> replies) : replies_(std::move(replies)) {
        std::promise<bool> bound;
        std::future<bool> ready = bound.get_future();
        thread_ = std::thread([this, &bound] { Serve(bound); });
        bound_ = ready.get();
    }
    ~ScriptedResponder() {
        stop_ = true;
        thread_.join();
    }
    ScriptedResponder(const ScriptedResponder&) = delete;
    ScriptedResponder& operator=(const ScriptedResponder&) = delete;

    bool Bound() const { return bound_; }
    int Requests() const { return requests_; }

private:
    static constexpr uint16_t kPort = 69;
    static constexpr int kPollMs = 20;

    void Serve(std::promise<bool>& bound) {
        const int sock = OpenSocket();
        bound.set_value(sock >= 0);
        if (sock < 0) return;
        while (!stop_) {
            pollfd wait{sock, POLLIN, 0};
            if (poll(&wait, 1, kPollMs) != 1) continue;
            char buffer[256];
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t count = recvfrom(sock, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (count < 0 || std::string(buffer, static_cast<size_t>(count)) != kDiscoveryRequest) continue;
            ++requests_;
            for (const std::string& reply : replies_) {
                sendto(sock, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
            }
        }
        close(sock);
    }

    static int OpenSocket() {
        const int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_port = htons(kPort);
        const bool ok = sock >= 0 && setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
                        bind(sock, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0;
        if (!ok && sock >= 0) close(sock);
        return ok ? sock : -1;
    }

    std::vector<std::string> replies_;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    bool bound_ = false;
    std::thread thread_;
};

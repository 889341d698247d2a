// A set of simulated cameras served by one thread: each on its own address, port 69, all hearing the broadcast.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

#include "tests/camsim/Camera.h"
#include "tests/camsim/Profile.h"

namespace tessaru::camsim {

// How the cameras hear the broadcast: a camera's socket is bound to its own address, and Linux delivers a datagram
// to 255.255.255.255 only to sockets bound to that address or to the wildcard. So the simulator keeps one more
// socket bound to 255.255.255.255:69 (SO_REUSEADDR, so that several simulators can each have one) and hands every
// discovery request it hears to all of its cameras, each of which answers from its own socket. The camera sockets
// themselves take no SO_REUSEADDR, so that two cameras can never share an address unnoticed.
class Simulator {
public:
    Simulator();
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Starts a camera; throws std::system_error when its address cannot be bound (taken, or not on this host).
    Camera& Add(const Profile& profile);
    size_t Count() const;
    Camera& operator[](size_t index);

private:
    void Run();
    void Wake();
    void Receive(int socket, Camera* camera);

    std::shared_ptr<SharedState> shared_;
    std::vector<std::unique_ptr<Camera>> cameras_;
    int broadcastSocket_ = -1;
    int wakeEvent_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace tessaru::camsim

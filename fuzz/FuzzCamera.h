// A camera behind the camera client's pool without sockets, for the camera targets. A read gets the reply the target
// scripts for its name, or else the answer of a simulated camera's register memory, in either register form. Every
// transfer runs in blocks of the size the camera's option acknowledgement names, stored and announced to the client
// as the TFTP client stores and announces them.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "camera/Tolviktransfer.h"
#include "tests/camsim/Profile.h"
#include "tests/camsim/Registers.h"

namespace fuzz {

// The storage callbacks of the register request streams, as the main window installs them: twice the size asked.
void InstallStreamCallbacks();

class FuzzCamera {
public:
    explicit FuzzCamera(const tessaru::camsim::Profile& profile) : registers(profile) {}
    FuzzCamera(const FuzzCamera&) = delete;
    FuzzCamera& operator=(const FuzzCamera&) = delete;

    // Makes the pool's members.
    TolvikTransferFactory Factory();

    // The reply to a read of this name; nullopt lets the register memory answer.
    std::function<std::optional<std::string>(const std::string& name)> script;
    // The block size every option acknowledgement names; 0 acknowledges the one the client asks.
    unsigned ackBlockSize = 0;
    tessaru::camsim::Registers registers;
    std::string lastAnswer;

    // What a read of this name receives (kept as lastAnswer); what a write of this name does with what it sent.
    std::string Answer(const std::string& name);
    void Take(const std::string& name, const std::string& content);

private:
    std::string Reply(const std::string& name);

    int binaryPage_ = 0;      // selected by a binary write of register 127
    int binaryRegister_ = 0;  // named by the last "reg_sset"
};

}  // namespace fuzz

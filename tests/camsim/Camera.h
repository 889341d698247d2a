// One simulated camera: register memory, its TFTP service on its own address port 69, pictures, upgrades, faults.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/camsim/Fault.h"
#include "tests/camsim/Profile.h"
#include "tests/camsim/Registers.h"
#include "tests/camsim/RequestLog.h"
#include "tests/camsim/TftpWire.h"

namespace tessaru::camsim {

using Clock = std::chrono::steady_clock;

// What the cameras of one simulator share with the threads of the test: one lock, one signal, the loop's wake-up.
struct SharedState {
    std::mutex mutex;
    std::condition_variable changed;
    std::function<void()> wakeLoop;
};

class Camera {
public:
    Camera(const Profile& profile, int socket, std::shared_ptr<SharedState> shared);
    ~Camera();
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    // For tests, from any thread.
    const std::string& Address() const { return address_; }
    const Mac& MacAddress() const { return mac_; }
    uint16_t Register(int page, int number) const;
    void SetRegister(int page, int number, uint16_t value);
    std::vector<LogEntry> Log() const;
    void ClearLog();
    // Removes and returns the finished entries before the first pending one: for long runs that print the log.
    std::vector<LogEntry> TakeLog();
    // Waits until the log satisfies the predicate; false when the time ran out first.
    bool WaitForLog(const std::function<bool(const std::vector<LogEntry>&)>& until, unsigned timeoutMs) const;
    void AddFault(const Fault& fault);
    void ClearFaults();
    std::vector<uint16_t> FirmwareWords() const;  // since the last write of page 2 register 26
    std::vector<uint8_t> HardwareUpload() const;  // the last completed "j_set"
    bool IsQuiet() const;
    // Waits until the camera is quiet (or answering again); false when the time ran out first.
    bool WaitForQuiet(bool quiet, unsigned timeoutMs) const;
    void Silence(unsigned ms);  // 0: for good, until Revive
    void Revive();
    void Configure(const std::function<void(Profile&)>& change);  // upgrade behaviour at run time

    // For the simulator's loop, with the shared lock held.
    int Socket() const { return socket_; }
    void OnDatagram(const sockaddr_in& from, const uint8_t* data, size_t size, Clock::time_point now);
    void OnDiscovery(const sockaddr_in& from, const uint8_t* data, size_t size, Clock::time_point now);
    void OnTick(Clock::time_point now);
    std::optional<Clock::time_point> NextDeadline() const;

private:
    enum class Upgrade { kNone, kFirmware, kHardware };
    struct ActiveFault {
        Fault fault;
        int remaining;  // drops or delays still to do
    };
    // What a request turns into: the bytes to send, or what to do with the bytes received, or a refusal.
    struct Plan {
        enum class Purpose { kSend, kRegisterWrite, kRegisterSelect, kHardware };
        Purpose purpose = Purpose::kSend;
        tftp::Bytes content;
        std::optional<tftp::ErrorCode> refusal;
        std::string refusalText;
        Upgrade command = Upgrade::kNone;  // a burn command written by this request, run when it ends
    };
    struct Transfer {
        sockaddr_in peer{};
        bool upload = false;
        size_t logIndex = 0;
        unsigned blockSize = tftp::kDefaultBlockSize;
        Plan plan;
        std::vector<ActiveFault> faults;
        bool done = false;       // finished: only a repeated last block is still answered
        bool ended = false;      // to be forgotten at the next tick
        uint32_t block = 0;      // download: the block awaiting its ACK; upload: the last block acknowledged
        uint32_t lastBlock = 0;  // download: the short block that ends it
        tftp::Bytes lastPacket;
        int lastPacketBlock = 0;
        unsigned repeatsLeft = 0;
        Clock::time_point deadline{};
    };
    struct Delayed {
        Clock::time_point due;
        sockaddr_in peer;
        tftp::Bytes packet;
    };

    // Requests and what they mean (Camera.cpp).
    void HandleRequest(const sockaddr_in& from, const uint8_t* data, size_t size, Clock::time_point now);
    Plan PlanRead(const std::string& file, LogEntry& entry);
    Plan PlanWrite(const std::string& file);
    Plan PlanPicture(const std::string& file, bool h264, LogEntry& entry, const std::vector<ActiveFault>& faults);
    void FinishUpload(Transfer& t);
    // Stores a value; a burn command written to page 3 register 126 is returned, to run when its request ends.
    Upgrade WriteRegister(int page, int number, uint16_t value);
    void RunCommand(Upgrade upgrade, Clock::time_point now);
    void ComeBack();

    std::vector<ActiveFault> MatchFaults(const std::string& file, bool discovery);
    LogEntry& NewEntry(LogEntry::Kind kind, const sockaddr_in& from, Clock::time_point now);
    bool FourSensor() const;
    bool BusyWithOtherClient(const sockaddr_in& from) const;
    unsigned MaxBlockSize() const;

    // Transfers (CameraTftp.cpp).
    static uint64_t PeerKey(const sockaddr_in& peer);
    void ForgetTransfer(const sockaddr_in& peer);
    void StartTransfer(const sockaddr_in& from, size_t logIndex, bool upload, bool optionAck, unsigned blockSize,
                       Plan plan, std::vector<ActiveFault> faults, Clock::time_point now);
    void TickTransfers(Clock::time_point now);
    void HandleAck(Transfer& t, uint16_t block, Clock::time_point now);
    void HandleData(Transfer& t, uint16_t block, const uint8_t* payload, size_t size, Clock::time_point now);
    void Complete(Transfer& t, Clock::time_point now);
    void FlushDelayed(Clock::time_point now);
    void AbandonTransfers(Clock::time_point now);
    void SendPacket(Transfer& t, int block, const tftp::Bytes& packet, bool repeat, Clock::time_point now);
    void SendData(Transfer& t, uint32_t block, bool repeat, Clock::time_point now);
    void SendStale(Transfer& t, int count);
    void Emit(const sockaddr_in& peer, const tftp::Bytes& packet, unsigned delayMs, Clock::time_point now);
    void Refuse(const sockaddr_in& peer, LogEntry& entry, tftp::ErrorCode code, const std::string& text,
                Clock::time_point now);
    void EndTransfer(Transfer& t, LogEntry::Outcome outcome, Clock::time_point now);
    LogEntry& Entry(const Transfer& t);

    const std::string address_;
    const Mac mac_;
    const int socket_;
    std::shared_ptr<SharedState> shared_;

    Profile profile_;
    Registers registers_;
    int binaryPage_ = 0;
    int binarySelected_ = 0;
    std::vector<uint16_t> firmwareWords_;
    std::vector<uint8_t> hardwareUpload_;
    bool resetPending_;
    uint32_t frameCounter_ = 0;

    std::vector<LogEntry> log_;
    size_t nextOrder_ = 1;
    std::vector<std::pair<Fault, int>> faults_;  // each fault and how many matching requests it has seen
    std::map<uint64_t, std::unique_ptr<Transfer>> transfers_;
    std::map<uint64_t, tftp::Bytes> lastSent_;  // per client, for stale datagrams
    std::deque<Delayed> delayed_;

    bool quiet_ = false;
    std::optional<Clock::time_point> quietUntil_;  // none while quiet: for good
    Upgrade comeback_ = Upgrade::kNone;
};

}  // namespace tessaru::camsim

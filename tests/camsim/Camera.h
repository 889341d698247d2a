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
  void Silence(unsigned ms);                     // 0: for good, until Revive
  void Revive();
  void Configure(const std::function<void(Profile&)>& change);  // upgrade behaviour at run time

  // For the simulator's loop, with the shared lock held.
  int Socket() const { return socket_; }
  void OnDatagram(const sockaddr_in& from, const uint8_t* data, size_t size, Clock::time_point now);
  void OnDiscovery(const sockaddr_in& from, const uint8_t* data, size_t size, Clock::time_point now);
  void OnTick(Clock::time_point now);
  std::optional<Clock::time_point> NextDeadline() const;

 private:
  struct ActiveFault {
    Fault fault;
    int remaining;
  };
  struct Transfer;
  struct Plan;
  struct Delayed {
    Clock::time_point due;
    sockaddr_in peer;
    tftp::Bytes packet;
  };
  enum class Upgrade { kNone, kFirmware, kHardware };

  void HandleRequest(const sockaddr_in& from, const uint8_t* data, size_t size, Clock::time_point now);
  void HandleAck(Transfer& t, uint16_t block, Clock::time_point now);
  void HandleData(Transfer& t, uint16_t block, const uint8_t* payload, size_t size, Clock::time_point now);
  Plan PlanRead(const std::string& file, LogEntry& entry);
  Plan PlanWrite(const std::string& file);
  Plan PlanPicture(const std::string& file, bool h264, LogEntry& entry, const std::vector<ActiveFault>& faults);
  void FinishUpload(Transfer& t, Clock::time_point now);
  void Complete(Transfer& t, Clock::time_point now);
  void WriteRegister(int page, int number, uint16_t value, Clock::time_point now);
  void RunCommand(Upgrade upgrade, Clock::time_point now);
  void ComeBack();
  void AbandonTransfers(Clock::time_point now);

  std::vector<ActiveFault> MatchFaults(const std::string& file, bool discovery);
  void SendPacket(Transfer& t, int block, const tftp::Bytes& packet, bool repeat, Clock::time_point now);
  void SendData(Transfer& t, uint32_t block, bool repeat, Clock::time_point now);
  void SendStale(Transfer& t, int count);
  void Emit(const sockaddr_in& peer, const tftp::Bytes& packet, unsigned delayMs, Clock::time_point now);
  void Refuse(const sockaddr_in& peer, LogEntry& entry, tftp::ErrorCode code, const std::string& text,
              Clock::time_point now);
  void EndTransfer(Transfer& t, LogEntry::Outcome outcome, Clock::time_point now);
  LogEntry& Entry(const Transfer& t);
  LogEntry& NewEntry(LogEntry::Kind kind, const sockaddr_in& from);
  bool FourSensor() const;
  unsigned MaxBlockSize() const;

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

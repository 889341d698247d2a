// The PC's adapter configuration: adapter list, temporary addresses and the ARP cache, over rtnetlink.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// One IPv4 address of an adapter; ip and mask in network byte order.
struct NetAddress {
    uint32_t context = 0;  // stable number of this address for the life of the process
    uint32_t ip = 0;
    uint32_t mask = 0;  // 0 when the adapter is down or has no carrier
    std::string ipText;
    std::string maskText;
};

struct NetAdapter {
    uint32_t index = 0;
    std::string name;
    std::string description;
    std::vector<NetAddress> addresses;
};

// Entry types of an ARP row.
enum ArpRowType : uint32_t { kArpOther = 1, kArpInvalid = 2, kArpDynamic = 3, kArpStatic = 4 };

// One row of the ARP cache, 24 bytes: interface index, physical address length and bytes, address, type.
struct ArpRow {
    static constexpr size_t kMaxPhysicalLength = 8;
    uint32_t index = 0;
    uint32_t physicalLength = 0;
    std::array<uint8_t, kMaxPhysicalLength> physical{};
    uint32_t addr = 0;  // network byte order
    uint32_t type = kArpOther;
};
static_assert(sizeof(ArpRow) == 24);

// What the program may do to the PC's network configuration. Every failure is reported as false, never thrown.
class NetConfig {
public:
    virtual ~NetConfig() = default;
    // Every adapter but loopback, in index order; false when the list cannot be read.
    virtual bool ListAdapters(std::vector<NetAdapter>& adapters) = 0;
    // Adds ip/mask to the adapter; on success context names the new address.
    virtual bool AddAddress(uint32_t ip, uint32_t mask, uint32_t index, uint32_t& context) = 0;
    virtual bool DeleteAddress(uint32_t context) = 0;
    // The IPv4 ARP cache in the kernel's order; false when it cannot be read.
    virtual bool ReadArpTable(std::vector<ArpRow>& rows) = 0;
    virtual bool DeleteArpEntry(const ArpRow& row) = 0;
    // Opened and closed by ChangeRun; a configuration that changes without waiting has nothing to bound.
    virtual void BeginRun() {}
    virtual void EndRun() {}
};

// One job's changes (a search's additions, the end's deletions, one ARP purge) as one run: together they wait on the
// helper that makes them one answer wait at most, so that a slow helper cannot hold the window up change by change.
// Runs nest; the outermost sets the bound.
class ChangeRun {
public:
    explicit ChangeRun(NetConfig& config) : config_(config) { config_.BeginRun(); }
    ~ChangeRun() { config_.EndRun(); }
    ChangeRun(const ChangeRun&) = delete;
    ChangeRun& operator=(const ChangeRun&) = delete;

private:
    NetConfig& config_;
};

// The running system's configuration (rtnetlink); one object for the whole process.
NetConfig& SystemNetConfig();
// A configuration of its own that changes through the given helper, waiting at most answerWaitMs for an answer.
std::unique_ptr<NetConfig> MakeSystemNetConfig(std::string helper, int answerWaitMs);

// Dotted text of an address or mask in network byte order.
std::string DottedText(uint32_t networkOrder);

}  // namespace platform

// Temporary adapter addresses.
#include "discovery/Phantomadaptersip.h"

#include <arpa/inet.h>

#include <algorithm>
#include <vector>

namespace {

constexpr const char* kLowText = "1.1.1.3";
constexpr const char* kHighText = "223.255.255.254";
constexpr const char* kPhantomMaskText = "255.255.255.0";
constexpr uint32_t kMaxRounds = 0x8000;
constexpr int kMaxAttempts = 32;
constexpr uint32_t kLastNumberMask = 0xFF;
constexpr uint32_t kLastSkippedLow = 2;  // .0, .1 and .2 are left to routers and the network itself
constexpr uint32_t kBroadcastNumber = 255;

// The shorter of two masks; a zero mask never counts.
uint32_t ShorterMask(uint32_t current, uint32_t seen) {
    if (seen == 0) return current;
    if (current == 0 || PhantomIps::CompareNet()(seen, current)) return seen;
    return current;
}

}  // namespace

// Host-order comparison sorts networks numerically, which IsUsed relies on when it looks up a
// candidate's network with lower_bound.
bool PhantomIps::CompareNet::operator()(uint32_t a, uint32_t b) const { return ntohl(a) < ntohl(b); }

void PhantomIps::Adapter::Interface::Fill(const platform::NetAddress& entry) {
    ipText = entry.ipText;
    maskText = entry.maskText;
    ip = entry.ip;
    mask = entry.mask;
}

void PhantomIps::Adapter::Fill(const platform::NetAdapter& record) {
    name = record.name;
    description = record.description;
    for (const platform::NetAddress& entry : record.addresses) {
        // Addresses with the same context overwrite one another, and the last one is kept.
        interfaces[entry.context].Fill(entry);
        mask = ShorterMask(mask, entry.mask);
    }
}

PhantomIps::PhantomIps() : PhantomIps(platform::SystemNetConfig()) {}

PhantomIps::PhantomIps(platform::NetConfig& config)
    : config_(config), low(inet_addr(kLowText)), high(inet_addr(kHighText)) {}

PhantomIps::~PhantomIps() { RemoveAll(); }

void PhantomIps::Update() {
    Refresh();
    const platform::ChangeRun run(config_);
    AddPhantoms();
}

void PhantomIps::Refresh() {
    // Adapters are rebuilt from scratch and stay empty if listing fails, but commonMask is never
    // reset, so over the object's life it can only stay the same or grow shorter.
    adapters.clear();
    std::vector<platform::NetAdapter> records;
    if (!config_.ListAdapters(records)) return;
    for (const platform::NetAdapter& record : records) {
        Adapter& adapter = adapters[record.index];
        adapter.Fill(record);
        commonMask = ShorterMask(commonMask, adapter.mask);
    }
}

void PhantomIps::AddPhantoms() {
    NetworkSet used;
    SharedMap shared;
    CollectNetworks(used, shared);
    AddToSharedAdapters(used, shared);
}

void PhantomIps::CollectNetworks(NetworkSet& used, SharedMap& shared) const {
    // Without a common mask, used stays empty, which makes AddPhantom return at once.
    if (commonMask == 0) return;
    for (const auto& [index, adapter] : adapters) {
        if (adapter.mask == 0) continue;
        uint32_t first = 0;
        uint32_t last = 0;
        bool several = false;
        for (const auto& [context, address] : adapter.interfaces) {
            if (first == 0) first = address.ip & adapter.mask;
            used.insert(first & commonMask);
            if (first != 0) {
                const uint32_t network = address.ip & adapter.mask;
                if (network != 0) {
                    used.insert(network & commonMask);
                    several = several || network != first;
                }
            }
            last = address.ip;
        }
        // Only an adapter on one network is a candidate, and its network is taken from its last
        // address.
        if (!several) shared[index] = last & adapter.mask;
    }
    // A candidate stays only if some other adapter has an address in the same network under the
    // common mask.
    std::erase_if(shared, [this](const auto& entry) {
        const auto& [index, network] = entry;
        for (const auto& [otherIndex, other] : adapters) {
            if (otherIndex == index) continue;
            for (const auto& [context, address] : other.interfaces) {
                if ((address.ip & commonMask) == (network & commonMask)) return false;
            }
        }
        return true;
    });
}

void PhantomIps::AddToSharedAdapters(NetworkSet& used, const SharedMap& shared) {
    // Each phantom that took hold marks its network used before the next adapter searches, so
    // adapters get distinct networks.
    for (const auto& [index, network] : shared) AddPhantom(used, index);
}

void PhantomIps::AddPhantom(NetworkSet& used, uint32_t index) {
    if (used.empty()) return;
    uint32_t candidate = NextFreeAddress(used, low);
    bool present = false;
    for (int attempts = 0; candidate != 0 && attempts < kMaxAttempts && !present; ++attempts) {
        uint32_t context = 0;
        if (config_.AddAddress(candidate, inet_addr(kPhantomMaskText), index, context)) {
            // Recorded before the check so that, if the check fails and the deletion fails too,
            // RemoveAll still tries it later.
            added[context] = candidate;
            // IsPhantomPresent refreshes adapters, so the address must show up in a fresh listing
            // under the same adapter and context.
            present = IsPhantomPresent(context, index, candidate);
            if (!present && config_.DeleteAddress(context)) added.erase(context);
        }
        if (present) {
            used.insert(candidate & commonMask);
        } else {
            candidate = NextFreeAddress(used, candidate);
        }
    }
}

bool PhantomIps::IsUsed(const NetworkSet& used, uint32_t candidateHost) const {
    const uint32_t maskHost = ntohl(commonMask);
    const auto cursor = used.lower_bound(htonl(candidateHost & maskHost));
    return cursor != used.end() && (ntohl(*cursor) & maskHost) == (candidateHost & maskHost);
}

// Looks up every candidate's own network in the used set (not just the networks that follow 1.1.1.0
// one another), so that no address inside another adapter's network is offered; a jump past the top of
// the address space ends the search instead of starting over at 0.0.0.0.
uint32_t PhantomIps::NextFreeAddress(const NetworkSet& used, uint32_t from) const {
    const uint32_t lowHost = ntohl(low);
    const uint32_t highHost = ntohl(high);
    const uint32_t fromHost = ntohl(from);
    const uint32_t hostBits = ~ntohl(commonMask);
    uint32_t candidate = 0;
    if (fromHost < lowHost) {
        candidate = lowHost + 1;
    } else if (fromHost < highHost) {
        candidate = fromHost + 1;
    } else {
        return 0;
    }
    uint32_t result = 0;
    for (uint32_t rounds = 0; result == 0 && candidate < highHost && rounds < kMaxRounds; ++rounds) {
        while (IsUsed(used, candidate)) {
            if ((candidate | hostBits) == UINT32_MAX) return 0;
            candidate = (candidate | hostBits) + 1;
        }
        while (candidate < highHost && ((candidate & kLastNumberMask) <= kLastSkippedLow ||
                                        (candidate & kLastNumberMask) == kBroadcastNumber)) {
            ++candidate;
        }
        // The skip can enter a used network, so the check is repeated, and a hit leaves result at
        // 0 for another round.
        if (!IsUsed(used, candidate)) result = candidate;
    }
    // The result goes back in network order; zero means no free address below high was found
    // within kMaxRounds rounds.
    return result < highHost ? htonl(result) : 0;
}

bool PhantomIps::IsPhantomPresent(uint32_t context, uint32_t index, uint32_t address) {
    Refresh();
    const auto adapter = adapters.find(index);
    if (adapter == adapters.end()) return false;
    const auto entry = adapter->second.interfaces.find(context);
    return entry != adapter->second.interfaces.end() && entry->second.ip == address;
}

void PhantomIps::RemoveAll() {
    const platform::ChangeRun run(config_);
    auto entry = added.begin();
    while (entry != added.end()) {
        if (config_.DeleteAddress(entry->first)) {
            // Erasing invalidates the iterator, so the walk restarts; entries whose deletion
            // failed are passed over, which lets the loop end.
            added.erase(entry);
            entry = added.begin();
        } else {
            ++entry;
        }
    }
}

// rtnetlink implementation of the adapter configuration; every failure ends as false.
#include "platform/Netconfig.h"

#include <arpa/inet.h>
#include <linux/neighbour.h>
#include <linux/rtnetlink.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "platform/Netadminclient.h"
#include "platform/Netlink.h"
#include "platform/Rtnetlink.h"

namespace platform {

namespace {

// Numbers every address the first time it is seen, so that an added address is listed under its number.
class ContextRegistry {
public:
    // Numbers keys 1, 2, 3 in order of first sighting: try_emplace offers keys_.size() + 1 and
    // keeps an existing number, so a key seen again, whether listed or added, returns its earlier
    // context.
    uint32_t ContextOf(const AddressKey& key) {
        std::lock_guard lock(mutex_);
        auto [at, inserted] = contexts_.try_emplace(key, static_cast<uint32_t>(keys_.size() + 1));
        if (inserted) keys_.push_back(key);
        return at->second;
    }
    bool Find(uint32_t context, AddressKey& key) {
        std::lock_guard lock(mutex_);
        // 0 is never handed out, and any number above the count issued so far is unknown.
        if (context == 0 || context > keys_.size()) return false;
        key = keys_[context - 1];
        return true;
    }

private:
    std::mutex mutex_;
    std::map<AddressKey, uint32_t> contexts_;
    std::vector<AddressKey> keys_;  // context n is keys_[n - 1]
};

// Reads in-process, which needs no right; changes through the helper, which alone holds CAP_NET_ADMIN.
class RtnetlinkConfig final : public NetConfig {
public:
    RtnetlinkConfig(std::string helper, int answerWaitMs) : helper_(std::move(helper), answerWaitMs) {}

    bool ListAdapters(std::vector<NetAdapter>& adapters) override {
        adapters.clear();
        std::map<uint32_t, LinkState> links;
        std::map<uint32_t, NetAdapter> byIndex;
        // Links are read first so the address pass knows which indexes are loopback or connected;
        // either read failing leaves the output empty.
        if (!ReadLinks(links) || !ReadAddresses(links, byIndex)) return false;
        // The map already orders adapters by index, which gives the promised index order.
        for (auto& [index, adapter] : byIndex) adapters.push_back(std::move(adapter));
        return true;
    }

    bool AddAddress(uint32_t ip, uint32_t mask, uint32_t index, uint32_t& context) override {
        uint8_t prefix = 0;
        // A mask PrefixOfMask rejects fails here, before the helper is asked.
        if (!PrefixOfMask(mask, prefix)) return false;
        const AddressKey key{index, ip, prefix};
        if (!helper_.AddAddress(key, mask)) return false;
        // Registered only after the helper confirms, so a failed add uses up no number.
        context = registry_.ContextOf(key);
        return true;
    }

    bool DeleteAddress(uint32_t context) override {
        AddressKey key{};
        // An unknown context fails without asking the helper; the mask is rebuilt from the stored
        // prefix length.
        return registry_.Find(context, key) && helper_.DeleteAddress(key, MaskOfPrefix(key.prefix));
    }

    bool ReadArpTable(std::vector<ArpRow>& rows) override {
        rows.clear();
        ndmsg family{};
        family.ndm_family = AF_INET;
        NetlinkRequest request(RTM_GETNEIGH, 0, &family, sizeof family);
        NetlinkSocket socket;
        // Rows come only from RTM_NEWNEIGH messages that ParseNeighbour accepts.
        const bool complete = socket.Dump(request, [&rows](uint16_t type, const uint8_t* body, size_t size) {
            ArpRow row;
            if (type == RTM_NEWNEIGH && ParseNeighbour(body, size, row)) rows.push_back(row);
        });
        // An incomplete dump gives no partial table: the rows gathered are discarded.
        if (!complete) rows.clear();
        return complete;
    }

    bool DeleteArpEntry(const ArpRow& row) override { return helper_.DeleteNeighbour(row.index, row.addr); }

    void BeginRun() override { helper_.BeginRun(); }
    void EndRun() override { helper_.EndRun(); }

private:
    bool ReadAddresses(const std::map<uint32_t, LinkState>& links, std::map<uint32_t, NetAdapter>& adapters) {
        for (const auto& [index, link] : links) {
            if (link.loopback) continue;
            // Each non-loopback link gets an adapter before any address is read, so one without
            // addresses is still listed.
            NetAdapter& adapter = adapters[index];
            adapter.index = index;
            adapter.name = link.name;
            adapter.description = link.alias.empty() ? link.name : link.alias;
        }
        return platform::ReadAddresses([&](const AddressRecord& record) {
            const auto adapter = adapters.find(record.key.index);
            // Addresses on loopback or unknown links are dropped; because every key here came from
            // links, the links.at below always finds its entry.
            if (adapter == adapters.end()) return;
            NetAddress entry;
            entry.ip = record.key.ip;
            entry.mask = links.at(record.key.index).connected ? MaskOfPrefix(record.key.prefix) : 0;
            entry.context = registry_.ContextOf(record.key);
            entry.ipText = DottedText(entry.ip);
            entry.maskText = DottedText(entry.mask);
            adapter->second.addresses.push_back(std::move(entry));
        });
    }

    static bool ParseNeighbour(const uint8_t* body, size_t size, ArpRow& row) {
        if (size < sizeof(ndmsg)) return false;
        ndmsg info;
        std::memcpy(&info, body, sizeof info);
        if (info.ndm_family != AF_INET) return false;
        bool hasDestination = false;
        row.index = static_cast<uint32_t>(info.ndm_ifindex);
        ForEachAttributeAfter(body, size, sizeof info, [&](uint16_t attribute, const uint8_t* payload, size_t length) {
            if (attribute == NDA_DST) hasDestination = ReadIpv4(payload, length, row.addr);
            if (attribute == NDA_LLADDR) {
                // A physical address longer than eight bytes is cut to its first eight.
                row.physicalLength = static_cast<uint32_t>(std::min(length, ArpRow::kMaxPhysicalLength));
                std::memcpy(row.physical.data(), payload, row.physicalLength);
            }
        });
        // Static wins when both bit groups are set; any other state, reachable or stale among
        // them, counts as dynamic.
        if ((info.ndm_state & (NUD_PERMANENT | NUD_NOARP)) != 0) {
            row.type = kArpStatic;
        } else if ((info.ndm_state & (NUD_INCOMPLETE | NUD_FAILED)) != 0) {
            row.type = kArpInvalid;
        } else {
            row.type = kArpDynamic;
        }
        // Without NDA_DST the row is dropped, even though its other fields were filled.
        return hasDestination;
    }

    ContextRegistry registry_;
    NetadminClient helper_;
};

}  // namespace

NetConfig& SystemNetConfig() {
    // Built once, on the first call, with the helper beside the running executable; every later
    // call returns the same object.
    static const std::unique_ptr<NetConfig> config =
        MakeSystemNetConfig(NetadminBesideProgram(), NetadminClient::kAnswerWaitMs);
    return *config;
}

std::unique_ptr<NetConfig> MakeSystemNetConfig(std::string helper, int answerWaitMs) {
    return std::make_unique<RtnetlinkConfig>(std::move(helper), answerWaitMs);
}

std::string DottedText(uint32_t networkOrder) {
    char text[INET_ADDRSTRLEN] = {};
    // No byte swap: inet_ntop reads the address in network order, which the value already is.
    in_addr address{networkOrder};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

}  // namespace platform

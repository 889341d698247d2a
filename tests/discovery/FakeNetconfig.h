// An adapter configuration held in memory, with switches for the platform's refusals.
#pragma once

#include <arpa/inet.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/Netconfig.h"

// Keeps adapters in a map keyed by index, so ListAdapters returns them in ascending index order.
// Contexts come from one counter shared by all adapters.
class FakeNetConfig : public platform::NetConfig {
public:
    struct Address {
        const char* ip;
        const char* mask;
    };

    // Adds an adapter with its addresses; contexts are numbered in the order addresses are given.
    void AddAdapter(uint32_t index, std::vector<Address> addresses) {
        // operator[] creates the adapter or reuses the one with this index, so a second call
        // appends addresses to it.
        platform::NetAdapter& adapter = adapters_[index];
        adapter.index = index;
        adapter.name = "eth" + std::to_string(index);
        for (const Address& address : addresses) Put(adapter, inet_addr(address.ip), inet_addr(address.mask));
    }

    bool ListAdapters(std::vector<platform::NetAdapter>& adapters) override {
        // The output is cleared before listFails is checked, so a failed listing leaves it empty.
        adapters.clear();
        if (listFails) return false;
        for (const auto& [index, adapter] : adapters_) {
            adapters.push_back(adapter);
            // Filters only the returned copy; the stored adapter keeps the address, so AddressesOf
            // still shows it.
            if (hideAdded)
                std::erase_if(adapters.back().addresses, [this](const auto& a) { return addedHere_.count(a.context); });
        }
        return true;
    }

    bool AddAddress(uint32_t ip, uint32_t mask, uint32_t index, uint32_t& context) override {
        addCalls.push_back(std::to_string(index) + " " + platform::DottedText(ip) + "/" + platform::DottedText(mask));
        const auto adapter = adapters_.find(index);
        // Refused when refuseAdd is set, the index is unknown, or the ip is already on any
        // adapter.
        if (refuseAdd || adapter == adapters_.end() || HasAddress(ip)) return false;
        context = Put(adapter->second, ip, mask);
        // Only contexts made here go into addedHere_; those from AddAdapter are never hidden by
        // hideAdded.
        addedHere_.insert(context);
        return true;
    }

    bool DeleteAddress(uint32_t context) override {
        // Counted before the undeletable check, so refused deletions count too.
        ++deleteCalls;
        if (undeletable.count(context)) return false;
        for (auto& [index, adapter] : adapters_) {
            // Removes the address from the first adapter that holds the context; an unknown
            // context returns false.
            if (std::erase_if(adapter.addresses, [context](const auto& a) { return a.context == context; }))
                return true;
        }
        return false;
    }

    // Both ARP operations fail in this fake, whatever the input.
    bool ReadArpTable(std::vector<platform::ArpRow>&) override { return false; }
    bool DeleteArpEntry(const platform::ArpRow&) override { return false; }

    // The addresses on an adapter now, as "ip/mask".
    std::vector<std::string> AddressesOf(uint32_t index) const {
        std::vector<std::string> texts;
        // at() throws for an index that was never added.
        for (const auto& a : adapters_.at(index).addresses) texts.push_back(a.ipText + "/" + a.maskText);
        return texts;
    }

    bool listFails = false;
    bool refuseAdd = false;
    bool hideAdded = false;  // an added address never shows up in the adapter list
    std::set<uint32_t> undeletable;
    std::vector<std::string> addCalls;
    int deleteCalls = 0;

private:
    uint32_t Put(platform::NetAdapter& adapter, uint32_t ip, uint32_t mask) {
        platform::NetAddress address;
        // The counter is incremented before use, so the first context is 1 and 0 is never handed
        // out.
        address.context = ++lastContext_;
        address.ip = ip;
        address.mask = mask;
        address.ipText = platform::DottedText(ip);
        address.maskText = platform::DottedText(mask);
        adapter.addresses.push_back(address);
        return address.context;
    }
    bool HasAddress(uint32_t ip) const {
        for (const auto& [index, adapter] : adapters_) {
            for (const auto& a : adapter.addresses) {
                if (a.ip == ip) return true;
            }
        }
        return false;
    }

    std::map<uint32_t, platform::NetAdapter> adapters_;
    std::set<uint32_t> addedHere_;
    uint32_t lastContext_ = 0;
};

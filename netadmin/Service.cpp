// The helper's checks and changes. An address it added is known by its value, its label and its creation stamp; what
// became of a change whose answer went astray is read from the kernel's table.
#include "netadmin/Service.h"

#include <net/if.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/Netadminprotocol.h"
#include "platform/Netlink.h"

namespace netadmin {

namespace {

using platform::kNoAnswer;
using platform::netadmin::kFailed;
using platform::netadmin::kOk;
using platform::netadmin::kRefused;

constexpr char kNotAdded[] = "not an address this helper added";
// The label's tag after the adapter's name, as aliases are named; the kernel keeps at most IFNAMSIZ - 1 characters.
constexpr char kLabelTag[] = ":tsr";
constexpr size_t kMaxLabel = IFNAMSIZ - 1;

std::string Refused(const char* reason) { return std::string(kRefused) + platform::netadmin::kSeparator + reason; }
std::string Failed(const char* reason) { return std::string(kFailed) + platform::netadmin::kSeparator + reason; }

std::string Outcome(int error) {
    if (error == 0) return kOk;
    return Failed(error == kNoAnswer ? "no answer from the kernel" : std::strerror(error));
}

// Shortens a long adapter name, as the kernel does for an alias, so that the tag stays whole.
std::string LabelOf(const std::string& adapter) {
    const size_t tag = std::strlen(kLabelTag);
    return adapter.substr(0, std::min(adapter.size(), kMaxLabel - tag)) + kLabelTag;
}

}  // namespace

Service::~Service() { RemoveAll(); }

std::string Service::Handle(std::string_view line) {
    Request request;
    std::string refusal;
    if (!ParseRequest(line, request, refusal)) return Refused(refusal.c_str());
    platform::LinkState link;
    if (const char* problem = AdapterProblem(request.index, link)) return Refused(problem);
    const platform::AddressKey key{request.index, request.ip, request.prefix};
    switch (request.kind) {
        case Request::Kind::kAdd:
            return Add(key, link);
        case Request::Kind::kDelete:
            return Delete(key, link);
        case Request::Kind::kDeleteArp:
            return DeleteArp(request);
    }
    return Refused("unknown request");
}

std::string Service::Overlong() { return Refused("line too long"); }

void Service::RemoveAll() {
    // Unread, an adapter's setting counts as off: the deletion then lets the kernel promote, which is never wrong.
    std::map<uint32_t, platform::LinkState> links;
    kernel_.ReadLinks(links);
    for (const auto& [key, added] : added_) {
        platform::AddressRecord now;
        if (Find(key, now) == Presence::kPresent && IsOwn(added, now)) {
            const int error = Remove(now, added, links[key.index]);
            if (error != 0) std::fprintf(stderr, "tessaru-netadmin: an address stays: %s\n", Outcome(error).c_str());
        }
    }
    added_.clear();
}

std::string Service::Add(const platform::AddressKey& key, const platform::LinkState& link) {
    if (added_.size() >= kMaxAdded) return Refused("too many addresses");
    platform::AddressRecord before;
    const Presence was = Find(key, before);
    if (was == Presence::kUnreadable) return Refused("addresses unreadable");
    // An address the adapter already holds is refused by the kernel: the PC's own never become ours.
    const std::string label = LabelOf(link.name);
    const int error = kernel_.AddAddress(key, label);
    if (error != 0 && error != kNoAnswer) return Outcome(error);
    // Answered or not, the table tells whether the address is there now, and which one it is.
    platform::AddressRecord now;
    const Presence is = Find(key, now);
    if (is == Presence::kPresent && now.label == label && (was == Presence::kAbsent || now.created != before.created)) {
        added_[key] = {now.label, now.created};
        return kOk;
    }
    // Perhaps added: kept, so that the end deletes it if it is there then.
    if (is == Presence::kUnreadable) added_[key] = {label, std::nullopt};
    return Outcome(error);
}

std::string Service::Delete(const platform::AddressKey& key, const platform::LinkState& link) {
    const auto ours = added_.find(key);
    if (ours == added_.end()) return Refused(kNotAdded);
    platform::AddressRecord now;
    const Presence presence = Find(key, now);
    if (presence == Presence::kUnreadable) return Refused("addresses unreadable");
    if (presence == Presence::kAbsent || !IsOwn(ours->second, now)) {
        // Someone else deleted it, and may have added the same address again: that one is theirs.
        added_.erase(ours);
        return Refused(kNotAdded);
    }
    const int error = Remove(now, ours->second, link);
    if (error == 0) added_.erase(ours);
    return Outcome(error);
}

std::string Service::DeleteArp(const Request& request) {
    return Outcome(kernel_.DeleteNeighbour(request.index, request.ip));
}

int Service::Remove(const platform::AddressRecord& address, const Added& added, const platform::LinkState& link) {
    const uint32_t index = address.key.index;
    // Deleting the first address of a network takes the later ones along unless the kernel may promote them: for
    // this one deletion it may, and the adapter's setting is put back afterwards.
    bool raised = false;
    if (!address.secondary && !link.promoteSecondaries) {
        const int error = kernel_.SetPromoteSecondaries(index, true);
        raised = error == 0 || error == kNoAnswer;
        if (error != 0) {
            if (raised) PutBackPromoteSecondaries(index);
            return error;
        }
    }
    int error = kernel_.DeleteAddress(address.key, address.label);
    if (error == kNoAnswer) {
        platform::AddressRecord now;
        const Presence presence = Find(address.key, now);
        if (presence == Presence::kAbsent || (presence == Presence::kPresent && !IsOwn(added, now))) error = 0;
    }
    if (raised) PutBackPromoteSecondaries(index);
    return error;
}

void Service::PutBackPromoteSecondaries(uint32_t index) {
    const int error = kernel_.SetPromoteSecondaries(index, false);
    if (error != 0)
        std::fprintf(stderr, "tessaru-netadmin: promote_secondaries stays on: %s\n", Outcome(error).c_str());
}

Service::Presence Service::Find(const platform::AddressKey& key, platform::AddressRecord& found) {
    bool present = false;
    const bool read = kernel_.ReadAddresses([&](const platform::AddressRecord& address) {
        if (address.key != key) return;
        found = address;
        present = true;
    });
    if (!read) return Presence::kUnreadable;
    return present ? Presence::kPresent : Presence::kAbsent;
}

bool Service::IsOwn(const Added& added, const platform::AddressRecord& address) const {
    return address.label == added.label && (!added.created || *added.created == address.created);
}

const char* Service::AdapterProblem(uint32_t index, platform::LinkState& link) {
    std::map<uint32_t, platform::LinkState> links;
    if (!kernel_.ReadLinks(links)) return "adapters unreadable";
    const auto found = links.find(index);
    if (found == links.end()) return "no such adapter";
    if (found->second.loopback) return "loopback adapter";
    link = found->second;
    return nullptr;
}

}  // namespace netadmin

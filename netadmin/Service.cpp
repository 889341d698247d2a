// The helper's checks and changes. An address it added is known by its value, its label and its creation stamp; what
// became of a change whose answer went astray is read from the kernel's table; helpers take turns for the adapter's
// promote_secondaries.
#include "netadmin/Service.h"

#include <arpa/inet.h>
#include <net/if.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "netadmin/Turn.h"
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

// The address as the kernel's tools write it: A.B.C.D/PREFIX.
std::string Text(const platform::AddressKey& key) {
    char dotted[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &key.ip, dotted, sizeof dotted);
    return std::string(dotted) + "/" + std::to_string(key.prefix);
}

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
    // The adapters' names now; unread, only the labels the addresses were given count.
    std::map<uint32_t, platform::LinkState> links;
    kernel_.ReadLinks(links);
    while (!added_.empty()) {
        const auto ours = added_.begin();
        const platform::AddressKey key = ours->first;
        const auto link = links.find(key.index);
        const std::string adapter = link != links.end() ? link->second.name : ours->second.adapter;
        const std::string answer = Remove(ours, adapter);
        if (added_.erase(key) != 0) {
            std::fprintf(stderr, "tessaru-netadmin: %s on %s stays: %s\n", Text(key).c_str(), adapter.c_str(),
                         answer.c_str());
        }
    }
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
        added_[key] = {link.name, now.label, now.created};
        return kOk;
    }
    // Perhaps added: kept, so that the end deletes it if it is there then.
    if (is == Presence::kUnreadable) added_[key] = {link.name, label, std::nullopt};
    return Outcome(error);
}

std::string Service::Delete(const platform::AddressKey& key, const platform::LinkState& link) {
    const auto ours = added_.find(key);
    if (ours == added_.end()) return Refused(kNotAdded);
    return Remove(ours, link.name);
}

std::string Service::DeleteArp(const Request& request) {
    return Outcome(kernel_.DeleteNeighbour(request.index, request.ip));
}

std::string Service::Remove(Entries::iterator ours, const std::string& adapter) {
    Sighting seen = Look(ours->first, ours->second, adapter);
    // Only the holder of the turn reads and changes the setting that keeps the later addresses, so that no other
    // helper's put-back lands inside this deletion; what the table shows is read again under it.
    std::optional<Turn> turn;
    if (seen.takesOthersAlong) {
        turn.emplace();
        if (!turn->Held()) return Failed("no turn among the address helpers");
        seen = Look(ours->first, ours->second, adapter);
    }
    if (seen.presence == Presence::kUnreadable) return Refused("addresses unreadable");
    if (!seen.own) {
        // Someone else deleted it, and may have added the same address again: that one is theirs.
        added_.erase(ours);
        return Refused(kNotAdded);
    }
    const std::string answer =
        seen.takesOthersAlong ? DeleteKeepingOthers(seen.record) : Outcome(DeleteListed(seen.record));
    if (answer == kOk) added_.erase(ours);
    return answer;
}

Service::Sighting Service::Look(const platform::AddressKey& key, const Added& added, const std::string& adapter) {
    Sighting seen;
    bool later = false;
    seen.presence = Find(key, seen.record, &later);
    seen.own = seen.presence == Presence::kPresent && IsOwn(added, seen.record, adapter);
    seen.takesOthersAlong = seen.own && !seen.record.secondary && later;
    return seen;
}

std::string Service::DeleteKeepingOthers(const platform::AddressRecord& address) {
    const uint32_t index = address.key.index;
    // A setting it cannot read it never changes: a blind put-back could turn off one set by hand.
    const std::optional<bool> promoting = PromoteSecondaries(index);
    if (!promoting) return Failed("promote_secondaries unreadable");
    if (*promoting) return Outcome(DeleteListed(address));
    const int raise = kernel_.SetPromoteSecondaries(index, true);
    // An unanswered raise is settled from the adapters; one that may have been made is put back.
    const std::optional<bool> raised = raise == kNoAnswer ? PromoteSecondaries(index) : std::optional(raise == 0);
    if (raised != true) {
        if (!raised) PutBackPromoteSecondaries(index);
        return Outcome(raise);
    }
    const int error = DeleteListed(address);
    PutBackPromoteSecondaries(index);
    return Outcome(error);
}

int Service::DeleteListed(const platform::AddressRecord& address) {
    const int error = kernel_.DeleteAddress(address.key, address.label);
    if (error != kNoAnswer) return error;
    platform::AddressRecord now;
    const Presence presence = Find(address.key, now);
    const bool stays = presence == Presence::kPresent && now.label == address.label && now.created == address.created;
    return presence == Presence::kUnreadable || stays ? error : 0;
}

std::optional<bool> Service::PromoteSecondaries(uint32_t index) {
    std::map<uint32_t, platform::LinkState> links;
    if (!kernel_.ReadLinks(links)) return std::nullopt;
    const auto link = links.find(index);
    if (link == links.end()) return std::nullopt;
    return link->second.promoteSecondaries;
}

void Service::PutBackPromoteSecondaries(uint32_t index) {
    const int error = kernel_.SetPromoteSecondaries(index, false);
    if (error != 0)
        std::fprintf(stderr, "tessaru-netadmin: promote_secondaries stays on: %s\n", Outcome(error).c_str());
}

Service::Presence Service::Find(const platform::AddressKey& key, platform::AddressRecord& found, bool* later) {
    bool present = false;
    const uint32_t mask = platform::MaskOfPrefix(key.prefix);
    const bool read = kernel_.ReadAddresses([&](const platform::AddressRecord& address) {
        if (address.key == key) {
            found = address;
            present = true;
        } else if (later != nullptr && address.secondary && address.key.index == key.index &&
                   address.key.prefix == key.prefix && ((address.key.ip ^ key.ip) & mask) == 0) {
            *later = true;
        }
    });
    if (!read) return Presence::kUnreadable;
    return present ? Presence::kPresent : Presence::kAbsent;
}

bool Service::IsOwn(const Added& added, const platform::AddressRecord& address, const std::string& adapter) const {
    if (added.created && *added.created != address.created) return false;
    if (address.label == added.label) return true;
    // The kernel relabels a renamed adapter's addresses: its first takes the bare new name, the others keep their
    // tag. Only the creation stamp proves a bare one.
    if (adapter == added.adapter) return false;
    return address.label == LabelOf(adapter) || (added.created && address.label == adapter);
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

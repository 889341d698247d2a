// The helper's checks and changes. An address it added is known by its value, its label and its creation stamp; what
// became of a change whose answer went astray is read from the kernel's table; helpers take turns for every change of
// an address, and decide it from a read of the table made in their turn.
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
constexpr char kNoTurn[] = "no turn among the address helpers";
// Reads of the table for one deletion: a rename between a read and the deletion changes the label the deletion
// names, and the kernel then refuses it; the next read shows the new label.
constexpr int kReads = 3;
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

// A deletion that was tried has done something, or may have: it is no longer refused, only failed.
std::string Unsettled(bool tried, const char* reason) { return tried ? Failed(reason) : Refused(reason); }

// Shortens a long adapter name, as the kernel does for an alias, so that the tag stays whole.
std::string LabelOf(const std::string& adapter) {
    const size_t tag = std::strlen(kLabelTag);
    return adapter.substr(0, std::min(adapter.size(), kMaxLabel - tag)) + kLabelTag;
}

// A label of the helper's own form, NAME:tsr, whatever the adapter's name: a rename relabels every address but the
// adapter's first as the new name, cut as LabelOf cuts it, with the tag kept. No adapter's name holds a colon.
bool IsTagged(const std::string& label) {
    const size_t tag = std::strlen(kLabelTag);
    return label.size() > tag && label.size() <= kMaxLabel && label.ends_with(kLabelTag) &&
           label.find(':') == label.size() - tag;
}

bool IsBare(const std::string& label) { return label.find(':') == std::string::npos; }

// The table's entry of the key, or none.
const platform::AddressRecord* Listed(const std::vector<platform::AddressRecord>& table,
                                      const platform::AddressKey& key) {
    const auto found = std::find_if(table.begin(), table.end(), [&key](const auto& a) { return a.key == key; });
    return found != table.end() ? &*found : nullptr;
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
            return Delete(key);
        case Request::Kind::kDeleteArp:
            return DeleteArp(request);
    }
    return Refused("unknown request");
}

std::string Service::Overlong() { return Refused("line too long"); }

void Service::RemoveAll() {
    if (added_.empty()) return;
    const Entries recorded = added_;
    Removals removals;
    {
        // One wait for the whole end: a stopped holder holds it up 2 s, not 2 s for each address.
        const Turn turn(turns_);
        if (turn.Held()) {
            std::vector<platform::AddressKey> keys;
            for (const auto& entry : added_) keys.push_back(entry.first);
            removals = Remove(std::move(keys));
        }
    }
    for (const auto& entry : added_) removals.try_emplace(entry.first, Removal{Failed(kNoTurn), true});
    added_.clear();
    // The adapters' names now, after any rename; unread, the names they had at the adds.
    std::map<uint32_t, platform::LinkState> links;
    kernel_.ReadLinks(links);
    for (const auto& [key, removal] : removals) {
        if (!removal.left) continue;
        const auto link = links.find(key.index);
        const std::string& adapter = link != links.end() ? link->second.name : recorded.at(key).adapter;
        std::fprintf(stderr, "tessaru-netadmin: %s on %s stays: %s\n", Text(key).c_str(), adapter.c_str(),
                     removal.answer.c_str());
    }
}

std::string Service::Add(const platform::AddressKey& key, const platform::LinkState& link) {
    if (added_.size() >= kMaxAdded) return Refused("too many addresses");
    // Another helper decides from the table what its deletion takes along: an address added between its read and its
    // deletion would go with it.
    const Turn turn(turns_);
    if (!turn.Held()) return Failed(kNoTurn);
    platform::AddressRecord before;
    const Presence was = Find(key, before);
    if (was == Presence::kUnreadable) return Refused("addresses unreadable");
    // An address the adapter already holds is refused by the kernel: the PC's own never become ours.
    const std::string label = LabelOf(link.name);
    const int error = kernel_.AddAddress(key, label);
    if (error != 0 && error != kNoAnswer) return Outcome(error);
    // Answered or not, the table tells whether the address is there now, and which one it is.
    const Added asked{link.name, label, std::nullopt};
    platform::AddressRecord now;
    const Presence is = Find(key, now);
    if (is == Presence::kUnreadable) {
        // Free before, it may be there now: recorded as asked, so that the end deletes it if it is there then. There
        // before, the kernel refused it a second time: what it knows of that address stays as it was.
        if (was == Presence::kAbsent) added_[key] = asked;
        return Outcome(error);
    }
    const bool fresh = is == Presence::kPresent && (was == Presence::kAbsent || now.created != before.created);
    // Confirmed, it is ours under whatever label a rename gave it since; unanswered, only under a label of ours.
    if (fresh && (error == 0 || Judge(asked, &now) == Standing::kOwn)) {
        added_[key] = {link.name, now.label, now.created};
        return kOk;
    }
    return Outcome(error);
}

std::string Service::Delete(const platform::AddressKey& key) {
    if (!added_.contains(key)) return Refused(kNotAdded);
    const Turn turn(turns_);
    if (!turn.Held()) return Failed(kNoTurn);
    return Remove({key}).at(key).answer;
}

std::string Service::DeleteArp(const Request& request) {
    return Outcome(kernel_.DeleteNeighbour(request.index, request.ip));
}

Service::Removals Service::Remove(std::vector<platform::AddressKey> keys) {
    Removals removals;
    for (int read = 0; read < kReads && !keys.empty(); ++read) {
        Table table;
        if (!ReadTable(table)) {
            for (const platform::AddressKey& key : keys) {
                Removal& removal = removals[key];
                removal.answer = Unsettled(removal.tried, "addresses unreadable");
                removal.left = true;
            }
            break;
        }
        keys = RemoveListed(keys, table, removals);
    }
    return removals;
}

std::vector<platform::AddressKey> Service::RemoveListed(const std::vector<platform::AddressKey>& keys,
                                                        const Table& table, Removals& removals) {
    Table own;
    for (const platform::AddressKey& key : keys) {
        const platform::AddressRecord* record = Listed(table, key);
        // An earlier read's deletion of it was tried: its answer went astray, or a rename made the kernel refuse it.
        const auto earlier = removals.find(key);
        const bool tried = earlier != removals.end() && earlier->second.tried;
        switch (Judge(added_.at(key), record)) {
            case Standing::kOwn:
                own.push_back(*record);
                break;
            case Standing::kGone:
                added_.erase(key);
                removals[key] = {tried ? kOk : Refused(kNotAdded), false, tried};
                break;
            case Standing::kAnother:
                // Someone else deleted it and added the same address again: that one is theirs.
                added_.erase(key);
                removals[key] = {Unsettled(tried, kNotAdded), true, tried};
                break;
            case Standing::kUnrecognised:
                removals[key] = {
                    Unsettled(tried, ("label " + record->label + " does not tell it from another's").c_str()), true,
                    tried};
                break;
        }
    }
    // Its later addresses first: deleting one never takes another along, and no other of its own is then promoted.
    std::stable_partition(own.begin(), own.end(), [](const auto& a) { return a.secondary; });
    std::set<platform::AddressKey> deleted;
    std::vector<platform::AddressKey> again;
    for (const platform::AddressRecord& address : own) {
        Removal& removal = removals[address.key];
        const bool triedBefore = removal.tried;
        removal = DeleteOne(address, table, deleted);
        removal.tried = removal.tried || triedBefore;
        if (!removal.left) {
            added_.erase(address.key);
            deleted.insert(address.key);
        } else {
            again.push_back(address.key);
        }
    }
    return again;
}

Service::Removal Service::DeleteOne(const platform::AddressRecord& address, const Table& table,
                                    const std::set<platform::AddressKey>& deleted) {
    // The kernel takes along the later addresses of the network of the first one it deletes: those on its adapter,
    // of its prefix, whose network address lies in its network.
    const uint32_t mask = platform::MaskOfPrefix(address.key.prefix);
    const bool takesOthersAlong =
        !address.secondary && std::any_of(table.begin(), table.end(), [&](const platform::AddressRecord& other) {
            return other.secondary && other.key.index == address.key.index && other.key.prefix == address.key.prefix &&
                   ((other.networkAddress ^ address.networkAddress) & mask) == 0 && !deleted.contains(other.key);
        });
    return takesOthersAlong ? DeleteKeepingOthers(address) : Tried(DeleteListed(address));
}

Service::Removal Service::DeleteKeepingOthers(const platform::AddressRecord& address) {
    const uint32_t index = address.key.index;
    // A setting it cannot read it never changes: a blind put-back could turn off one set by hand.
    const std::optional<bool> promoting = PromoteSecondaries(index);
    if (!promoting) return {Failed("promote_secondaries unreadable"), true, false};
    if (*promoting) return Tried(DeleteListed(address));
    const int raise = kernel_.SetPromoteSecondaries(index, true);
    // An unanswered raise is settled from the adapters; one that may have been made is put back.
    const std::optional<bool> raised = raise == kNoAnswer ? PromoteSecondaries(index) : std::optional(raise == 0);
    if (raised != true) {
        if (!raised) PutBackPromoteSecondaries(index);
        return {Outcome(raise), true, false};
    }
    const int error = DeleteListed(address);
    PutBackPromoteSecondaries(index);
    return Tried(error);
}

Service::Removal Service::Tried(int error) { return {Outcome(error), error != 0, true}; }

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

bool Service::ReadTable(Table& table) {
    return kernel_.ReadAddresses([&table](const platform::AddressRecord& address) { table.push_back(address); });
}

Service::Presence Service::Find(const platform::AddressKey& key, platform::AddressRecord& found) {
    Table table;
    if (!ReadTable(table)) return Presence::kUnreadable;
    const platform::AddressRecord* listed = Listed(table, key);
    if (listed == nullptr) return Presence::kAbsent;
    found = *listed;
    return Presence::kPresent;
}

Service::Standing Service::Judge(const Added& added, const platform::AddressRecord* listed) {
    if (listed == nullptr) return Standing::kGone;
    if (added.created && *added.created != listed->created) return Standing::kAnother;
    if (listed->label == added.label || IsTagged(listed->label)) return Standing::kOwn;
    // A rename gives the adapter's first address the bare new name. The name the adapter had at the add is also the
    // label of another's address added there in the same hundredth of a second: that one it cannot tell apart.
    if (added.created && IsBare(listed->label) && listed->label != added.adapter) return Standing::kOwn;
    return Standing::kUnrecognised;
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

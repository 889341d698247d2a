// What the helper does for the window: the three adapter changes, each checked, and the addresses it added.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "netadmin/Kernel.h"
#include "netadmin/Requests.h"
#include "netadmin/Turn.h"
#include "platform/Rtnetlink.h"

namespace netadmin {

class Service {
public:
    // The most addresses one window may hold at once.
    static constexpr size_t kMaxAdded = 256;

    // Every address change is made under the turn of the helpers that share the turn file.
    explicit Service(const TurnFile& turns, Kernel& kernel = SystemKernel()) : turns_(turns), kernel_(kernel) {}
    // Deletes every address it added: no temporary address outlives the window.
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // One request line without its line end; the answer line without its line end.
    std::string Handle(std::string_view line);
    // The answer to a line longer than any request.
    static std::string Overlong();
    // Deletes what it can of its addresses, waiting for the turn once for all of them, and names on standard error
    // each one it leaves.
    void RemoveAll();

private:
    // An address this helper added, as the kernel listed it right after: its label and creation stamp tell it from
    // one that someone else adds later under the same value.
    struct Added {
        std::string adapter;  // the adapter's name at the add, the label another's address there would have had
        std::string label;
        std::optional<uint32_t> created;  // none when the table could not be read back
    };
    using Entries = std::map<platform::AddressKey, Added>;
    // The address table in the kernel's order.
    using Table = std::vector<platform::AddressRecord>;
    enum class Presence { kPresent, kAbsent, kUnreadable };
    // What the table shows of an address it added.
    enum class Standing { kOwn, kGone, kAnother, kUnrecognised };
    // What became of the deletion of an address it added.
    struct Removal {
        std::string answer;
        bool left = false;   // its value is still on the adapter, or may be: its end names it
        bool tried = false;  // the kernel was asked to delete it, on this read or an earlier one
    };
    using Removals = std::map<platform::AddressKey, Removal>;

    std::string Add(const platform::AddressKey& key, const platform::LinkState& link);
    std::string Delete(const platform::AddressKey& key);
    std::string DeleteArp(const Request& request);
    // Deletes addresses it added, each decided from a read of the table made under the turn the caller holds; an
    // entry is forgotten once nothing of it is left.
    Removals Remove(std::vector<platform::AddressKey> keys);
    // One pass of Remove over one read of the table; the keys of the deletions that failed, to be tried again on a
    // later read.
    std::vector<platform::AddressKey> RemoveListed(const std::vector<platform::AddressKey>& keys, const Table& table,
                                                   Removals& removals);
    // Deletes one address as the table lists it, keeping the later addresses of its network that are listed but
    // not among those deleted already.
    Removal DeleteOne(const platform::AddressRecord& address, const Table& table,
                      const std::set<platform::AddressKey>& deleted);
    // Deletes the first address of its network with the adapter's promote_secondaries on, so that the later ones
    // stay.
    Removal DeleteKeepingOthers(const platform::AddressRecord& address);
    // Deletes the address as the table lists it; 0 once it is gone, else why not.
    int DeleteListed(const platform::AddressRecord& address);
    // What became of a deletion the kernel was asked for.
    static Removal Tried(int error);
    std::optional<bool> PromoteSecondaries(uint32_t index);
    void PutBackPromoteSecondaries(uint32_t index);
    bool ReadTable(Table& table);
    // Whether the table holds the key, and then its entry.
    Presence Find(const platform::AddressKey& key, platform::AddressRecord& found);
    static Standing Judge(const Added& added, const platform::AddressRecord* listed);
    // Why the adapter may not be changed, or nothing when it may; link then holds its state.
    const char* AdapterProblem(uint32_t index, platform::LinkState& link);

    const TurnFile& turns_;
    Kernel& kernel_;
    Entries added_;
};

}  // namespace netadmin

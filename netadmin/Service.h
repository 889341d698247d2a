// What the helper does for the window: the three adapter changes, each checked, and the addresses it added.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "netadmin/Kernel.h"
#include "netadmin/Requests.h"
#include "platform/Rtnetlink.h"

namespace netadmin {

class Service {
public:
    // The most addresses one window may hold at once.
    static constexpr size_t kMaxAdded = 256;

    explicit Service(Kernel& kernel = SystemKernel()) : kernel_(kernel) {}
    // Deletes every address it added: no temporary address outlives the window.
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // One request line without its line end; the answer line without its line end.
    std::string Handle(std::string_view line);
    // The answer to a line longer than any request.
    static std::string Overlong();
    void RemoveAll();

private:
    // An address this helper added, as the kernel listed it right after: its label and creation stamp tell it from
    // one that someone else adds later under the same value.
    struct Added {
        std::string adapter;  // the adapter's name then: a rename relabels its addresses
        std::string label;
        std::optional<uint32_t> created;  // none when the table could not be read back
    };
    using Entries = std::map<platform::AddressKey, Added>;
    enum class Presence { kPresent, kAbsent, kUnreadable };
    // What the table shows of an address of its own.
    struct Sighting {
        Presence presence = Presence::kUnreadable;
        platform::AddressRecord record;
        bool own = false;
        bool takesOthersAlong = false;  // the first of its network, and later ones are listed
    };

    std::string Add(const platform::AddressKey& key, const platform::LinkState& link);
    std::string Delete(const platform::AddressKey& key, const platform::LinkState& link);
    std::string DeleteArp(const Request& request);
    // Deletes an address of its own on the adapter now named so; the entry is forgotten once nothing of it is left.
    std::string Remove(Entries::iterator ours, const std::string& adapter);
    Sighting Look(const platform::AddressKey& key, const Added& added, const std::string& adapter);
    // Deletes the first address of its network with the adapter's promote_secondaries on, so that the later ones
    // stay; the caller holds the turn.
    std::string DeleteKeepingOthers(const platform::AddressRecord& address);
    // Deletes the address as the table lists it; 0 once it is gone, else why not.
    int DeleteListed(const platform::AddressRecord& address);
    std::optional<bool> PromoteSecondaries(uint32_t index);
    void PutBackPromoteSecondaries(uint32_t index);
    // Whether the table holds the key, and then its entry; later, when given, tells whether a later address of its
    // network is listed.
    Presence Find(const platform::AddressKey& key, platform::AddressRecord& found, bool* later = nullptr);
    bool IsOwn(const Added& added, const platform::AddressRecord& address, const std::string& adapter) const;
    // Why the adapter may not be changed, or nothing when it may; link then holds its state.
    const char* AdapterProblem(uint32_t index, platform::LinkState& link);

    Kernel& kernel_;
    Entries added_;
};

}  // namespace netadmin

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
        std::string label;
        std::optional<uint32_t> created;  // none when the table could not be read back
    };
    enum class Presence { kPresent, kAbsent, kUnreadable };

    std::string Add(const platform::AddressKey& key, const platform::LinkState& link);
    std::string Delete(const platform::AddressKey& key, const platform::LinkState& link);
    std::string DeleteArp(const Request& request);
    // Deletes an address of its own as the table lists it now, on the adapter as its state was read; 0 once it is
    // gone, else why not.
    int Remove(const platform::AddressRecord& address, const Added& added, const platform::LinkState& link);
    void PutBackPromoteSecondaries(uint32_t index);
    // Whether the table holds the key, and then its entry.
    Presence Find(const platform::AddressKey& key, platform::AddressRecord& found);
    bool IsOwn(const Added& added, const platform::AddressRecord& address) const;
    // Why the adapter may not be changed, or nothing when it may; link then holds its state.
    const char* AdapterProblem(uint32_t index, platform::LinkState& link);

    Kernel& kernel_;
    std::map<platform::AddressKey, Added> added_;
};

}  // namespace netadmin

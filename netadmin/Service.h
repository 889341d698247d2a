// What the helper does for the window: the three adapter changes, each checked, and the addresses it added.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>

#include "netadmin/Requests.h"
#include "platform/Rtnetlink.h"

namespace netadmin {

class Service {
public:
    // The most addresses one window may hold at once.
    static constexpr size_t kMaxAdded = 256;

    Service() = default;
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
    std::string Add(const platform::AddressKey& key);
    std::string Delete(const platform::AddressKey& key);
    std::string DeleteArp(const Request& request);
    // Why the adapter may not be changed, or nothing when it may.
    static const char* AdapterProblem(uint32_t index);

    std::set<platform::AddressKey> added_;
};

}  // namespace netadmin

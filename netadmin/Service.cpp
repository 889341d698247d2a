// The helper's checks and changes.
#include "netadmin/Service.h"

#include <cerrno>
#include <cstring>
#include <map>

#include "platform/Netadminprotocol.h"
#include "platform/Netchange.h"

namespace netadmin {

namespace {

using platform::netadmin::kFailed;
using platform::netadmin::kOk;
using platform::netadmin::kRefused;

std::string Refused(const char* reason) { return std::string(kRefused) + platform::netadmin::kSeparator + reason; }

std::string Outcome(int error) {
    if (error == 0) return kOk;
    return std::string(kFailed) + platform::netadmin::kSeparator + std::strerror(error);
}

// The kernel's answers that say the address is no longer there to delete.
bool Gone(int error) { return error == EADDRNOTAVAIL || error == ENODEV; }

}  // namespace

Service::~Service() { RemoveAll(); }

std::string Service::Handle(std::string_view line) {
    Request request;
    std::string refusal;
    if (!ParseRequest(line, request, refusal)) return Refused(refusal.c_str());
    if (const char* problem = AdapterProblem(request.index)) return Refused(problem);
    const platform::AddressKey key{request.index, request.ip, request.prefix};
    switch (request.kind) {
        case Request::Kind::kAdd:
            return Add(key);
        case Request::Kind::kDelete:
            return Delete(key);
        case Request::Kind::kDeleteArp:
            return DeleteArp(request);
    }
    return Refused("unknown request");
}

std::string Service::Overlong() { return Refused("line too long"); }

void Service::RemoveAll() {
    for (const platform::AddressKey& key : added_) platform::DeleteAddress(key);
    added_.clear();
}

std::string Service::Add(const platform::AddressKey& key) {
    if (added_.size() >= kMaxAdded) return Refused("too many addresses");
    // An address the adapter already holds is refused by the kernel: the PC's own never become ours.
    const int error = platform::AddAddress(key);
    if (error == 0) added_.insert(key);
    return Outcome(error);
}

std::string Service::Delete(const platform::AddressKey& key) {
    const auto ours = added_.find(key);
    if (ours == added_.end()) return Refused("not an address this helper added");
    const int error = platform::DeleteAddress(key);
    if (error == 0 || Gone(error)) added_.erase(ours);
    return Outcome(error);
}

std::string Service::DeleteArp(const Request& request) {
    return Outcome(platform::DeleteNeighbour(request.index, request.ip));
}

const char* Service::AdapterProblem(uint32_t index) {
    std::map<uint32_t, platform::LinkState> links;
    if (!platform::ReadLinks(links)) return "adapters unreadable";
    const auto link = links.find(index);
    if (link == links.end()) return "no such adapter";
    if (link->second.loopback) return "loopback adapter";
    return nullptr;
}

}  // namespace netadmin

// Temporary adapter addresses: every adapter whose one network another adapter also uses gets an extra
// address in a network no adapter uses, removed again when the object is destroyed.
//
// Ending the program by SIGINT or SIGTERM: create a TerminationSignals (discovery/Terminationsignals.h)
// at start-up, watch its Fd() in the event loop and close the main window when it becomes readable; the
// normal shut-down then destroys this object, which deletes the addresses. Never delete them from a handler.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "platform/Netconfig.h"

class PhantomIps {
public:
    struct Adapter {
        struct Interface {
            uint32_t ip = 0;
            uint32_t mask = 0;
            std::string ipText;
            std::string maskText;
            void Fill(const platform::NetAddress& entry);
        };
        std::string name;
        std::string description;
        std::map<uint32_t, Interface> interfaces;  // by context
        uint32_t mask = 0;                         // shortest non-zero mask of its addresses
        void Fill(const platform::NetAdapter& record);
    };

    // Orders addresses and masks by their host-order value.
    struct CompareNet {
        bool operator()(uint32_t a, uint32_t b) const;
    };
    using NetworkSet = std::set<uint32_t, CompareNet>;
    using SharedMap = std::map<uint32_t, uint32_t>;  // adapter index -> its network

    PhantomIps();
    explicit PhantomIps(platform::NetConfig& config);
    ~PhantomIps();
    PhantomIps(const PhantomIps&) = delete;
    PhantomIps& operator=(const PhantomIps&) = delete;

    // One search's preparation; its additions are one run of changes (platform::ChangeRun).
    void Update();
    void Refresh();
    void AddPhantoms();
    void CollectNetworks(NetworkSet& used, SharedMap& shared) const;
    void AddToSharedAdapters(NetworkSet& used, const SharedMap& shared);
    void AddPhantom(NetworkSet& used, uint32_t index);
    uint32_t NextFreeAddress(const NetworkSet& used, uint32_t from) const;
    bool IsPhantomPresent(uint32_t context, uint32_t index, uint32_t address);
    // Deletes what was added, as one run of changes; safe to call more than once. Addresses whose deletion fails stay
    // listed.
    void RemoveAll();

    const std::map<uint32_t, Adapter>& Adapters() const { return adapters; }
    const std::map<uint32_t, uint32_t>& Added() const { return added; }
    uint32_t CommonMask() const { return commonMask; }

private:
    bool IsUsed(const NetworkSet& used, uint32_t candidateHost) const;

    platform::NetConfig& config_;
    uint32_t low;
    uint32_t high;
    std::map<uint32_t, Adapter> adapters;  // by adapter index
    std::map<uint32_t, uint32_t> added;    // context -> address
    uint32_t commonMask = 0;
};

// The temporary-address algorithm against an adapter configuration held in memory.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "discovery/Phantomadaptersip.h"
#include "tests/discovery/FakeNetconfig.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// The mask that every adapter address in these tests uses, so each such address lies in a /24
// network.
constexpr const char* k24 = "255.255.255.0";

// One adapter to load into the fake configuration: its index and the addresses it carries.
struct FakeAdapter {
    uint32_t index;
    std::vector<FakeNetConfig::Address> addresses;
};

struct UpdateCase {
    const char* name;
    const char* what;
    std::vector<FakeAdapter> adapters;
    // An empty list means Update must ask the platform for no address at all.
    std::vector<std::string> expectedAdds;  // every add asked of the platform, in order: "index ip/mask"
    // Lets gtest print the readable description instead of the raw bytes of a failing case.
    friend void PrintTo(const UpdateCase& c, std::ostream* os) { *os << c.what; }
};

void TwoAdaptersInOneNetwork(FakeNetConfig& config) {
    config.AddAdapter(11, {{"192.168.1.5", k24}});
    config.AddAdapter(12, {{"192.168.1.6", k24}});
}

// Every case runs the same test: load the adapters, update twice, compare the platform calls.
class PhantomUpdate : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(PhantomUpdate, AddsTheExpectedAddressesAndNothingOnASecondUpdate) {
    FakeNetConfig config;
    for (const FakeAdapter& adapter : GetParam().adapters) config.AddAdapter(adapter.index, adapter.addresses);
    PhantomIps phantoms(config);
    phantoms.Update();
    EXPECT_THAT(config.addCalls, ElementsAreArray(GetParam().expectedAdds));
    EXPECT_EQ(phantoms.Added().size(), GetParam().expectedAdds.size());
    // The second Update must find the first one's addresses already in place and add nothing more.
    phantoms.Update();
    EXPECT_EQ(config.addCalls.size(), GetParam().expectedAdds.size()) << "a second update added more";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PhantomUpdate,
    ::testing::Values(
        UpdateCase{"OneAdapter", "one adapter with one address", {{11, {{"192.168.1.5", k24}}}}, {}},
        UpdateCase{"TwoAdaptersOneNetwork",
                   "two adapters in one network",
                   {{11, {{"192.168.1.5", k24}}}, {12, {{"192.168.1.6", k24}}}},
                   {"11 1.1.1.4/255.255.255.0", "12 1.1.2.3/255.255.255.0"}},
        UpdateCase{"ThreeAdaptersOneNetwork",
                   "three adapters in one network",
                   {{11, {{"192.168.1.5", k24}}}, {12, {{"192.168.1.6", k24}}}, {13, {{"192.168.1.7", k24}}}},
                   {"11 1.1.1.4/255.255.255.0", "12 1.1.2.3/255.255.255.0", "13 1.1.3.3/255.255.255.0"}},
        UpdateCase{"OneOfTwoNetworksShared",
                   "an adapter in two networks shares one with a second adapter",
                   {{11, {{"192.168.1.5", k24}, {"10.1.0.5", k24}}}, {12, {{"192.168.1.6", k24}}}},
                   {"12 1.1.1.4/255.255.255.0"}},
        UpdateCase{"DifferentNetworks",
                   "two adapters in different networks",
                   {{11, {{"192.168.1.5", k24}}}, {12, {{"10.0.0.5", "255.0.0.0"}}}},
                   {}},
        UpdateCase{"DisconnectedAdapter",
                   "a disconnected adapter's address still makes the network shared",
                   {{11, {{"192.168.1.5", k24}}}, {12, {{"192.168.1.6", "0.0.0.0"}}}},
                   {"11 1.1.1.4/255.255.255.0"}},
        UpdateCase{"UsedNetworkBelowFirstCandidate",
                   "a used network below the first candidate does not hide the used ones above it",
                   {{5, {{"1.0.0.5", k24}}}, {11, {{"1.1.1.5", k24}}}, {12, {{"1.1.1.6", k24}}}},
                   {"11 1.1.2.3/255.255.255.0", "12 1.1.3.3/255.255.255.0"}},
        UpdateCase{
            "EveryNetworkUsed",
            "every network under the common mask is used: the search ends at the top",
            {{3, {{"10.0.0.5", "128.0.0.0"}}}, {11, {{"200.1.1.1", "128.0.0.0"}}}, {12, {{"200.1.1.2", "128.0.0.0"}}}},
            {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PhantomIps, CommonMaskAndUsedNetworksOfTwoDifferentNetworks) {
    FakeNetConfig config;
    config.AddAdapter(11, {{"192.168.1.5", k24}});
    config.AddAdapter(12, {{"10.0.0.5", "255.0.0.0"}});
    PhantomIps phantoms(config);
    phantoms.Refresh();
    EXPECT_EQ(phantoms.CommonMask(), inet_addr("255.0.0.0"));
    PhantomIps::NetworkSet used;
    PhantomIps::SharedMap shared;
    phantoms.CollectNetworks(used, shared);
    EXPECT_THAT(used, ElementsAre(inet_addr("10.0.0.0"), inet_addr("192.0.0.0")));
    // No network holds more than one adapter, so nothing is shared.
    EXPECT_THAT(shared, IsEmpty());
}

// Refused by the platform, or added but then missing from the adapter (and deleted again): either way
// 32 candidates per adapter, counting up inside the first free network, and nothing recorded.
TEST(PhantomIps, FailedAttemptsTry32CandidatesPerAdapterAndRecordNothing) {
    for (const bool missingAfterAdding : {false, true}) {
        SCOPED_TRACE(missingAfterAdding ? "added but missing" : "refused");
        FakeNetConfig config;
        TwoAdaptersInOneNetwork(config);
        config.refuseAdd = !missingAfterAdding;
        config.hideAdded = missingAfterAdding;
        PhantomIps phantoms(config);
        phantoms.Update();
        // Two adapters times 32 candidates each.
        ASSERT_EQ(config.addCalls.size(), 64u);
        EXPECT_EQ(config.addCalls[0], "11 1.1.1.4/255.255.255.0");
        EXPECT_EQ(config.addCalls[1], "11 1.1.1.5/255.255.255.0");
        EXPECT_EQ(config.addCalls[2], "11 1.1.1.6/255.255.255.0");
        EXPECT_EQ(config.addCalls[31], "11 1.1.1.35/255.255.255.0");
        // Nothing was recorded for adapter 11, so adapter 12 starts again at 1.1.1.4.
        EXPECT_EQ(config.addCalls[32], "12 1.1.1.4/255.255.255.0");
        // In the hidden case every one of the 64 additions is deleted again; a refused addition
        // leaves nothing to delete.
        EXPECT_EQ(config.deleteCalls, missingAfterAdding ? 64 : 0);
        EXPECT_THAT(phantoms.Added(), IsEmpty());
        EXPECT_THAT(config.AddressesOf(11), ElementsAre("192.168.1.5/255.255.255.0"));
    }
}

TEST(PhantomIps, AnUnreadableAdapterListAddsNothing) {
    FakeNetConfig config;
    TwoAdaptersInOneNetwork(config);
    config.listFails = true;
    PhantomIps phantoms(config);
    phantoms.Update();
    EXPECT_THAT(config.addCalls, IsEmpty());
    // A failed listing leaves the adapter list empty instead of holding old or partial data.
    EXPECT_THAT(phantoms.Adapters(), IsEmpty());
}

TEST(PhantomIps, RemovalKeepsOnlyWhatCannotBeDeleted) {
    FakeNetConfig config;
    TwoAdaptersInOneNetwork(config);
    {
        PhantomIps phantoms(config);
        phantoms.Update();
        ASSERT_EQ(phantoms.Added().size(), 2u);
        // Added is keyed by adapter index, so begin gives the smallest index, 11, whose address is
        // 1.1.1.4.
        const uint32_t stuck = phantoms.Added().begin()->first;
        config.undeletable.insert(stuck);
        phantoms.RemoveAll();
        // RemoveAll drops from Added every entry whose deletion worked and keeps the undeletable
        // one.
        EXPECT_THAT(phantoms.Added(), ElementsAre(std::pair{stuck, inet_addr("1.1.1.4")}));
    }
    // The undeletable address stays on adapter 11 even after the PhantomIps object is gone.
    EXPECT_THAT(config.AddressesOf(11), ElementsAre("192.168.1.5/255.255.255.0", "1.1.1.4/255.255.255.0"));
    EXPECT_THAT(config.AddressesOf(12), ElementsAre("192.168.1.6/255.255.255.0"));
}

TEST(PhantomIps, NextFreeAddressFollowsTheWorkedExample) {
    FakeNetConfig config;
    config.AddAdapter(11, {{"192.168.1.5", k24}});
    PhantomIps phantoms(config);
    phantoms.Refresh();
    PhantomIps::NetworkSet used{inet_addr("192.168.1.0")};
    EXPECT_EQ(phantoms.NextFreeAddress(used, inet_addr("1.1.1.3")), inet_addr("1.1.1.4"));
    used.insert(inet_addr("1.1.1.0"));
    EXPECT_EQ(phantoms.NextFreeAddress(used, inet_addr("1.1.1.3")), inet_addr("1.1.2.3"));
    used.insert(inet_addr("1.1.2.0"));
    EXPECT_EQ(phantoms.NextFreeAddress(used, inet_addr("1.1.1.3")), inet_addr("1.1.3.3"));
    // After a refused candidate the search goes on above it, but never inside a used network.
    EXPECT_EQ(phantoms.NextFreeAddress(used, inet_addr("192.168.0.254")), inet_addr("192.168.2.3"));
    // Zero means no free address was found above this candidate.
    EXPECT_EQ(phantoms.NextFreeAddress(used, inet_addr("223.255.255.253")), 0u);
}

}  // namespace

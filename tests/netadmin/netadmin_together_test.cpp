// Several address helpers on one PC, as two windows (two users, or one user twice) start them, beside a busy address
// table: each still deletes only its own addresses, and all of them.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "netadmin/Turn.h"
#include "platform/Deadline.h"
#include "platform/Rtnetlink.h"
#include "tests/netadmin/HelperProcess.h"

namespace {

using tessaru::test::AdapterFixture;
using tessaru::test::HelperProcess;
using tessaru::test::Output;
using tessaru::test::Shell;

// Addresses of one helper: every one the first of its network on tna0.
std::string Address(int helper, int n) { return "10." + std::to_string(100 + helper) + "." + std::to_string(n) + ".4"; }

class TogetherTest : public AdapterFixture {
protected:
    // Closes every helper's input at once, and waits for each to end; ending together, they delete in turn.
    static void EndTogether(std::vector<std::unique_ptr<HelperProcess>>& helpers) {
        constexpr int kAllEndMs = 30000;
        for (auto& helper : helpers) helper->Close();
        const Deadline all(kAllEndMs);
        for (auto& helper : helpers) EXPECT_EQ(helper->Ended(all.RemainingMs()), 0);
    }
    static int Count(const std::string& listing, const std::string& text) {
        int count = 0;
        for (size_t at = listing.find(text); at != std::string::npos; at = listing.find(text, at + 1)) ++count;
        return count;
    }
};

// Two helpers delete on one adapter at the same moment, each the first address of two networks in which root added
// a later one: every one of root's stays, and the adapter's setting is as it was.
TEST_F(TogetherTest, TwoHelpersEndingTogetherKeepEveryLaterAddressOfRoots) {
    constexpr int kRounds = 20;
    const std::string roots[] = {"10.10.0.9", "10.10.1.9", "10.11.0.9", "10.11.1.9"};
    std::string add, remove;
    for (const std::string& address : roots) {
        add += "addr add " + address + "/24 dev tna0\n";
        remove += "addr del " + address + "/24 dev tna0\n";
    }
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<std::unique_ptr<HelperProcess>> helpers;
        for (const char* networks : {"10.10.", "10.11."}) {
            helpers.push_back(std::make_unique<HelperProcess>());
            for (const char* network : {"0.4", "1.4"}) {
                ASSERT_EQ(helpers.back()->Ask(AddRequest(networks + std::string(network)) + "\n"), "ok");
            }
        }
        Shell("printf '" + add + "' | ip -batch -");
        EndTogether(helpers);
        const std::string listing = Output("ip -4 -o addr show dev tna0");
        for (const std::string& address : roots) ASSERT_TRUE(Holds("tna0", address)) << address << "\n" << listing;
        ASSERT_EQ(Count(listing, ".4/24"), 0) << listing;
        ASSERT_EQ(PromoteSecondaries("tna0"), "0\n");
        Shell("printf '" + remove + "' | ip -batch -");
    }
}

// Helpers with full tables end together: every read of the address table meets the others' deletions, and none may
// be taken as complete where it is not, or a helper takes its own address for someone else's.
TEST_F(TogetherTest, ManyHelpersWithFullTablesEndingTogetherLeaveNoneOfTheirs) {
    constexpr int kHelpers = 6;
    constexpr int kEach = 256;
    std::vector<std::unique_ptr<HelperProcess>> helpers;
    for (int h = 0; h < kHelpers; ++h) {
        helpers.push_back(std::make_unique<HelperProcess>());
        std::string requests;
        for (int n = 0; n < kEach; ++n) requests += AddRequest(Address(h, n)) + "\n";
        ASSERT_TRUE(helpers.back()->Send(requests));
        for (int n = 0; n < kEach; ++n) ASSERT_EQ(helpers.back()->Answer(), "ok") << Address(h, n);
    }
    ASSERT_EQ(Count(Output("ip -4 -o addr show dev tna0"), ".4/24"), kHelpers * kEach);
    EndTogether(helpers);
    const std::string listing = Output("ip -4 -o addr show dev tna0");
    EXPECT_EQ(Count(listing, ".4/24"), 0) << listing;
}

// Another program adds and deletes addresses on tna0 in bursts, until it is dropped: each deletion shifts the
// adapter's later addresses (the kernel lists an adapter's first addresses of their networks before the later ones).
class Churn {
public:
    static constexpr int kNetworks = 50;

    explicit Churn(std::string batch) : batch_(std::move(batch)) {
        std::ofstream file(batch_);
        for (int n = 0; n < kNetworks; ++n) file << "addr add 10.20." << n << ".4/24 dev tna0\n";
        for (int n = 0; n < kNetworks; ++n) file << "addr del 10.20." << n << ".4/24 dev tna0\n";
        file.close();
        pid_ = Output("(while :; do ip -force -batch " + batch_ + "; sleep 0.005; done) >/dev/null 2>&1 & echo $!");
    }
    ~Churn() {
        static_cast<void>(std::system(("kill " + pid_).c_str()));
        std::remove(batch_.c_str());
    }
    Churn(const Churn&) = delete;
    Churn& operator=(const Churn&) = delete;

private:
    std::string batch_;
    std::string pid_;
};

// The address table read while it changes: a read that ends complete lists every address that stayed, wherever the
// changes shifted it; one that cannot say so fails.
TEST_F(TogetherTest, EveryCompleteReadOfABusyTableListsEveryAddressThatStays) {
    constexpr int kNetworks = 4;
    constexpr int kEach = 250;  // the first of each network, then later ones: behind every churned address
    std::string staying;
    for (int n = 0; n < kNetworks; ++n) {
        for (int host = 1; host <= kEach; ++host) {
            staying += "addr add 10.30." + std::to_string(n) + "." + std::to_string(host) + "/24 dev tna0\n";
        }
    }
    Shell("printf '" + staying + "' | ip -batch -");
    const Churn churn("/tmp/tessaru-churn-" + std::to_string(getpid()));
    int complete = 0;
    int incomplete = 0;
    for (const Deadline end(1500); end.RemainingMs() > 0;) {
        int listed = 0;
        const bool read = platform::ReadAddresses([&listed](const platform::AddressRecord& address) {
            if ((ntohl(address.key.ip) >> 16) == (10u << 8 | 30u)) ++listed;
        });
        if (!read) continue;
        ++complete;
        if (listed != kNetworks * kEach) ++incomplete;
    }
    EXPECT_GT(complete, 0) << "no read ended complete: the changes never paused";
    EXPECT_EQ(incomplete, 0) << "of " << complete << " complete reads";
}

// A helper that holds the turn and stops (its user sent it SIGSTOP) holds up another's deletion that needs the turn
// for the turn's wait only: it then fails and changes nothing, while a deletion that needs no turn goes on. Here the
// test holds the turn in the helper's place.
TEST_F(TogetherTest, AHeldTurnHoldsUpADeletionThatNeedsItForItsWaitOnly) {
    const std::string errors = "/tmp/tessaru-netadmin-errors-" + std::to_string(getpid());
    auto helper = std::make_unique<HelperProcess>(errors);
    ASSERT_EQ(helper->Ask(AddRequest("10.40.0.5") + "\n"), "ok");
    ASSERT_EQ(helper->Ask(AddRequest("10.41.0.5") + "\n"), "ok");
    Shell("ip addr add 10.40.0.6/24 dev tna0");
    {
        const netadmin::Turn held(0);
        ASSERT_TRUE(held.Held());
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(helper->Ask(DeleteRequest("10.40.0.5") + "\n"), "failed no turn among the address helpers");
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_GE(waited, std::chrono::milliseconds(netadmin::Turn::kWaitMs));
        EXPECT_LT(waited, std::chrono::milliseconds(netadmin::Turn::kWaitMs + 1000));
        EXPECT_TRUE(Holds("tna0", "10.40.0.5") && Holds("tna0", "10.40.0.6"));
        EXPECT_EQ(helper->Ask(DeleteRequest("10.41.0.5") + "\n"), "ok") << "it needs no turn";
        EXPECT_FALSE(Holds("tna0", "10.41.0.5"));

        // Its end, too, leaves that address rather than take root's along, and says so.
        helper->Close();
        EXPECT_EQ(helper->Ended(netadmin::Turn::kWaitMs + HelperProcess::kEndMs), 0);
        EXPECT_TRUE(Holds("tna0", "10.40.0.5") && Holds("tna0", "10.40.0.6"));
        EXPECT_EQ(PromoteSecondaries("tna0"), "0\n");
    }
    std::ifstream file(errors);
    const std::string said((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(said.find("10.40.0.5/24 on tna0 stays: failed no turn among the address helpers"), std::string::npos)
        << said;
    std::remove(errors.c_str());

    // Once the turn is free, a deletion has it.
    helper = std::make_unique<HelperProcess>();
    Shell("ip addr flush dev tna0 to 10.40.0.0/24");
    ASSERT_EQ(helper->Ask(AddRequest("10.40.0.5") + "\n"), "ok");
    Shell("ip addr add 10.40.0.6/24 dev tna0");
    EXPECT_EQ(helper->Ask(DeleteRequest("10.40.0.5") + "\n"), "ok");
    EXPECT_TRUE(Holds("tna0", "10.40.0.6"));
}

}  // namespace

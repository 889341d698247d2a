// The rtnetlink adapter configuration on veth pairs made inside the test's own network namespace.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "discovery/Networkutil.h"
#include "discovery/Phantomadaptersip.h"
#include "discovery/Terminationsignals.h"
#include "platform/Netconfig.h"
#include "tests/netns/Commands.h"

namespace {

using tessaru::test::Output;
using tessaru::test::Shell;

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// The IPv4 addresses on an adapter as "ip/prefix", as iproute2 lists them.
std::vector<std::string> AddressesOn(const std::string& device) {
    std::vector<std::string> addresses;
    FILE* pipe = popen(("ip -4 -o addr show dev " + device).c_str(), "r");
    if (pipe == nullptr) return addresses;
    char line[512];
    while (fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream words(line);
        std::string word;
        while (words >> word) {
            if (word == "inet" && words >> word) addresses.push_back(word);
        }
    }
    pclose(pipe);
    return addresses;
}

// Two ends of one veth pair, both in 192.168.50.0/24: two adapters that share one network.
class VethPair : public ::testing::Test {
protected:
    void SetUp() override {
        Shell("ip link add tsa0 type veth peer name tsa1");
        Shell("ip addr add 192.168.50.1/24 dev tsa0 && ip addr add 192.168.50.2/24 dev tsa1");
        Shell("ip link set tsa0 up && ip link set tsa1 up");
        const bool firstIsLower = if_nametoindex("tsa0") < if_nametoindex("tsa1");
        lower_ = firstIsLower ? "tsa0" : "tsa1";
        higher_ = firstIsLower ? "tsa1" : "tsa0";
    }
    void TearDown() override { static_cast<void>(std::system("ip link del tsa0 2>/dev/null")); }

    std::string lower_, higher_;
};

const platform::NetAdapter* Find(const std::vector<platform::NetAdapter>& adapters, const std::string& name) {
    for (const auto& adapter : adapters) {
        if (adapter.name == name) return &adapter;
    }
    return nullptr;
}

TEST_F(VethPair, ListsAdaptersButLoopbackAndReportsDisconnectedOnesWithMaskZero) {
    platform::NetConfig& config = platform::SystemNetConfig();
    std::vector<platform::NetAdapter> adapters;
    ASSERT_TRUE(config.ListAdapters(adapters));
    EXPECT_EQ(Find(adapters, "lo"), nullptr);
    const platform::NetAdapter* first = Find(adapters, "tsa0");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->index, if_nametoindex("tsa0"));
    ASSERT_EQ(first->addresses.size(), 1u);
    EXPECT_EQ(first->addresses[0].ipText, "192.168.50.1");
    EXPECT_EQ(first->addresses[0].maskText, "255.255.255.0");
    const uint32_t context = first->addresses[0].context;
    EXPECT_NE(context, 0u);

    Shell("ip link set tsa1 down");  // tsa1 is down, and tsa0 loses its carrier with it
    ASSERT_TRUE(config.ListAdapters(adapters));
    for (const char* name : {"tsa0", "tsa1"}) {
        const platform::NetAdapter* adapter = Find(adapters, name);
        ASSERT_NE(adapter, nullptr) << name;
        ASSERT_EQ(adapter->addresses.size(), 1u) << name;
        EXPECT_EQ(adapter->addresses[0].mask, 0u) << name;
    }
    EXPECT_EQ(Find(adapters, "tsa0")->addresses[0].context, context) << "an address keeps its context";
}

TEST_F(VethPair, AdaptersInOneNetworkGetTemporaryAddressesUntilDestruction) {
    {
        PhantomIps phantoms;
        phantoms.Update();
        EXPECT_THAT(AddressesOn(lower_), Contains("1.1.1.4/24"));
        EXPECT_THAT(AddressesOn(higher_), Contains("1.1.2.3/24"));
        EXPECT_EQ(phantoms.Added().size(), 2u);
        phantoms.Update();
        EXPECT_EQ(phantoms.Added().size(), 2u) << "a second update added more";
        EXPECT_EQ(AddressesOn(lower_).size(), 2u);
        EXPECT_EQ(AddressesOn(higher_).size(), 2u);
    }
    EXPECT_THAT(AddressesOn(lower_), ElementsAre(lower_ == "tsa0" ? "192.168.50.1/24" : "192.168.50.2/24"));
    EXPECT_EQ(AddressesOn(higher_).size(), 1u);
}

TEST_F(VethPair, AnAddressWhoseDeletionFailsStaysListed) {
    PhantomIps phantoms;
    phantoms.Update();
    ASSERT_EQ(phantoms.Added().size(), 2u);
    Shell("ip addr del 1.1.1.4/24 dev " + lower_);  // gone behind our back: our own deletion of it must fail
    phantoms.RemoveAll();
    ASSERT_EQ(phantoms.Added().size(), 1u);
    EXPECT_EQ(phantoms.Added().begin()->second, inet_addr("1.1.1.4"));
    EXPECT_THAT(AddressesOn(higher_), Not(Contains("1.1.2.3/24")));
}

TEST_F(VethPair, ArpPurgeCountsWhatItDeleted) {
    Shell("ip neigh add 192.168.50.77 lladdr 02:00:00:00:00:77 dev tsa0");
    Shell("ip neigh add 192.168.50.77 lladdr 02:00:00:00:00:78 dev tsa1");
    int rows = 0;
    for (const platform::ArpRow& row : GetArpTable()) {
        if (row.addr != inet_addr("192.168.50.77")) continue;
        ++rows;
        EXPECT_EQ(row.physicalLength, 6u);
        EXPECT_EQ(row.type, platform::kArpStatic);
        EXPECT_THAT(row.index, ::testing::AnyOf(if_nametoindex("tsa0"), if_nametoindex("tsa1")));
    }
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(DeleteArpEntries("192.168.50.77"), 2);
    EXPECT_EQ(DeleteArpEntries("192.168.50.77"), 0);
    EXPECT_EQ(DeleteArpEntries("192.168.50.78"), 0);
    EXPECT_EQ(DeleteArpEntries("not an address"), 0);
}

// A program ended by SIGTERM still removes its temporary addresses through its normal shut-down.
TEST_F(VethPair, SigtermEndsTheProgramThroughTheDestructor) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        TerminationSignals signals;
        {
            PhantomIps phantoms;
            phantoms.Update();
            const ssize_t written = write(ready[1], "r", 1);
            static_cast<void>(written);
            pollfd wait{signals.Fd(), POLLIN, 0};
            while (poll(&wait, 1, 10000) < 0) {
            }
            if (signals.Take() != SIGTERM) _exit(2);
        }
        _exit(0);
    }
    close(ready[1]);
    pollfd wait{ready[0], POLLIN, 0};
    ASSERT_EQ(poll(&wait, 1, 5000), 1);
    close(ready[0]);
    EXPECT_THAT(AddressesOn(lower_), Contains("1.1.1.4/24"));
    ASSERT_EQ(kill(child, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the signal killed the program";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(AddressesOn(lower_).size(), 1u);
    EXPECT_EQ(AddressesOn(higher_).size(), 1u);
}

// The pair and three more pairs without addresses (eight adapters: more ARP rows of one address than one answer wait
// admits requests), and a stand-in helper for a configuration of the test's own: it writes each request line into
// "record" and answers it after the delay that "behaviour" names, an addition with the answer named there and every
// other request with "failed".
class SlowHelper : public VethPair {
protected:
    static constexpr int kAnswerWaitMs = 350;  // not a multiple of the delay: no request goes out as a run ends
    static constexpr int kSlowAnswerMs = 100;
    static constexpr int kMarginMs = 150;
    static constexpr const char* kMorePairs[] = {"tsb", "tsc", "tsd"};

    void SetUp() override {
        VethPair::SetUp();
        for (const std::string pair : kMorePairs) {
            Shell("ip link add " + pair + "0 type veth peer name " + pair + "1");
            Shell("ip link set " + pair + "0 up && ip link set " + pair + "1 up");
        }
        char pattern[] = "/tmp/tessaru-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        helper_ = dir_ + "/helper";
        std::ofstream(helper_) << "#!/bin/sh\ndir=" << dir_ << "\n"
                               << R"(while read -r line; do
  echo "$line" >> "$dir/record"
  read -r delay add < "$dir/behaviour"
  [ "$delay" = 0 ] || sleep "$delay"
  case "$line" in "add "*) echo "$add" ;; *) echo failed ;; esac
done
)";
        chmod(helper_.c_str(), 0755);
    }
    void TearDown() override {
        std::filesystem::remove_all(dir_);
        for (const std::string pair : kMorePairs) static_cast<void>(std::system(("ip link del " + pair + "0").c_str()));
        VethPair::TearDown();
    }

    void Behave(const std::string& delayAndAnswerToAdd) { std::ofstream(dir_ + "/behaviour") << delayAndAnswerToAdd; }
    // The requests recorded so far that start with the verb and a space.
    int Requests(const std::string& verb) { return std::stoi(Output("grep -c '^" + verb + " ' " + dir_ + "/record")); }

    std::string dir_, helper_;
};

// The configuration that the test measures, with its runs held back during the set-up: each of the set-up's many
// quick changes then waits one answer wait on its own, so that a loaded machine cannot spend the measured bound on it.
class RunsOnlyWhenMeasured final : public platform::NetConfig {
public:
    explicit RunsOnlyWhenMeasured(platform::NetConfig& config) : config_(config) {}

    bool ListAdapters(std::vector<platform::NetAdapter>& adapters) override { return config_.ListAdapters(adapters); }
    bool AddAddress(uint32_t ip, uint32_t mask, uint32_t index, uint32_t& context) override {
        return config_.AddAddress(ip, mask, index, context);
    }
    bool DeleteAddress(uint32_t context) override { return config_.DeleteAddress(context); }
    bool ReadArpTable(std::vector<platform::ArpRow>& rows) override { return config_.ReadArpTable(rows); }
    bool DeleteArpEntry(const platform::ArpRow& row) override { return config_.DeleteArpEntry(row); }
    void BeginRun() override {
        if (measuring) config_.BeginRun();
    }
    void EndRun() override {
        if (measuring) config_.EndRun();
    }

    bool measuring = false;  // switched on between runs only, so that every run opened is closed

private:
    platform::NetConfig& config_;
};

// A helper slower than its answer wait allows for all the changes of a step: the search, the ARP purge of a typed
// address and the end's deletions each wait on it one answer wait at most, and send nothing once that is spent. Each
// still asks: a slow helper is not given up.
TEST_F(SlowHelper, SearchArpPurgeAndEndEachWaitOneAnswerWaitAtMost) {
    for (const char* device : {"tsa0", "tsa1", "tsb0", "tsb1", "tsc0", "tsc1", "tsd0", "tsd1"})
        Shell(std::string("ip neigh add 192.168.50.77 lladdr 02:00:00:00:00:77 dev ") + device);
    auto config = platform::MakeSystemNetConfig(helper_, kAnswerWaitMs);
    RunsOnlyWhenMeasured measured(*config);
    auto phantoms = std::make_unique<PhantomIps>(measured);
    // Quick, with every addition taken: each of 32 candidates per adapter is missing from it, and its deletion fails.
    Behave("0 ok");
    phantoms->Update();
    ASSERT_EQ(phantoms->Added().size(), 64u);
    measured.measuring = true;
    const int setUpAdds = Requests("add");
    const int setUpDeletes = Requests("delete");

    Behave(std::to_string(kSlowAnswerMs / 1000.0) + " failed");
    struct Step {
        const char* what;
        std::function<void()> run;
        const char* verb;
        int before;
    };
    const Step steps[] = {
        {"search", [&] { phantoms->Update(); }, "add", setUpAdds},
        {"ARP purge", [&] { EXPECT_EQ(DeleteArpEntries("192.168.50.77", *config), 0); }, "delete-arp", 0},
        {"end's deletions", [&] { phantoms.reset(); }, "delete", setUpDeletes},
    };
    for (const Step& step : steps) {
        const auto start = std::chrono::steady_clock::now();
        step.run();
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_LT(took, std::chrono::milliseconds(kAnswerWaitMs + kMarginMs)) << step.what;
    }
    config.reset();  // the helper's input closes once it has recorded every request it got
    for (const Step& step : steps) {
        const int asked = Requests(step.verb) - step.before;
        EXPECT_GE(asked, 1) << step.what << ": the slow helper was given up";
        EXPECT_LE(asked, kAnswerWaitMs / kSlowAnswerMs + 1) << step.what << ": a request went out after its bound";
    }
}

}  // namespace

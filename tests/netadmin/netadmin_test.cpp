// tessaru-netadmin over a socket pair, beside a veth pair of the test's namespace: every bad request is refused and
// changes nothing, the three changes do theirs, and its end takes its addresses along, also from a renamed adapter.
#include <gtest/gtest.h>
#include <net/if.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "netadmin/Kernel.h"
#include "netadmin/Service.h"
#include "netadmin/Turn.h"
#include "platform/Netlink.h"
#include "tests/netadmin/HelperProcess.h"

namespace {

using tessaru::test::AdapterFixture;
using tessaru::test::ErrorsFile;
using tessaru::test::HelperProcess;
using tessaru::test::HelperTurnFile;
using tessaru::test::Output;
using tessaru::test::Shell;

constexpr int kLooks = 100;
constexpr useconds_t kLookUs = 50000;

// The longest request line the helper reads, without its line end.
constexpr size_t kLongestLine = 63;

// The text with blanks after it up to the length.
std::string Padded(const std::string& text, size_t length) { return text + std::string(length - text.size(), ' '); }

// The namespace's IPv4 addresses and ARP table, as iproute2 lists them.
std::string Snapshot() { return Output("ip -4 -o addr show; echo; ip -4 neigh show"); }

// One helper beside the veth pair.
class NetadminTest : public AdapterFixture {
protected:
    void SetUp() override {
        AdapterFixture::SetUp();
        ASSERT_GT(helper_.Pid(), 0);
    }

    std::string Add(const std::string& address) { return helper_.Ask(AddRequest(address) + "\n"); }
    std::string Delete(const std::string& address) { return helper_.Ask(DeleteRequest(address) + "\n"); }

    HelperProcess helper_;
    // The helpers' turn, for a helper's service run in the test itself.
    const netadmin::TurnFile turns_{HelperTurnFile(), 0};
};

TEST_F(NetadminTest, RefusesEveryBadRequestAndChangesNothing) {
    const std::string& a = adapter_;
    struct Case {
        std::string line;
        std::string answer;
    };
    const std::vector<Case> cases = {
        {"add 1 1.1.1.4 255.255.255.0", "refused loopback adapter"},
        {"delete-arp 1 192.168.60.77", "refused loopback adapter"},
        {"add 9999 1.1.1.4 255.255.255.0", "refused no such adapter"},
        {"delete-arp 9999 192.168.60.77", "refused no such adapter"},
        {"", "refused unknown request"},
        {"ADD " + a + " 1.1.1.4 255.255.255.0", "refused unknown request"},
        {"add", "refused malformed request"},
        {"add " + a + " 1.1.1.4", "refused malformed request"},
        {"add " + a + " 1.1.1.4 255.255.255.0 now", "refused malformed request"},
        {"add  " + a + " 1.1.1.4 255.255.255.0", "refused malformed request"},
        {"add " + a + " 1.1.1.4 255.255.255.0 ", "refused malformed request"},
        {"delete-arp " + a + " 192.168.60.77 255.255.255.0", "refused malformed request"},
        {"add 0 1.1.1.4 255.255.255.0", "refused malformed adapter index"},
        {"add 0" + a + " 1.1.1.4 255.255.255.0", "refused malformed adapter index"},
        {"add -" + a + " 1.1.1.4 255.255.255.0", "refused malformed adapter index"},
        {"add +" + a + " 1.1.1.4 255.255.255.0", "refused malformed adapter index"},
        {"add 2147483648 1.1.1.4 255.255.255.0", "refused malformed adapter index"},
        {"add tna0 1.1.1.4 255.255.255.0", "refused malformed adapter index"},
        {"add " + a + " 1.1.1 255.255.255.0", "refused malformed address"},
        {"add " + a + " 1.1.1.4.5 255.255.255.0", "refused malformed address"},
        {"add " + a + " 1.1.1.256 255.255.255.0", "refused malformed address"},
        {"add " + a + " 1.1.1.04 255.255.255.0", "refused malformed address"},
        {"add " + a + " 0x1.1.1.4 255.255.255.0", "refused malformed address"},
        {"add " + a + " 16843012 255.255.255.0", "refused malformed address"},
        {"add " + a + " 1..1.4 255.255.255.0", "refused malformed address"},
        {"add " + a + " 1.1.1.4\r 255.255.255.0", "refused malformed address"},
        {"add " + a + " 0.0.0.0 255.255.255.0", "refused unspecified address"},
        {"add " + a + " 0.1.1.4 255.255.255.0", "refused unspecified address"},
        {"add " + a + " 127.0.0.2 255.255.255.0", "refused loopback address"},
        {"add " + a + " 224.0.0.1 255.255.255.0", "refused multicast address"},
        {"add " + a + " 239.255.255.250 255.255.255.0", "refused multicast address"},
        {"add " + a + " 240.0.0.1 255.255.255.0", "refused reserved address"},
        {"add " + a + " 255.255.255.255 255.255.255.0", "refused broadcast address"},
        {"add " + a + " 1.1.1.255 255.255.255.0", "refused broadcast address"},
        {"add " + a + " 1.1.1.0 255.255.255.0", "refused network address"},
        // The window's networks are /24: no other mask, however well formed, in add and delete alike.
        {"add " + a + " 1.1.1.4 255.0.255.0", "refused mask other than 255.255.255.0"},
        {"add " + a + " 1.1.1.4 255.255.255.1", "refused mask other than 255.255.255.0"},
        {"add " + a + " 1.1.1.4 0.0.0.0", "refused mask other than 255.255.255.0"},
        {"add " + a + " 128.0.0.5 128.0.0.0", "refused mask other than 255.255.255.0"},
        {"add " + a + " 8.8.8.8 255.255.255.255", "refused mask other than 255.255.255.0"},
        {"add " + a + " 1.1.1.4 255.255.255.254", "refused mask other than 255.255.255.0"},
        {"add " + a + " 1.1.1.4 255.255.255.128", "refused mask other than 255.255.255.0"},
        {"add " + a + " 1.1.2.4 255.255.254.0", "refused mask other than 255.255.255.0"},
        {"add " + a + " 1.1.1.4 255.255.0.0", "refused mask other than 255.255.255.0"},
        {"delete " + a + " 1.1.1.4 255.255.255.128", "refused mask other than 255.255.255.0"},
        {"delete " + a + " 8.8.8.8 255.255.255.255", "refused mask other than 255.255.255.0"},
        {"add " + a + " 1.1.1.4 255.255.255", "refused malformed mask"},
        {"add " + a + " 1.1.1.4 255.255.255.00", "refused malformed mask"},
        {"delete-arp " + a + " 0.0.0.0", "refused unspecified address"},
        {"delete-arp " + a + " 127.0.0.1", "refused loopback address"},
        {"delete-arp " + a + " 224.0.0.251", "refused multicast address"},
        {"delete-arp " + a + " 255.255.255.255", "refused broadcast address"},
        {"delete-arp " + a + " 192.168.060.77", "refused malformed address"},
        // Deletes of what the helper did not add: the PC's own address, and one nobody added.
        {"delete " + a + " " + kOwnAddress + " 255.255.255.0", "refused not an address this helper added"},
        {"delete " + a + " 1.1.1.4 255.255.255.0", "refused not an address this helper added"},
        {"add " + a + " 1.1.1.4 255.255.255.0" + std::string(40, ' '), "refused line too long"},
        // The longest line the bound takes is read as a request; one byte more is refused once, and the next line
        // (the next row) is answered on its own.
        {Padded("add " + a + " 1.1.1.4 255.255.255.0", kLongestLine), "refused malformed request"},
        {Padded("add " + a + " 1.1.1.4 255.255.255.0", kLongestLine + 1), "refused line too long"},
        // A request past the bound is skipped with the rest of its line.
        {std::string(1000, 'x') + " add " + a + " 1.1.1.4 255.255.255.0", "refused line too long"},
    };
    const std::string before = Snapshot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(helper_.Ask(c.line + "\n"), c.answer);
        EXPECT_EQ(Snapshot(), before);
    }
    EXPECT_EQ(Add("1.1.1.4"), "ok") << "a good request after the refused ones";
    EXPECT_TRUE(Holds("tna0", "1.1.1.4"));
}

TEST_F(NetadminTest, TheThreeChangesDoTheirs) {
    EXPECT_EQ(Add("1.1.1.4"), "ok");
    EXPECT_NE(Output("ip -4 -o addr show dev tna0").find("inet 1.1.1.4/24 brd 1.1.1.255 "), std::string::npos)
        << Output("ip -4 -o addr show dev tna0");
    EXPECT_EQ(Add("1.1.1.4"), "failed File exists");

    const std::string forget = "delete-arp " + adapter_ + " " + kNeighbour + "\n";
    EXPECT_EQ(helper_.Ask(forget), "ok");
    EXPECT_EQ(Output(std::string("ip -4 neigh show to ") + kNeighbour), "");
    EXPECT_EQ(helper_.Ask(forget).rfind("failed ", 0), 0u) << "no entry left to delete";

    EXPECT_EQ(Delete("1.1.1.4"), "ok");
    EXPECT_FALSE(Holds("tna0", "1.1.1.4"));
    EXPECT_EQ(Delete("1.1.1.4"), "refused not an address this helper added") << "deleted, no longer its own";
}

// An address the adapter holds already is refused by the kernel, so the PC's own never joins the helper's.
TEST_F(NetadminTest, ThePcsOwnAddressNeverBecomesItsOwn) {
    EXPECT_EQ(Add(kOwnAddress), "failed File exists");
    EXPECT_EQ(Delete(kOwnAddress), "refused not an address this helper added");
    EXPECT_TRUE(Holds("tna0", kOwnAddress));
}

// However the window lets it go (its pipe closes, or any signal that would end the helper and can be caught), the
// helper deletes what it added and ends.
TEST_F(NetadminTest, ItsEndTakesItsAddressesAlong) {
    const std::string other = std::to_string(if_nametoindex("tna1"));
    for (const int ending :
         {0, SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPROF, SIGIO, SIGPWR, SIGXCPU, SIGXFSZ,
          SIGSYS, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGVTALRM, SIGILL, SIGSEGV, SIGSTKFLT, SIGRTMIN, SIGRTMAX,
          // the two the C library keeps for itself, left out of its full signal set
          __SIGRTMIN, __SIGRTMIN + 1}) {
        SCOPED_TRACE(ending == 0 ? "its input closed" : strsignal(ending));
        HelperProcess helper;
        EXPECT_EQ(helper.Ask("add " + adapter_ + " 1.1.1.4 255.255.255.0\n"), "ok");
        EXPECT_EQ(helper.Ask("add " + other + " 1.1.2.3 255.255.255.0\n"), "ok");
        ASSERT_TRUE(Holds("tna0", "1.1.1.4") && Holds("tna1", "1.1.2.3"));
        if (ending == 0) {
            helper.Close();
        } else {
            kill(helper.Pid(), ending);
        }
        EXPECT_EQ(helper.Ended(), 0);
        EXPECT_FALSE(Holds("tna0", "1.1.1.4"));
        EXPECT_FALSE(Holds("tna1", "1.1.2.3"));
        EXPECT_TRUE(Holds("tna0", kOwnAddress));
    }
}

// A window that sends but no longer reads fills the helper's answers up; an end signal still ends it, addresses and
// all.
TEST_F(NetadminTest, AnEndSignalIsHeardWhileAnAnswerWaitsForRoom) {
    ASSERT_EQ(Add("1.1.1.4"), "ok");
    const std::string requests(4096, '\n');  // each answered "refused unknown request"
    int sent = 0;
    while (send(helper_.Fd(), requests.data(), requests.size(), MSG_NOSIGNAL | MSG_DONTWAIT) > 0 && sent < 10000) {
        ++sent;
    }
    ASSERT_EQ(errno, EAGAIN) << "the helper stopped reading once its answers had no room";
    // Once the answers waiting here stop growing, the helper waits for room for the next one.
    int queued = -1, now = 0;
    for (int look = 0; look < kLooks && ioctl(helper_.Fd(), FIONREAD, &now) == 0 && now != queued; ++look) {
        queued = now;
        usleep(kLookUs);
    }
    kill(helper_.Pid(), SIGTERM);
    EXPECT_EQ(helper_.Ended(), 0);
    EXPECT_FALSE(Holds("tna0", "1.1.1.4"));
}

// With promote_secondaries off (the kernel's default), deleting the first address of a network deletes the others
// of that network too: those whose network address (a point-to-point address's peer, else its local one) lies in it.
// The helper's address is the first of its network; an address root adds there later stays when the helper deletes
// its own, by request or at its end, and the adapter's setting is as it was.
TEST_F(NetadminTest, DeletingItsAddressLeavesTheOthersOfItsNetwork) {
    for (const char* later : {"10.40.0.6/24", "172.16.0.1 peer 10.40.0.7/24"}) {
        for (const char* setting : {"0", "1"}) {
            for (const bool atTheEnd : {false, true}) {
                SCOPED_TRACE(std::string(later) + ", promote_secondaries " + setting +
                             (atTheEnd ? ", at its end" : ", by request"));
                Shell(std::string("echo ") + setting + " > /proc/sys/net/ipv4/conf/tna0/promote_secondaries");
                HelperProcess helper;
                ASSERT_EQ(helper.Ask("add " + adapter_ + " 10.40.0.5 255.255.255.0\n"), "ok");
                Shell(std::string("ip addr add ") + later + " dev tna0");
                if (atTheEnd) {
                    helper.Close();
                    EXPECT_EQ(helper.Ended(), 0);
                } else {
                    EXPECT_EQ(helper.Ask("delete " + adapter_ + " 10.40.0.5 255.255.255.0\n"), "ok");
                }
                EXPECT_FALSE(Holds("tna0", "10.40.0.5"));
                EXPECT_NE(Output("ip -4 -o addr show dev tna0").find(std::string("inet ") + later + " "),
                          std::string::npos)
                    << "root's address went with the helper's";
                EXPECT_EQ(PromoteSecondaries("tna0"), std::string(setting) + "\n");
                static_cast<void>(std::system((std::string("ip addr del ") + later + " dev tna0").c_str()));
            }
        }
    }
}

// The helper knows its address by more than its value: when root deletes it and adds the same address again, under
// the adapter's own label or under the helper's, neither a delete request nor the helper's end takes root's along,
// and the end names the value it leaves.
TEST_F(NetadminTest, AnAddressSomeoneElseAddedAgainIsTheirs) {
    struct Case {
        const char* what;
        std::string readd;
    };
    // A creation stamp counts hundredths of a second: root's comes at least one later. (Within the same hundredth,
    // root's address under the adapter's label is the helper's renamed away and back, which it leaves and names.)
    const Case cases[] = {
        {"under the adapter's label", "sleep 0.02 && ip addr add 10.40.0.5/24 dev tna0"},
        {"under the helper's label", "sleep 0.02 && ip addr add 10.40.0.5/24 dev tna0 label tna0:tsr"},
    };
    for (const Case& c : cases) {
        for (const bool atTheEnd : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (atTheEnd ? ", at its end" : ", by request"));
            const ErrorsFile errors;
            HelperProcess helper(errors.Path());
            ASSERT_EQ(helper.Ask("add " + adapter_ + " 10.40.0.5 255.255.255.0\n"), "ok");
            Shell("ip addr del 10.40.0.5/24 dev tna0 && " + c.readd);
            if (atTheEnd) {
                helper.Close();
                EXPECT_EQ(helper.Ended(), 0);
                EXPECT_EQ(errors.Text(),
                          "tessaru-netadmin: 10.40.0.5/24 on tna0 stays: refused not an address this helper added\n");
            } else {
                EXPECT_EQ(helper.Ask("delete " + adapter_ + " 10.40.0.5 255.255.255.0\n"),
                          "refused not an address this helper added");
            }
            EXPECT_TRUE(Holds("tna0", "10.40.0.5"));
            static_cast<void>(std::system("ip addr del 10.40.0.5/24 dev tna0"));
        }
    }
}

// One window holds at most 256 addresses at once: the 256th is added, the 257th refused with nothing changed.
TEST_F(NetadminTest, HoldsAtMost256Addresses) {
    for (int n = 0; n < 256; ++n) {
        const std::string address = "10." + std::to_string(50 + n / 200) + "." + std::to_string(n % 200) + ".4";
        ASSERT_EQ(Add(address), "ok") << address;
    }
    EXPECT_TRUE(Holds("tna0", "10.51.55.4")) << "the 256th";
    EXPECT_EQ(Add("10.52.0.4"), "refused too many addresses");
    EXPECT_FALSE(Holds("tna0", "10.52.0.4"));
}

// The kernel as the helper meets it, but the answers to its address changes go astray after the change was made
// (or refused): what became of each is read from the table.
class AnswersGoAstray : public netadmin::Kernel {
public:
    int AddAddress(const platform::AddressKey& key, const std::string& label) override {
        netadmin::Kernel::AddAddress(key, label);
        return platform::kNoAnswer;
    }
    int DeleteAddress(const platform::AddressKey& key, const std::string& label) override {
        netadmin::Kernel::DeleteAddress(key, label);
        return platform::kNoAnswer;
    }
};

TEST_F(NetadminTest, AChangeWhoseAnswerWentAstrayIsSettledFromTheTable) {
    AnswersGoAstray kernel;
    const std::string mask = std::string(" ") + kMask;
    {
        netadmin::Service service(turns_, kernel);
        EXPECT_EQ(service.Handle("add " + adapter_ + " 1.1.1.4" + mask), "ok") << "added, though unanswered";
        EXPECT_EQ(service.Handle("add " + adapter_ + " 1.1.2.4" + mask), "ok");
        EXPECT_EQ(service.Handle("add " + adapter_ + " " + kOwnAddress + mask), "failed no answer from the kernel")
            << "the kernel refused it: the PC's own address stays the PC's";
        EXPECT_EQ(service.Handle("delete " + adapter_ + " 1.1.2.4" + mask), "ok") << "deleted, though unanswered";
        EXPECT_FALSE(Holds("tna0", "1.1.2.4"));
        EXPECT_EQ(service.Handle("delete " + adapter_ + " 1.1.2.4" + mask), "refused not an address this helper added");
        ASSERT_TRUE(Holds("tna0", "1.1.1.4"));
    }
    EXPECT_FALSE(Holds("tna0", "1.1.1.4")) << "recorded, so deleted at the end";
    EXPECT_TRUE(Holds("tna0", kOwnAddress));
}

// The table read right after an add fails: the kernel said the address was added, so it is the helper's, and its
// end deletes it.
class ReadBackFails : public netadmin::Kernel {
public:
    int AddAddress(const platform::AddressKey& key, const std::string& label) override {
        justAdded_ = true;
        return netadmin::Kernel::AddAddress(key, label);
    }
    bool ReadAddresses(const platform::AddressVisitor& visit) override {
        if (std::exchange(justAdded_, false)) return false;
        return netadmin::Kernel::ReadAddresses(visit);
    }

private:
    bool justAdded_ = false;
};

TEST_F(NetadminTest, AnAddressWhoseReadBackFailedIsDeletedAtTheEnd) {
    ReadBackFails kernel;
    {
        netadmin::Service service(turns_, kernel);
        EXPECT_EQ(service.Handle(AddRequest("1.1.1.4")), "ok");
        ASSERT_TRUE(Holds("tna0", "1.1.1.4"));
    }
    EXPECT_FALSE(Holds("tna0", "1.1.1.4"));
}

// The kernel makes a deletion but its answer goes astray, and the next reads of the table fail: the read right after
// the deletion, and as many more as the test asks.
class DeletionUnconfirmed : public netadmin::Kernel {
public:
    explicit DeletionUnconfirmed(int failingReads) : failingReads_(failingReads) {}
    int DeleteAddress(const platform::AddressKey& key, const std::string& label) override {
        netadmin::Kernel::DeleteAddress(key, label);
        toFail_ = failingReads_;
        return platform::kNoAnswer;
    }
    bool ReadAddresses(const platform::AddressVisitor& visit) override {
        if (toFail_ == 0) return netadmin::Kernel::ReadAddresses(visit);
        --toFail_;
        return false;
    }

private:
    const int failingReads_;
    int toFail_ = 0;
};

// A deletion that was tried is settled by the next read of the table: "ok" once the address is gone, else "failed"
// with the reason, never "refused", which says that nothing was done.
TEST_F(NetadminTest, ADeletionTriedBeforeItsNextReadAnswersForWhatItDid) {
    struct Case {
        const char* what;
        int failingReads;
        const char* answer;
    };
    const Case cases[] = {
        {"the next read shows it gone", 1, "ok"},
        {"the next read fails too", 2, "failed addresses unreadable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeletionUnconfirmed kernel(c.failingReads);
        netadmin::Service service(turns_, kernel);
        ASSERT_EQ(service.Handle(AddRequest("1.1.1.4")), "ok");
        EXPECT_EQ(service.Handle(DeleteRequest("1.1.1.4")), c.answer);
        EXPECT_FALSE(Holds("tna0", "1.1.1.4"));
    }
}

// The raise of promote_secondaries before a deletion reaches the kernel, which makes it or not, but its answer goes
// astray: the adapters tell which, and the setting is as it was afterwards.
class RaiseAnswerGoesAstray : public netadmin::Kernel {
public:
    explicit RaiseAnswerGoesAstray(bool made) : made_(made) {}
    int SetPromoteSecondaries(uint32_t index, bool on) override {
        if (!on) return netadmin::Kernel::SetPromoteSecondaries(index, on);
        if (made_) netadmin::Kernel::SetPromoteSecondaries(index, on);
        return platform::kNoAnswer;
    }

private:
    const bool made_;
};

TEST_F(NetadminTest, ARaiseWhoseAnswerWentAstrayIsSettledFromTheAdapters) {
    for (const bool made : {true, false}) {
        SCOPED_TRACE(made ? "the raise was made" : "the raise was not made");
        RaiseAnswerGoesAstray kernel(made);
        {
            netadmin::Service service(turns_, kernel);
            ASSERT_EQ(service.Handle(AddRequest("10.40.0.5")), "ok");
            Shell("ip addr add 10.40.0.6/24 dev tna0");
            EXPECT_EQ(service.Handle(DeleteRequest("10.40.0.5")), made ? "ok" : "failed no answer from the kernel");
            EXPECT_EQ(Holds("tna0", "10.40.0.5"), !made);
            EXPECT_TRUE(Holds("tna0", "10.40.0.6")) << "root's address went with the helper's";
            EXPECT_EQ(PromoteSecondaries("tna0"), "0\n");
        }
        Shell("ip addr flush dev tna0 to 10.40.0.0/24");
    }
}

// The adapters cannot be read at the end: the helper cannot know the setting its deletion would need, so it changes
// neither the setting nor root's later address, and says which address of its own it leaves.
class AdaptersGoUnreadable : public netadmin::Kernel {
public:
    bool ReadLinks(std::map<uint32_t, platform::LinkState>& links) override {
        return !unreadable && netadmin::Kernel::ReadLinks(links);
    }
    bool unreadable = false;
};

TEST_F(NetadminTest, UnreadableAdaptersLeaveTheSettingAlone) {
    AdaptersGoUnreadable kernel;
    ::testing::internal::CaptureStderr();
    {
        netadmin::Service service(turns_, kernel);
        EXPECT_EQ(service.Handle(AddRequest("10.40.0.5")), "ok");
        Shell("ip addr add 10.40.0.6/24 dev tna0 && echo 1 > /proc/sys/net/ipv4/conf/tna0/promote_secondaries");
        kernel.unreadable = true;
    }
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(PromoteSecondaries("tna0"), "1\n");
    EXPECT_TRUE(Holds("tna0", "10.40.0.6"));
    EXPECT_TRUE(Holds("tna0", "10.40.0.5"));
    EXPECT_NE(errors.find("10.40.0.5/24 on tna0"), std::string::npos) << errors;
}

// Root turns promote_secondaries on by hand while the helper's end deletes its addresses, each the first of its
// network with a later one of root's: the setting stays as root set it.
class RootTurnsPromotionOn : public netadmin::Kernel {
public:
    static constexpr int kAfterPutBacks = 2;
    int SetPromoteSecondaries(uint32_t index, bool on) override {
        const int error = netadmin::Kernel::SetPromoteSecondaries(index, on);
        if (!on && ++putBacks_ == kAfterPutBacks) Shell("echo 1 > /proc/sys/net/ipv4/conf/tna0/promote_secondaries");
        return error;
    }

private:
    int putBacks_ = 0;
};

TEST_F(NetadminTest, RootsSettingMadeDuringTheEndStays) {
    constexpr int kNetworks = 8;
    RootTurnsPromotionOn kernel;
    std::string roots;
    {
        netadmin::Service service(turns_, kernel);
        for (int n = 0; n < kNetworks; ++n) {
            const std::string network = "10.70." + std::to_string(n) + ".";
            ASSERT_EQ(service.Handle(AddRequest(network + "4")), "ok");
            roots += "addr add " + network + "9/24 dev tna0\n";
        }
        Shell("printf '" + roots + "' | ip -batch -");
    }
    EXPECT_EQ(PromoteSecondaries("tna0"), "1\n");
    for (int n = 0; n < kNetworks; ++n) {
        const std::string network = "10.70." + std::to_string(n) + ".";
        EXPECT_FALSE(Holds("tna0", network + "4"));
        EXPECT_TRUE(Holds("tna0", network + "9"));
    }
}

// A veth end of its own, tnr0 when made, that a test renames; deleted at the end under whatever name it has then.
class SpareAdapter {
public:
    SpareAdapter() {
        Shell("ip link add tnr0 type veth peer name tnr1 && ip link set tnr0 up");
        index_ = if_nametoindex("tnr0");
    }
    ~SpareAdapter() {
        char name[IF_NAMESIZE] = {};
        if (if_indextoname(index_, name) != nullptr) {
            static_cast<void>(std::system(("ip link del " + std::string(name)).c_str()));
        }
    }
    SpareAdapter(const SpareAdapter&) = delete;
    SpareAdapter& operator=(const SpareAdapter&) = delete;

    // The window's request for this adapter, without its line end.
    std::string Request(const char* verb, const std::string& address) const {
        return std::string(verb) + " " + std::to_string(index_) + " " + address + " 255.255.255.0";
    }
    // An adapter is renamed only while it is down.
    static void Rename(const std::string& from, const std::string& to) {
        Shell("ip link set " + from + " down && ip link set " + from + " name " + to + " && ip link set " + to + " up");
    }

private:
    unsigned index_ = 0;
};

// Whether the address is listed under the label.
bool Labelled(const std::string& label, const std::string& address) {
    return Output("ip -4 -o addr show label " + label).find(" " + address + "/24 ") != std::string::npos;
}

// The kernel relabels every address of a renamed adapter: the adapter's first address takes the bare new name, the
// others keep their tag after the new name, cut short where it is long. The helper's addresses are still its own,
// to delete by request and at its end.
TEST_F(NetadminTest, ItsAddressesOnARenamedAdapterAreStillItsOwn) {
    struct Case {
        const char* name;
        const char* tagged;
    };
    const Case cases[] = {{"tnr9", "tnr9:tsr"}, {"tessarurenamed0", "tessarurena:tsr"}};
    for (const Case& c : cases) {
        for (const bool atTheEnd : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (atTheEnd ? ", at its end" : ", by request"));
            const SpareAdapter adapter;
            HelperProcess helper;
            for (const char* address : {"10.60.0.4", "10.60.1.4"}) {
                ASSERT_EQ(helper.Ask(adapter.Request("add", address) + "\n"), "ok");
            }
            SpareAdapter::Rename("tnr0", c.name);
            ASSERT_TRUE(Labelled(c.name, "10.60.0.4"));
            ASSERT_TRUE(Labelled(c.tagged, "10.60.1.4"));
            if (atTheEnd) {
                helper.Close();
                EXPECT_EQ(helper.Ended(), 0);
            } else {
                for (const char* address : {"10.60.0.4", "10.60.1.4"}) {
                    EXPECT_EQ(helper.Ask(adapter.Request("delete", address) + "\n"), "ok");
                }
            }
            EXPECT_EQ(Output(std::string("ip -4 -o addr show dev ") + c.name), "");
        }
    }
}

// Renamed away and back, the adapter gives the helper's address, its first, the bare name it had at the add: the
// label of root's own address deleted and added again within the creation stamp's hundredth of a second. The helper
// leaves it, refuses its deletion with the reason, and its end names it.
TEST_F(NetadminTest, ItsAddressRenamedAwayAndBackStaysAndIsNamed) {
    const ErrorsFile errors;
    const SpareAdapter adapter;
    HelperProcess helper(errors.Path());
    ASSERT_EQ(helper.Ask(adapter.Request("add", "10.60.0.4") + "\n"), "ok");
    SpareAdapter::Rename("tnr0", "tnrlan");
    SpareAdapter::Rename("tnrlan", "tnr0");
    ASSERT_TRUE(Labelled("tnr0", "10.60.0.4"));
    const std::string reason = "refused label tnr0 does not tell it from another's";
    EXPECT_EQ(helper.Ask(adapter.Request("delete", "10.60.0.4") + "\n"), reason);
    helper.Close();
    EXPECT_EQ(helper.Ended(), 0);
    EXPECT_TRUE(Holds("tnr0", "10.60.0.4"));
    const std::string said = errors.Text();
    EXPECT_NE(said.find("tessaru-netadmin: 10.60.0.4/24 on tnr0 stays: " + reason + "\n"), std::string::npos) << said;
}

// The kernel as the helper meets it while root renames the adapter right after the helper's first change of an
// address: an add before its read-back, or the first deletion of the helper's end.
class RenamesAfterTheFirst : public netadmin::Kernel {
public:
    enum class Change { kAdd, kDelete };
    RenamesAfterTheFirst(Change change, std::string to) : change_(change), to_(std::move(to)) {}

    int AddAddress(const platform::AddressKey& key, const std::string& label) override {
        return After(Change::kAdd, netadmin::Kernel::AddAddress(key, label));
    }
    int DeleteAddress(const platform::AddressKey& key, const std::string& label) override {
        return After(Change::kDelete, netadmin::Kernel::DeleteAddress(key, label));
    }

private:
    int After(Change change, int error) {
        if (change == change_ && !std::exchange(renamed_, true)) SpareAdapter::Rename("tnr0", to_);
        return error;
    }

    const Change change_;
    const std::string to_;
    bool renamed_ = false;
};

// An add that the kernel confirmed is the helper's under the label its read-back shows, renamed or not: deleted by
// request and at the end.
TEST_F(NetadminTest, AnAddressRenamedBeforeItsReadBackIsItsOwn) {
    for (const bool atTheEnd : {false, true}) {
        SCOPED_TRACE(atTheEnd ? "at its end" : "by request");
        const SpareAdapter adapter;
        RenamesAfterTheFirst kernel(RenamesAfterTheFirst::Change::kAdd, "tnradd");
        {
            netadmin::Service service(turns_, kernel);
            EXPECT_EQ(service.Handle(adapter.Request("add", "10.60.0.4")), "ok");
            ASSERT_TRUE(Labelled("tnradd", "10.60.0.4")) << "renamed between the add and its read-back";
            if (!atTheEnd) {
                EXPECT_EQ(service.Handle(adapter.Request("delete", "10.60.0.4")), "ok");
            }
        }
        EXPECT_EQ(Output("ip -4 -o addr show dev tnradd"), "");
    }
}

// The kernel's answer to an add goes astray and the table cannot be read right after, once the test lets it.
class AddUnconfirmed : public netadmin::Kernel {
public:
    int AddAddress(const platform::AddressKey& key, const std::string& label) override {
        const int error = netadmin::Kernel::AddAddress(key, label);
        if (!astray) return error;
        loseRead_ = true;
        return platform::kNoAnswer;
    }
    bool ReadAddresses(const platform::AddressVisitor& visit) override {
        return !std::exchange(loseRead_, false) && netadmin::Kernel::ReadAddresses(visit);
    }
    bool astray = false;

private:
    bool loseRead_ = false;
};

// An add of an address the helper holds already, unanswered and unread back, leaves what it knows of that address:
// after a rename its end still tells the address its own by its creation stamp, and deletes it.
TEST_F(NetadminTest, AnUnconfirmedAddOfAnAddressItHoldsKeepsItsRecord) {
    const SpareAdapter adapter;
    AddUnconfirmed kernel;
    {
        netadmin::Service service(turns_, kernel);
        ASSERT_EQ(service.Handle(adapter.Request("add", "10.60.0.4")), "ok");
        kernel.astray = true;
        EXPECT_EQ(service.Handle(adapter.Request("add", "10.60.0.4")), "failed no answer from the kernel");
        SpareAdapter::Rename("tnr0", "tnrnew");
        ASSERT_TRUE(Labelled("tnrnew", "10.60.0.4")) << "the adapter's first address takes its bare new name";
    }
    EXPECT_EQ(Output("ip -4 -o addr show dev tnrnew"), "");
}

// Someone else deletes the helper's address, and the kernel makes the helper's add of it again, unanswered and unread
// back: the new address may be the helper's, and its end deletes it without a line.
TEST_F(NetadminTest, AnUnconfirmedAddOfAFreedAddressIsDeletedAtItsEnd) {
    AddUnconfirmed kernel;
    ::testing::internal::CaptureStderr();
    {
        netadmin::Service service(turns_, kernel);
        ASSERT_EQ(service.Handle(AddRequest("10.40.0.5")), "ok");
        // A creation stamp counts hundredths of a second: the new address's comes at least one later.
        Shell("ip addr del 10.40.0.5/24 dev tna0 && sleep 0.02");
        kernel.astray = true;
        EXPECT_EQ(service.Handle(AddRequest("10.40.0.5")), "failed no answer from the kernel");
        ASSERT_TRUE(Labelled("tna0:tsr", "10.40.0.5")) << "the kernel made the add";
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(Holds("tna0", "10.40.0.5"));
}

// Another's address holds the value already, under the adapter's label or under another helper's: the kernel refuses
// the helper's add, and its answer and read-back are lost. The helper takes no record of it: the deletion is refused
// as not its own, and its end leaves the address without a line.
TEST_F(NetadminTest, AnUnconfirmedAddOfAnothersAddressLeavesItTheirs) {
    for (const std::string label : {"tna0", "tna0:tsr"}) {
        SCOPED_TRACE(label);
        Shell("ip addr add 10.40.0.5/24 dev tna0 label " + label);
        AddUnconfirmed kernel;
        kernel.astray = true;
        ::testing::internal::CaptureStderr();
        {
            netadmin::Service service(turns_, kernel);
            EXPECT_EQ(service.Handle(AddRequest("10.40.0.5")), "failed no answer from the kernel");
            EXPECT_EQ(service.Handle(DeleteRequest("10.40.0.5")), "refused not an address this helper added");
        }
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_TRUE(Labelled(label, "10.40.0.5"));
        Shell("ip addr del 10.40.0.5/24 dev tna0");
    }
}

// The kernel refuses every deletion.
class DeletionsRefused : public netadmin::Kernel {
public:
    int DeleteAddress(const platform::AddressKey&, const std::string&) override { return EPERM; }
};

// The end names each address it leaves on its adapter as the adapter is called at the end, not at the add.
TEST_F(NetadminTest, ItsEndNamesTheAdapterAsItIsCalledThen) {
    const SpareAdapter adapter;
    DeletionsRefused kernel;
    ::testing::internal::CaptureStderr();
    {
        netadmin::Service service(turns_, kernel);
        EXPECT_EQ(service.Handle(adapter.Request("add", "10.60.0.4")), "ok");
        SpareAdapter::Rename("tnr0", "tnrnow");
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "tessaru-netadmin: 10.60.0.4/24 on tnrnow stays: failed Operation not permitted\n");
}

// Root renames the adapter once the helper's end has deleted its first address: the end still deletes the others,
// the adapter's new first one (now under the bare new name) among them, and leaves nothing to name.
TEST_F(NetadminTest, ARenameDuringItsEndLeavesNoneOfItsAddresses) {
    const SpareAdapter adapter;
    RenamesAfterTheFirst kernel(RenamesAfterTheFirst::Change::kDelete, "tnrend");
    ::testing::internal::CaptureStderr();
    {
        netadmin::Service service(turns_, kernel);
        for (const char* address : {"10.60.0.4", "10.60.1.4", "10.60.2.4"}) {
            ASSERT_EQ(service.Handle(adapter.Request("add", address)), "ok");
        }
    }
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(Output("ip -4 -o addr show dev tnrend"), "");
    EXPECT_EQ(errors, "");
}

// Without its turn file (it could not be opened) the helper has no turn to wait for: it changes no address.
TEST_F(NetadminTest, WithoutItsTurnFileItChangesNoAddress) {
    const netadmin::TurnFile missing("/nonexistent/tessaru-netadmin.turn", 0);
    netadmin::Service service(missing);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(service.Handle(AddRequest("1.1.1.4")), "failed no turn among the address helpers");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(netadmin::Turn::kWaitMs));
    EXPECT_FALSE(Holds("tna0", "1.1.1.4"));
}

// Root's other capabilities go at the start, also out of the bounding set, and no program it could start gains any.
TEST_F(NetadminTest, KeepsOnlyNetAdmin) {
    ASSERT_EQ(helper_.Ask("\n"), "refused unknown request") << "started";
    std::ifstream status("/proc/" + std::to_string(helper_.Pid()) + "/status");
    std::string line, capabilities;
    while (std::getline(status, line)) {
        if (line.starts_with("Cap") || line.starts_with("NoNewPrivs")) capabilities += line + "\n";
    }
    EXPECT_EQ(capabilities,
              "CapInh:\t0000000000000000\nCapPrm:\t0000000000001000\nCapEff:\t0000000000001000\n"
              "CapBnd:\t0000000000001000\nCapAmb:\t0000000000000000\nNoNewPrivs:\t1\n");
}

TEST(Netadmin, TakesNoArguments) {
    const std::string program = TESSARU_NETADMIN;
    EXPECT_EQ(std::system((program + " --help </dev/null >/dev/null 2>&1").c_str()), 2 << 8);
}

}  // namespace

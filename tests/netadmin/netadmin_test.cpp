// tessaru-netadmin over a socket pair, beside a veth pair of the test's namespace: every bad request is refused and
// changes nothing, the three changes do theirs, and its end takes its addresses along.
#include <gtest/gtest.h>
#include <net/if.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "netadmin/Kernel.h"
#include "netadmin/Service.h"
#include "platform/Netlink.h"
#include "tests/netns/Commands.h"

namespace {

using tessaru::test::Output;
using tessaru::test::Shell;

constexpr int kAnswerMs = 5000;
constexpr int kEndMs = 5000;
constexpr char kMask[] = "255.255.255.0";
constexpr int kLooks = 100;
constexpr useconds_t kLookUs = 50000;
constexpr char kOwnAddress[] = "192.168.60.1";  // the PC's own address on tna0
constexpr char kNeighbour[] = "192.168.60.77";  // an ARP entry on tna0

// The longest request line the helper reads, without its line end.
constexpr size_t kLongestLine = 63;

// The text with blanks after it up to the length.
std::string Padded(const std::string& text, size_t length) { return text + std::string(length - text.size(), ' '); }

// The namespace's IPv4 addresses and ARP table, as iproute2 lists them.
std::string Snapshot() { return Output("ip -4 -o addr show; echo; ip -4 neigh show"); }

// The helper as the window starts it: standard input and output on one end of a socket pair, no environment.
class Helper {
public:
    Helper() {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
        char* argv[] = {const_cast<char*>(TESSARU_NETADMIN), nullptr};
        char* environment[] = {nullptr};
        if (posix_spawn(&pid_, TESSARU_NETADMIN, &actions, nullptr, argv, environment) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(ends[1]);
        fd_ = ends[0];
    }
    ~Helper() {
        Close();
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;

    pid_t Pid() const { return pid_; }
    int Fd() const { return fd_; }

    // Sends the text and reads one answer line, without its line end; "(no answer)" when none comes.
    std::string Ask(const std::string& text) {
        if (send(fd_, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) return "(unsent)";
        std::string answer;
        char c = 0;
        pollfd readable{fd_, POLLIN, 0};
        while (poll(&readable, 1, kAnswerMs) == 1 && recv(fd_, &c, 1, 0) == 1) {
            if (c == '\n') return answer;
            answer += c;
        }
        return "(no answer)";
    }

    void Close() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

    // The exit status once the helper has ended; -1 when it has not ended in time.
    int Ended() {
        const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
        pollfd ended{fd, POLLIN, 0};
        int status = 0;
        const bool done = fd >= 0 && poll(&ended, 1, kEndMs) == 1 && waitpid(pid_, &status, 0) == pid_;
        if (fd >= 0) close(fd);
        if (!done) return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    int fd_ = -1;
    pid_t pid_ = -1;
};

// Two ends of one veth pair in 192.168.60.0/24, and a permanent ARP entry on the first.
class NetadminTest : public ::testing::Test {
protected:
    void SetUp() override {
        Shell("ip link add tna0 type veth peer name tna1");
        Shell("ip addr add 192.168.60.1/24 dev tna0 && ip addr add 192.168.60.2/24 dev tna1");
        Shell("ip link set tna0 up && ip link set tna1 up");
        Shell(std::string("ip neigh add ") + kNeighbour + " lladdr 02:00:00:00:00:77 dev tna0 nud permanent");
        adapter_ = std::to_string(if_nametoindex("tna0"));
        ASSERT_GT(helper_.Pid(), 0);
    }
    void TearDown() override { static_cast<void>(std::system("ip link del tna0 2>/dev/null")); }

    std::string Add(const std::string& address) {
        return helper_.Ask("add " + adapter_ + " " + address + " " + kMask + "\n");
    }
    std::string Delete(const std::string& address) {
        return helper_.Ask("delete " + adapter_ + " " + address + " " + kMask + "\n");
    }
    static bool Holds(const std::string& device, const std::string& address) {
        return Output("ip -4 -o addr show dev " + device).find(" " + address + "/") != std::string::npos;
    }

    Helper helper_;
    std::string adapter_;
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
    for (const int ending : {0,       SIGTERM, SIGHUP,    SIGINT,  SIGQUIT, SIGUSR1,   SIGUSR2,  SIGALRM,
                             SIGPROF, SIGIO,   SIGPWR,    SIGXCPU, SIGXFSZ, SIGSYS,    SIGTRAP,  SIGABRT,
                             SIGBUS,  SIGFPE,  SIGVTALRM, SIGILL,  SIGSEGV, SIGSTKFLT, SIGRTMIN, SIGRTMAX}) {
        SCOPED_TRACE(ending == 0 ? "its input closed" : strsignal(ending));
        Helper helper;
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
// of that network too. The helper's address is the first of its network; an address root adds there later stays
// when the helper deletes its own, by request or at its end, and the adapter's setting is as it was.
TEST_F(NetadminTest, DeletingItsAddressLeavesTheOthersOfItsNetwork) {
    for (const char* setting : {"0", "1"}) {
        for (const bool atTheEnd : {false, true}) {
            SCOPED_TRACE(std::string("promote_secondaries ") + setting + (atTheEnd ? ", at its end" : ", by request"));
            Shell("echo 0 > /proc/sys/net/ipv4/conf/all/promote_secondaries");
            Shell(std::string("echo ") + setting + " > /proc/sys/net/ipv4/conf/tna0/promote_secondaries");
            Helper helper;
            ASSERT_EQ(helper.Ask("add " + adapter_ + " 10.40.0.5 255.255.255.0\n"), "ok");
            Shell("ip addr add 10.40.0.6/24 dev tna0");
            if (atTheEnd) {
                helper.Close();
                EXPECT_EQ(helper.Ended(), 0);
            } else {
                EXPECT_EQ(helper.Ask("delete " + adapter_ + " 10.40.0.5 255.255.255.0\n"), "ok");
            }
            EXPECT_FALSE(Holds("tna0", "10.40.0.5"));
            EXPECT_TRUE(Holds("tna0", "10.40.0.6"));
            EXPECT_EQ(Output("cat /proc/sys/net/ipv4/conf/tna0/promote_secondaries"), std::string(setting) + "\n");
            static_cast<void>(std::system("ip addr del 10.40.0.6/24 dev tna0"));
        }
    }
}

// The helper knows its address by more than its value: when root deletes it and adds the same address again, under
// the adapter's own label or under the helper's, neither a delete request nor the helper's end takes root's along.
TEST_F(NetadminTest, AnAddressSomeoneElseAddedAgainIsTheirs) {
    struct Case {
        const char* what;
        std::string readd;
    };
    const Case cases[] = {
        {"under the adapter's label", "ip addr add 10.40.0.5/24 dev tna0"},
        // A creation stamp counts hundredths of a second: root's comes at least one later.
        {"under the helper's label", "sleep 0.02 && ip addr add 10.40.0.5/24 dev tna0 label tna0:tsr"},
    };
    for (const Case& c : cases) {
        for (const bool atTheEnd : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (atTheEnd ? ", at its end" : ", by request"));
            Helper helper;
            ASSERT_EQ(helper.Ask("add " + adapter_ + " 10.40.0.5 255.255.255.0\n"), "ok");
            Shell("ip addr del 10.40.0.5/24 dev tna0 && " + c.readd);
            if (atTheEnd) {
                helper.Close();
                EXPECT_EQ(helper.Ended(), 0);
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
        netadmin::Service service(kernel);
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

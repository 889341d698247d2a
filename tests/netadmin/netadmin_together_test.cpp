// Several address helpers on one PC, as two windows (two users, or one user twice) start them, beside a busy address
// table: each still deletes only its own addresses, and all of them.
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "netadmin/Service.h"
#include "netadmin/Turn.h"
#include "platform/Deadline.h"
#include "platform/Rtnetlink.h"
#include "tests/netadmin/HelperProcess.h"

namespace {

using tessaru::test::AdapterFixture;
using tessaru::test::ErrorsFile;
using tessaru::test::HelperCopy;
using tessaru::test::HelperFile;
using tessaru::test::HelperFolder;
using tessaru::test::HelperProcess;
using tessaru::test::HelperTurnFile;
using tessaru::test::Output;
using tessaru::test::Shell;
using tessaru::test::TheCopy;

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
    // The helper's deletion of the first address of a network in which root added a later one needs the turn: made
    // at once, and root's stays.
    void ExpectADeletionAtOnce(HelperProcess& helper) const {
        ASSERT_EQ(helper.Ask(AddRequest("10.40.0.5") + "\n"), "ok");
        Shell("ip addr add 10.40.0.6/24 dev tna0");
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(helper.Ask(DeleteRequest("10.40.0.5") + "\n"), "ok");
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(netadmin::Turn::kWaitMs / 2));
        EXPECT_FALSE(Holds("tna0", "10.40.0.5"));
        EXPECT_TRUE(Holds("tna0", "10.40.0.6"));
        Shell("ip addr del 10.40.0.6/24 dev tna0");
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

// A helper that holds the turn and stops (its user sent it SIGSTOP) holds up another's changes of an address for the
// turn's wait: they then fail and change nothing, while the ARP purge, which needs no turn, goes on. Its end waits
// for the turn once, not once for each address, then leaves each address with a line. Here the test holds the turn
// in the stopped helper's place.
TEST_F(TogetherTest, AHeldTurnHoldsUpEveryAddressChangeForItsWaitOnly) {
    using std::chrono::milliseconds;
    const ErrorsFile errors;
    const char* const ours[] = {"10.40.0.5", "10.41.0.5", "10.42.0.5"};
    auto helper = std::make_unique<HelperProcess>(errors.Path());
    for (const char* address : ours) ASSERT_EQ(helper->Ask(AddRequest(address) + "\n"), "ok");
    Shell("ip addr add 10.40.0.6/24 dev tna0");
    {
        const netadmin::TurnFile file(HelperTurnFile(), 0);
        const netadmin::Turn held(file, 0);
        ASSERT_TRUE(held.Held());
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(helper->Ask(DeleteRequest("10.40.0.5") + "\n"), "failed no turn among the address helpers");
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_GE(waited, milliseconds(netadmin::Turn::kWaitMs));
        EXPECT_LT(waited, milliseconds(netadmin::Turn::kWaitMs + 1000));
        EXPECT_EQ(helper->Ask(AddRequest("10.43.0.5") + "\n"), "failed no turn among the address helpers");
        EXPECT_FALSE(Holds("tna0", "10.43.0.5"));
        EXPECT_EQ(helper->Ask("delete-arp " + adapter_ + " " + kNeighbour + "\n"), "ok") << "it needs no turn";

        // Its end, too, leaves its addresses rather than take root's along, and names each.
        const auto ending = std::chrono::steady_clock::now();
        helper->Close();
        EXPECT_EQ(helper->Ended(netadmin::Turn::kWaitMs + HelperProcess::kEndMs), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - ending, milliseconds(2 * netadmin::Turn::kWaitMs))
            << "the end waited for the turn once for each address";
        for (const char* address : ours) EXPECT_TRUE(Holds("tna0", address)) << address;
        EXPECT_TRUE(Holds("tna0", "10.40.0.6"));
        EXPECT_EQ(PromoteSecondaries("tna0"), "0\n");
    }
    const std::string said = errors.Text();
    for (const char* address : ours) {
        EXPECT_NE(said.find(std::string(address) + "/24 on tna0 stays: failed no turn among the address helpers\n"),
                  std::string::npos)
            << said;
    }

    // Once the turn is free, a deletion has it.
    helper = std::make_unique<HelperProcess>();
    Shell("ip addr flush dev tna0 to 10.40.0.0/24");
    ASSERT_EQ(helper->Ask(AddRequest("10.40.0.5") + "\n"), "ok");
    Shell("ip addr add 10.40.0.6/24 dev tna0");
    EXPECT_EQ(helper->Ask(DeleteRequest("10.40.0.5") + "\n"), "ok");
    EXPECT_TRUE(Holds("tna0", "10.40.0.6"));
}

// The helper's group, as the install gives it, and a user and a group outside it.
constexpr gid_t kGroup = 4243;
constexpr uid_t kOutsider = 4244;

// A process of a user outside the helper's group, without supplementary groups, that does what it is given: it
// reports in lines and is told when to go on. It keeps whatever it opened or locked until the test ends it.
class Outsider {
public:
    // act(say, told): say is where its lines go, told becomes readable when the test tells it to go on.
    explicit Outsider(const std::function<void(int say, int told)>& act) {
        int report[2], control[2];
        if (pipe(report) != 0 || pipe(control) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(report[0]);
            close(control[1]);
            if (setgroups(0, nullptr) != 0 || setgid(kOutsider) != 0 || setuid(kOutsider) != 0) _exit(1);
            act(report[1], control[0]);
            pause();
            _exit(0);
        }
        close(report[1]);
        close(control[0]);
        hear_ = report[0];
        tell_ = control[1];
    }
    ~Outsider() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(hear_);
        close(tell_);
    }
    Outsider(const Outsider&) = delete;
    Outsider& operator=(const Outsider&) = delete;

    static void Say(int say, const std::string& line) {
        const std::string text = line + "\n";
        if (write(say, text.data(), text.size()) != static_cast<ssize_t>(text.size())) _exit(1);
    }
    // Its next line, without its line end.
    std::string Hear() const {
        std::string line;
        char c = 0;
        while (read(hear_, &c, 1) == 1 && c != '\n') line += c;
        return line;
    }
    void Tell() const { static_cast<void>(write(tell_, "", 1)); }

private:
    pid_t pid_ = -1;
    int hear_ = -1;
    int tell_ = -1;
};

// An exclusive lock on an opened file, kept with the file: the turn, were the file the turn's.
bool Locks(int fd) { return fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0; }

// What a user outside the helper's group gets of what could be the turn: a lock on the turn file or the helper's
// file, by their paths or through the running helper, and the name an abstract socket turn would use.
std::string HoldWhatAnOutsiderCan(pid_t helper) {
    const std::string process = "/proc/" + std::to_string(helper);
    std::vector<std::string> paths = {HelperTurnFile(), HelperFile(), process + "/exe"};
    for (int fd = 0; fd < 10; ++fd) paths.push_back(process + "/fd/" + std::to_string(fd));
    std::string held;
    for (const std::string& path : paths) {
        for (const int mode : {O_RDONLY, O_WRONLY, O_PATH}) {
            if (Locks(open(path.c_str(), mode | O_CLOEXEC | O_NONBLOCK))) held += " a lock on " + path + ";";
        }
    }
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un name{};
    name.sun_family = AF_UNIX;
    constexpr char kAbstract[] = "tessaru-netadmin.promote_secondaries";
    std::memcpy(name.sun_path + 1, kAbstract, sizeof kAbstract - 1);
    const socklen_t length = offsetof(sockaddr_un, sun_path) + sizeof kAbstract;
    if (bind(fd, reinterpret_cast<sockaddr*>(&name), length) == 0) held += " the abstract name;";
    return held;
}

// The README's install: the helper and its turn file given to the helper's group, the turn file readable by it.
void GiveToTheGroup(const HelperFolder& place) {
    Shell("chown root:" + std::to_string(kGroup) + " '" + place.Program() + "' '" + place.TurnFile() + "'");
    Shell("chmod 640 '" + place.TurnFile() + "'");
}

// A user outside the helper's group does whatever such a user can to hold the turn; a deletion that needs the turn is
// still made at once.
TEST_F(TogetherTest, NoOneOutsideTheGroupCanHoldTheTurn) {
    GiveToTheGroup(TheCopy());
    HelperProcess helper;
    ASSERT_EQ(helper.Ask("\n"), "refused unknown request") << "started";
    const Outsider outsider([&helper](int say, int) {
        Outsider::Say(say, "uid " + std::to_string(getuid()) + " holds" + HoldWhatAnOutsiderCan(helper.Pid()));
    });
    EXPECT_EQ(outsider.Hear(), "uid 4244 holds the abstract name;");
    ExpectADeletionAtOnce(helper);
    Shell("chown root:root '" + HelperFile() + "' '" + HelperTurnFile() + "' && chmod 600 '" + HelperTurnFile() + "'");
}

// Watches the folder and opens, and locks, every file that appears in it the moment it can, until it is told to
// stop: then says which files it opened and which it holds a lock on.
void HoldWhatAppears(const std::string& folder, int say, int told) {
    const int watch = inotify_init1(IN_CLOEXEC);
    inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_CLOSE_WRITE);
    Outsider::Say(say, "watching");
    std::set<std::string> opens, opened, locked;  // opens: each name with each way it was opened
    char events[4096];
    for (bool told_to_stop = false; !told_to_stop;) {
        pollfd waits[] = {{watch, POLLIN, 0}, {told, POLLIN, 0}};
        poll(waits, 2, 1);
        if (waits[0].revents != 0 && read(watch, events, sizeof events) < 0) break;
        told_to_stop = waits[1].revents != 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const std::string name = entry.path().filename();
            for (const int mode : {O_RDONLY, O_WRONLY}) {
                if (opens.contains(name + std::to_string(mode))) continue;
                const int fd = open(entry.path().c_str(), mode | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
                if (fd < 0) continue;
                opens.insert(name + std::to_string(mode));
                opened.insert(name);
                if (Locks(fd)) locked.insert(name);
            }
        }
    }
    std::string said = "opened:";
    for (const std::string& name : opened) said += " " + name;
    said += "; holds a lock on:";
    for (const std::string& name : locked) said += " " + name;
    Outsider::Say(say, said);
}

// The build's link of the helper, its own launcher and chmod around a link of a program of the compiler's: the file
// it makes anew under the helper's name.
void LinkAsTheBuildDoes(const HelperFolder& place) {
    Shell("echo 'int main() {}' | sh '" + std::string(TESSARU_CLOSED_LINK) + "' '" + TESSARU_CXX + "' -x c++ - -o '" +
          place.Program() + "' && chmod 750 '" + place.Program() + "'");
}

// A user outside the helper's group watches the folder while the build links the helper and makes the turn file there
// with its own steps, and the helper is installed beside it, whatever umask root builds with: neither file is ever
// open to that user, and the helper has its turn at once.
TEST_F(TogetherTest, AnOutsiderWatchingTheBuildOpensNeitherTheHelperNorItsTurn) {
    for (const mode_t mask : {mode_t{022}, mode_t{0}}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        const HelperFolder place;
        const Outsider outsider([&place](int say, int told) { HoldWhatAppears(place.Folder(), say, told); });
        ASSERT_EQ(outsider.Hear(), "watching");
        const mode_t was = umask(mask);
        LinkAsTheBuildDoes(place);
        place.CreateTurnFile();
        place.Install();
        umask(was);
        GiveToTheGroup(place);
        outsider.Tell();
        EXPECT_EQ(outsider.Hear(), "opened:; holds a lock on:");
        HelperProcess helper({}, place.Program());
        ExpectADeletionAtOnce(helper);
    }
}

// The file as a rebuild could change it: which file it is, whose, and its mode.
std::string Described(const std::string& path) {
    struct stat file {};
    if (lstat(path.c_str(), &file) != 0) return std::string("unreadable: ") + std::strerror(errno);
    char text[96];
    std::snprintf(text, sizeof text, "inode %ju, %s, uid %u, gid %u, mode %o", static_cast<uintmax_t>(file.st_ino),
                  S_ISREG(file.st_mode) ? "regular" : "not regular", file.st_uid, file.st_gid, file.st_mode & 07777);
    return text;
}

// Every build runs its step on the turn file: one the install gave to the group stays the same file, the group's and
// open to it, so that the group's helpers keep their turn and those started before and after a rebuild share it. A
// missing one is made root's and closed to everyone else.
TEST(TurnFileStep, ARebuildKeepsTheInstalledFileAndMakesAMissingOneClosed) {
    const HelperFolder place;
    place.Install();
    place.CreateTurnFile();
    GiveToTheGroup(place);
    const std::string installed = Described(place.TurnFile());
    ASSERT_NE(installed.find(", regular, uid 0, gid " + std::to_string(kGroup) + ", mode 640"), std::string::npos)
        << installed;
    for (int build = 1; build <= 2; ++build) {
        SCOPED_TRACE("build " + std::to_string(build));
        place.CreateTurnFile();
        EXPECT_EQ(Described(place.TurnFile()), installed);
    }
    std::filesystem::remove(place.TurnFile());
    place.CreateTurnFile();
    const std::string made = Described(place.TurnFile());
    EXPECT_NE(made.find(", regular, uid 0, gid 0, mode 600"), std::string::npos) << made;
}

// An access list that lets the outsider read the file, whatever its mode shows (the kernel's extended attribute).
void LetTheOutsiderRead(const std::string& file) {
    struct Entry {
        uint16_t tag, permissions;
        uint32_t id;
    };
    constexpr uint32_t kNone = UINT32_MAX;
    const struct {
        uint32_t version = 2;
        Entry entries[5] = {
            {0x01, 6, kNone}, {0x02, 4, kOutsider}, {0x04, 4, kNone}, {0x10, 4, kNone}, {0x20, 0, kNone}};
    } list;
    ASSERT_EQ(setxattr(file.c_str(), "system.posix_acl_access", &list, sizeof list, 0), 0) << std::strerror(errno);
}

// A helper takes no turn on a file that anyone but root and its group could open, or make openable: each change fails
// at once and changes nothing, and the helper says why on its standard error. As the install leaves it, the turn is
// had.
TEST_F(TogetherTest, TheHelperRefusesATurnFileOthersCouldOpen) {
    struct Case {
        const char* what;
        std::function<void(const std::string& turn)> change;
        const char* why;  // none: the turn is had
    };
    const auto shell = [](const std::string& command) {
        return [command](const std::string& turn) { Shell(command + " '" + turn + "'"); };
    };
    const Case cases[] = {
        {"as the install leaves it", [](const std::string&) {}, nullptr},
        {"readable by others", shell("chmod 644"), "is open to others (mode 644)"},
        {"writable by others", shell("chmod 602"), "is open to others (mode 602)"},
        {"open to another group", shell("chown root:4245"), "is open to group 4245, not the helper's group 4243"},
        {"owned by another user", shell("chown 4244"), "is owned by uid 4244, not root"},
        {"an access list for another user", LetTheOutsiderRead, "has an access control list"},
        {"a link to a file",
         [](const std::string& turn) {
             Shell("mv '" + turn + "' '" + turn + ".real' && ln -s '" + turn + ".real' '" + turn + "'");
         },
         "cannot be opened: Too many levels of symbolic links"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HelperFolder place;
        place.Install();
        place.CreateTurnFile();
        GiveToTheGroup(place);
        c.change(place.TurnFile());
        const ErrorsFile errors;
        HelperProcess helper(errors.Path(), place.Program());
        if (c.why == nullptr) {
            ExpectADeletionAtOnce(helper);
        } else {
            const auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(helper.Ask(AddRequest("10.40.0.5") + "\n"), "failed no turn among the address helpers");
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(netadmin::Turn::kWaitMs / 2));
            EXPECT_FALSE(Holds("tna0", "10.40.0.5"));
        }
        helper.Close();
        EXPECT_EQ(helper.Ended(), 0);
        EXPECT_EQ(errors.Text(),
                  c.why == nullptr ? "" : "tessaru-netadmin: no turn: " + place.TurnFile() + " " + c.why + "\n");
    }
}

// Whether the kernel lists a lock that the process took by flock.
bool HoldsAFlock(pid_t pid) {
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, holder;
        fields >> number >> kind >> mode >> access >> holder;
        if (kind == "FLOCK" && holder == std::to_string(pid)) return true;
    }
    return false;
}

// Stops the helper at a moment it holds its lock, as a member who stops their own helper may; false when it never
// held one in time.
bool StopWhileItHoldsTheTurn(pid_t helper) {
    constexpr int kCatchMs = 5000;
    for (const Deadline end(kCatchMs); end.RemainingMs() > 0;) {
        if (!HoldsAFlock(helper)) continue;
        kill(helper, SIGSTOP);
        int status = 0;
        waitpid(helper, &status, WUNTRACED);
        if (HoldsAFlock(helper)) return true;
        kill(helper, SIGCONT);
    }
    return false;
}

ino_t Inode(const std::string& path) {
    struct stat file {};
    return stat(path.c_str(), &file) == 0 ? file.st_ino : 0;
}

// A helper started before a reinstall (a new file under the helper's name, as install, mv and the linker leave it)
// and one started after it take one turn: while the first holds it, the second's change waits and fails.
TEST_F(TogetherTest, HelpersStartedBeforeAndAfterAReinstallTakeOneTurn) {
    constexpr int kRounds = 500;
    const HelperCopy place;
    HelperProcess before({}, place.Program());
    ASSERT_EQ(before.Ask(AddRequest("10.49.0.4") + "\n"), "ok");
    const ino_t installed = Inode(place.Program());
    place.Install();
    ASSERT_NE(Inode(place.Program()), installed) << "reinstalled as a new file";
    HelperProcess after({}, place.Program());
    ASSERT_EQ(after.Ask(AddRequest("10.49.1.4") + "\n"), "ok");

    // The first takes the turn again and again: an address of its own added and deleted.
    std::string rounds;
    for (int n = 0; n < kRounds; ++n) rounds += AddRequest("10.49.2.4") + "\n" + DeleteRequest("10.49.2.4") + "\n";
    ASSERT_TRUE(before.Send(rounds));
    ASSERT_TRUE(StopWhileItHoldsTheTurn(before.Pid()));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(after.Ask(DeleteRequest("10.49.1.4") + "\n"), "failed no turn among the address helpers");
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(netadmin::Turn::kWaitMs));
    EXPECT_TRUE(Holds("tna0", "10.49.1.4"));
    kill(before.Pid(), SIGCONT);
    EXPECT_EQ(after.Ask(DeleteRequest("10.49.1.4") + "\n"), "ok");
    before.Close();
    EXPECT_EQ(before.Ended(), 0);
}

// The kernel as one helper meets it, while another helper is asked for a change of the same network right after
// this one has read the address table: that change must wait until this one's deletion is made.
class AnotherHelperMeanwhile : public netadmin::Kernel {
public:
    // How long the other helper is given: enough to make its change unless it waits for the turn.
    static constexpr int kMeanwhileMs = 300;

    explicit AnotherHelperMeanwhile(HelperProcess& other) : other_(other) {}
    void AfterTheNextRead(std::string request) { request_ = std::move(request); }

    bool ReadAddresses(const platform::AddressVisitor& visit) override {
        const bool read = netadmin::Kernel::ReadAddresses(visit);
        if (!request_.empty() && other_.Send(std::exchange(request_, {}) + "\n")) {
            pollfd answered{other_.Fd(), POLLIN, 0};
            poll(&answered, 1, kMeanwhileMs);
        }
        return read;
    }

private:
    HelperProcess& other_;
    std::string request_;
};

// This helper deletes an address of 10.48.0.0/24 while another helper adds a later address of that network, or
// deletes the network's first address, which promotes this helper's: each other's address and root's stay.
TEST_F(TogetherTest, AnotherHelpersChangeOfTheNetworkWaitsForADeletionsTurn) {
    struct Case {
        const char* what;
        const char* othersFirst;  // added by the other helper before this one's, or none
        const char* ours;
        const char* roots;  // added by root last, or none
        std::string othersChange;
        const char* stays;
    };
    const Case cases[] = {
        {"the other adds a later address", nullptr, "10.48.0.4", nullptr, AddRequest("10.48.0.9"), "10.48.0.9"},
        {"the other deletes the first address", "10.48.0.4", "10.48.0.9", "10.48.0.20", DeleteRequest("10.48.0.4"),
         "10.48.0.20"},
    };
    const netadmin::TurnFile turns(HelperTurnFile(), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HelperProcess other;
        AnotherHelperMeanwhile kernel(other);
        {
            netadmin::Service service(turns, kernel);
            if (c.othersFirst != nullptr) {
                ASSERT_EQ(other.Ask(AddRequest(c.othersFirst) + "\n"), "ok");
            }
            ASSERT_EQ(service.Handle(AddRequest(c.ours)), "ok");
            if (c.roots != nullptr) Shell(std::string("ip addr add ") + c.roots + "/24 dev tna0");
            kernel.AfterTheNextRead(c.othersChange);
            EXPECT_EQ(service.Handle(DeleteRequest(c.ours)), "ok");
        }
        EXPECT_EQ(other.Answer(), "ok");
        EXPECT_FALSE(Holds("tna0", c.ours));
        if (c.othersFirst != nullptr) {
            EXPECT_FALSE(Holds("tna0", c.othersFirst));
        }
        EXPECT_TRUE(Holds("tna0", c.stays)) << Output("ip -4 -o addr show dev tna0");
        EXPECT_EQ(PromoteSecondaries("tna0"), "0\n");
        Shell("ip addr flush dev tna0 to 10.48.0.0/24");
    }
}

}  // namespace

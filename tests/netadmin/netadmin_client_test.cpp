// The window's side of the address helper against stand-in helpers (shell scripts): the request lines it sends, the
// answers it takes, what the helper inherits, and that no missing, silent, dead or babbling helper holds it up.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/Netadminclient.h"
#include "tests/foundation/TempFolder.h"

namespace {

constexpr int kShortWaitMs = 300;
const platform::AddressKey kKey{3, inet_addr("1.1.1.4"), 24};
const uint32_t kMask = inet_addr("255.255.255.0");

class NetadminClientTest : public TempFolder {
protected:
    // A stand-in helper: a shell script that writes what it sees into the file "record".
    std::string Helper(const std::string& body) {
        const std::string path = Write("helper", "#!/bin/sh\nrecord=" + PathOf("record") + "\n" + body);
        chmod(path.c_str(), 0755);
        return path;
    }
    std::string Record() { return ReadAll(PathOf("record")); }

    static long Ms(std::chrono::steady_clock::time_point since) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
    }
};

TEST_F(NetadminClientTest, SendsOneLinePerChangeAndTakesOnlyOk) {
    const std::string helper = Helper(
        "while read -r line; do\n"
        "  echo \"$line\" >> \"$record\"\n"
        "  case \"$line\" in delete-arp*) echo 'refused loopback adapter' ;; *) echo ok ;; esac\n"
        "done\n"
        "echo end >> \"$record\"\n");
    {
        platform::NetadminClient client(helper);
        EXPECT_TRUE(client.AddAddress(kKey, kMask));
        EXPECT_TRUE(client.DeleteAddress(kKey, kMask));
        EXPECT_FALSE(client.DeleteNeighbour(3, inet_addr("192.168.60.77")));
    }
    EXPECT_EQ(Record(),
              "add 3 1.1.1.4 255.255.255.0\n"
              "delete 3 1.1.1.4 255.255.255.0\n"
              "delete-arp 3 192.168.60.77\n"
              "end\n")
        << "one helper for every change; its input closes with the client";
}

// The helper gets no environment, no descriptor of the window's but the standard ones, and a process group of its
// own (a terminal's Ctrl-C must reach the window alone).
TEST_F(NetadminClientTest, TheHelperInheritsNothingOfTheWindow) {
    int leaked[2];
    ASSERT_EQ(pipe(leaked), 0);  // not close-on-exec
    const std::string helper = Helper(
        "echo \"pid $$\" >> \"$record\"\n"
        "env >> \"$record\"\n"
        "read -r line\n"
        "echo ok\n"
        "read -r line\n");
    platform::NetadminClient client(helper);
    EXPECT_TRUE(client.AddAddress(kKey, kMask));
    const std::string record = Record();
    ASSERT_TRUE(record.starts_with("pid ")) << record;
    const std::string pid = record.substr(4, record.find('\n') - 4);
    EXPECT_EQ(record.substr(record.find('\n') + 1).find("TESSARU_NETNS"), std::string::npos) << record;
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string field;
    for (int i = 0; i < 5; ++i) stat >> field;  // pid, name, state, parent, process group
    EXPECT_EQ(field, pid) << "the helper leads a process group of its own";
    const std::string leakedPipe = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(leaked[0]));
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + pid + "/fd")) {
        std::error_code gone;
        EXPECT_NE(std::filesystem::read_symlink(fd.path(), gone).string(), leakedPipe) << fd.path();
    }
    close(leaked[0]);
    close(leaked[1]);
}

// None of these holds the window up: each change fails at once or after one bounded wait, and a helper given up is
// not asked again.
TEST_F(NetadminClientTest, NoHelperThatFailsHoldsTheWindowUp) {
    struct Case {
        const char* what;
        std::string body;  // empty: no helper at all
        bool runnable;
    };
    const Case cases[] = {
        {"no helper", "", false},
        {"a helper that may not be run", "echo ok\n", false},
        {"a helper that ends at once", "exit 0\n", true},
        {"a helper that never answers", "while read -r line; do :; done\n", true},
        {"an answer longer than any", "read -r line\nprintf 'ok%0200d\\n' 0\nread -r line\n", true},
        {"an answer without its line end", "read -r line\nprintf ok\nread -r line\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string helper = c.body.empty() ? PathOf("missing") : Helper(c.body);
        if (!c.runnable && !c.body.empty()) chmod(helper.c_str(), 0644);
        platform::NetadminClient client(helper, kShortWaitMs);
        auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(client.AddAddress(kKey, kMask));
        EXPECT_LT(Ms(start), 3 * kShortWaitMs);
        start = std::chrono::steady_clock::now();
        EXPECT_FALSE(client.DeleteAddress(kKey, kMask));
        EXPECT_LT(Ms(start), kShortWaitMs / 3) << "given up at the first failure";
    }
}

}  // namespace

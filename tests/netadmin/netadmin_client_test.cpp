// The window's side of the address helper against stand-in helpers (shell scripts): the request lines it sends, the
// answers it takes, what the helper inherits, and that no missing, silent, dead or babbling helper holds it up.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Deadline.h"
#include "platform/Netadminclient.h"
#include "tests/foundation/TempFolder.h"

namespace {

constexpr int kShortWaitMs = 300;
// A helper slower than a run allows: each answer comes after kSlowAnswerMs, and a run's bound is not a multiple of
// it, so that no request goes out just as the run ends.
constexpr int kSlowAnswerMs = 100;
constexpr int kRunWaitMs = 350;
constexpr int kMarginMs = 150;
// How long a slow answer may take to be written on a busy machine, and how often the test looks.
constexpr int kAnswerWrittenMs = 5000;
constexpr useconds_t kLookUs = 10000;
constexpr useconds_t kQuietUs = 200000;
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
    // How many answers a stand-in that notes them has written.
    size_t Answered() {
        std::ifstream answered(PathOf("record.answered"));
        size_t count = 0;
        for (std::string line; std::getline(answered, line);) ++count;
        return count;
    }
    // Waits until such a stand-in has answered every request it recorded, and no other has come for a while: a
    // request sent last may not have been read yet.
    void AwaitEveryAnswer() {
        for (const Deadline end(kAnswerWrittenMs); end.RemainingMs() > 0; usleep(kLookUs)) {
            const size_t answered = Answered();
            if (RecordLines().size() != answered) continue;
            usleep(kQuietUs);
            if (Answered() == answered && RecordLines().size() == answered) return;
        }
        ADD_FAILURE() << "the stand-in did not answer every request in time";
    }
    std::vector<std::string> RecordLines() {
        std::vector<std::string> lines;
        std::istringstream record(Record());
        for (std::string line; std::getline(record, line);) lines.push_back(line);
        return lines;
    }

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

// Only the answer "ok" itself is a success, never one that merely begins or ends like it.
TEST_F(NetadminClientTest, TakesExactlyOk) {
    const char* const answers[] = {"okay", "ok ", "ok\r", " ok", "OK", "ok"};
    std::string script = "for answer in";
    for (const char* answer : answers) script += std::string(" '") + answer + "'";
    script += "; do read -r line; printf '%s\\n' \"$answer\"; done\nread -r line\n";
    platform::NetadminClient client(Helper(script));
    for (const char* answer : answers) {
        SCOPED_TRACE(answer);
        EXPECT_EQ(client.AddAddress(kKey, kMask), std::string(answer) == "ok");
    }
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

// A slow helper costs one run one answer wait in all: the changes after it fail at once without a request. The
// helper is not given up for being slow: a later run asks again, and the answer owed from the first run is read and
// dropped, never taken for the new request's (only a deletion is answered "ok", and at once). Each change opens a run
// of its own inside the outer one, which alone sets the bound.
TEST_F(NetadminClientTest, ARunOfChangesWaitsOnASlowHelperOneAnswerWaitInAll) {
    const std::string helper = Helper(
        "while read -r line; do\n"
        "  echo \"$line\" >> \"$record\"\n"
        "  case \"$line\" in\n"
        "    delete*) echo ok ;;\n"
        "    *) sleep " +
        std::to_string(kSlowAnswerMs / 1000.0) +
        "; echo 'failed slowly'; echo answered >> \"$record.answered\" ;;\n"
        "  esac\n"
        "done\n");
    platform::NetadminClient client(helper, kRunWaitMs);
    auto start = std::chrono::steady_clock::now();
    client.BeginRun();
    for (int i = 0; i < 32; ++i) {
        client.BeginRun();
        EXPECT_FALSE(client.AddAddress(kKey, kMask));
        client.EndRun();
    }
    client.EndRun();
    EXPECT_LT(Ms(start), kRunWaitMs + kMarginMs);
    // The owed answer is written before the later run starts: its bound is not spent waiting for it on a busy machine.
    AwaitEveryAnswer();
    const size_t asked = RecordLines().size();
    EXPECT_GE(asked, 2u) << "it kept asking while the run's time lasted";
    EXPECT_LE(asked, size_t{kRunWaitMs / kSlowAnswerMs + 1}) << "a request went out after the run's time was spent";

    client.BeginRun();
    start = std::chrono::steady_clock::now();
    EXPECT_TRUE(client.DeleteAddress(kKey, kMask)) << "the later run did not ask, or took the owed answer for its own";
    EXPECT_LT(Ms(start), kRunWaitMs);
    client.EndRun();
    const std::vector<std::string> lines = RecordLines();
    ASSERT_EQ(lines.size(), asked + 1);
    EXPECT_EQ(lines.back(), "delete 3 1.1.1.4 255.255.255.0");
}

// A request sent late in a run waits for its answer only up to the run's end, not a whole answer wait past it: the
// helper answers the first request within the run, and the second one after the run's end but within its own
// answer wait.
TEST_F(NetadminClientTest, ARequestLateInARunWaitsOnlyToTheRunsEnd) {
    constexpr int kWaitMs = 600;
    const std::string helper = Helper(
        "read -r line\nsleep 0.4\necho 'failed slowly'\n"
        "read -r line\nsleep 0.5\necho 'failed slowly'\n"
        "read -r line\n");
    platform::NetadminClient client(helper, kWaitMs);
    const auto start = std::chrono::steady_clock::now();
    client.BeginRun();
    EXPECT_FALSE(client.AddAddress(kKey, kMask));
    const long sent = Ms(start);
    ASSERT_LT(sent, kWaitMs) << "the first answer came after the run's end";
    EXPECT_FALSE(client.AddAddress(kKey, kMask));
    EXPECT_LT(Ms(start), kWaitMs + kMarginMs) << "waited past the run's end, " << sent << " ms after its start";
    client.EndRun();
}

// Runs cut a silent helper's wait short, yet one that owes an answer for a whole answer wait is given up all the
// same: the next run's change fails at once with no request, and so does every later one.
TEST_F(NetadminClientTest, AHelperSilentForAWholeAnswerWaitIsGivenUpAcrossRuns) {
    const std::string helper = Helper("while read -r line; do echo \"$line\" >> \"$record\"; done\n");
    platform::NetadminClient client(helper, kShortWaitMs);
    client.BeginRun();
    EXPECT_FALSE(client.AddAddress(kKey, kMask));
    client.EndRun();
    client.BeginRun();
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.DeleteAddress(kKey, kMask));
    EXPECT_LT(Ms(start), kShortWaitMs / 2) << "waited on a helper already silent for a whole answer wait";
    client.EndRun();
    start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.DeleteAddress(kKey, kMask));
    EXPECT_LT(Ms(start), kShortWaitMs / 3) << "not given up";
    EXPECT_EQ(Record(), "add 3 1.1.1.4 255.255.255.0\n");
}

}  // namespace

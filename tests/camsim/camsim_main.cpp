// camsim: starts a set of simulated cameras for manual runs and benchmarks; only inside tests/netns-run.
#include <arpa/inet.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/camsim/Simulator.h"

namespace {

using tessaru::camsim::Profile;

// volatile std::sig_atomic_t is the type a signal handler may portably write. The main loop reads
// it every 100 ms.
volatile std::sig_atomic_t stopRequested = 0;
void OnSignal(int) { stopRequested = 1; }

constexpr char kUsage[] =
    "usage: tests/netns-run -- camsim [options]\n"
    "  --models LIST       model numbers, comma-separated, used in turn (default 5800)\n"
    "  --firmware LIST     firmware versions, comma-separated, used in turn (default 64001)\n"
    "  --count N           number of cameras (default: the longest list given, else 1)\n"
    "  --address A         address of the first camera; the others follow it (default 127.0.0.2)\n"
    "  --addresses LIST    the cameras' addresses, comma-separated\n"
    "  --image WxH         image window of every camera (default: the model's)\n"
    "  --quiet-ms N        quiet time after a firmware or hardware burn command (default 3000)\n"
    "  --large-blocks      page 0 register 6 reads 725 (2904-byte blocks)\n"
    "  --fail-upgrade      upgrades come back with page 3 register 119 bit 0 clear\n"
    "  --never-back        a camera stays silent after a burn command\n"
    "  --delay-ms N        every camera answers each request N ms late (slow cameras: long jobs)\n"
    "  --log               print every request once it ends (within a tenth of a second), with its register\n"
    "  --ready-file PATH   write the cameras' list to PATH once they listen\n"
    "  --seconds N         stop after N seconds (default: at SIGINT or SIGTERM)\n";

// Exit code 2 marks a command-line error, unlike the 1 returned for a failed namespace check or
// camera start.
[[noreturn]] void Usage(const std::string& error) {
    std::cerr << "camsim: " << error << "\n" << kUsage;
    std::exit(2);
}

// Empty items are dropped, so "5800,,6200" yields two models and an empty argument yields an empty
// list. Main rejects an empty model or firmware list.
std::vector<std::string> Split(const std::string& list) {
    std::vector<std::string> items;
    std::stringstream in(list);
    for (std::string item; std::getline(in, item, ',');) {
        if (!item.empty()) items.push_back(item);
    }
    return items;
}

// Base 10 only. errno is cleared first because strtoul sets it only on failure. Empty text,
// trailing characters, overflow and values above max all end in Usage, which exits.
unsigned long Number(const std::string& text, unsigned long max) {
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || value > max) {
        Usage("not a number up to " + std::to_string(max) + ": " + text);
    }
    return value;
}

// The namespace check of the tests: a camera binds port 69, which must never happen on the host's network.
bool InsideTestNamespace() {
    const char* expected = std::getenv("TESSARU_NETNS");
    char own[128] = {};
    // readlink does not terminate its result. Reading one byte less than the zeroed buffer keeps a
    // terminating zero in own for strcmp.
    const ssize_t n = readlink("/proc/self/ns/net", own, sizeof own - 1);
    return expected != nullptr && *expected != '\0' && n > 0 && std::strcmp(own, expected) == 0;
}

std::string NextAddress(const std::string& address, unsigned step) {
    in_addr a{};
    if (inet_pton(AF_INET, address.c_str(), &a) != 1) Usage("not an IPv4 address: " + address);
    a.s_addr = htonl(ntohl(a.s_addr) + step);
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

std::string MacText(const tessaru::camsim::Mac& mac) {
    // Six two-digit groups and five dashes make 17 characters, plus the terminating zero.
    char text[18];
    std::snprintf(text, sizeof text, "%02x-%02x-%02x-%02x-%02x-%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return text;
}

// kSelect breaks out to the final return. The same return also covers a kind value outside the
// enumeration.
const char* AccessName(const tessaru::camsim::RegisterAccess& access) {
    switch (access.kind) {
        case tessaru::camsim::RegisterAccess::Kind::kRead:
            return "read";
        case tessaru::camsim::RegisterAccess::Kind::kWrite:
            return "write";
        case tessaru::camsim::RegisterAccess::Kind::kSelect:
            break;
    }
    return "select";
}

// Writes one line per finished request. Register details are appended only when the entry carries
// a register access.
void PrintEntry(const std::string& camera, const tessaru::camsim::LogEntry& e) {
    std::cout << camera << " #" << e.order << " " << e.peer << " "
              << (e.kind == tessaru::camsim::LogEntry::Kind::kDiscovery ? "discovery"
                  : e.kind == tessaru::camsim::LogEntry::Kind::kWrite   ? "write "
                                                                        : "read ")
              << e.file << " blksize " << e.blockSize << " bytes " << e.bytes << " " << ToString(e.outcome);
    if (e.access) {
        std::cout << " page " << e.access->page << " register " << e.access->number << " " << AccessName(*e.access)
                  << " " << e.access->value;
    }
    std::cout << "\n";
}

// A late answer to every request of a camera: the first packet of each answer goes out delayMs later.
tessaru::camsim::Fault SlowAnswers(unsigned delayMs) {
    tessaru::camsim::Fault fault;
    fault.action = tessaru::camsim::Fault::Action::kDelay;
    fault.request = 0;
    fault.delayMs = delayMs;
    return fault;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> models = {"5800"}, firmware = {std::to_string(tessaru::camsim::firmware::kCurrent)};
    std::vector<std::string> addresses;
    std::string first = "127.0.0.2", readyFile;
    // A count of 0 means "not given" and is worked out after parsing. A seconds value of 0 means
    // run until a signal.
    unsigned long count = 0, quietMs = 3000, seconds = 0, imageWidth = 0, imageHeight = 0, delayMs = 0;
    bool largeBlocks = false, failUpgrade = false, neverBack = false, log = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Consumes the option's argument by advancing i, so the loop does not take the value for
        // an option. A last option without its value ends in Usage.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) Usage(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--models")
            models = Split(value());
        else if (arg == "--firmware")
            firmware = Split(value());
        else if (arg == "--count")
            count = Number(value(), 1000);
        else if (arg == "--address")
            first = value();
        else if (arg == "--addresses")
            addresses = Split(value());
        else if (arg == "--quiet-ms")
            quietMs = Number(value(), 3600000);
        else if (arg == "--delay-ms")
            delayMs = Number(value(), 60000);
        else if (arg == "--seconds")
            seconds = Number(value(), 86400);
        else if (arg == "--ready-file")
            readyFile = value();
        else if (arg == "--image") {
            const std::string size = value();
            // Splits at the first 'x'. Text such as "320x" fails in Number on the empty height.
            const size_t x = size.find('x');
            if (x == std::string::npos) Usage("--image wants WxH");
            imageWidth = Number(size.substr(0, x), 65535);
            imageHeight = Number(size.substr(x + 1), 65535);
        } else if (arg == "--large-blocks")
            largeBlocks = true;
        else if (arg == "--fail-upgrade")
            failUpgrade = true;
        else if (arg == "--never-back")
            neverBack = true;
        else if (arg == "--log")
            log = true;
        else if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        } else
            Usage("unknown option " + arg);
    }
    if (models.empty() || firmware.empty()) Usage("empty model or firmware list");
    // Without --count, the longest list decides and the shorter lists are used in turn. For
    // example, --models 5800,6200 with three firmware versions starts three cameras with models
    // 5800, 6200, 5800.
    if (count == 0) count = std::max({models.size(), firmware.size(), addresses.size(), size_t{1}});
    // Given addresses must cover every camera. Any beyond count go unused.
    if (!addresses.empty() && addresses.size() < count) Usage("fewer addresses than cameras");
    // Checked after parsing, so --help and usage errors work outside the test namespace too.
    if (!InsideTestNamespace()) {
        std::cerr << "camsim: binds port 69 and answers broadcasts; run it only as tests/netns-run -- camsim ...\n";
        return 1;
    }

    // The handlers are installed before any camera starts, so a signal during startup makes the
    // loop below exit at once.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    tessaru::camsim::Simulator simulator;
    std::ostringstream list;
    for (unsigned long i = 0; i < count; ++i) {
        // Model and firmware text are only checked here. A bad entry exits with usage after the
        // earlier cameras have started.
        Profile p = Profile::For(static_cast<uint16_t>(Number(models[i % models.size()], 65535)),
                                 static_cast<uint16_t>(Number(firmware[i % firmware.size()], 65535)));
        p.address = addresses.empty() ? NextAddress(first, static_cast<unsigned>(i)) : addresses[i];
        // The first octet 0x02 marks a locally administered address. The last two bytes hold i + 1
        // big-endian: camera 0 gets 00-01, camera 256 gets 01-01.
        p.mac = {0x02, 0x00, 0x00, 0x00, static_cast<uint8_t>((i + 1) >> 8), static_cast<uint8_t>(i + 1)};
        // The height goes with the width, since --image always sets both.
        if (imageWidth != 0) {
            p.imageWidth = static_cast<uint16_t>(imageWidth);
            p.imageHeight = static_cast<uint16_t>(imageHeight);
        }
        // One quiet time serves both firmware and hardware burn commands.
        p.firmwareQuietMs = p.hardwareQuietMs = static_cast<unsigned>(quietMs);
        p.largeBlocks = largeBlocks;
        p.upgradeSucceeds = !failUpgrade;
        p.comesBack = !neverBack;
        try {
            // Add reports a camera that cannot start by throwing. camsim then exits with 1,
            // leaving any cameras already started to the simulator's destruction.
            tessaru::camsim::Camera& camera = simulator.Add(p);
            if (delayMs != 0) camera.AddFault(SlowAnswers(static_cast<unsigned>(delayMs)));
        } catch (const std::exception& e) {
            std::cerr << e.what() << "\n";
            return 1;
        }
        list << p.address << " " << MacText(p.mac) << " model " << p.EffectiveModel() << " firmware " << p.firmware
             << "\n";
    }
    // The list is printed and the ready file written only after every camera has been added, so a
    // script that waits for the file finds all cameras listening.
    std::cout << list.str() << std::flush;
    // The temporary stream is flushed and closed at the end of this statement.
    if (!readyFile.empty()) std::ofstream(readyFile) << list.str();

    // Computed even when seconds is 0, but then only the stop flag ends the loop.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!stopRequested && (seconds == 0 || std::chrono::steady_clock::now() < end)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Taken either way, so that a long benchmark does not keep every request in memory.
        for (size_t i = 0; i < count; ++i) {
            // TakeLog empties each camera's log. Cameras are indexed in the order they were added.
            for (const auto& entry : simulator[i].TakeLog()) {
                if (log) PrintEntry(simulator[i].Address(), entry);
            }
        }
        std::cout << std::flush;
    }
    return 0;
}

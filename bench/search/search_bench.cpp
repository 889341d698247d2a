// Times "Find Cameras" over 50 simulated cameras, split into the discovery wait and the identifications, beside the
// floor: the same register exchanges done with a bare socket. Runs only inside the namespace tests/netns-run makes.
#include <sched.h>
#include <stdlib.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/Forms.h"
#include "app/Unit1.h"
#include "bench/floor/Bareexchange.h"
#include "tests/app/ScriptedDialogs.h"
#include "tests/camsim/Simulator.h"
#include "tests/netns/NetnsGuard.h"

namespace {

using Clock = std::chrono::steady_clock;
using tessaru::camsim::LogEntry;
using tessaru::camsim::Simulator;

constexpr int kCameras = 50;
constexpr int kRuns = 5;
constexpr char kTimeoutMs[] = "500";  // the time-out box as the program starts
constexpr int kTftpPort = 69;
const uint16_t kModels[] = {5800, 9460, 7305, 4700, 6205};  // taken in turn

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

int CpusToRunOn() {
    cpu_set_t cpus;
    return sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : -1;
}

struct Search {
    double whole = -1;
    double discovery = -1;        // from the click to the first identification request
    double identifications = -1;  // from there to the rebuilt list
    // Every register exchange of the identifications: the camera's address and the request's file name.
    std::vector<std::pair<std::string, std::string>> exchanges;
};

Search ClickFindCameras(Simulator& sim) {
    for (size_t i = 0; i < sim.Count(); ++i) sim[i].ClearLog();
    const Clock::time_point start = Clock::now();
    TntForm1->TntButton4->click();
    const Clock::time_point end = Clock::now();
    Search search;
    if (TntForm1->TntListView1->topLevelItemCount() != kCameras) {
        std::fprintf(stderr, "the search listed %d cameras\n", TntForm1->TntListView1->topLevelItemCount());
        return search;
    }
    Clock::time_point first = end;
    for (size_t i = 0; i < sim.Count(); ++i) {
        for (const LogEntry& entry : sim[i].Log()) {
            if (entry.kind == LogEntry::Kind::kDiscovery) continue;
            first = std::min(first, entry.received);
            search.exchanges.emplace_back(sim[i].Address(), entry.file);
        }
    }
    search.whole = Ms(end - start);
    search.discovery = Ms(first - start);
    search.identifications = Ms(end - first);
    return search;
}

// The identifications' exchanges again, one after the other, with a bare socket.
double Floor(const std::vector<std::pair<std::string, std::string>>& exchanges) {
    BareExchange bare;
    const Clock::time_point start = Clock::now();
    for (const auto& [address, file] : exchanges)
        if (bare.Read(LocalService(address.c_str(), kTftpPort), file) < 0) {
            std::fprintf(stderr, "bare exchange %s with %s failed\n", file.c_str(), address.c_str());
            return -1;
        }
    return Ms(Clock::now() - start);
}

}  // namespace

int main(int argc, char** argv) {
    if (!tessaru::test::InPrivateNetworkNamespace()) {
        std::fprintf(stderr, "run this through tests/netns-run (bench/search/run does)\n");
        return 1;
    }
    // The windows offscreen, with a data folder of their own and no dialog waiting for a user.
    char dataHome[] = "/tmp/tessaru-search-bench-XXXXXX";
    if (mkdtemp(dataHome) == nullptr) return 1;
    setenv("XDG_DATA_HOME", dataHome, 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    ScriptedDialogs dialogs;
    const ScopedDialogs scopedDialogs(dialogs);

    Simulator sim;
    for (int i = 0; i < kCameras; ++i) {
        auto profile = tessaru::camsim::Profile::For(kModels[i % std::size(kModels)]);
        profile.address = "127.0.0." + std::to_string(10 + i);
        profile.mac = {0x02, 0x00, 0x00, 0x00, 0x00, static_cast<uint8_t>(i + 1)};
        sim.Add(profile);
    }
    CreateWindows();
    TntForm1->show();
    TntForm1->EditTimeout->setText(kTimeoutMs);

    // Taken in turns, so that load from elsewhere on the machine falls on both alike; the best of each.
    Search best;
    double floor = -1;
    for (int run = 0; run < kRuns; ++run) {
        const Search search = ClickFindCameras(sim);
        if (search.whole < 0) break;
        const double bare = Floor(search.exchanges);
        if (best.whole < 0 || search.identifications < best.identifications) best = search;
        if (bare >= 0 && (floor < 0 || bare < floor)) floor = bare;
    }
    DestroyWindows();
    std::filesystem::remove_all(dataHome);
    if (best.whole < 0 || floor < 0) return 1;

    std::printf("\"Find Cameras\" over %d simulated cameras on loopback, time-out box %s ms, CPUs: %d (best of %d)\n",
                kCameras, kTimeoutMs, CpusToRunOn(), kRuns);
    std::printf("  whole search                   %8.1f ms\n", best.whole);
    std::printf("  to the first identification    %8.1f ms  (adapter update, broadcast, discovery wait)\n",
                best.discovery);
    std::printf("  identifications                %8.1f ms  (%zu register exchanges, %.1f a camera)\n",
                best.identifications, best.exchanges.size(), static_cast<double>(best.exchanges.size()) / kCameras);
    std::printf("  bare socket, same exchanges    %8.1f ms  (floor)\n", floor);
    std::printf("  identification time / floor: %.2f\n", best.identifications / floor);
    return 0;
}

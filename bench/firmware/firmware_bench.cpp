// Times the firmware word stream of the main window into one simulated camera, beside the camera client alone and
// the same register exchanges by a bare socket. Runs only inside the namespace tests/netns-run makes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <stdlib.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/Forms.h"
#include "app/Unit1.h"
#include "bench/floor/Bareexchange.h"
#include "tests/camsim/Simulator.h"
#include "tests/netns/NetnsGuard.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kWords = 20000;
constexpr int kRuns = 5;
constexpr char kCameraAddress[] = "127.0.0.2";
constexpr uint16_t kTftpPort = 69;
constexpr int kDataPage = 2;
constexpr unsigned char kWordRegister = 25;

double Seconds(const std::function<bool()>& run) {
    const auto start = Clock::now();
    if (!run()) return -1;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void KeepBest(double& best, double seconds) {
    if (seconds >= 0 && (best < 0 || seconds < best)) best = seconds;
}

std::vector<uint32_t> Words() {
    std::vector<uint32_t> words(kWords);
    for (size_t i = 0; i < kWords; ++i) words[i] = static_cast<uint32_t>((i * 40503u) & 0xFFFF);
    return words;
}

// A run counts only when the camera took the whole stream.
bool TookAll(tessaru::camsim::Camera& camera) {
    const bool all = camera.FirmwareWords().size() == kWords;
    camera.ClearLog();
    return all;
}

void PrintRow(const char* what, double seconds) {
    if (seconds < 0)
        std::printf("  %-34s failed\n", what);
    else
        std::printf("  %-34s %8.0f words/s  (%.2f s)\n", what, kWords / seconds, seconds);
}

double Ratio(double floor, double ours) { return floor > 0 && ours > 0 ? floor / ours : -1; }

// The three ways of writing the stream, taken in turns so that load from elsewhere on the machine falls on all
// alike; a fresh simulated camera, whose thread takes the affinity the caller has then.
void Measure(TTntForm1& form, const std::vector<uint32_t>& words, const char* title) {
    tessaru::camsim::Simulator simulator;
    tessaru::camsim::Profile profile = tessaru::camsim::Profile::For(5800);
    profile.address = kCameraAddress;
    tessaru::camsim::Camera& camera = simulator.Add(profile);
    form.Client.SetHost(kCameraAddress);
    form.Client.IdentifyCamera();

    const sockaddr_in server = LocalService(kCameraAddress, kTftpPort);
    // The same writes as the stream, each a read of its request name in netascii with block size 1450.
    const auto bareWrites = [&] {
        BareExchange bare;
        for (uint32_t word : words)
            if (bare.Read(server, "setreg?page=2;reg=25;val=" + std::to_string(word) + ";") < 0) return false;
        return true;
    };

    double window = -1;
    double client = -1;
    double floor = -1;
    for (int run = 0; run < kRuns; ++run) {
        form.ClearUpgradeRegisters();
        KeepBest(window, Seconds([&] {
                     form.WriteFirmwareWords(words);
                     return TookAll(camera);
                 }));
        form.ClearUpgradeRegisters();
        KeepBest(client, Seconds([&] {
                     for (uint32_t word : words) {
                         form.Client.SetPage(kDataPage);
                         form.Client.SetRegister(kWordRegister, word);
                     }
                     return TookAll(camera);
                 }));
        form.ClearUpgradeRegisters();
        KeepBest(floor, Seconds([&] { return bareWrites() && TookAll(camera); }));
    }
    std::printf("%s (best of %d)\n", title, kRuns);
    PrintRow("main window (progress, messages)", window);
    PrintRow("camera client alone", client);
    PrintRow("bare socket (floor)", floor);
    std::printf("  rate main window / floor:   %.2f\n", Ratio(floor, window));
    std::printf("  rate camera client / floor: %.2f\n", Ratio(floor, client));
    std::printf("  rate main window / camera client: %.2f\n", Ratio(client, window));
}

}  // namespace

int main(int argc, char** argv) {
    if (!tessaru::test::InPrivateNetworkNamespace()) {
        std::fprintf(stderr, "run this through tests/netns-run (bench/firmware/run does)\n");
        return 1;
    }
    // The window's settings file goes to a folder of this run, never the user's.
    char home[] = "/tmp/tessaru-firmware-bench-XXXXXX";
    if (mkdtemp(home) == nullptr) return 1;
    setenv("XDG_DATA_HOME", home, 1);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    CreateWindows();
    TTntForm1& form = *TntForm1;
    form.show();
    const std::vector<uint32_t> words = Words();

    std::printf("Firmware word stream, %zu words into one simulated camera on loopback\n", kWords);
    Measure(form, words, "Program and camera on any cores");
    // On one core no datagram waits for a wake-up across cores: what is left is the work each side does.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    if (sched_setaffinity(0, sizeof one, &one) == 0) Measure(form, words, "Program and camera on one core");

    DestroyWindows();
    std::filesystem::remove_all(home);
    return 0;
}

// Times GIdTFTPClient beside real TFTP clients against one in.tftpd, and register-sized transfers beside
// bare sockets doing the same exchange. Runs only inside the namespace tests/netns-run makes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/floor/Bareexchange.h"
#include "network/Gidtftpclient.h"
#include "tests/netns/NetnsGuard.h"
#include "tests/network/RealTftpServer.h"

namespace {

using tessaru::test::RealTftpServer;
using Clock = std::chrono::steady_clock;

// The block size every client in this file asks for, the same value the camera read requests
// carry.
constexpr unsigned kBlockSize = 1450;
// 32 MiB is 33,554,432 bytes, which at 1450 bytes a block is 23,141 DATA blocks.
constexpr size_t kBulkSize = 32u << 20;
constexpr int kRuns = 5;
constexpr int kSmallTransfers = 3000;
constexpr int kSmallRuns = 7;

// Returns -1 for a failed run, so a failure can never win as a best time.
double Seconds(const std::function<bool()>& run) {
    const auto start = Clock::now();
    if (!run()) return -1;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Contender {
    const char* name;
    std::function<bool()> run;  // false: the run failed
};

// The best time of each contender over a few rounds, taken in turns so that load from elsewhere on the machine falls
// on all alike; -1 for one whose every run failed.
std::vector<double> BestInTurns(const std::vector<Contender>& contenders, int rounds) {
    std::vector<double> best(contenders.size(), -1);
    for (int round = 0; round < rounds; ++round) {
        for (size_t i = 0; i < contenders.size(); ++i) {
            const double s = Seconds(contenders[i].run);
            // Times 1.2 s, failed, 0.9 s over three rounds leave 0.9; a contender failing every
            // round keeps -1.
            if (s >= 0 && (best[i] < 0 || s < best[i])) best[i] = s;
        }
    }
    return best;
}

bool RunCommand(const std::vector<std::string>& command) {
    std::fflush(nullptr);  // else the child writes out what this process printed so far a second time
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        // execvp takes non-const pointers; the strings stay valid in the child until exec replaces
        // it.
        for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        // The peer clients' own output is discarded so it does not break up the printed table.
        freopen("/dev/null", "w", stdout);
        freopen("/dev/null", "w", stderr);
        execvp(argv[0], argv.data());
        // Reached only when execvp fails, for example when curl or atftp is not installed, so that
        // contender counts as failed; _exit skips flushing the stdio buffers the child inherited.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal or ending with a nonzero status counts as a failed run.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

size_t FileSize(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    // A missing output file gives 0, which then fails the size comparison.
    return error ? 0 : size;
}

std::string Content(size_t n) {
    std::string bytes(n, '\0');
    // Every byte is an uppercase letter, so the content has no line ends for netascii to convert
    // and a netascii download should match it byte for byte; the i / 251 term shifts the sequence
    // every 251 bytes, e.g. byte 0 is 'A', byte 1 'H'.
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>('A' + (i * 7 + i / 251) % 26);
    return bytes;
}

void Aim(GIdTFTPClient& client, int port, uint8_t mode = GIdTFTPClient::kModeNetascii) {
    client.mode = mode;
    client.SetHost("127.0.0.1");
    client.SetPort(port);
    client.blockSize = kBlockSize;
    // Two seconds of silence fail a transfer.
    client.receiveTimeout = timeval{2, 0};
    client.maxCycles = 65535;  // 32 MiB at 1450 needs more blocks than a camera transfer ever has
}

// Answers each read request from its one port with OACK, then one 2-byte DATA block, as a camera does.
class MinimalResponder {
public:
    MinimalResponder() : sock_(socket(AF_INET, SOCK_DGRAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The zeroed port asks the kernel for any free loopback port, which getsockname then reads
        // back.
        bind(sock_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(sock_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // The 200 ms receive limit makes Serve recheck stop_ at least that often, so the
        // destructor's join returns.
        timeval limit{0, 200000};
        setsockopt(sock_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        // The thread starts last, once the socket and port_ it uses are set.
        thread_ = std::thread([this] { Serve(); });
    }
    ~MinimalResponder() {
        // stop_ is set and the thread joined before the socket closes, so Serve never uses a
        // closed descriptor.
        stop_ = true;
        thread_.join();
        close(sock_);
    }
    int Port() const { return port_; }

private:
    void Serve() {
        // OACK opcode 6 with blksize 1450; sizeof also sends the NUL ending the string.
        static const char oack[] =
            "\0\6blksize\0"
            "1450";
        // DATA block 1 with the 2-byte payload "ok", shorter than a block, so it is the last
        // block.
        static const char data[] = {0, 3, 0, 1, 'o', 'k'};
        char buffer[2048];
        sockaddr_in client{};
        while (!stop_) {
            socklen_t length = sizeof client;
            // Anything shorter than 4 bytes or with an opcode low byte other than 1 (a read
            // request), and any time-out, just waits for the next datagram.
            if (recvfrom(sock_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&client), &length) < 4 ||
                buffer[1] != 1)
                continue;
            const auto* to = reinterpret_cast<sockaddr*>(&client);
            sendto(sock_, oack, sizeof oack, 0, to, sizeof client);
            // The ACK's content is not checked; a time-out here drops the exchange and the loop
            // waits for a new request.
            if (recv(sock_, buffer, sizeof buffer, 0) < 4) continue;  // ACK 0
            sendto(sock_, data, sizeof data, 0, to, sizeof client);
            recv(sock_, buffer, sizeof buffer, 0);  // ACK 1
        }
    }

    int sock_;
    int port_ = 0;
    // Atomic because the destructor writes it on another thread while Serve reads it.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The same five datagrams with two bare sockets and no library: the floor.
bool BareExchanges(int port, int count) {
    BareExchange bare;
    const sockaddr_in server = LocalService("127.0.0.1", port);
    for (int i = 0; i < count; ++i)
        if (bare.Read(server, "getreg?page=3&reg=122") != 2) return false;
    return true;
}

bool OurSmallTransfers(int port, int count) {
    // One client serves all count transfers, so its setup is not part of each transfer.
    GIdTFTPClient client;
    Aim(client, port);
    GMemoryStream destination;
    try {
        for (int i = 0; i < count; ++i) {
            // Cleared before each transfer so the final size check reflects only the last one;
            // earlier ones count by not throwing.
            destination.Clear();
            client.Get("getreg?page=3&reg=122", destination);
        }
    } catch (const GIdException& e) {
        std::fprintf(stderr, "small transfer failed: %s\n", e.what());
        return false;
    }
    return destination.Size() == 2;
}

void PrintRow(const char* what, double seconds) {
    if (seconds < 0)
        std::printf("  %-28s failed\n", what);
    else
        std::printf("  %-28s %8.3f s  %8.1f MiB/s\n", what, seconds, kBulkSize / seconds / (1 << 20));
}

// -1 when either time is missing, which the callers print as is.
double Ratio(double ours, double best) { return ours > 0 && best > 0 ? ours / best : -1; }

// Register-sized transfers beside the bare-socket floor, against a responder whose thread takes the affinity the caller
// has then.
void MeasureSmallTransfers(const char* title) {
    MinimalResponder responder;
    const std::vector<double> small = BestInTurns(
        {
            {"ours", [&] { return OurSmallTransfers(responder.Port(), kSmallTransfers); }},
            {"floor", [&] { return BareExchanges(responder.Port(), kSmallTransfers); }},
        },
        kSmallRuns);
    // Indices follow the order of the contenders above.
    const double ours = small[0];
    const double floor = small[1];
    std::printf("Register-sized transfers (request, OACK, one 2-byte block), %d in a row, %s (best of %d)\n",
                kSmallTransfers, title, kSmallRuns);
    // A failed contender prints a rate of 0.
    std::printf("  GIdTFTPClient        %9.0f transfers/s\n", ours > 0 ? kSmallTransfers / ours : 0.0);
    std::printf("  bare sockets (floor) %9.0f transfers/s\n", floor > 0 ? kSmallTransfers / floor : 0.0);
    // Passing the floor time first gives floor time / our time, which equals our rate / floor
    // rate: 0.5 s against 1.0 s prints 0.50.
    std::printf("  rate ours / floor: %.2f\n", Ratio(floor, ours));
}

}  // namespace

int main() {
    if (!tessaru::test::InPrivateNetworkNamespace()) {
        std::fprintf(stderr, "run this through tests/netns-run (bench/tftp/run does)\n");
        return 1;
    }
    RealTftpServer server(RealTftpServer::kTftpdHpa);
    if (!server.Running()) {
        std::fprintf(stderr, "in.tftpd did not start\n");
        return 1;
    }
    // Generated once; every download is compared with it.
    const std::string content = Content(kBulkSize);
    server.WriteFile("bulk.bin", content);
    // local.bin is the upload source for curl and atftp.
    std::ofstream(server.PathOf("local.bin"), std::ios::binary) << content;
    const std::string local = server.PathOf("local.bin");
    const std::string out = server.PathOf("out.bin");
    const std::string url = "tftp://127.0.0.1:" + std::to_string(server.Port()) + "/";
    const std::string port = std::to_string(server.Port());
    const std::string blksize = std::to_string(kBlockSize);

    // The camera protocol asks for netascii, which in.tftpd converts on its side; curl and atftp ask for octet.
    const auto ourDownload = [&](uint8_t mode) {
        // mode is copied because it is a parameter of ourDownload, which has returned by the time
        // the run is called; content and server live on in main and are referenced.
        return [&, mode] {
            GIdTFTPClient client;
            Aim(client, server.Port(), mode);
            GMemoryStream destination;
            client.Get("bulk.bin", destination);
            // Both size and every byte must match, in netascii as in octet.
            return destination.Size() == kBulkSize && std::equal(content.begin(), content.end(), destination.Data());
        };
    };
    const auto ourUpload = [&](uint8_t mode) {
        return [&, mode] {
            GIdTFTPClient client;
            Aim(client, server.Port(), mode);
            GMemoryStream source;
            source.Write(content.data(), static_cast<unsigned>(content.size()));
            // Rewound so Put reads the stream from its first byte.
            source.Seek(0);
            client.Put(source, "up-ours.bin");
            return true;
        };
    };
    // Ours in netascii, ours in octet, then the peers: the ratios below take these places.
    const std::vector<Contender> downloads{
        {"download GIdTFTPClient", ourDownload(GIdTFTPClient::kModeNetascii)},
        {"download GIdTFTPClient octet", ourDownload(GIdTFTPClient::kModeOctet)},
        {"download curl",
         [&] {
             // A peer run succeeds only when the command exits 0 and, for downloads, the output
             // file has the full size.
             return RunCommand({"curl", "-s", "--tftp-blksize", blksize, "-o", out, url + "bulk.bin"}) &&
                    FileSize(out) == kBulkSize;
         }},
        {"download atftp",
         [&] {
             return RunCommand({"atftp", "--option", "blksize " + blksize, "-g", "-r", "bulk.bin", "-l", out,
                                "127.0.0.1", port}) &&
                    FileSize(out) == kBulkSize;
         }},
    };
    const std::vector<Contender> uploads{
        {"upload GIdTFTPClient", ourUpload(GIdTFTPClient::kModeNetascii)},
        {"upload GIdTFTPClient octet", ourUpload(GIdTFTPClient::kModeOctet)},
        {"upload curl",
         [&] {
             return RunCommand({"curl", "-s", "--tftp-blksize", blksize, "-T", local, url + "up-curl.bin"});
         }},
        {"upload atftp",
         [&] {
             return RunCommand({"atftp", "--option", "blksize " + blksize, "-p", "-l", local, "-r", "up-atftp.bin",
                                "127.0.0.1", port});
         }},
    };

    std::printf("TFTP bulk transfer, 32 MiB at block size %u, against in.tftpd on loopback (best of %d, in turns)\n",
                kBlockSize, kRuns);
    // The smaller of two times, ignoring -1: (-1, 3.1) gives 3.1, and two failures give -1.
    const auto bestPeer = [](double a, double b) { return a < 0 ? b : b < 0 ? a : std::min(a, b); };
    for (const auto* group : {&downloads, &uploads}) {
        const std::vector<double> best = BestInTurns(*group, kRuns);
        for (size_t i = 0; i < group->size(); ++i) PrintRow((*group)[i].name, best[i]);
        // Places 2 and 3 are curl and atftp in both groups.
        const double peer = bestPeer(best[2], best[3]);
        // Our time over the best peer's: 1.50 means ours took half as long again.
        std::printf("  %s time ours / best peer: netascii %.2f, octet %.2f\n",
                    group == &downloads ? "download" : "upload", Ratio(best[0], peer), Ratio(best[1], peer));
    }

    // The responder created inside takes the process's affinity as it is now, which is still
    // unrestricted here.
    MeasureSmallTransfers("client and responder on any cores");
    // On one core no datagram waits for a wake-up across cores, which a shared machine makes noisy.
    cpu_set_t one;
    CPU_ZERO(&one);
    // The core this thread runs on now; sched_setaffinity with 0 binds the calling thread, and the
    // responder thread created afterwards inherits that mask.
    CPU_SET(sched_getcpu(), &one);
    if (sched_setaffinity(0, sizeof one, &one) == 0) MeasureSmallTransfers("client and responder on one core");
    return 0;
}

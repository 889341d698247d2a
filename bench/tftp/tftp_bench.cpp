// Times GIdTFTPClient beside real TFTP clients against one in.tftpd, and register-sized transfers beside
// bare sockets doing the same exchange. Runs only inside the namespace tests/netns-run makes.
#include <arpa/inet.h>
#include <netinet/in.h>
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

#include "bench/common/Floor.h"
#include "network/Gidtftpclient.h"
#include "tests/netns/NetnsGuard.h"
#include "tests/network/RealTftpServer.h"

namespace {

using tessaru::test::RealTftpServer;
using Clock = std::chrono::steady_clock;

constexpr unsigned kBlockSize = 1450;
constexpr size_t kBulkSize = 32u << 20;
constexpr int kRuns = 3;
constexpr int kSmallTransfers = 3000;
constexpr int kSmallRuns = 7;
const std::string kSmallRequest = tessaru::bench::ReadRequest("getreg?page=3&reg=122");

double Seconds(const std::function<bool()>& run) {
    const auto start = Clock::now();
    if (!run()) return -1;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The best of a few runs; a failed run counts as none.
double Best(const std::function<bool()>& run) {
    double best = -1;
    for (int i = 0; i < kRuns; ++i) {
        const double s = Seconds(run);
        if (s >= 0 && (best < 0 || s < best)) best = s;
    }
    return best;
}

bool RunCommand(const std::vector<std::string>& command) {
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        freopen("/dev/null", "w", stdout);
        freopen("/dev/null", "w", stderr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

size_t FileSize(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

std::string Content(size_t n) {
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>('A' + (i * 7 + i / 251) % 26);
    return bytes;
}

void Aim(GIdTFTPClient& client, int port) {
    client.SetHost("127.0.0.1");
    client.SetPort(port);
    client.blockSize = kBlockSize;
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
        bind(sock_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(sock_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        timeval limit{0, 200000};
        setsockopt(sock_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        thread_ = std::thread([this] { Serve(); });
    }
    ~MinimalResponder() {
        stop_ = true;
        thread_.join();
        close(sock_);
    }
    int Port() const { return port_; }

private:
    void Serve() {
        static const char oack[] =
            "\0\6blksize\0"
            "1450";
        static const char data[] = {0, 3, 0, 1, 'o', 'k'};
        char buffer[2048];
        sockaddr_in client{};
        while (!stop_) {
            socklen_t length = sizeof client;
            if (recvfrom(sock_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&client), &length) < 4 ||
                buffer[1] != 1)
                continue;
            const auto* to = reinterpret_cast<sockaddr*>(&client);
            sendto(sock_, oack, sizeof oack, 0, to, sizeof client);
            if (recv(sock_, buffer, sizeof buffer, 0) < 4) continue;  // ACK 0
            sendto(sock_, data, sizeof data, 0, to, sizeof client);
            recv(sock_, buffer, sizeof buffer, 0);  // ACK 1
        }
    }

    int sock_;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

bool OurSmallTransfers(int port, int count) {
    GIdTFTPClient client;
    Aim(client, port);
    GMemoryStream destination;
    try {
        for (int i = 0; i < count; ++i) {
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

double Ratio(double ours, double best) { return ours > 0 && best > 0 ? ours / best : -1; }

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
    const std::string content = Content(kBulkSize);
    server.WriteFile("bulk.bin", content);
    std::ofstream(server.PathOf("local.bin"), std::ios::binary) << content;
    const std::string local = server.PathOf("local.bin");
    const std::string out = server.PathOf("out.bin");
    const std::string url = "tftp://127.0.0.1:" + std::to_string(server.Port()) + "/";
    const std::string port = std::to_string(server.Port());
    const std::string blksize = std::to_string(kBlockSize);

    const double oursDown = Best([&] {
        GIdTFTPClient client;
        Aim(client, server.Port());
        GMemoryStream destination;
        client.Get("bulk.bin", destination);
        return destination.Size() == kBulkSize && std::equal(content.begin(), content.end(), destination.Data());
    });
    const double curlDown = Best([&] {
        return RunCommand({"curl", "-s", "--tftp-blksize", blksize, "-o", out, url + "bulk.bin"}) &&
               FileSize(out) == kBulkSize;
    });
    const double atftpDown = Best([&] {
        return RunCommand(
                   {"atftp", "--option", "blksize " + blksize, "-g", "-r", "bulk.bin", "-l", out, "127.0.0.1", port}) &&
               FileSize(out) == kBulkSize;
    });
    const double oursUp = Best([&] {
        GIdTFTPClient client;
        Aim(client, server.Port());
        GMemoryStream source;
        source.Write(content.data(), static_cast<unsigned>(content.size()));
        source.Seek(0);
        client.Put(source, "up-ours.bin");
        return true;
    });
    const double curlUp = Best([&] {
        return RunCommand({"curl", "-s", "--tftp-blksize", blksize, "-T", local, url + "up-curl.bin"});
    });
    const double atftpUp = Best([&] {
        return RunCommand(
            {"atftp", "--option", "blksize " + blksize, "-p", "-l", local, "-r", "up-atftp.bin", "127.0.0.1", port});
    });

    std::printf("TFTP bulk transfer, 32 MiB at block size %u, against in.tftpd on loopback (best of %d)\n", kBlockSize,
                kRuns);
    PrintRow("download GIdTFTPClient", oursDown);
    PrintRow("download curl", curlDown);
    PrintRow("download atftp", atftpDown);
    PrintRow("upload GIdTFTPClient", oursUp);
    PrintRow("upload curl", curlUp);
    PrintRow("upload atftp", atftpUp);
    const auto bestPeer = [](double a, double b) { return a < 0 ? b : b < 0 ? a : std::min(a, b); };
    std::printf("  download time ours / best peer: %.2f\n", Ratio(oursDown, bestPeer(curlDown, atftpDown)));
    std::printf("  upload time ours / best peer:   %.2f\n", Ratio(oursUp, bestPeer(curlUp, atftpUp)));

    MinimalResponder responder;
    // Taken in turns, so that load from elsewhere on the machine falls on both alike.
    double ours = -1;
    double floor = -1;
    for (int i = 0; i < kSmallRuns; ++i) {
        const double o = Seconds([&] { return OurSmallTransfers(responder.Port(), kSmallTransfers); });
        const double f = Seconds([&] {
            const sockaddr_in server = tessaru::bench::Loopback(static_cast<uint16_t>(responder.Port()));
            return tessaru::bench::BareExchanges(server, kSmallTransfers, [](int) { return kSmallRequest; });
        });
        if (o >= 0 && (ours < 0 || o < ours)) ours = o;
        if (f >= 0 && (floor < 0 || f < floor)) floor = f;
    }
    std::printf("Register-sized transfers (request, OACK, one 2-byte block), %d in a row (best of %d)\n",
                kSmallTransfers, kSmallRuns);
    std::printf("  GIdTFTPClient        %9.0f transfers/s\n", ours > 0 ? kSmallTransfers / ours : 0.0);
    std::printf("  bare sockets (floor) %9.0f transfers/s\n", floor > 0 ? kSmallTransfers / floor : 0.0);
    std::printf("  rate ours / floor: %.2f\n", Ratio(floor, ours));
    return 0;
}

/*
 * Starts a real TFTP server as a child process that serves a fresh temporary folder on a loopback
 * port. The constructor makes the folder, then calls Start up to three times until the server
 * holds its port. Start picks a free port, forks, puts the child in its own process group and
 * execs the server, then polls until binding that port fails, which marks the server ready. The
 * destructor kills the whole process group and deletes the folder, and ReadFile polls the folder
 * the same way for files the server writes.
 */
#include "tests/network/RealTftpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <vector>

namespace tessaru::test {

namespace {

// Binds 127.0.0.1:port; 0 picks a free port. Returns the port, or -1 when it is taken.
int TryBind(int port) {
    const int sock = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    int result = -1;
    if (bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        socklen_t length = sizeof address;
        // When port is 0 the kernel chose the port, and getsockname reads the chosen number back;
        // for a fixed port it returns that same port.
        getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length);
        result = ntohs(address.sin_port);
    }
    // The port is released before returning, so a free port found here can be handed to the
    // server.
    close(sock);
    return result;
}

std::vector<std::string> CommandOf(RealTftpServer::Kind kind, int port, const std::string& folder) {
    const std::string portText = std::to_string(port);
    if (kind == RealTftpServer::kTftpdHpa)
        return {"/usr/sbin/in.tftpd", "-L", "-c", "-a", "127.0.0.1:" + portText, "-s", folder, "-u", "root"};
    // TESSARU_PEERS_DIR is a string macro joined with the literal at compile time.
    return {TESSARU_PEERS_DIR "/atftpd/usr/sbin/atftpd",
            "--daemon",
            "--no-fork",
            "--port",
            portText,
            "--bind-address",
            "127.0.0.1",
            "--user",
            "root.root",
            "--logfile",
            "/dev/null",
            folder};
}

}  // namespace

RealTftpServer::RealTftpServer(Kind kind) {
    // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array rather than a
    // string literal.
    char pattern[] = "/tmp/tessaru-tftp-XXXXXX";
    folder_ = mkdtemp(pattern);
    // A server that exits at start (its port taken meanwhile, for one) gets another try on another port.
    for (int attempt = 0; attempt < 3 && !ready_; ++attempt) Start(kind);
}

void RealTftpServer::Start(Kind kind) {
    port_ = TryBind(0);
    const std::vector<std::string> command = CommandOf(kind, port_, folder_);
    pid_ = fork();
    if (pid_ == 0) {
        setpgid(0, 0);  // its transfer children go with it
        // Only stdout and stderr are silenced; stdin is inherited.
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        std::vector<char*> argv;
        for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        // execv returns only on failure, and _exit(127) then ends the child without running the
        // forked copy of the parent's exit handlers.
        execv(argv[0], argv.data());
        _exit(127);
    }
    // The parent sets the group as well, so it exists whichever process runs first and kill(-pid_)
    // in the destructor cannot miss it.
    setpgid(pid_, pid_);
    // Up once its port is taken.
    for (int i = 0; i < 300 && !ready_; ++i) {
        // A server that already exited is reaped here; pid_ becomes -1 so the destructor sends no
        // signal, and ready_ stays false so the constructor tries again.
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        // 300 checks 10 ms apart give the server about 3 s to bind before this attempt gives up.
        ready_ = TryBind(port_) < 0;
        if (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

RealTftpServer::~RealTftpServer() {
    if (pid_ > 0) {
        kill(-pid_, SIGKILL);  // the server's own process group; nothing to save, the folder goes too
        // Reaps the killed server so no zombie outlives the object.
        waitpid(pid_, nullptr, 0);
    }
    std::filesystem::remove_all(folder_);
}

void RealTftpServer::WriteFile(const std::string& name, const std::string& content) const {
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete when WriteFile returns.
    std::ofstream(PathOf(name), std::ios::binary) << content;
}

std::string RealTftpServer::ReadFile(const std::string& name, size_t size) const {
    std::string content;
    for (int i = 0; i < 300; ++i) {
        std::ifstream in(PathOf(name), std::ios::binary);
        content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // A missing file reads as empty; a size of 0 returns at the first read.
        if (content.size() >= size) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return content;
}

}  // namespace tessaru::test

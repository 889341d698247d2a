// tessaru-netadmin: the one part of Tessaru that holds CAP_NET_ADMIN. Reads request lines on its standard input,
// answers each on its standard output, and when its input closes (the window ended, however) or SIGTERM, SIGHUP or
// SIGINT arrives, deletes every address it added and ends. It takes no argument and reads no environment variable
// and no file.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "netadmin/Linereader.h"
#include "netadmin/Privileges.h"
#include "netadmin/Service.h"
#include "platform/Netadminprotocol.h"

namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr size_t kReadChunk = 256;

bool WriteAll(const std::string& text) {
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = write(STDOUT_FILENO, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<size_t>(n);
    }
    return true;
}

// The end signals as a readable descriptor, so that the addresses are deleted outside any handler.
int EndSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int number : kEndSignals) sigaddset(&set, number);
    if (sigprocmask(SIG_BLOCK, &set, nullptr) != 0) return -1;
    return signalfd(-1, &set, SFD_CLOEXEC);
}

// Answers every complete line read so far; false once the answers cannot be written.
bool AnswerLines(netadmin::LineReader& reader, netadmin::Service& service) {
    std::string line;
    for (;;) {
        const netadmin::LineReader::Result result = reader.Next(line);
        if (result == netadmin::LineReader::Result::kNone) return true;
        const std::string answer =
            result == netadmin::LineReader::Result::kLine ? service.Handle(line) : netadmin::Service::Overlong();
        if (!WriteAll(answer + platform::netadmin::kEndOfLine)) return false;
    }
}

void Serve(int signals, netadmin::Service& service) {
    netadmin::LineReader reader(platform::netadmin::kMaxRequestLength);
    char buffer[kReadChunk];
    for (;;) {
        pollfd waits[] = {{STDIN_FILENO, POLLIN, 0}, {signals, POLLIN, 0}};
        if (poll(waits, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (waits[1].revents != 0) return;
        if (waits[0].revents == 0) continue;
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        reader.Feed(buffer, static_cast<size_t>(n));
        if (!AnswerLines(reader, service)) return;
    }
}

}  // namespace

int main(int argc, char**) {
    if (argc > 1) {
        std::fputs("tessaru-netadmin takes no arguments: it reads its requests on its standard input\n", stderr);
        return 2;
    }
    // A window that is gone must not end the helper before it has deleted its addresses.
    signal(SIGPIPE, SIG_IGN);
    if (!netadmin::KeepOnlyNetAdmin()) {
        std::fputs("tessaru-netadmin: cannot reduce its capabilities\n", stderr);
        return 1;
    }
    const int signals = EndSignals();
    if (signals < 0) {
        std::fputs("tessaru-netadmin: cannot watch its end signals\n", stderr);
        return 1;
    }
    {
        netadmin::Service service;  // its end deletes the addresses it added
        Serve(signals, service);
    }
    close(signals);
    return 0;
}

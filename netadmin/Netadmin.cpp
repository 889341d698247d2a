// tessaru-netadmin: the one part of Tessaru that holds CAP_NET_ADMIN. Reads request lines on its standard input,
// answers each on its standard output, and when its input closes (the window ended, however) or a signal that would
// end it arrives, deletes every address it added and ends. It takes no argument, reads no environment variable, and
// opens no file but the one beside its executable whose lock is the helpers' turn.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

#include "netadmin/Linereader.h"
#include "netadmin/Privileges.h"
#include "netadmin/Service.h"
#include "netadmin/Turn.h"
#include "platform/Netadminprotocol.h"

namespace {

// Signals whose default action is not to end the process; SIGPIPE stays ignored, a window that is gone shows as a
// failed write.
constexpr int kNotEnding[] = {SIGCHLD, SIGCONT, SIGURG, SIGWINCH, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE};
constexpr size_t kReadChunk = 256;

// The kernel's signal set, one bit for each of its 64 signals. The C library's own set functions leave out the two
// signals it keeps for its threads, whose default action still ends the process.
using KernelSignals = uint64_t;
constexpr int kSignals = 64;
static_assert(_NSIG - 1 == kSignals);

constexpr KernelSignals Bit(int number) { return KernelSignals{1} << (number - 1); }

// Every signal that would end the helper and can be caught, as a readable descriptor: the addresses are deleted
// outside any handler, whatever the helper was doing. It starts no thread, so the C library's two are free here.
int EndSignals() {
    KernelSignals set = ~KernelSignals{0};
    for (const int number : kNotEnding) set &= ~Bit(number);
    if (syscall(SYS_rt_sigprocmask, SIG_BLOCK, &set, nullptr, sizeof set) != 0) return -1;
    return static_cast<int>(syscall(SYS_signalfd4, -1, &set, sizeof set, SFD_CLOEXEC));
}

bool Signalled(int signals) {
    pollfd pending{signals, POLLIN, 0};
    return poll(&pending, 1, 0) > 0;
}

// Waits for room rather than inside a write, so that an end signal is seen while a window that no longer reads
// holds the answer up; false once the answer cannot be written or a signal came first.
bool WriteAll(int signals, const std::string& text) {
    size_t written = 0;
    while (written < text.size()) {
        pollfd waits[] = {{STDOUT_FILENO, POLLOUT, 0}, {signals, POLLIN, 0}};
        if (poll(waits, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (waits[1].revents != 0) return false;
        if (waits[0].revents == 0) continue;
        const ssize_t n = write(STDOUT_FILENO, text.data() + written, text.size() - written);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;
        written += static_cast<size_t>(n);
    }
    return true;
}

// Answers every complete line read so far; false once the answers cannot be written or a signal came.
bool AnswerLines(int signals, netadmin::LineReader& reader, netadmin::Service& service) {
    std::string line;
    for (;;) {
        const netadmin::LineReader::Result result = reader.Next(line);
        if (result == netadmin::LineReader::Result::kNone) return true;
        if (Signalled(signals)) return false;
        const std::string answer =
            result == netadmin::LineReader::Result::kLine ? service.Handle(line) : netadmin::Service::Overlong();
        if (!WriteAll(signals, answer + platform::netadmin::kEndOfLine)) return false;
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
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return;
        reader.Feed(buffer, static_cast<size_t>(n));
        if (!AnswerLines(signals, reader, service)) return;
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
    // Opened while root still reads any file: root's helper takes the turn of the place it was started from.
    const netadmin::TurnFile turns = netadmin::TurnFile::BesideOwnExecutable();
    if (turns.Fd() < 0) std::fprintf(stderr, "tessaru-netadmin: no turn: %s\n", turns.Problem().c_str());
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
        netadmin::Service service(turns);  // its end deletes the addresses it added
        Serve(signals, service);
    }
    close(signals);
    return 0;
}

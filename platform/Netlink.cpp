// Route netlink plumbing.
#include "platform/Netlink.h"

#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/Deadline.h"

namespace platform {

namespace {

constexpr int kReceiveTimeoutSeconds = 2;  // a kernel that stays silent must not hang the caller
constexpr size_t kReceiveBufferSize = 64 * 1024;
constexpr int kMaxErrno = 4096;             // the kernel's error answers are -1 .. -4095
constexpr int kUnreadableAnswer = INT_MIN;  // outside the kernel's answers
constexpr int kInterrupted = INT_MIN + 1;   // a dump the table's changes cut into: read it again
// How long a dump is read again while changes cut into it. Readers that change the table after each complete read
// (address helpers ending together) get theirs in turn: the last one waits for the others' changes.
constexpr int kDumpWaitMs = 5000;

// Reads one datagram's messages; true when the exchange has ended, with its error code in outcome. A dump whose
// table changed while it was read is marked by the kernel on its messages.
bool WalkMessages(const uint8_t* data, size_t length, uint32_t seq, const NetlinkVisitor* visit, int& outcome,
                  bool& interrupted) {
    while (length >= sizeof(nlmsghdr)) {
        nlmsghdr header;
        std::memcpy(&header, data, sizeof header);
        if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > length) {
            outcome = kUnreadableAnswer;
            return true;
        }
        const uint8_t* body = data + NLMSG_HDRLEN;
        const size_t bodySize = header.nlmsg_len - NLMSG_HDRLEN;
        if (header.nlmsg_seq == seq) {
            interrupted = interrupted || (header.nlmsg_flags & NLM_F_DUMP_INTR) != 0;
            if (header.nlmsg_type == NLMSG_ERROR || header.nlmsg_type == NLMSG_DONE) {
                outcome = header.nlmsg_type == NLMSG_ERROR ? kUnreadableAnswer : 0;
                if (bodySize >= sizeof(int)) std::memcpy(&outcome, body, sizeof(int));
                return true;
            }
            if (visit != nullptr) (*visit)(header.nlmsg_type, body, bodySize);
        }
        const size_t step = NLMSG_ALIGN(header.nlmsg_len);
        if (step >= length) break;
        data += step;
        length -= step;
    }
    return false;
}

// The kernel's announcements of changes to a table, heard on a socket of their own while a dump reads it. The
// kernel marks a dump that a change cut into only once the change is fully made, which can be after the dump has
// ended; it announces the change a moment after the table holds it, which too can be after the dump has ended.
class Announcements {
public:
    explicit Announcements(uint32_t groups) : groups_(groups) {
        if (groups == 0) return;
        fd_ = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
        sockaddr_nl local{};
        local.nl_family = AF_NETLINK;
        local.nl_groups = groups;
        if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~Announcements() {
        if (fd_ >= 0) close(fd_);
    }
    Announcements(const Announcements&) = delete;
    Announcements& operator=(const Announcements&) = delete;

    bool Listening() const { return groups_ == 0 || fd_ >= 0; }
    // Whether a change was announced since, or announcements were lost.
    bool Heard() const {
        if (fd_ < 0) return false;
        uint8_t byte = 0;
        return recv(fd_, &byte, sizeof byte, MSG_TRUNC) >= 0 || errno == ENOBUFS;
    }

private:
    const uint32_t groups_;
    int fd_ = -1;
};

// A dump's messages, kept until the dump has ended complete: only then are they shown to its reader.
class DumpMessages {
public:
    void Keep(uint16_t type, const uint8_t* body, size_t size) {
        messages_.push_back({type, bodies_.size(), size});
        bodies_.insert(bodies_.end(), body, body + size);
    }
    void Show(const NetlinkVisitor& visit) const {
        for (const Message& message : messages_) visit(message.type, bodies_.data() + message.at, message.size);
    }
    bool operator==(const DumpMessages&) const = default;

private:
    struct Message {
        uint16_t type;
        size_t at;
        size_t size;
        bool operator==(const Message&) const = default;
    };
    std::vector<Message> messages_;
    std::vector<uint8_t> bodies_;
};

}  // namespace

NetlinkRequest::NetlinkRequest(uint16_t type, uint16_t flags, const void* family, size_t familySize) {
    Header()->nlmsg_len = NLMSG_LENGTH(familySize);
    Header()->nlmsg_type = type;
    Header()->nlmsg_flags = static_cast<uint16_t>(NLM_F_REQUEST | flags);
    std::memcpy(NLMSG_DATA(Header()), family, familySize);
}

void NetlinkRequest::Attribute(uint16_t type, const void* data, size_t size) {
    const size_t at = NLMSG_ALIGN(Header()->nlmsg_len);
    const size_t length = RTA_LENGTH(size);
    if (at + RTA_ALIGN(length) > buffer_.size()) return;
    const rtattr attribute{static_cast<unsigned short>(length), type};
    std::memcpy(buffer_.data() + at, &attribute, sizeof attribute);
    std::memcpy(buffer_.data() + at + RTA_LENGTH(0), data, size);
    Header()->nlmsg_len = static_cast<uint32_t>(at + RTA_ALIGN(length));
}

NetlinkSocket::NetlinkSocket() : fd_(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {
    if (fd_ < 0) {
        socketError_ = errno;
        return;
    }
    const timeval timeout{kReceiveTimeoutSeconds, 0};
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    if (setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0 ||
        bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        socketError_ = errno;
        close(fd_);
        fd_ = -1;
    }
}

NetlinkSocket::~NetlinkSocket() {
    if (fd_ >= 0) close(fd_);
}

int NetlinkSocket::Command(NetlinkRequest& request) {
    request.Header()->nlmsg_flags |= NLM_F_ACK;
    return Exchange(request, nullptr);
}

bool NetlinkSocket::Dump(NetlinkRequest& request, const NetlinkVisitor& visit, uint32_t announcements) {
    request.Header()->nlmsg_flags |= NLM_F_DUMP;
    const Deadline end(kDumpWaitMs);
    std::optional<DumpMessages> previous;  // the last read that no change was known to cut into
    do {
        const Announcements changes(announcements);
        if (!changes.Listening()) return false;
        DumpMessages messages;
        const NetlinkVisitor keep = [&messages](uint16_t type, const uint8_t* body, size_t size) {
            messages.Keep(type, body, size);
        };
        const int outcome = Exchange(request, &keep);
        if (outcome != 0 && outcome != kInterrupted) return false;
        if (outcome == kInterrupted || changes.Heard()) {
            previous.reset();
            continue;
        }
        // A change whose announcement came after the read ended still shows: the next read differs from this one.
        if (announcements == 0 || previous == messages) {
            messages.Show(visit);
            return true;
        }
        previous = std::move(messages);
    } while (end.RemainingMs() > 0);
    return false;
}

int NetlinkSocket::Exchange(NetlinkRequest& request, const NetlinkVisitor* visit) {
    if (fd_ < 0) return socketError_;
    const uint32_t seq = ++sequence_;
    request.Header()->nlmsg_seq = seq;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    const ssize_t sent = sendto(fd_, request.Header(), request.Header()->nlmsg_len, 0,
                                reinterpret_cast<sockaddr*>(&kernel), sizeof kernel);
    if (sent < 0) return errno;
    if (sent != static_cast<ssize_t>(request.Header()->nlmsg_len)) return EIO;
    // From here on the request has reached the kernel: only its answer tells what became of it.
    std::vector<uint8_t> buffer(kReceiveBufferSize);
    bool interrupted = false;
    for (;;) {
        const ssize_t received = ReceiveFromKernel(buffer.data(), buffer.size());
        if (received < 0) return kNoAnswer;
        int outcome = 0;
        if (WalkMessages(buffer.data(), static_cast<size_t>(received), seq, visit, outcome, interrupted)) {
            if (outcome == 0) return interrupted ? kInterrupted : 0;
            return outcome < 0 && outcome > -kMaxErrno ? -outcome : kNoAnswer;
        }
    }
}

ssize_t NetlinkSocket::ReceiveFromKernel(uint8_t* buffer, size_t size) {
    for (;;) {
        sockaddr_nl from{};
        iovec part{buffer, size};
        msghdr message{};
        message.msg_name = &from;
        message.msg_namelen = sizeof from;
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        const ssize_t received = recvmsg(fd_, &message, 0);
        if (received < 0 && errno == EINTR) continue;
        if ((message.msg_flags & MSG_TRUNC) != 0) errno = EMSGSIZE;
        if (received < 0 || (message.msg_flags & MSG_TRUNC) != 0) return -1;
        if (from.nl_pid == 0) return received;  // only the kernel's answers count
    }
}

bool ReadIpv4(const uint8_t* payload, size_t size, uint32_t& value) {
    if (size != sizeof value) return false;
    std::memcpy(&value, payload, sizeof value);
    return true;
}

void ForEachAttribute(const uint8_t* data, size_t length, const AttributeVisitor& visit) {
    while (length >= sizeof(rtattr)) {
        rtattr attribute;
        std::memcpy(&attribute, data, sizeof attribute);
        if (attribute.rta_len < sizeof(rtattr) || attribute.rta_len > length) return;
        visit(attribute.rta_type, data + RTA_LENGTH(0), attribute.rta_len - RTA_LENGTH(0));
        const size_t step = RTA_ALIGN(attribute.rta_len);
        if (step >= length) return;
        data += step;
        length -= step;
    }
}

void ForEachAttributeAfter(const uint8_t* body, size_t size, size_t familySize, const AttributeVisitor& visit) {
    const size_t skip = std::min(size, static_cast<size_t>(NLMSG_ALIGN(familySize)));
    ForEachAttribute(body + skip, size - skip, visit);
}

}  // namespace platform

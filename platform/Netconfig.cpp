// rtnetlink implementation of the adapter configuration; every failure ends as false.
#include "platform/Netconfig.h"

#include <arpa/inet.h>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <tuple>

namespace platform {

namespace {

constexpr int kReceiveTimeoutSeconds = 2;  // a kernel that stays silent must not hang the caller
constexpr size_t kReceiveBufferSize = 64 * 1024;
constexpr size_t kRequestCapacity = 256;
constexpr size_t kIpv4Length = 4;
constexpr uint32_t kPrefixBits = 32;

// Walks a run of netlink attributes, checking each length before its payload is touched.
void ForEachAttribute(const uint8_t* data, size_t length,
                      const std::function<void(uint16_t type, const uint8_t* payload, size_t size)>& visit) {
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

bool ReadIpv4(const uint8_t* payload, size_t size, uint32_t& value) {
  if (size != kIpv4Length) return false;
  std::memcpy(&value, payload, kIpv4Length);
  return true;
}

std::string ReadText(const uint8_t* payload, size_t size) {
  const auto* text = reinterpret_cast<const char*>(payload);
  return std::string(text, strnlen(text, size));
}

uint32_t MaskOfPrefix(uint32_t prefix) {
  return htonl(prefix == 0 ? 0 : ~uint32_t{0} << (kPrefixBits - prefix));
}

// The prefix length of a contiguous mask; false for a mask with holes.
bool PrefixOfMask(uint32_t mask, uint8_t& prefix) {
  const uint32_t host = ntohl(mask);
  const uint32_t hostBits = ~host;
  if ((hostBits & (hostBits + 1)) != 0) return false;
  prefix = static_cast<uint8_t>(std::popcount(host));
  return true;
}

// One request under construction: header, family header, attributes.
class Request {
 public:
  Request(uint16_t type, uint16_t flags, const void* family, size_t familySize) {
    header()->nlmsg_len = NLMSG_LENGTH(familySize);
    header()->nlmsg_type = type;
    header()->nlmsg_flags = static_cast<uint16_t>(NLM_F_REQUEST | flags);
    std::memcpy(NLMSG_DATA(header()), family, familySize);
  }
  void Attribute(uint16_t type, const void* data, size_t size) {
    const size_t at = NLMSG_ALIGN(header()->nlmsg_len);
    const size_t length = RTA_LENGTH(size);
    if (at + RTA_ALIGN(length) > buffer_.size()) return;  // our requests are small; never reached
    rtattr attribute{static_cast<unsigned short>(length), type};
    std::memcpy(buffer_.data() + at, &attribute, sizeof attribute);
    std::memcpy(buffer_.data() + at + RTA_LENGTH(0), data, size);
    header()->nlmsg_len = static_cast<uint32_t>(at + RTA_ALIGN(length));
  }
  nlmsghdr* header() { return reinterpret_cast<nlmsghdr*>(buffer_.data()); }

 private:
  alignas(nlmsghdr) std::array<uint8_t, kRequestCapacity> buffer_{};
};

using MessageVisitor = std::function<void(uint16_t type, const uint8_t* body, size_t size)>;

// A route netlink socket for one exchange with the kernel.
class NetlinkSocket {
 public:
  NetlinkSocket() : fd_(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {
    if (fd_ < 0) return;
    timeval timeout{kReceiveTimeoutSeconds, 0};
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    if (setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0 ||
        bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~NetlinkSocket() {
    if (fd_ >= 0) close(fd_);
  }
  NetlinkSocket(const NetlinkSocket&) = delete;
  NetlinkSocket& operator=(const NetlinkSocket&) = delete;

  // A change the kernel must acknowledge; true only on its success answer.
  bool Command(Request& request) {
    request.header()->nlmsg_flags |= NLM_F_ACK;
    return Exchange(request, nullptr);
  }
  // A dump; every answer message goes to visit; true when the dump ended cleanly.
  bool Dump(Request& request, const MessageVisitor& visit) {
    request.header()->nlmsg_flags |= NLM_F_DUMP;
    return Exchange(request, &visit);
  }

 private:
  bool Exchange(Request& request, const MessageVisitor* visit) {
    if (fd_ < 0) return false;
    const uint32_t seq = ++sequence_;
    request.header()->nlmsg_seq = seq;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    const ssize_t sent = sendto(fd_, request.header(), request.header()->nlmsg_len, 0,
                                reinterpret_cast<sockaddr*>(&kernel), sizeof kernel);
    if (sent != static_cast<ssize_t>(request.header()->nlmsg_len)) return false;
    std::vector<uint8_t> buffer(kReceiveBufferSize);
    for (;;) {
      const ssize_t received = ReceiveFromKernel(buffer);
      if (received < 0) return false;
      int outcome = 0;
      if (WalkMessages(buffer.data(), static_cast<size_t>(received), seq, visit, outcome)) return outcome == 0;
    }
  }

  ssize_t ReceiveFromKernel(std::vector<uint8_t>& buffer) {
    for (;;) {
      sockaddr_nl from{};
      iovec part{buffer.data(), buffer.size()};
      msghdr message{};
      message.msg_name = &from;
      message.msg_namelen = sizeof from;
      message.msg_iov = &part;
      message.msg_iovlen = 1;
      const ssize_t received = recvmsg(fd_, &message, 0);
      if (received < 0 && errno == EINTR) continue;
      if (received < 0 || (message.msg_flags & MSG_TRUNC) != 0) return -1;
      if (from.nl_pid == 0) return received;  // only the kernel's answers count
    }
  }

  // Reads one datagram's messages; true when the exchange has ended, with its error code in outcome.
  static bool WalkMessages(const uint8_t* data, size_t length, uint32_t seq, const MessageVisitor* visit,
                           int& outcome) {
    while (length >= sizeof(nlmsghdr)) {
      nlmsghdr header;
      std::memcpy(&header, data, sizeof header);
      if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > length) {
        outcome = -EBADMSG;
        return true;
      }
      const uint8_t* body = data + NLMSG_HDRLEN;
      const size_t bodySize = header.nlmsg_len - NLMSG_HDRLEN;
      if (header.nlmsg_seq == seq) {
        if (header.nlmsg_type == NLMSG_ERROR || header.nlmsg_type == NLMSG_DONE) {
          outcome = header.nlmsg_type == NLMSG_ERROR ? -EBADMSG : 0;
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

  int fd_;
  uint32_t sequence_ = 0;
};

struct AddressKey {
  uint32_t index;
  uint32_t ip;
  uint8_t prefix;
  auto operator<=>(const AddressKey&) const = default;
};

// Numbers every address the first time it is seen, so that an added address is listed under its number.
class ContextRegistry {
 public:
  uint32_t ContextOf(const AddressKey& key) {
    std::lock_guard lock(mutex_);
    auto [at, inserted] = contexts_.try_emplace(key, static_cast<uint32_t>(keys_.size() + 1));
    if (inserted) keys_.push_back(key);
    return at->second;
  }
  bool Find(uint32_t context, AddressKey& key) {
    std::lock_guard lock(mutex_);
    if (context == 0 || context > keys_.size()) return false;
    key = keys_[context - 1];
    return true;
  }

 private:
  std::mutex mutex_;
  std::map<AddressKey, uint32_t> contexts_;
  std::vector<AddressKey> keys_;  // context n is keys_[n - 1]
};

struct LinkState {
  std::string name;
  std::string alias;
  bool loopback = false;
  bool connected = false;
};

class RtnetlinkConfig final : public NetConfig {
 public:
  bool ListAdapters(std::vector<NetAdapter>& adapters) override {
    adapters.clear();
    std::map<uint32_t, LinkState> links;
    std::map<uint32_t, NetAdapter> byIndex;
    if (!ReadLinks(links) || !ReadAddresses(links, byIndex)) return false;
    for (auto& [index, adapter] : byIndex) adapters.push_back(std::move(adapter));
    return true;
  }

  bool AddAddress(uint32_t ip, uint32_t mask, uint32_t index, uint32_t& context) override {
    uint8_t prefix = 0;
    if (!PrefixOfMask(mask, prefix)) return false;
    const uint32_t broadcast = ip | ~mask;
    Request request = AddressRequest(RTM_NEWADDR, NLM_F_CREATE | NLM_F_EXCL, {index, ip, prefix});
    request.Attribute(IFA_BROADCAST, &broadcast, sizeof broadcast);
    NetlinkSocket socket;
    if (!socket.Command(request)) return false;
    context = registry_.ContextOf({index, ip, prefix});
    return true;
  }

  bool DeleteAddress(uint32_t context) override {
    AddressKey key{};
    if (!registry_.Find(context, key)) return false;
    Request request = AddressRequest(RTM_DELADDR, 0, key);
    NetlinkSocket socket;
    return socket.Command(request);
  }

  bool ReadArpTable(std::vector<ArpRow>& rows) override {
    rows.clear();
    ndmsg family{};
    family.ndm_family = AF_INET;
    Request request(RTM_GETNEIGH, 0, &family, sizeof family);
    NetlinkSocket socket;
    const bool complete = socket.Dump(request, [&rows](uint16_t type, const uint8_t* body, size_t size) {
      ArpRow row;
      if (type == RTM_NEWNEIGH && ParseNeighbour(body, size, row)) rows.push_back(row);
    });
    if (!complete) rows.clear();
    return complete;
  }

  bool DeleteArpEntry(const ArpRow& row) override {
    ndmsg family{};
    family.ndm_family = AF_INET;
    family.ndm_ifindex = static_cast<int>(row.index);
    Request request(RTM_DELNEIGH, 0, &family, sizeof family);
    request.Attribute(NDA_DST, &row.addr, sizeof row.addr);
    NetlinkSocket socket;
    return socket.Command(request);
  }

 private:
  static Request AddressRequest(uint16_t type, uint16_t flags, const AddressKey& key) {
    ifaddrmsg family{};
    family.ifa_family = AF_INET;
    family.ifa_prefixlen = key.prefix;
    family.ifa_index = key.index;
    Request request(type, static_cast<uint16_t>(flags), &family, sizeof family);
    request.Attribute(IFA_LOCAL, &key.ip, sizeof key.ip);
    request.Attribute(IFA_ADDRESS, &key.ip, sizeof key.ip);
    return request;
  }

  static bool ReadLinks(std::map<uint32_t, LinkState>& links) {
    ifinfomsg family{};
    family.ifi_family = AF_UNSPEC;
    Request request(RTM_GETLINK, 0, &family, sizeof family);
    NetlinkSocket socket;
    return socket.Dump(request, [&links](uint16_t type, const uint8_t* body, size_t size) {
      if (type != RTM_NEWLINK || size < sizeof(ifinfomsg)) return;
      ifinfomsg info;
      std::memcpy(&info, body, sizeof info);
      LinkState& link = links[static_cast<uint32_t>(info.ifi_index)];
      link.loopback = (info.ifi_flags & IFF_LOOPBACK) != 0;
      link.connected = (info.ifi_flags & IFF_UP) != 0 && (info.ifi_flags & IFF_LOWER_UP) != 0;
      ForEachAttribute(body + NLMSG_ALIGN(sizeof info), size - std::min(size, NLMSG_ALIGN(sizeof info)),
                       [&link](uint16_t attribute, const uint8_t* payload, size_t length) {
                         if (attribute == IFLA_IFNAME) link.name = ReadText(payload, length);
                         if (attribute == IFLA_IFALIAS) link.alias = ReadText(payload, length);
                       });
    });
  }

  bool ReadAddresses(const std::map<uint32_t, LinkState>& links, std::map<uint32_t, NetAdapter>& adapters) {
    for (const auto& [index, link] : links) {
      if (link.loopback) continue;
      NetAdapter& adapter = adapters[index];
      adapter.index = index;
      adapter.name = link.name;
      adapter.description = link.alias.empty() ? link.name : link.alias;
    }
    ifaddrmsg family{};
    family.ifa_family = AF_INET;
    Request request(RTM_GETADDR, 0, &family, sizeof family);
    NetlinkSocket socket;
    return socket.Dump(request, [&](uint16_t type, const uint8_t* body, size_t size) {
      if (type != RTM_NEWADDR || size < sizeof(ifaddrmsg)) return;
      ifaddrmsg info;
      std::memcpy(&info, body, sizeof info);
      const auto adapter = adapters.find(info.ifa_index);
      const auto link = links.find(info.ifa_index);
      if (info.ifa_family != AF_INET || info.ifa_prefixlen > kPrefixBits || adapter == adapters.end()) return;
      uint32_t local = 0, address = 0;
      bool hasLocal = false, hasAddress = false;
      ForEachAttribute(body + NLMSG_ALIGN(sizeof info), size - std::min(size, NLMSG_ALIGN(sizeof info)),
                       [&](uint16_t attribute, const uint8_t* payload, size_t length) {
                         if (attribute == IFA_LOCAL) hasLocal = ReadIpv4(payload, length, local);
                         if (attribute == IFA_ADDRESS) hasAddress = ReadIpv4(payload, length, address);
                       });
      if (!hasLocal && !hasAddress) return;
      NetAddress entry;
      entry.ip = hasLocal ? local : address;  // on a point-to-point link the address attribute is the peer
      entry.mask = link->second.connected ? MaskOfPrefix(info.ifa_prefixlen) : 0;
      entry.context = registry_.ContextOf({info.ifa_index, entry.ip, info.ifa_prefixlen});
      entry.ipText = DottedText(entry.ip);
      entry.maskText = DottedText(entry.mask);
      adapter->second.addresses.push_back(std::move(entry));
    });
  }

  static bool ParseNeighbour(const uint8_t* body, size_t size, ArpRow& row) {
    if (size < sizeof(ndmsg)) return false;
    ndmsg info;
    std::memcpy(&info, body, sizeof info);
    if (info.ndm_family != AF_INET) return false;
    bool hasDestination = false;
    row.index = static_cast<uint32_t>(info.ndm_ifindex);
    ForEachAttribute(body + NLMSG_ALIGN(sizeof info), size - std::min(size, NLMSG_ALIGN(sizeof info)),
                     [&](uint16_t attribute, const uint8_t* payload, size_t length) {
                       if (attribute == NDA_DST) hasDestination = ReadIpv4(payload, length, row.addr);
                       if (attribute == NDA_LLADDR) {
                         row.physicalLength = static_cast<uint32_t>(std::min(length, ArpRow::kMaxPhysicalLength));
                         std::memcpy(row.physical.data(), payload, row.physicalLength);
                       }
                     });
    if ((info.ndm_state & (NUD_PERMANENT | NUD_NOARP)) != 0) {
      row.type = kArpStatic;
    } else if ((info.ndm_state & (NUD_INCOMPLETE | NUD_FAILED)) != 0) {
      row.type = kArpInvalid;
    } else {
      row.type = kArpDynamic;
    }
    return hasDestination;
  }

  ContextRegistry registry_;
};

}  // namespace

NetConfig& SystemNetConfig() {
  static RtnetlinkConfig config;
  return config;
}

std::string DottedText(uint32_t networkOrder) {
  char text[INET_ADDRSTRLEN] = {};
  in_addr address{networkOrder};
  inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

}  // namespace platform

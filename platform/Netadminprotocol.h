// The line protocol between the window and its address helper tessaru-netadmin: one request line, one answer line.
//   add IFINDEX ADDRESS MASK         adds a temporary address (dotted IPv4 address; the mask is 255.255.255.0)
//   delete IFINDEX ADDRESS MASK      deletes an address the helper added itself
//   delete-arp IFINDEX ADDRESS       deletes one IPv4 neighbour (ARP) entry
// Answers: "ok", "refused REASON" (the request was checked and nothing was done), "failed REASON" (the kernel
// said no, or gave no answer and its table shows no change).
#pragma once

#include <cstddef>

namespace platform::netadmin {

inline constexpr char kProgramName[] = "tessaru-netadmin";

inline constexpr char kAdd[] = "add";
inline constexpr char kDelete[] = "delete";
inline constexpr char kDeleteArp[] = "delete-arp";

inline constexpr char kOk[] = "ok";
inline constexpr char kRefused[] = "refused";
inline constexpr char kFailed[] = "failed";

// The one mask of the temporary networks.
inline constexpr char kMask[] = "255.255.255.0";

inline constexpr char kEndOfLine = '\n';
inline constexpr char kSeparator = ' ';
// The longest request line, its line end included: "delete-arp 2147483647 255.255.255.255" and the like fit.
inline constexpr size_t kMaxRequestLength = 64;
// The longest answer line, its line end included.
inline constexpr size_t kMaxAnswerLength = 128;

}  // namespace platform::netadmin

// The TFTP side of a camera: transfers by client, each answered from the camera's one socket, stop-and-wait with
// the camera's repeat setting, and the packet faults.
#include "tests/camsim/Camera.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>

namespace tessaru::camsim {

namespace {

// HandleData adds each new payload's size to what is already stored and checks it against this
// limit before storing; going over sends a disk-full error and ends the transfer as refused.
constexpr size_t kMaxUpload = 16 * 1024 * 1024;           // a hardware configuration larger than this is refused
// Complete sets the deadline this far ahead, and TickTransfers erases a done transfer only once
// its deadline passes. Until then HandleData still acknowledges a repeated last block.
constexpr auto kDally = std::chrono::milliseconds(2000);  // a finished upload still answers a repeated last block
// When lastSent_ reaches this many clients, SendPacket clears it all at once rather than dropping
// single entries.
constexpr size_t kRememberedClients = 1024;

}  // namespace

// These names are what transfers append to a log entry's faults list; a value outside the enum
// gives "?".
const char* ToString(Fault::Action action) {
    switch (action) {
        case Fault::Action::kDrop:
            return "drop";
        case Fault::Action::kDelay:
            return "delay";
        case Fault::Action::kDuplicate:
            return "duplicate";
        case Fault::Action::kReorder:
            return "reorder";
        case Fault::Action::kError:
            return "error";
        case Fault::Action::kStale:
            return "stale";
        case Fault::Action::kShortTrailer:
            return "short trailer";
        case Fault::Action::kNoTrailer:
            return "no trailer";
        case Fault::Action::kResetFlag:
            return "reset flag";
        case Fault::Action::kIgnore:
            return "ignore";
        case Fault::Action::kSilence:
            return "silence";
    }
    return "?";
}

uint64_t Camera::PeerKey(const sockaddr_in& peer) {
    return static_cast<uint64_t>(ntohl(peer.sin_addr.s_addr)) << 16 | ntohs(peer.sin_port);
}

// A transfer that is already done keeps its logged outcome; only one still running is marked as
// replaced.
void Camera::ForgetTransfer(const sockaddr_in& peer) {
    auto replaced = transfers_.find(PeerKey(peer));
    if (replaced == transfers_.end()) return;
    if (!replaced->second->done) Entry(*replaced->second).outcome = LogEntry::Outcome::kReplaced;
    transfers_.erase(replaced);
}

void Camera::StartTransfer(const sockaddr_in& from, size_t logIndex, bool upload, bool optionAck, unsigned blockSize,
                           Plan plan, std::vector<ActiveFault> faults, Clock::time_point now) {
    auto transfer = std::make_unique<Transfer>();
    Transfer& t = *transfer;
    t.peer = from;
    t.upload = upload;
    t.logIndex = logIndex;
    t.blockSize = blockSize;
    t.plan = std::move(plan);
    t.faults = std::move(faults);
    // Always one block more than the full blocks, so a download ends with a short block. For
    // example, 1000 bytes at 512 gives 2 blocks, the second with 488 bytes. 1024 bytes gives 3
    // blocks, the third empty.
    t.lastBlock = static_cast<uint32_t>(t.plan.content.size() / blockSize + 1);
    // The first packet is block 0 when it is an option ACK or the ACK of a write, and DATA 1
    // otherwise. Faults aimed at the answer are rebound to that number so SendPacket's block match
    // finds them.
    const int firstBlock = optionAck || upload ? 0 : 1;
    for (auto& active : t.faults) {
        if (active.fault.block == Fault::kAnswer) active.fault.block = firstBlock;
    }
    // Stored before anything is sent, so a transfer ended by its first packet (an error fault) is
    // still in the map and is erased at the next tick. The reference t stays valid after the move
    // because the object lives on the heap.
    transfers_[PeerKey(from)] = std::move(transfer);

    for (const auto& active : t.faults) {
        if (active.fault.action == Fault::Action::kStale && active.fault.beforeAnswer) {
            Entry(t).faults.push_back(ToString(active.fault.action));
            SendStale(t, active.fault.count);
        }
    }
    if (optionAck) {
        SendPacket(t, 0, tftp::BuildOptionAck({{tftp::kBlockSizeOption, std::to_string(blockSize)}}), false, now);
    } else if (upload) {
        SendPacket(t, 0, tftp::BuildAck(0), false, now);
    } else {
        SendData(t, 1, false, now);
    }
}

// Keys are gathered first so the map is not changed while it is being walked. A done transfer
// whose deadline passed is erased. Otherwise the last packet is sent again as a repeat, which
// leaves repeatsLeft counting down; when it reaches zero, the transfer times out.
void Camera::TickTransfers(Clock::time_point now) {
    std::vector<uint64_t> due;
    for (const auto& [key, t] : transfers_) {
        if (t->deadline <= now) due.push_back(key);
    }
    for (uint64_t key : due) {
        auto it = transfers_.find(key);
        if (it == transfers_.end()) continue;
        Transfer& t = *it->second;
        if (t.done) {
            transfers_.erase(it);
        } else if (t.repeatsLeft > 0) {
            --t.repeatsLeft;
            SendPacket(t, t.lastPacketBlock, t.lastPacket, true, now);
        } else {
            EndTransfer(t, LogEntry::Outcome::kTimedOut, now);
        }
    }
}

// Emit keeps delayed_ sorted by due time, so only the front needs checking; each packet due is
// sent now with no further delay.
void Camera::FlushDelayed(Clock::time_point now) {
    while (!delayed_.empty() && delayed_.front().due <= now) {
        // Copied because pop_front destroys the front element.
        const Delayed d = delayed_.front();
        delayed_.pop_front();
        Emit(d.peer, d.packet, 0, now);
    }
}

// Marks every transfer ended with a deadline of now, so the next TickTransfers erases them all.
// Logged outcomes are left as they were, and no pending burn command runs.
void Camera::AbandonTransfers(Clock::time_point now) {
    for (auto& [key, t] : transfers_) {
        t->done = t->ended = true;
        t->deadline = now;
    }
}

void Camera::SendStale(Transfer& t, int count) {
    auto it = lastSent_.find(PeerKey(t.peer));
    // Without an earlier transfer, the stale datagram is a leftover first block.
    const tftp::Bytes stale = it != lastSent_.end() ? it->second : tftp::BuildData(1, nullptr, 0);
    for (int i = 0; i < count; ++i) Emit(t.peer, stale, 0, Clock::now());
}

// Records the packet and block for the repeat timer. A fresh send (repeat false) refills the
// repeat budget from the registers; every send restarts the repeat timeout. Faults apply when
// their block matches or they target every packet.
void Camera::SendPacket(Transfer& t, int block, const tftp::Bytes& packet, bool repeat, Clock::time_point now) {
    t.lastPacket = packet;
    t.lastPacketBlock = block;
    if (!repeat) t.repeatsLeft = registers_.RepeatCount(FourSensor());
    t.deadline = now + std::chrono::milliseconds(registers_.RepeatTimeoutMs(FourSensor()));
    unsigned delayMs = 0;
    int copies = 1;
    for (auto& active : t.faults) {
        const Fault& f = active.fault;
        if (f.block != block && f.block != Fault::kEveryPacket) continue;
        bool acted = false;
        switch (f.action) {
            case Fault::Action::kError:
                Entry(t).faults.push_back(ToString(f.action));
                // An error fault replaces the packet: the error is sent, the transfer ends as
                // refused, and nothing else is sent.
                Emit(t.peer, tftp::BuildError(static_cast<tftp::ErrorCode>(f.errorCode), f.errorText), 0, now);
                Entry(t).errorCode = f.errorCode;
                EndTransfer(t, LogEntry::Outcome::kRefused, now);
                return;
            case Fault::Action::kDrop:
                if (active.remaining > 0) {
                    --active.remaining;
                    // The deadline is still set, so the repeat timer later resends the dropped
                    // packet while repeats are left.
                    copies = 0;
                    acted = true;
                }
                break;
            case Fault::Action::kDelay:
                if (active.remaining > 0) {
                    --active.remaining;
                    delayMs = f.delayMs;
                    // The repeat timer is pushed back by the same amount so it does not fire
                    // before the delayed copy goes out.
                    t.deadline += std::chrono::milliseconds(f.delayMs);
                    acted = true;
                }
                break;
            case Fault::Action::kDuplicate:
                // Only on a first send that is not dropped: a count of 2 sends 3 copies.
                if (!repeat && copies > 0) {
                    copies += f.count;
                    acted = true;
                }
                break;
            default:
                break;
        }
        if (acted) Entry(t).faults.push_back(ToString(f.action));
    }
    for (int i = 0; i < copies; ++i) Emit(t.peer, packet, delayMs, now);
    // A packet dropped entirely is not remembered as the client's last datagram.
    if (copies > 0) {
        // Kept for a stale datagram later; a long run with ever new client ports starts over now and then.
        if (lastSent_.size() >= kRememberedClients) lastSent_.clear();
        lastSent_[PeerKey(t.peer)] = packet;
    }
}

void Camera::SendData(Transfer& t, uint32_t block, bool repeat, Clock::time_point now) {
    // The offset is clamped to the content size. With 1024 bytes at 512, block 3 has offset 1024
    // and size 0: the empty closing block. Block numbers wrap when cast to 16 bits.
    auto packetOf = [&t](uint32_t b) {
        const size_t offset = static_cast<size_t>(b - 1) * t.blockSize;
        const size_t size =
            std::min<size_t>(t.blockSize, t.plan.content.size() - std::min(offset, t.plan.content.size()));
        return tftp::BuildData(static_cast<uint16_t>(b),
                               t.plan.content.data() + std::min(offset, t.plan.content.size()), size);
    };
    t.block = block;
    const bool reorder = std::any_of(t.faults.begin(), t.faults.end(), [block](const ActiveFault& a) {
        return a.fault.action == Fault::Action::kReorder && a.fault.block == static_cast<int>(block);
    });
    // Not on the last block, which has no later block. The overtaken block is sent raw, after the
    // later one, so no fault or repeat applies to it. t.block moves on, so an ACK for the
    // overtaken block is ignored.
    if (reorder && !repeat && block < t.lastBlock) {
        // The later block overtakes this one; the transfer then waits for the later block's ACK.
        Entry(t).faults.push_back(ToString(Fault::Action::kReorder));
        const tftp::Bytes overtaken = packetOf(block);
        const sockaddr_in peer = t.peer;
        t.block = block + 1;
        SendPacket(t, static_cast<int>(block + 1), packetOf(block + 1), false, now);
        Emit(peer, overtaken, 0, now);
        return;
    }
    SendPacket(t, static_cast<int>(block), packetOf(block), repeat, now);
}

void Camera::HandleAck(Transfer& t, uint16_t block, Clock::time_point now) {
    // The comparison is in 16 bits, matching the wire.
    if (t.done || block != static_cast<uint16_t>(t.block)) return;  // duplicates wait for the repeat timer
    // The ACK of the short closing block completes the download; any other ACK sends the next
    // block as a fresh packet.
    if (t.block == t.lastBlock) {
        Complete(t, now);
        return;
    }
    SendData(t, t.block + 1, false, now);
}

// For uploads, t.block is the last block acknowledged, starting at 0.
void Camera::HandleData(Transfer& t, uint16_t block, const uint8_t* payload, size_t size, Clock::time_point now) {
    if (t.ended) return;
    if (block == static_cast<uint16_t>(t.block)) {
        // This bare ACK bypasses SendPacket, so it neither triggers faults nor resets the repeat
        // timer. Block 0 is not re-acknowledged because the answer to the write request was an ACK
        // 0 or option ACK sent through SendPacket.
        if (t.block != 0) Emit(t.peer, tftp::BuildAck(block), 0, now);  // a repeated block: acknowledge it again
        return;
    }
    // Once done, only the repeated last block above is still answered; out-of-order blocks are
    // ignored.
    if (t.done || block != static_cast<uint16_t>(t.block + 1)) return;
    if (t.plan.content.size() + size > kMaxUpload) {
        Emit(t.peer, tftp::BuildError(tftp::ErrorCode::kDiskFull, "too large"), 0, now);
        Entry(t).errorCode = static_cast<uint16_t>(tftp::ErrorCode::kDiskFull);
        EndTransfer(t, LogEntry::Outcome::kRefused, now);
        return;
    }
    t.plan.content.insert(t.plan.content.end(), payload, payload + size);
    t.block = t.block + 1;
    // Sent through SendPacket so faults and repeats apply to the ACK. An error fault there ends
    // the transfer, which the check below catches.
    SendPacket(t, static_cast<int>(t.block), tftp::BuildAck(block), false, now);
    // A payload shorter than the block size, including an empty one, ends the upload.
    if (!t.ended && size < t.blockSize) {
        FinishUpload(t);
        Complete(t, now);
    }
}

// Leaves the transfer in the map for the dally period; stale faults not marked beforeAnswer are
// sent now, after completion.
void Camera::Complete(Transfer& t, Clock::time_point now) {
    LogEntry& entry = Entry(t);
    entry.bytes = t.plan.content.size();
    entry.outcome = LogEntry::Outcome::kCompleted;
    t.done = true;
    t.deadline = now + kDally;
    for (const auto& active : t.faults) {
        if (active.fault.action == Fault::Action::kStale && !active.fault.beforeAnswer) {
            entry.faults.push_back(ToString(active.fault.action));
            SendStale(t, active.fault.count);
        }
    }
    if (t.plan.command != Upgrade::kNone) RunCommand(t.plan.command, now);
}

void Camera::EndTransfer(Transfer& t, LogEntry::Outcome outcome, Clock::time_point now) {
    Entry(t).outcome = outcome;
    t.done = t.ended = true;
    t.deadline = now;
    // A command whose answer went unacknowledged still runs.
    if (t.plan.command != Upgrade::kNone && outcome == LogEntry::Outcome::kTimedOut) RunCommand(t.plan.command, now);
}

// For requests refused before any transfer exists, so there is no repeat timer or map entry.
void Camera::Refuse(const sockaddr_in& peer, LogEntry& entry, tftp::ErrorCode code, const std::string& text,
                    Clock::time_point now) {
    entry.outcome = LogEntry::Outcome::kRefused;
    entry.errorCode = static_cast<uint16_t>(code);
    Emit(peer, tftp::BuildError(code, text), 0, now);
}

void Camera::Emit(const sockaddr_in& peer, const tftp::Bytes& packet, unsigned delayMs, Clock::time_point now) {
    if (delayMs != 0) {
        Delayed d{now + std::chrono::milliseconds(delayMs), peer, packet};
        // upper_bound places the packet after others with the same due time, so they leave in the
        // order they were queued.
        auto at = std::upper_bound(delayed_.begin(), delayed_.end(), d.due,
                                   [](Clock::time_point due, const Delayed& other) { return due < other.due; });
        delayed_.insert(at, std::move(d));
        return;
    }
    sendto(socket_, packet.data(), packet.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
}

LogEntry& Camera::Entry(const Transfer& t) {
    // A test may have cleared the log under a running transfer; its record then goes to a scratch entry.
    static thread_local LogEntry scratch;
    return t.logIndex < log_.size() ? log_[t.logIndex] : scratch;
}

}  // namespace tessaru::camsim

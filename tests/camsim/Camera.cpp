/*
 * Simulates one camera on a UDP socket. OnDatagram answers magic-prefixed discovery with the MAC
 * and IPv4 address and passes TFTP requests to HandleRequest, which logs each one, applies
 * matching faults, negotiates the block size and builds a Plan that refuses, runs an upgrade
 * command or starts a transfer keyed by the peer's address and port; acknowledgements, data and
 * errors then drive that transfer. Finished uploads are applied by FinishUpload and register
 * writes by WriteRegister, where a burn command makes the camera quiet until ComeBack applies the
 * upgrade. Test-side methods lock shared_->mutex over the state the loop-side handlers change.
 */
#include "tests/camsim/Camera.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>

#include "tests/camsim/Picture.h"

namespace tessaru::camsim {

namespace {

// Prefix of every discovery datagram, counted without its terminating NUL; a request adds one type
// byte.
constexpr char kMagic[] = "Korvent_Optics-Tolvik";
constexpr size_t kMagicSize = sizeof kMagic - 1;
constexpr uint8_t kDiscoveryType = 0x01;
constexpr size_t kDiscoveryRequestSize = kMagicSize + 1;

// MaxBlockSize offers the large size only when the block size mark register holds the large mark;
// otherwise 1450 caps what a client asks.
constexpr unsigned kSmallBlockSize = 1450;
constexpr unsigned kLargeBlockSize = 2904;
constexpr size_t kRegisterUploadMin = 3;  // register, value high byte, value low byte
constexpr int kZeroWidthMeans = 2048;     // a trailer width of 0 stands for the full 2048 pixels

constexpr char kRegisterWrite[] = "reg_set";
constexpr char kRegisterSelect[] = "reg_sset";
constexpr char kRegisterRead[] = "reg_get";
constexpr char kHardwareFile[] = "j_set";
constexpr char kTextRead[] = "getreg";
constexpr char kTextWrite[] = "setreg";
constexpr char kImage[] = "image";
constexpr char kH264[] = "h264";

// Address and port joined by a colon, stored as LogEntry::peer; the port tells a client's sockets
// apart.
std::string PeerText(const sockaddr_in& peer) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(peer.sin_port));
}

// 300 becomes {0x01, 0x2C}.
tftp::Bytes BigEndianWord(uint16_t value) {
    return {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value & 0xFF)};
}

// rfind starting at position 0 can only match at the start, so this is a prefix test.
bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// The part after "name?" as key=value pairs separated by ";" or "&"; nullopt when the name is another one.
std::optional<std::map<std::string, std::string>> QueryOf(const std::string& file, const std::string& name) {
    if (!StartsWith(file, name + "?")) return std::nullopt;
    std::map<std::string, std::string> query;
    // Scanning starts past "name?". E.g. "getreg?page=3;reg=122;" gives page 3 and reg 122; the
    // trailing ";" moves start to the end and stops the loop, items without "=" are skipped and a
    // repeated key keeps its last value.
    size_t start = name.size() + 1;
    while (start < file.size()) {
        size_t end = file.find_first_of(";&", start);
        if (end == std::string::npos) end = file.size();
        const std::string item = file.substr(start, end - start);
        const size_t equals = item.find('=');
        if (equals != std::string::npos) query[item.substr(0, equals)] = item.substr(equals + 1);
        start = end + 1;
    }
    return query;
}

// Nullopt when the key is missing or empty, when anything but digits appears, when the text does
// not fit an unsigned, or when the value exceeds max; "12x" and "-1" both fail.
std::optional<unsigned> Number(const std::map<std::string, std::string>& query, const std::string& key, unsigned max) {
    auto it = query.find(key);
    if (it == query.end() || it->second.empty()) return std::nullopt;
    unsigned value = 0;
    const char* first = it->second.data();
    const char* last = first + it->second.size();
    auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last || value > max) return std::nullopt;
    return value;
}

}  // namespace

const char* ToString(LogEntry::Outcome outcome) {
    switch (outcome) {
        case LogEntry::Outcome::kPending:
            return "pending";
        case LogEntry::Outcome::kCompleted:
            return "completed";
        case LogEntry::Outcome::kRefused:
            return "refused";
        case LogEntry::Outcome::kTimedOut:
            return "timed out";
        case LogEntry::Outcome::kIgnored:
            return "ignored";
        case LogEntry::Outcome::kReplaced:
            return "replaced";
        case LogEntry::Outcome::kAborted:
            return "aborted";
    }
    // "?" covers a value outside the listed outcomes.
    return "?";
}

// The camera takes over the socket and closes it when destroyed; a profile with resetAtStart makes
// the first picture with a trailer carry the reset flag.
Camera::Camera(const Profile& profile, int socket, std::shared_ptr<SharedState> shared)
    : address_(profile.address),
      mac_(profile.mac),
      socket_(socket),
      shared_(std::move(shared)),
      profile_(profile),
      registers_(profile),
      resetPending_(profile.resetAtStart) {}

Camera::~Camera() { close(socket_); }

// ---- test side --------------------------------------------------------------------------------------------

uint16_t Camera::Register(int page, int number) const {
    // Test-side access takes the shared mutex, since the loop side changes the same registers.
    std::lock_guard lock(shared_->mutex);
    return registers_.Get(page, number);
}

void Camera::SetRegister(int page, int number, uint16_t value) {
    std::lock_guard lock(shared_->mutex);
    registers_.Set(page, number, value);
}

std::vector<LogEntry> Camera::Log() const {
    std::lock_guard lock(shared_->mutex);
    return log_;
}

void Camera::ClearLog() {
    std::lock_guard lock(shared_->mutex);
    log_.clear();
    // Running transfers point at their entries by index; with the entries gone, SIZE_MAX marks
    // them as having none.
    for (auto& [key, t] : transfers_) t->logIndex = SIZE_MAX;
}

std::vector<LogEntry> Camera::TakeLog() {
    std::lock_guard lock(shared_->mutex);
    // Only the leading finished entries are taken, so order is kept: for done, done, pending,
    // done, two entries go and the pending one becomes index 0.
    size_t finished = 0;
    while (finished < log_.size() && log_[finished].outcome != LogEntry::Outcome::kPending) ++finished;
    std::vector<LogEntry> taken(std::make_move_iterator(log_.begin()),
                                std::make_move_iterator(log_.begin() + static_cast<long>(finished)));
    log_.erase(log_.begin(), log_.begin() + static_cast<long>(finished));
    // Indices shift down by the number taken; a transfer whose entry was taken is marked SIZE_MAX.
    for (auto& [key, t] : transfers_) t->logIndex = t->logIndex >= finished ? t->logIndex - finished : SIZE_MAX;
    return taken;
}

bool Camera::WaitForLog(const std::function<bool(const std::vector<LogEntry>&)>& until, unsigned timeoutMs) const {
    std::unique_lock lock(shared_->mutex);
    // The predicate runs under the mutex at once and on each notification of changed; false means
    // the time ran out first.
    return shared_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return until(log_); });
}

void Camera::AddFault(const Fault& fault) {
    std::lock_guard lock(shared_->mutex);
    // The counter starts at 0; MatchFaults counts the requests the fault matches.
    faults_.emplace_back(fault, 0);
}

void Camera::ClearFaults() {
    std::lock_guard lock(shared_->mutex);
    faults_.clear();
}

std::vector<uint16_t> Camera::FirmwareWords() const {
    std::lock_guard lock(shared_->mutex);
    return firmwareWords_;
}

std::vector<uint8_t> Camera::HardwareUpload() const {
    std::lock_guard lock(shared_->mutex);
    return hardwareUpload_;
}

bool Camera::IsQuiet() const {
    std::lock_guard lock(shared_->mutex);
    return quiet_;
}

bool Camera::WaitForQuiet(bool quiet, unsigned timeoutMs) const {
    std::unique_lock lock(shared_->mutex);
    return shared_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return quiet_ == quiet; });
}

void Camera::Silence(unsigned ms) {
    {
        std::lock_guard lock(shared_->mutex);
        quiet_ = true;
        quietUntil_.reset();
        // ms 0 leaves no deadline, so the camera stays quiet until Revive; running transfers are
        // dropped, and the loop is woken after the lock is released.
        if (ms != 0) quietUntil_ = Clock::now() + std::chrono::milliseconds(ms);
        transfers_.clear();
    }
    shared_->wakeLoop();
}

void Camera::Revive() {
    {
        std::lock_guard lock(shared_->mutex);
        // Only a quiet camera comes back, which also finishes a pending upgrade as if its quiet
        // time had run out.
        if (quiet_) ComeBack();
    }
    shared_->wakeLoop();
}

void Camera::Configure(const std::function<void(Profile&)>& change) {
    std::lock_guard lock(shared_->mutex);
    const std::string address = profile_.address;
    const Mac mac = profile_.mac;
    change(profile_);
    profile_.address = address;  // the socket is bound already
    profile_.mac = mac;
}

// ---- loop side ----------------------------------------------------------------------------------------------

LogEntry& Camera::NewEntry(LogEntry::Kind kind, const sockaddr_in& from, Clock::time_point now) {
    LogEntry entry;
    // Order numbers keep counting across ClearLog and TakeLog.
    entry.order = nextOrder_++;
    entry.received = now;
    entry.kind = kind;
    entry.peer = PeerText(from);
    log_.push_back(std::move(entry));
    return log_.back();
}

bool Camera::FourSensor() const { return IsFourSensor(profile_.EffectiveModel()); }

bool Camera::BusyWithOtherClient(const sockaddr_in& from) const {
    // Transfers are keyed by address and port, so another socket of the same client counts as
    // another client; transfers marked done do not block.
    return std::any_of(transfers_.begin(), transfers_.end(),
                       [key = PeerKey(from)](const auto& item) { return item.first != key && !item.second->done; });
}

unsigned Camera::MaxBlockSize() const {
    return registers_.Get(reg::kBlockSizePage, reg::kBlockSizeMark) == reg::kLargeBlockMark ? kLargeBlockSize
                                                                                            : kSmallBlockSize;
}

std::optional<Clock::time_point> Camera::NextDeadline() const {
    // The earliest of the quiet deadline, a delayed datagram's due time and any transfer deadline;
    // nullopt when nothing is waiting.
    std::optional<Clock::time_point> next;
    auto consider = [&next](Clock::time_point t) {
        if (!next || t < *next) next = t;
    };
    if (quiet_ && quietUntil_) consider(*quietUntil_);
    for (const auto& d : delayed_) consider(d.due);
    for (const auto& [key, t] : transfers_) consider(t->deadline);
    return next;
}

void Camera::OnTick(Clock::time_point now) {
    // Coming back first lets delayed datagrams go out in the same tick; while quiet they are held.
    if (quiet_ && quietUntil_ && *quietUntil_ <= now) ComeBack();
    if (!quiet_) FlushDelayed(now);
    TickTransfers(now);
}

void Camera::OnDiscovery(const sockaddr_in& from, const uint8_t* data, size_t size, Clock::time_point now) {
    // Datagrams that are too short or carry another prefix or another type are dropped without a
    // log entry.
    if (size < kDiscoveryRequestSize || std::memcmp(data, kMagic, kMagicSize) != 0 ||
        data[kMagicSize] != kDiscoveryType) {
        return;
    }
    LogEntry& entry = NewEntry(LogEntry::Kind::kDiscovery, from, now);
    if (quiet_) {
        entry.outcome = LogEntry::Outcome::kIgnored;
        return;
    }
    // Reply: the magic, the type byte, the MAC, then the four IPv4 address bytes in network order.
    tftp::Bytes reply(kMagic, kMagic + kMagicSize);
    reply.push_back(kDiscoveryType);
    reply.insert(reply.end(), mac_.begin(), mac_.end());
    in_addr own{};
    inet_pton(AF_INET, address_.c_str(), &own);
    const auto* ip = reinterpret_cast<const uint8_t*>(&own.s_addr);
    reply.insert(reply.end(), ip, ip + 4);
    entry.bytes = reply.size();
    entry.outcome = LogEntry::Outcome::kCompleted;

    unsigned delayMs = 0;
    int copies = 1;
    // Faults apply in the order added: drop or ignore sends nothing, a duplicate adds its count of
    // copies only while copies remain, and the last delay wins; e.g. a duplicate with count 2
    // sends three replies, but a drop after it sends none.
    for (const auto& active : MatchFaults("", true)) {
        const Fault& f = active.fault;
        entry.faults.push_back(ToString(f.action));
        if (f.action == Fault::Action::kDrop || f.action == Fault::Action::kIgnore) copies = 0;
        if (f.action == Fault::Action::kDelay) delayMs = f.delayMs;
        if (f.action == Fault::Action::kDuplicate && copies > 0) copies += f.count;
    }
    if (copies == 0) entry.outcome = LogEntry::Outcome::kIgnored;
    for (int i = 0; i < copies; ++i) Emit(from, reply, delayMs, now);
}

void Camera::OnDatagram(const sockaddr_in& from, const uint8_t* data, size_t size, Clock::time_point now) {
    // The magic prefix is checked before the TFTP opcode, so discovery never goes through the TFTP
    // path.
    if (size >= kMagicSize && std::memcmp(data, kMagic, kMagicSize) == 0) {
        OnDiscovery(from, data, size, now);
        return;
    }
    auto opcode = tftp::PeekOpcode(data, size);
    if (!opcode) return;
    // Requests are handled even while quiet, so that they are logged as ignored.
    if (*opcode == tftp::Opcode::kReadRequest || *opcode == tftp::Opcode::kWriteRequest) {
        HandleRequest(from, data, size, now);
        return;
    }
    if (quiet_) return;
    auto it = transfers_.find(PeerKey(from));
    if (it == transfers_.end()) return;  // a late datagram of a finished transfer
    Transfer& t = *it->second;
    auto block = tftp::ParseBlock(data, size);
    // An ERROR from the client ends its unfinished transfer as aborted; an acknowledgement counts
    // only for a download and DATA only for an upload, and anything else is dropped.
    if (*opcode == tftp::Opcode::kError) {
        if (!t.done) EndTransfer(t, LogEntry::Outcome::kAborted, now);
    } else if (block && *opcode == tftp::Opcode::kAck && !t.upload) {
        HandleAck(t, *block, now);
    } else if (block && *opcode == tftp::Opcode::kData && t.upload) {
        HandleData(t, *block, data + tftp::kHeaderSize, size - tftp::kHeaderSize, now);
    }
}

std::vector<Camera::ActiveFault> Camera::MatchFaults(const std::string& file, bool discovery) {
    std::vector<ActiveFault> matched;
    for (auto& [fault, seen] : faults_) {
        // Discovery faults and request faults are kept apart; the file matches by prefix, so an
        // empty fault file matches every request.
        if (fault.discovery != discovery || !StartsWith(file, fault.file)) continue;
        ++seen;
        // request 0 fires on every match; otherwise only on the match whose number equals it, e.g.
        // request 2 on the second matching request only.
        if (fault.request == 0 || fault.request == seen) matched.push_back({fault, fault.count});
    }
    return matched;
}

void Camera::HandleRequest(const sockaddr_in& from, const uint8_t* data, size_t size, Clock::time_point now) {
    auto request = tftp::ParseRequest(data, size);
    const bool upload = tftp::PeekOpcode(data, size) == tftp::Opcode::kWriteRequest;
    // Every request is logged, quiet and malformed ones included.
    LogEntry& entry = NewEntry(upload ? LogEntry::Kind::kWrite : LogEntry::Kind::kRead, from, now);
    if (quiet_) {
        if (request) entry.file = request->file;
        entry.outcome = LogEntry::Outcome::kIgnored;
        return;
    }
    if (!request) {
        Refuse(from, entry, tftp::ErrorCode::kIllegalOperation, "malformed request", now);
        return;
    }
    entry.file = request->file;
    entry.mode = request->mode;
    entry.options = request->options;
    // The entry's index is kept for the transfer, which refers to it after this call returns.
    const size_t logIndex = log_.size() - 1;

    // Another peer's unfinished transfer makes the camera ignore this request without any reply.
    if (profile_.oneTransferAtATime && BusyWithOtherClient(from)) {
        entry.outcome = LogEntry::Outcome::kIgnored;
        return;
    }

    // A new request from the same address and port replaces that peer's previous transfer.
    ForgetTransfer(from);

    std::vector<ActiveFault> faults = MatchFaults(request->file, false);
    // Ignore and silence end the request without a reply; silence also makes the camera quiet,
    // with an end only if the fault gives delayMs, and abandons running transfers.
    for (const auto& active : faults) {
        const Fault::Action action = active.fault.action;
        if (action == Fault::Action::kIgnore || action == Fault::Action::kSilence) {
            log_[logIndex].faults.push_back(ToString(action));
            log_[logIndex].outcome = LogEntry::Outcome::kIgnored;
            if (action == Fault::Action::kSilence) {
                quiet_ = true;
                quietUntil_.reset();
                if (active.fault.delayMs != 0) quietUntil_ = now + std::chrono::milliseconds(active.fault.delayMs);
                AbandonTransfers(now);
            }
            return;
        }
    }

    unsigned blockSize = tftp::kDefaultBlockSize;
    bool optionAck = false;
    // The asked size must be a whole number within the TFTP limits or the request is refused; an
    // accepted one is capped by MaxBlockSize, so 2904 becomes 1450 unless the large size is
    // enabled, and it calls for an option acknowledgement, while without the option the default
    // block size applies.
    if (auto asked = tftp::FindOption(*request, tftp::kBlockSizeOption)) {
        unsigned value = 0;
        auto [end, error] = std::from_chars(asked->data(), asked->data() + asked->size(), value);
        if (error != std::errc() || end != asked->data() + asked->size() || value < tftp::kMinBlockSize ||
            value > tftp::kMaxBlockSize) {
            Refuse(from, log_[logIndex], tftp::ErrorCode::kOptionRefused, "bad blksize", now);
            return;
        }
        blockSize = std::min(value, MaxBlockSize());
        optionAck = true;
    }
    log_[logIndex].blockSize = blockSize;

    const bool image = StartsWith(request->file, std::string(kImage) + "?");
    const bool h264 = StartsWith(request->file, std::string(kH264) + "?");
    // Uploads, pictures and everything else get separate plans; a picture plan needs the
    // negotiated block size already in the entry.
    Plan plan = upload          ? PlanWrite(request->file)
                : image || h264 ? PlanPicture(request->file, h264, log_[logIndex], faults)
                                : PlanRead(request->file, log_[logIndex]);
    if (plan.refusal) {
        Refuse(from, log_[logIndex], *plan.refusal, plan.refusalText, now);
        return;
    }
    // A burn command on a camera that does not answer it: the request goes unanswered while the
    // camera goes quiet.
    if (plan.command != Upgrade::kNone && !profile_.answersCommand) {
        log_[logIndex].outcome = LogEntry::Outcome::kIgnored;
        RunCommand(plan.command, now);
        return;
    }

    StartTransfer(from, logIndex, upload, optionAck, blockSize, std::move(plan), std::move(faults), now);
}

Camera::Plan Camera::PlanRead(const std::string& file, LogEntry& entry) {
    Plan plan;
    auto refuse = [&plan](tftp::ErrorCode code, const char* text) {
        plan.refusal = code;
        plan.refusalText = text;
        return plan;
    };
    // reg_get returns the register last chosen by reg_sset, on the page last set through the
    // page-select register.
    if (file == kRegisterRead) {
        const uint16_t value = registers_.Get(binaryPage_, binarySelected_);
        entry.access = RegisterAccess{RegisterAccess::Form::kBinary, RegisterAccess::Kind::kRead, binaryPage_,
                                      binarySelected_, value};
        plan.content = BigEndianWord(value);
        return plan;
    }
    // setreg arrives as a read request too; its write happens while planning, before any data is
    // sent, and the reply echoes the value, e.g. "setreg?page=2;reg=26;val=65535;" stores 65535
    // and sends 0xFF, 0xFF.
    const bool write = StartsWith(file, std::string(kTextWrite) + "?");
    auto query = QueryOf(file, write ? kTextWrite : kTextRead);
    if (!query) return refuse(tftp::ErrorCode::kFileNotFound, "no such file");
    auto page = Number(*query, "page", reg::kMaxPage);
    auto number = Number(*query, "reg", reg::kCount - 1);
    auto value = Number(*query, "val", UINT16_MAX);
    // A getreg may omit val; a missing or out-of-range page or register refuses either form.
    if (!page || !number || (write && !value))
        return refuse(tftp::ErrorCode::kIllegalOperation, "bad register request");
    RegisterAccess access{RegisterAccess::Form::kText,
                          write ? RegisterAccess::Kind::kWrite : RegisterAccess::Kind::kRead, static_cast<int>(*page),
                          static_cast<int>(*number), 0};
    if (write) {
        access.value = static_cast<uint16_t>(*value);
        plan.command = WriteRegister(access.page, access.number, access.value);
    } else {
        access.value = registers_.Get(access.page, access.number);
    }
    entry.access = access;
    plan.content = BigEndianWord(access.value);
    return plan;
}

Camera::Plan Camera::PlanWrite(const std::string& file) {
    Plan plan;
    // Only these three names may be written; what the upload means is applied by FinishUpload once
    // all its data has arrived.
    if (file == kRegisterWrite) {
        plan.purpose = Plan::Purpose::kRegisterWrite;
    } else if (file == kRegisterSelect) {
        plan.purpose = Plan::Purpose::kRegisterSelect;
    } else if (file == kHardwareFile) {
        plan.purpose = Plan::Purpose::kHardware;
    } else {
        plan.refusal = tftp::ErrorCode::kAccessViolation;
        plan.refusalText = "cannot write this file";
    }
    return plan;
}

Camera::Plan Camera::PlanPicture(const std::string& file, bool h264, LogEntry& entry,
                                 const std::vector<ActiveFault>& faults) {
    Plan plan;
    const uint16_t model = profile_.EffectiveModel();
    if (h264 && !HasH264(model)) {
        plan.refusal = tftp::ErrorCode::kFileNotFound;
        plan.refusalText = "no H.264 on this model";
        return plan;
    }
    auto query = QueryOf(file, h264 ? kH264 : kImage).value_or(std::map<std::string, std::string>{});
    const bool fourSensor = FourSensor();
    picture::TrailerFields fields;
    fields.model = model;
    fields.reset = resetPending_;
    fields.mac = mac_;
    const uint16_t level = registers_.Get(reg::kMainPage, reg::kQuality);
    fields.level = static_cast<uint8_t>(level);
    // A four-sensor model takes its window from its own registers, and ssn 1 to 4 chooses sensor 0
    // to 3; ssn 0 or absent keeps the default.
    if (fourSensor) {
        fields.x0 = registers_.Get(reg::kMainPage, reg::kFourSensorLeft);
        fields.y0 = registers_.Get(reg::kMainPage, reg::kFourSensorTop);
        fields.x1 = registers_.Get(reg::kMainPage, reg::kFourSensorRight);
        fields.y1 = registers_.Get(reg::kMainPage, reg::kFourSensorBottom);
        if (auto sensor = Number(query, "ssn", 4); sensor && *sensor > 0)
            fields.sensor = static_cast<uint8_t>(*sensor - 1);
    } else {
        fields.x0 = registers_.Get(reg::kMainPage, reg::kImageLeft);
        fields.y0 = registers_.Get(reg::kMainPage, reg::kImageTop);
        fields.x1 = registers_.Get(reg::kMainPage, reg::kImageRight);
        fields.y1 = registers_.Get(reg::kMainPage, reg::kImageBottom);
        // Any resolution value other than 1 counts as full resolution.
        fields.fullResolution = registers_.Get(reg::kMainPage, reg::kResolution) != 1;
    }
    // At half resolution both sides are halved, e.g. left 0 and right 1280 give a width of 640.
    const int divisor = fields.fullResolution ? 1 : 2;
    int fullWidth = std::max(0, fields.x1 - fields.x0);
    // The trailer then reports zero width while the scan is made 2048 pixels wide, before the
    // divisor.
    if (profile_.zeroWidthTrailer) {
        fields.x1 = fields.x0;
        fullWidth = kZeroWidthMeans;
    }
    const int width = fullWidth / divisor;
    const int height = std::max(0, fields.y1 - fields.y0) / divisor;

    bool trailer = true;
    size_t trailerBytes = picture::TrailerLength(model);
    // Only the three trailer actions are logged here; other faults of this request skip the log
    // line.
    for (const auto& active : faults) {
        switch (active.fault.action) {
            case Fault::Action::kNoTrailer:
                trailer = false;
                break;
            case Fault::Action::kShortTrailer:
                trailerBytes = static_cast<size_t>(std::max(0, active.fault.count));
                break;
            case Fault::Action::kResetFlag:
                fields.reset = true;
                break;
            default:
                continue;
        }
        entry.faults.push_back(ToString(active.fault.action));
    }

    // Counts every picture that gets this far; the H.264 frame receives the count.
    ++frameCounter_;
    if (h264) {
        fields.iframe = Number(query, "iframe", 1).value_or(0) == 1;  // an I-frame exactly when asked for
        plan.content = picture::H264Frame(fields.iframe, profile_.h264StartCode, frameCounter_);
    } else {
        const uint16_t version = FirmwareAssumed(model, registers_.Get(reg::kMainPage, reg::kFirmware));
        plan.content = picture::EncodeScan(width, height, level, version);
    }
    if (trailer) {
        // The data fill whole blocks, so that the trailer is the short block that ends the transfer.
        const size_t blockSize = entry.blockSize;
        // E.g. 3000 data bytes with 1450-byte blocks are padded to 4350, and a trailer kept below
        // one block then forms the short last block.
        plan.content.resize((plan.content.size() + blockSize - 1) / blockSize * blockSize, 0);
        picture::Bytes tail = picture::BuildTrailer(fields);
        // At most blockSize - 1 bytes, so the trailer block is always short; kShortTrailer can cut
        // it further, down to nothing.
        tail.resize(std::min(trailerBytes, blockSize - 1), 0);
        plan.content.insert(plan.content.end(), tail.begin(), tail.end());
        // The reset flag is reported once, in the first picture that carries a trailer.
        resetPending_ = false;
    }
    return plan;
}

void Camera::FinishUpload(Transfer& t) {
    const tftp::Bytes& data = t.plan.content;
    LogEntry& entry = Entry(t);
    switch (t.plan.purpose) {
        case Plan::Purpose::kRegisterWrite:
            // An upload shorter than three bytes writes nothing and records no access.
            if (data.size() >= kRegisterUploadMin) {
                const int number = data[0];
                const auto value = static_cast<uint16_t>(data[1] << 8 | data[2]);
                // The access is logged on the page in force before this write, so a page-select
                // upload {127, 0, 3} sent while on page 0 is logged on page 0.
                entry.access = RegisterAccess{RegisterAccess::Form::kBinary, RegisterAccess::Kind::kWrite, binaryPage_,
                                              number, value};
                t.plan.command = WriteRegister(binaryPage_, number, value);
            }
            break;
        case Plan::Purpose::kRegisterSelect:
            if (!data.empty()) {
                // The first byte selects the register that the next reg_get reads.
                binarySelected_ = data[0];
                entry.access = RegisterAccess{RegisterAccess::Form::kBinary, RegisterAccess::Kind::kSelect, binaryPage_,
                                              binarySelected_, 0};
            }
            break;
        case Plan::Purpose::kHardware:
            // The whole upload is kept; ComeBack needs it non-empty for a hardware upgrade to
            // succeed.
            hardwareUpload_ = data;
            break;
        case Plan::Purpose::kSend:
            break;
    }
}

Camera::Upgrade Camera::WriteRegister(int page, int number, uint16_t value) {
    // Writing the page-select register changes the binary page whatever page it is written on.
    if (number == reg::kPageSelect) binaryPage_ = value;
    // On the upgrade page a reset empties the firmware word stream and each firmware word appends
    // one.
    if (page == reg::kUpgradePage && number == reg::kUpgradeReset) firmwareWords_.clear();
    if (page == reg::kUpgradePage && number == reg::kFirmwareWord) firmwareWords_.push_back(value);
    Upgrade command = Upgrade::kNone;
    // A command only counts when the profile has no guard word or the guard register already holds
    // it.
    if (page == reg::kMainPage && number == reg::kCommand &&
        (!profile_.guardWord || registers_.Get(reg::kMainPage, reg::kGuard) == *profile_.guardWord)) {
        if (value == reg::kFirmwareBurn) command = Upgrade::kFirmware;
        if (value == reg::kHardwareBurn) command = Upgrade::kHardware;
    }
    // The register is stored in every case, commands included.
    registers_.Set(page, number, value);
    return command;
}

void Camera::RunCommand(Upgrade upgrade, Clock::time_point now) {
    quiet_ = true;
    comeback_ = upgrade;
    quietUntil_.reset();
    // A camera that does not come back stays quiet until Revive.
    if (profile_.comesBack) {
        const unsigned ms = upgrade == Upgrade::kFirmware ? profile_.firmwareQuietMs : profile_.hardwareQuietMs;
        quietUntil_ = now + std::chrono::milliseconds(ms);
    }
    AbandonTransfers(now);
    // Datagrams still waiting to go out are dropped.
    delayed_.clear();
}

void Camera::ComeBack() {
    quiet_ = false;
    quietUntil_.reset();
    if (comeback_ == Upgrade::kNone) return;
    // An upgrade needs something to burn: the word stream for firmware, the "j_set" upload for hardware.
    const bool firmware = comeback_ == Upgrade::kFirmware;
    const bool received = firmware ? !firmwareWords_.empty() : !hardwareUpload_.empty();
    const bool success = profile_.upgradeSucceeds && received;
    // A successful firmware burn sets the version to firmwareAfter, or to one above the current
    // value when that is 0; a hardware burn does the same for both the processor and network
    // versions.
    if (success && firmware) {
        const uint16_t current = registers_.Get(reg::kMainPage, reg::kFirmware);
        registers_.Set(reg::kMainPage, reg::kFirmware,
                       profile_.firmwareAfter != 0 ? profile_.firmwareAfter : static_cast<uint16_t>(current + 1));
    } else if (success) {
        const uint16_t proc = registers_.Get(reg::kMainPage, reg::kProcVersion);
        const uint16_t net = registers_.Get(reg::kMainPage, reg::kNetVersion);
        registers_.Set(reg::kMainPage, reg::kProcVersion,
                       profile_.procAfter != 0 ? profile_.procAfter : static_cast<uint16_t>(proc + 1));
        registers_.Set(reg::kMainPage, reg::kNetVersion,
                       profile_.netAfter != 0 ? profile_.netAfter : static_cast<uint16_t>(net + 1));
    }
    const uint16_t result = registers_.Get(reg::kMainPage, reg::kResult);
    // Bit 0 of the result register records success or failure; the other bits keep their values.
    registers_.Set(reg::kMainPage, reg::kResult, static_cast<uint16_t>(success ? result | 1 : result & ~1));
    // The binary page returns to 0, as after a restart.
    binaryPage_ = 0;
    resetPending_ = true;  // a restarted camera reports the reset in its next picture
    comeback_ = Upgrade::kNone;
}

}  // namespace tessaru::camsim

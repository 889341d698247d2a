// Picture requests: the request names, the transfer events, the trailer and the completion of JPEG and H.264 data.
#include "camera/Tolvikpicture.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "camera/Tolvikexception.h"
#include "camera/Tolvikh264.h"
#include "camera/Tolvikjpegheader.h"
#include "foundation/Gutil.h"
#include "network/Gidbase.h"

namespace {

// These are the only kind codes ImageDefault accepts; any other char raises ETLParameterUnknown.
constexpr char kJpeg = 0;
constexpr char kH264 = 1;
// These are request bases: BuildRequest appends '?' to the base and, for H.264, adds its
// parameters.
constexpr const char* kJpegRequest = "image";
constexpr const char* kH264Request = "h264";

// The camera's JPEG data begin with the scan header's last two bytes, which the rebuilt header overwrites.
constexpr unsigned kJpegFrameBase = TolvikJpegHeader::kHeaderSize - 2;
// H.264 data start after the room left for the frame prefix, so CompleteH264 can write the prefix
// just before the frame without moving the frame.
constexpr unsigned kH264FrameBase = kH264PrefixRoom;
// This is the code under which BuildRequest stores the client's quality level and requests the
// matching header.
constexpr IMAGE_RESOLUTION kCameraLevelCode = static_cast<IMAGE_RESOLUTION>(4);  // the camera's own level

// This bounds the number of waiting datagrams OnTransferBegin discards, so the drain ends even if
// datagrams keep arriving.
constexpr int kMaxStaleDatagrams = 64;

// Firmware from which a trailer is read at all, and from which its bytes 80 to 89 are.
constexpr unsigned kTrailerFirmware = 40820;
constexpr unsigned kTrailerRectangleFirmware = 61315;

// Trailer layout.
constexpr size_t kResetFlagMinBytes = 2;
constexpr size_t kResetByte = 0;
constexpr uint8_t kResetBit = 0x01;
constexpr size_t kInfoOffset = 6;
constexpr size_t kSensorByte = 12;
constexpr uint8_t kSensorIndexBits = 0x03;
constexpr uint8_t kTrailerFlagBit = 0x08;
constexpr size_t kFourSensorLevelByte = 13;
constexpr size_t kFourSensorRectangle = 14;
constexpr size_t kResolutionByte = 80;
constexpr uint8_t kFullResolutionBit = 0x04;
constexpr size_t kLevelByte = 81;
constexpr size_t kRectangle = 82;
constexpr size_t kRectangleBytes = 8;
// These are the H.264 trailer lengths. The last byte of each (index 88 or 92) is the I-frame byte
// that ProcessPackets reads.
constexpr size_t kShortH264Trailer = 89;
constexpr size_t kLongH264Trailer = 93;

// A 5800 that reports width 0 shows its whole 2048-pixel sensor row.
constexpr unsigned kZeroWidthModel = 5800;
constexpr int kZeroWidthMeans = 2048;

bool IsFourSensorModel(unsigned model) { return IsOneOf(model, {9680, 9685, 9460, 9465}); }

// The four-sensor H.264 models lay out a shorter trailer.
bool HasShortTrailer(unsigned model) { return IsOneOf(model, {9685, 9465}); }

// This gives 89 bytes for the two short-trailer models and 93 for every other model.
// ProcessPackets enforces the minimum only for H.264.
size_t H264TrailerLength(unsigned model) { return HasShortTrailer(model) ? kShortH264Trailer : kLongH264Trailer; }

struct Size {
    int width;
    int height;
};

// The received trailer; every field read is checked against what arrived.
class Trailer {
public:
    explicit Trailer(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

    size_t Length() const { return bytes_.size(); }
    // The test is offset + count <= size. For example, with 90 bytes, Holds(82, 8) is true because
    // the read ends at 90, and Holds(89, 2) is false.
    bool Holds(size_t offset, size_t count) const { return offset + count <= bytes_.size(); }
    uint8_t Byte(size_t offset) const {
        Require(offset, 1);
        return bytes_[offset];
    }
    const uint8_t* At(size_t offset, size_t count) const {
        Require(offset, count);
        return bytes_.data() + offset;
    }
    // x0, y0, x1, y1, big-endian: the size is (x1 - x0) x (y1 - y0).
    Size Rectangle(size_t offset) const {
        // Each word is two bytes, high byte first, promoted to int: bytes 0x01 0x00 give 256. An
        // x1 below x0 yields a negative width rather than wrapping.
        const uint8_t* r = At(offset, kRectangleBytes);
        const auto word = [r](size_t i) { return r[i] << 8 | r[i + 1]; };
        return {word(4) - word(0), word(6) - word(2)};
    }

private:
    // Every read goes through this check, so a truncated trailer raises ETLException instead of
    // reading past the vector.
    void Require(size_t offset, size_t count) const {
        if (!Holds(offset, count)) throw ETLException("picture trailer is too short");
    }

    std::vector<uint8_t> bytes_;
};

// A clear 0x04 bit means half resolution, so 1280 x 960 becomes 640 x 480. Integer division drops
// an odd pixel, so 641 becomes 320.
Size HalvedUnlessFull(Size size, uint8_t resolutionByte) {
    if ((resolutionByte & kFullResolutionBit) == 0) return {size.width / 2, size.height / 2};
    return size;
}

// A level the firmware lacks has no scale: the current header stays rather than one that quantises by zero.
void HeaderFromTrailer(TolvikQuality& quality, Size size, int level) {
    if (quality.HasLevel(level)) quality.Header(size.width, size.height, level);
}

// A '&' is added only when the name is non-empty and does not end in '?'. For example, "h264?"
// becomes "h264?ssn=1", then "h264?ssn=1&iframe=0".
void AddUrlParameter(GString& name, const char* key, int value) {
    if (!name.empty() && name.back() != '?') name += "&";
    name += key;
    name += "=";
    name += IntToString(value);
}

}  // namespace

// What the picture download left, taken before a reset's re-identification runs transfers of its own.
struct TolvikClient::Arrival {
    unsigned model;
    unsigned version;
    unsigned block;
    unsigned start;  // stream offset of the trailer
    Trailer trailer;
};

// transferMs starts from the pool's timeout; SetTransferTimeout can change it later. The packet
// exists from construction, so GetPacket can dereference it before any transfer.
TolvikClient::TolvikClient(int context, const TolvikTransferFactory& factory)
    : TolvikCalculate(context, factory), transferMs(pool->GetTimeout()), packet(std::make_unique<Packet>()) {}

TolvikClient::~TolvikClient() = default;

bool TolvikClient::SupportsH264(unsigned model) { return IsOneOf(model, {4705, 6205, 5805, 5835, 7305, 9685, 9465}); }

void TolvikClient::SetMemberTimeout(unsigned ms) { pool->CurrentMember()->SetReceiveTimeout(ms); }

// This runs before each transfer. It clears the recorded short block and aligns the member's block
// size with the client's. It then drains with a zero timeout, so datagrams left from an earlier
// transfer are not taken as this one's blocks. The full transfer time is restored afterwards.
void TolvikClient::OnTransferBegin(bool) {
    packet->Reset();
    TolvikTransfer& member = *pool->CurrentMember();
    if (member.GetBlockSize() != blockSize) member.SetBlockSize(blockSize);
    member.SetReceiveTimeout(0);
    for (int i = 0; i < kMaxStaleDatagrams && member.DropWaitingDatagram(); ++i) {
    }
    member.SetReceiveTimeout(transferMs);
}

void TolvikClient::OnTransferConnected(bool) {}

// The timeout is set only when block 3 arrives and stays until OnTransferEnd restores it. For
// example, transferMs 3000 with 3 retries gives each later wait 1000 ms. Only a block shorter than
// the block size is recorded, so the packet names the last short block.
void TolvikClient::OnTransferWork(bool, int block, unsigned bytes) {
    // The client re-sends its acknowledgement after each expired wait: the retries share the transfer time.
    if (block == 3 && pool->GetRetries() != 0) SetMemberTimeout(transferMs / pool->GetRetries());
    if (bytes < pool->CurrentMember()->GetBlockSize()) *packet = Packet(block, bytes);
}

void TolvikClient::OnTransferEnd(bool) { SetMemberTimeout(transferMs); }

void TolvikClient::OnCameraReset() {
    // What a camera needs after a reset: on page 3, register 16 written back as it reads and 14 cleared, or on the
    // four-sensor models 85 cleared.
    constexpr int kResetPage = 3;
    constexpr unsigned char kRewrittenRegister = 16;
    constexpr unsigned char kClearedRegister = 14;
    constexpr unsigned char kFourSensorClearedRegister = 85;
    // Identification runs first, so multisensor reflects the camera as it is after the reset.
    IdentifyCamera();
    SetPage(kResetPage);
    if (camera->multisensor) {
        SetRegister(kFourSensorClearedRegister, 0);
    } else {
        SetRegister(kRewrittenRegister, static_cast<unsigned>(GetRegister(kRewrittenRegister)));
        SetRegister(kClearedRegister, 0);
    }
}

// All refusals happen before a request is built or sent, so a refused call leaves the stream and
// the request name untouched. Models 5830 and 5835 are refused for either kind.
void TolvikClient::ImageDefault(char kind, int sensor, int* iframe) {
    if (IsOneOf(camera->model, {5830, 5835})) throw ETLNotSupported("KX5830 do not support ImageDefault");
    if (kind != kJpeg && kind != kH264) throw ETLParameterUnknown("kind of picture unknown");
    if (kind == kH264 && !SupportsH264(camera->model)) throw ETLException("this camera model do not support H.264");
    if (imageStream == nullptr) throw ETLException("no image stream");
    // BuildRequest sizes the stream and seeks to the frame base before the transfer.
    // ProcessPackets then works on the packet and the stream as the transfer left them.
    BuildRequest(kind, sensor, iframe);
    pool->Get(requestName, imageStream);
    ProcessPackets(kind, iframe);
}

void TolvikClient::BuildRequest(char kind, int sensor, const int* iframe) {
    // The information bytes are zeroed, so a picture whose trailer lacks them reports zeros
    // instead of the previous picture's bytes.
    std::fill(std::begin(infoBytes), std::end(infoBytes), 0);
    if (!camera->multisensor) {
        // Resolution 0 keeps the full size. Resolution 1 halves both dimensions, so 640 x 480 asks
        // for a 320 x 240 header. Any other value raises ETLCameraUnknown. Multisensor cameras
        // skip this and take their header from the trailer.
        int divisor = 1;
        if (resolution == 1)
            divisor = 2;
        else if (resolution != 0)
            throw ETLCameraUnknown("cpRESOLUTION is unknown");
        jpegQuality->SetQuality(kCameraLevelCode, quality);
        GetModel();
        jpegQuality->HeaderForResolution(imageWidth / divisor, imageHeight / divisor, kCameraLevelCode);
    }
    GStream& stream = *imageStream;
    // The stream starts at header size, so the frame base lies inside it. The bytes before the
    // base stay free for the JPEG header or the H.264 prefix.
    stream.SetSize(TolvikJpegHeader::kHeaderSize);
    frameBase = static_cast<int>(kind == kH264 ? kH264FrameBase : kJpegFrameBase);
    stream.Seek(static_cast<unsigned>(frameBase));

    requestBase = kind == kH264 ? kH264Request : kJpegRequest;
    requestName = requestBase + "?";
    if (kind == kH264) {
        AddUrlParameter(requestName, "ssn", sensor + 1);
        AddUrlParameter(requestName, "iframe", iframe != nullptr && *iframe > 0 ? 1 : 0);
        // H.264 requests separate their parameters with ';' and end with one. For example, sensor
        // 0 without an I-frame request gives "h264?ssn=1;iframe=0;".
        std::replace(requestName.begin(), requestName.end(), '&', ';');
        requestName += ";";
    }
}

void TolvikClient::ProcessPackets(char kind, int* iframe) {
    const unsigned model = GetModel();
    const size_t minimum = H264TrailerLength(model);
    // This check comes before the block test, so a missing short block (size 0) refuses H.264 even
    // when no block was recorded.
    if (kind == kH264 && packet->GetSize() < minimum) throw ETLException("last packet is too short!");
    // When no short block was recorded, the stream is left exactly as the transfer wrote it.
    if (packet->GetBlock() <= 0) return;

    GStream& stream = *imageStream;
    const auto block = static_cast<unsigned>(packet->GetBlock());
    // This is the short block's offset: the frame base plus the full blocks before it. For
    // example, base 1000, block 3 and block size 512 give 1000 + 2 * 512 = 2024. The sum is
    // computed in 64 bits, so the bounds check below cannot wrap.
    const uint64_t start =
        uint64_t{static_cast<unsigned>(frameBase)} + uint64_t{block - 1} * pool->CurrentMember()->GetBlockSize();
    if (start + packet->GetSize() > stream.Size()) throw ETLException("picture trailer lies outside the received data");
    const auto* data = reinterpret_cast<const uint8_t*>(stream.Data());
    // The trailer is copied out because later steps resize the stream and OnCameraReset may run
    // transfers of its own.
    Arrival arrival{model, GetVersion(), block, static_cast<unsigned>(start),
                    Trailer(std::vector<uint8_t>(data + start, data + start + packet->GetSize()))};
    // This cuts anything past the trailer, so the stream ends at the trailer's last byte.
    stream.SetSize(arrival.start + static_cast<unsigned>(arrival.trailer.Length()));

    bool isIframe = false;
    if (kind == kH264) {
        // The byte is read as signed: 0x80 or above gives a negative *iframe, yet it still counts
        // as an I-frame because it is nonzero.
        const auto byte = static_cast<int8_t>(arrival.trailer.Byte(minimum - 1));
        isIframe = byte != 0;
        if (iframe != nullptr) *iframe = byte;
    }
    // Below this firmware there is no reset check, the information bytes stay zero, and the header
    // stays as BuildRequest chose it.
    if (arrival.version >= kTrailerFirmware) ParseTrailer(arrival);

    // Fewer than two blocks hold no picture, only its trailer: nothing to complete, nothing to refuse.
    if (arrival.block < 2)
        stream.SetSize(0);
    else if (kind == kH264)
        CompleteH264(arrival, isIframe);
    else
        CompleteJpeg(arrival);
}

// Fields are read only where the trailer holds them, so a short trailer skips the rectangle
// instead of failing.
void TolvikClient::ParseTrailer(const Arrival& arrival) {
    const Trailer& t = arrival.trailer;
    // The reset check needs at least two bytes and reads only the low bit of byte 0.
    if (t.Length() >= kResetFlagMinBytes && (t.Byte(kResetByte) & kResetBit) != 0) OnCameraReset();
    if (t.Holds(kInfoOffset, kInfoBytes)) std::memcpy(infoBytes, t.At(kInfoOffset, kInfoBytes), kInfoBytes);

    // The layout is the sending camera's, whatever a re-identification found meanwhile.
    if (IsFourSensorModel(arrival.model)) {
        if (t.Holds(kSensorByte, 1)) {
            sensorIndex = t.Byte(kSensorByte) & kSensorIndexBits;
            trailerFlag = t.Byte(kSensorByte) & kTrailerFlagBit;
        }
        if (t.Holds(kFourSensorRectangle, kRectangleBytes))
            HeaderFromTrailer(*jpegQuality, t.Rectangle(kFourSensorRectangle), t.Byte(kFourSensorLevelByte));
    } else if (arrival.version >= kTrailerRectangleFirmware && t.Holds(kRectangle, kRectangleBytes)) {
        Size size = t.Rectangle(kRectangle);
        if (size.width == 0 && arrival.model == kZeroWidthModel) size.width = kZeroWidthMeans;
        HeaderFromTrailer(*jpegQuality, HalvedUnlessFull(size, t.Byte(kResolutionByte)), t.Byte(kLevelByte));
    }
}

// Only an I-frame carries a size, taken from the sending model's trailer layout. Other frames pass
// 0 x 0 to the prefix builder.
void TolvikClient::CompleteH264(const Arrival& arrival, bool iframe) {
    GStream& stream = *imageStream;
    const auto base = static_cast<unsigned>(frameBase);
    Size size{0, 0};
    if (iframe) {
        size = HasShortTrailer(arrival.model)
                   ? arrival.trailer.Rectangle(kFourSensorRectangle)
                   : HalvedUnlessFull(arrival.trailer.Rectangle(kRectangle), arrival.trailer.Byte(kResolutionByte));
    }
    const auto* data = reinterpret_cast<const uint8_t*>(stream.Data());
    // This tells H264FramePrefix whether the frame already opens with two zero bytes. Fewer than
    // two bytes after the base count as no.
    const bool zeroPair = stream.Size() >= base + 2 && data[base] == 0 && data[base + 1] == 0;
    const std::vector<uint8_t> prefix = H264FramePrefix(iframe, size.width, size.height, zeroPair);
    // The prefix must fit in the room before the frame base; otherwise base minus its size below
    // would wrap the unsigned offset.
    if (prefix.size() > base) throw ETLException("H.264 prefix does not fit before the frame");

    // Zero bytes just before the trailer are trimmed, never back past the frame base. The access
    // unit delimiter is then written at the new end, over the trailer.
    unsigned end = arrival.start;
    while (end > base && data[end - 1] == 0) --end;
    stream.SetSize(end);
    stream.Seek(end);
    stream.Write(reinterpret_cast<const char*>(kH264AccessUnitDelimiter), sizeof kH264AccessUnitDelimiter);
    const unsigned first = base - static_cast<unsigned>(prefix.size());
    stream.Seek(first);
    stream.Write(reinterpret_cast<const char*>(prefix.data()), static_cast<unsigned>(prefix.size()));
    // The stream is left positioned at the prefix, where the completed frame begins.
    stream.Seek(first);
}

// This drops the trailer and writes the current header from offset 0, covering the two bytes
// before the frame base. It then hands StoreChecksum the whole stream together with the trailer's
// offset.
void TolvikClient::CompleteJpeg(const Arrival& arrival) {
    GStream& stream = *imageStream;
    stream.SetSize(arrival.start);
    stream.Seek(0);
    jpegQuality->WriteHeader(stream);
    stream.Seek(0);
    TolvikJpegHeader::StoreChecksum(std::span<uint8_t>(reinterpret_cast<uint8_t*>(stream.Data()), stream.Size()),
                                    arrival.start);
}

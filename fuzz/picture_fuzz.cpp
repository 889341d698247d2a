// Picture completion: after an identification answered by a simulated camera's registers, one JPEG image or H.264
// frame whose download (the picture, its trailer last) is the input's rest. A picture kept is the camera's data
// whole and in place: a JPEG behind the rebuilt header, an H.264 frame between its prefix and the delimiter; a
// download of fewer than two blocks leaves nothing; anything refused is one of the program's own errors.
// Input: model, firmware mark, flags (bit 0 H.264, 1 asks an I-frame, 2 large blocks, 3 half resolution, 4-5 sensor,
// 6 the camera acknowledges the block size one above the next word, modulo 65532, 7 the camera reports the model of
// the byte after the quality level once it has sent the picture), that word, the quality level, that model, then the
// download.
#include <algorithm>
#include <string>

#include "camera/Tolvikclient.h"
#include "camera/Tolvikh264.h"
#include "camera/Tolvikjpegheader.h"
#include "fuzz/FuzzCamera.h"
#include "fuzz/FuzzSupport.h"

namespace {

namespace camsim = tessaru::camsim;

constexpr uint16_t kUnknownModel = 4755;  // a model number the client does not know
constexpr uint8_t kH264Flag = 0x01;
constexpr uint8_t kIframeFlag = 0x02;
constexpr uint8_t kLargeBlocksFlag = 0x04;
constexpr uint8_t kHalfFlag = 0x08;
constexpr int kSensorShift = 4;
constexpr uint8_t kSensorBits = 0x03;
constexpr uint8_t kAckBlockSizeFlag = 0x40;
constexpr uint8_t kModelChangeFlag = 0x80;
constexpr unsigned kLargestBlock = 65532;
constexpr unsigned kQualityLevels = 26;
constexpr unsigned kH264Base = kH264PrefixRoom;
constexpr char kJpegStart[] = "\xFF\xD8";
// The parameter sets begin with the short start code, the slice's NAL header with the long one.
constexpr char kShortStartCode[] = {0, 0, 1};
constexpr char kLongStartCode[] = {0, 0, 0, 1};
// The H.264 trailer's length, whose last byte tells an I-frame: shorter on two four-sensor models.
constexpr size_t kShortH264Trailer = 89;
constexpr size_t kLongH264Trailer = 93;

struct Request {
    bool h264;
    int sensor;
    int iframe;
};

std::string Contents(GMemoryStream& stream, unsigned from) {
    return from >= stream.Size() ? std::string() : std::string(stream.Data() + from, stream.Size() - from);
}

void ExpectJpeg(GMemoryStream& stream, const std::string& data) {
    // The camera's first two bytes fall on the header's last two.
    const std::string behindHeader = data.substr(std::min<size_t>(2, data.size()));
    fuzz::Check(stream.Size() == TolvikJpegHeader::kHeaderSize + behindHeader.size(), "the JPEG ends with the data");
    fuzz::Check(stream.Position() == 0, "the JPEG starts at the stream's start");
    fuzz::Check(Contents(stream, 0).compare(0, 2, kJpegStart) == 0, "the JPEG starts with its header");
    fuzz::Check(Contents(stream, TolvikJpegHeader::kHeaderSize) == behindHeader,
                "the data follow the header unchanged");
}

void ExpectH264(GMemoryStream& stream, std::string data) {
    data.erase(data.find_last_not_of('\0') + 1);  // a frame loses its trailing zero bytes
    const std::string delimiter(std::begin(kH264AccessUnitDelimiter), std::end(kH264AccessUnitDelimiter));
    fuzz::Check(Contents(stream, kH264Base) == data + delimiter, "the frame's data end in the delimiter");
    fuzz::Check(stream.Position() <= kH264Base, "the prefix lies before the frame");
    const std::string prefix = Contents(stream, stream.Position()).substr(0, kH264Base - stream.Position());
    fuzz::Check(
        prefix.empty() || prefix.compare(0, 3, kShortStartCode, 3) == 0 || prefix.compare(0, 4, kLongStartCode, 4) == 0,
        "the prefix begins with a start code");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallStreamCallbacks();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<uint16_t> models = [] {
        std::vector<uint16_t> all = camsim::ModelNumbers();
        all.push_back(kUnknownModel);
        return all;
    }();
    static const std::vector<uint16_t> marks = camsim::firmware::Marks();

    fuzz::Input input(data, size);
    const uint16_t model = models[input.Byte() % models.size()];
    camsim::Profile profile = camsim::Profile::For(model, marks[input.Byte() % marks.size()]);
    const uint8_t flags = input.Byte();
    const uint16_t ackWord = input.Word();
    profile.quality = static_cast<uint16_t>(input.Byte() % kQualityLevels);
    profile.largeBlocks = flags & kLargeBlocksFlag;
    profile.resolution = flags & kHalfFlag ? 1 : 0;
    camsim::Profile later = profile;
    later.model = models[input.Byte() % models.size()];
    const std::string download = input.Rest();
    Request request{(flags & kH264Flag) != 0, flags >> kSensorShift & kSensorBits, flags & kIframeFlag ? 1 : 0};

    fuzz::FuzzCamera camera(profile);
    TolvikClient client(1, camera.Factory());
    GMemoryStream stream;
    client.SetImageStream(&stream);
    try {
        client.IdentifyCamera();
    } catch (const GException&) {
        return 0;  // a camera that cannot be identified gets no picture request
    }
    if (flags & kAckBlockSizeFlag) camera.ackBlockSize = 1 + ackWord % kLargestBlock;
    camera.script = [&](const std::string& name) -> std::optional<std::string> {
        if (name.rfind("image?", 0) != 0 && name.rfind("h264?", 0) != 0) return std::nullopt;
        // A reset the trailer reports then finds the camera changed.
        if (flags & kModelChangeFlag) camera.registers = camsim::Registers(later);
        return download;
    };
    // What the picture is sent with: the identified model's trailer, in blocks of the acknowledged size.
    const unsigned sender = client.GetModel();
    const unsigned blockSize = camera.ackBlockSize != 0 ? camera.ackBlockSize : client.GetBlockSize();
    try {
        client.ImageDefault(request.h264 ? 1 : 0, request.sensor, &request.iframe);
    } catch (const GException&) {
        return 0;
    }

    const size_t pictureBytes = download.size() / blockSize * blockSize;  // the trailer is the short block after them
    if (request.h264) {
        const size_t trailerLength = sender == 9685 || sender == 9465 ? kShortH264Trailer : kLongH264Trailer;
        const auto iframeByte = static_cast<int8_t>(download.at(pictureBytes + trailerLength - 1));
        fuzz::Check(request.iframe == iframeByte, "the frame's I-frame byte is the trailer's");
    }
    if (pictureBytes == 0) {
        fuzz::Check(stream.Size() == 0, "a download of one block leaves nothing");
    } else if (request.h264) {
        ExpectH264(stream, download.substr(0, pictureBytes));
    } else {
        ExpectJpeg(stream, download.substr(0, pictureBytes));
    }
    return 0;
}

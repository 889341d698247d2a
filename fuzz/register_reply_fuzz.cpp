// The camera client's register replies, both forms, from a camera that answers each read with the next reply of the
// input and acknowledges any block size: a read gives the reply's first two bytes, high first, exactly when the reply
// holds two bytes and fits one block; a text write refuses a reply only when it is longer than one block; an
// identification fed such replies ends or raises one of the program's own errors.
// Input: a flag byte (bit 0: the camera acknowledges the block size one above the next word, taken modulo 65532), then
// replies, each led by its length in two bytes, high first.
#include <deque>
#include <optional>
#include <string>

#include "camera/Tolvikclient.h"
#include "fuzz/FuzzCamera.h"
#include "fuzz/FuzzSupport.h"
#include "network/Gidbase.h"

namespace {

constexpr uint8_t kAckBlockSizeFlag = 0x01;
constexpr unsigned kLargestBlock = 65532;
constexpr unsigned char kModelRegister = 122;
constexpr unsigned char kVersionRegister = 123;
constexpr unsigned char kWrittenRegister = 16;
constexpr int kSettingsPage = 3;

class Session {
public:
    explicit Session(fuzz::Input& input) : camera_(tessaru::camsim::Profile::For(5800)) {
        if (input.Byte() & kAckBlockSizeFlag) camera_.ackBlockSize = 1 + input.Word() % kLargestBlock;
        while (!input.AtEnd()) replies_.push_back(input.Take(input.Word()));
        camera_.script = [this](const std::string&) -> std::optional<std::string> {
            if (replies_.empty()) return std::nullopt;
            std::string reply = std::move(replies_.front());
            replies_.pop_front();
            return reply;
        };
    }

    void Run() {
        // The binary form of a client that has not identified its camera yet.
        ExpectRead(kModelRegister);
        client_.SetRegister(kWrittenRegister, 0x1234);
        client_.SetPage(kSettingsPage);
        ExpectRead(kVersionRegister);
        try {
            client_.IdentifyCamera();
        } catch (const GException&) {
            // a refusal of the camera's answers; the client stays in the text form
        }
        fuzz::Check(!client_.UsesBinaryRegisters(), "identification leaves the text form");
        client_.SetPage(kSettingsPage);
        ExpectRead(kModelRegister);
        ExpectTextWrite(kWrittenRegister, 7);
        ExpectRead(kVersionRegister);
    }

private:
    unsigned BlockSize() const { return camera_.ackBlockSize != 0 ? camera_.ackBlockSize : client_.GetBlockSize(); }

    void ExpectRead(unsigned char reg) {
        std::optional<int> value;
        try {
            value = client_.GetRegister(reg);
        } catch (const GIdException&) {
        }
        const std::string& reply = camera_.lastAnswer;
        const bool readable = reply.size() >= 2 && reply.size() <= BlockSize();
        if (value.has_value() != readable) fuzz::Broken("a read succeeds exactly for a two-byte reply in one block");
        const auto byte = [&](size_t i) { return static_cast<uint8_t>(reply[i]); };
        if (value) fuzz::Check(*value == (byte(0) << 8 | byte(1)), "a read gives the first two bytes, high first");
    }

    void ExpectTextWrite(unsigned char reg, unsigned value) {
        bool refused = false;
        try {
            client_.SetRegister(reg, value);
        } catch (const GIdException&) {
            refused = true;
        }
        fuzz::Check(refused == (camera_.lastAnswer.size() > BlockSize()), "a write refuses a reply of two blocks");
    }

    fuzz::FuzzCamera camera_;
    TolvikClient client_{1, camera_.Factory()};
    std::deque<std::string> replies_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallStreamCallbacks();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input input(data, size);
    Session(input).Run();
    return 0;
}

// TolvikClient: the camera client the program uses; fetches JPEG images and H.264 frames and completes them.
#pragma once

#include <cstdint>
#include <memory>

#include "camera/Tolvikcalculate.h"
#include "foundation/Gmemorystream.h"
#include "foundation/Gstring.h"

class TolvikClient : public TolvikCalculate {
public:
    // The last DATA block shorter than the block size: the picture's trailer.
    class Packet {
    public:
        explicit Packet(int block = 0, unsigned size = 0) : block(block), size(size) {}
        int GetBlock() const { return block; }
        unsigned GetSize() const { return size; }
        void Reset() { *this = Packet(); }

    private:
        int block;
        unsigned size;
    };

    static constexpr int kInfoBytes = 6;

    explicit TolvikClient(int context, const TolvikTransferFactory& factory = {});
    ~TolvikClient() override;

    // ---- picture requests (pictures) ----
    // Drains stale datagrams from the member and gives it the whole transfer time per wait.
    void OnTransferBegin(bool upload) override;
    void OnTransferConnected(bool upload) override;
    // From block 3 on a wait gets the transfer time divided by the retries; records the short block.
    void OnTransferWork(bool upload, int block, unsigned bytes) override;
    void OnTransferEnd(bool upload) override;
    // A trailer reported a reset: identifies the camera again and restores its picture registers.
    virtual void OnCameraReset();

    // The stream every later picture fills; not owned.
    void SetImageStream(GStream* stream) { imageStream = stream; }
    void SetTransferTimeout(unsigned ms) { transferMs = ms; }
    unsigned GetTransferTimeout() const { return transferMs; }

    // Fetches one picture into the image stream: kind 0 a JPEG image (complete from offset 0), kind 1 an H.264
    // frame of the sensor (from the stream's position); *iframe > 0 asks for an I-frame and, for H.264, receives
    // the frame's I-frame byte.
    void ImageDefault(char kind, int sensor, int* iframe);
    // The six information bytes of the last trailer (the camera's MAC address).
    const uint8_t* GetImageInfoBytes() const { return infoBytes; }
    const GString& GetRequestName() const { return requestName; }
    int GetFrameBase() const { return frameBase; }
    const Packet& GetPacket() const { return *packet; }

    static bool SupportsH264(unsigned model);
    // ---- end of picture requests ----

private:
    // ---- picture requests (pictures) ----
    struct Arrival;
    void BuildRequest(char kind, int sensor, const int* iframe);
    void ProcessPackets(char kind, int* iframe);
    void ParseTrailer(const Arrival& arrival);
    void CompleteH264(const Arrival& arrival, bool iframe);
    void CompleteJpeg(const Arrival& arrival);
    void SetMemberTimeout(unsigned ms);

    GStream* imageStream = nullptr;
    int frameBase = 0;
    unsigned transferMs;
    std::unique_ptr<Packet> packet;
    uint8_t infoBytes[kInfoBytes] = {};
    GString requestName;
    // ---- end of picture requests ----
};

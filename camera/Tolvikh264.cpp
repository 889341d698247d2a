// Parameter sets of the cameras' H.264 frames: baseline profile, level 3.2, one reference frame, no cropping.
#include "camera/Tolvikh264.h"

#include <array>
#include <string>

#include "camera/Tolvikexception.h"

namespace {

// Written in 24 bits, 1 gives the bytes 00 00 01 that open each parameter set.
constexpr unsigned kStartCode = 1;  // 00 00 01 in 24 bits
constexpr unsigned kSpsNalHeader = 0x67;
constexpr unsigned kPpsNalHeader = 0x68;
constexpr unsigned kIdrSliceNalHeader = 0x65;
constexpr unsigned kSliceNalHeader = 0x41;
constexpr unsigned kProfileBaseline = 66;
constexpr unsigned kLevel32 = 32;
constexpr int kMacroblock = 16;

// Bit lengths of the byte values, with 1 for 0.
constexpr std::array<std::uint8_t, 256> MakeBitLengths() {
    std::array<std::uint8_t, 256> t{};
    // Zero gets length 1, so BitLength(0) is 1; every other entry counts shifts until the value
    // empties, so 5 (101) gives 3.
    t[0] = 1;
    for (int v = 1; v < 256; ++v) {
        int n = 0;
        for (int x = v; x != 0; x >>= 1) ++n;
        t[v] = static_cast<std::uint8_t>(n);
    }
    return t;
}
constexpr std::array<std::uint8_t, 256> kBitLengths = MakeBitLengths();

// Drops whole zero bytes from the top, then adds 8 per remaining lower byte to the table length of
// the highest byte. For 0x1234 one lower byte remains and 0x12 has length 5, giving 13.
int BitLength(std::uint32_t b) {
    int lowerBytes = 3;
    while (lowerBytes > 0 && (b >> (8 * lowerBytes)) == 0) --lowerBytes;
    return kBitLengths[(b >> (8 * lowerBytes)) & 0xFF] + 8 * lowerBytes;
}

// The mask is built only below 32 bits, since shifting 1u by 32 is undefined.
unsigned LowBits(unsigned value, int n) { return n < 32 ? value & ((1u << n) - 1) : value; }

}  // namespace

BitWriter::BitWriter(std::uint8_t* buffer, int capacity) : start(buffer), cursor(buffer), end(buffer + capacity) {}

void BitWriter::Advance() {
    ++cursor;
    free = 8;
}

// Bits enter the current byte from the right as it shifts left, so the most significant come
// first. When they don't fit below free, the top f finish the byte and the rest start the next.
// With free 3 and bits 10110, 101 completes the byte and 10 starts the next, leaving free 6.
void BitWriter::PutBits(int n, unsigned value) {
    if (!GuardAllows() || n <= 0) return;
    value = LowBits(value, n);
    while (n > 0) {
        if (n < free) {
            *cursor = static_cast<std::uint8_t>((*cursor << n) | value);
            free -= n;
            return;
        }
        const int f = free;
        *cursor = static_cast<std::uint8_t>((*cursor << f) | (value >> (n - f)));
        Advance();
        n -= f;
        value = LowBits(value, n);
    }
}

// Exp-Golomb ue(v): v+1 in 2L-1 bits, L its bit length, gives L-1 zeros before its binary form.
// For v 1, b is 2 with L 2, so 010 goes out. Zero is the single bit 1, with its own end check.
void BitWriter::PutUE(unsigned v) {
    if (v == 0) {
        if (cursor >= end) return;
        *cursor = static_cast<std::uint8_t>((*cursor << 1) | 1);
        if (--free == 0) Advance();
        return;
    }
    const std::uint32_t b = v + 1;
    PutBits(2 * BitLength(b) - 1, b);
}

// A 1 stop bit, then zeros up to the byte boundary, none if the stop bit ended a byte.
void BitWriter::PutTrailingBits() {
    PutUE(0);
    if (free == 8 || cursor >= end) return;
    if (GuardAllows()) {
        PutBits(free, 0);
    } else {
        *cursor = static_cast<std::uint8_t>(*cursor << free);
        Advance();
    }
}

// Writes an SPS then a PPS and returns w.Written(); flag true writes 0 for the deblocking control
// flag.
int BuildH264Headers(int width, int height, bool flag, std::uint8_t* buffer, int capacity) {
    // Below one macroblock the coded size would wrap to a huge number; above 16 bits no trailer can report it.
    if (width < kH264MinSize || width > kH264MaxSize || height < kH264MinSize || height > kH264MaxSize)
        throw ETLParameterOutOfRange(
            ("H.264 frame size " + std::to_string(width) + "x" + std::to_string(height) + " is outside 16 to 65535")
                .c_str());
    BitWriter w(buffer, capacity);

    w.PutBits(24, kStartCode);
    w.PutBits(8, kSpsNalHeader);
    w.PutBits(8, kProfileBaseline);
    for (int i = 0; i < 4; ++i) w.PutBits(1, 0);  // constraint_set0..3 flags
    w.PutBits(4, 0);                              // reserved
    w.PutBits(8, kLevel32);
    w.PutUE(0);       // seq_parameter_set_id
    w.PutUE(0);       // log2_max_frame_num_minus4
    w.PutUE(0);       // pic_order_cnt_type
    w.PutUE(1);       // log2_max_pic_order_cnt_lsb_minus4
    w.PutUE(1);       // num_ref_frames
    w.PutBits(1, 0);  // gaps_in_frame_num_value_allowed_flag
    // Sizes are coded as macroblocks minus one, and a remainder below 16 is dropped without
    // cropping: 1920 gives 119, and 1080 gives 66, a coded height of 1072.
    w.PutUE(static_cast<unsigned>(width / kMacroblock - 1));
    w.PutUE(static_cast<unsigned>(height / kMacroblock - 1));
    w.PutBits(1, 1);  // frame_mbs_only_flag
    w.PutBits(1, 1);  // direct_8x8_inference_flag
    w.PutBits(1, 0);  // frame_cropping_flag
    w.PutBits(1, 0);  // vui_parameters_present_flag
    w.PutTrailingBits();

    w.PutBits(24, kStartCode);
    w.PutBits(8, kPpsNalHeader);
    w.PutUE(0);                  // pic_parameter_set_id
    w.PutUE(0);                  // seq_parameter_set_id
    w.PutBits(1, 0);             // entropy_coding_mode_flag
    w.PutBits(1, 0);             // bottom_field_pic_order_in_frame_present_flag
    w.PutUE(0);                  // num_slice_groups_minus1
    w.PutUE(0);                  // num_ref_idx_l0_default_active_minus1
    w.PutUE(0);                  // num_ref_idx_l1_default_active_minus1
    w.PutBits(1, 0);             // weighted_pred_flag
    w.PutBits(2, 0);             // weighted_bipred_idc
    w.PutUE(0);                  // pic_init_qp_minus26, se(0)
    w.PutUE(0);                  // pic_init_qs_minus26, se(0)
    w.PutUE(0);                  // chroma_qp_index_offset, se(0)
    w.PutBits(1, flag ? 0 : 1);  // deblocking_filter_control_present_flag
    w.PutBits(1, 0);             // constrained_intra_pred_flag
    w.PutBits(1, 0);             // redundant_pic_cnt_present_flag
    w.PutTrailingBits();

    return w.Written();
}

// An I-frame gets the parameter sets for its size, built with flag false. Data not already
// beginning with the zero pair gets a four-byte start code and the IDR (0x65) or other (0x41)
// slice header. Other frames whose data begins with the pair get an empty prefix.
std::vector<std::uint8_t> H264FramePrefix(bool iframe, int width, int height, bool dataBeginWithZeroPair) {
    std::vector<std::uint8_t> prefix;
    if (iframe) {
        std::uint8_t sets[kH264PrefixRoom] = {};
        const int n = BuildH264Headers(width, height, false, sets, kH264PrefixRoom);
        prefix.assign(sets, sets + n);
    }
    if (!dataBeginWithZeroPair) {
        prefix.insert(prefix.end(), {0x00, 0x00, 0x00, 0x01});
        prefix.push_back(static_cast<std::uint8_t>(iframe ? kIdrSliceNalHeader : kSliceNalHeader));
    }
    return prefix;
}

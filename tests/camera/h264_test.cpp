// H.264 parameter sets: the known byte strings, the fields read back by an Exp-Golomb reader, the size refusal,
// the writer's end guard and the prefixes put in front of a frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "camera/Tolvikexception.h"
#include "camera/Tolvikh264.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds the parameter sets into a zeroed buffer sized to the prefix room, and keeps only the n
// bytes the builder reports.
Bytes Sets(int width, int height, bool flag = false) {
    std::uint8_t buffer[kH264PrefixRoom] = {};
    const int n = BuildH264Headers(width, height, flag, buffer, kH264PrefixRoom);
    return Bytes(buffer, buffer + n);
}

TEST(H264Sets, KnownSizesGiveTheKnownBytes) {
    struct Case {
        int width, height;
        Bytes bytes;
    };
    // Fixed expected bytes for three sizes. The 640 x 512 sets are one byte shorter, since width
    // code 39 and height code 31 take 11 bits each where 79 and 63 take 13.
    const Case cases[] = {
        {1280, 1024, {0x00, 0x00, 0x01, 0x67, 0x42, 0x00, 0x20, 0xE9, 0x00, 0xA0,
                      0x04, 0x0C, 0x80, 0x00, 0x00, 0x01, 0x68, 0xCE, 0x3C, 0x80}},
        {2592, 1944, {0x00, 0x00, 0x01, 0x67, 0x42, 0x00, 0x20, 0xE9, 0x00, 0x51,
                      0x01, 0xE7, 0x20, 0x00, 0x00, 0x01, 0x68, 0xCE, 0x3C, 0x80}},
        {640,
         512,
         {0x00, 0x00, 0x01, 0x67, 0x42, 0x00, 0x20, 0xE9, 0x01, 0x40, 0x20, 0xC8, 0x00, 0x00, 0x01, 0x68, 0xCE, 0x3C,
          0x80}},
    };
    for (const Case& c : cases) EXPECT_EQ(Sets(c.width, c.height), c.bytes) << c.width << " x " << c.height;
    // The largest allowed size gives 22 bytes, with a 23-bit code for each side.
    EXPECT_EQ(Sets(65535, 65535).size(), 22u);
}

// Reads H.264 RBSP bits back, MSB first.
class BitReader {
public:
    explicit BitReader(const Bytes& b) : bytes(b) {}
    // Reads n bits MSB first from the current bit position, and throws out_of_range rather than
    // read past the last byte.
    unsigned Bits(int n) {
        unsigned v = 0;
        while (n-- > 0) {
            if (pos >= bytes.size() * 8) throw std::out_of_range("read past the end");
            v = v << 1 | ((bytes[pos / 8] >> (7 - pos % 8)) & 1);
            ++pos;
        }
        return v;
    }
    // Counts leading zeros, then reads that many bits. The code "011" has one zero, so the result
    // is 1 + 1 = 2.
    unsigned UE() {
        int zeros = 0;
        while (Bits(1) == 0) ++zeros;
        return (1u << zeros) - 1 + Bits(zeros);
    }
    // Codes 0, 1, 2, 3, 4 map to 0, +1, -1, +2, -2.
    int SE() {
        const unsigned k = UE();
        return k % 2 ? static_cast<int>((k + 1) / 2) : -static_cast<int>(k / 2);
    }
    // rbsp_trailing_bits: a 1, then zeros to the byte boundary.
    bool TrailingBits() {
        if (Bits(1) != 1) return false;
        while (pos % 8)
            if (Bits(1) != 0) return false;
        return true;
    }
    std::size_t BytePos() const { return pos / 8; }

private:
    // Holds a reference, so the vector must outlive the reader.
    const Bytes& bytes;
    std::size_t pos = 0;
};

TEST(H264Sets, FieldsReadBackForEverySize) {
    struct Case {
        int width, height;
        bool flag;
    };
    const Case cases[] = {{16, 16, false},     {17, 31, false},     {640, 480, true},
                          {1280, 1024, false}, {1920, 1080, false}, {2592, 1944, true},
                          {65535, 16, false},  {16, 65535, false},  {65535, 65535, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " flag " << c.flag);
        const Bytes b = Sets(c.width, c.height, c.flag);
        BitReader r(b);
        // The start code 00 00 01 reads as a 24-bit value of 1, followed by the sequence parameter
        // set header byte 0x67.
        EXPECT_EQ(r.Bits(24), 1u);
        EXPECT_EQ(r.Bits(8), 0x67u);
        EXPECT_EQ(r.Bits(8), 66u) << "profile_idc";
        EXPECT_EQ(r.Bits(8), 0u) << "constraint flags and reserved bits";
        EXPECT_EQ(r.Bits(8), 32u) << "level_idc";
        EXPECT_EQ(r.UE(), 0u) << "seq_parameter_set_id";
        EXPECT_EQ(r.UE(), 0u) << "log2_max_frame_num_minus4";
        EXPECT_EQ(r.UE(), 0u) << "pic_order_cnt_type";
        EXPECT_EQ(r.UE(), 1u) << "log2_max_pic_order_cnt_lsb_minus4";
        EXPECT_EQ(r.UE(), 1u) << "num_ref_frames";
        EXPECT_EQ(r.Bits(1), 0u) << "gaps_in_frame_num_value_allowed_flag";
        // Sizes are floored to whole 16-pixel macroblocks. 17 x 31 reads back as 0 and 0, and 1920
        // x 1080 as 119 and 66.
        EXPECT_EQ(r.UE(), static_cast<unsigned>(c.width / 16 - 1)) << "pic_width_in_mbs_minus1";
        EXPECT_EQ(r.UE(), static_cast<unsigned>(c.height / 16 - 1)) << "pic_height_in_map_units_minus1";
        EXPECT_EQ(r.Bits(4), 0b1100u) << "frame_mbs_only, direct_8x8_inference, no cropping, no VUI";
        EXPECT_TRUE(r.TrailingBits());

        EXPECT_EQ(r.Bits(24), 1u);
        EXPECT_EQ(r.Bits(8), 0x68u);
        EXPECT_EQ(r.UE(), 0u) << "pic_parameter_set_id";
        EXPECT_EQ(r.UE(), 0u) << "seq_parameter_set_id";
        EXPECT_EQ(r.Bits(2), 0u) << "CAVLC, no field order flag";
        EXPECT_EQ(r.UE(), 0u) << "num_slice_groups_minus1";
        EXPECT_EQ(r.UE(), 0u) << "num_ref_idx_l0_default_active_minus1";
        EXPECT_EQ(r.UE(), 0u) << "num_ref_idx_l1_default_active_minus1";
        EXPECT_EQ(r.Bits(3), 0u) << "weighted_pred_flag, weighted_bipred_idc";
        EXPECT_EQ(r.SE(), 0) << "pic_init_qp_minus26";
        EXPECT_EQ(r.SE(), 0) << "pic_init_qs_minus26";
        EXPECT_EQ(r.SE(), 0) << "chroma_qp_index_offset";
        // Passing the flag clears the deblocking control bit; without it the bit is set.
        EXPECT_EQ(r.Bits(1), c.flag ? 0u : 1u) << "deblocking_filter_control_present_flag";
        EXPECT_EQ(r.Bits(2), 0u) << "constrained_intra_pred, redundant_pic_cnt_present";
        EXPECT_TRUE(r.TrailingBits());
        // After the picture parameter set's trailing bits, the reader must sit exactly at the end
        // of the bytes.
        EXPECT_EQ(r.BytePos(), b.size()) << "nothing after the picture parameter set";
        EXPECT_LE(b.size(), 22u);
    }
}

TEST(H264Sets, SizeOutside16To65535IsRefusedBeforeWriting) {
    // Each pair has a side below 16, not positive, or above 65535.
    const int sizes[][2] = {{15, 64}, {64, 15}, {0, 0}, {-16, 64}, {64, -1}, {65536, 64}, {64, 65536}, {1 << 30, 64}};
    for (const auto& s : sizes) {
        std::uint8_t buffer[kH264PrefixRoom];
        // Filling with 0xAA makes any byte written before the throw visible.
        std::fill(std::begin(buffer), std::end(buffer), 0xAA);
        EXPECT_THROW(BuildH264Headers(s[0], s[1], false, buffer, kH264PrefixRoom), ETLParameterOutOfRange)
            << s[0] << " x " << s[1];
        for (std::uint8_t b : buffer) ASSERT_EQ(b, 0xAA) << "written before the refusal";
        // The I-frame prefix must refuse the same sizes as the builder.
        EXPECT_THROW(H264FramePrefix(true, s[0], s[1], false), ETLParameterOutOfRange);
    }
}

std::string BitString(const Bytes& b, std::size_t bits) {
    std::string s;
    // Renders the first bits of b as a string of 0 and 1, MSB first.
    for (std::size_t i = 0; i < bits; ++i) s += ((b[i / 8] >> (7 - i % 8)) & 1) ? '1' : '0';
    return s;
}

TEST(H264BitWriter, ExpGolombCodes) {
    struct Case {
        unsigned v;
        const char* bits;
    };
    // For 79, the value 80 has seven bits, so six zeros come first. For 254, the value 255 has
    // eight bits and seven zeros come first.
    const Case cases[] = {{0, "1"}, {1, "010"}, {2, "011"}, {79, "0000001010000"}, {254, "000000011111111"}};
    for (const Case& c : cases) {
        std::uint8_t buffer[16] = {};
        BitWriter w(buffer, sizeof buffer);
        w.PutUE(c.v);
        w.PutTrailingBits();
        const std::string bits(c.bits);
        // The comparison runs one bit past the code, and that bit must be the 1 that starts the
        // trailing bits.
        EXPECT_EQ(BitString(Bytes(buffer, buffer + 16), bits.size() + 1), bits + "1") << c.v;
        // The code plus its trailing bits fits in this many bytes. 79 takes 13 bits and ends in 2
        // bytes; 0 takes 1 bit and ends in 1 byte.
        EXPECT_EQ(w.Written(), static_cast<int>(bits.size() / 8 + 1)) << c.v;
    }
}

TEST(H264BitWriter, GuardStopsPutBitsFourBytesBeforeTheEndButNotUE0) {
    std::uint8_t buffer[8] = {0x11, 0x22, 0x33, 0x44, 0x00, 0x66, 0x77, 0x88};
    BitWriter w(buffer, sizeof buffer);
    // After 32 bits only four bytes remain, so the next PutBits is dropped and Written stays 4.
    w.PutBits(32, 0xDEADBEEF);
    ASSERT_EQ(w.Written(), 4);
    w.PutBits(8, 0xFF);
    EXPECT_EQ(w.Written(), 4);
    EXPECT_EQ(buffer[4], 0x00) << "PutBits wrote inside the last four bytes";
    // Eight PutUE(0) calls write eight 1 bits despite the guard. They fill byte 4 with 0xFF and
    // raise Written to 5, while bytes 5 to 7 stay untouched.
    for (int i = 0; i < 8; ++i) w.PutUE(0);
    EXPECT_EQ(buffer[4], 0xFF);
    EXPECT_EQ(w.Written(), 5);
    EXPECT_EQ((Bytes{buffer[0], buffer[1], buffer[2], buffer[3], buffer[5], buffer[6], buffer[7]}),
              (Bytes{0xDE, 0xAD, 0xBE, 0xEF, 0x66, 0x77, 0x88}));
}

TEST(H264Prefix, FormsByFrameKindAndDataStart) {
    const Bytes sets = Sets(1280, 1024);
    // Returns a copy of a with b appended.
    auto with = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case {
        bool iframe, zeroPair;
        Bytes expected;
    };
    // With the flag set, an I-frame gets only the sets and a P-frame gets nothing. Without it, a
    // four-byte start code follows, with header 0x65 after the sets or 0x41 alone.
    const Case cases[] = {
        {true, true, sets},
        {true, false, with(sets, {0x00, 0x00, 0x00, 0x01, 0x65})},
        {false, false, {0x00, 0x00, 0x00, 0x01, 0x41}},
        {false, true, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(H264FramePrefix(c.iframe, 1280, 1024, c.zeroPair), c.expected) << c.iframe << c.zeroPair;

    EXPECT_LE(H264FramePrefix(true, 65535, 65535, false).size(), static_cast<std::size_t>(kH264PrefixRoom));
    // A P-frame prefix is accepted even with a size of 0 x 0, since no size is checked for it.
    EXPECT_NO_THROW(H264FramePrefix(false, 0, 0, false)) << "a P-frame needs no size";
    EXPECT_EQ(Bytes(std::begin(kH264AccessUnitDelimiter), std::end(kH264AccessUnitDelimiter)),
              (Bytes{0x00, 0x00, 0x01, 0x09, 0x10}));
}

}  // namespace

/*
 * Wraps libjpeg for the tests. It makes a reproducible RGB picture, encodes it the way the cameras
 * do, strips everything before the entropy-coded scan, and decodes a file back to pixels.
 * Quantisation tables are fixed base tables times a scale that depends on firmware and level.
 * Encoding and decoding both replace the exit-on-error handler with a setjmp trap. An error then
 * becomes an exception when encoding and a problem text when decoding.
 */
#include "jpeg_codec.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <jpeglib.h>

namespace {

// The cameras' base tables (natural order) and the per-level scales, written out here independently of the code.
constexpr unsigned kLumaBase[64] = {
    8,  4,  4,  8,  12, 20, 24, 30, 6,  6,  6,  8,  12, 28, 30, 26, 6,  6,  8,  12, 20, 28,
    34, 28, 6,  8,  10, 14, 24, 42, 40, 30, 8,  10, 18, 28, 34, 54, 50, 38, 12, 16, 26, 32,
    40, 52, 56, 46, 24, 32, 38, 42, 50, 60, 60, 50, 36, 46, 46, 48, 56, 50, 50, 52,
};
constexpr unsigned kChromaBase[64] = {
    8,  8,  12, 22, 48, 48, 48, 48, 8,  10, 12, 32, 48, 48, 48, 48, 12, 12, 28, 48, 48, 48,
    48, 48, 22, 32, 48, 48, 48, 48, 48, 48, 48, 48, 48, 48, 48, 48, 48, 48, 48, 48, 48, 48,
    48, 48, 48, 48, 48, 48, 48, 48, 48, 48, 48, 48, 48, 48, 48, 48, 48, 48, 48, 52,
};

// Rounds through single precision. For base 20 at 0.825f, the double 16.4999998 plus 0.5 becomes
// exactly 17.0 as a float, where truncating the double would give 16.
void ScaledTable(const unsigned (&base)[64], float scale, unsigned (&out)[64]) {
    for (int i = 0; i < 64; ++i) out[i] = static_cast<unsigned>(static_cast<float>(base[i] * double(scale) + 0.5));
}

// The error manager must be the first member so that the err pointer libjpeg hands back can be
// cast to the whole trap.
struct ErrorTrap {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    std::string problem;
};

void OnError(j_common_ptr info) {
    auto* trap = reinterpret_cast<ErrorTrap*>(info->err);
    char text[JMSG_LENGTH_MAX];
    info->err->format_message(info, text);
    trap->problem = text;
    // error_exit must not return to libjpeg, so control goes back to the setjmp in Encode or
    // Decode.
    std::longjmp(trap->jump, 1);
}

void OnMessage(j_common_ptr info, int level) {
    auto* trap = reinterpret_cast<ErrorTrap*>(info->err);
    // Keeps only the first warning. Decoding carries on, and Decode returns the warning after it
    // finishes.
    if (level >= 0 || !trap->problem.empty()) return;  // trace messages are fine, a warning is a failure
    char text[JMSG_LENGTH_MAX];
    info->err->format_message(info, text);
    trap->problem = std::string("warning: ") + text;
}

}  // namespace

float CameraScale(std::uint32_t firmware, int level) {
    // Below 41229, levels 1 to 5 map to 1.5 down to 0.5. From 41229 on, level 1 is 3.25 and each
    // level drops 0.125, except level 20, which is 0.825 rather than the linear 0.875.
    if (firmware < 41229) return 1.75f - 0.25f * static_cast<float>(level);
    return level == 20 ? 0.825f : 3.375f - 0.125f * static_cast<float>(level);
}

// Pixels of a test picture: gradients, a hard edge and noise, so that many Huffman codes occur.
Bytes TestPicture(int width, int height) {
    Bytes rgb(static_cast<std::size_t>(width) * height * 3);
    std::uint32_t seed = 7;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            const int noise = static_cast<int>(seed >> 27);
            p[0] = static_cast<std::uint8_t>((x * 255) / width ^ noise);
            p[1] = static_cast<std::uint8_t>(x > width / 2 ? 230 : (y * 255) / height);
            p[2] = static_cast<std::uint8_t>(((x + y) * 4) & 0xFF);
        }
    return rgb;
}

// A camera-style baseline encoding: Y 2x1, restart interval 16, typical Huffman tables, the level's tables.
Bytes Encode(const Bytes& rgb, int width, int height, float scale) {
    jpeg_compress_struct c{};
    ErrorTrap trap{};
    c.err = jpeg_std_error(&trap.mgr);
    trap.mgr.error_exit = OnError;
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    // Control resumes here after a libjpeg error. out may already hold a buffer from
    // jpeg_mem_dest, so it is freed before throwing.
    if (setjmp(trap.jump)) {
        jpeg_destroy_compress(&c);
        std::free(out);
        throw std::runtime_error("encode: " + trap.problem);
    }
    jpeg_create_compress(&c);
    jpeg_mem_dest(&c, &out, &outSize);
    c.image_width = static_cast<JDIMENSION>(width);
    c.image_height = static_cast<JDIMENSION>(height);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    unsigned luma[64], chroma[64];
    ScaledTable(kLumaBase, scale, luma);
    ScaledTable(kChromaBase, scale, chroma);
    // Scale factor 100 keeps the values as given, and force_baseline TRUE limits each value to 1
    // through 255. The tables are passed in natural order, and libjpeg writes them in zig-zag
    // order.
    jpeg_add_quant_table(&c, 0, luma, 100, TRUE);
    jpeg_add_quant_table(&c, 1, chroma, 100, TRUE);
    // Y at 2x1 with 1x1 chroma makes 16x8 pixel units, which the rebuilt header must declare
    // identically.
    c.comp_info[0].h_samp_factor = 2;
    c.comp_info[0].v_samp_factor = 1;
    for (int i = 1; i < 3; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    c.restart_interval = 16;
    // Keeps the default Huffman tables from jpeg_set_defaults rather than per-image ones, so one
    // fixed header can decode any scan.
    c.optimize_coding = FALSE;
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(&rgb[static_cast<std::size_t>(c.next_scanline) * width * 3]);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    Bytes file(out, out + outSize);
    std::free(out);
    return file;
}

// What a camera sends: the entropy-coded scan after the scan header, up to and including EOI.
Bytes CutHeader(const Bytes& file) {
    for (std::size_t i = 0; i + 3 < file.size(); ++i)
        if (file[i] == 0xFF && file[i + 1] == 0xDA)
            return Bytes(file.begin() + i + 2 + (file[i + 2] << 8 | file[i + 3]), file.end());
    throw std::runtime_error("no scan header");
}

Decoded Decode(const Bytes& file) {
    jpeg_decompress_struct d{};
    ErrorTrap trap{};
    d.err = jpeg_std_error(&trap.mgr);
    trap.mgr.error_exit = OnError;
    trap.mgr.emit_message = OnMessage;
    Decoded r;
    if (setjmp(trap.jump)) {
        jpeg_destroy_decompress(&d);
        r.problem = trap.problem;
        return r;
    }
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&d, TRUE);
    d.out_color_space = JCS_RGB;
    jpeg_start_decompress(&d);
    r.width = static_cast<int>(d.output_width);
    r.height = static_cast<int>(d.output_height);
    r.rgb.resize(static_cast<std::size_t>(r.width) * r.height * 3);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = &r.rgb[static_cast<std::size_t>(d.output_scanline) * r.width * 3];
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    // A warning does not stop decoding, so the pixels are filled and the recorded warning is
    // returned along with them.
    r.problem = trap.problem;
    return r;
}

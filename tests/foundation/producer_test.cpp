// Reading the version block back from executables built with and without one, and from files that are no executable.
// This test binary itself carries no version block.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/Producer.h"
#include "tests/foundation/TempFolder.h"

namespace {

using Bytes = std::vector<unsigned char>;

struct ProbeCase {
    const char* path;
    Bytes version;
    const char* company;
    bool maker;
    const char* name;
};

const ProbeCase kProbes[] = {
    {PROBE_MAKER_PADDED, {1, 2, 3, 44}, "Korvent", true, "TL"},  // a part of 300 keeps its low 8 bits
    {PROBE_MAKER_CAPITALS, {9, 0, 0, 1}, "KORVENT", true, "TL"},
    {PROBE_OTHER_FIRM, {5, 6, 7, 8}, "Norsk \"Optik\" AS", false, "Norsk \"Optik\" AS"},
    {PROBE_NO_COMPANY, {2, 0, 0, 0}, "", false, ""},
    {PROBE_NO_BLOCK, {}, "", false, ""},
};

TEST(ProducerConstructor, OwnExecutableWithoutBlockReadsAsNone) {
    Producer producer;
    EXPECT_EQ(producer.Version(), Bytes{});
    EXPECT_EQ(producer.Name(), "");
    EXPECT_FALSE(producer.IsMaker());
}

TEST(ProducerReadVersionInfo, Executables) {
    for (const ProbeCase& c : kProbes) {
        Producer producer;
        producer.ReadVersionInfo(c.path);
        EXPECT_EQ(producer.Version(), c.version) << c.path;
        EXPECT_EQ(producer.Company(), c.company) << c.path;
        EXPECT_EQ(producer.IsMaker(), c.maker) << c.path;
        EXPECT_EQ(producer.Name(), c.name) << c.path;
    }
}

using DamagedFiles = TempFolder;

// Cut or garbled copies of an executable with a block must read as having none, without reading out of bounds.
TEST_F(DamagedFiles, ReadAsNoBlock) {
    const std::string whole = ReadAll(PROBE_MAKER_PADDED);
    ASSERT_GT(whole.size(), 4096u);
    std::string garbledHeaders = whole;
    for (size_t i = whole.size() - 1024; i < whole.size(); ++i) garbledHeaders[i] = '\xff';
    std::string hugeSectionCount = whole;
    hugeSectionCount[0x3c] = '\xff';  // e_shnum of a 64-bit header
    hugeSectionCount[0x3d] = '\xff';

    const std::vector<std::pair<const char*, std::string>> files = {
        {"empty", ""},
        {"text", "[misc]\r\nlast_ip=1.2.3.4\r\n"},
        {"header only", whole.substr(0, 64)},
        {"first half", whole.substr(0, whole.size() / 2)},
        {"all but the last byte", whole.substr(0, whole.size() - 1)},
        {"garbled section headers", garbledHeaders},
        {"huge section count", hugeSectionCount},
    };
    for (const auto& [name, bytes] : files) {
        Producer producer;
        producer.ReadVersionInfo(Write("probe", bytes));
        EXPECT_EQ(producer.Version(), Bytes{}) << name;
        EXPECT_EQ(producer.Name(), "") << name;
    }
    Producer producer;
    producer.ReadVersionInfo(dir_);
    producer.ReadVersionInfo(PathOf("missing"));
    EXPECT_EQ(producer.Version(), Bytes{}) << "a folder or a missing file";
}

}  // namespace

// The firmware word file as the reader takes it: words, white space of every kind, and the errors it names.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/Firmwarefile.h"
#include "foundation/Exception.h"
#include "tests/app/FailingRead.h"

namespace {

struct FileCase {
    const char* what;
    std::string text;
    std::vector<uint32_t> words;
    std::string error;  // empty: the file reads
};

// The reader's outcome in one line: the words, or the error's text.
std::string Outcome(std::istream& in) {
    try {
        std::ostringstream words;
        for (uint32_t word : ReadFirmwareWords(in)) words << std::hex << word << ' ';
        return words.str();
    } catch (const Exception& e) {
        return "error: " + e.Message();
    }
}

std::string Expected(const FileCase& c) {
    if (!c.error.empty()) return "error: " + c.error;
    std::ostringstream words;
    for (uint32_t word : c.words) words << std::hex << word << ' ';
    return words.str();
}

TEST(FirmwareFile, WordsAndErrors) {
    const FileCase cases[] = {
        {"two words, an empty line, an indented word", "1a2b 3c4d\n\n    ff\n", {0x1A2B, 0x3C4D, 0xFF}, ""},
        {"a token that is no number: its place among the numbers", "12\nzz\n34\n", {}, "Error reading file at line: 2"},
        {"an empty file", "", {}, ""},
        {"only white space", " \t\r\n\n", {}, ""},
        {"CR line ends", "1a2b\r3c4d\rff\r", {0x1A2B, 0x3C4D, 0xFF}, ""},
        {"CR LF line ends", "1a2b\r\n3c4d\r\n", {0x1A2B, 0x3C4D}, ""},
        {"no line end after the last word", "0 ffff", {0, 0xFFFF}, ""},
        {"a word of 65536", "ffff 10000 1", {}, "register value must be less then 65536 (word 2)"},
        {"a word beyond 32 bits at the very end", "1 100000000", {}, "Error reading file at line: 2"},
        {"a number running into letters", "1a2bq", {}, "Error reading file at line: 2"},
        {"a number running into a signed one", "000+0 5", {}, "Error reading file at line: 2"},
        {"a negative number that would wrap to a small word", "7 -FFFFFFFF", {}, "Error reading file at line: 2"},
        {"minus zero", "-0", {}, "Error reading file at line: 1"},
        {"a plus sign and a prefix, as the extraction reads them", "+1f 0x2A", {0x1F, 0x2A}, ""},
    };
    for (const FileCase& c : cases) {
        std::istringstream in(c.text);
        EXPECT_EQ(Outcome(in), Expected(c)) << c.what;
    }
}

// A read error is no end of the file, wherever it falls: the words after it would be missing unnoticed.
TEST(FirmwareFile, ReadErrors) {
    const struct {
        const char* what;
        size_t readable;  // bytes of "12 3456\n" read before the error
        const char* error;
    } cases[] = {
        {"at the start", 0, "Error reading file at line: 1"},
        {"within the first word", 1, "Error reading file at line: 1"},
        {"right after the first word", 2, "Error reading file at line: 1"},
        {"between two words", 3, "Error reading file at line: 2"},
        {"within a word that reads as a good one so far", 5, "Error reading file at line: 2"},
    };
    for (const auto& c : cases) {
        FailingRead failing("12 3456\n", c.readable);
        std::istream in(&failing);
        EXPECT_EQ(Outcome(in), std::string("error: ") + c.error) << c.what;
    }
    // A folder opens, and its first read fails.
    std::ifstream folder(TESSARU_TEST_DATA_DIR);
    EXPECT_EQ(Outcome(folder), "error: Error reading file at line: 1");
}

}  // namespace

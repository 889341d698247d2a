// The state file reader: what a line may hold, and where a bad file stops.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "app/Statefile.h"
#include "foundation/Exception.h"
#include "tests/app/FailingRead.h"

namespace {

// The table as "page/register=value" items in table order.
std::string Shown(const RegisterTable& table) {
    std::string text;
    for (const auto& [page, registers] : table)
        for (const auto& [reg, value] : registers)
            text += (text.empty() ? "" : " ") + std::to_string(page) + "/" + std::to_string(reg) + "=" +
                    std::to_string(value);
    return text;
}

// A line that would read as page 0, register 1, value 2, blank-padded in front to the length.
std::string PaddedLine(size_t length) { return std::string(length - 7, ' ') + "0, 1, 2"; }

struct ReaderCase {
    const char* name;
    std::string content;
    const char* table;  // after the read, also after an error
    const char* error;  // empty: none
};

const ReaderCase kReaderCases[] = {
    {"command registers are read like any other", "3, 112, 5\n3, 113, 7\n3, 126, 160\n3, 10, 1\n",
     "3/10=1 3/112=5 3/113=7 3/126=160", ""},
    {"two pages", "0, 5, 9\n3, 1, 2\n", "0/5=9 3/1=2", ""},
    {"a later line replaces an earlier one", "0, 1, 2\n0, 1, 3\n", "0/1=3", ""},
    {"empty file", "", "", ""},
    {"last line without its end", "0, 1, 2", "0/1=2", ""},
    {"odd spacing", "0 , 1 ,2\n\t4,5,\t6  \n", "0/1=2 4/5=6", ""},
    {"lines saved on Windows", "0, 1, 2\r\n3, 4, 5\r\n", "0/1=2 3/4=5", ""},
    {"largest page, register and value", "65535, 255, 65535\n", "65535/255=65535", ""},
    {"semicolons", "0; 1; 2\n", "", "line corrupted: 1"},
    {"empty second line", "0, 1, 2\n\n3, 4, 5\n", "0/1=2", "line corrupted: 2"},
    {"a number missing", "0, 1, 2\n3, 4,\n", "0/1=2", "line corrupted: 2"},
    {"text after the third number", "0, 1, 2 x\n3, 4, 5\n", "", "line corrupted: 1"},
    {"text after the third number of the last line", "0, 1, 2\n3, 4, 5,", "0/1=2", "line corrupted: 2"},
    {"value 65536", "0, 1, 2\n3, 10, 65536\n", "0/1=2", "line corrupted: 2"},
    {"register 256", "0, 1, 2\n3, 256, 1\n", "0/1=2", "line corrupted: 2"},
    {"register 368, which a byte would make 112", "3, 368, 1\n", "", "line corrupted: 1"},
    {"page 65536", "65536, 1, 1\n", "", "line corrupted: 1"},
    {"negative number", "0, -1, 2\n", "", "line corrupted: 1"},
    {"negative number that would wrap to a page", "0, 1, 2\n-4294967295, 1, 1\n", "0/1=2", "line corrupted: 2"},
    {"minus zero", "0, -0, 2\n", "", "line corrupted: 1"},
    {"plus signs, as the extraction reads them", "+3, +4, +5\n", "3/4=5", ""},
    {"254 characters", PaddedLine(254) + "\n", "0/1=2", ""},
    {"254 characters and CR LF", PaddedLine(254) + "\r\n", "0/1=2", ""},
    {"255 characters", "3, 4, 5\n" + PaddedLine(255) + "\n", "3/4=5", "line too big: 2"},
    {"a very long last line", "3, 4, 5\n" + std::string(100000, ' '), "3/4=5", "line too big: 2"},
};

// The reader's error text, empty when none.
std::string Read(std::istream& in, RegisterTable& table) {
    try {
        ReadStateLines(in, table);
    } catch (const Exception& e) {
        return e.Message();
    }
    return "";
}

TEST(StateFileReader, Lines) {
    for (const ReaderCase& c : kReaderCases) {
        SCOPED_TRACE(c.name);
        std::istringstream in(c.content);
        RegisterTable table;
        EXPECT_EQ(Read(in, table), c.error);
        EXPECT_EQ(Shown(table), c.table);
    }
}

// A read error is no end of the file, wherever it falls: the lines after it would be missing unnoticed.
TEST(StateFileReader, ReadErrors) {
    const struct {
        const char* name;
        size_t readable;  // bytes of "0, 1, 2\n3, 4, 56\n" read before the error
        const char* table;
    } cases[] = {
        {"at the start", 0, ""},
        {"at a line end", 8, "0/1=2"},
        {"within a line that reads as a good one so far", 15, "0/1=2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FailingRead failing("0, 1, 2\n3, 4, 56\n", c.readable);
        std::istream in(&failing);
        RegisterTable table;
        EXPECT_EQ(Read(in, table), "bad file");
        EXPECT_EQ(Shown(table), c.table);
    }
}

}  // namespace

// The number and text helpers, the dotted-address parser and the class library's conversions.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "foundation/Exception.h"
#include "foundation/Gipaddress.h"
#include "foundation/Gutil.h"
#include "foundation/Sysutils.h"

namespace {

// Only radixes 16 and 8 give true digits here; the radix-2 case prints base 10. An unsigned char
// argument prints as a number, so 200 gives "200" and not a character.
TEST(NumberText, RadixFormats) {
    EXPECT_EQ(NumberToString(255u, 16), "ff");
    EXPECT_EQ(NumberToString(8u, 8), "10");
    EXPECT_EQ(NumberToString(255u, 2), "255") << "other radixes are decimal";
    EXPECT_EQ(NumberToString(static_cast<unsigned char>(200), 10), "200");
    EXPECT_EQ(NumberToString(static_cast<unsigned char>(255), 16), "ff");
    EXPECT_EQ(NumberToString(0xFFFFFFFFu, 10), "4294967295");
    EXPECT_EQ(IntToString(-3), "-3");
    // INT_MIN is the one int whose negation overflows, so it checks that the sign and all ten
    // digits still come out.
    EXPECT_EQ(IntToString(INT_MIN), "-2147483648");
}

TEST(NumberText, WideDigits) {
    EXPECT_EQ(IntToWString(-3, 10), L"-3");
    EXPECT_EQ(IntToWString(INT_MIN, 10), L"-2147483648");
    // -1 read as 32 unsigned bits is 0xFFFFFFFF, which gives eight f digits.
    EXPECT_EQ(IntToWString(-1, 16), L"ffffffff") << "outside radix 10 the 32 bits are unsigned";
    EXPECT_EQ(IntToWString(0, 10), L"0");
    EXPECT_EQ(UIntToWString(4294967295u, 10), L"4294967295");
    // Radix 36 uses 0-9 and then a-z, so 35 is the single digit z.
    EXPECT_EQ(UIntToWString(35u, 36), L"z");
}

TEST(NumberText, ReplaceChar) {
    EXPECT_EQ(ReplaceChar("image?a=1&b=2&c", '&', ';'), "image?a=1;b=2;c");
    EXPECT_EQ(ReplaceChar("abc", '&', ';'), "abc");
    EXPECT_EQ(ReplaceChar("", '&', ';'), "");
}

TEST(NumberText, RoundToNearestMultiple) {
    struct Case {
        int a, b, result;
    };
    // Each case gives the value, the multiple and the expected result. 6 lies midway between 4 and
    // 8 and expects 8, so a tie goes up. 12 with 5 lies 2 above 10 and 3 below 15, and gives 10.
    for (Case c : {Case{7, 4, 8}, {6, 4, 8}, {5, 4, 4}, {8, 4, 8}, {12, 5, 10}, {13, 5, 15}, {-7, 4, -4}, {0, 4, 0}})
        EXPECT_EQ(RoundToNearestMultiple(c.a, c.b), c.result) << c.a << " to a multiple of " << c.b;
}

TEST(NumberText, InRange) {
    // Both bounds are inclusive: 1 and 100 are inside, while 0 and 101 are outside.
    EXPECT_TRUE(InRange(1, 100, 100));
    EXPECT_TRUE(InRange(1, 100, 1));
    EXPECT_FALSE(InRange(1, 100, 0));
    EXPECT_FALSE(InRange(1, 100, 101));
    // With the bounds given high-to-low as (5, 1), no value counts as in range, not even the
    // bounds themselves or the extremes of int.
    for (int value : {INT_MIN, 1, 3, 5, INT_MAX}) EXPECT_FALSE(InRange(5, 1, value)) << value;
}

TEST(Conversion, StrToInt) {
    struct Good {
        const char* text;
        int value;
    };
    // Accepted forms include an optional sign, leading blanks, and a "$" or "0x" hex prefix. Both
    // int extremes must parse exactly.
    for (Good c : {Good{"0", 0},
                   {"192", 192},
                   {"-12", -12},
                   {"+7", 7},
                   {" 42", 42},
                   {"$ff", 255},
                   {"0x10", 16},
                   {"2147483647", INT_MAX},
                   {"-2147483648", INT_MIN},
                   {"300", 300}})
        EXPECT_EQ(StrToInt(c.text), c.value) << c.text;
    // Trailing blanks, fractions, stray letters, a lone sign or prefix, and values one past either
    // int extreme must throw rather than be clipped.
    for (const char* bad : {"", " ", "-", "4.5", "1a", "a", "42 ", "2147483648", "-2147483649", "$", "0x"})
        EXPECT_THROW(StrToInt(bad), EConvertError) << '"' << bad << '"';
    try {
        StrToInt("abc");
    } catch (const EConvertError& e) {
        // The message quotes the rejected text in single quotes.
        EXPECT_EQ(e.Message(), "'abc' is not a valid integer value");
    }
}

TEST(Conversion, TrimAndCompareText) {
    EXPECT_EQ(Trim(" \t Korvent\r\n "), "Korvent");
    // The bytes 0x01 and 0x1f are trimmed like blanks, so a text made only of them becomes empty.
    EXPECT_EQ(Trim("\x01\x1f"), "");
    // Comparison ignores case, and a prefix orders before the longer text; only the sign of the
    // result is checked.
    EXPECT_EQ(AnsiCompareText("KORVENT", "Korvent"), 0);
    EXPECT_LT(AnsiCompareText("Korv", "Korvent"), 0);
    EXPECT_GT(AnsiCompareText("b", "A"), 0);
}

struct AddressCase {
    const char* text;
    bool parsed;
    int n1, n2, n3, n4;  // what Parse leaves stored
};

// Failing rows show that Parse keeps the numbers read before the fault. "1.2.3." keeps 1, 2 and 3,
// "1.2.3.4.5" keeps 1, 2 and 3 but not the 4, and a fault in the first part leaves all four at
// zero.
const AddressCase kAddresses[] = {
    {"192.168.1.10", true, 192, 168, 1, 10},
    {"10.0.0.1", true, 10, 0, 0, 1},
    {"300.1.2.3", true, 300, 1, 2, 3},  // numbers are not range-checked
    {"1.2.3", false, 1, 2, 0, 0},
    {"1.2.3.", false, 1, 2, 3, 0},
    {"1.2.3.4.5", false, 1, 2, 3, 0},
    {"1..2.3", false, 1, 0, 0, 0},
    {"1.x.3.4", false, 1, 0, 0, 0},
    {"a.b.c.d", false, 0, 0, 0, 0},
    {"", false, 0, 0, 0, 0},
    {"1234", false, 0, 0, 0, 0},
    {".1.2.3", false, 0, 0, 0, 0},
};

TEST(IpAddressParse, Table) {
    for (const AddressCase& c : kAddresses) {
        IpAddress parsed;
        EXPECT_EQ(parsed.Parse(c.text), c.parsed) << c.text;
        // The numbers are read through operator[] with indices 1 to 4, not 0 to 3.
        EXPECT_EQ((std::vector<int>{parsed[1], parsed[2], parsed[3], parsed[4]}),
                  (std::vector<int>{c.n1, c.n2, c.n3, c.n4}))
            << c.text;

        // Unlike Parse on a failing text, the constructor leaves all four numbers zero, so the
        // row's parsed flag chooses the expected vector.
        IpAddress built(c.text);
        const std::vector<int> expected = c.parsed ? std::vector<int>{c.n1, c.n2, c.n3, c.n4} : std::vector<int>(4, 0);
        EXPECT_EQ((std::vector<int>{built[1], built[2], built[3], built[4]}), expected) << "built from " << c.text;
    }
}

TEST(IpAddressParse, IndexOutsideOneToFour) {
    IpAddress address("10.0.0.1");
    EXPECT_EQ(address[4], 1);
    // Indices 0 and 5 both fall outside 1..4 and must throw EAccessViolation; ADD_FAILURE catches
    // an access that returned normally.
    for (unsigned bad : {0u, 5u}) {
        try {
            address[bad];
            ADD_FAILURE() << "no exception for " << bad;
        } catch (const EAccessViolation& e) {
            EXPECT_EQ(e.Message(), "IP");
        }
    }
    IpAddress copy;
    // Copy assignment into a default-built address carries the numbers across.
    copy = address;
    EXPECT_EQ(copy[1], 10);
}

}  // namespace

// Each static table against its contents as written down by hand in golden/.
#include <gtest/gtest.h>

#include "table_dump.h"

namespace {

struct GoldenCase {
    const char* file;
    // Returns the whole text of one table, compared byte for byte with the file.
    std::string (*dump)();
};

class TableGolden : public testing::TestWithParam<GoldenCase> {};

TEST_P(TableGolden, MatchesTheHandTypedContents) {
    const GoldenCase& c = GetParam();
    const std::string golden = ReadGolden(c.file);
    // A missing or empty file reads as an empty string; stopping here keeps the comparison from
    // reporting every line as a difference.
    ASSERT_FALSE(golden.empty()) << "golden file " << c.file << " is missing";
    EXPECT_EQ(c.dump(), golden) << "table differs from golden/" << c.file;
}

INSTANTIATE_TEST_SUITE_P(AllTables, TableGolden,
                         testing::Values(GoldenCase{"available.txt", DumpAvailable},
                                         GoldenCase{"lightingcoefs.txt", DumpLightingCoefs},
                                         GoldenCase{"sensorsizemax.txt", DumpSensorSizeMax},
                                         GoldenCase{"lightingconformity.txt", DumpLightingConformity},
                                         GoldenCase{"default.txt", DumpDefault}),
                         [](const testing::TestParamInfo<GoldenCase>& info) {
                             // The test name is the file name up to its first dot, e.g.
                             // "lightingcoefs.txt" becomes "lightingcoefs"; these must stay
                             // distinct and valid as identifiers.
                             std::string name = info.param.file;
                             return name.substr(0, name.find('.'));
                         });

}  // namespace

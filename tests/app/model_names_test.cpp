// The model display names of each brand, and the brand chosen from the company in the version block.
// This test binary carries no version block of its own.
#include <gtest/gtest.h>

#include <QLabel>

#include "app/FormVersionUnit.h"
#include "app/Modelnames.h"
#include "tests/app/WindowFixture.h"

namespace {

// Runs the base fixture's set-up first and then CreateForms, so each test starts with the forms
// already built.
class DisplayNames : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        CreateForms();
    }
};

// Gives the expected names for one model number in the three flag cases. An empty string means the
// brand has no name for that model. For example, 65536 + 4700 shares its low 16 bits with 4700 but
// must still show nothing.
struct NameRow {
    unsigned model;
    const char* plain;
    const char* autoIris;
    const char* dayNight;
};

// What the list shows for each model under each brand, flags none / auto iris / day-night.
const NameRow kMakerRows[] = {
    {4700, "KX4700M", "KX4700AI", "KX4700DN"},
    {6200, "KX6200M", "KX6200AI", "KX6200DN"},
    {5800, "KX5800M", "KX5800AI", "KX5800DN"},
    {7300, "KX7300M", "KX7300AI", "KX7300DN"},
    {5830, "KX5830M", "KX5830M", "KX5830DN"},
    {9680, "KX9680", "KX9680", "KX9680"},
    {9460, "KX9460", "KX9460", "KX9460"},
    {4705, "KX4705", "KX4705AI", "KX4705DN"},
    {6205, "KX6205", "KX6205AI", "KX6205DN"},
    {5805, "KX5805", "KX5805AI", "KX5805DN"},
    {7305, "KX7305", "KX7305AI", "KX7305DN"},
    {9685, "KX9685", "KX9685", "KX9685"},
    {9465, "KX9465", "KX9465", "KX9465"},
    {5835, "KX5835", "KX5835", "KX5835"},
    {2000, "", "", ""},
    {1234, "", "", ""},
    {65536 + 4700, "", "", ""},
};

// Where PXT has no name of its own, the maker's name is expected instead. For example, 5830 with
// auto iris gives KX5830M, and 4700 day-night gives the maker's plain KX4700M rather than
// KX4700DN.
const NameRow kPxtRows[] = {
    {4700, "KQ4", "KQ4A", "KX4700M"},     {6200, "KQ5", "KQ5A", "KX6200M"},       {5800, "KQ6", "KQ6A", "KX5800M"},
    {7300, "KQ7", "KQ7A", "KX7300M"},     {5830, "KQ6-DN", "KX5830M", "KX5830M"}, {9680, "KQ9P", "KX9680", "KX9680"},
    {9460, "KQ9D", "KX9460", "KX9460"},   {4705, "KQ4DN", "KX4705", "KQ4DN"},     {6205, "KQ5DN", "KX6205", "KQ5DN"},
    {5805, "KQ6DN", "KX5805", "KQ6DN"},   {7305, "KQ7DN", "KX7305", "KQ7DN"},     {9685, "KX9685", "KX9685", "KX9685"},
    {9465, "KX9465", "KX9465", "KX9465"}, {5835, "KX5835", "KX5835", "KX5835"},   {2000, "", "", ""},
};

// Tries the second argument at 0 and 2 and the third at 0 and 1. The last call sets both, so it
// checks that the day-night column still wins.
void ExpectNames(const TTntForm1& form, const NameRow& row) {
    SCOPED_TRACE(row.model);
    EXPECT_EQ(form.ModelDisplayName(row.model, 0, 0), row.plain);
    EXPECT_EQ(form.ModelDisplayName(row.model, 2, 0), row.autoIris);
    EXPECT_EQ(form.ModelDisplayName(row.model, 0, 1), row.dayNight);
    EXPECT_EQ(form.ModelDisplayName(row.model, 2, 1), row.dayNight) << "day/night wins over auto iris";
}

TEST_F(DisplayNames, ModelNamesOfTheMaker) {
    EXPECT_EQ(BrandKey, "TL");
    for (const NameRow& row : kMakerRows) ExpectNames(Form(), row);
    // Looks the brand up before reading the size, so a brand that is absent from a table counts as
    // 0 instead of reading end().
    const auto entries = [](const BrandNames& table, const char* brand) {
        const auto names = table.find(brand);
        return names == table.end() ? size_t{0} : names->second.size();
    };
    EXPECT_EQ(entries(::ModelNames, "TL"), 14u);
    // Eight and nine are the maker rows whose auto-iris or day-night name differs from the plain
    // one.
    EXPECT_EQ(entries(ModelNamesAI, "TL"), 8u);
    EXPECT_EQ(entries(ModelNamesDN, "TL"), 9u);
    EXPECT_EQ(entries(::ModelNames, "PXT"), 11u);
    EXPECT_EQ(entries(ModelNamesAI, "PXT"), 4u);
    EXPECT_EQ(entries(ModelNamesDN, "PXT"), 4u);
}

TEST_F(DisplayNames, BrandFromTheCompanyName) {
    const std::pair<const char*, const char*> brands[] = {
        {PROBE_PXT, "PXT"},      {PROBE_PXT_AND_HL, "PXT"}, {PROBE_HL, "HL"},    {PROBE_MIRTEL, "MIRTEL"},
        {PROBE_LOWER_PXT, "TL"}, {PROBE_NO_COMPANY, "TL"},  {PROBE_MAKER, "TL"},
    };
    for (const auto& [probe, brand] : brands) {
        SCOPED_TRACE(probe);
        // Each probe starts from a fresh Producer, so a company read by an earlier probe cannot
        // carry over into the next.
        Form().VersionInfo = Producer();
        Form().VersionInfo.ReadVersionInfo(probe);
        Form().BuildModelNames();
        EXPECT_EQ(BrandKey, brand);
    }
    // The loop ended on PROBE_MAKER. The brand only changes once BuildModelNames runs after the
    // read, which is why every read is followed by a rebuild.
    Form().VersionInfo.ReadVersionInfo(PROBE_PXT);
    Form().BuildModelNames();
    for (const NameRow& row : kPxtRows) ExpectNames(Form(), row);
    Form().VersionInfo.ReadVersionInfo(PROBE_HL);
    Form().BuildModelNames();
    EXPECT_EQ(Form().ModelDisplayName(4700, 0, 1), "KX4700M") << "other brands show the maker's plain names";
    EXPECT_EQ(Form().ModelDisplayName(5805, 2, 0), "KX5805");
}

// Without a version block the company is empty, so the caption begins with " - ", and the "Version" window keeps its
// design text.
TEST_F(DisplayNames, NoVersionBlock) {
    EXPECT_EQ(Form().VersionInfo.Company(), "");
    // The caption is the empty company, then " - ", then this test binary's name.
    EXPECT_EQ(Form().windowTitle(), " - app_model_names_test");
    EXPECT_EQ(FormVersion->Label1->text(), QString("Version Value"));
}

}  // namespace

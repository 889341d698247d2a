// Identification against the in-memory camera: the golden request logs, the record, the block size of every
// pool member, and the change notification.
#include <gtest/gtest.h>

#include "tests/camera/identify_cases.h"
#include "tests/camera/stream_callbacks.h"

namespace {

// Writes the facts straight into the fake's register pages, including the fixed processor and
// network versions and the repeat seed in both 79 and 96, so every read identification makes finds
// a value.
void Seed(FakeCamera& fake, const CameraFacts& c) {
    auto& page3 = fake.registers[3];
    page3[122] = c.model;
    page3[98] = c.variant;
    page3[123] = c.firmware;
    page3[118] = c.capability;
    page3[120] = kProcVersion;
    page3[121] = kNetVersion;
    // Only the mini mark makes the camera a mini; any other value, here 0, leaves miniCamera at 0
    // in the record.
    page3[26] = c.miniCamera ? 0xAAAA : 0;
    page3[79] = kRepeatSeed;
    page3[96] = kRepeatSeed;
    // 725 turns on large blocks, and the expected block size then becomes 2904 instead of 1450.
    fake.registers[0][6] = c.largeBlocks ? 725 : 0;
    // Leaves the model read unanswered, which the case table expects to end as model 2000.
    if (c.dropModelReply) fake.timeoutAt = 0;
}

TEST(Identify, GoldenRequestLogs) {
    for (const IdentifyCase& c : IdentifyCases()) {
        SCOPED_TRACE(c.what);
        FakeCamera fake;
        Seed(fake, c.camera);
        ParamClient client(fake);
        // Declared before the attempt and read after it, so a refused identification, as in the
        // 7300 case, still yields the record stored up to the refusal.
        TolvikClientInherit1::Camera record;
        const Outcome outcome = Attempt([&] { client.IdentifyCamera(); });
        record = client.GetCamera();
        EXPECT_EQ(outcome.refusal, c.refusal) << outcome.text;
        EXPECT_EQ(outcome.text, c.text);

        // The in-memory camera does not log a transfer that timed out.
        std::vector<std::string> expected = c.requests;
        // The model read is the first request in every case, so erasing the front drops exactly
        // that one.
        if (c.camera.dropModelReply) expected.erase(expected.begin());
        EXPECT_EQ(fake.Names(), expected);

        EXPECT_EQ(record.model, c.record.model);
        EXPECT_EQ(record.version, c.record.version);
        EXPECT_EQ(record.capabilityCode, c.record.capabilityCode);
        EXPECT_EQ(record.procVersion, c.record.hardwareVersions ? kProcVersion : 0u);
        EXPECT_EQ(record.netVersion, c.record.hardwareVersions ? kNetVersion : 0u);
        EXPECT_EQ(record.miniCamera, c.record.miniCamera);
        EXPECT_EQ(record.baseModel, c.record.baseModel);
        EXPECT_EQ(record.modelEndsIn5, c.record.modelEndsIn5);
        EXPECT_EQ(record.modelEndsIn55, c.record.modelEndsIn55);
        EXPECT_EQ(record.multisensor, c.record.multisensor);
        EXPECT_EQ(record.model9680, c.record.model9680);
        EXPECT_EQ(record.model5830, c.record.model5830);
        EXPECT_FALSE(client.UsesBinaryRegisters());
        EXPECT_EQ(client.BlockSize(), c.blockSize);
        // Every member of the fake's pool must have been switched to the same block size, not only
        // the client's own setting.
        for (const FakeCamera::Member& m : fake.members) EXPECT_EQ(m.blockSize, c.blockSize);
    }
}

// A camera whose firmware register reads 0 is taken to run its model's default firmware; the 7300 family has none.
TEST(Identify, FirmwareZeroTakesTheModelsDefault) {
    struct Case {
        uint16_t reported, variant;  // registers 122 and 98
        unsigned model, version;
    } cases[] = {
        {4700, 0, 4700, 50412}, {4705, 0, 4705, 50412},    {6200, 0, 6200, 50412},    {6205, 0, 6205, 50412},
        {5800, 0, 5800, 50412}, {5805, 0, 5805, 50412},    {4755, 0, 2000, 50412},    {5830, 0, 5830, 52012},
        {5835, 0, 5835, 52012}, {9460, 9680, 9680, 62410}, {9465, 9685, 9685, 62410}, {9460, 0, 9460, 62410},
        {9465, 0, 9465, 62410}, {7300, 0, 7300, 0},        {7305, 0, 7305, 0},
    };
    for (const Case& c : cases) {
        FakeCamera fake;
        // Firmware 0 makes identification take the model's default. A reported 4755 is unknown and
        // comes back as 2000 at 50412.
        Seed(fake, {.model = c.reported, .variant = c.variant, .firmware = 0});
        ParamClient client(fake);
        Attempt([&] { client.IdentifyCamera(); });  // the 7300 family then fails on its unknown version
        const TolvikClientInherit1::Camera record = client.GetCamera();
        SCOPED_TRACE(testing::Message() << "reported " << c.reported << ", register 98 " << c.variant);
        EXPECT_EQ(record.model, c.model);
        EXPECT_EQ(record.version, c.version);
    }
}

// The 5830 family and the four-sensor models read their processor and network versions whatever their firmware;
// the other known models only from 51617 on.
TEST(Identify, HardwareVersionsBelow51617ByModel) {
    struct Case {
        uint16_t reported, variant;  // registers 122 and 98
        bool read;
    } cases[] = {
        {5830, 0, true},    {5835, 0, true},    {9460, 0, true},  {9465, 0, true},
        {9460, 9680, true}, {9465, 9685, true}, {4705, 0, false}, {7305, 0, false},
    };
    for (const Case& c : cases) {
        FakeCamera fake;
        // 51616 is one below the 51617 boundary, so only the model rule decides whether registers
        // 120 and 121 are read.
        Seed(fake, {.model = c.reported, .variant = c.variant, .firmware = 51616});
        ParamClient client(fake);
        Attempt([&] { client.IdentifyCamera(); });
        const TolvikClientInherit1::Camera record = client.GetCamera();
        SCOPED_TRACE(testing::Message() << "reported " << c.reported << ", register 98 " << c.variant);
        EXPECT_EQ(record.procVersion, c.read ? kProcVersion : 0u);
        EXPECT_EQ(record.netVersion, c.read ? kNetVersion : 0u);
    }
}

// The second identification finds the same camera, yet it still counts as a change, so the counter
// ends at 2, not 1.
TEST(Identify, EveryIdentificationNotifiesTheChange) {
    FakeCamera fake;
    Seed(fake, {.model = 5800, .firmware = 62000});
    ParamClient client(fake);
    client.IdentifyCamera();
    client.IdentifyCamera();
    EXPECT_EQ(client.changes, 2);
}

TEST(Identify, OlderFirmwareKeepsTheCapabilityCode) {
    FakeCamera fake;
    Seed(fake, {.model = 6200, .firmware = 52108, .capability = 5});
    ParamClient client(fake);
    client.IdentifyCamera();
    // At 52107 identification no longer reads register 118, so the new value 7 goes unseen and the
    // record keeps the 5 from the first run.
    fake.registers[3][123] = 52107;
    fake.registers[3][118] = 7;
    EXPECT_EQ(client.IdentifyCamera().capabilityCode, 5u);
}

TEST(Identify, FillsTheSettingsCache) {
    FakeCamera fake;
    Seed(fake, {.model = 5800, .firmware = 62000});
    auto& page3 = fake.registers[3];
    // The image window is the difference of its end and start registers: width is 1984 minus 64,
    // which is 1920, and height is 1200 minus 0, which is 1200.
    page3[72] = 2048;
    page3[103] = 64;
    page3[105] = 64 + 1920;
    page3[104] = 0;
    page3[106] = 1200;
    page3[107] = 9;
    // Only the part above 256 counts toward lighting: 60 * 256 + 1 gives 60, and the 1 is dropped.
    page3[37] = 60 * 256 + 1;
    ParamClient client(fake);
    client.IdentifyCamera();
    EXPECT_EQ(client.CachedSensorWidth(), 2048);
    EXPECT_EQ(client.ImageWidth(), 1920);
    EXPECT_EQ(client.ImageHeight(), 1200);
    EXPECT_EQ(client.Quality(), 9);
    EXPECT_EQ(client.Lighting(), 60);
    EXPECT_EQ(page3[79], 3 * 4096 + 20) << "the repeat register after firmware 61705";
}

}  // namespace

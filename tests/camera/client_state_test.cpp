// The client's knowledge of its camera: the record's accessors, the sensor mask, the table names it carries.
#include <gtest/gtest.h>

#include "camera/Tolvikclient.h"
#include "camera/Tolvikjpegheader.h"
#include "fake_camera.h"

namespace {

// A test subclass that writes the protected camera record directly, as if identification had
// happened. Its pool comes from the fake camera's factory.
class StateClient : public TolvikClientInherit1 {
public:
    explicit StateClient(FakeCamera& fake) : TolvikClientInherit1(1, fake.Factory()) {}
    void Identified(uint32_t model, uint32_t version) {
        camera->model = model;
        camera->version = version;
    }
};

// Runs f and returns the message of the ETLCameraUnknown it raises, or a marker text if nothing is
// raised. Any other exception passes through.
template <class F>
std::string UnknownCameraText(F f) {
    try {
        f();
    } catch (const ETLCameraUnknown& e) {
        return e.what();
    }
    return "(nothing raised)";
}

TEST(ClientState, RecordAccessorsNeedAFirmwareVersion) {
    FakeCamera fake;
    StateClient client(fake);
    // Right after construction, the pool already holds four members from the factory.
    EXPECT_EQ(client.Pool().Count(), 4u);
    // A fresh client's record equals an empty record in every word that Differs compares.
    EXPECT_FALSE(TolvikCamera::Differs(client.GetCamera(), TolvikCamera()));
    EXPECT_EQ(UnknownCameraText([&] { client.GetVersion(); }), "Version of camera is unknown");
    EXPECT_EQ(UnknownCameraText([&] { client.GetModel(); }), "type of camera is unknown");

    client.Identified(4700, 0);  // a model without a version is still unknown
    EXPECT_EQ(UnknownCameraText([&] { client.GetModel(); }), "type of camera is unknown");

    client.Identified(2000, 52012);
    EXPECT_EQ(client.GetModel(), 2000u);
    EXPECT_EQ(client.GetVersion(), 52012u);

    TolvikClientInherit1::Camera copy = client.GetCamera();
    copy.model = 9460;
    EXPECT_EQ(client.GetCamera().model, 2000u) << "GetCamera hands out a copy, not " << copy.model;
}

TEST(ClientState, SensorMaskGivesOneBitPerSensor) {
    const int masks[] = {1, 2, 4, 8};
    for (int sensor = 0; sensor < 4; ++sensor) EXPECT_EQ(TolvikClientInherit1::SensorMask(sensor), masks[sensor]);
    // These cover below range, just past the top, and far past it. Reaching ADD_FAILURE means
    // SensorMask returned instead of throwing.
    for (int sensor : {-1, 4, 1 << 30}) {
        try {
            TolvikClientInherit1::SensorMask(sensor);
            ADD_FAILURE() << sensor;
        } catch (const ETLParameterUnknown& e) {
            EXPECT_STREQ(e.what(), "number of sensor unknown");
        }
    }
}

TEST(ClientState, ANewClientEmptiesTheExifTexts) {
    // The four global EXIF texts are dirtied first, so the test shows that the constructor clears
    // them rather than merely finding them empty.
    for (GString* text : {&ExifMake, &ExifModel, &ExifSoftware, &ExifRights}) *text = "left over";
    FakeCamera fake;
    StateClient client(fake);
    for (const GString* text : {&ExifMake, &ExifModel, &ExifSoftware, &ExifRights}) EXPECT_TRUE(text->empty()) << *text;
}

// The tables are reached through the client's own names.
TEST(ClientState, TablesUnderTheClientsNames) {
    // A record for model 5830 with a nonzero version, passed to the tables reached through the
    // client's nested names.
    const TolvikClientInherit1::Camera camera = TolvikClientInherit1::Camera::ForModel(5830, 52108);
    EXPECT_TRUE(TolvikClientInherit1::Available::IsSupported(cpBW_LEFT, camera));
    EXPECT_EQ(TolvikClientInherit1::SensorSizeMax::MaxWidth(camera), 2048u);
    EXPECT_TRUE(TolvikClientInherit1::LightingCoefs::HasRow(kHzIndex60, 5830));
    // The conformity table under the client's name holds exactly two entries.
    EXPECT_EQ(TolvikClientInherit1::LightingConformity::Table().size(), 2u);
}

}  // namespace

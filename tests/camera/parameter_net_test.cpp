// Image and motion-detection parameters over real sockets: a simulated camera, identified first, takes the
// settings into its register memory and gives them back.
#include <gtest/gtest.h>

#include "camera/Tolvikparams.h"
#include "tests/camera/param_client.h"
#include "tests/camsim/Simulator.h"

namespace {

using tessaru::camsim::Profile;
using tessaru::camsim::Simulator;

// The simulator profile serves this loopback address and the client is pointed at the same one.
constexpr char kAddress[] = "127.0.0.43";
constexpr unsigned kTimeoutMs = 300;

TEST(ParametersOverSockets, IdentifiedCamerasTakeTheSettings) {
    struct Row {
        uint16_t model;
        int gammaPage, gammaPoint32;    // where the curve's point 32 lands
        int lowLightPage, lowLight[3];  // registers of the low-light mode
        int lowLightMode2[3];           // what mode 2 writes there
    };
    // Each row gives a model's gamma and low-light register locations and the values that gamma 50
    // and low-light mode 2 leave there.
    const Row rows[] = {
        {7300, 3, 164, 3, {7, 11, 13}, {8, 2, 12}},
        {5800, 3, 164, 3, {7, 11, 13}, {8, 2, 20}},
        {9465, 6, 109, 3, {17, 29, 37}, {8, 2, 20}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.model);
        Simulator sim;
        Profile profile = Profile::For(r.model, 64001);
        profile.procVersion = 64107;
        profile.address = kAddress;
        auto& camera = sim.Add(profile);

        ParamClient client;
        client.SetTimeout(kTimeoutMs);
        client.SetHost(kAddress);
        // Identification comes first: before it the client holds the binary register form, and the
        // settings below expect an identified camera.
        client.IdentifyCamera();

        SetParameter(client, cpGAMMA, 50);
        // Gamma 50 is checked at a single register, point 32 of the curve, whose location differs
        // by model.
        EXPECT_EQ(camera.Register(r.gammaPage, r.gammaPoint32), 85);
        EXPECT_EQ(GetParameter(client, cpGAMMA), 50);

        SetParameter(client, cpLOW_LIGHT_MODE, 2);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(camera.Register(r.lowLightPage, r.lowLight[i]), r.lowLightMode2[i]);
        EXPECT_EQ(GetParameter(client, cpLOW_LIGHT_MODE), 2);

        const TolvikClientInherit1::MdMatrix matrix{0x01, 0x80, 0, 0, 0, 0, 0, 0x0F};
        client.SetMdMatrix(matrix);
        EXPECT_EQ(client.GetMdMatrix(), matrix);

        // The detail is set to 16 at zone size 4, then the zone size is lowered to 3. The detail
        // read back is 9, that is 3 × 3.
        SetParameter(client, cpMD_ZONE_SIZE, 4);
        SetParameter(client, cpMD_DETAIL, 16);
        SetParameter(client, cpMD_ZONE_SIZE, 3);
        EXPECT_EQ(GetParameter(client, cpMD_DETAIL), 9) << "a smaller zone takes the detail down to its square";
    }
}

}  // namespace

// The camera list as a user drives it: "Find Cameras", adding by address, and the rules between list and boxes.
#include <gtest/gtest.h>

#include <QPushButton>

#include "tests/app/CameraFixture.h"

namespace {

using CameraList = CameraFixture;

TEST_F(CameraList, SearchListsEveryCameraInMacOrder) {
    AddCamera(5800, "127.0.0.11", 0x05);
    AddCamera(9460, "127.0.0.12", 0x01);
    AddCamera(7305, "127.0.0.13", 0x03);
    ClickFindCameras();
    EXPECT_EQ(Rows(), QStringList({"02-00-00-00-00-01 127.0.0.12 KX9460 64001 300 200 ",
                                   "02-00-00-00-00-03 127.0.0.13 KX7305 64001 300 200 ",
                                   "02-00-00-00-00-05 127.0.0.11 KX5800M 64001 300 200 "}));
    EXPECT_TRUE(Form().TntButton3->isEnabled());
}

}  // namespace

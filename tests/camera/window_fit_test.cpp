// The two window fitting routines: the worked cases, the four-sensor sizes, and the sizes that are not
// a multiple of the grid, where the fit must still keep the window on the sensor.
#include <gtest/gtest.h>

#include "camera/Tolvikclient.h"

namespace {

// One case: which routine runs, the sensor extent, the grids for position and size, the window
// given and the window expected back.
struct FitCase {
    const char* what;
    bool sizeFirst;
    int max, positionStep, sizeStep, position, size;
    int fittedPosition, fittedSize;
};

// E.g. position first, left 100 on a grid of 32 drops to 96 and the width shrinks to 1280 - 96 =
// 1184 to stay on the sensor; size first, width 1000 rounds down to 992 and left 400 moves back to
// 1280 - 992 = 288.
const FitCase kCases[] = {
    {"left 100 on a 1280 sensor", false, 1280, 32, 32, 100, 1280, 96, 1184},
    {"left at the largest position", false, 1280, 32, 32, 960, 1280, 960, 320},
    {"height 1020 to the grid of 16", false, 1024, 2, 16, 0, 1020, 0, 1024},
    {"height 1012 to the grid of 16", false, 1024, 2, 16, 0, 1012, 0, 1008},
    {"the whole 1944 height steps down off the sensor edge", false, 1944, 2, 16, 0, 1944, 0, 1936},
    {"four sensors: top 101 on a 1200 sensor", false, 1200, 2, 16, 101, 1200, 102, 1088},
    {"width 1000 at left 400", true, 1280, 32, 32, 400, 1000, 288, 992},
    {"height 1020 to the grid of 8", true, 1024, 2, 8, 0, 1020, 0, 1024},
    {"height 1012 to the grid of 8", true, 1024, 2, 8, 0, 1012, 0, 1016},
    {"the whole 1140 height rounds down, not up past the sensor", true, 1140, 2, 8, 0, 1140, 0, 1136},
    {"the whole 1944 height rounds down, not up past the sensor", true, 1944, 2, 16, 0, 1944, 0, 1936},
    {"a position pushed back by the rounded-down size", true, 1140, 2, 8, 10, 1140, 4, 1136},
    {"four sensors: width 640 at left 200", true, 1600, 32, 32, 200, 640, 192, 640},
    {"four sensors: the whole 1200 height", true, 1200, 2, 16, 0, 1200, 0, 1200},
    {"a position that rounds past the edge steps back", true, 1300, 32, 32, 1000, 330, 960, 320},
};

TEST(WindowFit, WorkedCases) {
    for (const FitCase& c : kCases) {
        int position = c.position;
        int size = c.size;
        // Both routines change position and size in place.
        if (c.sizeFirst)
            TolvikClientInherit1::FitWindowSizeFirst(c.max, c.positionStep, c.sizeStep, position, size);
        else
            TolvikClientInherit1::FitWindowPositionFirst(c.max, c.positionStep, c.sizeStep, position, size);
        EXPECT_EQ(position, c.fittedPosition) << c.what;
        EXPECT_EQ(size, c.fittedSize) << c.what;
        // Besides the exact values, every result must start on the sensor and end within it.
        EXPECT_GE(position, 0) << c.what;
        EXPECT_LE(position + size, c.max) << c.what << ": the window leaves the sensor";
    }
}

}  // namespace

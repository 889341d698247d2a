// Contents of the sensor-size table: the largest sensor window of every model identification can record.
#include "camera/Tolviktables.h"

namespace {

struct SizeLine {
    uint32_t model;
    uint32_t width;
    uint32_t height;
};

const SizeLine kSizes[] = {
    {4700, 1280, 1024}, {4705, 1280, 1024}, {2000, 1536, 1140}, {6200, 1600, 1200}, {6205, 1600, 1200},
    {5800, 2048, 1536}, {5805, 2048, 1536}, {5830, 2048, 1536}, {5835, 2048, 1536}, {7300, 2592, 1944},
    {7305, 2592, 1944}, {9680, 1600, 1200}, {9685, 1600, 1200}, {9460, 1600, 1200}, {9465, 1600, 1200},
};

}  // namespace

TolvikSensorSizeMax::TolvikSensorSizeMax() {
    for (const SizeLine& line : kSizes) sizes[line.model] = {line.width, line.height};
}

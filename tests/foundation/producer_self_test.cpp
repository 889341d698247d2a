// The version block that the build embeds in this test binary, read back through the running executable.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/Producer.h"

TEST(ProducerConstructor, ReadsTheRunningExecutable) {
    Producer producer;
    EXPECT_EQ(producer.Version(), (std::vector<unsigned char>{4, 3, 2, 1}));
    EXPECT_EQ(producer.Company(), "Korvent");
    EXPECT_TRUE(producer.IsMaker());
    EXPECT_EQ(producer.Name(), "TL");
}

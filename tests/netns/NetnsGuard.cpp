#include "tests/netns/NetnsGuard.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace tessaru::test {

namespace {

// Aborts the whole binary before any test opens a socket on the host's network.
class NetnsEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (!InPrivateNetworkNamespace()) {
            fprintf(stderr, "this test opens sockets: run it through tests/netns-run (ctest does)\n");
            std::_Exit(1);
        }
    }
};

[[maybe_unused]] const auto* const registered = ::testing::AddGlobalTestEnvironment(new NetnsEnvironment);

}  // namespace

}  // namespace tessaru::test

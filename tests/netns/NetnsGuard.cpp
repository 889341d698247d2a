#include "tests/netns/NetnsGuard.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace tessaru::test {

namespace {

std::string OwnNamespace() {
    char buffer[128] = {};
    ssize_t n = readlink("/proc/self/ns/net", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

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

bool InPrivateNetworkNamespace() {
    const char* expected = std::getenv("TESSARU_NETNS");
    return expected != nullptr && *expected != '\0' && OwnNamespace() == expected;
}

}  // namespace tessaru::test

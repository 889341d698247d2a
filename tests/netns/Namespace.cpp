// Whether this process runs in the namespace tests/netns-run made: what the test guard and the socket fuzz targets ask.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/netns/NetnsGuard.h"

namespace tessaru::test {

namespace {

std::string OwnNamespace() {
    char buffer[128] = {};
    ssize_t n = readlink("/proc/self/ns/net", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

}  // namespace

bool InPrivateNetworkNamespace() {
    const char* expected = std::getenv("TESSARU_NETNS");
    return expected != nullptr && *expected != '\0' && OwnNamespace() == expected;
}

}  // namespace tessaru::test

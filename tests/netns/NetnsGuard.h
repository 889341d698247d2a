// Fails a socket-opening test binary unless tests/netns-run started it in a private network namespace.
#pragma once

namespace tessaru::test {

// True when this process runs in the namespace that tests/netns-run made for it.
bool InPrivateNetworkNamespace();

}  // namespace tessaru::test

// The TFTP client against real servers on loopback: downloads and uploads, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/network/RealTftpServer.h"
#include "tests/network/TftpTestSupport.h"

namespace tessaru::test {
namespace {

// One real-server run: which server, the block size the client asks for, and the file size.
struct InteropCase {
    RealTftpServer::Kind server;
    unsigned blockSize;
    size_t size;
};

// A download can take at most 4096 blocks, so the large size depends on the block size.
size_t LargeSize(unsigned blockSize) { return blockSize == 512 ? 2000000 : 3 << 20; }

// 2 servers × 3 block sizes × 5 sizes gives 30 cases. With 1450-byte blocks, 1449, 1450 and 1451
// end on a short block, an empty extra block and a 1-byte block.
std::vector<InteropCase> Cases() {
    std::vector<InteropCase> cases;
    for (const auto server : {RealTftpServer::kTftpdHpa, RealTftpServer::kAtftpd})
        for (const unsigned blockSize : {512u, 1450u, 2904u})
            for (const size_t size : {size_t{0}, size_t{1449}, size_t{1450}, size_t{1451}, LargeSize(blockSize)})
                cases.push_back({server, blockSize, size});
    return cases;
}

// Test parameter names may hold only letters, digits and underscores, so hyphens are stripped from
// the server name before block size and file size are appended.
std::string NameOf(const ::testing::TestParamInfo<InteropCase>& info) {
    std::string name = RealTftpServer::Name(info.param.server);
    name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
    return name + "_" + std::to_string(info.param.blockSize) + "_" + std::to_string(info.param.size);
}

class Interop : public ::testing::TestWithParam<InteropCase> {
protected:
    // A fresh client each time: the server answers every transfer from a new port.
    void Aim(GIdTFTPClient& client) const {
        client.SetHost("127.0.0.1");
        client.SetPort(server.Port());
        client.blockSize = GetParam().blockSize;
        // Two seconds leaves a real server time to answer, unlike the 200 ms used against scripted
        // peers.
        client.receiveTimeout = timeval{2, 0};
    }

    // The server is built from the case's kind when the fixture is constructed, so each test gets
    // its own.
    RealTftpServer server{GetParam().server};
};

TEST_P(Interop, DownloadIsByteExact) {
    ASSERT_TRUE(server.Running()) << RealTftpServer::Name(GetParam().server) << " did not start";
    const Bytes content = Pattern(GetParam().size, 5);
    server.WriteFile("down.bin", content);
    GIdTFTPClient client;
    Aim(client);
    GMemoryStream destination;
    // The download writes after these 4 bytes, so the stream must end up as "head" plus the file.
    destination.WriteString("head");
    ASSERT_EQ(ErrorOf([&] { client.Get("down.bin", destination); }), "");
    // If the server had not acknowledged the requested block size, the client would fall back to
    // another size and this check would fail.
    EXPECT_EQ(client.blockSize, GetParam().blockSize) << "the server must acknowledge the block size";
    ASSERT_EQ(destination.Size(), content.size() + 4);
    EXPECT_TRUE(BytesOf(destination) == "head" + content) << "the downloaded bytes differ";
}

TEST_P(Interop, UploadIsByteExact) {
    ASSERT_TRUE(server.Running()) << RealTftpServer::Name(GetParam().server) << " did not start";
    const Bytes content = Pattern(GetParam().size, 6);
    GMemoryStream source;
    // The upload starts at the stream's position, so Seek(4) leaves "skip" unsent and only the
    // content must reach the server.
    source.WriteString("skip");
    source.Write(content.data(), static_cast<unsigned>(content.size()));
    source.Seek(4);
    GIdTFTPClient client;
    Aim(client);
    ASSERT_EQ(ErrorOf([&] { client.Put(source, "up.bin"); }), "");
    const std::string written = server.ReadFile("up.bin", content.size());
    ASSERT_EQ(written.size(), content.size());
    EXPECT_TRUE(written == content) << "the uploaded bytes differ";
}

INSTANTIATE_TEST_SUITE_P(RealServers, Interop, ::testing::ValuesIn(Cases()), NameOf);

// in.tftpd answers every transfer from a new port: one client object still serves transfer after transfer.
TEST(InteropReusedClient, TransfersInARowEachFromANewServerPort) {
    RealTftpServer server(RealTftpServer::kTftpdHpa);
    ASSERT_TRUE(server.Running()) << "tftpd-hpa did not start";
    GIdTFTPClient client;
    client.SetHost("127.0.0.1");
    client.SetPort(server.Port());
    client.blockSize = 1450;
    client.receiveTimeout = timeval{2, 0};
    // Each round downloads one file and uploads it back under another name, so the upload never
    // overwrites the file just read. Each round reuses the same client against a new server port.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(testing::Message() << "round " << i + 1);
        const Bytes content = Pattern(3000 + static_cast<size_t>(i), static_cast<unsigned>(i));
        const std::string name = "round" + std::to_string(i) + ".bin";
        const std::string back = "back-" + name;
        server.WriteFile(name, content);
        GMemoryStream destination;
        ASSERT_EQ(ErrorOf([&] { client.Get(name.c_str(), destination); }), "");
        EXPECT_TRUE(BytesOf(destination) == content) << "the downloaded bytes differ";
        // Get leaves the position at the end of the stream; rewinding lets Put send the downloaded
        // bytes from their start.
        destination.Seek(0);
        ASSERT_EQ(ErrorOf([&] { client.Put(destination, back.c_str()); }), "");
        EXPECT_TRUE(server.ReadFile(back, content.size()) == content) << "the uploaded bytes differ";
    }
}

}  // namespace
}  // namespace tessaru::test

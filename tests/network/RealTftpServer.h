// A real TFTP server (tftpd-hpa's in.tftpd or atftpd) serving a fresh folder on a loopback port, for one test.
#pragma once

#include <sys/types.h>

#include <string>

namespace tessaru::test {

class RealTftpServer {
public:
    enum Kind { kTftpdHpa, kAtftpd };

    explicit RealTftpServer(Kind kind);
    ~RealTftpServer();
    RealTftpServer(const RealTftpServer&) = delete;
    RealTftpServer& operator=(const RealTftpServer&) = delete;

    bool Running() const { return ready_; }
    int Port() const { return port_; }
    std::string PathOf(const std::string& name) const { return folder_ + "/" + name; }
    void WriteFile(const std::string& name, const std::string& content) const;
    // The file's content once it reached size bytes (a server may still be writing it), or what it has after 3 s.
    std::string ReadFile(const std::string& name, size_t size) const;

    static const char* Name(Kind kind) { return kind == kTftpdHpa ? "tftpd-hpa" : "atftpd"; }

private:
    void Start(Kind kind);

    std::string folder_;
    int port_ = 0;
    pid_t pid_ = -1;
    bool ready_ = false;
};

}  // namespace tessaru::test

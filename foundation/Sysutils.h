// The class library's text type and the conversions and file checks the program calls.
#pragma once

#include <fstream>
#include <string>

using AnsiString = std::string;

// Decimal (or "$"/"0x" hexadecimal) text to a 32-bit int; EConvertError when the text is not one.
int StrToInt(const AnsiString& text);
// The text without leading and trailing blanks and control characters.
AnsiString Trim(const AnsiString& text);
// Compares two texts without regard to letter case: < 0, 0 or > 0.
int AnsiCompareText(const AnsiString& a, const AnsiString& b);
bool FileExists(const AnsiString& path);
bool DirectoryExists(const AnsiString& path);

// Closes a file descriptor when its owner leaves, by return or by exception.
class FileHandle {
public:
    explicit FileHandle(int fd) : fd_(fd) {}
    FileHandle(FileHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    ~FileHandle();
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    FileHandle& operator=(FileHandle&&) = delete;
    int Get() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }

private:
    int fd_;
};

// The regular file (after symbolic links) opened for reading; not open for what cannot be opened, and for a folder,
// a device or a pipe, which open on Linux but fail only at their first read, never end, or wait for a writer. Nothing
// else is ever opened, and nothing waits.
FileHandle OpenRegularFileHandle(const AnsiString& path);
// The same as a stream; left closed where the handle is not open.
std::ifstream OpenRegularFile(const AnsiString& path, std::ios::openmode mode = std::ios::in);
// Creates the folder with every missing parent; false when it could not.
bool ForceDirectories(const AnsiString& path);

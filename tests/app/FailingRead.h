// A text that a stream reads up to a byte count, where the reading fails as a file's does on a read error: the
// buffer raises, and the stream sets badbit.
#pragma once

#include <algorithm>
#include <ios>
#include <streambuf>
#include <string>
#include <utility>

class FailingRead : public std::streambuf {
public:
    FailingRead(std::string text, size_t readable) : text_(std::move(text)) {
        setg(text_.data(), text_.data(), text_.data() + std::min(readable, text_.size()));
    }

protected:
    int_type underflow() override { throw std::ios_base::failure("read error"); }

private:
    std::string text_;
};

// The firmware word file: hexadecimal 16-bit words separated by white space.
#pragma once

#include <cstdint>
#include <istream>
#include <vector>

// Every word of a firmware file's text, in file order. Raises the class library's Exception "Error reading file at
// line: " and the token's position (from 1) for a token that is no hexadecimal number (a negative one included) or a
// failed read, text that clings to a word counting as the next token, and "register value must be less then 65536"
// with the word's position for a word that no register can hold.
std::vector<uint32_t> ReadFirmwareWords(std::istream& in);

// Register state files and the register dump: their line formats, apart from the window that reads and writes them.
#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <ostream>

// Page to register to value, in ascending order of both.
using RegisterTable = std::map<uint32_t, std::map<uint32_t, uint32_t>>;

// The longest line a state file may hold, line end not counted.
constexpr size_t kMaxStateLineLength = 254;

// Adds the "page, register, value" lines of a state file to the table, a later line replacing an earlier one. A line
// that is too long, malformed, or names a page, register or value no camera register has raises the class library's
// Exception "line too big: " or "line corrupted: " with its line number (from 1), a read error "bad file"; the lines
// before it stay in the table.
void ReadStateLines(std::istream& in, RegisterTable& table);

// One line of a state file.
void WriteStateLine(std::ostream& out, uint32_t page, uint32_t reg, uint32_t value);

// The whole table, page by page, as the "Values" box appends it to its dump file.
void WriteRegisterDump(std::ostream& out, const RegisterTable& table);

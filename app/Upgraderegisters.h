// The camera registers and commands of the upgrade jobs, and the outcomes they leave in the list.
#pragma once

#include <array>

namespace upgrade {

constexpr int kCommandPage = 3;
constexpr int kDataPage = 2;
constexpr std::array<unsigned char, 3> kResetRegisters = {26, 27, 28};  // data page, cleared before the data
constexpr unsigned char kFirmwareWordRegister = 25;                     // data page: every word of the file
constexpr unsigned char kResultRegister = 119;  // command page: bit 0 set by a successful upgrade
constexpr unsigned kSuccessBit = 1;
constexpr unsigned char kGuardRegister = 112;    // command page: the guard word right before a command
constexpr unsigned char kCommandRegister = 126;  // command page
constexpr unsigned kFirmwareBurn = 160;
constexpr unsigned kHardwareBurn = 144;
constexpr char kResultSuccess[] = "success";  // a camera's Result column
constexpr char kResultError[] = "error";

}  // namespace upgrade

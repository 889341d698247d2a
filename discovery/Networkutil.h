// The PC's ARP cache: reading it and purging the entries of one address.
#pragma once

#include <vector>

#include "platform/Netconfig.h"

// A copy of the ARP table in the platform's order; empty when it cannot be read.
std::vector<platform::ArpRow> GetArpTable(platform::NetConfig& config = platform::SystemNetConfig());

// Deletes every ARP row of the dotted IPv4 address, as one run of changes; returns how many deletions succeeded.
int DeleteArpEntries(const char* address, platform::NetConfig& config = platform::SystemNetConfig());

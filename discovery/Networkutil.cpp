// The PC's ARP cache.
#include "discovery/Networkutil.h"

#include <arpa/inet.h>

std::vector<platform::ArpRow> GetArpTable(platform::NetConfig& config) {
    std::vector<platform::ArpRow> rows;
    // A failed read may leave part of a table in rows; clearing it makes a failure look like an
    // empty cache to callers.
    if (!config.ReadArpTable(rows)) rows.clear();
    return rows;
}

int DeleteArpEntries(const char* address, platform::NetConfig& config) {
    in_addr wanted{};
    if (address == nullptr || inet_aton(address, &wanted) == 0) return 0;  // no text, no address: nothing to purge
    int deleted = 0;
    const platform::ChangeRun run(config);
    for (const platform::ArpRow& row : GetArpTable(config)) {
        // A failed deletion is not counted and does not stop the walk over the remaining rows.
        if (row.addr == wanted.s_addr && config.DeleteArpEntry(row)) ++deleted;
    }
    return deleted;
}

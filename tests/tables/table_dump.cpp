/*
 * Renders each static table as plain text, one line per entry in the tables' own iteration order,
 * so tests can compare it with hand-written golden files. The available table goes through
 * RangeList, which folds each row's true entries into runs. The other tables print one
 * space-separated record per innermost entry. DumpAllTables joins the five dumps in a fixed order,
 * and ReadGolden loads the text they are compared against.
 */
#include "table_dump.h"

#include <fstream>
#include <sstream>
#include <vector>

#include "camera/Tolviktables.h"

namespace {

// "0-13, 31, 32" for the true entries of a row, the way the row lists are written down.
std::string RangeList(const TolvikAvailable::Row& row) {
    // For a row whose true keys are 0, 1, 2, 5, 6, 9 the loop below gives "0-2, 5, 6, 9": j walks
    // to the end of each run of consecutive keys, then i jumps just past it.
    std::vector<unsigned> held;
    for (const auto& [p, value] : row)
        if (value) held.push_back(p);
    std::ostringstream out;
    for (size_t i = 0; i < held.size();) {
        size_t j = i;
        while (j + 1 < held.size() && held[j + 1] == held[j] + 1) ++j;
        if (i != 0) out << ", ";
        out << held[i];
        // Two neighbours are written as two numbers, three or more as a range.
        if (j == i + 1) {
            out << ", " << held[j];
        } else if (j > i + 1) {
            out << "-" << held[j];
        }
        i = j + 1;
    }
    // The count is of every entry, so a stored false shows up as a count that does not match the list.
    out << " (" << row.size() << ")";
    return out.str();
}

template <class Rows>
void DumpRows(std::ostringstream& out, const char* title, const Rows& rows) {
    out << title << "\n";
    for (const auto& [key, row] : rows) out << key << ": " << RangeList(row) << "\n";
}

}  // namespace

std::string DumpAvailable() {
    const TolvikAvailable& table = TolvikAvailable::Table();
    std::ostringstream out;
    DumpRows(out, "byModel", table.byModel);
    DumpRows(out, "byVersion", table.byVersion);
    DumpRows(out, "byCapability", table.byCapability);
    return out.str();
}

std::string DumpLightingCoefs() {
    std::ostringstream out;
    for (const auto& [hz, models] : TolvikLightingCoefs::Table())
        for (const auto& [model, row] : models)
            for (const auto& [reg, pair] : row)
                out << hz << " " << model << " " << unsigned{reg} << " " << pair.first << " " << pair.second << "\n";
    return out.str();
}

std::string DumpSensorSizeMax() {
    std::ostringstream out;
    for (const auto& [model, size] : TolvikSensorSizeMax::Table().sizes)
        out << model << " " << size.first << " " << size.second << "\n";
    return out.str();
}

std::string DumpLightingConformity() {
    std::ostringstream out;
    for (const auto& [hz, models] : TolvikLightingConformity::Table())
        for (const auto& [model, row] : models)
            for (const auto& [reg, value] : row)
                out << hz << " " << model << " " << unsigned{reg} << " " << value << "\n";
    return out.str();
}

std::string DumpDefault() {
    std::ostringstream out;
    for (const auto& [p, value] : TolvikDefault::Table()) out << unsigned{p} << " " << value << "\n";
    return out.str();
}

std::string DumpAllTables() {
    return DumpAvailable() + DumpLightingCoefs() + DumpSensorSizeMax() + DumpLightingConformity() + DumpDefault();
}

std::string ReadGolden(const std::string& name) {
    // A file that cannot be opened leaves the stream with nothing to read, so the result is an
    // empty string, which the golden test checks for.
    std::ifstream in(std::string(TESSARU_TEST_DATA_DIR) + "/golden/" + name);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

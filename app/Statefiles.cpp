// Register state files and the register dump.
#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <ranges>

#include "app/Statefile.h"
#include "app/Unit1.h"
#include "foundation/Datafolder.h"
#include "foundation/Exception.h"
#include "foundation/Gexception.h"
#include "network/Gidbase.h"

namespace {

constexpr uint32_t kLastShortPage = 2;
constexpr uint32_t kLastPage = 6;
constexpr uint32_t kShortPageLast = 31;
constexpr uint32_t kPageLast = 255;
constexpr unsigned char kPageRegister = 127;
constexpr unsigned kRegisterAttempts = 3;
constexpr unsigned kProgressEvery = 16;  // registers between two progress updates and message pumps
// Commands are given through these, so a load never writes them.
constexpr uint32_t kLeftOutRegisters[] = {112, 113, 126};
constexpr char kStateFileMark[] = "#";
constexpr char kStateFileExtension[] = ".dat";
constexpr char kDumpFile[] = "registers.dat";
constexpr char kCompleted[] = "completed";

bool IsLeftOut(uint32_t reg) { return std::ranges::find(kLeftOutRegisters, reg) != std::end(kLeftOutRegisters); }

// count x 100 / total, rounded half up.
int RoundedPercent(unsigned count, unsigned total) {
    return static_cast<int>((uint64_t{count} * 200 + total) / (uint64_t{total} * 2));
}

// Every 16 registers the progress moves, the window is repainted and waiting messages run.
void ShowRegisterProgress(TTntForm1& form, unsigned count, unsigned total) {
    if (count % kProgressEvery != 0) return;
    form.SetProgress(RoundedPercent(count, total));
    form.repaint();
    QCoreApplication::processEvents();
}

// Up to three attempts of one register access; a socket or TFTP error leads to the next one at once.
template <class Access>
auto WithRetries(Access&& access) {
    for (unsigned attempt = 1;; ++attempt) {
        try {
            return access();
        } catch (const GIdException&) {
            if (attempt == kRegisterAttempts) throw GException("failed accessing camera registers");
        }
    }
}

}  // namespace

TTntForm1::Existing::Existing() {
    for (uint32_t page = 0; page <= kLastPage; ++page)
        emplace(page, std::pair{0u, page <= kLastShortPage ? kShortPageLast : kPageLast});
}

std::pair<uint32_t, uint32_t> TTntForm1::Existing::Range(uint32_t page) const {
    const auto range = find(page);
    if (range == end()) throw GException("page not found");
    return range->second;
}

// ---- save ----

void TTntForm1::SaveState() {
    RunBatch({.mode = kStateMode,
              .fileStep = {},
              .singleCamera = false,
              .stopOnAbort = false,
              .repaintLabel = true,
              .perCamera = [this] { SaveCameraState(); },
              .closing = [this] { ShowStatus(kCompleted, 0); }});
}

void TTntForm1::SaveCameraState() {
    const AnsiString ip = IpToText(GetIpFromBoxes());
    const AnsiString name = ip + kStateFileMark + TimestampText(CurrentClock().Now()) + kStateFileExtension;
    std::ofstream file(name, std::ios::out | std::ios::trunc);
    if (!file) throw Exception("error creating file");
    Client.SetHost(ip.c_str());
    unsigned total = 0;
    for (const uint32_t page : PageRanges | std::views::keys) {
        SelectPageRetry(page);
        const auto [first, last] = PageRanges.Range(page);
        total += last - first + 1;
    }
    unsigned count = 0;
    for (const uint32_t page : PageRanges | std::views::keys) {
        SelectPageRetry(page);
        const auto [first, last] = PageRanges.Range(page);
        for (uint32_t reg = first; reg <= last; ++reg) {
            // A failed read leaves the entry as it was, or 0 when it is new.
            uint32_t& entry = Registers[page][reg];
            entry = GetRegisterRetry(reg);
            WriteStateLine(file, page, reg, entry);
            ShowRegisterProgress(*this, ++count, total);
        }
    }
    // Closed first, so that a failure in writing the last buffered lines, or one reported only at the close, is seen.
    file.close();
    if (!file) throw Exception("output file - bad state");
    SetProgress(100);
}

void TTntForm1::SelectPageRetry(unsigned page) {
    WithRetries([&] { Client.SetRegister(kPageRegister, page); });
}

unsigned TTntForm1::GetRegisterRetry(unsigned reg) {
    return WithRetries([&] { return static_cast<unsigned>(Client.GetRegister(static_cast<unsigned char>(reg))); });
}

AnsiString TTntForm1::TimestampText(const LocalTime& time) {
    char text[96];
    std::snprintf(text, sizeof text, "%d-%02d-%02d@%02d-%02d.%02d.%03d", time.year, time.month, time.day, time.hour,
                  time.minute, time.second, time.millisecond);
    return text;
}

// ---- load ----

void TTntForm1::LoadState() {
    RunBatch({.mode = kStateMode,
              .fileStep = [this] { ReadStateFile(ChooseUpgradeFile()); },
              .singleCamera = true,
              .stopOnAbort = false,
              .repaintLabel = false,
              .perCamera = [this] { WriteCameraState(); },
              .closing = [this] { ShowStatus(kCompleted, 0); }});
}

void TTntForm1::ReadStateFile(const AnsiString& path) {
    Registers.clear();
    // A folder would read as an empty file.
    std::ifstream file = OpenRegularFile(path, std::ios::binary);
    if (!file.is_open()) throw Exception("bad file");
    ReadStateLines(file, Registers);
}

void TTntForm1::WriteCameraState() {
    Client.SetHost(IpToText(GetIpFromBoxes()).c_str());
    unsigned total = 0;
    for (const auto& [page, registers] : Registers) total += static_cast<unsigned>(registers.size());
    unsigned count = 0;
    for (const auto& [page, registers] : Registers) {
        for (const auto& [reg, value] : registers) {
            Client.SetPage(static_cast<int>(page));
            // The file reader let no register above 255 in.
            if (!IsLeftOut(reg)) Client.SetRegister(static_cast<unsigned char>(reg), value);
            ShowRegisterProgress(*this, ++count, total);
        }
    }
    SetProgress(100);
}

// ---- the "Values" box ----

void TTntForm1::ClearClick() { Memo->clear(); }

void TTntForm1::TntButton2Click(QPushButton* sender) {
    sender->setEnabled(false);
    ShowInfo("processing");
    const AnsiString path = EnsureDataFolder() + kDumpFile;
    std::ofstream file(path, std::ios::app);
    if (!file) {
        ShowError("Can't open file: " + path);
    } else {
        WriteRegisterDump(file, Registers);
        file.close();
        if (!file)
            ShowError("Unkown error");
        else
            ShowInfo("saved to file: " + path);
    }
    sender->setEnabled(true);
}

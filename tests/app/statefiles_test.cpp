// Register state save and load against simulated cameras, and the "Values" box's register dump.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/app/CameraFixture.h"
#include "tests/foundation/FileSizeLimit.h"

namespace {

namespace fs = std::filesystem;
using tessaru::camsim::Fault;
using tessaru::camsim::LogEntry;
using tessaru::camsim::RegisterAccess;

constexpr char kStampedCamera[] = "10.0.0.5";  // the test's namespace gives loopback this address too
// 2010-03-05 09:07:03.004 at 10.0.0.5.
constexpr char kStampedFile[] = "10.0.0.5#2010-03-05@09-07.03.004.dat";
const LocalTime kStamp{2010, 3, 5, 9, 7, 3, 4};

std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::vector<std::string> Lines(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

// The register writes a camera was sent, as "page/register=value".
std::vector<std::string> Writes(const std::vector<LogEntry>& log) {
    std::vector<std::string> writes;
    for (const LogEntry& entry : log)
        if (entry.access && entry.access->kind == RegisterAccess::Kind::kWrite)
            writes.push_back(std::to_string(entry.access->page) + "/" + std::to_string(entry.access->number) + "=" +
                             std::to_string(entry.access->value));
    return writes;
}

// How many registers the table holds, on all its pages.
size_t Entries(const RegisterTable& table) {
    size_t entries = 0;
    for (const auto& [page, registers] : table) entries += registers.size();
    return entries;
}

// Where the disk fills up: after the 8 KB that a file stream buffers.
constexpr uintmax_t kFullAt = 10000;

struct LoadCase;

// The save writes its files into the current folder: a folder of the test's own.
class StateFiles : public CameraFixture {
protected:
    void SetUp() override {
        CameraFixture::SetUp();
        char pattern[] = "/tmp/tessaru-state-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        previous_ = fs::current_path();
        fs::current_path(folder_);
    }

    void TearDown() override {
        fs::current_path(previous_);
        fs::remove_all(folder_);
        CameraFixture::TearDown();
    }

    // The search lists every camera; the address goes into the boxes and the row of this camera alone is ticked.
    ::testing::AssertionResult ListAndTick(const std::string& address, uint8_t macLast) {
        ::testing::AssertionResult listed = ListCameras(static_cast<int>(sim_.Count()));
        if (!listed) return listed;
        SetBoxes(QString::fromStdString(address));
        Tick({macLast});
        return listed;
    }

    // Options/State/Load with this file chosen.
    void Load(const fs::path& path) {
        dialogs_.files = {QString::fromStdString(path.string())};
        Form().Load1->trigger();
    }

    fs::path WriteStateFile(const std::string& content) const {
        const fs::path path = folder_ / "state.dat";
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // The file a case chooses in the dialog.
    fs::path Chosen(const LoadCase& c) const;

    fs::path folder_;
    fs::path previous_;
};

TEST_F(StateFiles, SaveThenLoad) {
    SimCamera& camera = AddCamera(5800, kStampedCamera, 0x05);
    ASSERT_TRUE(ListAndTick(kStampedCamera, 0x05));
    camera.SetRegister(0, 0, 4321);
    camera.SetRegister(6, 255, 65535);
    std::vector<int> progress;
    QObject::connect(Form().ProgressBar, &QProgressBar::valueChanged, [&](int value) { progress.push_back(value); });
    {
        VirtualClock stamped(kStamp);
        ScopedClock scoped(stamped);
        Form().Save1->trigger();
    }
    EXPECT_EQ(Status(), "completed");
    EXPECT_EQ(Form().TntLabel1->text(), "camera 1 of 1");
    const std::vector<std::string> lines = Lines(folder_ / kStampedFile);
    ASSERT_EQ(lines.size(), 1120u);
    EXPECT_EQ(lines.front(), "0, 0, 4321");
    EXPECT_EQ(lines.back(), "6, 255, 65535");
    ASSERT_GE(progress.size(), 3u);
    EXPECT_EQ(std::vector<int>(progress.begin(), progress.begin() + 3), (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(progress.back(), 100);
    Screenshot(Form(), "state_saved");

    // The camera drifts; loading the saved file puts it back.
    camera.SetRegister(0, 0, 1);
    camera.SetRegister(6, 255, 2);
    camera.ClearLog();
    Form().SetProgress(0);
    Load(folder_ / kStampedFile);
    EXPECT_EQ(Status(), "completed");
    EXPECT_EQ(Form().ProgressBar->value(), 100);
    EXPECT_EQ(camera.Register(0, 0), 4321);
    EXPECT_EQ(camera.Register(6, 255), 65535);
    const std::vector<std::string> writes = Writes(camera.Log());
    // 1108 writes, registers 112, 113 and 126 of pages 3 to 6 left out; of them, register 127 of pages 3 to 6 is the
    // page register, which the text register form keeps in the client and never sends.
    EXPECT_EQ(writes.size(), 1104u);
    for (const std::string& write : writes) {
        const std::string reg = write.substr(write.find('/') + 1, write.find('=') - write.find('/') - 1);
        EXPECT_TRUE(reg != "112" && reg != "113" && reg != "126" && reg != "127") << write;
    }
}

// Each ticked camera gets a file of its own, named by its address and holding its registers; the label counts them.
TEST_F(StateFiles, SaveOfTwoTickedCameras) {
    SimCamera& stamped = AddCamera(5800, kStampedCamera, 0x05);
    SimCamera& other = AddCamera(5800, "127.0.0.21", 0x01);
    ASSERT_TRUE(ListCameras(2));
    SetBoxes(kStampedCamera);
    Tick({0x01, 0x05});
    stamped.SetRegister(0, 0, 1111);
    other.SetRegister(0, 0, 2222);
    QStringList labels;  // while each camera is read
    const auto connection = QObject::connect(Form().ProgressBar, &QProgressBar::valueChanged, [&] {
        if (labels.isEmpty() || labels.back() != Form().TntLabel1->text()) labels << Form().TntLabel1->text();
    });
    {
        VirtualClock clock(kStamp);
        ScopedClock scoped(clock);
        Form().Save1->trigger();
    }
    QObject::disconnect(connection);
    EXPECT_EQ(Status(), "completed");
    EXPECT_EQ(labels, QStringList({"camera 1 of 2", "camera 2 of 2"})) << "in MAC order: 127.0.0.21 first";
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 2);
    for (const auto& [name, first] :
         {std::pair{"127.0.0.21#2010-03-05@09-07.03.004.dat", "0, 0, 2222"}, std::pair{kStampedFile, "0, 0, 1111"}}) {
        const std::vector<std::string> lines = Lines(folder_ / name);
        ASSERT_EQ(lines.size(), 1120u) << name;
        EXPECT_EQ(lines.front(), first) << name;
    }
}

struct SaveFailure {
    const char* name;
    int failedReads;  // answered with an error, one after another, from the 20th read on
    enum Obstacle { kNone, kFolderInTheWay, kDiskFull, kFullAfterTheBuffer } obstacle;
    const char* status;
    size_t lines;  // in the state file afterwards
};

const SaveFailure kSaveFailures[] = {
    {"a read failing twice", 2, SaveFailure::kNone, "completed", 1120},
    {"a read failing three times", 3, SaveFailure::kNone, "Error: failed accessing camera registers", 19},
    {"a folder of the file's name", 0, SaveFailure::kFolderInTheWay, "Error: error creating file", 0},
    {"a full disk", 0, SaveFailure::kDiskFull, "Error: output file - bad state", 0},
    {"a disk full after the stream buffer", 0, SaveFailure::kFullAfterTheBuffer, "Error: output file - bad state", 0},
};

TEST_F(StateFiles, SaveFailures) {
    SimCamera& camera = AddCamera(5800, kStampedCamera, 0x05);
    ASSERT_TRUE(ListAndTick(kStampedCamera, 0x05));
    camera.SetRegister(0, 19, 777);
    for (const SaveFailure& c : kSaveFailures) {
        SCOPED_TRACE(c.name);
        camera.ClearFaults();
        camera.ClearLog();
        fs::remove_all(folder_ / kStampedFile);
        for (int i = 0; i < c.failedReads; ++i) {
            Fault error;
            error.action = Fault::Action::kError;
            error.request = 20 + i;
            error.file = "getreg";
            camera.AddFault(error);
        }
        if (c.obstacle == SaveFailure::kFolderInTheWay) fs::create_directory(folder_ / kStampedFile);
        if (c.obstacle == SaveFailure::kDiskFull) fs::create_symlink("/dev/full", folder_ / kStampedFile);
        VirtualClock stamped(kStamp);
        ScopedClock scoped(stamped);
        std::optional<FileSizeLimit> full;
        if (c.obstacle == SaveFailure::kFullAfterTheBuffer) full.emplace(kFullAt);
        Form().Save1->trigger();
        full.reset();
        EXPECT_EQ(Status(), c.status);
        if (c.obstacle == SaveFailure::kFullAfterTheBuffer) {
            EXPECT_EQ(fs::file_size(folder_ / kStampedFile), kFullAt) << "the file was cut short";
        }
        if (c.obstacle == SaveFailure::kNone) {
            EXPECT_EQ(Lines(folder_ / kStampedFile).size(), c.lines);
        }
        if (c.obstacle == SaveFailure::kFolderInTheWay) {
            EXPECT_TRUE(camera.Log().empty()) << "no register is read without a file to write";
        }
        EXPECT_EQ(Form().Registers[0][19], 777u) << "a failed read keeps the value read before";
        EXPECT_TRUE(Form().TntButton3->isEnabled());
    }
}

struct LoadCase {
    // What the dialog gives: a state file of the content, a missing file, a folder, a file whose reading fails, a pipe
    // without a writer, or a device that never ends.
    enum Chosen { kStateFile, kMissing, kFolder, kUnreadable, kPipe, kDevice };

    const char* name;
    std::string content;
    const char* status;
    std::vector<std::string> writes;
    int progress;
    size_t entries;  // in the register table afterwards: a file that cannot be read leaves none
    Chosen chosen = kStateFile;
};

const LoadCase kLoadCases[] = {
    {"command registers left out", "3, 112, 5\n3, 113, 7\n3, 126, 160\n3, 10, 1\n", "completed", {"3/10=1"}, 100, 4},
    {"page 3 register 78 never receives 0", "3, 78, 0\n", "completed", {"3/78=1"}, 100, 1},
    {"empty file", "", "completed", {}, 100, 0},
    {"missing file", "", "Error: bad file", {}, 0, 0, LoadCase::kMissing},
    {"a folder", "", "Error: bad file", {}, 0, 0, LoadCase::kFolder},
    {"a file whose reading fails", "", "Error: bad file", {}, 0, 0, LoadCase::kUnreadable},
    {"a pipe without a writer", "", "Error: bad file", {}, 0, 0, LoadCase::kPipe},
    {"a device", "", "Error: bad file", {}, 0, 0, LoadCase::kDevice},
    {"a page no save reads", "7, 0, 0\n", "completed", {"7/0=0"}, 100, 1},
    {"empty second line", "3, 10, 1\n\n", "Error: line corrupted: 2", {}, 0, 1},
    {"value 65536 after good lines", "3, 10, 1\n3, 11, 65536\n", "Error: line corrupted: 2", {}, 0, 1},
    {"register 368 after good lines", "3, 10, 1\n3, 368, 1\n", "Error: line corrupted: 2", {}, 0, 1},
    {"page 65536 after good lines", "3, 10, 1\n65536, 1, 1\n", "Error: line corrupted: 2", {}, 0, 1},
    {"text after the third number", "3, 10, 1 x\n3, 11, 2\n", "Error: line corrupted: 1", {}, 0, 0},
};

fs::path StateFiles::Chosen(const LoadCase& c) const {
    switch (c.chosen) {
        case LoadCase::kMissing:
            return folder_ / "missing.dat";
        case LoadCase::kFolder:
            fs::create_directory(folder_ / "folder.dat");
            return folder_ / "folder.dat";
        case LoadCase::kUnreadable:
            // It opens, and its first read fails: no page of memory is mapped at its start.
            fs::create_symlink("/proc/self/mem", folder_ / "unreadable.dat");
            return folder_ / "unreadable.dat";
        case LoadCase::kPipe:
            EXPECT_EQ(mkfifo((folder_ / "pipe.dat").c_str(), 0600), 0);
            return folder_ / "pipe.dat";
        case LoadCase::kDevice:
            return "/dev/zero";
        case LoadCase::kStateFile:
            break;
    }
    return WriteStateFile(c.content);
}

TEST_F(StateFiles, LoadWritesAWholeGoodFileOnly) {
    SimCamera& camera = AddCamera(5800, "127.0.0.21", 0x01);
    ASSERT_TRUE(ListAndTick("127.0.0.21", 0x01));
    for (const LoadCase& c : kLoadCases) {
        SCOPED_TRACE(c.name);
        camera.ClearLog();
        Form().SetProgress(0);
        Form().Registers = {{0, {{1, 2}}}};  // what an earlier save left
        Load(Chosen(c));
        EXPECT_EQ(Status(), c.status);
        EXPECT_EQ(Writes(camera.Log()), c.writes);
        EXPECT_EQ(Form().ProgressBar->value(), c.progress);
        EXPECT_EQ(Entries(Form().Registers), c.entries);
    }
}

// The file is read into the table before the ticked rows are counted; no camera is written either way.
TEST_F(StateFiles, LoadWithTwoTickedRowsOrNone) {
    SimCamera& first = AddCamera(5800, "127.0.0.21", 0x01);
    SimCamera& second = AddCamera(5800, "127.0.0.22", 0x02);
    ASSERT_TRUE(ListCameras(2));
    SetBoxes("127.0.0.21");
    first.ClearLog();
    second.ClearLog();
    const std::pair<bool, const char*> cases[] = {
        {true, "Error: only single camera for this operation"},
        {false, "completed"},
    };
    for (const auto& [both, status] : cases) {
        SCOPED_TRACE(status);
        if (both)
            Tick({0x01, 0x02});
        else
            Tick({});
        Load(WriteStateFile("3, 10, 1\n"));
        EXPECT_EQ(Status(), status);
        EXPECT_EQ(Form().Registers, (RegisterTable{{3, {{10, 1}}}}));
        EXPECT_TRUE(Writes(first.Log()).empty());
        EXPECT_TRUE(Writes(second.Log()).empty());
        EXPECT_EQ(Rows().size(), 2);
    }
}

// A cancelled choice or a refused file ends the load before any camera is touched, one at a typed address that is not
// listed included, and leaves the list and its ticks alone. The dialog keeps the filter the last upgrade job set (none
// before the first) and is set to its first filter.
TEST_F(StateFiles, FileStepEndsTheLoadBeforeAnyCamera) {
    SimCamera& listed = AddCamera(5800, "127.0.0.21", 0x01);
    SimCamera& unlisted = AddCamera(5800, "127.0.0.22", 0x02);
    HideFromSearch(unlisted);
    ASSERT_TRUE(ListCameras(1));
    const std::pair<fs::path, QString> cases[] = {
        {"", "Error: canceled"},
        {folder_ / "missing.dat", "Error: bad file"},
        {WriteStateFile("3, 10, 1\n3 10 1\n"), "Error: line corrupted: 2"},
    };
    for (const QString filter : {"", "Hardware files (*.bin)|*.bin|All files (*.*)|*.*"}) {
        if (!filter.isEmpty()) {
            dialogs_.files = {""};
            Form().Hardware1->trigger();
        }
        for (const auto& [path, status] : cases) {
            SCOPED_TRACE(path.string() + " with the filter " + filter.toStdString());
            SetBoxes("127.0.0.22");
            Tick({0x01});
            listed.ClearLog();
            unlisted.ClearLog();
            Form().OpenDialog1.FilterIndex = 2;  // as no job leaves it: the load chooses the first filter itself
            Load(path);
            EXPECT_EQ(Status(), status);
            EXPECT_TRUE(listed.Log().empty());
            EXPECT_TRUE(unlisted.Log().empty());
            EXPECT_EQ(Rows(), QStringList({"[x] 02-00-00-00-00-01 127.0.0.21 KX5800M 64001 300 200 "}));
            EXPECT_EQ(dialogs_.fileRequests.back().filter, filter);
            EXPECT_EQ(dialogs_.fileRequests.back().filterIndex, 1);
        }
    }
}

// A click during the load ticks another row: the load writes the one camera it counted, and no other.
TEST_F(StateFiles, RowTickedDuringALoadIsNotWritten) {
    SimCamera& first = AddCamera(5800, "127.0.0.21", 0x01);
    SimCamera& second = AddCamera(5800, "127.0.0.22", 0x02);
    ASSERT_TRUE(ListAndTick("127.0.0.21", 0x01));
    first.ClearLog();
    second.ClearLog();
    std::string content;
    std::vector<std::string> writes;
    for (int reg = 0; reg < 32; ++reg) {
        content += "5, " + std::to_string(reg) + ", 7\n";
        writes.push_back("5/" + std::to_string(reg) + "=7");
    }
    Form().SetProgress(0);
    bool clicked = false;
    bool ticked = false;
    // The progress first moves after the 16th register, where the load lets the window's messages run.
    const auto connection = QObject::connect(Form().ProgressBar, &QProgressBar::valueChanged, [&] {
        if (std::exchange(clicked, true)) return;
        ClickCheckBox(0x02);
        ticked = RowOf(0x02)->checkState(0) == Qt::Checked;
    });
    Load(WriteStateFile(content));
    QObject::disconnect(connection);

    EXPECT_TRUE(ticked) << "the click ticked the second row during the load";
    EXPECT_EQ(Status(), "completed");
    EXPECT_EQ(Form().TntLabel1->text(), "camera 1 of 1");
    EXPECT_EQ(Writes(first.Log()), writes);
    EXPECT_TRUE(Writes(second.Log()).empty());
}

// ---- the "Values" box ----

class RegisterDump : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        CreateForms();
    }

    std::string DumpPath() const { return DataFolder() + "registers.dat"; }
};

TEST_F(RegisterDump, AppendsTheTablePageByPage) {
    std::ofstream(DumpPath(), std::ios::binary) << "before\n";
    Form().Registers = {{0, {{5, 9}}}, {3, {{1, 2}}}};
    Form().TntButton2->click();
    EXPECT_EQ(Status(), QString::fromStdString("saved to file: " + DumpPath()));
    Form().Registers.clear();
    Form().TntButton2->click();
    EXPECT_EQ(ReadFile(DumpPath()), "before\nPAGE: 0\n\n5: 9\nPAGE: 3\n\n1: 2\nend of file\n\nend of file\n\n");
    EXPECT_TRUE(Form().TntButton2->isEnabled());

    Form().Memo->setPlainText("kept by nothing");
    Form().Clear->click();
    EXPECT_EQ(Form().Memo->toPlainText(), "");
}

TEST_F(RegisterDump, FileThatCannotBeWritten) {
    enum Obstacle { kFolderInTheWay, kDiskFull, kFullAfterTheBuffer };
    const std::pair<Obstacle, std::string> cases[] = {
        {kFolderInTheWay, "Error: Can't open file: " + DumpPath()},
        {kDiskFull, "Error: Unkown error"},
        {kFullAfterTheBuffer, "Error: Unkown error"},
    };
    RegisterTable table;
    // A dump of about 11 KB: past the limit, and still within the two 8 KB buffers of the file stream.
    for (uint32_t page = 3; page <= 6; ++page)
        for (uint32_t reg = 0; reg <= 255; ++reg) table[page][reg] = 65535;
    for (const auto& [obstacle, status] : cases) {
        SCOPED_TRACE(obstacle);
        fs::remove_all(DumpPath());
        if (obstacle == kFolderInTheWay) fs::create_directory(DumpPath());
        if (obstacle == kDiskFull) fs::create_symlink("/dev/full", DumpPath());
        Form().Registers = table;
        std::optional<FileSizeLimit> full;
        if (obstacle == kFullAfterTheBuffer) full.emplace(kFullAt);
        Form().TntButton2->click();
        full.reset();
        EXPECT_EQ(Status(), QString::fromStdString(status));
        EXPECT_TRUE(Form().TntButton2->isEnabled());
    }
}

}  // namespace

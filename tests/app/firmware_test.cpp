// The firmware upgrade as a technician runs it: a word file chosen through the dialog, the ticked simulated cameras,
// and the status line, the labels, the rows and the cameras' request logs as the evidence.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "tests/app/CameraFixture.h"

namespace {

using tessaru::camsim::LogEntry;
using tessaru::camsim::RegisterAccess;
using tessaru::camsim::firmware::kCapability;
using tessaru::camsim::firmware::kCurrent;
using tessaru::camsim::firmware::kTrailer;

constexpr char kVerifying[] = "Verifying firmware upgrade.";
constexpr unsigned kSilentTimeoutMs = 50;  // a silent camera costs it twice an identification attempt

// Every text the status line shows, as it is painted, with the camera count beside it and its colour; a test may act
// on a text the moment it shows.
class StatusHistory : public QObject {
public:
    explicit StatusHistory(TTntForm1& form) : form_(form) { form_.StateLabel->installEventFilter(this); }
    ~StatusHistory() override { form_.StateLabel->removeEventFilter(this); }

    QStringList lines;
    std::function<void(const QString&)> onShown;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        const QString text = form_.StateLabel->text();
        if (event->type() != QEvent::Paint || text.isEmpty()) return false;
        const bool red = form_.StateLabel->palette().color(QPalette::WindowText) == QColor(255, 0, 0);
        const QString line = form_.TntLabel1->text() + " | " + (red ? "red" : "blue") + " | " + text;
        if (!lines.isEmpty() && lines.back() == line) return false;
        lines << line;
        if (onShown) onShown(text);
        return false;
    }

private:
    TTntForm1& form_;
};

// A virtual clock that runs actions once their time has come, looked at whenever something sleeps on it.
class ActingClock : public VirtualClock {
public:
    void At(uint64_t ms, std::function<void()> action) { actions_.emplace(ms, std::move(action)); }
    void Sleep(unsigned ms) override {
        VirtualClock::Sleep(ms);
        while (!actions_.empty() && actions_.begin()->first <= MonotonicMs()) {
            auto action = std::move(actions_.begin()->second);
            actions_.erase(actions_.begin());
            action();
        }
    }

private:
    std::multimap<uint64_t, std::function<void()>> actions_;
};

class Firmware : public CameraFixture {
protected:
    void SetUp() override {
        CameraFixture::SetUp();
        actingClock_ = std::make_unique<ScopedClock>(time_);
        status_ = std::make_unique<StatusHistory>(Form());
        folder_ = DataFolder() + "fw5800/";
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override {
        status_.reset();
        actingClock_.reset();
        CameraFixture::TearDown();
    }

    // A firmware file of the words in the folder whose name carries model 5800.
    std::string WriteFile(const std::string& name, const std::string& text) {
        std::ofstream(folder_ + name, std::ios::binary) << text;
        return folder_ + name;
    }
    std::string WriteWords(size_t count) {
        std::string text;
        for (size_t i = 0; i < count; ++i) text += QString::number(0x1000 + i, 16).toStdString() + "\n";
        return WriteFile("fwupdate_5800.txt", text);
    }

    // A camera that stays silent after the burn command until the clock revives it.
    SimCamera& AddUpgradable(uint16_t model, const std::string& address, uint8_t macLast,
                             uint16_t firmware = kCurrent) {
        return AddCamera(model, address, macLast, [firmware](Profile& p) {
            p.firmware = firmware;
            p.comesBack = false;
        });
    }

    // The camera being upgraded, silent after its burn command, answers again when the verification starts.
    void ReviveWhenVerifying() {
        status_->onShown = [this](const QString& text) {
            if (text != kVerifying) return;
            for (size_t i = 0; i < sim_.Count(); ++i) {
                if (QString::fromStdString(sim_[i].Address()) != Boxes()) continue;
                EXPECT_TRUE(sim_[i].WaitForQuiet(true, 5000)) << "the burn command silences the camera";
                sim_[i].Revive();
            }
        };
    }

    // A silent camera costs each identification attempt two waits: short ones from the verification on.
    void ShortWaitsWhenVerifying() {
        status_->onShown = [this](const QString& text) {
            if (text != kVerifying) return;
            Form().Client.SetTimeout(kSilentTimeoutMs);
            Form().Client.SetTransferTimeout(kSilentTimeoutMs);
        };
    }

    // The typed address goes first: writing the boxes may move the focus into the IP group, which unticks the rows.
    void Choose(const QString& typed, std::initializer_list<uint8_t> macLasts) {
        SetBoxes(typed);
        Tick(macLasts);
    }

    void ClickUpgrade(const std::string& path) {
        dialogs_.files.push_back(QString::fromStdString(path));
        QTest::mouseClick(Form().Button1, Qt::LeftButton);
    }

    static size_t Count(const std::vector<LogEntry>& log, const std::string& fileStart) {
        return std::ranges::count_if(log, [&](const LogEntry& e) { return e.file.starts_with(fileStart); });
    }

    // A confirmed close, or a termination signal, during the first camera's word stream.
    void CloseDuringTheStream(const std::function<void(TTntForm1&)>& close);

    std::string folder_;
    ActingClock time_;
    std::unique_ptr<ScopedClock> actingClock_;
    std::unique_ptr<StatusHistory> status_;
};

TEST_F(Firmware, ThreeCamerasOneIncompatible) {
    SimCamera& first = AddUpgradable(5800, "127.0.0.11", 0x01);
    SimCamera& other = AddUpgradable(7300, "127.0.0.12", 0x02);
    SimCamera& third = AddUpgradable(5800, "127.0.0.13", 0x03);
    ASSERT_TRUE(ListCameras(3));
    Choose("127.0.0.13", {0x01, 0x02, 0x03});
    ReviveWhenVerifying();
    other.SetRegister(3, 119, 1);  // the outcome of an earlier upgrade
    ClickUpgrade(WriteWords(3));

    EXPECT_EQ(status_->lines, QStringList({
                                  "camera 1 of 3 | blue | Preparing firmware upgrade.",
                                  "camera 1 of 3 | blue | Firmware upgrade in progress.",
                                  "camera 1 of 3 | blue | Verifying firmware upgrade.",
                                  "camera 1 of 3 | blue | Firmware upgrade successful",
                                  "camera 2 of 3 | blue | Preparing firmware upgrade.",
                                  "camera 2 of 3 | red | File incompatible with selected camera.",
                                  "camera 3 of 3 | blue | Preparing firmware upgrade.",
                                  "camera 3 of 3 | blue | Firmware upgrade in progress.",
                                  "camera 3 of 3 | blue | Verifying firmware upgrade.",
                                  "camera 3 of 3 | blue | Firmware upgrade successful",
                              }));
    EXPECT_EQ(Rows(), QStringList({"[x] 02-00-00-00-00-01 127.0.0.11 KQ6 64002 300 200 success",
                                   "[x] 02-00-00-00-00-02 127.0.0.12 KQ7 64001 300 200 error",
                                   "[x] 02-00-00-00-00-03 127.0.0.13 KQ6 64002 300 200 success"}));
    EXPECT_EQ(first.FirmwareWords(), std::vector<uint16_t>({0x1000, 0x1001, 0x1002}));
    EXPECT_TRUE(other.FirmwareWords().empty()) << "the stream never began on the incompatible camera";
    EXPECT_EQ(other.Register(3, 119), 0) << "cleared before the compatibility test";
    EXPECT_EQ(third.FirmwareWords().size(), 3u);
    EXPECT_TRUE(Form().TntButton3->isEnabled());
    Screenshot(Form(), "firmware_three_cameras");
}

// A transfer that fails before the verification ends that camera's upgrade, in red and without "Error: ", and the
// next camera is upgraded: in the preparation, in the middle of the word stream, or at the guard word, whose failure,
// unlike the command's, is no camera restarting.
TEST_F(Firmware, TransferErrorEndsOnlyThatCamerasUpgrade) {
    const struct {
        const char* request;
        int failing;  // which request of that name
        bool streamBegun;
        size_t words;  // writes of a word, the refused one included
    } cases[] = {
        {"setreg?page=3;reg=119;", 1, false, 0},
        {"setreg?page=2;reg=25;", 2, true, 2},
        {"setreg?page=3;reg=112;", 1, true, 3},
    };
    SimCamera& failing = AddUpgradable(5800, "127.0.0.11", 0x01);
    SimCamera& next = AddUpgradable(5800, "127.0.0.12", 0x02);
    ASSERT_TRUE(ListCameras(2));
    ReviveWhenVerifying();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        Choose("127.0.0.11", {0x01, 0x02});
        failing.ClearFaults();
        failing.AddFault(FaultOn(Fault::Action::kError, c.failing, c.request));
        failing.ClearLog();
        next.ClearLog();
        status_->lines.clear();
        ClickUpgrade(WriteWords(3));

        QStringList lines = {"camera 1 of 2 | blue | Preparing firmware upgrade."};
        if (c.streamBegun) lines << "camera 1 of 2 | blue | Firmware upgrade in progress.";
        lines << "camera 1 of 2 | red | Error From Destination On GetConnect, code: 0"
              << "camera 2 of 2 | blue | Preparing firmware upgrade."
              << "camera 2 of 2 | blue | Firmware upgrade in progress."
              << "camera 2 of 2 | blue | Verifying firmware upgrade."
              << "camera 2 of 2 | blue | Firmware upgrade successful";
        EXPECT_EQ(status_->lines, lines);
        EXPECT_EQ(Result(0x01), "error");
        EXPECT_EQ(Result(0x02), "success");
        EXPECT_EQ(Count(failing.Log(), "setreg?page=2;reg=25;"), c.words);
        EXPECT_EQ(Count(failing.Log(), "setreg?page=3;reg=126;"), 0u) << "no command";
        EXPECT_EQ(Count(next.Log(), "setreg?page=2;reg=25;"), 3u);
    }
}

// The file fits a camera whose model number stands anywhere in its path, or its plain display name under the brand
// (this program's company makes it "PXT": "KQ6" for model 5800), letter case included. An auto-iris or day/night
// camera fits its plain name too; a model without a name (2000, as every unknown number identifies) fits its number
// alone. A file that does not fit gets no word.
TEST_F(Firmware, CompatibilityByNumberOrPlainName) {
    struct Case {
        uint8_t camera;
        const char* folder;
        QString result;
    } const cases[] = {
        {0x01, "5800", "success"}, {0x01, "KQ6", "success"},  {0x01, "kq6", "error"},
        {0x01, "plain", "error"},  {0x02, "KQ6", "success"},  {0x03, "KQ6", "success"},
        {0x04, "plain", "error"},  {0x04, "2000", "success"}, {0x05, "3100", "error"},
    };
    AddUpgradable(5800, "127.0.0.11", 0x01);
    AddCamera(5800, "127.0.0.12", 0x02, [](Profile& p) {
        p.autoIris = true;
        p.comesBack = false;
    });
    AddCamera(5800, "127.0.0.13", 0x03, [](Profile& p) {
        p.dayNight = true;
        p.comesBack = false;
    });
    AddUpgradable(2000, "127.0.0.14", 0x04);
    AddUpgradable(3100, "127.0.0.15", 0x05);
    ASSERT_TRUE(ListCameras(5));
    ReviveWhenVerifying();
    for (const Case& c : cases) {
        SCOPED_TRACE("camera " + std::to_string(c.camera) + ", folder " + c.folder);
        SimCamera& camera = sim_[c.camera - 1];
        Choose(QString::fromStdString(camera.Address()), {c.camera});
        camera.ClearLog();
        const std::string folder = DataFolder() + c.folder + "/";
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "fwupdate.txt") << "1 2\n";
        ClickUpgrade(folder + "fwupdate.txt");
        const bool fits = c.result == "success";
        EXPECT_EQ(Result(c.camera), c.result);
        EXPECT_EQ(Status(), fits ? "Firmware upgrade successful" : "File incompatible with selected camera.");
        EXPECT_EQ(Count(camera.Log(), "setreg?page=2;reg=25;"), fits ? 2u : 0u);
    }
}

// Every way the file step ends the batch: no camera is touched, not even one at a typed address that is not listed,
// the list and its ticks stay as they were, the controls are enabled again.
TEST_F(Firmware, FileStepEndsTheBatchBeforeAnyCamera) {
    SimCamera& camera = AddUpgradable(5800, "127.0.0.11", 0x01);
    SimCamera& unlisted = AddUpgradable(5800, "127.0.0.21", 0x07);
    HideFromSearch(unlisted);
    ASSERT_TRUE(ListCameras(1));
    using Make = std::function<void(const std::string& path)>;
    const auto text = [](const std::string& content) -> Make {
        return [content](const std::string& path) { std::ofstream(path, std::ios::binary) << content; };
    };
    const auto linkTo = [](const char* target) -> Make {
        return [target](const std::string& path) { std::filesystem::create_symlink(target, path); };
    };
    const Make nothing = [](const std::string&) {};
    const auto cantOpen = [&](const std::string& name) {
        return QString::fromStdString("Error: Can't open file: " + folder_ + name);
    };
    const auto nothingToWrite = [&](const std::string& name) {
        return QString::fromStdString("Error: Nothing to write in file: " + folder_ + name);
    };
    struct Case {
        std::string name;  // empty: the dialog is cancelled
        Make make;
        QString status;
    } const cases[] = {
        {"", nothing, "Error: canceled"},
        {"fw_update.txt", text("1"), "Error: Incorrect file"},
        {"update.txt", text("1"), "Error: Incorrect file"},
        {"myfwupdate.txt", text("1"), "Error: Incorrect file"},
        {"FWUPDATE_A.TXT", nothing, cantOpen("FWUPDATE_A.TXT")},  // passes the rule
        {"fwupdate_dir.txt", [](const std::string& path) { std::filesystem::create_directory(path); },
         cantOpen("fwupdate_dir.txt")},
        // A pipe without a writer would hold the window in its open; a device may never end.
        {"fwupdate_pipe.txt", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
         cantOpen("fwupdate_pipe.txt")},
        {"fwupdate_zero.txt", linkTo("/dev/zero"), cantOpen("fwupdate_zero.txt")},
        {"fwupdate_null.txt", linkTo("/dev/null"), cantOpen("fwupdate_null.txt")},
        // No word: nothing to burn.
        {"fwupdate_empty.txt", text(""), nothingToWrite("fwupdate_empty.txt")},
        {"fwupdate_blank.txt", text(" \n\t\r\n  \n"), nothingToWrite("fwupdate_blank.txt")},
        {"fwupdate_5800.txt", text("12\nzz\n34\n"), "Error: Error reading file at line: 2"},
        {"fwupdate_5800.txt", text("1 2 10000\n"), "Error: register value must be less then 65536 (word 3)"},
    };
    for (const QString typed : {"127.0.0.11", "127.0.0.21"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(typed.toStdString() + " " + c.name);
            Choose(typed, {0x01});
            camera.ClearLog();
            unlisted.ClearLog();
            const std::string path = c.name.empty() ? "" : folder_ + c.name;
            if (!path.empty()) std::filesystem::remove_all(path);  // made again for the second typed address
            c.make(path);
            ClickUpgrade(path);
            EXPECT_EQ(Status(), c.status);
            EXPECT_TRUE(camera.Log().empty());
            EXPECT_TRUE(unlisted.Log().empty());
            EXPECT_EQ(Rows(), QStringList({"[x] 02-00-00-00-00-01 127.0.0.11 KQ6 64001 300 200 "}));
            EXPECT_TRUE(Form().TntButton3->isEnabled());
            const Dialogs::OpenFile& asked = dialogs_.fileRequests.back();
            EXPECT_EQ(asked.filter, "Firmware files (*.txt)|*.txt|All files (*.*)|*.*");
            EXPECT_EQ(asked.filterIndex, 1);
        }
    }

    // A good file and no ticked row, the typed address listed: nothing is done, no text is added.
    Choose("127.0.0.11", {});
    Form().ShowError(QString());
    camera.ClearLog();
    ClickUpgrade(WriteWords(3));
    EXPECT_EQ(Status(), "");
    EXPECT_TRUE(camera.Log().empty());
    EXPECT_TRUE(Form().TntButton3->isEnabled());
}

// The camera at the typed address joins the list; its upgrade writes the registers in the order the upgrade writes
// them: result, upgrade registers cleared, the words, then the guard word immediately before the command.
TEST_F(Firmware, TypedCameraIsAddedAndWrittenInRegisterOrder) {
    // Older firmware: identification then writes no repeat settings, so every write below is the upgrade's.
    SimCamera& camera = AddUpgradable(5800, "127.0.0.21", 0x07, kCapability);
    camera.Configure([](Profile& p) { p.guardWord = TTntForm1::CommandGuardWord; });
    ReviveWhenVerifying();
    SetBoxes("127.0.0.21");
    dialogs_.files.push_back(QString::fromStdString(WriteFile("fwupdate_5800.txt", "1a2b 3c4d\n\n    ff\n")));
    Form().Firmware1->trigger();

    const std::vector<LogEntry> log = camera.Log();
    const auto at = [&](int page, int number) {
        return std::ranges::find_if(log, [&](const LogEntry& e) {
            return e.access && e.access->kind == RegisterAccess::Kind::kWrite && e.access->page == page &&
                   e.access->number == number;
        });
    };
    QStringList accesses;  // from the upgrade's first write on: adding the camera wrote its picture settings
    for (auto e = at(3, 119); e != log.end(); ++e) {
        if (!e->access) continue;
        const RegisterAccess& a = *e->access;
        if (a.kind == RegisterAccess::Kind::kWrite)
            accesses << QString("write %1/%2 = %3").arg(a.page).arg(a.number).arg(a.value);
        else if (a.page == 3 && a.number == 119)
            accesses << QString("read %1/%2").arg(a.page).arg(a.number);
    }
    EXPECT_EQ(accesses, QStringList({"write 3/119 = 0", "write 2/26 = 0", "write 2/27 = 0", "write 2/28 = 0",
                                     "write 2/25 = 6699", "write 2/25 = 15437", "write 2/25 = 255",
                                     QString("write 3/112 = %1").arg(TTntForm1::CommandGuardWord), "write 3/126 = 160",
                                     "read 3/119"}));
    EXPECT_EQ(at(3, 126) - at(3, 112), 1) << "nothing between the guard word and the command";
    EXPECT_EQ(Rows(), QStringList({"[x] 02-00-00-00-00-07 127.0.0.21 KQ6 52109 300 200 success"}));
    EXPECT_EQ(Status(), "Firmware upgrade successful");
}

// A register transfer waits a second for its answer: a camera that answers after 700 ms is found, upgraded and
// verified. Every identification reads its firmware version, which it cannot do without; of the upgrade's own writes
// the word is delayed too.
TEST_F(Firmware, CameraAnsweringLateIsFoundAndUpgraded) {
    SimCamera& camera = AddUpgradable(5800, "127.0.0.11", 0x01);
    for (const char* request : {"getreg?page=3;reg=123;", "setreg?page=2;reg=25;"}) {
        Fault late = FaultOn(Fault::Action::kDelay, 0, request);
        late.delayMs = 700;
        camera.AddFault(late);
    }
    ASSERT_TRUE(ListCameras(1));
    Choose("127.0.0.11", {0x01});
    ReviveWhenVerifying();
    camera.ClearLog();
    ClickUpgrade(WriteFile("fwupdate_5800.txt", "1a2b\n"));
    EXPECT_EQ(Status(), "Firmware upgrade successful");
    EXPECT_EQ(camera.FirmwareWords(), std::vector<uint16_t>({0x1a2b}));
    EXPECT_EQ(Count(camera.Log(), "getreg?page=3;reg=123;"), 2u) << "one identification before, one after the burn";
}

// Firmware older than the picture trailer gives no MAC address: the first such camera at a typed address joins the
// list all the same, as the only ticked row, and is upgraded.
TEST_F(Firmware, TypedCameraWhosePicturesGiveNoMacIsUpgraded) {
    AddUpgradable(5800, "127.0.0.11", 0x01);
    SimCamera& old = AddUpgradable(5800, "127.0.0.21", 0x07, kTrailer - 1);
    HideFromSearch(old);
    ASSERT_TRUE(ListCameras(1));
    Choose("127.0.0.21", {0x01});
    ReviveWhenVerifying();
    ClickUpgrade(WriteWords(3));
    EXPECT_EQ(Status(), "Firmware upgrade successful");
    EXPECT_EQ(Rows(), QStringList({"[x] 00-00-00-00-00-00 127.0.0.21 KQ6 40820 0 0 success",
                                   "02-00-00-00-00-01 127.0.0.11 KQ6 64001 300 200 "}));
    EXPECT_EQ(old.FirmwareWords().size(), 3u);
}

// Progress moves every step-th word, step = N/100 rounded half up, and reaches 100 on success.
TEST_F(Firmware, ProgressSteps) {
    struct Case {
        size_t words;
        size_t step;                  // 0: no progress until the end
        std::vector<int> firstThree;  // the first values shown during the stream
        int lastOfStream;
        size_t updates;  // during the stream
        size_t changes;  // of the bar in all: the stream's and 100 on success unless the stream ended at 100
    } const cases[] = {
        {150, 2, {0, 2, 3}, 99, 75, 76},
        {250, 3, {0, 1, 2}, 100, 84, 84},
        {49, 0, {}, 0, 0, 1},
    };
    SimCamera& camera = AddUpgradable(5800, "127.0.0.11", 0x01);
    ASSERT_TRUE(ListCameras(1));
    ReviveWhenVerifying();
    for (const Case& c : cases) {
        Choose("127.0.0.11", {0x01});
        Form().SetProgress(50);  // the stream does not reset it: every value it sets shows as a change
        std::vector<std::pair<size_t, int>> shown;  // words the camera holds, value
        const auto connection = QObject::connect(Form().ProgressBar, &QProgressBar::valueChanged, [&](int value) {
            shown.emplace_back(camera.FirmwareWords().size(), value);
        });
        ClickUpgrade(WriteWords(c.words));
        QObject::disconnect(connection);

        ASSERT_EQ(shown.size(), c.changes) << c.words;
        EXPECT_EQ(shown.back(), std::pair(c.words, 100)) << "success shows 100";
        for (size_t k = 0; k < c.updates; ++k) EXPECT_EQ(shown[k].first, 1 + k * c.step) << c.words << " " << k;
        for (size_t k = 0; k < c.firstThree.size(); ++k) EXPECT_EQ(shown[k].second, c.firstThree[k]) << c.words;
        if (c.updates != 0) {
            EXPECT_EQ(shown[c.updates - 1].second, c.lastOfStream) << c.words;
        }
        EXPECT_EQ(Form().ProgressValueLabel->text(), "100");
    }
}

// The window's waiting messages run during the word stream on a time budget: at least every 15 ms of the clock, not
// after every word.
TEST_F(Firmware, MessagesRunEveryFifteenMillisecondsOfTheStream) {
    // Each reading of the clock is a millisecond later than the one before; the stream reads it once a word.
    class TickingClock : public VirtualClock {
    public:
        uint64_t MonotonicMs() override {
            Advance(1);
            return VirtualClock::MonotonicMs();
        }
    } ticking;
    const ScopedClock scoped(ticking);
    SimCamera& camera = AddUpgradable(5800, "127.0.0.11", 0x01);
    ASSERT_TRUE(ListCameras(1));
    Choose("127.0.0.11", {0x01});
    ReviveWhenVerifying();
    constexpr size_t kWords = 100;
    std::vector<size_t> held;  // the words the camera held each time the messages ran during the stream
    std::function<void()> look = [&] {
        const size_t words = camera.FirmwareWords().size();
        if (words == kWords) return;
        held.push_back(words);
        QTimer::singleShot(0, &Form(), look);
    };
    QTimer::singleShot(0, &Form(), look);
    ClickUpgrade(WriteWords(kWords));
    EXPECT_EQ(Status(), "Firmware upgrade successful");
    ASSERT_FALSE(held.empty());
    EXPECT_EQ(held.front(), 1u) << "the messages run after the first word";
    for (size_t k = 1; k < held.size(); ++k) EXPECT_LE(held[k] - held[k - 1], 15u) << "at most 15 ms apart";
    EXPECT_LE(kWords - held.back(), 15u) << "also up to the stream's end";
    EXPECT_LE(held.size(), kWords / 10) << "not after every word";
}

TEST_F(Firmware, BurnCommandTimingOutIsNoError) {
    SimCamera& camera = AddCamera(5800, "127.0.0.11", 0x01, [](Profile& p) {
        p.answersCommand = false;
        p.comesBack = false;
    });
    ASSERT_TRUE(ListCameras(1));
    Choose("127.0.0.11", {0x01});
    ReviveWhenVerifying();
    ClickUpgrade(WriteWords(3));
    EXPECT_EQ(status_->lines, QStringList({"camera 1 of 1 | blue | Preparing firmware upgrade.",
                                           "camera 1 of 1 | blue | Firmware upgrade in progress.",
                                           "camera 1 of 1 | blue | Verifying firmware upgrade.",
                                           "camera 1 of 1 | blue | Firmware upgrade successful"}));
    const std::vector<LogEntry> log = camera.Log();
    const auto command =
        std::ranges::find_if(log, [](const LogEntry& e) { return e.file.find("reg=126;") != e.file.npos; });
    ASSERT_NE(command, log.end());
    EXPECT_EQ(command->outcome, LogEntry::Outcome::kIgnored);
}

// The camera answers identification 20 s after the command: bit 0 of register 119 decides.
TEST_F(Firmware, CameraBackAfterTwentySeconds) {
    struct Case {
        uint16_t result;
        QString status;
        QString row;
    } const cases[] = {
        {1, "Firmware upgrade successful", "[x] 02-00-00-00-00-01 127.0.0.11 KQ6 64002 300 200 success"},
        {2, "Error: Camera in unknown state", "[x] 02-00-00-00-00-01 127.0.0.11 KQ6 64002 300 200 error"},
    };
    SimCamera& camera = AddUpgradable(5800, "127.0.0.11", 0x01);
    ASSERT_TRUE(ListCameras(1));
    ShortWaitsWhenVerifying();
    for (const Case& c : cases) {
        Choose("127.0.0.11", {0x01});
        camera.Configure([](Profile& p) { p.firmwareAfter = 64002; });
        const uint64_t start = time_.MonotonicMs();
        time_.At(start + 20000, [&] {
            camera.Revive();
            camera.SetRegister(3, 119, c.result);
        });
        Form().SetProgress(0);
        ClickUpgrade(WriteWords(3));
        EXPECT_EQ(Status(), c.status);
        EXPECT_EQ(Rows(), QStringList({c.row}));
        EXPECT_EQ(time_.MonotonicMs() - start, 20000u) << "attempts at 0, 5, 10, 15 and 20 s";
        EXPECT_EQ(Form().ProgressBar->value(), c.result == 1 ? 100 : 0) << "3 words: step 0, so 100 only on success";
    }
}

TEST_F(Firmware, CameraNeverBack) {
    SimCamera& camera = AddUpgradable(5800, "127.0.0.11", 0x01);
    ASSERT_TRUE(ListCameras(1));
    Choose("127.0.0.11", {0x01});
    ShortWaitsWhenVerifying();
    camera.ClearLog();
    ClickUpgrade(WriteWords(3));
    EXPECT_EQ(Status(), "Error: Camera in unknown state");
    EXPECT_EQ(Rows(), QStringList({"[x] 02-00-00-00-00-01 127.0.0.11 KQ6 64001 300 200 error"}));
    EXPECT_EQ(time_.MonotonicMs(), 60000u) << "12 waits of 5 s";
    // Each attempt asks for the model first; the first of them identified the camera before the stream.
    EXPECT_EQ(Count(camera.Log(), "getreg?page=3;reg=122;"), 1u + 12u);
}

// A camera slow back from its burn can answer before it tells its model: an identification that could not read the
// model of a camera listed with a known one means "not back yet", so the verification pauses and identifies again, and
// the row shows what the camera then reports. A camera that never tells its model stays the unknown model it was
// listed as, and is verified at once.
TEST_F(Firmware, ModelUnreadAfterTheBurnIsNotBackYet) {
    const Fault unanswered = FaultOn(Fault::Action::kIgnore, 1, "getreg?page=3;reg=122;");
    SimCamera& camera = AddUpgradable(5800, "127.0.0.11", 0x01);
    ASSERT_TRUE(ListCameras(1));
    Choose("127.0.0.11", {0x01});
    camera.Configure([](Profile& p) { p.firmwareAfter = 64002; });
    status_->onShown = [&](const QString& text) {
        if (text != kVerifying) return;
        ShortenClientTimeouts(kSilentTimeoutMs);
        EXPECT_TRUE(camera.WaitForQuiet(true, 5000));
        camera.Revive();
        camera.AddFault(unanswered);
    };
    camera.ClearLog();
    const uint64_t start = time_.MonotonicMs();
    ClickUpgrade(WriteWords(3));
    EXPECT_EQ(Status(), "Firmware upgrade successful");
    EXPECT_EQ(Rows(), QStringList({"[x] 02-00-00-00-00-01 127.0.0.11 KQ6 64002 300 200 success"}));
    EXPECT_EQ(time_.MonotonicMs() - start, 5000u) << "one pause of 5 s before the second identification";
    EXPECT_EQ(Count(camera.Log(), "getreg?page=3;reg=122;"), 3u) << "before the burn, unanswered, then answered";
}

TEST_F(Firmware, CameraThatNeverTellsItsModelIsVerifiedAtOnce) {
    SimCamera& camera = AddUpgradable(5800, "127.0.0.11", 0x01);
    camera.AddFault(FaultOn(Fault::Action::kIgnore, 0, "getreg?page=3;reg=122;"));
    ShortenClientTimeouts(kSilentTimeoutMs);
    ASSERT_TRUE(ListCameras(1));
    Choose("127.0.0.11", {0x01});
    ReviveWhenVerifying();
    const uint64_t start = time_.MonotonicMs();
    // Its plain display name is empty: only the number of the unknown model in the path fits it.
    std::filesystem::create_directories(DataFolder() + "fw2000");
    const std::string path = DataFolder() + "fw2000/fwupdate.txt";
    std::ofstream(path) << "1\n";
    ClickUpgrade(path);
    EXPECT_EQ(Status(), "Firmware upgrade successful");
    EXPECT_EQ(Rows(), QStringList({"[x] 02-00-00-00-00-01 127.0.0.11  64002 0 0 success"}));
    EXPECT_EQ(time_.MonotonicMs(), start) << "no pause";
}

// The stream runs to its end and its burn command is still given, the verification gives up at once, and no further
// camera is touched.
void Firmware::CloseDuringTheStream(const std::function<void(TTntForm1&)>& close) {
    SimCamera& first = AddUpgradable(5800, "127.0.0.11", 0x01);
    SimCamera& second = AddUpgradable(5800, "127.0.0.12", 0x02);
    ASSERT_TRUE(ListCameras(2));
    Choose("127.0.0.11", {0x01, 0x02});
    second.ClearLog();
    dialogs_.answers = {Dialogs::Yes};
    QTimer::singleShot(0, &Form(), [&] { close(Form()); });
    ClickUpgrade(WriteWords(40));
    EXPECT_EQ(Form().AbortRequested, 1);
    EXPECT_EQ(first.FirmwareWords().size(), 40u) << "the stream is never cut";
    EXPECT_EQ(first.Register(3, 126), 160) << "the burn command follows the stream";
    EXPECT_EQ(Status(), "Error: Camera in unknown state");
    EXPECT_EQ(Form().TntLabel1->text(), "camera 1 of 2");
    EXPECT_TRUE(second.Log().empty());
    EXPECT_TRUE(Form().TntButton3->isEnabled());
}

TEST_F(Firmware, YesToTheCloseQuestionStopsBeforeTheNextCamera) {
    ASSERT_NO_FATAL_FAILURE(CloseDuringTheStream([](TTntForm1& form) { form.close(); }));
    ASSERT_EQ(dialogs_.messages.size(), 1u);
    EXPECT_EQ(dialogs_.messages[0].text, "Are you sure ?");
}

TEST_F(Firmware, TerminationSignalStopsBeforeTheNextCamera) {
    ASSERT_NO_FATAL_FAILURE(CloseDuringTheStream([](TTntForm1& form) { form.TerminateRequested(); }));
    EXPECT_TRUE(dialogs_.messages.empty());
}

// "No" to the close question: the job goes on to its last camera, and afterwards the window is as before the job.
TEST_F(Firmware, NoToTheCloseQuestionLetsTheJobGoOn) {
    AddUpgradable(5800, "127.0.0.11", 0x01);
    SimCamera& second = AddUpgradable(5800, "127.0.0.12", 0x02);
    // Added by their addresses: no discovery reply can go missing.
    ClickAddByAddress("127.0.0.12");
    ClickAddByAddress("127.0.0.11");
    Tick({0x01, 0x02});
    ReviveWhenVerifying();
    dialogs_.answers = {Dialogs::No};
    QTimer::singleShot(0, &Form(), [this] { Form().close(); });
    ClickUpgrade(WriteWords(40));
    ASSERT_EQ(dialogs_.messages.size(), 1u);
    EXPECT_EQ(dialogs_.messages[0].text, "Are you sure ?");
    EXPECT_TRUE(Form().isVisible());
    EXPECT_EQ(Form().AbortRequested, 0);
    EXPECT_EQ(second.FirmwareWords().size(), 40u);
    EXPECT_EQ(Rows(), QStringList({"[x] 02-00-00-00-00-01 127.0.0.11 KQ6 64002 300 200 success",
                                   "[x] 02-00-00-00-00-02 127.0.0.12 KQ6 64002 300 200 success"}));
    EXPECT_TRUE(Form().TntButton3->isEnabled());
    // The next job starts; a close while idle asks nothing.
    ClickUpgrade(WriteWords(2));
    EXPECT_EQ(second.FirmwareWords().size(), 2u);
    EXPECT_EQ(Status(), "Firmware upgrade successful");
    EXPECT_TRUE(Form().close());
    EXPECT_EQ(dialogs_.messages.size(), 1u);
}

// The menu and Button5 stay enabled during a job, and the job runs their events while it streams: they start nothing.
TEST_F(Firmware, NoJobStartsInsideTheStream) {
    SimCamera& camera = AddUpgradable(5800, "127.0.0.11", 0x01);
    ASSERT_TRUE(ListCameras(1));
    Choose("127.0.0.11", {0x01});
    ReviveWhenVerifying();
    camera.ClearLog();
    QTimer::singleShot(0, &Form(), [&] {
        Form().Findcameras1->trigger();
        Form().Firmware1->trigger();
        Form().Save1->trigger();
        SetBoxes("127.0.0.99");  // no camera there: an add by address would wait on it
        QTest::mouseClick(Form().Button5, Qt::LeftButton);
        SetBoxes("127.0.0.11");
    });
    ClickUpgrade(WriteWords(40));
    EXPECT_EQ(Rows(), QStringList({"[x] 02-00-00-00-00-01 127.0.0.11 KQ6 64002 300 200 success"}))
        << "no search rebuilt the list";
    EXPECT_EQ(dialogs_.fileRequests.size(), 1u) << "no second firmware job chose a file";
    EXPECT_EQ(camera.FirmwareWords().size(), 40u);
    EXPECT_EQ(Count(camera.Log(), "getreg?page=3;reg=122;"), 2u) << "one identification before, one after the burn";
}

}  // namespace

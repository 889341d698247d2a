// The hardware configuration upgrade as a user runs it, against simulated cameras, on the virtual clock.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "app/Unit2.h"
#include "tests/app/CameraFixture.h"

namespace {

using tessaru::camsim::LogEntry;
using tessaru::camsim::RegisterAccess;

constexpr char kPowerWarning[] =
    "Disconnecting power to the camera during the update WILL result in permanent damage to the device.";
constexpr char kTwoAttemptsFailed[] =
    "Two attempts to upgrade camera hardware have failed! The upgrade file might be corrupted. Please use an older "
    "version if available.";
constexpr char kUploading[] = "Upload of new hardware configuration in progress.";
constexpr char kRetrying[] = "Error: First attempt failed. Retrying...";
constexpr char kNotSupported[] = "Hardware upgrade not supported on this camera.";
constexpr unsigned kRetryPauseMs = 2000;
constexpr unsigned kTestTimeoutMs = 200;  // fails a silent camera's identification quickly

// The virtual clock with a hook at every pause; a pause that ends at a listed time runs on by the listed amount.
class StepClock : public VirtualClock {
public:
    void Sleep(unsigned ms) override {
        if (onSleep) onSleep(MonotonicMs(), ms);
        VirtualClock::Sleep(ms);
        if (const auto jump = jumps.find(MonotonicMs()); jump != jumps.end()) Advance(jump->second);
    }

    std::map<uint64_t, uint64_t> jumps;
    std::function<void(uint64_t now, unsigned ms)> onSleep;
};

// Every text the status line painted, with the virtual time and whether it was red.
class StatusRecorder : public QObject {
public:
    struct Shown {
        uint64_t ms;
        QString text;
        bool red;
    };

    StatusRecorder(QLabel& label, Clock& clock) : label_(label), clock_(clock) { label.installEventFilter(this); }

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && (shown.empty() || shown.back().text != label_.text()))
            shown.push_back({clock_.MonotonicMs(), label_.text(),
                             label_.palette().color(QPalette::WindowText) == QColor(255, 0, 0)});
        return false;
    }

    // The first time the text was shown; -1 when never.
    int64_t TimeOf(const QString& text) const {
        const auto found = std::ranges::find(shown, text, &Shown::text);
        return found == shown.end() ? -1 : static_cast<int64_t>(found->ms);
    }
    int64_t LastTimeOf(const QString& text) const {
        const auto found = std::ranges::find(shown.rbegin(), shown.rend(), text, &Shown::text);
        return found == shown.rend() ? -1 : static_cast<int64_t>(found->ms);
    }
    bool ShownRed(const QString& text) const {
        return std::ranges::any_of(shown, [&](const Shown& s) { return s.text == text && s.red; });
    }

    std::vector<Shown> shown;

private:
    QLabel& label_;
    Clock& clock_;
};

bool IsBurnCommand(const LogEntry& entry) {
    return entry.access && entry.access->kind == RegisterAccess::Kind::kWrite && entry.access->page == 3 &&
           entry.access->number == 126;
}

// The upgrade's own traffic: writes of its registers, the "j_set" uploads and the reads of the result register.
QStringList UpgradeTraffic(const tessaru::camsim::Camera& camera) {
    static const std::vector<int> kUpgradeRegisters = {26, 27, 28, 97, 112, 114, 115, 126};
    QStringList lines;
    for (const LogEntry& entry : camera.Log()) {
        if (entry.kind == LogEntry::Kind::kWrite && entry.file == "j_set") {
            lines << QString("j_set %1 %2").arg(entry.bytes).arg(ToString(entry.outcome));
            continue;
        }
        if (!entry.access) continue;
        const RegisterAccess& a = *entry.access;
        if (a.kind == RegisterAccess::Kind::kWrite && std::ranges::count(kUpgradeRegisters, a.number) != 0)
            lines << QString("%1/%2=%3").arg(a.page).arg(a.number).arg(a.value);
        if (a.kind == RegisterAccess::Kind::kRead && a.page == 3 && a.number == 119)
            lines << QString("read %1/%2").arg(a.page).arg(a.number);
    }
    return lines;
}

const QString kGuard = QString("3/112=%1").arg(TTntForm1::CommandGuardWord);
const QStringList kPreparation = {"2/26=0", "2/27=0", "2/28=0", "3/114=0", "3/115=0"};

class Hardware : public CameraFixture {
protected:
    void SetUp() override {
        CameraFixture::SetUp();
        char pattern[] = "/tmp/tessaru-hardware-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        files_ = pattern;
        scopedClock_ = std::make_unique<ScopedClock>(stepClock_);
        status_ = std::make_unique<StatusRecorder>(*Form().StateLabel, stepClock_);
        QObject::connect(Form().ProgressBar, &QProgressBar::valueChanged,
                         [this](int value) { progress_.push_back(value); });
        // Every register transfer of the camera client takes the transfer time-out when it begins.
        Form().Client.SetTimeout(kTestTimeoutMs);
        Form().Client.SetTransferTimeout(kTestTimeoutMs);
    }

    void TearDown() override {
        status_.reset();
        scopedClock_.reset();
        std::filesystem::remove_all(files_);
        CameraFixture::TearDown();
    }

    // A camera whose burn ends at once, as the wait expects after its quiet time; the guard word is enforced.
    SimCamera& AddUpgradable(const std::string& address, uint8_t macLast,
                             const std::function<void(Profile&)>& change = {}) {
        return AddCamera(5800, address, macLast, [&](Profile& p) {
            p.hardwareQuietMs = 0;
            p.guardWord = TTntForm1::CommandGuardWord;
            if (change) change(p);
        });
    }

    std::string WriteFile(const std::string& relative, size_t size) {
        const std::filesystem::path path = std::filesystem::path(files_) / relative;
        std::filesystem::create_directories(path.parent_path());
        std::vector<char> bytes(size);
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + 3);
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
        return path.string();
    }

    // Searches until every camera is listed, ticks these, types the first one's address and starts from empty
    // request logs.
    ::testing::AssertionResult Prepare(std::initializer_list<uint8_t> ticked, const QString& typed) {
        ::testing::AssertionResult listed = ListCameras(static_cast<int>(sim_.Count()));
        if (!listed) return listed;
        SetBoxes(typed);  // moves the focus into the IP group, which unticks every row
        Tick(ticked);
        for (size_t i = 0; i < sim_.Count(); ++i) sim_[i].ClearLog();
        return listed;
    }

    // The user's click on "Upgrade Hardware", choosing this file.
    void Upgrade(const std::string& path) {
        dialogs_.files.push_back(QString::fromStdString(path));
        QTest::mouseClick(Form().Button4, Qt::LeftButton);
    }

    // A camera that comes back at once must have finished its burn command and be answering again before the
    // window's next identification, which real time alone does not promise.
    static void AwaitComeback(const SimCamera& camera) {
        ASSERT_TRUE(camera.WaitForLog(
            [](const std::vector<LogEntry>& log) {
                return std::ranges::none_of(log, [](const LogEntry& e) {
                    return IsBurnCommand(e) && e.outcome == LogEntry::Outcome::kPending;
                });
            },
            5000));
        ASSERT_TRUE(camera.WaitForQuiet(false, 5000));
    }

    void CloseAndConfirm() {
        dialogs_.answers.push_back(Dialogs::Yes);
        Form().close();
    }

    StepClock stepClock_;
    std::unique_ptr<StatusRecorder> status_;
    std::vector<int> progress_;
    std::string files_;

private:
    std::unique_ptr<ScopedClock> scopedClock_;
};

TEST(HardwareMacBlocks, TwoBlocksAreRefused) {
    const struct {
        std::array<uint8_t, 6> mac;
        bool supported;
    } cases[] = {
        {{0x02, 0x9E, 0x47, 0xD5, 0x10, 0x00}, false}, {{0x02, 0x9E, 0x47, 0xD5, 0x11, 0xFF}, false},
        {{0x02, 0x9E, 0x47, 0xD5, 0x12, 0x00}, true},  {{0x02, 0x9E, 0x47, 0xD5, 0x0F, 0x00}, true},
        {{0x02, 0x9E, 0x47, 0xD4, 0x10, 0x00}, true},  {{0x03, 0x9E, 0x47, 0xD5, 0x10, 0x00}, true},
        {{0x02, 0x00, 0x00, 0x00, 0x00, 0x01}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TTntForm1::SupportsHardwareUpgrade(c.mac), c.supported) << "MAC ending " << int(c.mac[4]);
}

// ---- success ----

class HardwareSuccess : public Hardware, public ::testing::WithParamInterface<bool> {};

TEST_P(HardwareSuccess, FirstAttempt) {
    const bool answersCommand = GetParam();
    SimCamera& camera = AddUpgradable("127.0.0.11", 0x01, [&](Profile& p) { p.answersCommand = answersCommand; });
    ASSERT_TRUE(Prepare({0x01}, "127.0.0.11"));
    const std::string path = WriteFile("cfg/hwupdate_a.bin", 3000);  // two full blocks and 100 bytes
    bool warned = false;
    stepClock_.onSleep = [&](uint64_t now, unsigned) {
        warned = warned || (TntForm2->isVisible() && TntForm2->TntPanel1->text() == kPowerWarning);
        if (now == 10000 && answersCommand) {
            Screenshot(Form(), "hardware_wait");
            Screenshot(*TntForm2, "hardware_warning");
        }
        AwaitComeback(camera);
    };
    Upgrade(path);

    EXPECT_EQ(Status(), "Success! New hardware version is 301/201");
    EXPECT_FALSE(status_->shown.back().red);
    EXPECT_EQ(status_->TimeOf("Success! New hardware version is 301/201"), 30000) << "first poll after 30 s";
    EXPECT_EQ(status_->TimeOf("Hardware update in progress. The update will take approximately 3~5 minutes."), 0);
    EXPECT_EQ(progress_, std::vector<int>({48, 96, 100, 99, 100}));
    EXPECT_TRUE(warned) << "the warning is shown while the camera burns";
    EXPECT_FALSE(TntForm2->isVisible());
    EXPECT_EQ(Rows(), QStringList({"[x] 02-00-00-00-00-01 127.0.0.11 KX5800M 64001 301 201 success"}));
    EXPECT_EQ(UpgradeTraffic(camera),
              kPreparation + QStringList({"j_set 3000 completed", kGuard, "3/126=144", "read 3/119"}));
    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> sent((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(camera.HardwareUpload(), sent);
    ASSERT_EQ(dialogs_.fileRequests.size(), 1u);
    EXPECT_EQ(dialogs_.fileRequests[0].filter, "Hardware files (*.bin)|*.bin|All files (*.*)|*.*");
    EXPECT_TRUE(dialogs_.messages.empty());
    EXPECT_EQ(Form().UploadInProgress, 0);
    EXPECT_TRUE(Form().Button4->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(CommandAnsweredOrNot, HardwareSuccess, ::testing::Bool());

TEST_F(Hardware, MenuItemRunsTheSameJob) {
    SimCamera& camera = AddUpgradable("127.0.0.11", 0x01);
    ASSERT_TRUE(Prepare({0x01}, "127.0.0.11"));
    stepClock_.onSleep = [&](uint64_t, unsigned) { AwaitComeback(camera); };
    dialogs_.files.push_back(QString::fromStdString(WriteFile("hwupdate.bin", 10)));
    Form().Hardware1->trigger();
    EXPECT_EQ(Status(), "Success! New hardware version is 301/201");
}

// ---- failed attempts ----

struct FailingCamera {
    const char* name;
    std::function<void(tessaru::camsim::Profile&)> change;
    bool comesBack;
    std::map<uint64_t, uint64_t> jumps;  // past most of the identifications of a silent camera
    int64_t retryAt, secondUploadAt;
    uint64_t endAt;
};

void PrintTo(const FailingCamera& c, std::ostream* out) { *out << c.name; }

class HardwareFailing : public Hardware, public ::testing::WithParamInterface<FailingCamera> {};

TEST_P(HardwareFailing, TwoFailedAttemptsEndTheBatch) {
    const FailingCamera& c = GetParam();
    SimCamera& failing = AddUpgradable("127.0.0.11", 0x01, c.change);
    SimCamera& next = AddUpgradable("127.0.0.12", 0x02);
    ASSERT_TRUE(Prepare({0x01, 0x02}, "127.0.0.11"));
    stepClock_.jumps = c.jumps;
    stepClock_.onSleep = [&](uint64_t, unsigned ms) {
        if (ms == kRetryPauseMs) failing.Revive();
        if (c.comesBack) AwaitComeback(failing);
    };
    Upgrade(WriteFile("hwupdate.bin", 1450));

    EXPECT_EQ(status_->TimeOf(kRetrying), c.retryAt);
    EXPECT_TRUE(status_->ShownRed(kRetrying));
    EXPECT_EQ(status_->LastTimeOf(kUploading), c.secondUploadAt) << "the second attempt 2000 ms later";
    EXPECT_EQ(stepClock_.MonotonicMs(), c.endAt);
    ASSERT_EQ(dialogs_.messages.size(), 1u);
    const Dialogs::Message& box = dialogs_.messages[0];
    EXPECT_EQ(box.text, kTwoAttemptsFailed);
    EXPECT_EQ(box.title, Form().windowTitle());
    EXPECT_EQ(box.icon, Dialogs::Icon::Error);
    EXPECT_EQ(box.buttons, Dialogs::Ok);
    EXPECT_EQ(box.owner, &Form());
    EXPECT_EQ(Status(), "Error: corrupted file");
    EXPECT_EQ(Result(0x01), "error");
    EXPECT_EQ(Rows()[0], "[x] 02-00-00-00-00-01 127.0.0.11 KX5800M 64001 300 200 ")
        << "the row is not rewritten after the second failure";
    EXPECT_EQ(UpgradeTraffic(failing).count("j_set 1450 completed"), 2);
    EXPECT_EQ(UpgradeTraffic(failing).count("3/126=144"), 2);
    EXPECT_TRUE(next.Log().empty()) << "the batch ends";
    EXPECT_TRUE(Form().TntButton3->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    NeverBackOrFailed, HardwareFailing,
    ::testing::Values(
        // Silent through the first attempt's 540 s, back during the pause, silent again after the second burn.
        FailingCamera{"NeverBack",
                      [](tessaru::camsim::Profile& p) { p.comesBack = false; },
                      false,
                      {{35000, 500000}, {577000, 500000}},
                      540000,
                      542000,
                      1082000},
        FailingCamera{"Bit0Clear",
                      [](tessaru::camsim::Profile& p) { p.upgradeSucceeds = false; },
                      true,
                      {},
                      30000,
                      32000,
                      62000}),
    [](const auto& info) { return std::string(info.param.name); });

// A first attempt that ends without success is followed 2 s later by a second one, identification and preparation
// included; its success ends the camera's upgrade as a first attempt's would (the failed burn left the versions).
TEST_F(Hardware, SecondAttemptSucceeds) {
    SimCamera& camera = AddUpgradable("127.0.0.11", 0x01, [](Profile& p) { p.upgradeSucceeds = false; });
    ASSERT_TRUE(Prepare({0x01}, "127.0.0.11"));
    stepClock_.onSleep = [&](uint64_t, unsigned ms) {
        if (ms == kRetryPauseMs) camera.Configure([](Profile& p) { p.upgradeSucceeds = true; });
        AwaitComeback(camera);
    };
    Upgrade(WriteFile("hwupdate.bin", 1450));

    EXPECT_EQ(status_->TimeOf(kRetrying), 30000);
    EXPECT_EQ(status_->LastTimeOf(kUploading), 32000);
    EXPECT_EQ(status_->TimeOf("Success! New hardware version is 301/201"), 62000);
    EXPECT_EQ(Status(), "Success! New hardware version is 301/201");
    EXPECT_TRUE(dialogs_.messages.empty());
    EXPECT_EQ(Rows(), QStringList({"[x] 02-00-00-00-00-01 127.0.0.11 KX5800M 64001 301 201 success"}));
    const QStringList attempt = kPreparation + QStringList({"j_set 1450 completed", kGuard, "3/126=144", "read 3/119"});
    EXPECT_EQ(UpgradeTraffic(camera), attempt + attempt);
    EXPECT_EQ(Requests(camera, "getreg?page=3;reg=123;"), 4) << "identified before and after each burn";
    EXPECT_FALSE(TntForm2->isVisible());
}

TEST_F(Hardware, RefusedMacBlocksAreIdentifiedButNotWritten) {
    const auto mac = [](uint8_t block, uint8_t last) {
        return [=](Profile& p) { p.mac = {0x02, 0x9E, 0x47, 0xD5, block, last}; };
    };
    SimCamera& refused10 = AddUpgradable("127.0.0.11", 0, mac(0x10, 0x05));
    SimCamera& refused11 = AddUpgradable("127.0.0.12", 0, mac(0x11, 0x06));
    SimCamera& allowed = AddUpgradable("127.0.0.13", 0, mac(0x12, 0x01));
    ASSERT_TRUE(Prepare({0x05, 0x06, 0x01}, "127.0.0.11"));
    stepClock_.onSleep = [&](uint64_t, unsigned) { AwaitComeback(allowed); };
    Upgrade(WriteFile("hwupdate.bin", 100));

    for (const SimCamera* camera : {&refused10, &refused11}) {
        EXPECT_FALSE(camera->Log().empty()) << "identified first";
        EXPECT_TRUE(UpgradeTraffic(*camera).isEmpty());
    }
    EXPECT_TRUE(status_->ShownRed(kNotSupported));
    EXPECT_EQ(Rows(), QStringList({"[x] 02-9E-47-D5-10-05 127.0.0.11 KX5800M 64001 300 200 error",
                                   "[x] 02-9E-47-D5-11-06 127.0.0.12 KX5800M 64001 300 200 error",
                                   "[x] 02-9E-47-D5-12-01 127.0.0.13 KX5800M 64001 301 201 success"}));
}

TEST_F(Hardware, QuadInThePathWritesRegister97) {
    const struct {
        const char* folder;
        QStringList traffic;
    } cases[] = {
        {"a_quad_set",
         kPreparation + QStringList{"3/97=1", "j_set 100 completed", kGuard, "3/126=144", "3/97=0", "read 3/119"}},
        {"QUAD", kPreparation + QStringList{"j_set 100 completed", kGuard, "3/126=144", "read 3/119"}},
    };
    SimCamera& camera = AddUpgradable("127.0.0.11", 0x01);
    ASSERT_TRUE(Prepare({0x01}, "127.0.0.11"));
    stepClock_.onSleep = [&](uint64_t, unsigned) { AwaitComeback(camera); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        camera.ClearLog();
        Upgrade(WriteFile(std::string(c.folder) + "/hwupdate.bin", 100));
        EXPECT_EQ(UpgradeTraffic(camera), c.traffic);
    }
}

// An error ends the camera's upgrade at once, without a second attempt, and hides the "Warning" window that the burn
// step showed. The guard word's failure is one: only the command write's may pass unseen.
TEST_F(Hardware, ErrorsAreNotRetried) {
    using Action = tessaru::camsim::Fault::Action;
    const struct {
        const char* name;
        tessaru::camsim::Fault fault;
        QString status;
        QStringList traffic;
    } cases[] = {
        {"upload refused",
         {.action = Action::kError, .file = "j_set", .errorCode = 2},
         "Error From Destination On PutConnect, code: 2",
         kPreparation + QStringList({"j_set 0 refused"})},
        {"guard word unanswered",
         {.action = Action::kIgnore, .file = "setreg?page=3;reg=112;"},
         "timeout",
         kPreparation + QStringList({"j_set 3000 completed"})},
    };
    SimCamera& camera = AddUpgradable("127.0.0.11", 0x01);
    ASSERT_TRUE(Prepare({0x01}, "127.0.0.11"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        camera.ClearFaults();
        camera.AddFault(c.fault);
        camera.ClearLog();
        Upgrade(WriteFile("hwupdate.bin", 3000));

        EXPECT_EQ(Status(), c.status);
        EXPECT_TRUE(status_->shown.back().red);
        EXPECT_EQ(Result(0x01), "error");
        EXPECT_EQ(UpgradeTraffic(camera), c.traffic);
        EXPECT_TRUE(dialogs_.messages.empty());
        EXPECT_FALSE(TntForm2->isVisible());
        EXPECT_EQ(Form().UploadInProgress, 0);
    }
}

// The file is read in the batch's file step: a choice that is cancelled or refused, or a file that cannot be read,
// ends the batch before any camera is touched, one at a typed address that is not listed included.
TEST_F(Hardware, FileStepEndsTheBatchBeforeAnyCamera) {
    const struct {
        const char* name;  // empty: the dialog is cancelled
        std::function<void(const std::filesystem::path&)> make;
        QString status;
        bool namesThePath = false;  // the status ends with the chosen path
    } cases[] = {
        {"", [](const std::filesystem::path&) {}, "Error: canceled"},
        {"hw_update.bin", [](const auto& path) { std::ofstream(path) << "1"; }, "Error: Incorrect file"},
        {"hwupdate_gone.bin", [](const std::filesystem::path&) {}, "Error: load error"},  // removed after the choice
        {"hwupdate_dir.bin", [](const auto& path) { std::filesystem::create_directory(path); }, "Error: load error"},
        // A pipe without a writer would hold the window in its open; a device may never end, or give nothing.
        {"hwupdate_pipe.bin", [](const auto& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, "Error: load error"},
        {"hwupdate_zero.bin", [](const auto& path) { std::filesystem::create_symlink("/dev/zero", path); },
         "Error: load error"},
        {"hwupdate_null.bin", [](const auto& path) { std::filesystem::create_symlink("/dev/null", path); },
         "Error: load error"},
        // Nothing to upload: no camera is prepared and burnt for it.
        {"hwupdate_empty.bin", [](const auto& path) { std::ofstream{path}; },
         "Error: Nothing to write in file: ", true},
        // It opens, and its first read fails: no page of memory is mapped at its start.
        {"hwupdate_mem.bin", [](const auto& path) { std::filesystem::create_symlink("/proc/self/mem", path); },
         "Error: on end of read file"},
    };
    SimCamera& first = AddUpgradable("127.0.0.11", 0x01);
    SimCamera& second = AddUpgradable("127.0.0.12", 0x02);
    ASSERT_TRUE(Prepare({0x01, 0x02}, "127.0.0.11"));
    SimCamera& unlisted = AddUpgradable("127.0.0.21", 0x07);
    HideFromSearch(unlisted);
    for (const QString typed : {"127.0.0.11", "127.0.0.21"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(typed.toStdString() + " " + c.name);
            SetBoxes(typed);
            Tick({0x01, 0x02});
            const bool cancelled = std::string_view(c.name).empty();
            const std::filesystem::path path = std::filesystem::path(files_) / c.name;
            if (!cancelled) std::filesystem::remove_all(path);  // made again for the second typed address
            c.make(path);
            Upgrade(cancelled ? "" : path.string());
            EXPECT_EQ(Status(), c.status + (c.namesThePath ? QString::fromStdString(path.string()) : ""));
            EXPECT_TRUE(first.Log().empty());
            EXPECT_TRUE(second.Log().empty());
            EXPECT_TRUE(unlisted.Log().empty());
            EXPECT_EQ(Rows(), QStringList({"[x] 02-00-00-00-00-01 127.0.0.11 KX5800M 64001 300 200 ",
                                           "[x] 02-00-00-00-00-02 127.0.0.12 KX5800M 64001 300 200 "}));
            EXPECT_TRUE(Form().TntButton3->isEnabled());
        }
    }
}

// Both attempts send the bytes the file step read, even when the file is gone by the second.
TEST_F(Hardware, BothAttemptsSendTheBytesReadBeforeAnyCamera) {
    SimCamera& camera = AddUpgradable("127.0.0.11", 0x01, [](Profile& p) { p.upgradeSucceeds = false; });
    ASSERT_TRUE(Prepare({0x01}, "127.0.0.11"));
    const std::string path = WriteFile("hwupdate.bin", 3000);
    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    stepClock_.onSleep = [&](uint64_t, unsigned) {
        std::filesystem::remove(path);
        AwaitComeback(camera);
    };
    Upgrade(path);

    EXPECT_EQ(UpgradeTraffic(camera).count("j_set 3000 completed"), 2);
    EXPECT_EQ(camera.HardwareUpload(), bytes);
    EXPECT_EQ(Status(), "Error: corrupted file");
}

// A camera slow back from its burn whose model register answers a moment after the rest: the identification that
// could not read the model is no verdict, so the wait pauses 5 s and identifies again; the success text and the row
// show the versions the camera then reports, never the "0/0" of an unknown model.
TEST_F(Hardware, ModelUnreadAfterTheBurnIsNotBackYet) {
    SimCamera& camera = AddUpgradable("127.0.0.11", 0x01);
    ASSERT_TRUE(Prepare({0x01}, "127.0.0.11"));
    bool burnt = false;
    stepClock_.onSleep = [&](uint64_t, unsigned) {
        AwaitComeback(camera);
        if (!burnt) camera.AddFault(FaultOn(Fault::Action::kIgnore, 1, "getreg?page=3;reg=122;"));
        burnt = true;
    };
    Upgrade(WriteFile("hwupdate.bin", 100));

    EXPECT_EQ(Status(), "Success! New hardware version is 301/201");
    EXPECT_EQ(status_->TimeOf("Success! New hardware version is 301/201"), 35000);
    EXPECT_EQ(Rows(), QStringList({"[x] 02-00-00-00-00-01 127.0.0.11 KX5800M 64001 301 201 success"}));
    EXPECT_EQ(Requests(camera, "getreg?page=3;reg=122;"), 3) << "before the burn, unanswered, then answered";
    EXPECT_EQ(UpgradeTraffic(camera).count("read 3/119"), 1) << "the result is read only once the camera is back";
}

// ---- the wait ----

TEST_F(Hardware, CountdownTexts) {
    SimCamera& camera = AddUpgradable("127.0.0.11", 0x01, [](Profile& p) { p.comesBack = false; });
    ASSERT_TRUE(Prepare({0x01}, "127.0.0.11"));
    // Each pause that ends at a key runs on, so that the refresh falls at the wanted elapsed seconds.
    stepClock_.jumps = {{20000, 5000}, {35000, 65000}, {105000, 410000}, {520000, 45000}};
    stepClock_.onSleep = [&](uint64_t now, unsigned) {
        if (now == 519900) CloseAndConfirm();  // ends the job after the last refresh
    };
    Upgrade(WriteFile("hwupdate.bin", 100));

    const QString prefix = "Hardware update in progress. Time to completion is";
    const std::map<int64_t, QString> expected = {
        {10000, prefix + "  9 min 20 sec"},
        {25000, prefix + "  9 min 5 sec"},
        {100000, prefix + " 7 min 50 sec"},
        {515000, prefix + " 55 sec"},
    };
    for (const auto& [ms, text] : expected) EXPECT_EQ(status_->TimeOf(text), ms) << text.toStdString();
    EXPECT_EQ(Status(), prefix + " 10 sec") << "at 565 s, less than a minute left";
    EXPECT_EQ(UpgradeTraffic(camera).count("j_set 100 completed"), 1);
}

struct AbortAt {
    const char* phase;
    std::map<uint64_t, uint64_t> jumps;
    uint64_t closeAt;
};

void PrintTo(const AbortAt& c, std::ostream* out) { *out << c.phase; }

class HardwareAbort : public Hardware, public ::testing::WithParamInterface<AbortAt> {};

TEST_P(HardwareAbort, SkipsTheRetryAndTheRemainingCameras) {
    const AbortAt& c = GetParam();
    SimCamera& silent = AddUpgradable("127.0.0.11", 0x01, [](Profile& p) { p.comesBack = false; });
    SimCamera& next = AddUpgradable("127.0.0.12", 0x02);
    ASSERT_TRUE(Prepare({0x01, 0x02}, "127.0.0.11"));
    for (TTntForm1::Camera& listed : Form().Cameras.All()) listed.Result = "earlier";
    stepClock_.jumps = c.jumps;
    stepClock_.onSleep = [&](uint64_t now, unsigned) {
        if (now == c.closeAt) CloseAndConfirm();
    };
    Upgrade(WriteFile("hwupdate.bin", 100));

    EXPECT_EQ(stepClock_.MonotonicMs(), c.closeAt + 100) << "the wait ends at its next test";
    EXPECT_EQ(UpgradeTraffic(silent), kPreparation + QStringList({"j_set 100 completed", kGuard, "3/126=144"}));
    EXPECT_TRUE(next.Log().empty()) << "no register access";
    ASSERT_EQ(dialogs_.messages.size(), 1u);
    EXPECT_EQ(dialogs_.messages[0].text, "Are you sure ?");
    EXPECT_EQ(Result(0x01), "earlier");
    EXPECT_EQ(status_->TimeOf(kRetrying), -1);
    EXPECT_FALSE(TntForm2->isVisible());
    EXPECT_TRUE(Form().TntButton3->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(QuietOrPolling, HardwareAbort,
                         ::testing::Values(AbortAt{"Quiet", {}, 15000}, AbortAt{"Polling", {{35000, 60000}}, 97000}),
                         [](const auto& info) { return std::string(info.param.phase); });

// ---- one target per camera ----

TEST_F(Hardware, ListClickDuringTheUploadKeepsTheTarget) {
    SimCamera& other = AddUpgradable("127.0.0.11", 0x01);
    SimCamera& target = AddUpgradable("127.0.0.12", 0x02, [](Profile& p) { p.upgradeSucceeds = false; });
    ASSERT_TRUE(Prepare({0x02}, "127.0.0.12"));
    stepClock_.onSleep = [&](uint64_t, unsigned) { AwaitComeback(target); };
    uint8_t uploading = 0;
    QString boxesAfterClick;
    // The first messages the job lets through are those of its upload.
    QTimer::singleShot(0, [&] {
        uploading = Form().UploadInProgress;
        QTreeWidget& list = *Form().TntListView1;
        QTreeWidgetItem* row = list.topLevelItem(0);
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(row).center());
        boxesAfterClick = Boxes();
    });
    Upgrade(WriteFile("hwupdate.bin", 3000));

    EXPECT_EQ(uploading, 1);
    EXPECT_EQ(boxesAfterClick, "127.0.0.11") << "the click wrote the other camera's address";
    EXPECT_EQ(UpgradeTraffic(target).count("j_set 3000 completed"), 2) << "both attempts";
    EXPECT_TRUE(UpgradeTraffic(other).isEmpty()) << "the other camera was never written";
    EXPECT_EQ(Status(), "Error: corrupted file");
}

// A confirmed close or a termination signal during the upload: the upload runs to its end and its burn command is
// still given; the wait then ends at once, without a retry, and no further camera is touched.
TEST_F(Hardware, CloseDuringTheUploadStillGivesTheBurnCommand) {
    const std::pair<const char*, std::function<void(TTntForm1&)>> closes[] = {
        {"Yes to the question", [](TTntForm1& form) { form.close(); }},
        {"termination signal", [](TTntForm1& form) { form.TerminateRequested(); }},
    };
    SimCamera& camera = AddUpgradable("127.0.0.11", 0x01);
    SimCamera& next = AddUpgradable("127.0.0.12", 0x02);
    ASSERT_TRUE(Prepare({0x01, 0x02}, "127.0.0.11"));
    for (const auto& [name, close] : closes) {
        SCOPED_TRACE(name);
        Form().AbortRequested = 0;
        Form().setVisible(true);
        Tick({0x01, 0x02});
        camera.ClearLog();
        next.ClearLog();
        dialogs_.answers = {Dialogs::Yes};
        uint8_t uploading = 0;
        // The first messages the job lets through are those of its upload.
        QTimer::singleShot(0, [&] {
            uploading = Form().UploadInProgress;
            close(Form());
        });
        const uint64_t start = stepClock_.MonotonicMs();
        Upgrade(WriteFile("hwupdate.bin", 3000));

        EXPECT_EQ(uploading, 1);
        EXPECT_EQ(UpgradeTraffic(camera), kPreparation + QStringList({"j_set 3000 completed", kGuard, "3/126=144"}));
        EXPECT_EQ(stepClock_.MonotonicMs() - start, 0u) << "the wait ends at its first test";
        EXPECT_EQ(status_->TimeOf(kRetrying), -1);
        EXPECT_TRUE(next.Log().empty());
        EXPECT_FALSE(TntForm2->isVisible());
    }
}

// ---- upload progress ----

TEST_F(Hardware, UploadProgressOfLargeFiles) {
    const struct {
        bool upload;
        uint8_t inProgress;
        uint32_t total, doneBefore;
        int bytes;
        int shown;
    } cases[] = {
        {true, 1, 44000000, 42000000, 1000000, 97},  // 43,000,000 x 100 does not fit in 32 bits
        {true, 1, 3000, 0, 1450, 48},
        {false, 1, 3000, 0, 1450, 5},  // a download moves nothing
        {true, 0, 3000, 0, 1450, 5},   // no upload under way
        {true, 1, 0, 0, 0, 5},         // an empty file
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        Form().SetProgress(5);
        Form().UploadInProgress = c.inProgress;
        Form().UploadTotal = c.total;
        Form().UploadDone = c.doneBefore;
        Form().OnTftpWork(c.upload, 1, c.bytes);
        EXPECT_EQ(Form().ProgressValueLabel->text(), QString::number(c.shown));
    }
}

}  // namespace

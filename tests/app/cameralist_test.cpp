// The camera list as a user drives it: "Find Cameras", adding by address, and the rules between list and boxes.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QGroupBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/FormVersionUnit.h"
#include "platform/Netconfig.h"
#include "tests/app/CameraFixture.h"
#include "tests/app/SearchAgain.h"
#include "tests/netns/Commands.h"

namespace {

using tessaru::test::Output;
using tessaru::test::Shell;

constexpr char kModelRead[] = "getreg?page=3;reg=122;";  // the first request of every identification attempt
// An unanswered block-size read ends the identification attempt; an unanswered model read does not (the camera then
// counts as of unknown model).
constexpr char kBlockSizeRead[] = "getreg?page=0;reg=6;";
constexpr char kPicture[] = "image";
constexpr uint16_t kCurrent = tessaru::camsim::firmware::kCurrent;
constexpr char kElsewhere[] = "127.0.0.250";  // where the client points before a job; it points there again after

// Two adapters of one network: the ends of a veth pair in the test's namespace, 192.168.70.1 and 192.168.70.2.
class VethPair {
public:
    VethPair() {
        Shell("ip link add tcl0 type veth peer name tcl1");
        Shell("ip addr add 192.168.70.1/24 dev tcl0 && ip addr add 192.168.70.2/24 dev tcl1");
        Shell("ip link set tcl0 up && ip link set tcl1 up");
    }
    ~VethPair() { static_cast<void>(std::system("ip link del tcl0 2>/dev/null")); }
    VethPair(const VethPair&) = delete;
    VethPair& operator=(const VethPair&) = delete;
};

class CameraList : public CameraFixture {
protected:
    // The camera leaves its first `times` block-size reads unanswered.
    static void FailIdentifications(SimCamera& camera, int times) {
        for (int i = 1; i <= times; ++i) camera.AddFault(FaultOn(Fault::Action::kIgnore, i, kBlockSizeRead));
    }
    static void DelayDiscoveryReplies(SimCamera& camera, unsigned ms) {
        Fault delay = FaultOn(Fault::Action::kDelay, 0, "", true);
        delay.delayMs = ms;
        camera.AddFault(delay);
    }
    // The discovery requests the camera heard.
    static int Discoveries(const SimCamera& camera) {
        return static_cast<int>(std::ranges::count(camera.Log(), tessaru::camsim::LogEntry::Kind::kDiscovery,
                                                   &tessaru::camsim::LogEntry::kind));
    }
    bool FocusInIpGroup() { return Form().TntGroupBox1->isAncestorOf(QApplication::focusWidget()); }
    bool ControlsEnabled() { return Form().TntButton3->isEnabled() && Form().Edit1->isEnabled(); }
};

// ---- the search ----

TEST_F(CameraList, SearchListsEveryCameraInMacOrder) {
    AddCamera(5800, "127.0.0.11", 0x05);
    AddCamera(9460, "127.0.0.12", 0x01);
    AddCamera(7305, "127.0.0.13", 0x03);
    Form().Client.SetHost(kElsewhere);
    ASSERT_TRUE(ListCameras(3));
    EXPECT_EQ(Rows(), QStringList({"02-00-00-00-00-01 127.0.0.12 KX9460 64001 300 200 ",
                                   "02-00-00-00-00-03 127.0.0.13 KX7305 64001 300 200 ",
                                   "02-00-00-00-00-05 127.0.0.11 KX5800M 64001 300 200 "}));
    EXPECT_TRUE(Form().TntButton3->isEnabled());
    EXPECT_STREQ(Form().Client.GetHost(), kElsewhere);
}

TEST_F(CameraList, SearchGivesEachCameraThreeIdentificationAttempts) {
    ShortenClientTimeouts(50);
    SimCamera& late = AddCamera(5800, "127.0.0.21", 0x01);
    SimCamera& never = AddCamera(5800, "127.0.0.22", 0x02);
    FailIdentifications(late, 2);
    never.AddFault(FaultOn(Fault::Action::kIgnore, 0));
    ClickFindCameras();
    EXPECT_EQ(Rows(), QStringList({"02-00-00-00-00-01 127.0.0.21 KX5800M 64001 300 200 "}));
    EXPECT_EQ(Requests(late, kModelRead), 3);
    EXPECT_EQ(Requests(never, kModelRead), 3) << "a camera gets three attempts, no more";
    EXPECT_EQ(clock_.MonotonicMs(), 0u) << "the attempts follow each other without a pause";
    EXPECT_EQ(Status(), "") << "a camera left out is not reported";
    EXPECT_TRUE(ControlsEnabled());
}

// A search is one broadcast, which every camera hears once, and one identification of each camera that answered it.
TEST_F(CameraList, OneSearchIsOneBroadcastAndOneIdentificationPerCamera) {
    const std::pair<SimCamera*, uint8_t> cameras[] = {{&AddCamera(5800, "127.0.0.17", 0x01), 0x01},
                                                      {&AddCamera(9460, "127.0.0.18", 0x02), 0x02}};
    EXPECT_TRUE(SearchUntil(Form(), [&] {
        for (const auto& [camera, mac] : cameras) {
            SCOPED_TRACE(camera->Address());
            EXPECT_EQ(Discoveries(*camera), 1);
            EXPECT_EQ(Requests(*camera, kModelRead), RowOf(mac) != nullptr ? 1 : 0) << "a camera the search lists";
            camera->ClearLog();
        }
        return Rows().size() == 2;
    }));
}

// A 7300 that reports no firmware has no version the client could assume: its identification fails for good.
TEST_F(CameraList, CameraClientErrorEndsTheSearchKeepingTheCamerasBefore) {
    AddCamera(5800, "127.0.0.14", 0x01);
    SimCamera& unknown = AddCamera(7300, "127.0.0.15", 0x02, [](Profile& p) { p.firmware = 0; });
    SimCamera& after = AddCamera(5800, "127.0.0.16", 0x03);
    Form().Client.SetHost(kElsewhere);
    ClickFindCameras();
    EXPECT_EQ(Rows(), QStringList({"02-00-00-00-00-01 127.0.0.14 KX5800M 64001 300 200 "}));
    EXPECT_EQ(Status(), "Error: Version of camera is unknown");
    EXPECT_EQ(Requests(unknown, kModelRead), 1) << "not an error to try again";
    EXPECT_EQ(Requests(after, kModelRead), 0);
    EXPECT_TRUE(ControlsEnabled());
    EXPECT_STREQ(Form().Client.GetHost(), kElsewhere);
}

// A search lasts at least its time-out however busy the machine is; a reply 300 ms late is outside a short one.
TEST_F(CameraList, UnreadableOrNegativeTimeoutSearchesFiveMilliseconds) {
    DelayDiscoveryReplies(AddCamera(5800, "127.0.0.24", 0x02), 300);
    const QStringList late = {"02-00-00-00-00-02 127.0.0.24 KX5800M 64001 300 200 "};
    struct Case {
        const char* text;
        int atLeastMs;
        QStringList rows;
    };
    const Case cases[] = {
        {"abc", 5, {}}, {"", 5, {}}, {"-1", 5, {}}, {"-2147483648", 5, {}}, {"600", 600, late},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Form().EditTimeout->setText(c.text);
        const auto start = std::chrono::steady_clock::now();
        QTest::mouseClick(Form().TntButton4, Qt::LeftButton);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(Rows(), c.rows);
        EXPECT_GE(took, std::chrono::milliseconds(c.atLeastMs));
        EXPECT_LT(took, std::chrono::seconds(5)) << "the search ends";
        EXPECT_EQ(Status(), "");
    }
}

TEST_F(CameraList, SearchWithoutCamerasListsNothingAndSaysNothing) {
    ClickFindCameras();
    EXPECT_TRUE(Rows().isEmpty());
    EXPECT_EQ(Status(), "");
    EXPECT_TRUE(ControlsEnabled());
}

// Without a default route the limited broadcast has no way out of the namespace's loopback.
class NoBroadcastRoute {
public:
    NoBroadcastRoute() { Shell("ip route del default"); }
    ~NoBroadcastRoute() { Shell("ip route add default dev lo src 127.0.0.1"); }
    NoBroadcastRoute(const NoBroadcastRoute&) = delete;
    NoBroadcastRoute& operator=(const NoBroadcastRoute&) = delete;
};

TEST_F(CameraList, FailedBroadcastIsShownAndEmptiesTheList) {
    AddCamera(5800, "127.0.0.25", 0x01);
    ASSERT_TRUE(ListCameras(1));
    Form().Client.SetHost(kElsewhere);
    {
        const NoBroadcastRoute noRoute;
        ClickFindCameras();
    }
    EXPECT_EQ(Status(), "Error: broadcast failed");
    EXPECT_TRUE(Rows().isEmpty());
    EXPECT_TRUE(ControlsEnabled());
    EXPECT_STREQ(Form().Client.GetHost(), kElsewhere);
}

// ---- rows ----

TEST_F(CameraList, ColumnTexts) {
    AddCamera(1234, "127.0.0.26", 0x01);
    AddCamera(9460, "127.0.0.27", 0x02, [](Profile& p) { p.firmware = 62410; });
    AddCamera(4700, "127.0.0.28", 0x03, [](Profile& p) {
        p.autoIris = true;
        p.procVersion = 301;
        p.netVersion = 202;
    });
    AddCamera(5805, "127.0.0.29", 0x04, [](Profile& p) {
        p.dayNight = true;
        p.mac = {0x02, 0x00, 0x0A, 0x1B, 0xFF, 0x01};
    });
    ASSERT_TRUE(ListCameras(4));
    EXPECT_EQ(Rows(), QStringList({"02-00-00-00-00-01 127.0.0.26  64001 0 0 ",
                                   "02-00-00-00-00-02 127.0.0.27 KX9460 62410 300 200 ",
                                   "02-00-00-00-00-03 127.0.0.28 KX4700AI 64001 301 202 ",
                                   "02-00-0A-1B-FF-01 127.0.0.29 KX5805DN 64001 300 200 "}));
    // A job's outcome rewrites the row; its check mark stays.
    Tick({0x02});
    TTntForm1::Camera& camera = Form().CameraOfItem(RowOf(0x02));
    camera.Result = "success";
    Form().UpdateCameraRow(camera);
    EXPECT_EQ(Rows()[1], "[x] 02-00-00-00-00-02 127.0.0.27 KX9460 62410 300 200 success");
    Screenshot(Form(), "camera-list");
}

// ---- adding a camera by its typed address ----

TEST_F(CameraList, AddingAListedMacKeepsTheListedRecord) {
    AddCamera(5800, "127.0.100.31", 0x07);
    SimCamera& again = AddCamera(5800, "127.0.0.32", 0x07);
    HideFromSearch(again);
    ASSERT_TRUE(ListCameras(1));
    Form().Client.SetHost(kElsewhere);
    Form().TntFormActivate();
    ClickAddByAddress("127.0.0.32");
    EXPECT_EQ(Rows(), QStringList({"[x] 02-00-00-00-00-07 127.0.100.31 KX5800M 64001 300 200 "}));
    EXPECT_EQ(Boxes(), "127.0.100.31");
    EXPECT_TRUE(FocusInIpGroup())
        << "writing 100 moved the focus from Button5 into the IP group; the row kept its mark";
    EXPECT_EQ(Requests(again, kPicture), 1) << "the MAC address comes from the camera's picture";
    EXPECT_STREQ(Form().Client.GetHost(), kElsewhere);
    EXPECT_EQ(Status(), "");
}

// A socket error (a time-out among them) is tried again, up to five attempts 100 ms apart; any other error of the
// identification ends the add at once.
TEST_F(CameraList, AddingMakesFiveAttemptsWithPausesBetween) {
    ShortenClientTimeouts(50);
    const QString added = "[x] 02-00-00-00-00-41 127.0.0.41 KX5800M 64001 300 200 ";
    struct Case {
        int failures;
        const char* address;
        uint16_t model;
        uint16_t firmware;  // a 7300 reporting none cannot be identified, however often it is tried
        int attempts;
        uint64_t pausedMs;
        QStringList rows;
        QString status;
    };
    const Case cases[] = {
        {4, "127.0.0.41", 5800, kCurrent, 5, 400, {added}, ""},
        {5, "127.0.0.42", 5800, kCurrent, 5, 400, {added}, "Error: timeout"},              // the list stays as it was
        {0, "127.0.0.48", 7300, 0, 1, 0, {added}, "Error: Version of camera is unknown"},  // no socket error: no retry
    };
    uint8_t mac = 0x41;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        SimCamera& camera = AddCamera(c.model, c.address, mac++, [&](Profile& p) { p.firmware = c.firmware; });
        HideFromSearch(camera);
        FailIdentifications(camera, c.failures);
        const uint64_t start = clock_.MonotonicMs();
        ClickAddByAddress(c.address);
        EXPECT_EQ(clock_.MonotonicMs() - start, c.pausedMs)
            << "a pause of 100 ms after each failed attempt but the last";
        EXPECT_EQ(Requests(camera, kModelRead), c.attempts);
        EXPECT_EQ(Rows(), c.rows);
        EXPECT_EQ(Status(), c.status);
    }
}

// The resolution call only records a value in the client; on the wire both pictures are the same plain request.
TEST_F(CameraList, ResolutionCallBeforeSingleSensorPicturesOnly) {
    struct Case {
        uint16_t model;
        const char* address;
        unsigned char resolution;  // the client's afterwards; 7 stands for "not called"
    };
    const Case cases[] = {{9460, "127.0.0.43", 7}, {9685, "127.0.0.44", 7}, {5800, "127.0.0.45", 1}};
    uint8_t mac = 0x43;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        SimCamera& camera = AddCamera(c.model, c.address, mac++);
        HideFromSearch(camera);
        Form().Client.SetImageResolution(7);
        ClickAddByAddress(c.address);
        EXPECT_EQ(Form().Client.GetImageResolution(), c.resolution);
        ASSERT_EQ(Requests(camera, kPicture), 1);
        EXPECT_EQ(camera.Log().back().file, "image?");
        EXPECT_EQ(Form().CheckedCount(), 1u);
        EXPECT_EQ(Status(), "");
    }
}

// A camera whose picture does not come is not added; the picture may be refused before it is asked for, or its transfer
// may fail in the middle.
TEST_F(CameraList, CamerasWhosePictureFailsAreNotAdded) {
    Form().Client.SetHost(kElsewhere);
    struct Case {
        uint16_t model;
        const char* address;
        int failingBlock;  // 0: none
        int pictures;      // requested
        QString status;
    };
    const Case cases[] = {
        {5830, "127.0.0.46", 0, 0, "Error: KX5830 do not support ImageDefault"},
        {5835, "127.0.0.47", 0, 0, "Error: KX5830 do not support ImageDefault"},
        {5800, "127.0.0.49", 2, 1, "Error: Error From Destination On GetReal, code: 0"},
    };
    uint8_t mac = 0x46;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        SimCamera& camera = AddCamera(c.model, c.address, mac++);
        HideFromSearch(camera);
        if (c.failingBlock != 0) {
            Fault error = FaultOn(Fault::Action::kError, 1, kPicture);
            error.block = c.failingBlock;
            camera.AddFault(error);
        }
        ClickAddByAddress(c.address);
        EXPECT_EQ(Status(), c.status);
        EXPECT_EQ(Requests(camera, kModelRead), 1) << "identified first";
        EXPECT_EQ(Requests(camera, kPicture), c.pictures);
        EXPECT_TRUE(Rows().isEmpty());
        EXPECT_STREQ(Form().Client.GetHost(), kElsewhere);
    }
}

TEST_F(CameraList, AddAfterASearchLeavesOnlyTheAddedCameraTicked) {
    AddCamera(5800, "127.0.0.51", 0x01);
    AddCamera(5800, "127.0.0.52", 0x02);
    AddCamera(5800, "127.0.0.53", 0x03);
    HideFromSearch(AddCamera(7300, "127.0.0.54", 0x04));
    ASSERT_TRUE(ListCameras(3));
    SetBoxes("127.0.0.54");
    Tick({0x01, 0x03});
    ASSERT_EQ(Form().CheckedCount(), 2u);
    ClickButton5();
    EXPECT_EQ(Rows(), QStringList({"02-00-00-00-00-01 127.0.0.51 KX5800M 64001 300 200 ",
                                   "02-00-00-00-00-02 127.0.0.52 KX5800M 64001 300 200 ",
                                   "02-00-00-00-00-03 127.0.0.53 KX5800M 64001 300 200 ",
                                   "[x] 02-00-00-00-00-04 127.0.0.54 KX7300M 64001 300 200 "}));
    EXPECT_EQ(Boxes(), "127.0.0.54");
}

// Button5 adds only a camera that is not listed: a listed address sends nothing and keeps the ticks; a box that holds
// no number shows the conversion error and adds nothing.
TEST_F(CameraList, Button5AddsNothingForAListedAddressOrAnEmptyBox) {
    SimCamera& first = AddCamera(5800, "127.0.0.81", 0x01);
    SimCamera& second = AddCamera(5800, "127.0.0.82", 0x02);
    // Added by their addresses: no discovery reply can go missing.
    ClickAddByAddress("127.0.0.82");
    ClickAddByAddress("127.0.0.81");
    const std::pair<const char*, QString> cases[] = {
        {"127.0.0.82", ""},
        {"127.0.0.", "Error: '' is not a valid integer value"},
    };
    for (const auto& [typed, status] : cases) {
        SCOPED_TRACE(typed);
        SetBoxes(typed);
        Tick({0x01});
        const QStringList before = Rows();
        first.ClearLog();
        second.ClearLog();
        ClickButton5();
        EXPECT_EQ(Status(), status);
        EXPECT_EQ(Rows(), before);
        EXPECT_TRUE(first.Log().empty());
        EXPECT_TRUE(second.Log().empty());
        EXPECT_TRUE(dialogs_.messages.empty()) << "shown in the status line, not by the application";
    }
}

// A stale ARP entry of the PC would send the requests to another machine: the add deletes its entries for the address
// before it asks the camera.
TEST_F(CameraList, AddingDeletesThePcsArpEntryOfTheAddress) {
    const VethPair veth;
    AddCamera(5800, "192.168.70.2", 0x09);
    const std::string entries = "ip -4 neigh show to 192.168.70.2";
    Shell("ip neigh add 192.168.70.2 lladdr 02:00:00:00:00:99 dev tcl0 nud permanent");
    ASSERT_NE(Output(entries), "");
    ClickAddByAddress("192.168.70.2");
    EXPECT_EQ(Rows(), QStringList({"[x] 02-00-00-00-00-09 192.168.70.2 KX5800M 64001 300 200 "}));
    EXPECT_EQ(Output(entries), "");
}

// Old firmware sends no picture trailer, so its pictures give MAC 00-00-00-00-00-00: the first such camera joins the
// list under it; another one at another address would merge into its record and is refused.
TEST_F(CameraList, CamerasWhosePicturesGiveNoMac) {
    AddCamera(5800, "127.0.0.55", 0x01);
    const auto old = [](Profile& p) { p.firmware = tessaru::camsim::firmware::kTrailer - 1; };
    SimCamera& first = AddCamera(5800, "127.0.0.56", 0x02, old);
    SimCamera& second = AddCamera(5800, "127.0.0.57", 0x03, old);
    HideFromSearch(first);
    HideFromSearch(second);
    ASSERT_TRUE(ListCameras(1));
    Form().Client.SetHost(kElsewhere);

    SetBoxes("127.0.0.56");
    Tick({0x01});
    ClickButton5();
    EXPECT_EQ(Status(), "");
    EXPECT_EQ(Rows(), QStringList({"[x] 00-00-00-00-00-00 127.0.0.56 KX5800M 40819 0 0 ",
                                   "02-00-00-00-00-01 127.0.0.55 KX5800M 64001 300 200 "}));

    SetBoxes("127.0.0.57");
    const QStringList before = Rows();
    ClickButton5();
    EXPECT_EQ(Status(), "Error: camera reports no MAC address in its pictures");
    EXPECT_EQ(Requests(second, kPicture), 1);
    EXPECT_EQ(Rows(), before);

    Form().ShowError(QString());
    SetBoxes("127.0.0.56");
    ClickButton5();
    EXPECT_EQ(Status(), "") << "listed already";
    EXPECT_EQ(Requests(first, kPicture), 1);
    EXPECT_EQ(Rows(), before);
    EXPECT_STREQ(Form().Client.GetHost(), kElsewhere);
}

// One picture's trailer never speaks for the next: after a camera whose picture names its MAC address, a camera whose
// picture carries no trailer joins under 00-00-00-00-00-00 with its own address, and the first row stays as it was.
TEST_F(CameraList, PictureWithoutTrailerAfterOneWithIt) {
    SimCamera& named = AddCamera(5800, "127.0.0.58", 0x11);
    SimCamera& old =
        AddCamera(5800, "127.0.0.59", 0x12, [](Profile& p) { p.firmware = tessaru::camsim::firmware::kTrailer - 1; });
    HideFromSearch(named);
    HideFromSearch(old);

    ClickAddByAddress("127.0.0.58");
    EXPECT_EQ(Rows(), QStringList({"[x] 02-00-00-00-00-11 127.0.0.58 KX5800M 64001 300 200 "}));
    ClickAddByAddress("127.0.0.59");
    EXPECT_EQ(Status(), "");
    EXPECT_EQ(Rows(), QStringList({"[x] 00-00-00-00-00-00 127.0.0.59 KX5800M 40819 0 0 ",
                                   "02-00-00-00-00-11 127.0.0.58 KX5800M 64001 300 200 "}));
    EXPECT_EQ(Requests(named, kPicture), 1);
    EXPECT_EQ(Requests(old, kPicture), 1);
}

// ---- the list and the IP boxes ----

TEST_F(CameraList, ListClickShowsTheFirstTickedCamera) {
    AddCamera(5800, "127.0.0.61", 0x01);
    AddCamera(5800, "127.0.0.63", 0x03);
    AddCamera(5800, "127.0.0.65", 0x05);
    ASSERT_TRUE(ListCameras(3));
    SetBoxes("10.1.2.3");
    const QRect last = Form().TntListView1->visualItemRect(RowOf(0x05));
    ClickList({last.center().x(), last.bottom() + 20});
    EXPECT_EQ(Boxes(), "10.1.2.3") << "no ticked row: the boxes stay";
    ClickCheckBox(0x03);
    EXPECT_EQ(Boxes(), "127.0.0.63");
    ClickCheckBox(0x01);
    EXPECT_EQ(Boxes(), "127.0.0.61") << "the first ticked in MAC order, not the one clicked last";
    EXPECT_EQ(Form().CheckedCount(), 2u);
}

TEST_F(CameraList, SelectingARowTicksItAndShowsItsAddress) {
    AddCamera(5800, "127.0.0.71", 0x01);
    AddCamera(5800, "127.0.0.72", 0x02);
    ASSERT_TRUE(ListCameras(2));
    Form().TntFormActivate();
    ClickRow(0x01);
    EXPECT_EQ(Rows(), QStringList({"[x] 02-00-00-00-00-01 127.0.0.71 KX5800M 64001 300 200 ",
                                   "02-00-00-00-00-02 127.0.0.72 KX5800M 64001 300 200 "}));
    EXPECT_EQ(Boxes(), "127.0.0.71");
    EXPECT_TRUE(FocusInIpGroup()) << "the box writes moved the focus into the IP group; the row kept its mark";
    ClickRow(0x02);
    EXPECT_EQ(Rows(), QStringList({"02-00-00-00-00-01 127.0.0.71 KX5800M 64001 300 200 ",
                                   "[x] 02-00-00-00-00-02 127.0.0.72 KX5800M 64001 300 200 "}));
    EXPECT_EQ(Boxes(), "127.0.0.72");
}

TEST_F(CameraList, TabIntoTheIpGroupUnticksAndDeselectsEveryRow) {
    AddCamera(5800, "127.0.0.74", 0x01);
    AddCamera(5800, "127.0.0.75", 0x02);
    ASSERT_TRUE(ListCameras(2));
    ClickRow(0x01);
    ClickCheckBox(0x02);
    ASSERT_EQ(Form().CheckedCount(), 2u);
    Form().EditTimeout->setFocus();
    QTest::keyClick(Form().EditTimeout, Qt::Key_Backtab);
    ASSERT_TRUE(FocusInIpGroup());
    EXPECT_EQ(Form().CheckedCount(), 0u);
    EXPECT_TRUE(Form().TntListView1->selectedItems().isEmpty());
}

// Coming back to the window, from another window or from the "Version" window, keeps the ticks: the focus returns to
// the IP box it left, which is no entering of the IP group. A click from another control into a box still unticks.
TEST_F(CameraList, ComingBackToTheWindowKeepsTheTicks) {
    AddCamera(5800, "127.0.0.76", 0x01);
    AddCamera(5800, "127.0.0.77", 0x02);
    // Added by their addresses: no discovery reply can go missing.
    ClickAddByAddress("127.0.0.77");
    ClickAddByAddress("127.0.0.76");
    const QStringList ticked = {"[x] 02-00-00-00-00-01 127.0.0.76 KX5800M 64001 300 200 ",
                                "02-00-00-00-00-02 127.0.0.77 KX5800M 64001 300 200 "};
    QWidget other;
    QtDialogs real;
    const std::pair<const char*, std::function<void()>> leaves[] = {
        {"another window",
         [&] {
             other.show();
             other.activateWindow();
             EXPECT_TRUE(QTest::qWaitForWindowActive(&other));
         }},
        {"the Version window",
         [&] {
             const ScopedDialogs modal(real);
             QTimer::singleShot(0, FormVersion, [] {
                 EXPECT_TRUE(QTest::qWaitForWindowActive(FormVersion));
                 FormVersion->reject();
             });
             Form().About1->trigger();
         }},
    };
    for (const auto& [name, leave] : leaves) {
        SCOPED_TRACE(name);
        SetBoxes("10.0.0.1");
        ClickRow(0x01);
        ASSERT_TRUE(FocusInIpGroup()) << "writing 127 moved the focus on into the IP group";
        ASSERT_EQ(Rows(), ticked);
        leave();
        Form().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
        EXPECT_TRUE(FocusInIpGroup());
        EXPECT_EQ(Rows(), ticked);
    }
    Form().EditTimeout->setFocus();
    QTest::mouseClick(Form().Edit3, Qt::LeftButton);
    EXPECT_EQ(Form().CheckedCount(), 0u);
}

// ---- the end by SIGTERM after a search ----

// The simulated cameras, which the program's search lists.
constexpr int kListed = 2;
// The firmware file's words; the camera answers word kHeldWord late, and the signal comes while the program waits on
// the answer.
constexpr size_t kWords = 200;
constexpr int kHeldWord = 150;
constexpr unsigned kHeldMs = 400;
constexpr char kWordWrite[] = "setreg?page=2;reg=25;";

class SearchThenSigterm : public WindowFixture {
protected:
    // The addresses of the network the temporary ones are taken from (1.1.x.y), sorted.
    static std::vector<std::string> TemporaryAddresses() {
        std::vector<platform::NetAdapter> adapters;
        std::vector<std::string> found;
        if (!platform::SystemNetConfig().ListAdapters(adapters)) return {"(adapters unreadable)"};
        for (const platform::NetAdapter& adapter : adapters)
            for (const platform::NetAddress& address : adapter.addresses)
                if (address.ipText.starts_with("1.1.")) found.push_back(address.ipText);
        std::sort(found.begin(), found.end());
        return found;
    }

    // The program's entry in a process of its own, once its search is done and the mode (a box, a job; "" for
    // none) in place; rows is the number of listed cameras it reports.
    static pid_t StartProgram(const char* mode, char& rows) {
        int ready[2];
        if (pipe(ready) != 0) return -1;
        const std::string readyFd = std::to_string(ready[1]);
        const std::string listed = std::to_string(kListed);
        const pid_t program = fork();
        if (program == 0) {
            execl(TESSARU_SEARCH_THEN_WAIT, TESSARU_SEARCH_THEN_WAIT, readyFd.c_str(), listed.c_str(),
                  *mode ? mode : nullptr, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ready[1]);
        pollfd wait{ready[0], POLLIN, 0};
        const bool inPlace = program > 0 && poll(&wait, 1, 20000) == 1 && read(ready[0], &rows, 1) == 1;
        close(ready[0]);
        EXPECT_TRUE(inPlace) << "the search is done and the mode in place";
        return program;
    }

    // Simulated cameras for the program's search, which runs in the test's namespace too.
    static std::vector<tessaru::camsim::Camera*> AddCameras(tessaru::camsim::Simulator& sim) {
        std::vector<tessaru::camsim::Camera*> cameras;
        for (const char* address : {"127.0.0.2", "127.0.0.3"}) {
            tessaru::camsim::Profile profile = tessaru::camsim::Profile::For(5800);
            profile.address = address;
            profile.mac[5] = static_cast<uint8_t>(cameras.size() + 1);
            profile.comesBack = false;  // a verification would wait on it for a minute
            cameras.push_back(&sim.Add(profile));
        }
        return cameras;
    }

    // Waits for the child's end; false when it has not ended within the time.
    static bool EndsWithin(pid_t child, int ms, int& status) {
        const int fd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
        pollfd ended{fd, POLLIN, 0};
        const bool done = fd >= 0 && poll(&ended, 1, ms) == 1 && waitpid(child, &status, 0) == child;
        if (fd >= 0) close(fd);
        return done;
    }

    // Two adapters of one network, whose temporary addresses the search adds and the shut-down removes.
    const VethPair veth_;
};

// A signal ends the program through its normal shut-down also while a modal box waits for an answer or a firmware
// stream runs: every box is closed, last_ip is stored and the temporary addresses are removed. The stream runs to its
// end; no question is asked, the verification and the next camera do not begin.
TEST_F(SearchThenSigterm, EndsThroughTheNormalShutDownWhateverIsOpen) {
    struct Case {
        const char* mode;
        const char* lastIp;
        int signalAtWord;  // 0: once the mode is in place
        size_t words;      // the first camera holds afterwards
    };
    const Case cases[] = {
        {"", "10.9.8.7", 0, 0},
        {"about", "10.9.8.7", 0, 0},
        {"file", "10.9.8.7", 0, 0},
        {"question", "10.9.8.7", 0, 0},
        {"stream", "127.0.0.2", kHeldWord, kWords},
    };
    tessaru::camsim::Simulator sim;
    const std::vector<tessaru::camsim::Camera*> cameras = AddCameras(sim);
    tessaru::camsim::Fault held;
    held.action = tessaru::camsim::Fault::Action::kDelay;
    held.request = kHeldWord;
    held.file = kWordWrite;
    held.delayMs = kHeldMs;
    cameras[0]->AddFault(held);
    std::string words;
    for (size_t i = 0; i < kWords; ++i) words += "1234\n";
    std::filesystem::create_directories(DataFolder());
    std::ofstream(DataFolder() + "fwupdate_5800.txt") << words;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("mode: ") + c.mode);
        // Line feeds alone: the program's own write is told by its CRLF line ends.
        WriteSettings("[misc]\nlast_ip=10.9.8.7\n");
        char rows = -1;
        const pid_t program = StartProgram(c.mode, rows);
        ASSERT_GE(program, 0);
        EXPECT_EQ(rows, kListed) << "the program's search found the cameras";
        EXPECT_EQ(TemporaryAddresses(), std::vector<std::string>({"1.1.1.4", "1.1.2.3"}));
        EXPECT_TRUE(cameras[0]->WaitForLog(
            [&](const std::vector<tessaru::camsim::LogEntry>& log) {
                return std::ranges::count_if(log, [](const auto& e) { return e.file.starts_with(kWordWrite); }) >=
                       c.signalAtWord;
            },
            20000))
            << "the stream reaches the word held";
        const auto signalled = std::chrono::steady_clock::now();
        kill(program, SIGTERM);
        int status = 0;
        if (!EndsWithin(program, 20000, status)) {
            kill(program, SIGKILL);
            waitpid(program, &status, 0);
            ADD_FAILURE() << "the program did not end after SIGTERM";
            continue;
        }
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_TRUE(TemporaryAddresses().empty());
        EXPECT_NE(ReadSettings().find(std::string("[misc]\r\nlast_ip=") + c.lastIp + "\r\n"), std::string::npos)
            << ReadSettings();
        EXPECT_EQ(cameras[0]->FirmwareWords().size(), c.words) << "a stream runs to its end";
        EXPECT_TRUE(cameras[1]->FirmwareWords().empty()) << "the next camera's upgrade does not begin";
        for (const tessaru::camsim::Camera* camera : cameras)
            EXPECT_EQ(std::ranges::count_if(camera->Log(),
                                            [&](const tessaru::camsim::LogEntry& e) {
                                                return e.received > signalled && e.file.starts_with(kModelRead);
                                            }),
                      0)
                << camera->Address() << ": identified after the signal, as a verification does";
    }
}

// SIGKILL leaves the program no shut-down of its own: its helper sees its pipe close and deletes the temporary
// addresses.
TEST_F(SearchThenSigterm, SigkillLeavesNoTemporaryAddress) {
    tessaru::camsim::Simulator sim;
    AddCameras(sim);
    char rows = -1;
    const pid_t program = StartProgram("", rows);
    ASSERT_GT(program, 0);
    EXPECT_EQ(rows, kListed);
    EXPECT_EQ(TemporaryAddresses(), std::vector<std::string>({"1.1.1.4", "1.1.2.3"}));
    kill(program, SIGKILL);
    int status = 0;
    ASSERT_TRUE(EndsWithin(program, 20000, status));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!TemporaryAddresses().empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(TemporaryAddresses().empty()) << "left after SIGKILL";
}

}  // namespace

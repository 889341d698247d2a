// The main window's shell: IP boxes, last_ip, status line, progress, the "Warning" and "Version" windows, closing,
// model display names, refused job starts and the end by SIGTERM or SIGINT.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAccessible>
#include <QAction>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>
#include <tuple>
#include <vector>

#include "app/FormVersionUnit.h"
#include "app/Unit2.h"
#include "tests/app/WindowFixture.h"

namespace {

// Expected StateLabel text colours: red follows an error message and blue an info message, as
// StatusLine checks.
const QColor kRed(255, 0, 0);
const QColor kBlue(0, 0, 255);

// Reads the colour that the widget's palette gives to window text, the role compared with kRed and
// kBlue.
QColor TextColour(const QWidget* widget) { return widget->palette().color(QPalette::WindowText); }

// Acts on the modal box of its kind once it is open, from inside the box's own loop; a box of another kind is closed.
template <class Box>
void WhenModalOpens(std::function<void(Box&)> act) {
    // The timer is parented to the application, so it outlives this call. It polls every 10 ms
    // because the test's own stack stays blocked inside the call that opens the modal box. Only a
    // timer firing inside that box's event loop can reach it.
    auto* look = new QTimer(qApp);
    QObject::connect(look, &QTimer::timeout, [look, act = std::move(act)] {
        QWidget* open = QApplication::activeModalWidget();
        // No modal widget is open yet, so polling goes on at the next tick.
        if (open == nullptr) return;
        // The timer is stopped before acting, so the action runs once even if it opens a further
        // modal box. deleteLater defers the deletion until control is back in the event loop,
        // because this lambda runs inside the timer's own signal.
        look->stop();
        look->deleteLater();
        // qobject_cast gives nullptr for any other class, so a box of the wrong kind falls through
        // to the failure below.
        if (auto* box = qobject_cast<Box*>(open)) return act(*box);
        ADD_FAILURE() << "a " << open->metaObject()->className() << " opened";
        // Rejecting the unexpected dialog ends its loop so the test can go on. A modal widget that
        // is no QDialog is only reported.
        if (auto* dialog = qobject_cast<QDialog*>(open)) dialog->reject();
    });
    look->start(10);
}

// Every Shell test starts with the forms already created. The LastIp and Termination fixtures
// below skip this because they choose when the forms are made.
class Shell : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        CreateForms();
    }
};

// ---- the IP boxes' input rule ----

struct BoxCase {
    // The objectName of the QLineEdit that the case types into, found with findChild.
    const char* box;
    const char* typed;   // typed key by key; a leading '=' pastes the rest at once
    const char* text;    // the box afterwards
    const char* status;  // the status line afterwards
    const char* focus;   // the box with the focus afterwards
};

// The rows run in order on one form, each with its box cleared first. Worked rows: "300" in Edit1
// is cut to the top value 223 with an error, and "000" becomes 1. A complete "192" in Edit1 moves
// the focus on to Edit2, while "19" leaves it in Edit1.
const BoxCase kBoxCases[] = {
    {"Edit2", "a", "", "Error: only digits available", "Edit2"},
    {"Edit2", "1a2", "12", "", "Edit2"},
    {"Edit2", "=ab5", "5", "Error: only digits available", "Edit2"},
    {"Edit1", "300", "223", "Error: 300 is not a valid entry. Please specify a value between 1 and 223", "Edit1"},
    {"Edit3", "256", "255", "Error: 256 is not a valid entry. Please specify a value between 1 and 255", "Edit3"},
    {"Edit2", "000", "1", "Error: 000 is not a valid entry. Please specify a value between 1 and 255", "Edit2"},
    {"Edit1", "192", "192", "", "Edit2"},
    {"Edit1", "19", "19", "", "Edit1"},
    {"Edit4", "255", "255", "", "Edit4"},
};

TEST_F(Shell, IpBoxInputRule) {
    // Activation is needed for the row that moves the focus, since
    // ProgramWritesMoveTheFocusOnlyWhileActive shows that a write moves the focus only while the
    // form is active.
    Form().TntFormActivate();
    for (const BoxCase& c : kBoxCases) {
        SCOPED_TRACE(std::string(c.box) + " <- " + c.typed);
        auto* box = Form().findChild<QLineEdit*>(c.box);
        // Clearing gives each case an empty box, whatever the row before left in it.
        box->clear();
        box->setFocus();
        const QString typed(c.typed);
        // A '=' row inserts the rest as a single edit, so the rule sees "ab5" as one change and
        // keeps only the 5.
        if (typed.startsWith('='))
            box->insert(typed.mid(1));
        else
            QTest::keyClicks(box, typed);
        EXPECT_EQ(box->text(), c.text);
        EXPECT_EQ(Status(), c.status);
        EXPECT_EQ(QApplication::focusWidget()->objectName(), c.focus);
        // The colour is only checked where an error was expected, because an empty status line has
        // no colour to compare.
        if (!QString(c.status).isEmpty()) {
            EXPECT_EQ(TextColour(Form().StateLabel), kRed);
        }
    }
}

TEST_F(Shell, IpBoxCorrectionKeepsCaretAndMessage) {
    Form().Edit2->clear();
    Form().Edit2->setFocus();
    QTest::keyClicks(Form().Edit2, "12");
    // This puts the caret between '1' and '2'. Typing 'x' there makes "1x2", which the rule
    // corrects back to "12".
    Form().Edit2->setCursorPosition(1);
    QTest::keyClicks(Form().Edit2, "x");
    EXPECT_EQ(Form().Edit2->text(), "12");
    EXPECT_EQ(Form().Edit2->cursorPosition(), 1) << "the caret stays where the letter was typed";
    // The rule's own correction runs the rule again; that inner run must not empty the message.
    EXPECT_EQ(Status(), "Error: only digits available");
    // The nesting counter is back to zero: the next change is checked again.
    QTest::keyClicks(Form().Edit2, "y");
    EXPECT_EQ(Form().Edit2->text(), "12");
}

TEST_F(Shell, AnyBoxChangeEmptiesTheStatusLine) {
    // A non-empty info text is put on the status line so that its emptying can be seen.
    Form().ShowInfo("processing");
    // A write by the program, not a keystroke, still runs the boxes' rule.
    Form().Edit3->setText("7");
    EXPECT_EQ(Status(), "");
}

TEST_F(Shell, ProgramWritesMoveTheFocusOnlyWhileActive) {
    // While the form is deactivated, filling Edit3 with three digits leaves the focus where it is.
    Form().TntFormDeactivate();
    Form().Edit3->setFocus();
    Form().Edit3->setText("100");
    EXPECT_EQ(QApplication::focusWidget(), Form().Edit3);
    Form().TntFormActivate();
    // Once the form is active, the same complete entry passes the focus on to Edit4.
    Form().Edit3->setText("101");
    EXPECT_EQ(QApplication::focusWidget(), Form().Edit4);
    // A disabled next box cannot take the focus; nothing is raised.
    Form().Edit3->setFocus();
    Form().Edit4->setEnabled(false);
    Form().Edit3->setText("102");
    EXPECT_EQ(QApplication::focusWidget(), Form().Edit3);
}

TEST_F(Shell, IpBoxesAsAnAddress) {
    SetBoxes("10.0.7.255");
    // IpToText reverses GetIpFromBoxes here, so the round trip gives back the dotted text
    // unchanged.
    EXPECT_EQ(TTntForm1::IpToText(Form().GetIpFromBoxes()), "10.0.7.255");
    Form().Edit2->clear();
    // An empty box is not read as 0; GetIpFromBoxes throws instead.
    EXPECT_THROW(Form().GetIpFromBoxes(), EConvertError);
    // The try block checks the message text, which EXPECT_THROW cannot do. FAIL() marks a call
    // that did not throw.
    try {
        TTntForm1::CheckIpOctet(256);
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "value: \"256\" is not valid IP number");
    }
    // 0 passes CheckIpOctet, although the boxes' rule starts at 1. Only values above 255 or below
    // 0 are refused here.
    EXPECT_EQ(TTntForm1::CheckIpOctet(0), 0);
    EXPECT_THROW(TTntForm1::CheckIpOctet(-1), EConvertError);
}

// ---- last_ip ----

class LastIp : public WindowFixture {};

// This fixture makes no settings file before CreateForms, so the default address is shown and then
// written at destruction with CRLF line ends.
TEST_F(LastIp, FirstStartUsesTheDefaultAndCreatesTheFile) {
    CreateForms();
    EXPECT_EQ(Boxes(), "192.168.1.10");
    EXPECT_EQ(Status(), "") << "the boxes' rule empties the status line";
    DestroyForms();
    // find is used rather than equality, because the file may hold more than this one key.
    EXPECT_NE(ReadSettings().find("[misc]\r\nlast_ip=192.168.1.10\r\n"), std::string::npos) << ReadSettings();
}

TEST_F(LastIp, StoredTexts) {
    // Each pair maps the stored text to the boxes shown. An octet out of range gives the default
    // address. A wrong number of parts, or parts that are not numbers, give 0.0.0.0.
    const std::pair<const char*, const char*> cases[] = {
        {"10.0.0.300", "192.168.1.10"},
        {"10.0.0.-1", "192.168.1.10"},
        {"1.2.3", "0.0.0.0"},
        {"1.2.3.4.5", "0.0.0.0"},
        {"a.b.c.d", "0.0.0.0"},
        {"abc", "0.0.0.0"},
        {"", "0.0.0.0"},
        {"10.20.30.40", "10.20.30.40"},
    };
    for (const auto& [stored, shown] : cases) {
        SCOPED_TRACE(stored);
        // Each case overwrites the whole file, so no case sees another's writes.
        WriteSettings(std::string("[misc]\r\nlast_ip=") + stored + "\r\n");
        CreateForms();
        EXPECT_EQ(Boxes(), shown);
        // Keep the file as written for the next case: a bad box at exit leaves it alone.
        Form().Edit1->clear();
        DestroyForms();
    }
}

TEST_F(LastIp, RoundTripAndABadBoxAtExit) {
    CreateForms();
    SetBoxes("10.1.2.3");
    DestroyForms();
    CreateForms();
    EXPECT_EQ(Boxes(), "10.1.2.3");
    const std::string before = ReadSettings();
    // One empty box makes the address unreadable at exit. The file must then stay byte for byte as
    // it was before.
    Form().Edit4->clear();
    DestroyForms();
    EXPECT_EQ(ReadSettings(), before) << "the settings file is not written when a box is bad";
}

// A settings file that is there but fails to read, or a folder in its place: the creation event's error is shown by the
// application, its later steps are left undone, the window works, and the file is left as it is at exit.
TEST_F(LastIp, SettingsFileThatCannotBeRead) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> plant;
        const char* error;  // a part of the error shown
        // Run after destruction: the planted symlink or empty folder must still be exactly what
        // was planted.
        std::function<bool(const fs::path&)> untouched;
    };
    const Case cases[] = {
        {"a file whose reading fails", [](const fs::path& p) { fs::create_symlink("/proc/self/mem", p); },
         "Input/output error",
         [](const fs::path& p) { return fs::is_symlink(p) && fs::read_symlink(p) == "/proc/self/mem"; }},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }, "Is a directory",
         [](const fs::path& p) { return fs::is_directory(p) && fs::is_empty(p); }},
    };
    // The data folder must exist before a path inside it can be planted.
    fs::create_directories(DataFolder());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all clears whatever the previous case planted, symlink or folder, before the next
        // plant.
        fs::remove_all(SettingsPath());
        c.plant(SettingsPath());
        // The list is cleared so the size check counts only this case's error.
        dialogs_.messages.clear();
        CreateForms();
        ASSERT_EQ(dialogs_.messages.size(), 1u) << "the error is shown";
        EXPECT_EQ(dialogs_.messages[0].icon, Dialogs::Icon::Error);
        EXPECT_TRUE(dialogs_.messages[0].text.contains(c.error)) << dialogs_.messages[0].text.toStdString();
        EXPECT_EQ(Boxes(), "...") << "the boxes are filled after the settings are read";
        EXPECT_TRUE(Form().isVisible() && TntForm2 != nullptr && FormVersion != nullptr) << "every window is made";
        SetBoxes("10.1.2.3");
        EXPECT_EQ(Boxes(), "10.1.2.3") << "the window works";
        DestroyForms();
        EXPECT_TRUE(c.untouched(SettingsPath()));
    }
}

// ---- status line, progress, warning ----

TEST_F(Shell, StatusLine) {
    // ShowError puts "Error: " in front and turns the label red. ShowInfo shows its text bare, in
    // blue.
    Form().ShowError("timeout");
    EXPECT_EQ(Status(), "Error: timeout");
    EXPECT_EQ(TextColour(Form().StateLabel), kRed);
    Form().ShowInfo("processing");
    EXPECT_EQ(Status(), "processing");
    EXPECT_EQ(TextColour(Form().StateLabel), kBlue);
    // A null message empties the line rather than showing a bare prefix.
    Form().ShowError(QString());
    EXPECT_EQ(Status(), "");
    // A message of 300 characters comes out as 255 after the prefix, so the limit applies to the
    // message and not to the whole line.
    Form().ShowError(AnsiString(300, 'x'));
    EXPECT_EQ(Status(), "Error: " + QString(255, 'x'));
    // ShowStatus with 1 turns the label red. With 7 the colour is left as the call before set it,
    // which here is red.
    Form().ShowStatus("File incompatible with selected camera.", 1);
    EXPECT_EQ(Status(), "File incompatible with selected camera.");
    EXPECT_EQ(TextColour(Form().StateLabel), kRed);
    Form().ShowStatus("kept colour", 7);
    EXPECT_EQ(TextColour(Form().StateLabel), kRed);
}

TEST_F(Shell, ProgressStaysWithinItsRange) {
    // Each pair is the percent given and the value shown: 150 is clamped to 100 and -5 to 0. The
    // bar and its number label must agree.
    const std::pair<int, const char*> cases[] = {{42, "42"}, {150, "100"}, {-5, "0"}};
    for (const auto& [percent, shown] : cases) {
        Form().SetProgress(percent);
        EXPECT_EQ(Form().ProgressBar->value(), QString(shown).toInt());
        EXPECT_EQ(Form().ProgressValueLabel->text(), shown);
        const QLabel* value = Form().ProgressValueLabel;
        // ProgressLabelps must sit 4 pixels to the right of the number label's end, whatever width
        // the number takes.
        EXPECT_EQ(Form().ProgressLabelps->x(), value->x() + value->width() + 4);
    }
}

TEST_F(Shell, WarningWindowBesideTheMainWindow) {
    TTntForm2& warning = *TntForm2;
    EXPECT_FALSE(warning.isVisible());
    // With the window at (100, 60), the warning opens 8 pixels down and to the right of it, at
    // (108, 68).
    Form().move(100, 60);
    Form().ShowWarning("first text");
    ASSERT_TRUE(warning.isVisible());
    EXPECT_EQ(warning.pos(), Form().pos() + QPoint(8, 8));
    EXPECT_EQ(warning.windowTitle(), Form().windowTitle() + " - WARNING");
    EXPECT_EQ(warning.TntPanel1->text(), "first text");
    const QString second = "a second and much longer text that replaces the first";
    // Moving the main window while the warning is visible leaves the warning where it is, as the
    // (108, 68) check below shows.
    Form().move(300, 200);
    Form().ShowWarning(second.toStdString());
    EXPECT_EQ(warning.TntPanel1->text(), second);
    // The width follows the text: its advance in the warning's font, plus 16 pixels.
    EXPECT_EQ(warning.width(), QFontMetrics(warning.font()).horizontalAdvance(second) + 16);
    EXPECT_EQ(warning.pos(), QPoint(108, 68)) << "a visible warning keeps its place";
    Screenshot(warning, "warning");
    // An empty text hides the window and empties its panel.
    Form().ShowWarning("");
    EXPECT_FALSE(warning.isVisible());
    EXPECT_EQ(warning.TntPanel1->text(), "");
}

// ---- closing ----

TEST_F(Shell, CloseWhileIdleAsksNothing) {
    // With no job running, close() succeeds without a question and sets AbortRequested to 1.
    EXPECT_TRUE(Form().close());
    EXPECT_EQ(Form().AbortRequested, 1);
    EXPECT_TRUE(dialogs_.messages.empty());
}

// "Close" clicked while idle, with the application's own event loop running: the program ends and asks nothing.
TEST_F(Shell, CloseButtonWhileIdleEndsTheProgram) {
    // The exit code used when the click leaves the window open, so that case can be told apart
    // from a normal end with 0.
    constexpr int kStillOpen = 3;
    SetBoxes("10.4.5.6");
    // Queued at 0 ms so the click runs inside QApplication::exec below, the loop that the close
    // must end.
    QTimer::singleShot(0, &Form(), [this] {
        QTest::mouseClick(Form().TntButton3, Qt::LeftButton);
        if (Form().isVisible()) QCoreApplication::exit(kStillOpen);
    });
    EXPECT_EQ(QApplication::exec(), 0) << "the application ends";
    // gtest evaluates the streamed text only when the expectation fails, that is, when a message
    // exists, so front() always has an element there.
    EXPECT_TRUE(dialogs_.messages.empty()) << dialogs_.messages.front().text.toStdString();
    EXPECT_FALSE(Form().isVisible());
    // The settings are written at destruction, so the file is read only after DestroyForms.
    DestroyForms();
    EXPECT_NE(ReadSettings().find("[misc]\r\nlast_ip=10.4.5.6\r\n"), std::string::npos) << ReadSettings();
}

TEST_F(Shell, CloseDuringAJobAsks) {
    // A job counts as running for the scope's lifetime, and ending the scope ends the job, as the
    // reset() in AJobDisablesButtonsAndBoxesOnly shows.
    const TTntForm1::JobScope job(Form());
    // The fake dialogs give the scripted answers in order. A No keeps both the window and the job.
    dialogs_.answers = {Dialogs::No};
    EXPECT_FALSE(Form().close());
    EXPECT_TRUE(Form().isVisible());
    EXPECT_EQ(Form().AbortRequested, 0);
    EXPECT_TRUE(Form().JobRunning()) << "the job goes on";
    ASSERT_EQ(dialogs_.messages.size(), 1u);
    const Dialogs::Message& asked = dialogs_.messages[0];
    EXPECT_EQ(asked.text, "Are you sure ?");
    EXPECT_EQ(asked.title, "Close - " + Form().windowTitle());
    EXPECT_EQ(asked.icon, Dialogs::Icon::Question);
    EXPECT_EQ(asked.buttons, Dialogs::Yes | Dialogs::No);
    EXPECT_EQ(asked.owner, nullptr);

    // A Yes closes the window and sets AbortRequested.
    dialogs_.answers = {Dialogs::Yes};
    EXPECT_TRUE(Form().close());
    EXPECT_EQ(Form().AbortRequested, 1);
}

// The window system's own boxes, pressed as a user presses them: the job's file dialog opens on the job's first filter;
// the close question offers Yes and No, and each answers as it reads.
TEST_F(Shell, RealBoxesAnswerAsTheirButtonsRead) {
    // Wraps the real dialogs to record each answer they return, so the button pressed can be
    // compared with the value the form received.
    class Answers : public QtDialogs {
    public:
        // emplace_back returns a reference to the stored answer, which is passed straight back to
        // the caller.
        int Ask(const Message& message) override { return given.emplace_back(QtDialogs::Ask(message)); }
        std::vector<int> given;
    } real;
    const ScopedDialogs modal(real);
    // Armed before the click, because the click blocks inside the file dialog's loop, where only
    // the timer can act.
    WhenModalOpens<QFileDialog>([](QFileDialog& dialog) {
        // Each filter shows its description as the job writes it, its pattern once.
        EXPECT_EQ(dialog.nameFilters(), QStringList({"Firmware files (*.txt)", "All files (*.*)"}));
        EXPECT_EQ(dialog.selectedNameFilter(), "Firmware files (*.txt)");
        QTest::mouseClick(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel), Qt::LeftButton);
    });
    // Button1, "Upgrade Firmware", first asks for a file. Cancelling that choice ends the job with
    // "canceled".
    QTest::mouseClick(Form().Button1, Qt::LeftButton);
    EXPECT_EQ(Status(), "Error: canceled");

    const TTntForm1::JobScope job(Form());
    // Each row holds the button pressed, the answer the form should receive, and whether close()
    // then succeeds.
    const std::tuple<QMessageBox::StandardButton, int, bool> presses[] = {{QMessageBox::No, Dialogs::No, false},
                                                                          {QMessageBox::Yes, Dialogs::Yes, true}};
    for (const auto& [pressed, answer, closed] : presses) {
        SCOPED_TRACE(answer == Dialogs::No ? "No" : "Yes");
        WhenModalOpens<QMessageBox>([pressed](QMessageBox& box) {
            EXPECT_EQ(box.standardButtons(), QMessageBox::Yes | QMessageBox::No);
            // If the box has no such button, it is rejected so that its loop still ends.
            if (QAbstractButton* button = box.button(pressed)) return QTest::mouseClick(button, Qt::LeftButton);
            box.reject();
        });
        EXPECT_EQ(Form().close(), closed);
        ASSERT_FALSE(real.given.empty());
        EXPECT_EQ(real.given.back(), answer);
        EXPECT_EQ(Form().isVisible(), !closed);
    }
}

// What a label shows to its reader, as the accessibility bus passes it on: markup in it would already be rendered.
QString Shown(QLabel& label) { return QAccessible::queryAccessibleInterface(&label)->text(QAccessible::Name); }

// Texts composed from a path, a file or a camera are shown as they stand: a path holding "<b>" is no markup, in the
// status line and in the real message box alike.
TEST_F(Shell, TextsShowAsTheyStand) {
    // The path holds "<b>bold</b>" as a folder name. The open fails, so the error text carries the
    // path.
    const QString path = QString::fromStdString(DataFolder()) + "<b>bold</b>/fwupdate.txt";
    dialogs_.files.push_back(path);
    QTest::mouseClick(Form().Button1, Qt::LeftButton);
    EXPECT_EQ(Status(), "Error: Can't open file: " + path);
    // Equality with the raw text holds only if the label shows it as plain text, because rendered
    // markup would drop the tags.
    EXPECT_EQ(Shown(*Form().StateLabel), Status());

    QtDialogs real;
    const ScopedDialogs modal(real);
    QString boxShows;
    WhenModalOpens<QMessageBox>([&](QMessageBox& box) {
        // qt_msgbox_label is the object name that QMessageBox gives its text label.
        boxShows = Shown(*box.findChild<QLabel*>("qt_msgbox_label"));
        box.accept();
    });
    // This opens the real message box, which the timer above reads and then accepts.
    ShowApplicationException("Can't open file: " + path);
    EXPECT_EQ(boxShows, "Can't open file: " + path);
}

// A termination signal while the close question is open ends the program whatever the answer, and has every open
// box closed.
TEST_F(Shell, SignalWhileTheQuestionIsOpenCloses) {
    const TTntForm1::JobScope job(Form());
    dialogs_.answers = {Dialogs::No};
    // The termination request is raised from inside the question, as a signal arriving while it is
    // open would be. The scripted No is then overridden.
    dialogs_.onAsk = [this](const Dialogs::Message&) { Form().TerminateRequested(); };
    EXPECT_TRUE(Form().close());
    EXPECT_EQ(dialogs_.messages.size(), 1u);
    // One close request was made, aimed at the question that was open.
    EXPECT_EQ(dialogs_.closeRequests, 1);
    EXPECT_EQ(Form().AbortRequested, 1);
}

TEST_F(Shell, AJobDisablesButtonsAndBoxesOnly) {
    // Held in a unique_ptr so that reset() can end the job partway and the re-enabling can be
    // checked.
    auto job = std::make_unique<TTntForm1::JobScope>(Form());
    for (QWidget* w : {static_cast<QWidget*>(Form().TntButton4), static_cast<QWidget*>(Form().Button1),
                       static_cast<QWidget*>(Form().Button4), static_cast<QWidget*>(Form().TntButton3),
                       static_cast<QWidget*>(Form().Edit1), static_cast<QWidget*>(Form().Edit4)})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    // These stay usable during a job: the time-out box, the list, Button5 and the Values group.
    for (QWidget* w : {static_cast<QWidget*>(Form().EditTimeout), static_cast<QWidget*>(Form().TntListView1),
                       static_cast<QWidget*>(Form().Button5), static_cast<QWidget*>(Form().TntGroupBox2)})
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_TRUE(Form().JobRunning());
    job.reset();
    EXPECT_FALSE(Form().JobRunning());
    EXPECT_TRUE(Form().TntButton3->isEnabled());
    EXPECT_TRUE(Form().Edit1->isEnabled());
}

// A job start from the menu or Button5 while a job runs is refused: the list stays and nothing waits.
TEST_F(Shell, NoJobStartsInsideAJob) {
    // A camera with one byte of its MAC set to 7, inserted straight into the list so that no
    // search is needed.
    TolvikAddr address;
    address.bytes[TolvikAddr::kMacOffset + 5] = 7;
    Form().Cameras.Insert(TTntForm1::Camera(address, TolvikCamera::ForModel(5800, 64001)));
    Form().RebuildCameraList();
    // A time-out and an address are set, so a refused start cannot come from missing input.
    Form().EditTimeout->setText("10");
    SetBoxes("127.0.0.99");
    const TTntForm1::JobScope job(Form());
    // Both the menu search and Button5 are tried while the job is held.
    Form().Findcameras1->trigger();
    QTest::mouseClick(Form().Button5, Qt::LeftButton);
    EXPECT_EQ(Form().TntListView1->topLevelItemCount(), 1);
    // The clock has not moved, so no step waited on the time-out.
    EXPECT_EQ(clock_.MonotonicMs(), 0u) << "no identification attempt paused";
    EXPECT_EQ(Status(), "");
}

// The Tab key walks the IP boxes, the time-out, the list, the buttons in their own order, then the controls below.
TEST_F(Shell, TabOrder) {
    Form().Edit1->setFocus();
    QStringList walked;
    // Each step records the focused widget and sends Tab. The walk stops when it is back at Edit1
    // or after 20 steps, so a cycle that misses Edit1 cannot loop forever.
    do {
        walked << QApplication::focusWidget()->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    } while (QApplication::focusWidget() != Form().Edit1 && walked.size() < 20);
    EXPECT_EQ(walked, QStringList({"Edit1", "Edit2", "Edit3", "Edit4", "EditTimeout", "TntListView1", "Button4",
                                   "TntButton3", "Button1", "TntButton4", "Button5", "Clear", "TntButton2"}));
}

// ---- the "Version" window and the caption ----

TEST_F(Shell, VersionWindowAndCaption) {
    EXPECT_EQ(Form().windowTitle(), "TL - app_shell_test");
    EXPECT_EQ(FormVersion->Label1->text(), "4.3.2.1");
    EXPECT_EQ(FormVersion->TntLabel1->text(), "Version");
    Form().About1->trigger();
    // The About action hands FormVersion to the dialog hook, which records it in dialogs_.shown.
    ASSERT_EQ(dialogs_.shown.size(), 1u);
    EXPECT_EQ(dialogs_.shown[0], FormVersion);
    Screenshot(*FormVersion, "version");
}

// ---- the windows as laid out ----

struct Bounds {
    const char* name;
    QRect rect;  // width or height 0: sized by its text
    // The expected text, or nullptr to skip the text check.
    const char* text;
};

// Positions are compared with QWidget::pos(), which is relative to each control's parent and not
// to the window.
const Bounds kBounds[] = {
    {"TntPanel1", {8, 24, 537, 57}, nullptr},
    {"TntGroupBox1", {0, 0, 145, 49}, "IP"},
    {"Edit1", {8, 16, 33, 21}, nullptr},
    {"Edit2", {40, 16, 33, 21}, nullptr},
    {"Edit3", {72, 16, 33, 21}, nullptr},
    {"Edit4", {104, 16, 33, 21}, nullptr},
    {"TntLabel2", {168, 0, 0, 0}, "timeout (ms)"},
    {"EditTimeout", {168, 16, 57, 21}, "500"},
    {"ProgressPanel", {296, 8, 241, 33}, nullptr},
    {"ProgressLabel", {8, 0, 0, 0}, "Progress"},
    {"TntLabel1", {65, 0, 0, 0}, ""},
    {"ProgressBar", {11, 16, 166, 16}, nullptr},
    {"ProgressValueLabel", {192, 16, 0, 0}, "0"},
    {"TntListView1", {8, 80, 545, 401}, nullptr},
    {"Panel1", {8, 472, 553, 49}, nullptr},
    {"TntButton4", {0, 16, 113, 25}, "Find Cameras"},
    {"Button1", {160, 16, 113, 25}, "Upgrade Firmware"},
    {"Button4", {280, 16, 113, 25}, "Upgrade Hardware"},
    {"TntButton3", {432, 16, 113, 25}, "Close"},
    {"Button5", {168, 560, 75, 25}, "Button5"},
    {"TntGroupBox2", {616, 576, 321, 185}, "Values"},
    {"StateLabel", {8, 8, 0, 0}, ""},
};

// Reads the visible text of the four control kinds the table uses. Any other kind gives an empty
// string, which fails any expected text that is not null.
QString TextOf(QObject* control) {
    if (auto* label = qobject_cast<QLabel*>(control)) return label->text();
    if (auto* button = qobject_cast<QPushButton*>(control)) return button->text();
    if (auto* edit = qobject_cast<QLineEdit*>(control)) return edit->text();
    if (auto* group = qobject_cast<QGroupBox*>(control)) return group->title();
    return QString();
}

TEST_F(Shell, MainWindowAsLaidOut) {
    for (const Bounds& b : kBounds) {
        SCOPED_TRACE(b.name);
        auto* control = Form().findChild<QWidget*>(b.name);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->pos(), b.rect.topLeft());
        // A zero width in the table means the size follows the text, so the size is not checked.
        if (b.rect.width() != 0) {
            EXPECT_EQ(control->size(), b.rect.size());
        }
        if (b.text != nullptr) {
            EXPECT_EQ(TextOf(control), b.text);
        }
    }
    EXPECT_EQ(Form().centralWidget()->size(), QSize(560, 524));
    // Label1 exists but is kept hidden.
    EXPECT_FALSE(Form().Label1->isVisible());
    EXPECT_EQ(Form().ProgressBar->minimum(), 0);
    EXPECT_EQ(Form().ProgressBar->maximum(), 100);
    for (QLineEdit* box : {Form().Edit1, Form().Edit2, Form().Edit3, Form().Edit4}) EXPECT_EQ(box->maxLength(), 3);
    QStringList columns;
    for (int c = 0; c < Form().TntListView1->columnCount(); ++c)
        columns << Form().TntListView1->headerItem()->text(c) + ":" +
                       QString::number(Form().TntListView1->columnWidth(c));
    EXPECT_EQ(columns.join(' '), "Mac:130 Ip:90 Model:70 Version:50 Proc:50 Net:50 Result:100");
    QStringList menu;
    // Actions with no text or no object name are left out. Sorting keeps the check independent of
    // the order of creation.
    for (QAction* action : Form().findChildren<QAction*>())
        if (!action->text().isEmpty() && !action->objectName().isEmpty())
            menu << action->objectName() + "=" + action->text();
    menu.sort();
    EXPECT_EQ(menu.join(' '),
              "About1=About Findcameras1=Find cameras Firmware1=Firmware Hardware1=Hardware Load1=Load Save1=Save");
    // The status and progress are set only so that the screenshot shows them.
    Form().ShowInfo("Preparing firmware upgrade.");
    Form().SetProgress(42);
    Screenshot(Form(), "main");
}

// ---- the end by a signal ----

bool HandlesTermination(pid_t pid) {
    // The kernel lists the signals a process handles in the SigCgt line of /proc/<pid>/status, as
    // a hex mask with bit n-1 for signal n.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        // rfind at position 0 checks that the line starts with the key.
        if (line.rfind("SigCgt:", 0) != 0) continue;
        const unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
        // Both handlers must be installed. Before then, the signal's default action would kill the
        // process instead of ending it through the program.
        return (caught >> (SIGTERM - 1) & 1) && (caught >> (SIGINT - 1) & 1);
    }
    // No readable status file or no SigCgt line counts as not handling the signals yet.
    return false;
}

class Termination : public WindowFixture {};

TEST_F(Termination, SignalsEndTheProgramThroughItsNormalDestruction) {
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        // Line feeds alone: the program's own write is told by its CRLF line ends.
        WriteSettings("[misc]\nlast_ip=10.9.8.7\n");
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Runs the program without a display.
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            execl(TESSARU_PROGRAM, TESSARU_PROGRAM, static_cast<char*>(nullptr));
            // Reached only if execl fails. _exit leaves the child without running the exit
            // handlers it copied from the test process.
            _exit(127);
        }
        // Polls until both handlers are installed, for up to 20 s. On a timeout the signal is sent
        // anyway, and the exit checks then fail.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!HandlesTermination(pid) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        kill(pid, signal);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // WIFEXITED tells a normal exit from death by the signal. WTERMSIG names the signal in the
        // latter case.
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        // CRLF line ends show the program rewrote the file at its destruction, since the test
        // wrote line feeds only.
        EXPECT_NE(ReadSettings().find("[misc]\r\nlast_ip=10.9.8.7\r\n"), std::string::npos) << ReadSettings();
    }
}

}  // namespace

/*
 * Gives each test a fresh temporary folder as XDG_DATA_HOME and installs the scripted dialogs and
 * virtual clock for its length; TearDown undoes this in reverse, windows first and the folder
 * last. The other helpers read and write the settings file and the IP boxes.
 */
#include "tests/app/WindowFixture.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

void WindowFixture::SetUp() {
    char pattern[] = "/tmp/tessaru-window-XXXXXX";
    // mkdtemp fills the Xs in place; a failure ends SetUp before the environment changes.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dataHome_ = pattern;
    setenv("XDG_DATA_HOME", dataHome_.c_str(), 1);
    scopedDialogs_ = std::make_unique<ScopedDialogs>(dialogs_);
    scopedClock_ = std::make_unique<ScopedClock>(clock_);
}

void WindowFixture::TearDown() {
    // The windows go while the scoped dialogs and clock are still installed.
    DestroyForms();
    scopedClock_.reset();
    scopedDialogs_.reset();
    std::filesystem::remove_all(dataHome_);
}

void WindowFixture::CreateForms() {
    CreateWindows();
    TntForm1->show();
    TntForm1->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(TntForm1));
}

void WindowFixture::DestroyForms() {
    // No windows exist when a test never called CreateForms.
    if (TntForm1 != nullptr) DestroyWindows();
}

void WindowFixture::WriteSettings(const std::string& content) const {
    std::filesystem::create_directories(DataFolder());
    // Binary, so the line ends are written exactly as given.
    std::ofstream(SettingsPath(), std::ios::binary) << content;
}

std::string WindowFixture::ReadSettings() const {
    std::ifstream file(SettingsPath(), std::ios::binary);
    // A missing file reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

QString WindowFixture::Status() const { return TntForm1->StateLabel->text(); }

QString WindowFixture::Boxes() const {
    const TTntForm1& form = *TntForm1;
    return form.Edit1->text() + "." + form.Edit2->text() + "." + form.Edit3->text() + "." + form.Edit4->text();
}

void WindowFixture::SetBoxes(const QString& dotted) {
    const QStringList parts = dotted.split('.');
    QLineEdit* boxes[] = {Form().Edit1, Form().Edit2, Form().Edit3, Form().Edit4};
    // QStringList::value gives an empty text for a missing part, so "127.0.0." leaves the last box
    // empty.
    for (int i = 0; i < 4; ++i) boxes[i]->setText(parts.value(i));
}

void WindowFixture::Type(QLineEdit* box, const QString& text) {
    box->setFocus();
    QTest::keyClicks(box, text);
}

void WindowFixture::Screenshot(QWidget& window, const QString& name) {
    QDir().mkpath(TESSARU_SCREENSHOT_DIR);
    window.grab().save(QString(TESSARU_SCREENSHOT_DIR) + "/" + name + ".png");
}

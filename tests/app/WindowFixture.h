// The program's windows as a test drives them: offscreen, with a data folder of the test's own, scripted dialogs
// and the virtual clock.
#pragma once

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QString>
#include <memory>
#include <ostream>
#include <string>

#include "app/Forms.h"
#include "app/Unit1.h"
#include "platform/Clock.h"
#include "tests/app/ScriptedDialogs.h"

// Test messages show texts, not their bytes.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

class WindowFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Makes the windows as the program entry does; the data folder may hold a settings file already.
    void CreateForms();
    void DestroyForms();
    TTntForm1& Form() { return *TntForm1; }

    std::string DataFolder() const { return dataHome_ + "/Kelmora/"; }
    std::string SettingsPath() const { return DataFolder() + "Tessaru.ini"; }
    void WriteSettings(const std::string& content) const;
    std::string ReadSettings() const;
    QString Status() const;
    QString Boxes() const;  // "a.b.c.d" as the four boxes read
    void SetBoxes(const QString& dotted);
    // Types into a box as a user does, one key after another.
    void Type(QLineEdit* box, const QString& text);
    // Saves a picture of the window under the build folder's screenshots.
    void Screenshot(QWidget& window, const QString& name);

    ScriptedDialogs dialogs_;
    VirtualClock clock_;

private:
    std::string dataHome_;
    std::unique_ptr<ScopedDialogs> scopedDialogs_;
    std::unique_ptr<ScopedClock> scopedClock_;
};

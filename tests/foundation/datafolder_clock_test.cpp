// The data folder from the environment, its creation, and the virtual clock that stands in for the system's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "foundation/Datafolder.h"
#include "platform/Clock.h"
#include "tests/foundation/TempFolder.h"

namespace {

// Sets an environment variable for one test and puts the old value back afterwards.
class EnvironmentValue {
public:
    // A null value unsets the variable for the test; the old value, if any, is saved first.
    EnvironmentValue(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvironmentValue() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
    EnvironmentValue(const EnvironmentValue&) = delete;
    EnvironmentValue& operator=(const EnvironmentValue&) = delete;

private:
    // Only the pointer is kept, so the name must outlive this object, as string literals do.
    const char* name_;
    std::optional<std::string> old_;
};

struct FolderCase {
    const char* xdg;
    const char* home;
    const char* folder;
};

TEST(DataFolder, FromTheEnvironment) {
    // XDG_DATA_HOME is used only when it is absolute; empty, unset or relative values fall back to
    // HOME/.local/share, and with no usable HOME either the folder is /Drassel/Kelmora/.
    const FolderCase cases[] = {
        {"/data/shared", "/home/op", "/data/shared/Kelmora/"},
        {"/data/shared/", "/home/op", "/data/shared/Kelmora/"},
        {nullptr, "/home/op", "/home/op/.local/share/Kelmora/"},
        {"", "/home/op/", "/home/op/.local/share/Kelmora/"},
        {"relative/share", "/home/op", "/home/op/.local/share/Kelmora/"},
        {nullptr, nullptr, "/Drassel/Kelmora/"},
        {"", "", "/Drassel/Kelmora/"},
    };
    for (const FolderCase& c : cases) {
        // Each case sets both variables and restores them at the end of its loop pass.
        EnvironmentValue xdg("XDG_DATA_HOME", c.xdg);
        EnvironmentValue home("HOME", c.home);
        EXPECT_EQ(GetDataFolder(), c.folder)
            << "XDG_DATA_HOME=" << (c.xdg ? c.xdg : "(unset)") << " HOME=" << (c.home ? c.home : "(unset)");
    }
}

using EnsureFolder = TempFolder;

TEST_F(EnsureFolder, CreatesTheMissingParents) {
    EnvironmentValue xdg("XDG_DATA_HOME", PathOf("a/b").c_str());
    EXPECT_EQ(GetDataFolder(), PathOf("a/b/Kelmora/"));
    EXPECT_FALSE(std::filesystem::exists(PathOf("a"))) << "GetDataFolder creates nothing";
    // EnsureDataFolder creates a and a/b as well as the final folder.
    EXPECT_EQ(EnsureDataFolder(), PathOf("a/b/Kelmora/"));
    EXPECT_TRUE(std::filesystem::is_directory(PathOf("a/b/Kelmora")));
    EXPECT_EQ(EnsureDataFolder(), PathOf("a/b/Kelmora/")) << "an existing folder is fine";
}

TEST_F(EnsureFolder, FailureShowsOnlyAtTheFirstFileUse) {
    Write("a", "a file where a folder should be");
    EnvironmentValue xdg("XDG_DATA_HOME", PathOf("a").c_str());
    // Even when the folder cannot be created because a is a file, the path is still returned
    // without any error.
    EXPECT_EQ(EnsureDataFolder(), PathOf("a/Kelmora/"));
    EXPECT_FALSE(std::filesystem::exists(PathOf("a/Kelmora")));
}

TEST(VirtualClockTest, SleepAndAdvanceMoveBothTimes) {
    // The virtual clock starts at monotonic time 0, 100 ms before midnight at the end of the year.
    VirtualClock clock(LocalTime{2026, 12, 31, 23, 59, 59, 900});
    EXPECT_EQ(clock.MonotonicMs(), 0u);
    clock.Sleep(100);
    EXPECT_EQ(clock.MonotonicMs(), 100u);
    // 23:59:59.900 plus 100 ms rolls over the second, minute, hour, day, month and year.
    EXPECT_EQ(clock.Now(), (LocalTime{2027, 1, 1, 0, 0, 0, 0})) << "the year rolls over";
    clock.Advance(3600 * 1000 + 1);
    // 3600001 ms is one hour and one millisecond, added to midnight.
    EXPECT_EQ(clock.Now(), (LocalTime{2027, 1, 1, 1, 0, 0, 1}));
}

TEST(VirtualClockTest, ScopedClockReplacesTheCurrentOne) {
    Clock& system = CurrentClock();
    VirtualClock virtualClock;
    {
        ScopedClock scoped(virtualClock);
        EXPECT_EQ(&CurrentClock(), &virtualClock);
        // The sleep only advances the virtual clock, which the next line confirms.
        CurrentClock().Sleep(60000);  // returns at once
        EXPECT_EQ(virtualClock.MonotonicMs(), 60000u);
    }
    // Leaving the scope puts back the clock that was current before.
    EXPECT_EQ(&CurrentClock(), &system);
}

TEST(SystemClockTest, SleepWaitsOnTheMonotonicClock) {
    SystemClock clock;
    const uint64_t before = clock.MonotonicMs();
    clock.Sleep(20);
    EXPECT_GE(clock.MonotonicMs() - before, 20u);
    const LocalTime now = clock.Now();
    // A loose check that the wall clock gives a plausible current date.
    EXPECT_GE(now.year, 2024);
    EXPECT_TRUE(now.month >= 1 && now.month <= 12);
}

}  // namespace

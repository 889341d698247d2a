// The INI reader's look-up rules, and the settings store's file output, look-ups and failures.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/Setup2.h"
#include "platform/Iniprofile.h"
#include "tests/foundation/FileSizeLimit.h"
#include "tests/foundation/TempFolder.h"

namespace {

using Names = std::vector<std::string>;

// One look-up row: a label for failure output, the file text, the section and key, and the
// expected value.
struct LookupCase {
    const char* what;
    const char* file;
    const char* section;
    const char* key;
    const char* value;
};

// A missing section or key reads as the empty string, the same as an empty value, so several rows
// expect "".
const LookupCase kLookups[] = {
    {"LF line ends", "[misc]\nlast_ip=1.2.3.4\n", "misc", "last_ip", "1.2.3.4"},
    {"CRLF line ends", "[misc]\r\nlast_ip=1.2.3.4\r\n", "misc", "last_ip", "1.2.3.4"},
    {"no line end at the end", "[misc]\nk=9", "misc", "k", "9"},
    {"blanks trimmed", "  [ misc ]  \r\n\t last_ip  =  1.2.3.4 \t\r\n", "misc", "last_ip", "1.2.3.4"},
    {"section and key ignore case", "[MISC]\nLAST_IP=x\n", "misc", "last_ip", "x"},
    {"first matching key wins", "[misc]\nk=1\nK=2\nk=3\n", "misc", "k", "1"},
    {"first matching section wins", "[misc]\nk=1\n[Misc]\nk=2\n", "Misc", "k", "1"},
    {"comment line skipped", "[misc]\n;k=1\n  ; k=2\nk=3\n", "misc", "k", "3"},
    {"line without '=' skipped", "[misc]\nk\nk=4\n", "misc", "k", "4"},
    {"key before every section skipped", "k=0\n[misc]\n", "misc", "k", ""},
    {"value keeps later '='", "[misc]\nk=a=b\n", "misc", "k", "a=b"},
    {"empty value", "[misc]\nk=\n", "misc", "k", ""},
    {"missing key", "[misc]\nk=1\n", "misc", "other", ""},
    {"missing section", "[misc]\nk=1\n", "other", "k", ""},
    {"key of the section above", "[a]\nk=1\n[b]\nk=2\n", "b", "k", "2"},
    {"empty file", "", "misc", "k", ""},
};

using IniReader = TempFolder;

// Each row rewrites t.ini and reads it through a fresh IniProfile.
TEST_F(IniReader, LooksUpLikeAProfileFile) {
    for (const LookupCase& c : kLookups) {
        const IniProfile profile(Write("t.ini", c.file));
        EXPECT_EQ(profile.Value(c.section, c.key), c.value) << c.what;
    }
}

// SectionNames keeps "b" and "B" as separate entries in file order. KeyNames("B") resolves to the
// first section matching without case, b, whose keys are x and v; w has no '=' and ";c" is a
// comment.
TEST_F(IniReader, ListsSectionsAndKeysInFileOrder) {
    const IniProfile profile(Write("t.ini", "[b]\r\nx=1\r\n;c=3\r\nw\r\nv=\r\n[a]\r\ny=\r\n[B]\r\nz=2\r\nx=5\r\n"));
    EXPECT_EQ(profile.SectionNames(), (Names{"b", "a", "B"}));
    EXPECT_EQ(profile.KeyNames("a"), (Names{"y"}));
    EXPECT_EQ(profile.KeyNames("B"), (Names{"x", "v"})) << "the first section matching B is b";
    EXPECT_EQ(profile.KeyNames("c"), Names{});
}

// A missing file gives no sections but still reports the path it was given.
TEST_F(IniReader, MissingFileHasNoSections) {
    const IniProfile profile(PathOf("missing.ini"));
    EXPECT_EQ(profile.SectionNames(), Names{});
    EXPECT_EQ(profile.FileName(), PathOf("missing.ini"));
}

using SettingsStore = TempFolder;

template <class E>
std::string MessageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const E& e) {
        return e.Message();
    }
    return "(no exception)";
}

// Save sorts the sections, ends each with a blank line and drops keys with empty values, so y=
// leaves [a] with no keys. Lines end in CRLF even though the loaded file used CRLF too.
TEST_F(SettingsStore, SavesSectionsInByteOrderWithoutEmptyValues) {
    const std::string path = Write("s.ini", "[b]\r\nx=1\r\n[a]\r\ny=\r\n");
    Setup2 store;
    store.Load(path);
    store.Save();
    EXPECT_EQ(ReadAll(path), "[a]\r\n\r\n[b]\r\nx=1\r\n\r\n");
}

// Names sort by byte value: 'Z' (0x5A) comes before 'a' (0x61), and "k10" before "k9" because '1'
// < '9'.
TEST_F(SettingsStore, UpperCaseSortsFirstAndDigitsByByte) {
    Setup2 store;
    store.Load(PathOf("s.ini"));
    store.Get("alpha", "k9", "v", false);
    store.Get("Zeta", "k9", "u", false);
    store.Get("Zeta", "k10", "w", false);
    store.Save();
    EXPECT_EQ(ReadAll(PathOf("s.ini")), "[Zeta]\r\nk10=w\r\nk9=u\r\n\r\n[alpha]\r\nk9=v\r\n\r\n");
}

// On an absent key, Get stores the default and marks it requested, and Save then creates the file
// that did not exist.
TEST_F(SettingsStore, DefaultIsStoredAndSavedOnTheMissingFile) {
    Setup2 store;
    store.Load(PathOf("Tessaru.ini"));
    EXPECT_EQ(store.Get("misc", "last_ip", "192.168.1.10", false), "192.168.1.10");
    ASSERT_NE(store.Find("misc", "last_ip"), nullptr);
    EXPECT_TRUE(store.Find("misc", "last_ip")->requested);
    store.Save();
    EXPECT_EQ(ReadAll(PathOf("Tessaru.ini")), "[misc]\r\nlast_ip=192.168.1.10\r\n\r\n");
}

// Values loaded from the file start unrequested. With overwrite false, Get returns the file's
// text; with true, it replaces the text with the given default.
TEST_F(SettingsStore, OverwriteDecidesWhichTextWins) {
    Setup2 store;
    store.Load(Write("s.ini", "[misc]\nlast_ip=10.0.0.1\n"));
    EXPECT_FALSE(store.Find("misc", "last_ip")->requested);
    EXPECT_EQ(store.Get("misc", "last_ip", "192.168.1.10", false), "10.0.0.1");
    EXPECT_EQ(store.Get("misc", "last_ip", "10.0.0.2", true), "10.0.0.2");
    EXPECT_EQ(store.Find("misc", "last_ip")->text, "10.0.0.2");
}

TEST_F(SettingsStore, EmptyDefaultGivesAHeaderOnly) {
    Setup2 store;
    store.Load(PathOf("s.ini"));
    // An empty default still creates the section, but Save writes no key line for it.
    EXPECT_EQ(store.Get("misc", "last_ip", "", false), "");
    store.Save();
    EXPECT_EQ(ReadAll(PathOf("s.ini")), "[misc]\r\n\r\n");
}

// Section and key names match exactly: "IP" and "ip" are two keys, and "MISC" finds nothing.
TEST_F(SettingsStore, NamesAreCaseSensitive) {
    Setup2 store;
    store.Load(PathOf("s.ini"));
    store.Get("misc", "IP", "1", false);
    EXPECT_EQ(store.Get("misc", "ip", "2", false), "2");
    EXPECT_EQ(store.Find("MISC", "IP"), nullptr);
    store.Save();
    EXPECT_EQ(ReadAll(PathOf("s.ini")), "[misc]\r\nIP=1\r\nip=2\r\n\r\n");
}

TEST_F(SettingsStore, MissingFileForLoadExistingThenSaveCannotOpen) {
    Setup2 store;
    const std::string path = PathOf("missing.ini");
    // LoadExisting refuses a missing file with "<path> - not found", and afterwards Save has no
    // file to write to.
    EXPECT_EQ(MessageOf<ESETException>([&] { store.LoadExisting(path); }), path + " - not found");
    EXPECT_EQ(MessageOf<EIniFileException>([&] { store.Save(); }), "init not opened");
}

// Load accepts a path in a folder that does not exist; the failure only shows when Save cannot
// open it.
TEST_F(SettingsStore, SaveIntoAMissingFolderCannotOpen) {
    Setup2 store;
    store.Load(PathOf("no-such-folder/s.ini"));
    store.Get("misc", "k", "v", false);
    EXPECT_EQ(MessageOf<EIniFileException>([&] { store.Save(); }), "init not opened");
}

// Loading the same file twice still gives two sections, not four. A later Load replaces a
// same-named section whole and adds new ones, and Save writes the merged set only to the path
// loaded last.
TEST_F(SettingsStore, SecondLoadAddsAndReplacesSections) {
    const std::string first = Write("1.ini", "[a]\nk=1\n[b]\nk=2\n");
    const std::string second = Write("2.ini", "[b]\nj=3\n[c]\nk=4\n");
    Setup2 store;
    store.LoadExisting(first);
    store.LoadExisting(first);
    EXPECT_EQ(store.AllSections().size(), 2u);
    store.Load(second);
    EXPECT_EQ(store.Find("a", "k")->text, "1");
    EXPECT_EQ(store.Find("b", "k"), nullptr) << "section b was replaced whole";
    EXPECT_EQ(store.Find("b", "j")->text, "3");
    EXPECT_EQ(store.Find("c", "k")->text, "4");
    store.Save();
    EXPECT_EQ(ReadAll(second), "[a]\r\nk=1\r\n\r\n[b]\r\nj=3\r\n\r\n[c]\r\nk=4\r\n\r\n");
    EXPECT_EQ(ReadAll(first), "[a]\nk=1\n[b]\nk=2\n") << "the store writes only to the last file loaded";
}

TEST_F(SettingsStore, FailedSaveLeavesTheOldFileWhole) {
    const std::string old = "[misc]\r\nlast_ip=10.0.0.1\r\n\r\n";
    const std::string path = Write("Tessaru.ini", old);
    Setup2 store;
    store.LoadExisting(path);
    store.Get("misc", "note", std::string(500, 'n'), true);
    std::string message;
    {
        // FileSizeLimit(64) makes the write of the 500-byte value fail partway, inside this scope
        // only.
        FileSizeLimit limit(64);
        message = MessageOf<EIniFileException>([&] { store.Save(); });
    }
    EXPECT_EQ(message, "init not written");
    EXPECT_EQ(ReadAll(path), old);
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp")) << "the partial file is removed";

    store.Save();
    // The second save adds the line "note=" plus 500 n's plus CRLF: 4 + 1 + 500 + 2 = 507 bytes
    // more than the old file.
    EXPECT_EQ(ReadAll(path).size(), old.size() + 4 + 1 + 500 + 2) << "the next save goes through";
}

}  // namespace

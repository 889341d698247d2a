// The class library's text type and the conversions and file checks the program calls.
#pragma once

#include <string>

using AnsiString = std::string;

// Decimal (or "$"/"0x" hexadecimal) text to a 32-bit int; EConvertError when the text is not one.
int StrToInt(const AnsiString& text);
// The text without leading and trailing blanks and control characters.
AnsiString Trim(const AnsiString& text);
// Compares two texts without regard to letter case: < 0, 0 or > 0.
int AnsiCompareText(const AnsiString& a, const AnsiString& b);
bool FileExists(const AnsiString& path);
bool DirectoryExists(const AnsiString& path);
// True for a regular file (after symbolic links), false for a folder, a device, a pipe or nothing.
bool IsRegularFile(const AnsiString& path);
// Creates the folder with every missing parent; false when it could not.
bool ForceDirectories(const AnsiString& path);

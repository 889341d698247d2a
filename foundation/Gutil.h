// Small text and number helpers.
#pragma once

#include <string>

#include "foundation/Gstring.h"

// Octal for radix 8, hexadecimal for 16, decimal for any other.
GString NumberToString(unsigned value, int radix);
GString NumberToString(unsigned char value, int radix);
GString IntToString(int value);
// Digits for radix 2 to 36; any other radix gives decimal.
std::wstring IntToWString(int value, int radix);
std::wstring UIntToWString(unsigned value, int radix);
GString ReplaceChar(const GString& text, char from, char to);
int RoundToNearestMultiple(int a, int b);
bool InRange(int low, int high, int value);

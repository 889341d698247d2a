// GString: the program's 8-bit string, on the pooled allocator.
#pragma once

#include <string>

#include "foundation/Gallocator.h"

using GString = std::basic_string<char, std::char_traits<char>, gallocator_static<char>>;

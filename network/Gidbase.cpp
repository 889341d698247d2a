#include "network/Gidbase.h"

namespace {

// The one start-up object of the process, built before main and destroyed at exit.
[[maybe_unused]] const GIdBase::WinDllInit socketStartup;

}  // namespace

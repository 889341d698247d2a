// Start-up and exit of the camera client module: every static table built once, in one order, and destroyed in reverse.
#pragma once

// Builds whatever is not built yet. Runs before main through the module's static object; idempotent.
void TolvikclientInitStatics();
// Destroys what was built, in the reverse order of building. Runs after main returns.
void TolvikclientFreeStatics();

// Told the name of each static as it is built (true) or destroyed (false); null for none. For tests.
using TolvikStaticsObserver = void (*)(const char* name, bool built);
void SetTolvikStaticsObserver(TolvikStaticsObserver observer);

// The process-wide storage callbacks of the register request streams, as the main window installs them.
#pragma once

// Blocks of twice the size asked for, released with delete[].
void InstallDoublingStreamCallbacks();
void RemoveStreamCallbacks();

// The program's three windows, made at start in their order and destroyed at exit in the reverse one.
#pragma once

class TTntForm1;
class TTntForm2;
class TFormVersion;

extern TTntForm1* TntForm1;
extern TTntForm2* TntForm2;
extern TFormVersion* FormVersion;

// Creates the main window (then its creation event), the "Warning" window and the "Version" window.
void CreateWindows();
void DestroyWindows();

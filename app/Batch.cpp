// The frame every batch job runs in, the choice of its file, and the steps the upgrade jobs share.
#include <QCoreApplication>
#include <QLabel>

#include "app/Unit1.h"
#include "app/Upgraderegisters.h"
#include "foundation/Exception.h"
#include "platform/Clock.h"

namespace {

constexpr char kFirmwareFilter[] = "Firmware files (*.txt)|*.txt|All files (*.*)|*.*";
constexpr char kHardwareFilter[] = "Hardware files (*.bin)|*.bin|All files (*.*)|*.*";
constexpr char kFirmwarePrefix[] = "fwupdate";
constexpr char kHardwarePrefix[] = "hwupdate";
constexpr char kNothingToWrite[] = "Nothing to write in file: ";
constexpr unsigned kWaitPassMs = 100;
constexpr uint64_t kMsPerSecond = 1000;

// AnsiCompareText makes the test case-insensitive. A name shorter than the prefix yields a shorter
// substring, which cannot compare equal: "fwup" fails against "fwupdate".
bool BeginsWith(const AnsiString& name, const AnsiString& prefix) {
    return AnsiCompareText(name.substr(0, prefix.size()), prefix) == 0;
}

}  // namespace

// Returns at once while another job runs; JobScope marks this one for the whole call. The file
// step runs before any camera is touched, so a cancelled dialog or an unreadable file ends the
// batch with every camera unwritten. A typed address that is not yet listed is identified and
// added first. That rebuilds the rows and leaves only that camera ticked.
void TTntForm1::RunBatch(const BatchJob& job) {
    if (JobRunning()) return;
    const JobScope running(*this);
    OperationMode = job.mode;
    ReportError([&] {
        if (job.fileStep) job.fileStep();
        const auto typed = GetIpFromBoxes();
        if (!IsCameraListed(IpToText(typed))) AddCameraByIp(typed);
        // Counted once, before the loop. With three ticked rows the label reads "camera 1 of 3",
        // "camera 2 of 3" and so on.
        const unsigned total = CheckedCount();
        if (job.singleCamera && total > 1) throw Exception("only single camera for this operation");
        unsigned k = 0;
        for (Camera& camera : Cameras.All()) {
            if (!IsTicked(camera)) continue;
            // The check comes before each camera, so an abort lets the camera in progress finish
            // and stops the loop only before the next one.
            if (job.stopOnAbort && AbortRequested != 0) break;
            TntLabel1->setText(QString("camera %1 of %2").arg(++k).arg(total));
            TntLabel1->adjustSize();
            if (job.repaintLabel) TntLabel1->repaint();
            // The per-camera step learns its target from CurrentCamera and from the IP boxes
            // written here; the hardware and firmware steps read the boxes.
            CurrentCamera = &camera;
            ShowCameraIp(camera);
            job.perCamera();
            // The count was checked for this camera alone: a row ticked while it was handled is no part of the job.
            if (job.singleCamera) break;
        }
        // Runs after a normal end or an abort break, but not when an earlier step threw.
        if (job.closing) job.closing();
    });
}

AnsiString TTntForm1::ChooseUpgradeFile() {
    // In any other mode the filter keeps whatever it held before.
    if (OperationMode == kFirmwareMode) OpenDialog1.Filter = kFirmwareFilter;
    if (OperationMode == kHardwareMode) OpenDialog1.Filter = kHardwareFilter;
    OpenDialog1.FilterIndex = 1;
    const std::optional<QString> chosen = OpenDialog1.Execute(this);
    // Thrown from the file step, so cancelling ends the batch before any camera.
    if (!chosen) throw Exception("canceled");
    const AnsiString path = chosen->toLocal8Bit().toStdString();
    // Only the part after the last '/' is checked. Without a '/', find_last_of gives npos, npos +
    // 1 wraps to 0, and the whole path is checked.
    if (!IsUpgradeFileName(path.substr(path.find_last_of('/') + 1))) throw Exception("Incorrect file");
    return path;
}

void TTntForm1::RequireSomethingToWrite(size_t count, const AnsiString& path) {
    if (count == 0) throw Exception(kNothingToWrite + path);
}

bool TTntForm1::IsUpgradeFileName(const AnsiString& name) const {
    if (OperationMode == kFirmwareMode) return BeginsWith(name, kFirmwarePrefix);
    if (OperationMode == kHardwareMode) return BeginsWith(name, kHardwarePrefix);
    // Modes other than firmware and hardware accept any name.
    return true;
}

// ---- steps the upgrade jobs share ----

void TTntForm1::ClearUpgradeRegisters() {
    Client.SetPage(upgrade::kDataPage);
    // Every register in kResetRegisters on the data page is set to zero.
    for (const unsigned char reg : upgrade::kResetRegisters) Client.SetRegister(reg, 0);
}

void TTntForm1::SendUpgradeCommand(unsigned command) {
    Client.SetPage(upgrade::kCommandPage);
    // The guard word is written to the command page before the command itself.
    Client.SetRegister(upgrade::kGuardRegister, CommandGuardWord);
    try {
        Client.SetRegister(upgrade::kCommandRegister, command);
    } catch (const GException&) {
        // the camera may restart before it answers the command; its answer to identification tells
    }
}

void TTntForm1::IdentifyAfterBurn(const Camera& camera) {
    Client.IdentifyCamera();
    // A camera that gave no model answer counts as timed out, unless its listed record already
    // held the unknown model.
    if (!Client.ModelAnswered() && camera.model != TolvikClientInherit1::kUnknownModel) throw GIdETimeout();
}

// Integer division truncates: 1999 ms gives 1 second.
uint64_t TTntForm1::SecondsSince(uint64_t startMs) { return (CurrentClock().MonotonicMs() - startMs) / kMsPerSecond; }

void TTntForm1::WaitUnlessAborted(uint64_t startMs, uint64_t seconds, const std::function<void()>& eachPass) {
    // Abort and time are checked before each 100 ms pass, so a wait overshoots by at most one pass
    // plus eachPass. A 5 second wait runs about 50 passes. processEvents keeps the window
    // responsive meanwhile.
    while (AbortRequested == 0 && SecondsSince(startMs) < seconds) {
        CurrentClock().Sleep(kWaitPassMs);
        if (eachPass) eachPass();
        QCoreApplication::processEvents();
    }
}

// The hardware configuration upgrade: preparation, the "j_set" upload, the burn command and the supervised wait.
#include <QCoreApplication>
#include <algorithm>
#include <string>

#include "app/Unit1.h"
#include "app/Upgraderegisters.h"
#include "foundation/Exception.h"
#include "foundation/Gmemorystream.h"
#include "network/Gidtftpclient.h"
#include "platform/Clock.h"

namespace {

// Cameras of these MAC blocks (first five bytes) take no hardware configuration.
constexpr uint8_t kRefusedMacStart[] = {0x02, 0x9E, 0x47, 0xD5};
// A MAC is refused when its first bytes equal kRefusedMacStart and the byte after them is one of
// these.
constexpr uint8_t kRefusedBlocks[] = {0x10, 0x11};

constexpr unsigned char kMainRegisters[] = {114, 115};  // command page, cleared before the upload
constexpr unsigned char kQuadRegister = 97;             // command page
constexpr unsigned kQuadOn = 1;
constexpr unsigned kQuadOff = 0;
constexpr char kQuadMark[] = "quad";  // a path with it belongs to a four-sensor configuration

constexpr unsigned kFileReserve = 12000000;
constexpr uint32_t kUploadBlockSize = 1450;
constexpr int kTftpPort = 69;
constexpr char kUploadFile[] = "j_set";
constexpr int kBurnProgress = 99;
constexpr int kDoneProgress = 100;

constexpr int kAttempts = 2;
constexpr unsigned kRetryPauseMs = 2000;
constexpr uint64_t kQuietSeconds = 30;  // the camera burns: no identification before
constexpr uint64_t kPollSeconds = 540;
// The countdown starts from 570 s (9 min 30 s), while polling stops at 540 s.
constexpr uint64_t kCountdownSeconds = 570;
constexpr uint64_t kCountdownEverySeconds = 10;
constexpr uint64_t kFailedIdentifySeconds = 5;
constexpr uint64_t kLastMinuteFloorSeconds = 10;

constexpr char kNotSupported[] = "Hardware upgrade not supported on this camera.";
constexpr char kUploading[] = "Upload of new hardware configuration in progress.";
constexpr char kPowerWarning[] =
    "Disconnecting power to the camera during the update WILL result in permanent damage to the device.";
constexpr char kInProgress[] = "Hardware update in progress.";
constexpr char kApproximately[] = " The update will take approximately 3~5 minutes.";
constexpr char kQuietCountdown[] = " Time to completion is ";
constexpr char kPollCountdown[] = " Time to completion is";
constexpr char kRetrying[] = "First attempt failed. Retrying...";
constexpr char kSuccess[] = "Success! New hardware version is ";
constexpr char kTwoAttemptsFailed[] =
    "Two attempts to upgrade camera hardware have failed! The upgrade file might be corrupted. Please use an older "
    "version if available.";
constexpr char kCorrupted[] = "corrupted file";

bool IsQuadPath(const AnsiString& path) { return path.find(kQuadMark) != AnsiString::npos; }

// The time of the supervised wait: whole seconds since its start, and the countdown in the status line.
class UpdateTimer {
public:
    explicit UpdateTimer(TTntForm1& form) : form_(form), start_(CurrentClock().MonotonicMs()), last_(start_) {}

    uint64_t Start() const { return start_; }
    uint64_t Elapsed() const { return TTntForm1::SecondsSince(start_); }

    // The countdown with its text, when it is due.
    void Countdown(AnsiString text) {
        // Updates at most once per 10 seconds since the last display. The first can come 10 s
        // after the start, because last_ begins at start_.
        if (TTntForm1::SecondsSince(last_) < kCountdownEverySeconds) return;
        const uint64_t elapsed = Elapsed();
        // Elapsed 100 leaves 470: "7 min 50 sec". Elapsed 540 leaves 30: no minutes, max(30, 10) =
        // 30 sec. Elapsed 565 leaves 5, raised to 10 sec. At 570 or later: 10 sec with no minutes.
        uint64_t seconds = kLastMinuteFloorSeconds;
        if (elapsed < kCountdownSeconds) {
            const uint64_t left = kCountdownSeconds - elapsed;
            seconds = left % 60;
            if (left / 60 != 0)
                text += " " + std::to_string(left / 60) + " min";
            else
                seconds = std::max(seconds, kLastMinuteFloorSeconds);
        }
        form_.ShowStatus(kInProgress + text + " " + std::to_string(seconds) + " sec", 0);
        last_ = CurrentClock().MonotonicMs();
    }

private:
    TTntForm1& form_;
    const uint64_t start_;
    uint64_t last_;
};

// Identifies the camera after the burn and reads whether it succeeded.
bool ReadUpdateResult(TTntForm1& form, const AnsiString& path) {
    // Throws when the camera does not answer; the caller then waits and polls again.
    form.IdentifyAfterBurn(*CurrentCamera);
    form.Client.SetPage(upgrade::kCommandPage);
    // For a quad path the quad register is switched back off once the camera answers.
    if (IsQuadPath(path)) form.Client.SetRegister(kQuadRegister, kQuadOff);
    CurrentCamera->SetIdentity(form.Client.GetCamera());
    // The success bit is read with the command page selected.
    return (form.Client.GetRegister(upgrade::kResultRegister) & upgrade::kSuccessBit) != 0;
}

}  // namespace

void TTntForm1::Button4Click() {
    AnsiString path;
    GMemoryStream file;
    RunBatch({.mode = kHardwareMode,
              .fileStep =
                  [&] {
                      path = ChooseUpgradeFile();
                      ReadHardwareFile(path, file);
                      RequireSomethingToWrite(file.Size(), path);
                  },
              .stopOnAbort = true,
              .perCamera =
                  [&] {
                      UpgradeHardware(path, file);
                      // Runs only when UpgradeHardware returns normally.
                      UpdateCameraRow(*CurrentCamera);
                  },
              .closing = {}});
}

// Read before any camera is touched, so that a file that cannot be read ends the batch with every camera unwritten.
void TTntForm1::ReadHardwareFile(const AnsiString& path, GMemoryStream& file) {
    file.Reserve(kFileReserve);
    LoadFromFile(file, path.c_str());
}

void TTntForm1::UpgradeHardware(const AnsiString& path, GStream& file) {
    bool failed = false;
    // Clears the power warning, marks the camera failed and shows the text with colour 1, the
    // value the firmware job names kRed.
    const auto fail = [this](const AnsiString& text) {
        ShowWarning("");
        CurrentCamera->Result = upgrade::kResultError;
        ShowStatus(text, 1);
    };
    try {
        // The boxes were just written for this camera; a list click during the job must not move the target.
        const AnsiString target = IpToText(GetIpFromBoxes());
        bool ok = false;
        // At most two rounds. An exception in any step jumps to the catches, so the second round
        // runs only when the first wait returned false.
        for (int attempt = 1; AbortRequested == 0 && !ok && attempt <= kAttempts; ++attempt) {
            if (attempt == 2) {
                ShowError(kRetrying);
                CurrentClock().Sleep(kRetryPauseMs);
            }
            PrepareHardwareUpgrade(path, target);
            UploadHardwareConfiguration(file, target);
            StartHardwareBurn(path);
            ok = WaitHardwareUpdate(path);
        }
        // After an abort neither success nor the dialog follows, and the result stays as it was.
        if (AbortRequested == 0 && ok) {
            SetProgress(kDoneProgress);
            CurrentCamera->Result = upgrade::kResultSuccess;
            const TolvikClientInherit1::Camera record = Client.GetCamera();
            ShowStatus(kSuccess + std::to_string(record.procVersion) + "/" + std::to_string(record.netVersion), 0);
        } else if (AbortRequested == 0) {
            CurrentDialogs().Ask({this, windowTitle(), kTwoAttemptsFailed, Dialogs::Icon::Error, Dialogs::Ok});
            failed = true;
        }
    } catch (const std::exception& e) {
        fail(e.what());
    } catch (const Exception& e) {
        fail(e.Message());
    }
    // Reached after either catch, so the progress callback stops counting.
    UploadInProgress = 0;
    // Set only when both completed rounds read no success. The exception leaves the per-camera
    // step and RunBatch's loop, so the cameras after this one are not attempted.
    if (failed) {
        CurrentCamera->Result = upgrade::kResultError;
        throw Exception(kCorrupted);
    }
}

void TTntForm1::PrepareHardwareUpgrade(const AnsiString& path, const AnsiString& target) {
    OperationMode = kHardwareMode;
    Client.SetHost(target.c_str());
    Client.IdentifyCamera();
    // The check uses the MAC of the listed record, not of the camera just identified.
    if (!SupportsHardwareUpgrade(CurrentCamera->Mac())) throw Exception(kNotSupported);
    ClearUpgradeRegisters();
    Client.SetPage(upgrade::kCommandPage);
    for (const unsigned char reg : kMainRegisters) Client.SetRegister(reg, 0);
    if (IsQuadPath(path)) Client.SetRegister(kQuadRegister, kQuadOn);
}

bool TTntForm1::SupportsHardwareUpgrade(const std::array<uint8_t, TolvikAddr::kMacLength>& mac) {
    // Compares the first bytes of mac with kRefusedMacStart; the next byte,
    // mac[std::size(kRefusedMacStart)], is then looked up in kRefusedBlocks. Only both together
    // refuse the camera.
    const bool refusedStart = std::equal(std::begin(kRefusedMacStart), std::end(kRefusedMacStart), mac.begin());
    return !(refusedStart &&
             std::ranges::find(kRefusedBlocks, mac[std::size(kRefusedMacStart)]) != std::end(kRefusedBlocks));
}

void TTntForm1::UploadHardwareConfiguration(GStream& file, const AnsiString& target) {
    // Set before the upload, because OnTftpWork divides by it.
    UploadTotal = file.Size();
    GIdTFTPClientUse<TTntForm1> client;
    client.owner = this;
    client.onWork = &TTntForm1::OnTftpWork;
    client.SetHost(target.c_str());
    client.blockSize = kUploadBlockSize;
    client.SetPort(kTftpPort);
    // Rewinds the stream, so a second round sends the file from its start again.
    file.Seek(0);
    // The flag and a zero count are set before Put, so progress counts this upload from zero.
    UploadInProgress = 1;
    ShowStatus(kUploading, 0);
    UploadDone = 0;
    client.Put(file, kUploadFile);
}

void TTntForm1::StartHardwareBurn(const AnsiString&) {
    ShowWarning(kPowerWarning);
    SendUpgradeCommand(upgrade::kHardwareBurn);
    SetProgress(kBurnProgress);
}

bool TTntForm1::WaitHardwareUpdate(const AnsiString& path) {
    ShowStatus(AnsiString(kInProgress) + kApproximately, 0);
    UpdateTimer timer(*this);
    // For the first 30 s only the countdown runs; no identification is tried.
    WaitUnlessAborted(timer.Start(), kQuietSeconds, [&] { timer.Countdown(kQuietCountdown); });
    bool ok = false;
    // The 540 s limit counts from the timer's start and includes the quiet 30 s. After each failed
    // identification there is a 5 s wait.
    while (AbortRequested == 0 && timer.Elapsed() < kPollSeconds) {
        try {
            ok = ReadUpdateResult(*this, path);
            // The first answered identification ends polling, whether or not the success bit was
            // set.
            break;
        } catch (const GIdException&) {
            WaitUnlessAborted(CurrentClock().MonotonicMs(), kFailedIdentifySeconds,
                              [&] { timer.Countdown(kPollCountdown); });
        }
    }
    // The power warning is cleared on every return, a timeout included.
    ShowWarning("");
    return ok;
}

void TTntForm1::OnTftpWork(bool upload, int, int bytes) {
    // Only upload callbacks count, only while an upload is marked running and its size is known.
    if (UploadInProgress != 1 || UploadTotal == 0 || !upload) return;
    UploadDone += static_cast<uint32_t>(bytes);
    // Above about 43 MB the bytes times 100 no longer fit in 32 bits.
    const uint64_t percent = uint64_t{UploadDone} * 100 / UploadTotal;
    // 725 of 1450 bytes gives 50. Reports past the total are capped at 100.
    SetProgress(static_cast<int>(std::min<uint64_t>(percent, kDoneProgress)));
    repaint();
    QCoreApplication::processEvents();
}

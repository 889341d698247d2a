// The firmware upgrade of the ticked cameras: the word file, the compatibility rule, the word stream, the burn
// command and the verification.
#include <QCoreApplication>
#include <fstream>

#include "app/Firmwarefile.h"
#include "app/Unit1.h"
#include "app/Upgraderegisters.h"
#include "foundation/Exception.h"
#include "platform/Clock.h"

namespace {

constexpr char kPreparing[] = "Preparing firmware upgrade.";
constexpr char kInProgress[] = "Firmware upgrade in progress.";
constexpr char kVerifying[] = "Verifying firmware upgrade.";
constexpr char kSuccessful[] = "Firmware upgrade successful";
constexpr char kUnknownState[] = "Camera in unknown state";
constexpr char kIncompatible[] = "File incompatible with selected camera.";
constexpr int kBlue = 0;
constexpr int kRed = 1;
constexpr int kFullProgress = 100;
constexpr size_t kProgressUpdates = 100;  // about this many per file, whatever its length
constexpr uint64_t kVerifySeconds = 60;
constexpr uint64_t kRetryPauseSeconds = 5;
// The word stream lets the window's messages run at least this often, and not after every word, which costs a
// tenth of the stream.
constexpr uint64_t kPumpEveryMs = 15;

// Every how many words the progress moves: N/100 rounded half up, 0 (only at the end) below 50 words.
size_t ProgressStep(size_t words) { return (words + kProgressUpdates / 2) / kProgressUpdates; }

// Runs the window's waiting messages when asked to, or when the foundation clock says their time has come.
class MessagePump {
public:
    MessagePump() : last_(CurrentClock().MonotonicMs()) {}

    void Run(bool due) {
        const uint64_t now = CurrentClock().MonotonicMs();
        if (!due && now - last_ < kPumpEveryMs) return;
        QCoreApplication::processEvents();
        last_ = now;
    }

private:
    uint64_t last_;
};

}  // namespace

void TTntForm1::Button1Click() {
    AnsiString path;
    std::vector<uint32_t> words;
    RunBatch({.mode = kFirmwareMode,
              .fileStep =
                  [&] {
                      path = ChooseUpgradeFile();
                      words = ReadFirmwareFile(path);
                      RequireSomethingToWrite(words.size(), path);
                  },
              .stopOnAbort = true,
              .perCamera = [&] { UpgradeFirmware(words, path); }});
}

std::vector<uint32_t> TTntForm1::ReadFirmwareFile(const AnsiString& path) {
    // A folder would read as a bad word.
    std::ifstream file = OpenRegularFile(path);
    if (!file.is_open()) throw Exception("Can't open file: " + path);
    return ReadFirmwareWords(file);
}

void TTntForm1::UpgradeFirmware(const std::vector<uint32_t>& words, const AnsiString& path) {
    Camera& camera = *CurrentCamera;
    const auto failed = [&](const char* text) {
        ShowStatus(text, kRed);
        camera.Result = upgrade::kResultError;
    };
    try {
        ShowStatus(kPreparing, kBlue);
        Client.SetHost(IpToText(GetIpFromBoxes()).c_str());
        Client.IdentifyCamera();  // leaves page 3 selected
        Client.SetRegister(upgrade::kResultRegister, 0);
        if (!FirmwareFits(path, Client.GetModel())) throw GException(kIncompatible);
        ClearUpgradeRegisters();
        ShowStatus(kInProgress, kBlue);
        WriteFirmwareWords(words);
        SendUpgradeCommand(upgrade::kFirmwareBurn);
        ShowStatus(kVerifying, kBlue);
        if (VerifyFirmwareUpgrade(camera)) {
            SetProgress(kFullProgress);
            ShowStatus(kSuccessful, kBlue);
            camera.Result = upgrade::kResultSuccess;
        } else {
            ShowError(kUnknownState);
            camera.Result = upgrade::kResultError;
        }
    } catch (const GException& e) {
        failed(e.what());
    } catch (const Exception& e) {
        failed(e.Message().c_str());
    }
    UpdateCameraRow(camera);
}

bool TTntForm1::FirmwareFits(const AnsiString& path, unsigned model) const {
    if (path.find(std::to_string(model)) != AnsiString::npos) return true;
    const AnsiString name = ModelDisplayName(model, 0, 0);
    return !name.empty() && path.find(name) != AnsiString::npos;
}

void TTntForm1::WriteFirmwareWords(const std::vector<uint32_t>& words) {
    const size_t step = ProgressStep(words.size());
    MessagePump pump;
    for (size_t i = 0; i < words.size(); ++i) {
        Client.SetPage(upgrade::kDataPage);
        Client.SetRegister(upgrade::kFirmwareWordRegister, words[i]);
        if (step != 0 && i % step == 0) SetProgress(static_cast<int>((i + 1) * kFullProgress / words.size()));
        // Also after the first and the last word, so that a short stream runs them too, whatever the clock says.
        pump.Run(i == 0 || i + 1 == words.size());
    }
}

bool TTntForm1::VerifyFirmwareUpgrade(Camera& camera) {
    const uint64_t start = CurrentClock().MonotonicMs();
    bool identified = false;
    while (AbortRequested == 0 && !identified && SecondsSince(start) < kVerifySeconds) {
        try {
            IdentifyAfterBurn(camera);
            camera.SetIdentity(Client.GetCamera());
            identified = true;
        } catch (const GIdException&) {
            WaitUnlessAborted(CurrentClock().MonotonicMs(), kRetryPauseSeconds);
        }
    }
    // Identification leaves page 3 selected.
    return identified && (Client.GetRegister(upgrade::kResultRegister) & upgrade::kSuccessBit) != 0;
}

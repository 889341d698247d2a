// TTntForm1: the main window: the camera list, the jobs on the ticked cameras, the status line and the IP boxes.
#pragma once

#include <QMainWindow>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <ranges>
#include <utility>
#include <vector>

#include "app/Dialogs.h"
#include "app/Listview.h"
#include "app/Statefile.h"
#include "camera/Tolvikclient.h"
#include "discovery/Phantomadaptersip.h"
#include "discovery/Setcamera.h"
#include "foundation/Gmemorystream.h"
#include "foundation/Producer.h"
#include "foundation/Setup2.h"
#include "foundation/Sysutils.h"
#include "network/Gidbase.h"
#include "platform/Clock.h"

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTreeWidgetItem;
class QItemSelection;
class QWidget;

class TTntForm1 : public QMainWindow {
    Q_OBJECT

public:
    // One listed camera: its addresses, the record of its last identification, the last job's outcome, its row.
    class Camera : public TolvikAddrInherit, public TolvikClientInherit1::Camera {
    public:
        Camera(const TolvikAddr& address, const TolvikClientInherit1::Camera& record);

        void SetIdentity(const TolvikClientInherit1::Camera& record);
        std::array<uint8_t, TolvikAddr::kMacLength> Mac() const;

        AnsiString Result;
        QTreeWidgetItem* Item = nullptr;  // not owned: the list view's row
    };

    // The listed cameras, one per MAC address, in MAC order; records keep their place until the set is emptied.
    class CameraSet {
    public:
        using Map = std::map<TolvikAddr, Camera, CompareTolvikAddr>;

        // The record listed under the camera's MAC address; a listed one stays as it was.
        Camera& Insert(const Camera& camera);
        void Clear() { cameras_.clear(); }
        size_t Size() const { return cameras_.size(); }
        bool Empty() const { return cameras_.empty(); }

        // The records in MAC order.
        auto All() { return std::views::values(cameras_); }

    private:
        Map cameras_;
    };

    // Page to the first and last register a state save reads.
    class Existing : public std::map<uint32_t, std::pair<uint32_t, uint32_t>> {
    public:
        Existing();
        // GException "page not found" for a page without a range.
        std::pair<uint32_t, uint32_t> Range(uint32_t page) const;
    };

    static constexpr unsigned kTimeoutMs = 1000;  // every register transfer and picture wait
    // What the batch jobs are doing, as OperationMode holds it.
    enum Mode : uint8_t { kStateMode = 0, kFirmwareMode = 1, kHardwareMode = 2 };
    // Written to page 3 register 112 right before every command to register 126.
    static constexpr uint16_t CommandGuardWord = 0x5A5A;
    static constexpr int kIpBoxMaxLength = 3;

    TTntForm1();
    ~TTntForm1() override;

    // ---- window shell ----
    void TntFormCreate();
    void TntFormDestroy();
    void TntFormActivate();
    void TntFormDeactivate();
    void TntFormCloseQuery(bool& canClose);
    void TntButton3Click();
    void About1Click();

    void ShowError(const QString& text);
    void ShowError(const AnsiString& text);
    void ShowError(const char* text) { ShowError(AnsiString(text)); }
    void ShowInfo(const AnsiString& text);
    void ShowStatus(const AnsiString& text, int kind);
    void ShowWarning(const AnsiString& text);
    void SetProgress(int percent);
    void EnableControls(bool enabled);
    std::array<uint8_t, 4> GetIpFromBoxes() const;
    static AnsiString IpToText(const std::array<uint8_t, 4>& bytes);
    static int CheckIpOctet(int value);
    bool ValidateIpBox(QLineEdit* box, int maximum);
    const Producer& GetVersionInfo() const { return VersionInfo; }

    // A job from its start to its end: the buttons and the IP boxes are disabled and the window is busy.
    class JobScope {
    public:
        explicit JobScope(TTntForm1& form);
        ~JobScope();
        JobScope(const JobScope&) = delete;
        JobScope& operator=(const JobScope&) = delete;

    private:
        TTntForm1& form_;
    };

    // True while a JobScope stands: the job's own state, which no closing of the window changes.
    bool JobRunning() const { return jobRunning_; }
    // SIGINT or SIGTERM: close every modal box and the window without asking; the running job stops at its next check.
    void TerminateRequested();
    // Runs an event handler; an exception is shown by the application's display and never reaches Qt.
    template <class Handler>
    void Handle(Handler&& handler) noexcept;
    // Runs a job's step; an exception of the program's, the standard or the class library's family is shown in red
    // after "Error: ". False when one was.
    template <class Step>
    bool ReportError(Step&& step);

    // ---- model display names ----
    void BuildModelNames();
    AnsiString ModelDisplayName(unsigned model, int autoIris, int dayNight) const;

    // ---- camera list ----
    void TntButton4Click();
    void FindCameras();
    void RebuildCameraList();
    void AddCameraRow(Camera& camera);
    void UpdateCameraRow(Camera& camera);
    bool IsCameraListed(const AnsiString& ip);
    void AddCameraByIp(const std::array<uint8_t, 4>& bytes);
    unsigned CheckedCount();
    void ShowCameraIp(const Camera& camera);
    Camera& CameraOfItem(QTreeWidgetItem* item);
    void UncheckAllRows();
    static bool IsTicked(const Camera& camera);
    void TntListView1SelectItem(QTreeWidgetItem* item, bool selected);
    void TntListView1Click();
    void TntGroupBox1Enter();
    void Button5Click();

    // ---- batch jobs and the firmware upgrade ----
    // One batch job on the ticked cameras; every member has a default, so that a job names only what it uses.
    struct BatchJob {
        Mode mode = kStateMode;
        std::function<void()> fileStep = {};  // once, before the typed address is looked at
        bool singleCamera = false;            // more than one ticked row is refused; no row ticked later is handled
        bool stopOnAbort = false;             // a confirmed close or a termination signal skips the remaining cameras
        bool repaintLabel = false;            // the camera count is shown at once
        std::function<void()> perCamera = {};
        std::function<void()> closing = {};
    };
    void RunBatch(const BatchJob& job);
    void Button1Click();
    AnsiString ChooseUpgradeFile();
    bool IsUpgradeFileName(const AnsiString& name) const;
    std::vector<uint32_t> ReadFirmwareFile(const AnsiString& path);
    // Ends the batch in its file step when the file gives nothing to write (count: its words or bytes), so that no
    // camera is prepared and burnt for it.
    static void RequireSomethingToWrite(size_t count, const AnsiString& path);
    void UpgradeFirmware(const std::vector<uint32_t>& words, const AnsiString& path);
    // The word stream into the current camera, with its progress; window messages are processed after every word.
    void WriteFirmwareWords(const std::vector<uint32_t>& words);
    // Steps the upgrade jobs share: page 2 registers 26, 27 and 28 cleared; the guard word, then a command.
    void ClearUpgradeRegisters();
    void SendUpgradeCommand(unsigned command);
    // After a burn command: identifies the camera, and raises GIdETimeout while it is not back yet, that is while it
    // cannot tell its model though it was listed with a known one (its other answers are then no verdict).
    void IdentifyAfterBurn(const Camera& camera);
    // Whole seconds since a reading of the monotonic clock.
    static uint64_t SecondsSince(uint64_t startMs);
    // 100 ms passes until the seconds have passed since startMs or the abort flag is set; each pass sleeps, runs
    // eachPass and processes pending window messages.
    void WaitUnlessAborted(uint64_t startMs, uint64_t seconds, const std::function<void()>& eachPass = {});

    // ---- hardware configuration upgrade ----
    void Button4Click();
    // The whole file, read once in the batch's file step; every attempt on every camera uploads these bytes.
    static void ReadHardwareFile(const AnsiString& path, GMemoryStream& file);
    void UpgradeHardware(const AnsiString& path, GStream& file);
    // target: the camera's address, taken once when its turn starts and kept for both attempts.
    void PrepareHardwareUpgrade(const AnsiString& path, const AnsiString& target);
    static bool SupportsHardwareUpgrade(const std::array<uint8_t, TolvikAddr::kMacLength>& mac);
    void UploadHardwareConfiguration(GStream& file, const AnsiString& target);
    void StartHardwareBurn(const AnsiString& path);
    bool WaitHardwareUpdate(const AnsiString& path);
    void OnTftpWork(bool upload, int block, int bytes);

    // ---- register state files and the register dump ----
    void SaveState();
    void LoadState();
    void SaveCameraState();
    void SelectPageRetry(unsigned page);
    unsigned GetRegisterRetry(unsigned reg);
    static AnsiString TimestampText(const LocalTime& time);
    void ReadStateFile(const AnsiString& path);
    void WriteCameraState();
    void ClearClick();
    void TntButton2Click(QPushButton* sender);

    // ---- members, in the order of their construction ----
    uint8_t UploadInProgress = 0;
    uint8_t OperationMode = 0;
    Existing PageRanges;
    TolvikClient Client;
    SetCamera Discovery;
    RegisterTable Registers;
    Setup2 Settings;
    uint32_t UploadTotal = 0;
    uint32_t UploadDone = 0;
    uint8_t FormActive = 0;
    uint8_t AbortRequested = 0;
    uint8_t ListClickInProgress = 0;
    CameraSet Cameras;
    PhantomIps Phantoms;
    Producer VersionInfo;

    // ---- controls (children of the window; Qt owns them) ----
    QWidget* Panel3 = nullptr;
    QLabel* StateLabel = nullptr;
    QLabel* Label1 = nullptr;
    QWidget* TntPanel1 = nullptr;
    QGroupBox* TntGroupBox1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QLineEdit* Edit4 = nullptr;
    QLabel* TntLabel2 = nullptr;
    QLineEdit* EditTimeout = nullptr;
    QWidget* ProgressPanel = nullptr;
    QLabel* ProgressLabel = nullptr;
    QLabel* TntLabel1 = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QLabel* ProgressValueLabel = nullptr;
    QLabel* ProgressLabelps = nullptr;
    CheckListView* TntListView1 = nullptr;
    QWidget* Panel1 = nullptr;
    QPushButton* TntButton4 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* TntButton3 = nullptr;
    QPushButton* Button5 = nullptr;
    QGroupBox* TntGroupBox2 = nullptr;
    QPlainTextEdit* Memo = nullptr;
    QPushButton* Clear = nullptr;
    QComboBox* TntComboBox1 = nullptr;
    QPushButton* TntButton2 = nullptr;
    OpenFileDialog OpenDialog1;

    QAction* Findcameras1 = nullptr;
    QAction* Firmware1 = nullptr;
    QAction* Hardware1 = nullptr;
    QAction* Save1 = nullptr;
    QAction* Load1 = nullptr;
    QAction* About1 = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void BuildControls();
    void BuildIpGroup();
    void BuildProgressPanel();
    void BuildListView();
    void BuildButtons();
    void BuildValuesBox();
    void BuildMenu();
    void ConnectEvents();
    void EditChange(QLineEdit* box, int maximum, QLineEdit* next);
    void FocusChanged(QWidget* old, QWidget* now);
    void ApplicationException(const QString& message);
    // The list view's selection change as one event per row: deselected rows first.
    void ListSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    // Writes a listed camera's address into the IP boxes without unticking the rows.
    void ShowListedCameraIp(const Camera& camera);
    int DiscoveryTimeout() const;
    void IdentifyFoundCamera(const TolvikAddr& address);
    void IdentifyTypedCamera();
    // A camera whose pictures carry no MAC address is listed under another address than these bytes.
    bool NoMacListedElsewhere(const std::array<uint8_t, 4>& bytes);
    // The firmware file fits the camera's model: its number or plain display name stands in the path.
    bool FirmwareFits(const AnsiString& path, unsigned model) const;
    // Identifies the camera until it answers, for at most about a minute; true when it reports success.
    bool VerifyFirmwareUpgrade(Camera& camera);

    // The IP boxes' nesting counters (the rule's own writes run it again).
    std::map<const QLineEdit*, int> boxNesting_;
    bool jobRunning_ = false;
    bool closingBySignal_ = false;
};

// The camera the running batch job works on; stays on the last one handled.
extern TTntForm1::Camera* CurrentCamera;

// The application's exception display: a message box with the error icon.
void ShowApplicationException(const QString& message);

template <class Step>
bool TTntForm1::ReportError(Step&& step) {
    try {
        step();
        return true;
    } catch (const std::exception& e) {
        ShowError(AnsiString(e.what()));
    } catch (const Exception& e) {
        ShowError(e.Message());
    }
    return false;
}

template <class Handler>
void TTntForm1::Handle(Handler&& handler) noexcept {
    try {
        handler();
    } catch (const Exception& e) {
        ApplicationException(QString::fromLocal8Bit(e.Message().c_str()));
    } catch (const std::exception& e) {
        ApplicationException(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ApplicationException(QString());
    }
}

// The main window's shell: construction, creation and destruction, status line, progress, IP boxes, closing.
#include "app/Unit1.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <climits>
#include <new>

#include "app/FormVersionUnit.h"
#include "app/Forms.h"
#include "app/Unit2.h"
#include "foundation/Datafolder.h"
#include "foundation/Exception.h"
#include "foundation/Gipaddress.h"

TTntForm1::Camera* CurrentCamera = nullptr;

namespace {

// The settings file sits in the data folder; the last_ip key of its "misc" section holds the
// address in the IP boxes, read at creation and written back at destruction.
constexpr char kSettingsFile[] = "Tessaru.ini";
constexpr char kSettingsSection[] = "misc";
constexpr char kLastIpKey[] = "last_ip";
// Put in the boxes when any stored octet lies outside 0 to 255.
constexpr char kDefaultIp[] = "192.168.1.10";
// The client area's size; the window adds the menu bar's height to this height.
constexpr int kClientWidth = 560;
constexpr int kClientHeight = 524;
constexpr int kMaxShownCharacters = 255;  // what an 8-bit text keeps on its way to the status line
// Bounds of a full IP box: at least 1, at most 223 for the first box and 255 for the other three.
constexpr int kIpBoxMinimum = 1;
constexpr int kFirstBoxMaximum = 223;
constexpr int kBoxMaximum = 255;
// The warning window is its text's width plus 16 pixels wide, and it first appears 8 pixels right
// of and below the main window's corner.
constexpr int kWarningMargin = 16;
constexpr int kWarningOffset = 8;
const QColor kWindowColour(51, 61, 96);
const QColor kGrey(160, 160, 164);
const QColor kRed(255, 0, 0);
const QColor kBlue(0, 0, 255);

// The request buffers of the camera client: twice the size asked, from the array form of new.
void GrowStreamBuffer(char** block, unsigned* size) {
    // Twice a size above half the range would wrap and hand back a buffer smaller than asked.
    if (*size > UINT_MAX / 2) throw std::bad_alloc();
    *size *= 2;
    *block = new char[*size];
}

void FreeStreamBuffer(void* block) { delete[] static_cast<char*>(block); }

QFont FormFont() { return QFont("MS Sans Serif", 8); }

// Both roles are set, so the call colours a label or group title (WindowText) as well as a line
// edit's contents (Text).
void SetTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

void SetBackground(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

// An auto-sized label at its place.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int left, int top, const QColor& colour) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    // Texts are composed from paths, files and cameras: "<" in them is no markup.
    label->setTextFormat(Qt::PlainText);
    label->move(left, top);
    SetTextColour(label, colour);
    // Sized to the text it holds now; a later text needs adjustSize again, as the status line
    // does.
    label->adjustSize();
    return label;
}

QWidget* MakePanel(QWidget* parent, const char* name, const QRect& bounds) {
    auto* panel = new QWidget(parent);
    panel->setObjectName(name);
    panel->setGeometry(bounds);
    return panel;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const char* text, const QRect& bounds) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setGeometry(bounds);
    return button;
}

// An 8-bit text as the window shows it: at most its first 255 characters.
QString Shown(const AnsiString& text) { return QString::fromLocal8Bit(text.c_str()).left(kMaxShownCharacters); }

bool IsInside(const QWidget* widget, const QWidget* container) {
    return widget != nullptr && (widget == container || container->isAncestorOf(widget));
}

}  // namespace

TTntForm1::Camera::Camera(const TolvikAddr& address, const TolvikClientInherit1::Camera& record)
    : TolvikAddrInherit(address), TolvikClientInherit1::Camera(record) {}

void TTntForm1::Camera::SetIdentity(const TolvikClientInherit1::Camera& record) {
    static_cast<TolvikClientInherit1::Camera&>(*this) = record;
}

// The MAC is the kMacLength bytes of bytes, starting at kMacOffset.
std::array<uint8_t, TolvikAddr::kMacLength> TTntForm1::Camera::Mac() const {
    std::array<uint8_t, TolvikAddr::kMacLength> mac{};
    std::copy_n(bytes + kMacOffset, kMacLength, mac.begin());
    return mac;
}

// try_emplace keys the map by the camera itself: for a camera already present, the stored one
// stays unchanged and is returned, so a repeat never overwrites it.
TTntForm1::Camera& TTntForm1::CameraSet::Insert(const Camera& camera) {
    return cameras_.try_emplace(camera, camera).first->second;
}

// Request buffers are grown by GrowStreamBuffer and freed by FreeStreamBuffer; both client
// timeouts use kTimeoutMs.
TTntForm1::TTntForm1() : Client(1) {
    BuildControls();
    SetStreamAllocator(GrowStreamBuffer);
    SetStreamDeallocator(FreeStreamBuffer);
    Client.SetTimeout(kTimeoutMs);
    Client.SetTransferTimeout(kTimeoutMs);
}

// Settings are saved first, while the IP boxes they read from still exist.
TTntForm1::~TTntForm1() {
    TntFormDestroy();
    // The controls outlive this part of the window while Qt takes them down: their signals must not reach it.
    qApp->disconnect(this);
    for (QObject* control : findChildren<QObject*>()) control->disconnect(this);
}

// ---- controls ----

void TTntForm1::BuildControls() {
    setObjectName("TntForm1");
    setFont(FormFont());
    SetBackground(this, kWindowColour);
    // No maximize button is requested, and the fixed size set below keeps the window from
    // resizing.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    auto* client = new QWidget(this);
    client->setObjectName("ClientArea");
    setCentralWidget(client);
    Panel3 = MakePanel(client, "Panel3", QRect(0, 0, kClientWidth, kClientHeight));
    SetBackground(Panel3, kWindowColour);
    StateLabel = MakeLabel(Panel3, "StateLabel", QString(), 8, 8, kBlue);
    Label1 = MakeLabel(Panel3, "Label1", "Label1", 312, 8, kRed);
    Label1->hide();
    TntPanel1 = MakePanel(Panel3, "TntPanel1", QRect(8, 24, 537, 57));
    BuildIpGroup();
    BuildProgressPanel();
    BuildListView();
    BuildButtons();
    // Reached with the Tab key only: they lie outside the client area.
    Button5 = MakeButton(client, "Button5", "Button5", QRect(168, 560, 75, 25));
    BuildValuesBox();
    BuildMenu();
    // Fixed at the client area plus the menu bar, so Button5 at y 560 and the Values box at 616,
    // 576 lie outside the visible window.
    setFixedSize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
    ConnectEvents();
}

void TTntForm1::BuildIpGroup() {
    TntGroupBox1 = new QGroupBox("IP", TntPanel1);
    TntGroupBox1->setObjectName("TntGroupBox1");
    TntGroupBox1->setGeometry(0, 0, 145, 49);
    SetTextColour(TntGroupBox1, kGrey);
    // Pointers to the fields let the loop store each new box in its own member.
    QLineEdit** boxes[] = {&Edit1, &Edit2, &Edit3, &Edit4};
    const char* names[] = {"Edit1", "Edit2", "Edit3", "Edit4"};
    for (int i = 0; i < 4; ++i) {
        auto* box = new QLineEdit(TntGroupBox1);
        box->setObjectName(names[i]);
        // Boxes 33 wide set every 32 pixels overlap by one: box 0 spans 8 to 41, and box 1 starts
        // at 40.
        box->setGeometry(8 + 32 * i, 16, 33, 21);
        box->setMaxLength(kIpBoxMaxLength);
        SetTextColour(box, Qt::black);
        *boxes[i] = box;
    }
    TntLabel2 = MakeLabel(TntPanel1, "TntLabel2", "timeout (ms)", 168, 0, kGrey);
    EditTimeout = new QLineEdit("500", TntPanel1);
    EditTimeout->setObjectName("EditTimeout");
    EditTimeout->setGeometry(168, 16, 57, 21);
}

void TTntForm1::BuildProgressPanel() {
    ProgressPanel = MakePanel(TntPanel1, "ProgressPanel", QRect(296, 8, 241, 33));
    ProgressLabel = MakeLabel(ProgressPanel, "ProgressLabel", "Progress", 8, 0, kGrey);
    TntLabel1 = MakeLabel(ProgressPanel, "TntLabel1", QString(), 65, 0, kBlue);
    ProgressBar = new QProgressBar(ProgressPanel);
    ProgressBar->setObjectName("ProgressBar");
    ProgressBar->setGeometry(11, 16, 166, 16);
    // 0 to 100 is also what SetProgress clamps to, since it reads the bar's minimum and maximum.
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    ProgressBar->setTextVisible(false);
    ProgressValueLabel = MakeLabel(ProgressPanel, "ProgressValueLabel", "0", 192, 16, kGrey);
    ProgressLabelps = MakeLabel(ProgressPanel, "ProgressLabelps", "%", 216, 16, kGrey);
}

void TTntForm1::BuildListView() {
    // A click on a row's check box toggles it without touching the selection.
    TntListView1 = new CheckListView(Panel3);
    TntListView1->setObjectName("TntListView1");
    TntListView1->setGeometry(8, 80, 545, 401);
    TntListView1->setHeaderLabels({"Mac", "Ip", "Model", "Version", "Proc", "Net", "Result"});
    const int widths[] = {130, 90, 70, 50, 50, 50, 100};
    // The seven widths sum to 540, inside the view's 545; the last column is not stretched to fill
    // the rest.
    for (int column = 0; column < 7; ++column) TntListView1->setColumnWidth(column, widths[column]);
    TntListView1->header()->setStretchLastSection(false);
}

void TTntForm1::BuildButtons() {
    Panel1 = MakePanel(Panel3, "Panel1", QRect(8, 472, 553, 49));
    TntButton4 = MakeButton(Panel1, "TntButton4", "Find Cameras", QRect(0, 16, 113, 25));
    Button1 = MakeButton(Panel1, "Button1", "Upgrade Firmware", QRect(160, 16, 113, 25));
    Button4 = MakeButton(Panel1, "Button4", "Upgrade Hardware", QRect(280, 16, 113, 25));
    TntButton3 = MakeButton(Panel1, "TntButton3", "Close", QRect(432, 16, 113, 25));
    // The Tab key takes the buttons in this order, not in the order of their making; the first keeps its place.
    QWidget* const tabOrder[] = {Button4, TntButton3, Button1, TntButton4};
    // Each pair links one button to the next: Button4, TntButton3, Button1, then TntButton4.
    for (size_t i = 1; i < std::size(tabOrder); ++i) setTabOrder(tabOrder[i - 1], tabOrder[i]);
}

void TTntForm1::BuildValuesBox() {
    // Placed at 616, 576 in the client area, beyond the window's fixed size.
    TntGroupBox2 = new QGroupBox("Values", centralWidget());
    TntGroupBox2->setObjectName("TntGroupBox2");
    TntGroupBox2->setGeometry(616, 576, 321, 185);
    Memo = new QPlainTextEdit(TntGroupBox2);
    Memo->setObjectName("Memo");
    Memo->setGeometry(8, 16, 305, 129);
    Memo->setReadOnly(true);
    Memo->setFocusPolicy(Qt::NoFocus);
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Clear = MakeButton(TntGroupBox2, "Clear", "Clear", QRect(8, 152, 75, 25));
    TntComboBox1 = new QComboBox(TntGroupBox2);
    TntComboBox1->setObjectName("TntComboBox1");
    TntComboBox1->setGeometry(120, 152, 81, 25);
    TntComboBox1->addItems({"hex", "dec", "bin"});
    TntComboBox1->setEnabled(false);
    TntButton2 = MakeButton(TntGroupBox2, "TntButton2", "Save", QRect(238, 152, 75, 25));
}

void TTntForm1::BuildMenu() {
    QMenuBar* bar = menuBar();
    bar->setObjectName("MainMenu1");
    QMenu* options = bar->addMenu("Options");
    options->setObjectName("Options1");
    Findcameras1 = options->addAction("Find cameras");
    QMenu* upgrade = options->addMenu("Upgrade");
    upgrade->setObjectName("Upgrade1");
    Firmware1 = upgrade->addAction("Firmware");
    Hardware1 = upgrade->addAction("Hardware");
    QMenu* state = options->addMenu("State");
    state->setObjectName("State1");
    Save1 = state->addAction("Save");
    Load1 = state->addAction("Load");
    QMenu* help = bar->addMenu("Help");
    help->setObjectName("Help1");
    About1 = help->addAction("About");
    Findcameras1->setObjectName("Findcameras1");
    Firmware1->setObjectName("Firmware1");
    Hardware1->setObjectName("Hardware1");
    Save1->setObjectName("Save1");
    Load1->setObjectName("Load1");
    About1->setObjectName("About1");
}

void TTntForm1::ConnectEvents() {
    // Each event handler runs through Handle; the IP boxes are connected without it because
    // EditChange calls Handle itself.
    const auto on = [this](auto* sender, auto signal, auto handler) {
        connect(sender, signal, this, [this, handler] { Handle(handler); });
    };
    // Each box hands the focus to the next when full; the first is capped at 223, the others at
    // 255, and the last has no next box.
    connect(Edit1, &QLineEdit::textChanged, this, [this] { EditChange(Edit1, kFirstBoxMaximum, Edit2); });
    connect(Edit2, &QLineEdit::textChanged, this, [this] { EditChange(Edit2, kBoxMaximum, Edit3); });
    connect(Edit3, &QLineEdit::textChanged, this, [this] { EditChange(Edit3, kBoxMaximum, Edit4); });
    connect(Edit4, &QLineEdit::textChanged, this, [this] { EditChange(Edit4, kBoxMaximum, nullptr); });
    // Every focus change in the application arrives here; FocusChanged acts only on entries into
    // the IP group.
    connect(qApp, &QApplication::focusChanged, this, &TTntForm1::FocusChanged);
    connect(TntListView1->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TTntForm1::ListSelectionChanged);
    on(TntListView1, &CheckListView::listClicked, [this] { TntListView1Click(); });
    on(TntButton4, &QPushButton::clicked, [this] { TntButton4Click(); });
    on(Findcameras1, &QAction::triggered, [this] { TntButton4Click(); });
    on(Button5, &QPushButton::clicked, [this] { Button5Click(); });
    on(Button1, &QPushButton::clicked, [this] { Button1Click(); });
    on(Firmware1, &QAction::triggered, [this] { Button1Click(); });
    on(Button4, &QPushButton::clicked, [this] { Button4Click(); });
    on(Hardware1, &QAction::triggered, [this] { Button4Click(); });
    on(TntButton3, &QPushButton::clicked, [this] { TntButton3Click(); });
    on(About1, &QAction::triggered, [this] { About1Click(); });
    on(Save1, &QAction::triggered, [this] { SaveState(); });
    on(Load1, &QAction::triggered, [this] { LoadState(); });
    on(Clear, &QPushButton::clicked, [this] { ClearClick(); });
    // The button is passed so that the handler can disable it while the dump is written.
    on(TntButton2, &QPushButton::clicked, [this] { TntButton2Click(TntButton2); });
}

// ---- creation and destruction ----

void TTntForm1::TntFormCreate() {
    const AnsiString path = EnsureDataFolder() + kSettingsFile;
    try {
        // When LoadExisting raises ESETException, Load is called on the same path instead.
        Settings.LoadExisting(path);
    } catch (const ESETException&) {
        Settings.Load(path);
    }
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    // The title is the version info's name, " - ", then the executable's file name without its
    // last suffix.
    setWindowTitle(QString::fromLocal8Bit(VersionInfo.Name().c_str()) + " - " + program);
    ShowError(QString());
    TntLabel1->clear();
    OpenDialog1.InitialDir = QDir::currentPath();
    // Read with a default; the same key is written back through Get with true at destruction.
    IpAddress address(Settings.Get(kSettingsSection, kLastIpKey, kDefaultIp, false));
    try {
        for (unsigned i = 1; i <= 4; ++i) CheckIpOctet(address[i]);
    } catch (const EConvertError&) {
        address = IpAddress(kDefaultIp);
    }
    QLineEdit* boxes[] = {Edit1, Edit2, Edit3, Edit4};
    // Each setText emits textChanged, so ValidateIpBox checks every box as it is filled.
    for (unsigned i = 0; i < 4; ++i) boxes[i]->setText(QString::number(address[i + 1]));
    BuildModelNames();
}

void TTntForm1::TntFormDestroy() {
    try {
        // The address is read before Save, so a box outside 0 to 255 stops the whole save.
        Settings.Get(kSettingsSection, kLastIpKey, IpToText(GetIpFromBoxes()), true);
        Settings.Save();
    } catch (const Exception&) {
        // a bad box or an unwritable file: the settings file stays as it was
    } catch (const std::exception&) {
    }
}

// ---- status line, warning and progress ----

void TTntForm1::ShowError(const QString& text) {
    // Always red; an empty text leaves the label empty, without the "Error: " prefix.
    SetTextColour(StateLabel, kRed);
    StateLabel->setText(text.isEmpty() ? QString() : "Error: " + text);
    StateLabel->adjustSize();
    StateLabel->repaint();
}

// The 8-bit form is cut to 255 characters; ShowStatus shows its text whole.
void TTntForm1::ShowError(const AnsiString& text) { ShowError(Shown(text)); }

void TTntForm1::ShowInfo(const AnsiString& text) { ShowStatus(text, 0); }

// Kind 0 is blue and kind 1 red; any other kind keeps the colour last set.
void TTntForm1::ShowStatus(const AnsiString& text, int kind) {
    if (kind == 0) SetTextColour(StateLabel, kBlue);
    if (kind == 1) SetTextColour(StateLabel, kRed);
    StateLabel->setText(QString::fromLocal8Bit(text.c_str()));
    StateLabel->adjustSize();
    StateLabel->repaint();
}

void TTntForm1::ShowWarning(const AnsiString& text) {
    TTntForm2& warning = *TntForm2;
    if (text.empty()) {
        warning.TntPanel1->clear();
        warning.hide();
        return;
    }
    const QString shown = Shown(text);
    warning.setWindowTitle(windowTitle() + " - WARNING");
    warning.setFixedWidth(QFontMetrics(warning.font()).horizontalAdvance(shown) + kWarningMargin);
    warning.TntPanel1->setText(shown);
    // Moved and raised only when it was hidden, so a warning already shown keeps its place while
    // its text changes.
    if (!warning.isVisible()) {
        warning.move(x() + kWarningOffset, y() + kWarningOffset);
        warning.show();
        warning.raise();
    }
}

void TTntForm1::SetProgress(int percent) {
    // Clamped to the bar's range: 150 shows as 100 and -5 as 0; the number label then shows the
    // bar's value.
    ProgressBar->setValue(std::clamp(percent, ProgressBar->minimum(), ProgressBar->maximum()));
    ProgressValueLabel->setText(QString::number(ProgressBar->value()));
    ProgressValueLabel->adjustSize();
    // The "%" label follows the number 4 pixels to its right: a number label at x 192 that is 14
    // wide puts it at 210.
    ProgressLabelps->move(ProgressValueLabel->x() + ProgressValueLabel->width() + 4, ProgressLabelps->y());
    ProgressBar->repaint();
    ProgressValueLabel->repaint();
    ProgressLabelps->repaint();
    ProgressPanel->repaint();
}

void TTntForm1::EnableControls(bool enabled) {
    // Covers only the four main buttons and the IP boxes; the menu entries stay enabled.
    for (QWidget* control : {TntButton4, Button1, Button4, TntButton3}) control->setEnabled(enabled);
    for (QWidget* box : {Edit1, Edit2, Edit3, Edit4}) box->setEnabled(enabled);
}

// Held for a job's length: controls off and the job flag on, both undone by the destructor, also
// when the job throws.
TTntForm1::JobScope::JobScope(TTntForm1& form) : form_(form) {
    form_.EnableControls(false);
    form_.jobRunning_ = true;
}

TTntForm1::JobScope::~JobScope() {
    form_.jobRunning_ = false;
    form_.EnableControls(true);
}

// ---- the IP boxes ----

std::array<uint8_t, 4> TTntForm1::GetIpFromBoxes() const {
    // Each box goes through StrToInt and CheckIpOctet, so a value above 255 raises EConvertError
    // instead of being cut to 8 bits.
    std::array<uint8_t, 4> bytes{};
    const QLineEdit* boxes[] = {Edit1, Edit2, Edit3, Edit4};
    for (size_t i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(CheckIpOctet(StrToInt(boxes[i]->text().toLocal8Bit().toStdString())));
    return bytes;
}

AnsiString TTntForm1::IpToText(const std::array<uint8_t, 4>& bytes) {
    return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." + std::to_string(bytes[2]) + "." +
           std::to_string(bytes[3]);
}

// 0 passes here; only a full IP box is held to 1 and up.
int TTntForm1::CheckIpOctet(int value) {
    if (value < 0 || value > 255)
        throw EConvertError("value: \"" + std::to_string(value) + "\" is not valid IP number");
    return value;
}

// The setText calls below emit textChanged at once and re-enter through EditChange; the counter
// makes that inner call return false, so no focus moves in the middle of a correction.
bool TTntForm1::ValidateIpBox(QLineEdit* box, int maximum) {
    int& nesting = boxNesting_[box];
    // A change the rule itself makes runs the rule again: it passes untouched.
    if (nesting++ != 0) {
        --nesting;
        return false;
    }
    QString message;
    // The status line is cleared first, so an old message goes away once the box is right.
    ShowError(QString());
    QString text = box->text();
    int caret = -1;
    // Non-digits are removed without advancing i, and the caret ends where the last one was
    // removed: "1a2b" becomes "12" with the caret at 2.
    for (int i = 0; i < text.size();) {
        if (text[i] >= '0' && text[i] <= '9') {
            ++i;
            continue;
        }
        text.remove(i, 1);
        caret = i;
        message = "only digits available";
    }
    if (caret >= 0) {
        box->setText(text);
        box->setCursorPosition(caret);
    }
    // The range is checked only in a full box: with three places, "300" in the first box becomes
    // "223" and "000" becomes "1", each with the sentence shown.
    if (text.size() == box->maxLength()) {
        const int value = text.toInt();
        const QString sentence =
            text + " is not a valid entry. Please specify a value between 1 and " + QString::number(maximum);
        if (value < kIpBoxMinimum) {
            message = sentence;
            box->setText(QString::number(kIpBoxMinimum));
        } else if (value > maximum) {
            message = sentence;
            box->setText(QString::number(maximum));
        }
    }
    if (!message.isEmpty()) ShowError(message);
    --boxNesting_[box];
    return message.isEmpty();
}

void TTntForm1::EditChange(QLineEdit* box, int maximum, QLineEdit* next) {
    Handle([&] {
        // The focus change does nothing when the next box cannot take it (disabled).
        if (ValidateIpBox(box, maximum) && next != nullptr && box->text().size() == box->maxLength() && FormActive == 1)
            next->setFocus();
    });
}

// Tabbing from the Close button into Edit1 enters the group; a move from Edit1 to Edit2, or a
// focus returning with the window, does not.
void TTntForm1::FocusChanged(QWidget* old, QWidget* now) {
    // Only a move from another control of this window enters the group: the focus that comes back with the window's
    // activation comes from no widget, or from another window.
    if (IsInside(now, TntGroupBox1) && IsInside(old, this) && !IsInside(old, TntGroupBox1))
        Handle([this] { TntGroupBox1Enter(); });
}

// ---- closing and activation ----

void TTntForm1::TntButton3Click() {
    TntButton3->setEnabled(false);
    QCoreApplication::quit();
}

void TTntForm1::TntFormCloseQuery(bool& canClose) {
    // Asked only while a job runs and no signal is closing the window; otherwise the close goes
    // ahead.
    canClose = true;
    if (!closingBySignal_ && JobRunning()) {
        const int answer = CurrentDialogs().Ask({nullptr, "Close - " + windowTitle(), "Are you sure ?",
                                                 Dialogs::Icon::Question, Dialogs::Yes | Dialogs::No});
        // A termination signal that came while the question was open closed it: its answer does not count.
        canClose = answer == Dialogs::Yes || closingBySignal_;
    }
    // AbortRequested is 1 whenever the close goes ahead and 0 when the answer is No.
    AbortRequested = canClose ? 1 : 0;
}

void TTntForm1::TerminateRequested() {
    // Set before the boxes close, so the close question they end counts as a yes.
    closingBySignal_ = true;
    // An open modal box runs a loop of its own that would keep the program waiting for an answer.
    CurrentDialogs().CloseModalBoxes();
    // While the close question is open the window is inside its close already and ignores this one; the question's
    // end lets that close go ahead.
    close();
}

void TTntForm1::closeEvent(QCloseEvent* event) {
    bool canClose = true;
    // The query decides; ignoring the event keeps the window open.
    Handle([&] { TntFormCloseQuery(canClose); });
    if (!canClose) {
        event->ignore();
        return;
    }
    event->accept();
    // The main window's closing ends the application, also while the "Warning" window is still shown.
    QCoreApplication::quit();
}

bool TTntForm1::event(QEvent* event) {
    // FormActive follows activation, so EditChange moves the focus only while this window is
    // active; the base class still gets every event.
    if (event->type() == QEvent::WindowActivate) TntFormActivate();
    if (event->type() == QEvent::WindowDeactivate) TntFormDeactivate();
    return QMainWindow::event(event);
}

void TTntForm1::TntFormActivate() { FormActive = 1; }

void TTntForm1::TntFormDeactivate() { FormActive = 0; }

void TTntForm1::About1Click() { CurrentDialogs().ShowModal(*FormVersion); }

void TTntForm1::ApplicationException(const QString& message) { ShowApplicationException(message); }

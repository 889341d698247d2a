// The camera list: the camera search, adding a camera by its typed address, and the rules between list and IP boxes.
#include <QItemSelection>
#include <QLineEdit>
#include <QSignalBlocker>
#include <algorithm>
#include <cstdio>

#include "app/Unit1.h"
#include "discovery/Networkutil.h"
#include "foundation/Exception.h"
#include "foundation/Gmemorystream.h"
#include "platform/Clock.h"

namespace {

constexpr int kSearchTries = 1;
constexpr int kSearchAttempts = 3;
constexpr int kTypedAddressAttempts = 5;
constexpr unsigned kTypedAddressPauseMs = 100;
constexpr int kUnreadableTimeoutMs = 5;
constexpr char kPictureJpeg = 0;
constexpr int kPictureSensor = 1;
constexpr unsigned char kHalfResolution = 1;

// Column indices of the tree widget. The check box of a row lives in the kMac column.
enum Column { kMac, kIp, kModel, kVersion, kProc, kNet, kResult };

// The four-sensor models take no resolution call before their picture.
bool IsFourSensor(unsigned model) { return IsOneOf(model, {9460, 9680, 9465, 9685}); }

// The buffer is 3 * kMacLength bytes: for six bytes that is 18, enough for the 17 characters of
// "XX-XX-XX-XX-XX-XX" plus the terminator.
QString MacText(const TTntForm1::Camera& camera) {
    const auto mac = camera.Mac();
    char text[3 * TolvikAddr::kMacLength];
    std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return QString::fromLatin1(text);
}

QString Local(const char* text) { return QString::fromLocal8Bit(text); }

// True when every MAC byte of the address is zero.
bool ReportsNoMac(const TolvikAddr& address) {
    const uint8_t* mac = address.bytes + TolvikAddr::kMacOffset;
    return std::all_of(mac, mac + TolvikAddr::kMacLength, [](uint8_t b) { return b == 0; });
}

// Sets a flag for the length of a scope and puts back what it held.
class FlagScope {
public:
    // The constructor saves the old value before setting 1, so nested scopes unwind in reverse
    // order and the flag returns to 0 only when the outermost one ends.
    explicit FlagScope(uint8_t& flag) : flag_(flag), previous_(flag) { flag_ = 1; }
    ~FlagScope() { flag_ = previous_; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    uint8_t& flag_;
    uint8_t previous_;
};

// Lends the client a picture stream for one operation and takes it back on every path.
class ImageStreamLoan {
public:
    // The stream must outlive the loan. In AddCameraByIp the loan is declared after the stream, so
    // it is destroyed first.
    ImageStreamLoan(TolvikClient& client, GStream& stream) : client_(client) { client_.SetImageStream(&stream); }
    ~ImageStreamLoan() { client_.SetImageStream(nullptr); }
    ImageStreamLoan(const ImageStreamLoan&) = delete;
    ImageStreamLoan& operator=(const ImageStreamLoan&) = delete;

private:
    TolvikClient& client_;
};

}  // namespace

bool TTntForm1::IsTicked(const Camera& camera) {
    // A record that has no row yet counts as unticked.
    return camera.Item != nullptr && camera.Item->checkState(kMac) == Qt::Checked;
}

// ---- the camera search ----

void TTntForm1::TntButton4Click() {
    if (JobRunning()) return;
    const JobScope running(*this);
    ReportError([this] {
        Phantoms.Update();
        FindCameras();
    });
}

void TTntForm1::FindCameras() {
    // Each identification moves the client's host to a found camera; the saved host is put back
    // after the search.
    const GString saved = Client.GetHost();
    CurrentCamera = nullptr;
    // The list is emptied before the search, so a search that finds nothing leaves it empty.
    // CurrentCamera is cleared because it pointed into the old list.
    Cameras.Clear();
    ReportError([this] {
        if (Discovery.Discover(kSearchTries, DiscoveryTimeout()) == 0) return;
        for (const TolvikAddrInherit& address : Discovery.Found()) IdentifyFoundCamera(address);
    });
    Client.SetHost(saved);
    RebuildCameraList();
}

// A negative time-out would keep the search waiting practically for ever: it counts as unreadable.
int TTntForm1::DiscoveryTimeout() const {
    try {
        const int timeout = StrToInt(EditTimeout->text().toLocal8Bit().toStdString());
        return timeout < 0 ? kUnreadableTimeoutMs : timeout;
    } catch (const EConvertError&) {
        return kUnreadableTimeoutMs;
    }
}

void TTntForm1::IdentifyFoundCamera(const TolvikAddr& address) {
    // Each found address gets up to three identifications. Only GIdException leads to another
    // attempt; any other exception leaves the loop and the search.
    for (int attempt = 1; attempt <= kSearchAttempts; ++attempt) {
        try {
            Client.SetHost(AddrToString(address));
            Client.IdentifyCamera();
            Cameras.Insert(Camera(address, Client.GetCamera()));
            return;
        } catch (const GIdException&) {
            // the next attempt; after the last the camera stays out of the list
        }
    }
}

// ---- rows ----

void TTntForm1::RebuildCameraList() {
    // The old rows go without selection events: their records are being given new rows.
    const QSignalBlocker quiet(TntListView1->selectionModel());
    // Every record receives a fresh, unticked row, so ticks from before the rebuild are not
    // carried over.
    TntListView1->clear();
    for (Camera& camera : Cameras.All()) AddCameraRow(camera);
}

void TTntForm1::AddCameraRow(Camera& camera) {
    // Giving the tree widget as parent appends the row, so rows follow the order of Cameras.All().
    auto* item = new QTreeWidgetItem(TntListView1);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(kMac, Qt::Unchecked);
    camera.Item = item;
    UpdateCameraRow(camera);
}

void TTntForm1::UpdateCameraRow(Camera& camera) {
    QTreeWidgetItem* item = camera.Item;
    // A record without a row is skipped.
    if (item == nullptr) return;
    item->setText(kMac, MacText(camera));
    item->setText(kIp, Local(AddrToString(camera).c_str()));
    item->setText(kModel, Local(ModelDisplayName(camera.model, static_cast<int>(camera.autoIris),
                                                 static_cast<int>(camera.dayNight))
                                    .c_str()));
    item->setText(kVersion, QString::number(camera.version));
    item->setText(kProc, QString::number(camera.procVersion));
    item->setText(kNet, QString::number(camera.netVersion));
    item->setText(kResult, Local(camera.Result.c_str()));
}

bool TTntForm1::IsCameraListed(const AnsiString& ip) {
    // Compares text, so the result depends on the given text matching AddrToString's format
    // exactly.
    return std::ranges::any_of(Cameras.All(), [&](const Camera& camera) { return AddrToString(camera).c_str() == ip; });
}

unsigned TTntForm1::CheckedCount() { return static_cast<unsigned>(std::ranges::count_if(Cameras.All(), IsTicked)); }

void TTntForm1::ShowCameraIp(const Camera& camera) {
    // The boxes are filled in address byte order: Edit1 gets the byte at kIpOffset.
    QLineEdit* boxes[] = {Edit1, Edit2, Edit3, Edit4};
    for (size_t i = 0; i < TolvikAddr::kIpLength; ++i)
        boxes[i]->setText(QString::number(camera.bytes[TolvikAddr::kIpOffset + i]));
}

// The box writes can move the focus into the IP group, whose enter event must not untick the rows then.
void TTntForm1::ShowListedCameraIp(const Camera& camera) {
    const FlagScope writing(ListClickInProgress);
    ShowCameraIp(camera);
}

TTntForm1::Camera& TTntForm1::CameraOfItem(QTreeWidgetItem* item) {
    for (Camera& camera : Cameras.All())
        if (camera.Item == item) return camera;
    // Raised when no record owns the item.
    throw Exception("item not found");
}

void TTntForm1::UncheckAllRows() {
    for (int row = 0; row < TntListView1->topLevelItemCount(); ++row) {
        QTreeWidgetItem* item = TntListView1->topLevelItem(row);
        item->setSelected(false);
        item->setCheckState(kMac, Qt::Unchecked);
    }
}

// ---- list and IP box events ----

void TTntForm1::ListSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    // A selection holds one index per column; keeping only the kMac column yields each row once.
    const auto rows = [this](const QItemSelection& selection) {
        QList<QTreeWidgetItem*> items;
        for (const QModelIndex& index : selection.indexes())
            if (index.column() == kMac) items << TntListView1->itemFromIndex(index);
        return items;
    };
    // Deselections are handled first, so when the selection moves, the old row is unticked before
    // the new row is ticked and its IP shown.
    for (QTreeWidgetItem* item : rows(deselected)) Handle([&] { TntListView1SelectItem(item, false); });
    for (QTreeWidgetItem* item : rows(selected)) Handle([&] { TntListView1SelectItem(item, true); });
}

void TTntForm1::TntListView1SelectItem(QTreeWidgetItem* item, bool selected) {
    // The tick follows the selection; only a selection writes the IP boxes.
    item->setCheckState(kMac, selected ? Qt::Checked : Qt::Unchecked);
    if (selected) ShowListedCameraIp(CameraOfItem(item));
}

// Shows the IP of the first ticked camera in list order, not necessarily the row that was clicked.
void TTntForm1::TntListView1Click() {
    auto cameras = Cameras.All();
    const auto first = std::ranges::find_if(cameras, IsTicked);
    if (first != cameras.end()) ShowListedCameraIp(*first);
}

void TTntForm1::TntGroupBox1Enter() {
    // Entering the IP group unticks and deselects every row, except while ShowListedCameraIp is
    // writing the boxes.
    if (ListClickInProgress != 1) UncheckAllRows();
}

// ---- adding a camera by its typed address ----

void TTntForm1::Button5Click() {
    // Unlike a batch, this takes no JobScope; it only refuses to run during one.
    if (JobRunning()) return;
    ReportError([this] {
        const auto bytes = GetIpFromBoxes();
        if (!IsCameraListed(IpToText(bytes))) AddCameraByIp(bytes);
    });
}

void TTntForm1::AddCameraByIp(const std::array<uint8_t, 4>& bytes) {
    // The saved host is restored on both the success and the exception path.
    const GString saved = Client.GetHost();
    try {
        const AnsiString text = IpToText(bytes);
        DeleteArpEntries(text.c_str());
        Client.SetHost(text.c_str());
        IdentifyTypedCamera();
        GMemoryStream picture;
        const ImageStreamLoan loan(Client, picture);
        // Four-sensor models skip the resolution call before their picture.
        if (!IsFourSensor(Client.GetModel())) Client.SetImageResolution(kHalfResolution);
        int iframe = 1;
        // The picture goes into the loaned stream. The MAC is then copied from the image info
        // bytes the client reports.
        Client.ImageDefault(kPictureJpeg, kPictureSensor, &iframe);
        TolvikAddr address;
        // The record's address combines the MAC from the picture info with the typed IP bytes.
        std::copy_n(Client.GetImageInfoBytes(), TolvikAddr::kMacLength, address.bytes + TolvikAddr::kMacOffset);
        std::copy_n(bytes.begin(), TolvikAddr::kIpLength, address.bytes + TolvikAddr::kIpOffset);
        // Firmware without a picture trailer reports no MAC: a second such camera would merge into the first's record.
        if (ReportsNoMac(address) && NoMacListedElsewhere(bytes))
            throw GException("camera reports no MAC address in its pictures");
        // Insert returns the stored record. After the rebuild its Item is its new row, which the
        // next line ticks and selects.
        Camera& listed = Cameras.Insert(Camera(address, Client.GetCamera()));
        RebuildCameraList();
        TntListView1SelectItem(listed.Item, true);
    } catch (...) {
        Client.SetHost(saved);
        throw;
    }
    Client.SetHost(saved);
}

bool TTntForm1::NoMacListedElsewhere(const std::array<uint8_t, 4>& bytes) {
    return std::ranges::any_of(Cameras.All(), [&](const Camera& camera) {
        return ReportsNoMac(camera) && !std::equal(bytes.begin(), bytes.end(), camera.bytes + TolvikAddr::kIpOffset);
    });
}

void TTntForm1::IdentifyTypedCamera() {
    // Up to five identifications with a 100 ms pause between them, at most 400 ms of pauses in
    // all. There is no pause after the fifth failure, whose exception is rethrown.
    for (int attempt = 1;; ++attempt) {
        try {
            Client.IdentifyCamera();
            return;
        } catch (const GIdException&) {
            if (attempt == kTypedAddressAttempts) throw;
        }
        CurrentClock().Sleep(kTypedAddressPauseMs);
    }
}

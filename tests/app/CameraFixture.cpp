/*
 * Helpers that place simulated cameras and drive the main window as a user would. Cameras are told
 * apart by the last byte of their MAC, which CameraOf, RowOf, Result and Tick use to find a listed
 * camera and its row. Clicks go through QTest on the form's widgets, and Rows reads the list back
 * as text.
 */
#include "tests/app/CameraFixture.h"

#include <QPushButton>
#include <QTest>

#include "tests/app/SearchAgain.h"

void CameraFixture::SetUp() {
    // The base fixture's data folder, scripted dialogs and clock must exist before the windows are
    // made.
    WindowFixture::SetUp();
    CreateForms();
}

CameraFixture::SimCamera& CameraFixture::AddCamera(uint16_t model, const std::string& address, uint8_t macLast,
                                                   const std::function<void(Profile&)>& change) {
    Profile profile = Profile::For(model);
    profile.address = address;
    profile.mac = {0x02, 0x00, 0x00, 0x00, 0x00, macLast};
    // Runs after the address and MAC are set, so a change may override either, as a test's own MAC
    // does.
    if (change) change(profile);
    return sim_.Add(profile);
}

CameraFixture::Fault CameraFixture::FaultOn(Fault::Action action, int request, const std::string& file,
                                            bool discovery) {
    Fault fault;
    fault.action = action;
    fault.request = request;
    fault.file = file;
    fault.discovery = discovery;
    return fault;
}

void CameraFixture::HideFromSearch(SimCamera& camera) { camera.AddFault(FaultOn(Fault::Action::kIgnore, 0, "", true)); }

void CameraFixture::ShortenClientTimeouts(unsigned ms) {
    Form().Client.SetTimeout(ms);
    Form().Client.SetTransferTimeout(ms);
}

// Qualified to call the free function of SearchAgain.h, not this member.
void CameraFixture::ClickFindCameras() { ::ClickFindCameras(Form()); }

::testing::AssertionResult CameraFixture::ListCameras(int rows) {
    // Searches with discovery time-outs of 100, 200, 400, 800 and 1600 ms until the count matches;
    // a failure names the rows of the last search.
    if (SearchUntil(Form(), [&] { return Rows().size() == rows; })) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the search listed " << Rows().size() << " cameras, not " << rows << ": "
                                         << Rows().join(" | ").toStdString();
}

void CameraFixture::ClickButton5() { QTest::mouseClick(Form().Button5, Qt::LeftButton); }

void CameraFixture::ClickAddByAddress(const QString& dotted) {
    SetBoxes(dotted);
    ClickButton5();
}

int CameraFixture::Requests(const SimCamera& camera, const std::string& prefix) {
    int count = 0;
    // Discovery requests are never counted, so an empty prefix counts every other request.
    for (const tessaru::camsim::LogEntry& entry : camera.Log())
        if (entry.kind != tessaru::camsim::LogEntry::Kind::kDiscovery && entry.file.starts_with(prefix)) ++count;
    return count;
}

QStringList CameraFixture::Rows() const {
    QStringList rows;
    const QTreeWidget& list = *TntForm1->TntListView1;
    for (int r = 0; r < list.topLevelItemCount(); ++r) {
        const QTreeWidgetItem* item = list.topLevelItem(r);
        QStringList cells;
        for (int c = 0; c < list.columnCount(); ++c) cells << item->text(c);
        // Cells join by single spaces, so an empty cell leaves two spaces and an empty Result a
        // trailing one; only column 0's check state gives the "[x]" mark.
        rows << QString(item->checkState(0) == Qt::Checked ? "[x] " : "") + cells.join(' ');
    }
    return rows;
}

void CameraFixture::Tick(std::initializer_list<uint8_t> macLasts) {
    for (TTntForm1::Camera& camera : Form().Cameras.All()) {
        const uint8_t last = camera.Mac()[5];
        const bool tick = std::find(macLasts.begin(), macLasts.end(), last) != macLasts.end();
        // Cameras without a row are skipped.
        if (camera.Item != nullptr) camera.Item->setCheckState(0, tick ? Qt::Checked : Qt::Unchecked);
    }
}

TTntForm1::Camera* CameraFixture::CameraOf(uint8_t macLast) {
    // With two cameras of the same last byte, the first one in the form's camera list is returned.
    for (TTntForm1::Camera& camera : Form().Cameras.All())
        if (camera.Mac()[5] == macLast) return &camera;
    return nullptr;
}

QString CameraFixture::Result(uint8_t macLast) {
    const TTntForm1::Camera* camera = CameraOf(macLast);
    return camera != nullptr ? QString::fromStdString(camera->Result) : "no such camera";
}

QTreeWidgetItem* CameraFixture::RowOf(uint8_t macLast) {
    const TTntForm1::Camera* camera = CameraOf(macLast);
    return camera != nullptr ? camera->Item : nullptr;
}

void CameraFixture::ClickList(const QPoint& point) {
    QTest::mouseClick(Form().TntListView1->viewport(), Qt::LeftButton, {}, point);
}

void CameraFixture::ClickRow(uint8_t macLast) {
    const QRect row = Form().TntListView1->visualItemRect(RowOf(macLast));
    // Ten pixels into column 1, at the row's vertical middle.
    ClickList({Form().TntListView1->columnViewportPosition(1) + 10, row.center().y()});
}

void CameraFixture::ClickCheckBox(uint8_t macLast) {
    const QRect row = Form().TntListView1->visualItemRect(RowOf(macLast));
    // Four pixels from the row's left edge, in column 0 where the check box is.
    ClickList({row.left() + 4, row.center().y()});
}

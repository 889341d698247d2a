#include "tests/app/CameraFixture.h"

#include <QPushButton>
#include <QTest>

void CameraFixture::SetUp() {
    WindowFixture::SetUp();
    CreateForms();
}

CameraFixture::SimCamera& CameraFixture::AddCamera(uint16_t model, const std::string& address, uint8_t macLast,
                                                   const std::function<void(Profile&)>& change) {
    Profile profile = Profile::For(model);
    profile.address = address;
    profile.mac = {0x02, 0x00, 0x00, 0x00, 0x00, macLast};
    if (change) change(profile);
    return sim_.Add(profile);
}

void CameraFixture::ClickFindCameras() {
    Form().EditTimeout->setText("100");
    QTest::mouseClick(Form().TntButton4, Qt::LeftButton);
}

QStringList CameraFixture::Rows() const {
    QStringList rows;
    const QTreeWidget& list = *TntForm1->TntListView1;
    for (int r = 0; r < list.topLevelItemCount(); ++r) {
        const QTreeWidgetItem* item = list.topLevelItem(r);
        QStringList cells;
        for (int c = 0; c < list.columnCount(); ++c) cells << item->text(c);
        rows << QString(item->checkState(0) == Qt::Checked ? "[x] " : "") + cells.join(' ');
    }
    return rows;
}

void CameraFixture::Tick(std::initializer_list<uint8_t> macLasts) {
    for (TTntForm1::Camera& camera : Form().Cameras.All()) {
        const uint8_t last = camera.Mac()[5];
        const bool tick = std::find(macLasts.begin(), macLasts.end(), last) != macLasts.end();
        if (camera.Item != nullptr) camera.Item->setCheckState(0, tick ? Qt::Checked : Qt::Unchecked);
    }
}

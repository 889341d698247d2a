// The windows beside simulated cameras on loopback addresses of the test's namespace.
#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <string>

#include "tests/app/WindowFixture.h"
#include "tests/camsim/Simulator.h"

class QTreeWidgetItem;

class CameraFixture : public WindowFixture {
protected:
    using Profile = tessaru::camsim::Profile;
    using SimCamera = tessaru::camsim::Camera;
    using Fault = tessaru::camsim::Fault;

    void SetUp() override;

    // A camera of the model at the address; its MAC ends in macLast (02-00-00-00-00-xx).
    SimCamera& AddCamera(uint16_t model, const std::string& address, uint8_t macLast,
                         const std::function<void(Profile&)>& change = {});
    // A fault on the request-th request (0: every one) whose file name begins with `file`, or on the discovery
    // requests.
    static Fault FaultOn(Fault::Action action, int request, const std::string& file = "", bool discovery = false);
    // The camera answers no discovery request: it is reached only by its typed address.
    static void HideFromSearch(SimCamera& camera);
    // Identification failures end after `ms` instead of the program's second.
    void ShortenClientTimeouts(unsigned ms);
    // "Find Cameras" clicked once as a user does, with a short discovery time-out: for tests of the search itself.
    void ClickFindCameras();
    // "Find Cameras" until the list shows this many rows, searched again with longer discovery time-outs while it
    // does not: a test that ticks rows must not fall back on an add by typed address because a reply came late.
    ::testing::AssertionResult ListCameras(int rows);
    // Button5 clicked: the camera at the address in the IP boxes joins the list.
    void ClickButton5();
    // The address written into the IP boxes (the focus may move into them, which unticks every row), then Button5.
    void ClickAddByAddress(const QString& dotted);
    // How many requests the camera received whose file name begins with the prefix.
    static int Requests(const SimCamera& camera, const std::string& prefix);
    // The list as shown: one "Mac Ip Model Version Proc Net Result" line per row, ticked rows marked "[x]".
    QStringList Rows() const;
    // Ticks the rows of these MAC endings, unticks the others.
    void Tick(std::initializer_list<uint8_t> macLasts);
    // The listed camera whose MAC ends in macLast; null when there is none.
    TTntForm1::Camera* CameraOf(uint8_t macLast);
    // The last job's result of the camera whose MAC ends in macLast.
    QString Result(uint8_t macLast);
    // The row of the camera whose MAC ends in macLast; null when it is not listed.
    QTreeWidgetItem* RowOf(uint8_t macLast);
    void ClickList(const QPoint& point);
    // A plain click on the row's "Ip" cell: it selects the row.
    void ClickRow(uint8_t macLast);
    // A click on the row's check box: it toggles the mark alone.
    void ClickCheckBox(uint8_t macLast);

    tessaru::camsim::Simulator sim_;
};

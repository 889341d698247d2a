// The windows beside simulated cameras on loopback addresses of the test's namespace.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <string>

#include "tests/app/WindowFixture.h"
#include "tests/camsim/Simulator.h"

class CameraFixture : public WindowFixture {
protected:
    using Profile = tessaru::camsim::Profile;
    using SimCamera = tessaru::camsim::Camera;

    void SetUp() override;

    // A camera of the model at the address; its MAC ends in macLast (02-00-00-00-00-xx).
    SimCamera& AddCamera(uint16_t model, const std::string& address, uint8_t macLast,
                         const std::function<void(Profile&)>& change = {});
    // "Find Cameras" clicked as a user does, with a short discovery time-out.
    void ClickFindCameras();
    // The list as shown: one "Mac Ip Model Version Proc Net Result" line per row, ticked rows marked "[x]".
    QStringList Rows() const;
    // Ticks the rows of these MAC endings, unticks the others.
    void Tick(std::initializer_list<uint8_t> macLasts);

    tessaru::camsim::Simulator sim_;
};

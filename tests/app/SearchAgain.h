// "Find Cameras" clicked as a user does; searched again with longer discovery time-outs while the list is not yet
// what a test needs, since a loaded machine can hold a simulated camera's reply past a short time-out.
#pragma once

#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QTest>

#include "app/Unit1.h"

constexpr int kFirstDiscoveryMs = 100;
constexpr int kLastDiscoveryMs = 1600;  // five searches at most, about 3 s of discovery in all

inline void ClickFindCameras(TTntForm1& form, int discoveryMs = kFirstDiscoveryMs) {
    form.EditTimeout->setText(QString::number(discoveryMs));
    QTest::mouseClick(form.TntButton4, Qt::LeftButton);
}

// True once a search made `listed` true; false when the last one did not either.
template <class Listed>
bool SearchUntil(TTntForm1& form, Listed&& listed) {
    for (int discoveryMs = kFirstDiscoveryMs; discoveryMs <= kLastDiscoveryMs; discoveryMs *= 2) {
        ClickFindCameras(form, discoveryMs);
        if (listed()) return true;
    }
    return false;
}

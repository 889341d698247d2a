/*
 * Builds the fixed-size "Version" dialog with two centred labels stacked top to bottom: a caption
 * and a bold value. FormCreate, called once after construction, replaces the placeholder value
 * with the main window's version parts joined by dots. showEvent recentres the dialog over the
 * main window each time it appears.
 */
#include "app/FormVersionUnit.h"

#include <QLabel>
#include <QShowEvent>
#include <QStringList>

#include "app/Forms.h"
#include "app/Unit1.h"

namespace {

constexpr int kWidth = 276;
constexpr int kHeight = 153;

QLabel* MakeLabel(QWidget* parent, const char* name, const char* text, int top, int height) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);  // the version block's texts are the executable's bytes, no markup
    // Each label spans the full width; the caption covers 0 to 57 and the value 57 to 97.
    label->setGeometry(0, top, kWidth, height);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    return label;
}

}  // namespace

TFormVersion::TFormVersion()
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint) {
    setObjectName("FormVersion");
    setWindowTitle("Version");
    setFont(QFont("MS Sans Serif", 8));
    setFixedSize(kWidth, kHeight);
    TntLabel1 = MakeLabel(this, "TntLabel1", "Version", 0, 57);
    Label1 = MakeLabel(this, "Label1", "Version Value", 57, 40);
    QFont bold("MS Sans Serif");
    bold.setPixelSize(16);
    bold.setBold(true);
    Label1->setFont(bold);
}

void TFormVersion::FormCreate() {
    QStringList parts;
    for (unsigned char part : TntForm1->GetVersionInfo().Version()) parts << QString::number(part);
    if (!parts.isEmpty()) Label1->setText(parts.join('.'));
}

void TFormVersion::showEvent(QShowEvent* event) {
    // Centred on the main window each time it is shown.
    if (TntForm1 != nullptr) move(TntForm1->geometry().center() - rect().center());
    QDialog::showEvent(event);
}

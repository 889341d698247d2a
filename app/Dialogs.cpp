/*
 * Implements the modal seam with Qt widgets and keeps one process-wide pointer to a replacement.
 * CurrentDialogs returns the replacement set by the innermost ScopedDialogs, or else a static
 * QtDialogs. OpenFileDialog::Execute hands its settings to whichever is current. Message buttons
 * are bit flags mapped onto Qt standard buttons and back. The pipe-separated filter is turned into
 * Qt name filters.
 */
#include "app/Dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

namespace {

QMessageBox::Icon ToQt(Dialogs::Icon icon) {
    switch (icon) {
        case Dialogs::Icon::Information:
            return QMessageBox::Information;
        case Dialogs::Icon::Question:
            return QMessageBox::Question;
        case Dialogs::Icon::Warning:
            return QMessageBox::Warning;
        case Dialogs::Icon::Error:
            return QMessageBox::Critical;
    }
    // Reached only for a value outside the enumeration.
    return QMessageBox::NoIcon;
}

// "Name (*.a)|*.a|All (*.*)|*.*" pairs description and pattern; Qt wants one "Name (*.a)" entry each, and takes the
// patterns from its last parentheses: a description that shows its pattern already is taken as it stands.
QStringList QtFilters(const QString& filter) {
    const QStringList parts = filter.split('|');
    QStringList filters;
    // Parts are read in pairs, and an odd trailing part is dropped. "Firmware files
    // (*.txt)|*.txt|All files (*.*)|*.*" gives two entries unchanged, since each description
    // already ends with its pattern; "Text|*.txt" gives "Text (*.txt)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString shown = "(" + parts[i + 1] + ")";
        filters << (parts[i].endsWith(shown) ? parts[i] : parts[i] + " " + shown);
    }
    return filters;
}

Dialogs* current = nullptr;

}  // namespace

int QtDialogs::Ask(const Message& message) {
    QMessageBox box(ToQt(message.icon), message.title, message.text, QMessageBox::NoButton, message.owner);
    box.setTextFormat(Qt::PlainText);  // an error's text can hold a path or a camera's words: "<" in them is no markup
    if (message.buttons & Ok) box.addButton(QMessageBox::Ok);
    if (message.buttons & Yes) box.addButton(QMessageBox::Yes);
    if (message.buttons & No) box.addButton(QMessageBox::No);
    switch (box.exec()) {
        case QMessageBox::Yes:
            return Yes;
        case QMessageBox::No:
            return No;
        // Any other result, such as closing the box without a button, is reported as Ok.
        default:
            return Ok;
    }
}

std::optional<QString> QtDialogs::ChooseFile(const OpenFile& request) {
    QFileDialog dialog(request.owner, QString(), request.initialFolder);
    dialog.setFileMode(QFileDialog::ExistingFile);
    const QStringList filters = QtFilters(request.filter);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        // filterIndex counts from 1; an index outside the list falls back to the first filter.
        dialog.selectNameFilter(filters.value(request.filterIndex - 1, filters.first()));
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().first();
}

void QtDialogs::ShowModal(QDialog& window) { window.exec(); }

void QtDialogs::CloseModalBoxes() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QDialog*>(window);
        // reject() is the cancel of a dialog, so each caller's exec returns as though cancelled.
        if (box != nullptr && box->isVisible() && box->isModal()) box->reject();
    }
}

Dialogs& CurrentDialogs() {
    static QtDialogs real;
    return current ? *current : real;
}

// Scopes nest: each restores the pointer it found, so they must end in reverse order of creation.
ScopedDialogs::ScopedDialogs(Dialogs& replacement) : previous_(current) { current = &replacement; }

ScopedDialogs::~ScopedDialogs() { current = previous_; }

std::optional<QString> OpenFileDialog::Execute(QWidget* owner) const {
    return CurrentDialogs().ChooseFile({owner, Filter, FilterIndex, InitialDir});
}

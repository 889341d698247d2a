// The one seam for everything modal: message boxes, the open-file dialog and modal windows; tests script it.
#pragma once

#include <QString>
#include <optional>

class QDialog;
class QWidget;

class Dialogs {
public:
    enum class Icon { Information, Question, Warning, Error };
    enum Button : int { Ok = 1, Yes = 2, No = 4 };

    struct Message {
        QWidget* owner = nullptr;  // none: a box without owner window
        QString title;
        QString text;
        Icon icon = Icon::Information;
        int buttons = Ok;
    };

    struct OpenFile {
        QWidget* owner = nullptr;
        QString filter;  // "Text (*.txt)|*.txt|All files (*.*)|*.*"
        int filterIndex = 1;
        QString initialFolder;
    };

    virtual ~Dialogs() = default;
    // Shows the box modally; the button that closed it.
    virtual int Ask(const Message& message) = 0;
    // The chosen file's full path; none when the user cancelled.
    virtual std::optional<QString> ChooseFile(const OpenFile& request) = 0;
    virtual void ShowModal(QDialog& window) = 0;
    // Closes every open modal box as its cancel would; each caller then sees its box end.
    virtual void CloseModalBoxes() = 0;
};

// The real dialogs of the window system.
class QtDialogs : public Dialogs {
public:
    int Ask(const Message& message) override;
    std::optional<QString> ChooseFile(const OpenFile& request) override;
    void ShowModal(QDialog& window) override;
    void CloseModalBoxes() override;
};

// The dialogs every window uses; the real ones unless a ScopedDialogs replaces them.
Dialogs& CurrentDialogs();

class ScopedDialogs {
public:
    explicit ScopedDialogs(Dialogs& replacement);
    ~ScopedDialogs();
    ScopedDialogs(const ScopedDialogs&) = delete;
    ScopedDialogs& operator=(const ScopedDialogs&) = delete;

private:
    Dialogs* previous_;
};

// The open-file dialog's settings as the jobs leave them between choices.
class OpenFileDialog {
public:
    QString Filter;
    int FilterIndex = 1;
    QString InitialDir;

    // The chosen path, or none when cancelled.
    std::optional<QString> Execute(QWidget* owner) const;
};

// Dialogs answered from a script: every request is recorded, answers are taken in order.
#pragma once

#include <QDialog>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "app/Dialogs.h"

class ScriptedDialogs : public Dialogs {
public:
    int Ask(const Message& message) override {
        messages.push_back(message);
        if (onAsk) onAsk(message);
        if (answers.empty()) return message.buttons & Ok ? Ok : No;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }

    std::optional<QString> ChooseFile(const OpenFile& request) override {
        fileRequests.push_back(request);
        if (files.empty() || files.front().isEmpty()) {
            if (!files.empty()) files.pop_front();
            return std::nullopt;
        }
        const QString file = files.front();
        files.pop_front();
        return file;
    }

    void ShowModal(QDialog& window) override {
        shown.push_back(&window);
        if (onModal) onModal(window);
    }

    void CloseModalBoxes() override { ++closeRequests; }

    std::vector<Message> messages;
    std::deque<int> answers;  // none left: Ok, or No where there is no Ok
    std::function<void(const Message&)> onAsk;
    std::vector<OpenFile> fileRequests;
    std::deque<QString> files;  // an empty path, or none left: cancelled
    std::vector<QDialog*> shown;
    std::function<void(QDialog&)> onModal;
    int closeRequests = 0;  // nothing is open to close: the requests are counted
};

#pragma once

#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AlertPanel.h"
#include "app/FilePanels.h"
#include "shell/NetworkControl.h"

namespace pelomar::test {

// Answers alerts from a script, in order; when the script runs out it presses the last
// button (the cancelling one). Records every alert it was shown.
class ScriptedAlerts final : public AlertPanel {
public:
    struct Answer {
        std::string button;  // the title to press
        std::string text;    // what the text field then holds
    };

    void answer(std::string button, std::string text = {}) { script.push_back({std::move(button), std::move(text)}); }

    std::size_t runModal(const Alert& alert) override { return press(alert).button; }
    TextPromptAnswer runModal(const Alert& alert, const TextField& field) override {
        fields.push_back(field);
        TextPromptAnswer answer = press(alert);
        if (!scriptedText_) answer.text = field.text;
        return answer;
    }

    std::vector<std::string> titles() const {
        std::vector<std::string> result;
        for (const Alert& alert : shown) result.push_back(alert.title);
        return result;
    }

    std::deque<Answer> script;
    std::vector<Alert> shown;
    std::vector<TextField> fields;

private:
    TextPromptAnswer press(const Alert& alert) {
        shown.push_back(alert);
        scriptedText_ = false;
        const std::size_t last = alert.buttons.empty() ? 0 : alert.buttons.size() - 1;
        if (script.empty()) return {last, {}};
        Answer next = script.front();
        script.pop_front();
        scriptedText_ = true;
        for (std::size_t i = 0; i < alert.buttons.size(); ++i) {
            if (alert.buttons[i] == next.button) return {i, next.text};
        }
        return {last, next.text};
    }
    bool scriptedText_ = false;
};

// Answers panels from a script of locations (none: cancelled); records every request.
class ScriptedPanels final : public FilePanels {
public:
    std::optional<std::filesystem::path> run(const PanelRequest& request) override {
        requests.push_back(request);
        if (script.empty()) return std::nullopt;
        auto next = script.front();
        script.pop_front();
        return next;
    }
    std::deque<std::optional<std::filesystem::path>> script;
    std::vector<PanelRequest> requests;
};

class RecordingDocumentOpener final : public DocumentOpener {
public:
    bool openInTextEditor(const std::filesystem::path& file) override {
        editorOpens.push_back(file);
        return hasTextEditor;
    }
    bool openWithDefaultApplication(const std::filesystem::path& file) override {
        defaultOpens.push_back(file);
        return true;
    }
    bool hasTextEditor = false;
    std::vector<std::filesystem::path> editorOpens;
    std::vector<std::filesystem::path> defaultOpens;
};

// The network runtime as the shell sees it: flags a test sets, and a record of what it was
// asked to do. Nothing completes by itself.
class RecordingNetwork final : public NetworkControl, public BackupLink {
public:
    struct Stop {
        CompletionAction completion;
        bool serviceFlag;
        bool forOpenShow;
        friend bool operator==(const Stop&, const Stop&) = default;
    };

    bool networkStarted() override { return started; }
    bool loadingVisible() override { return loading; }
    void setLoadingVisible(bool visible) override { loading = visible; }
    bool debugLogging() override { return debug; }
    void setDebugLogging(bool on) override { debug = on; }
    bool converting() override { return output; }
    void setDelegate(std::weak_ptr<NetworkDelegate> value) override { delegate_ = std::move(value); }
    std::shared_ptr<NetworkDelegate> delegate() override { return delegate_.lock(); }

    void startNetworking() override {
        started = true;
        ++networkStarts;
    }
    void startOutput() override { output = true; }
    void stopNetworking(CompletionAction completion, bool serviceFlag) override {
        output = false;
        stops.push_back({completion, serviceFlag, false});
    }
    void setOpenSettings(std::shared_ptr<Settings> show) override {
        heldShow = std::move(show);
        ++openSettingsCalls;
    }
    void stopForOpenShow(CompletionAction completion, std::shared_ptr<Settings>) override {
        output = false;
        stops.push_back({completion, true, true});
    }

    RunningMode runningMode() override { return mode; }
    void sendShow(Settings& show) override { sent.push_back(&show); }

    bool started = true;
    bool loading = false;
    bool debug = false;
    bool output = false;
    int networkStarts = 0;
    int openSettingsCalls = 0;
    std::shared_ptr<Settings> heldShow;
    std::vector<Stop> stops;
    RunningMode mode = RunningMode::single;
    std::vector<Settings*> sent;

private:
    std::weak_ptr<NetworkDelegate> delegate_;
};

}  // namespace pelomar::test

#pragma once

// Application services for tests: records events and progress calls, answers
// questions from a script (Cancel when the script is empty), serves settings
// from a map. Safe to call from any thread; it notes the thread of every
// question and progress call, so tests can check which thread the core used.

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "network/app_services.h"
#include "network/ui_interfaces.h"

class CpDaliDeviceEngine;

class FakeDeviceManager : public IUIDeviceManager {
public:
    void RemoveDevice(int shortAddress) override;
    std::vector<int> Removed() const;

private:
    mutable std::mutex mutex_;
    std::vector<int> removed_;
};

class FakeConfigurationContainer : public IConfigurationContainer {
public:
    // Binds the container to an engine the way the property window does.
    void Bind(CpDaliDeviceEngine* engine);
    void Close() override;
    int CloseCount() const { return closeCount_; }

private:
    CpDaliDeviceEngine* engine_ = nullptr;
    int closeCount_ = 0;
};

class FakeAppServices : public NullAppServices {
public:
    struct Question {
        std::string text;
        std::string caption;
        PromptButtons buttons;
        PromptIcon icon;
        std::thread::id thread;  // where it was asked
    };

    // Installs itself with SetApp for its lifetime.
    FakeAppServices();
    ~FakeAppServices() override;

    void ScriptAnswer(PromptChoice choice);
    void SetSetting(int index, uint32_t value);
    std::vector<Question> Questions() const;
    // Progress calls as text, e.g. "Begin 1", "Range 1 0 10 10 caption".
    std::vector<std::string> ProgressLog() const;
    // The thread of each ProgressLog entry.
    std::vector<std::thread::id> ProgressThreads() const;
    std::vector<std::pair<int, int32_t>> SystemEvents() const;
    FakeDeviceManager& DeviceManager() { return deviceManager_; }

    std::string GetAppName() override { return "CorvalaQuorell"; }
    bool BeginProgress(int bar) override;
    void SetProgressRange(int bar, int lower, int upper, int steps, const std::string& caption) override;
    void StepProgress(int bar, int steps) override;
    void SetProgressText(int bar, const std::string& text) override;
    void CompleteProgress(int bar) override;
    void EndProgress(int bar) override;
    void OnSystemEvent(int code, int32_t param) override;
    void ShowOnlineStatus(bool online) override;
    bool IsOnline() override;
    PromptChoice AskUser(const std::string& text, const std::string& caption, PromptButtons buttons,
                         PromptIcon icon) override;
    bool GetDword(uint32_t& value, int index) override;
    IUIDeviceManager* GetDeviceWindowManager() override { return &deviceManager_; }
    int GetUserSceneCount() override { return userSceneCount; }
    int userSceneCount = kAllScenes;
    // Null unless a test wires its network in (the firmware's RESET looks it up).
    CDaliSubnet* GetNetwork() override { return network; }
    CDaliSubnet* network = nullptr;

private:
    void Log(std::string entry);

    mutable std::mutex mutex_;
    std::deque<PromptChoice> answers_;
    std::vector<Question> questions_;
    std::map<int, uint32_t> settings_;
    std::vector<std::string> progress_;
    std::vector<std::thread::id> progressThreads_;
    std::vector<std::pair<int, int32_t>> events_;
    bool online_ = false;
    FakeDeviceManager deviceManager_;
};

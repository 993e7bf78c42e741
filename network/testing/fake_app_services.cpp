/*
 * Keeps test scripts and recordings behind a mutex: calls from the core append to lists or consume
 * scripted values, and the test reads copies back. Progress calls go through Log, which pairs each
 * text line with the calling thread. The device manager has a mutex of its own; the configuration
 * container has none, so it must be used from one thread at a time.
 */
#include "network/testing/fake_app_services.h"

#include "network/engine.h"

void FakeDeviceManager::RemoveDevice(int shortAddress) {
    std::lock_guard lock(mutex_);
    removed_.push_back(shortAddress);
}

std::vector<int> FakeDeviceManager::Removed() const {
    std::lock_guard lock(mutex_);
    return removed_;
}

void FakeConfigurationContainer::Bind(CpDaliDeviceEngine* engine) {
    engine_ = engine;
    // A null engine is just stored, with nothing to register.
    if (engine_) engine_->SetConfigurationContainer(this);
}

void FakeConfigurationContainer::Close() {
    ++closeCount_;
    // The engine is told to drop this container before the pointer is cleared; a second Close only
    // raises the count.
    if (engine_) engine_->SetConfigurationContainer(nullptr);
    engine_ = nullptr;
}

FakeAppServices::FakeAppServices() { SetApp(this); }

FakeAppServices::~FakeAppServices() {
    // Another instance may have been installed since; it must stay in place when this one goes.
    if (&GetApp() == this) SetApp(nullptr);
}

void FakeAppServices::ScriptAnswer(PromptChoice choice) {
    std::lock_guard lock(mutex_);
    answers_.push_back(choice);
}

void FakeAppServices::SetSetting(int index, uint32_t value) {
    std::lock_guard lock(mutex_);
    settings_[index] = value;
}

std::vector<FakeAppServices::Question> FakeAppServices::Questions() const {
    std::lock_guard lock(mutex_);
    return questions_;
}

std::vector<std::string> FakeAppServices::ProgressLog() const {
    std::lock_guard lock(mutex_);
    return progress_;
}

std::vector<std::thread::id> FakeAppServices::ProgressThreads() const {
    std::lock_guard lock(mutex_);
    return progressThreads_;
}

std::vector<std::pair<int, int32_t>> FakeAppServices::SystemEvents() const {
    std::lock_guard lock(mutex_);
    return events_;
}

void FakeAppServices::Log(std::string entry) {
    // Takes the mutex itself, so callers must not hold it. Both lists grow under one lock, which
    // keeps entry n of each describing the same call.
    std::lock_guard lock(mutex_);
    progress_.push_back(std::move(entry));
    progressThreads_.push_back(std::this_thread::get_id());
}

bool FakeAppServices::BeginProgress(int bar) {
    Log("Begin " + std::to_string(bar));
    return true;
}

void FakeAppServices::SetProgressRange(int bar, int lower, int upper, int steps, const std::string& caption) {
    Log("Range " + std::to_string(bar) + " " + std::to_string(lower) + " " + std::to_string(upper) + " " +
        std::to_string(steps) + " " + caption);
}

void FakeAppServices::StepProgress(int bar, int steps) {
    Log("Step " + std::to_string(bar) + " " + std::to_string(steps));
}

void FakeAppServices::SetProgressText(int bar, const std::string& text) {
    Log("Text " + std::to_string(bar) + " " + text);
}

void FakeAppServices::CompleteProgress(int bar) { Log("Complete " + std::to_string(bar)); }

void FakeAppServices::EndProgress(int bar) { Log("End " + std::to_string(bar)); }

void FakeAppServices::OnSystemEvent(int code, int32_t param) {
    std::lock_guard lock(mutex_);
    events_.emplace_back(code, param);
}

void FakeAppServices::ShowOnlineStatus(bool online) {
    std::lock_guard lock(mutex_);
    online_ = online;
}

bool FakeAppServices::IsOnline() {
    std::lock_guard lock(mutex_);
    return online_;
}

PromptChoice FakeAppServices::AskUser(const std::string& text, const std::string& caption,
                                      PromptButtons buttons, PromptIcon icon) {
    std::lock_guard lock(mutex_);
    // Recorded before the script is consulted, so a question that falls back to Cancel is listed
    // too.
    questions_.push_back(Question{text, caption, buttons, icon, std::this_thread::get_id()});
    if (answers_.empty()) return PromptChoice::Cancel;
    const PromptChoice choice = answers_.front();
    answers_.pop_front();
    return choice;
}

bool FakeAppServices::GetDword(uint32_t& value, int index) {
    std::lock_guard lock(mutex_);
    const auto found = settings_.find(index);
    // An index that was not set leaves value untouched, so a preset default survives.
    if (found == settings_.end()) return false;
    value = found->second;
    return true;
}

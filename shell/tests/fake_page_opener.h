#pragma once

// A desktop handler for the help tests: records the pages it was asked for,
// answers whether it started, and keeps the failure call for the test to make.

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "shell/services/help_service.h"

namespace shell::testing {

struct PageOpenerLog {
    std::vector<std::filesystem::path> opened;
    std::function<void()> failLater;
    bool starts = true;
};

class FakePageOpener : public IPageOpener {
public:
    explicit FakePageOpener(std::shared_ptr<PageOpenerLog> log) : log_(std::move(log)) {}
    bool Open(const std::filesystem::path& page, std::function<void()> failed) override {
        if (!log_->starts) return false;
        log_->opened.push_back(page);
        log_->failLater = std::move(failed);
        return true;
    }

private:
    std::shared_ptr<PageOpenerLog> log_;
};

// Installs a fake handler on the service; the returned log is the test's.
inline std::shared_ptr<PageOpenerLog> FakeOpenerOn(CHelpService& help) {
    auto log = std::make_shared<PageOpenerLog>();
    help.SetOpener(std::make_unique<FakePageOpener>(log));
    return log;
}

}  // namespace shell::testing

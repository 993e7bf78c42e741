#pragma once
// The process-wide state behind Registry and RegKey: the two hives, their
// files, the installation switch and the one lock that guards all of it
// (every KeyNode included). Internal to platform/registry.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/registry/reg_file.h"
#include "platform/registry/reg_tree.h"
#include "platform/registry/reg_types.h"

namespace platform::registry_detail {

struct Hive {
    enum class State { Unloaded, Ready, Broken };

    explicit Hive(HiveKind k) : kind(k) {}

    const HiveKind kind;
    State state = State::Unloaded;
    std::string path;               // fixed when the hive is loaded
    LSTATUS error = ERROR_SUCCESS;  // why a Broken hive is not used
    std::string message;
    std::shared_ptr<KeyNode> root;  // set while Ready
    bool dirty = false;             // changed since the last successful save
    LSTATUS lastSave = ERROR_SUCCESS;
};

class Store {
public:
    // Never destroyed, so keys held by static objects stay safe at exit.
    static Store& Get();

    // Holds the lock; reports queued meanwhile go to the log after it is
    // released, so a log sink may use the registry.
    class Lock {
    public:
        explicit Lock(Store& s) : store_(s), lock_(s.mutex_) {}
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        Store& store_;
        std::unique_lock<std::mutex> lock_;
    };

    // The rest: callers hold the Lock.
    Hive& HiveOf(RootKey root) { return root == RootKey::CurrentUser ? user_ : machine_; }
    bool Writable(const Hive& hive) const { return hive.kind == HiveKind::User || installation_; }
    // Loads the hive on first use. ERROR_SUCCESS when it is Ready, else its error.
    LSTATUS Ensure(Hive& hive);
    // Saves a changed hive. ERROR_SUCCESS, or why the file could not be written
    // (the change stays in memory and the next save tries again).
    LSTATUS Commit(Hive& hive);
    void Reload();
    void SetInstallation(bool on) { installation_ = on; }
    bool Installation() const { return installation_; }
    void Report(std::string message) { pending_.push_back(std::move(message)); }

private:
    Store() = default;

    std::mutex mutex_;
    Hive user_{HiveKind::User};
    Hive machine_{HiveKind::Machine};
    bool installation_ = false;
    std::vector<std::string> pending_;
};

}  // namespace platform::registry_detail

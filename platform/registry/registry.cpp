#include "platform/registry/registry.h"

#include <cerrno>
#include <cstring>

#include "platform/log/log.h"
#include "platform/registry/reg_io.h"
#include "platform/registry/reg_store.h"

namespace platform {
namespace registry_detail {
namespace {

constexpr Logger kLog("registry");

const char* HiveName(const Hive& hive) { return hive.kind == HiveKind::User ? "user" : "machine"; }

std::shared_ptr<KeyNode> NewRoot(Hive& hive) {
    auto root = std::make_shared<KeyNode>();
    root->hive = &hive;
    return root;
}

LSTATUS SaveErrorCode(int err) {
    switch (err) {
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    default: return ERROR_REGISTRY_IO_FAILED;
    }
}

}  // namespace

Store& Store::Get() {
    static Store* store = new Store();  // deliberately never destroyed
    return *store;
}

Store::Lock::~Lock() {
    if (store_.pending_.empty()) return;
    std::vector<std::string> reports;
    reports.swap(store_.pending_);
    lock_.unlock();
    for (const std::string& r : reports) kLog.Warning(r);
}

LSTATUS Store::Ensure(Hive& hive) {
    if (hive.state == Hive::State::Ready) return ERROR_SUCCESS;
    if (hive.state == Hive::State::Broken) return hive.error;

    hive.path = hive.kind == HiveKind::User ? UserHivePath() : MachineHivePath();
    hive.dirty = false;
    hive.lastSave = ERROR_SUCCESS;
    auto root = NewRoot(hive);
    std::vector<std::uint8_t> bytes;
    const int err = ReadWholeFile(hive.path, bytes);
    std::string problem;
    if (err == ENOENT) {
        // no file yet: an empty hive
    } else if (err != 0) {
        hive.error = ERROR_REGISTRY_IO_FAILED;
        problem = std::string("it cannot be read: ") + std::strerror(err);
    } else if (!bytes.empty()) {
        ParseError pe;
        if (!ParseHiveText(bytes, hive.kind, *root, pe)) {
            hive.error = ERROR_REGISTRY_CORRUPT;
            problem = (pe.line > 0 ? "line " + std::to_string(pe.line) + ": " : std::string()) + pe.message;
        }
    }
    if (!problem.empty()) {
        root->MarkDeleted();
        hive.state = Hive::State::Broken;
        hive.message = problem;
        Report(std::string("the ") + HiveName(hive) + " hive \"" + hive.path + "\" is not used: " + problem +
               ". The file is left as it is; settings kept in it are unavailable until it is repaired.");
        return hive.error;
    }
    hive.error = ERROR_SUCCESS;
    hive.message.clear();
    hive.root = std::move(root);
    hive.state = Hive::State::Ready;
    return ERROR_SUCCESS;
}

LSTATUS Store::Commit(Hive& hive) {
    if (hive.state != Hive::State::Ready) return hive.error;
    if (!hive.dirty) return ERROR_SUCCESS;
    const int err = WriteFileAtomically(hive.path, FormatHiveText(*hive.root, hive.kind));
    const LSTATUS rc = err == 0 ? ERROR_SUCCESS : SaveErrorCode(err);
    if (rc != ERROR_SUCCESS && hive.lastSave == ERROR_SUCCESS) {
        Report(std::string("the ") + HiveName(hive) + " hive \"" + hive.path + "\" could not be saved: " +
               std::strerror(err) + ". Changes are kept for this run only until a save succeeds.");
    }
    hive.lastSave = rc;
    if (rc == ERROR_SUCCESS) hive.dirty = false;
    return rc;
}

void Store::Reload() {
    for (Hive* hive : {&user_, &machine_}) {
        if (hive->root) hive->root->MarkDeleted();
        hive->root.reset();
        hive->state = Hive::State::Unloaded;
        hive->error = ERROR_SUCCESS;
        hive->message.clear();
        hive->dirty = false;
        hive->lastSave = ERROR_SUCCESS;
    }
}

}  // namespace registry_detail

using registry_detail::Store;

Registry& Registry::Instance() {
    static Registry* registry = new Registry();  // deliberately never destroyed, as the store
    return *registry;
}

void Registry::SetInstallPrefix(const std::string& prefix) { registry_detail::SetInstallPrefix(prefix); }

void Registry::SetInstallationMode(bool enabled) {
    Store& s = Store::Get();
    Store::Lock lock(s);
    s.SetInstallation(enabled);
}

bool Registry::InstallationMode() const {
    Store& s = Store::Get();
    Store::Lock lock(s);
    return s.Installation();
}

HiveStatus Registry::Status(RootKey root) const {
    Store& s = Store::Get();
    Store::Lock lock(s);
    registry_detail::Hive& hive = s.HiveOf(root);
    HiveStatus status;
    status.code = s.Ensure(hive);
    status.path = hive.path;
    status.message = hive.message;
    status.writable = status.code == ERROR_SUCCESS && s.Writable(hive);
    status.lastSave = hive.lastSave;
    return status;
}

LSTATUS Registry::Flush(RootKey root) {
    Store& s = Store::Get();
    Store::Lock lock(s);
    registry_detail::Hive& hive = s.HiveOf(root);
    if (const LSTATUS rc = s.Ensure(hive); rc != ERROR_SUCCESS) return rc;
    return s.Commit(hive);
}

void Registry::Reload() {
    Store& s = Store::Get();
    Store::Lock lock(s);
    s.Reload();
}

}  // namespace platform

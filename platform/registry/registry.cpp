#include "platform/registry/registry.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/log/log.h"
#include "platform/registry/reg_io.h"
#include "platform/registry/reg_store.h"
#include "platform/registry/reg_unicode.h"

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

std::vector<std::string> PathOf(const KeyNode& node) {
    std::vector<std::string> path;
    for (const KeyNode* n = &node; n->parent != nullptr; n = n->parent) path.push_back(n->name);
    std::reverse(path.begin(), path.end());
    return path;
}

namespace {

// Makes mine what theirs is (theirs is used up), keeping the nodes of keys
// that are in both so that open handles stay on them; keys only in mine are
// deleted.
void Follow(KeyNode& mine, KeyNode& theirs) {
    mine.values = std::move(theirs.values);
    std::vector<std::shared_ptr<KeyNode>> children;
    children.reserve(theirs.children.size());
    std::size_t i = 0;
    for (std::shared_ptr<KeyNode>& t : theirs.children) {
        while (i < mine.children.size() && mine.children[i]->folded < t->folded)
            mine.children[i++]->MarkDeleted();
        if (i < mine.children.size() && mine.children[i]->folded == t->folded) {
            std::shared_ptr<KeyNode> m = mine.children[i++];
            m->name = t->name;
            Follow(*m, *t);
            children.push_back(std::move(m));
        } else {
            t->parent = &mine;
            children.push_back(std::move(t));
        }
    }
    while (i < mine.children.size()) mine.children[i++]->MarkDeleted();
    mine.children = std::move(children);
    theirs.children.clear();
}

void Apply(const Change& change, KeyNode& root) {
    using Kind = Change::Kind;
    const bool creates = change.kind == Kind::SetValue || change.kind == Kind::CreateKey;
    KeyNode* node = &root;
    for (const std::string& p : change.path) {
        node = creates ? node->AddChild(p).get() : node->FindChild(FoldName(p)).get();
        if (node == nullptr) return;
    }
    switch (change.kind) {
    case Kind::SetValue: node->SetValue(change.name, change.value); break;
    case Kind::DeleteValue: node->RemoveValue(FoldName(change.name)); break;
    case Kind::CreateKey: break;
    case Kind::DeleteKey:
        if (node->parent != nullptr) node->parent->RemoveChild(node);
        break;
    case Kind::ClearKey:
        while (!node->children.empty()) node->RemoveChild(node->children.back().get());
        node->values.clear();
        break;
    }
}

void CloseFile(Hive& hive) {
    if (hive.fileFd >= 0) close(hive.fileFd);
    hive.fileFd = -1;
}

}  // namespace

LSTATUS Store::Ensure(Hive& hive) {
    switch (hive.state) {
    case Hive::State::Ready: return Refresh(hive);
    case Hive::State::Broken: return hive.error;
    case Hive::State::Unloaded: return Load(hive);
    }
    return hive.error;
}

LSTATUS Store::Load(Hive& hive) {
    hive.path = hive.kind == HiveKind::User ? UserHivePath() : MachineHivePath();
    hive.unsaved.clear();
    hive.lastSave = ERROR_SUCCESS;
    HiveFile file;
    const int err = ReadHiveFile(hive.path, file);
    return TakeIn(hive, file, err);
}

LSTATUS Store::Refresh(Hive& hive) {
    FileStamp now;
    // A file that cannot even be looked at now is left as last read.
    if (StampOf(hive.path, now) != 0 || now == hive.stamp) return ERROR_SUCCESS;
    HiveFile file;
    const int err = ReadHiveFile(hive.path, file);
    return TakeIn(hive, file, err);
}

LSTATUS Store::TakeIn(Hive& hive, HiveFile& file, int err) {
    auto fresh = NewRoot(hive);
    std::string problem;
    if (err == ENOENT) {
        // no file (yet, or any more): an empty hive
    } else if (err != 0) {
        hive.error = ERROR_REGISTRY_IO_FAILED;
        problem = std::string("it cannot be read: ") + std::strerror(err);
    } else if (!file.bytes.empty()) {
        ParseError pe;
        if (!ParseHiveText(file.bytes, hive.kind, *fresh, pe)) {
            hive.error = ERROR_REGISTRY_CORRUPT;
            problem = (pe.line > 0 ? "line " + std::to_string(pe.line) + ": " : std::string()) + pe.message;
        }
    }
    if (!problem.empty()) {
        if (file.fd >= 0) close(file.fd);
        fresh->MarkDeleted();
        Forget(hive);
        hive.state = Hive::State::Broken;
        hive.message = problem;
        Report(std::string("the ") + HiveName(hive) + " hive \"" + hive.path + "\" is not used: " + problem +
               ". The file is left as it is; settings kept in it are unavailable until it is repaired.");
        return hive.error;
    }
    if (hive.root) {
        Follow(*hive.root, *fresh);
    } else {
        hive.root = std::move(fresh);
    }
    for (const Change& c : hive.unsaved) Apply(c, *hive.root);
    CloseFile(hive);
    hive.fileFd = file.fd;
    hive.stamp = file.stamp;
    hive.error = ERROR_SUCCESS;
    hive.message.clear();
    hive.state = Hive::State::Ready;
    return ERROR_SUCCESS;
}

void Store::Forget(Hive& hive) {
    if (hive.root) hive.root->MarkDeleted();
    hive.root.reset();
    hive.unsaved.clear();
    CloseFile(hive);
    hive.stamp = FileStamp();
}

Store::Edit::Edit(Store& s, Hive& hive) : store_(s), hive_(hive) {
    status_ = s.Ensure(hive);
    if (status_ != ERROR_SUCCESS) return;
    lockFd_ = AcquireHiveLock(hive.path);
    status_ = s.Ensure(hive);  // what another process saved before the lock was ours
}

Store::Edit::~Edit() { ReleaseHiveLock(hive_.path, lockFd_); }

LSTATUS Store::Edit::Commit(std::optional<Change> change) {
    Hive& hive = hive_;
    if (status_ != ERROR_SUCCESS) return status_;
    if (hive.state != Hive::State::Ready) return hive.error;
    if (change) hive.unsaved.push_back(std::move(*change));
    if (hive.unsaved.empty()) return ERROR_SUCCESS;
    const int err = WriteFileAtomically(hive.path, FormatHiveText(*hive.root, hive.kind));
    const LSTATUS rc = err == 0 ? ERROR_SUCCESS : SaveErrorCode(err);
    if (rc != ERROR_SUCCESS && hive.lastSave == ERROR_SUCCESS) {
        store_.Report(std::string("the ") + HiveName(hive) + " hive \"" + hive.path +
                      "\" could not be saved: " + std::strerror(err) +
                      ". Changes are kept for this run only until a save succeeds.");
    }
    hive.lastSave = rc;
    if (rc == ERROR_SUCCESS) {
        hive.unsaved.clear();
        // The file just written is the one the tree stands for; no other save
        // can have come between while the lock is held.
        HiveFile file;
        if (ReadHiveFile(hive.path, file, false) == 0) {
            CloseFile(hive);
            hive.fileFd = file.fd;
            hive.stamp = file.stamp;
        }
    }
    return rc;
}

void Store::Reload() {
    for (Hive* hive : {&user_, &machine_}) {
        Forget(*hive);
        hive->state = Hive::State::Unloaded;
        hive->error = ERROR_SUCCESS;
        hive->message.clear();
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
    if (hive.unsaved.empty()) return ERROR_SUCCESS;
    Store::Edit edit(s, hive);
    return edit.Commit(std::nullopt);
}

void Registry::Reload() {
    Store& s = Store::Get();
    Store::Lock lock(s);
    s.Reload();
}

}  // namespace platform

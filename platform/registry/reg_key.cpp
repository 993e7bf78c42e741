/*
 * Carries out registry operations on keys kept as trees of nodes in hives that one process-wide
 * store owns. A handle is either a predefined root, found anew at each use, or a node it shares;
 * Resolve turns either into hive, node and rights, which hold only while the store's lock is held.
 * Reads then copy their result out under that lock. Changes to values and deletions go through
 * EditKey, while Create follows the same course itself: resolve, check rights, begin an edit,
 * resolve again, describe the change, alter the tree, commit. A background thread skips the edit
 * and defers the described change to the writer.
 */
#include "platform/registry/reg_key.h"

#include <cstring>
#include <limits>

#include "platform/registry/reg_store.h"
#include "platform/registry/reg_unicode.h"

namespace platform {

using registry_detail::Change;
using registry_detail::FoldName;
using registry_detail::Hive;
using registry_detail::KeyNode;
using registry_detail::Store;

namespace {

// Asking for even one of these on a hive that is not writable makes Open and Create fail. The test
// is made after NormaliseAccess, so GENERIC_WRITE is caught through the specific rights it turns
// into.
constexpr REGSAM kWriteRights =
    KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC | WRITE_OWNER;

// Where HKEY_CLASSES_ROOT lives in the machine hive.
constexpr std::string_view kClassesPath[] = {"Software", "Classes"};

// Generic and maximum-allowed requests become the specific rights they stand for.
REGSAM NormaliseAccess(REGSAM access, bool writable) {
    // The four request bits are dropped, so a handle stores specific rights, which is what the
    // later checks test. On a read-only hive MAXIMUM_ALLOWED becomes KEY_READ and the open can
    // succeed, while GENERIC_ALL becomes KEY_ALL_ACCESS and is refused in BeginOpen.
    REGSAM out = access & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_ALL | MAXIMUM_ALLOWED);
    if (access & GENERIC_READ) out |= KEY_READ;
    if (access & GENERIC_WRITE) out |= KEY_WRITE;
    if (access & GENERIC_ALL) out |= KEY_ALL_ACCESS;
    if (access & MAXIMUM_ALLOWED) out |= writable ? KEY_ALL_ACCESS : KEY_READ;
    return out;
}

// Goes down one child per part, comparing folded names. No parts gives back the starting node
// itself; a null start or a missing child gives null, so callers need a single test for "not
// there".
std::shared_ptr<KeyNode> Walk(const std::shared_ptr<KeyNode>& from, std::span<const std::string_view> parts) {
    std::shared_ptr<KeyNode> node = from;
    for (std::string_view p : parts) {
        if (!node) break;
        node = node->FindChild(FoldName(p));
    }
    return node;
}

// Lowest byte first, whatever the machine's own order: 0x12345678 is stored as 78 56 34 12.
// QueryDword puts the bytes together in the same order.
RegValue MakeDword(std::uint32_t v) {
    RegValue out{REG_DWORD, {}};
    for (int i = 0; i < 4; ++i) out.data.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return out;
}

}  // namespace

// What a handle stands for right now; computed under the store's lock.
struct RegKey::Resolved {
    // Look at this first: on failure the fields below may still hold their defaults, and node may
    // be null.
    LSTATUS rc = ERROR_SUCCESS;
    Hive* hive = nullptr;
    // The key; null only for HKEY_CLASSES_ROOT while the machine hive has no
    // Software\Classes yet.
    std::shared_ptr<KeyNode> node;
    REGSAM access = 0;
    bool isRoot = false;  // a predefined key (cannot be deleted)
    bool writable = false;
};

// Keeps the root's identity and no node, so a reload of the hive cannot leave the handle on an old
// tree. Full access is harmless on a read-only hive, because each change also asks whether the
// hive is writable.
RegKey::RegKey(RootKey root) : open_(true), predefined_(true), root_(root), access_(KEY_ALL_ACCESS) {}

// Call with the store's lock held, and don't use the result after letting go of it. Ensure runs
// before the node is read, as it may bring the tree up to date with the file; forChange is handed
// on to it.
RegKey::Resolved RegKey::Resolve(bool forChange) const {
    Resolved r;
    if (!open_) {
        r.rc = ERROR_INVALID_HANDLE;
        return r;
    }
    Store& s = Store::Get();
    if (predefined_) {
        r.hive = &s.HiveOf(root_);
        if ((r.rc = s.Ensure(*r.hive, forChange)) != ERROR_SUCCESS) return r;
        r.node = root_ == RootKey::ClassesRoot ? Walk(r.hive->root, kClassesPath) : r.hive->root;
        r.isRoot = true;
    } else {
        // The file may have changed since: another process may have deleted the key.
        const LSTATUS hrc = s.Ensure(*node_->hive, forChange);
        // Tested before hrc, so a deleted key is reported as ERROR_KEY_DELETED even when Ensure
        // failed as well.
        if (node_->deleted) {
            r.rc = ERROR_KEY_DELETED;
            return r;
        }
        if ((r.rc = hrc) != ERROR_SUCCESS) return r;
        r.hive = node_->hive;
        r.node = node_;
    }
    r.access = access_;
    r.writable = s.Writable(*r.hive);
    return r;
}

namespace {

// A change through r needs a writable hive and the right on the handle.
LSTATUS CheckChange(bool writable, REGSAM granted, REGSAM needed) {
    // One matching bit of needed is enough, so a caller that requires several rights together
    // would have to check them one by one.
    if (!writable || (granted & needed) == 0) return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
}

// The node of HKEY_CLASSES_ROOT, created when a change needs it.
std::shared_ptr<KeyNode> ClassesNode(Hive& machine) {
    std::shared_ptr<KeyNode> node = machine.root;
    for (std::string_view p : kClassesPath) node = node->AddChild(p);
    return node;
}

}  // namespace

// The values of a key change through a writable hive and a handle with the right.
LSTATUS RegKey::MaySetValues(const Resolved& r) { return CheckChange(r.writable, r.access, KEY_SET_VALUE); }

// The common course of a change to an existing key. allowed judges the resolved handle; apply
// alters the tree and fills in change, or leaves it empty when there is nothing to record. apply
// has to find its nodes through the Resolved it is given, not through anything looked up earlier.
template <class Allowed, class Apply>
LSTATUS RegKey::EditKey(Allowed allowed, Apply apply) {
    Store::Lock lock(Store::Get());
    Resolved r = Resolve(true);
    if (r.rc != ERROR_SUCCESS) return r.rc;
    if (const LSTATUS rc = allowed(r); rc != ERROR_SUCCESS) return rc;
    if (registry_detail::t_background) {
        // Made in memory now, on the tree as the file last stood; the writer saves it.
        std::optional<Change> change;
        // If apply fails nothing is deferred, so it must make its checks before it touches the
        // tree.
        if (const LSTATUS rc = apply(r, change); rc != ERROR_SUCCESS) return rc;
        if (change) Store::Get().Defer(*r.hive, std::move(*change));
        return ERROR_SUCCESS;
    }
    Store::Edit edit(lock, *r.hive);
    if (edit.Status() != ERROR_SUCCESS) return edit.Status();
    // The edit may have reloaded the hive: the key is found again.
    if ((r = Resolve()).rc != ERROR_SUCCESS) return r.rc;
    std::optional<Change> change;
    if (const LSTATUS rc = apply(r, change); rc != ERROR_SUCCESS) return rc;
    // Reached with an empty change too, for example when a value is set to what it already holds.
    return edit.Commit(std::move(change));
}

// Open and Create under the store's lock: the parts of the subkey's path, the parent as
// resolved and the rights of the new handle; done when the handle is the predefined key itself.
struct RegKey::OpenRequest {
    std::vector<std::string_view> parts;
    Resolved parent;
    REGSAM want = 0;
    bool done = false;
};

// The first half of Open and Create. The path is split before the parent is resolved, so a
// malformed path is reported even for a closed handle. When q.done is set, result is complete and
// the caller must not walk any further.
LSTATUS RegKey::BeginOpen(const RegKey& parent, std::string_view subKey, REGSAM access, OpenRequest& q,
                          RegKey& result, bool forChange) {
    if (const LSTATUS rc = registry_detail::SplitKeyPath(subKey, q.parts); rc != ERROR_SUCCESS) return rc;
    q.parent = parent.Resolve(forChange);
    if (q.parent.rc != ERROR_SUCCESS) return q.parent.rc;
    q.want = NormaliseAccess(access, q.parent.writable);
    // The rights asked for are weighed against the hive, not against those of the parent handle: a
    // handle opened for reading can lead to one for writing if the hive is writable.
    if ((q.want & kWriteRights) && !q.parent.writable) return ERROR_ACCESS_DENIED;
    // The copy stays predefined and keeps being resolved by root. With an ordinary parent an empty
    // path goes on instead, and Walk returns the parent's own node for a second handle.
    if (q.parts.empty() && parent.predefined_) {
        result = parent;
        result.access_ = q.want;
        q.done = true;
    }
    return ERROR_SUCCESS;
}

void RegKey::OpenOn(std::shared_ptr<KeyNode> node, REGSAM access) {
    open_ = true;
    node_ = std::move(node);
    access_ = access;
}

// The new handle is built aside and assigned last, so parent may be this same object. On failure
// this handle is reset, and whatever it had open before is gone.
LSTATUS RegKey::Open(const RegKey& parent, std::string_view subKey, REGSAM access) {
    RegKey result;
    LSTATUS rc;
    {
        Store::Lock lock(Store::Get());
        // The returns inside leave just the lambda, so the assignment below runs for every
        // outcome, after the lock is released.
        rc = [&]() -> LSTATUS {
            OpenRequest q;
            if (const LSTATUS prc = BeginOpen(parent, subKey, access, q, result, false);
                prc != ERROR_SUCCESS || q.done)
                return prc;
            std::shared_ptr<KeyNode> node = Walk(q.parent.node, q.parts);
            if (!node) return ERROR_FILE_NOT_FOUND;
            result.OpenOn(std::move(node), q.want);
            return ERROR_SUCCESS;
        }();
    }
    *this = rc == ERROR_SUCCESS ? std::move(result) : RegKey();
    return rc;
}

// Opens the key if it is there, otherwise adds every missing key along the path as one change. As
// in Open, the handle is replaced at the end and reset on failure.
LSTATUS RegKey::Create(const RegKey& parent, std::string_view subKey, REGSAM access, bool* created) {
    RegKey result;
    bool isNew = false;
    LSTATUS rc;
    {
        Store& s = Store::Get();
        Store::Lock lock(s);
        rc = [&]() -> LSTATUS {
            OpenRequest q;
            if (const LSTATUS prc = BeginOpen(parent, subKey, access, q, result, true);
                prc != ERROR_SUCCESS || q.done)
                return prc;
            const std::vector<std::string_view>& parts = q.parts;
            Resolved& r = q.parent;
            std::optional<Store::Edit> edit;
            // Opening a key that is there changes nothing: no wait for the hive's lock.
            if (r.writable && !Walk(r.node, parts) && !registry_detail::t_background) {
                edit.emplace(lock, *r.hive);
                if (edit->Status() != ERROR_SUCCESS) return edit->Status();
                // r refers to q.parent, so this replaces the node found before the edit began,
                // which a reload may have made stale.
                r = parent.Resolve(true);
                if (r.rc != ERROR_SUCCESS) return r.rc;
            }
            // Walked again after the edit has begun: another process may have created the key in
            // the meantime, and then it is simply opened and created reports false.
            std::shared_ptr<KeyNode> node = Walk(r.node, parts);
            std::optional<registry_detail::Change> change;
            if (!node) {
                // The right to create is needed only when something is missing; opening an
                // existing key asks nothing of the parent handle.
                if (const LSTATUS crc = CheckChange(r.writable, r.access, KEY_CREATE_SUB_KEY);
                    crc != ERROR_SUCCESS)
                    return crc;
                std::shared_ptr<KeyNode> base = r.node ? r.node : ClassesNode(*r.hive);
                // Checked before the first part is added, so a path that is too deep leaves none
                // of its keys behind. A base of depth 2 and three parts are tested as 5.
                if (base->Depth() + parts.size() > registry_detail::kMaxKeyDepth)
                    return ERROR_INVALID_PARAMETER;
                std::vector<std::string> path = registry_detail::PathOf(*base);
                path.insert(path.end(), parts.begin(), parts.end());
                // Described before the parts are added, while the tree still shows which of them
                // exist.
                change = registry_detail::Describe(registry_detail::Change::Kind::CreateKey, *r.hive->root,
                                                   std::move(path));
                node = std::move(base);
                for (std::string_view p : parts) {
                    // One new key on the way is enough: for A\B\C with A present, made is false,
                    // true, true and isNew ends up true.
                    bool made = false;
                    node = node->AddChild(p, &made);
                    isNew = isNew || made;
                }
            }
            result.OpenOn(node, q.want);
            // A change without an edit means a background thread: a key already there yields no
            // change, and a hive that is not writable was refused above.
            if (!edit && change) s.Defer(*r.hive, std::move(*change));
            return edit ? edit->Commit(std::move(change)) : ERROR_SUCCESS;
        }();
    }
    // False on any failure, including a failed commit, and when the key was already there.
    if (created) *created = rc == ERROR_SUCCESS && isNew;
    *this = rc == ERROR_SUCCESS ? std::move(result) : RegKey();
    return rc;
}

void RegKey::Close() { *this = RegKey(); }

// All the value queries end here. The value is copied out under the lock, so callers can check and
// convert it after the lock is released.
LSTATUS RegKey::Lookup(std::string_view name, RegValue& out) const {
    if (const LSTATUS rc = registry_detail::CheckValueName(name); rc != ERROR_SUCCESS) return rc;
    Store::Lock lock(Store::Get());
    const Resolved r = Resolve();
    if (r.rc != ERROR_SUCCESS) return r.rc;
    if ((r.access & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
    // HKEY_CLASSES_ROOT without a node counts as a key without values.
    const registry_detail::NamedValue* v = r.node ? r.node->FindValue(FoldName(name)) : nullptr;
    if (v == nullptr) return ERROR_FILE_NOT_FOUND;
    out = v->value;
    return ERROR_SUCCESS;
}

LSTATUS RegKey::QueryValue(std::string_view name, RegValue& out) const { return Lookup(name, out); }

// Without size only the type is given; with size but no data, the length needed. A buffer that is
// too small gets nothing copied: for a 10-byte value and *size of 4, *size becomes 10,
// ERROR_MORE_DATA is returned and the type is already set.
LSTATUS RegKey::QueryValue(std::string_view name, std::uint32_t* type, std::uint8_t* data,
                           std::uint32_t* size) const {
    if (data != nullptr && size == nullptr) return ERROR_INVALID_PARAMETER;
    RegValue v;
    if (const LSTATUS rc = Lookup(name, v); rc != ERROR_SUCCESS) return rc;
    if (type) *type = v.type;
    if (size == nullptr) return ERROR_SUCCESS;
    const auto needed = static_cast<std::uint32_t>(v.data.size());
    if (data != nullptr && *size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    // An empty value may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (data != nullptr && needed > 0) std::memcpy(data, v.data.data(), needed);
    *size = needed;
    return ERROR_SUCCESS;
}

LSTATUS RegKey::QueryDword(std::string_view name, std::uint32_t& out) const {
    RegValue v;
    if (const LSTATUS rc = Lookup(name, v); rc != ERROR_SUCCESS) return rc;
    if (v.type != REG_DWORD) return ERROR_UNSUPPORTED_TYPE;
    if (v.data.size() != 4) return ERROR_INVALID_DATA;
    // The top byte is widened to unsigned first: as an int, 0x80 or more shifted by 24 would run
    // into the sign bit.
    out = v.data[0] | (v.data[1] << 8) | (v.data[2] << 16) | (static_cast<std::uint32_t>(v.data[3]) << 24);
    return ERROR_SUCCESS;
}

LSTATUS RegKey::QueryString(std::string_view name, std::string& out) const {
    RegValue v;
    if (const LSTATUS rc = Lookup(name, v); rc != ERROR_SUCCESS) return rc;
    if (v.type != REG_SZ && v.type != REG_EXPAND_SZ) return ERROR_UNSUPPORTED_TYPE;
    // The text ends at the first zero unit, or at the end of the data if there is none. 41 00 00
    // 00 42 00 has three units, stops at k = 1 and leaves 2 bytes, "A"; 41 00 42 has one unit and
    // no zero, so all 3 bytes are kept.
    std::size_t units = v.data.size() / 2;
    for (std::size_t k = 0; k < units; ++k) {
        if (v.data[2 * k] == 0 && v.data[2 * k + 1] == 0) {
            units = k;
            break;
        }
    }
    // An odd trailing byte is kept so the lenient decoder shows it as U+FFFD.
    const std::size_t bytes = units == v.data.size() / 2 ? v.data.size() : 2 * units;
    registry_detail::Utf16LeToUtf8(std::span(v.data).first(bytes), out, true);
    return ERROR_SUCCESS;
}

LSTATUS RegKey::QueryString(std::string_view name, char* buffer, std::uint32_t* size) const {
    if (size == nullptr) return ERROR_INVALID_PARAMETER;
    std::string text;
    if (const LSTATUS rc = QueryString(name, text); rc != ERROR_SUCCESS) return rc;
    // Leaves room for the terminator: a length of 4294967295 plus one would wrap to 0 in 32 bits.
    if (text.size() >= std::numeric_limits<std::uint32_t>::max()) return ERROR_INVALID_DATA;
    // Sizes here count UTF-8 bytes with the closing NUL, so an empty string needs 1.
    const auto needed = static_cast<std::uint32_t>(text.size() + 1);
    if (buffer != nullptr && *size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    if (buffer != nullptr) std::memcpy(buffer, text.c_str(), needed);
    *size = needed;
    return ERROR_SUCCESS;
}

LSTATUS RegKey::QueryBinary(std::string_view name, std::vector<std::uint8_t>& out) const {
    RegValue v;
    if (const LSTATUS rc = Lookup(name, v); rc != ERROR_SUCCESS) return rc;
    if (v.type != REG_BINARY) return ERROR_UNSUPPORTED_TYPE;
    out = std::move(v.data);
    return ERROR_SUCCESS;
}

// The other setters end here too. Name and size are checked before the lock is taken; the size
// must fit 32 bits, the width in which the journal stores lengths.
LSTATUS RegKey::SetValue(std::string_view name, std::uint32_t type, std::span<const std::uint8_t> data) {
    if (const LSTATUS rc = registry_detail::CheckValueName(name); rc != ERROR_SUCCESS) return rc;
    if (data.size() > std::numeric_limits<std::uint32_t>::max()) return ERROR_INVALID_PARAMETER;
    return EditKey(MaySetValues, [&](const Resolved& r, std::optional<Change>& change) -> LSTATUS {
        const std::shared_ptr<KeyNode> node = r.node ? r.node : ClassesNode(*r.hive);
        RegValue value{type, std::vector<std::uint8_t>(data.begin(), data.end())};
        const std::string folded = FoldName(name);
        const registry_detail::NamedValue* old = node->FindValue(folded);
        // Writing an equal value leaves change empty, so repeated writes of the same setting add
        // no record.
        if (old == nullptr || old->value != value) {
            // Must come before SetValue below: that replaces the old value and moves the new one
            // away.
            change = registry_detail::Describe(Change::Kind::SetValue, *r.hive->root,
                                               registry_detail::PathOf(*node), std::string(name), value);
            node->SetValue(name, std::move(value));
        }
        return ERROR_SUCCESS;
    });
}

LSTATUS RegKey::SetDword(std::string_view name, std::uint32_t value) {
    const RegValue v = MakeDword(value);
    return SetValue(name, REG_DWORD, v.data);
}

LSTATUS RegKey::SetString(std::string_view name, std::string_view text, std::uint32_t type) {
    if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_INVALID_PARAMETER;
    // QueryString stops at the first zero unit, so text after an embedded NUL would be stored but
    // never read back.
    if (text.find('\0') != std::string_view::npos) return ERROR_INVALID_PARAMETER;
    std::vector<std::uint8_t> data;
    if (!registry_detail::AppendUtf16Le(text, data)) return ERROR_NO_UNICODE_TRANSLATION;
    // One zero UTF-16 unit closes the text: "A" is stored as 41 00 00 00, an empty string as 00
    // 00.
    data.insert(data.end(), {0, 0});
    return SetValue(name, type, data);
}

LSTATUS RegKey::SetBinary(std::string_view name, std::span<const std::uint8_t> data) {
    return SetValue(name, REG_BINARY, data);
}

LSTATUS RegKey::DeleteValue(std::string_view name) {
    if (const LSTATUS rc = registry_detail::CheckValueName(name); rc != ERROR_SUCCESS) return rc;
    return EditKey(MaySetValues, [&](const Resolved& r, std::optional<Change>& change) -> LSTATUS {
        if (!r.node || !r.node->FindValue(FoldName(name))) return ERROR_FILE_NOT_FOUND;
        // Described while the value is still in the tree, since its former contents are gone after
        // RemoveValue.
        change = registry_detail::Describe(Change::Kind::DeleteValue, *r.hive->root,
                                           registry_detail::PathOf(*r.node), std::string(name));
        r.node->RemoveValue(FoldName(name));
        return ERROR_SUCCESS;
    });
}

LSTATUS RegKey::DeleteKey(std::string_view subKey) { return RemoveSubKey(subKey, false); }

LSTATUS RegKey::DeleteTree(std::string_view subKey) { return RemoveSubKey(subKey, true); }

// An empty path means the key of this handle: DeleteKey then removes the key itself, DeleteTree
// empties it but keeps it.
LSTATUS RegKey::RemoveSubKey(std::string_view subKey, bool tree) {
    std::vector<std::string_view> parts;
    if (const LSTATUS rc = registry_detail::SplitKeyPath(subKey, parts); rc != ERROR_SUCCESS) return rc;
    // Depends on the hive and the target, not on the handle's rights. A predefined key can be
    // neither deleted nor emptied, though its subkeys can.
    const auto allowed = [&](const Resolved& r) -> LSTATUS {
        if (!r.writable) return ERROR_ACCESS_DENIED;
        if (parts.empty() && r.isRoot) return ERROR_ACCESS_DENIED;
        return ERROR_SUCCESS;
    };
    return EditKey(allowed, [&](const Resolved& r, std::optional<Change>& change) -> LSTATUS {
        const std::shared_ptr<KeyNode> target = Walk(r.node, parts);
        if (!target) return ERROR_FILE_NOT_FOUND;
        // DeleteKey refuses a key that has subkeys; values alone don't stop it.
        if (!tree && !target->children.empty()) return ERROR_ACCESS_DENIED;
        // The tree of the key itself is emptied; a subkey goes with its tree.
        const bool clear = tree && parts.empty();
        // The path and the old contents have to be taken before the removal below detaches or
        // empties the target.
        change = registry_detail::Describe(clear ? Change::Kind::ClearKey : Change::Kind::DeleteKey,
                                           *r.hive->root, registry_detail::PathOf(*target));
        if (clear) {
            while (!target->children.empty()) target->RemoveChild(target->children.back().get());
            target->ClearValues();
        } else {
            // target has a parent here: a handle on a hive's root is a predefined one, which
            // allowed turned away. The local pointer keeps the node alive while its parent lets go
            // of it.
            target->parent->RemoveChild(target.get());
        }
        return ERROR_SUCCESS;
    });
}

// The index counts in the list as it stands at this call. Nothing is held between calls, so a key
// added or removed during a loop can make it skip or repeat names.
LSTATUS RegKey::EnumKey(std::uint32_t index, std::string& name) const {
    Store::Lock lock(Store::Get());
    const Resolved r = Resolve();
    if (r.rc != ERROR_SUCCESS) return r.rc;
    if ((r.access & KEY_ENUMERATE_SUB_KEYS) == 0) return ERROR_ACCESS_DENIED;
    if (!r.node || index >= r.node->children.size()) return ERROR_NO_MORE_ITEMS;
    name = r.node->children[index]->name;
    return ERROR_SUCCESS;
}

LSTATUS RegKey::EnumValue(std::uint32_t index, std::string& name, RegValue* value) const {
    Store::Lock lock(Store::Get());
    const Resolved r = Resolve();
    if (r.rc != ERROR_SUCCESS) return r.rc;
    if ((r.access & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
    if (!r.node || index >= r.node->values.size()) return ERROR_NO_MORE_ITEMS;
    name = r.node->values[index].name;
    if (value) *value = r.node->values[index].value;
    return ERROR_SUCCESS;
}

// Either pointer may be null. A missing HKEY_CLASSES_ROOT node gives zero for both counts rather
// than an error.
LSTATUS RegKey::QueryInfo(std::uint32_t* subKeys, std::uint32_t* values) const {
    Store::Lock lock(Store::Get());
    const Resolved r = Resolve();
    if (r.rc != ERROR_SUCCESS) return r.rc;
    if ((r.access & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
    if (subKeys) *subKeys = r.node ? static_cast<std::uint32_t>(r.node->children.size()) : 0;
    if (values) *values = r.node ? static_cast<std::uint32_t>(r.node->values.size()) : 0;
    return ERROR_SUCCESS;
}

LSTATUS RegKey::Flush() {
    Store& s = Store::Get();
    Store::Lock lock(s);
    const Resolved r = Resolve(true);
    if (r.rc != ERROR_SUCCESS) return r.rc;
    // With nothing unsaved no edit is begun, so such a flush does not wait for the hive's lock.
    if (r.hive->unsaved.empty()) return ERROR_SUCCESS;
    if (registry_detail::t_background) {
        s.SaveInBackground(*r.hive);  // the writer has it in hand
        return ERROR_SUCCESS;
    }
    Store::Edit edit(lock, *r.hive);
    // No change of its own is added; the commit is there for those already waiting in unsaved.
    return edit.Commit(std::nullopt);
}

}  // namespace platform

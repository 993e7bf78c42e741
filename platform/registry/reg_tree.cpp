/*
 * Checks names and splits key paths, and keeps the tree of keys with their values. Children stay
 * sorted by folded name, so lookup and insertion share one binary search. Values stay in the order
 * they were first set, while valueIndex maps each folded name to its position, so the two must
 * change together. A parent shares ownership of its children but they point back with a raw
 * pointer, which is why removal cuts that link throughout the subtree. Nothing here takes a lock.
 */
#include "platform/registry/reg_tree.h"

#include <algorithm>

#include "platform/registry/reg_unicode.h"

namespace platform::registry_detail {
namespace {

// Characters a name may not hold: they would break a line of the hive file.
bool HasLineBreakOrNul(std::string_view s) {
    // The length 3 is given because a view built from the bare literal would stop before the NUL.
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

LSTATUS CheckKeyName(std::string_view name) {
    if (name.empty()) return ERROR_BAD_PATHNAME;
    if (!IsValidUtf8(name)) return ERROR_NO_UNICODE_TRANSLATION;
    if (name.find('\\') != std::string_view::npos || HasLineBreakOrNul(name)) return ERROR_INVALID_PARAMETER;
    if (Utf16Length(name) > kMaxKeyNameLength) return ERROR_INVALID_PARAMETER;
    return ERROR_SUCCESS;
}

LSTATUS CheckValueName(std::string_view name) {
    if (!IsValidUtf8(name)) return ERROR_NO_UNICODE_TRANSLATION;
    if (HasLineBreakOrNul(name)) return ERROR_INVALID_PARAMETER;
    if (Utf16Length(name) > kMaxValueNameLength) return ERROR_INVALID_PARAMETER;
    return ERROR_SUCCESS;
}

// The parts are views into path, so its text must outlive them. On an error, parts keeps those
// accepted so far.
LSTATUS SplitKeyPath(std::string_view path, std::vector<std::string_view>& parts) {
    parts.clear();
    // Only one trailing separator is forgiven: "A\B\" gives A and B, while "A\\" still ends in an
    // empty part and fails with ERROR_BAD_PATHNAME.
    if (!path.empty() && path.back() == '\\') path.remove_suffix(1);
    if (path.empty()) return ERROR_SUCCESS;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = path.find('\\', start);
        const std::string_view part = path.substr(start, end == std::string_view::npos ? end : end - start);
        if (const LSTATUS rc = CheckKeyName(part); rc != ERROR_SUCCESS) return rc;
        parts.push_back(part);
        if (parts.size() > kMaxKeyDepth) return ERROR_INVALID_PARAMETER;
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return ERROR_SUCCESS;
}

std::size_t KeyNode::Depth() const {
    std::size_t depth = 0;
    for (const KeyNode* n = parent; n != nullptr; n = n->parent) ++depth;
    return depth;
}

namespace {
auto LowerBound(const std::vector<std::shared_ptr<KeyNode>>& children, std::string_view folded) {
    return std::lower_bound(
        children.begin(), children.end(), folded,
        [](const std::shared_ptr<KeyNode>& c, std::string_view f) { return c->folded < f; });
}
}  // namespace

// The argument must already be folded, unlike AddChild's, which is folded there.
std::shared_ptr<KeyNode> KeyNode::FindChild(std::string_view foldedName) const {
    const auto it = LowerBound(children, foldedName);
    if (it != children.end() && (*it)->folded == foldedName) return *it;
    return nullptr;
}

std::shared_ptr<KeyNode> KeyNode::AddChild(std::string_view childName, bool* created) {
    const std::string folded = FoldName(childName);
    const auto it = LowerBound(children, folded);
    if (it != children.end() && (*it)->folded == folded) {
        if (created) *created = false;
        return *it;
    }
    auto child = std::make_shared<KeyNode>();
    child->name = std::string(childName);
    child->folded = folded;
    child->parent = this;
    child->hive = hive;
    // Inserting at the lower bound keeps the order that the binary search relies on.
    children.insert(it, child);
    if (created) *created = true;
    return child;
}

void KeyNode::RemoveChild(const KeyNode* child) {
    const auto it = std::find_if(children.begin(), children.end(),
                                 [&](const std::shared_ptr<KeyNode>& c) { return c.get() == child; });
    if (it == children.end()) return;
    // The erase may drop the last other reference, so this one keeps the node alive for
    // MarkDeleted.
    const std::shared_ptr<KeyNode> keep = *it;
    children.erase(it);
    keep->MarkDeleted();
}

void KeyNode::MarkDeleted() {
    deleted = true;
    // A handle may outlive the parent, so the raw pointer must not stay behind.
    parent = nullptr;
    for (const auto& child : children) child->MarkDeleted();
    children.clear();
    ClearValues();
}

// The pointer goes into the vector, so adding or removing a value can invalidate it.
const NamedValue* KeyNode::FindValue(std::string_view foldedName) const {
    const auto it = valueIndex.find(std::string(foldedName));
    return it == valueIndex.end() ? nullptr : &values[it->second];
}

void KeyNode::SetValue(std::string_view valueName, RegValue value, long long changedNs) {
    std::string folded = FoldName(valueName);
    if (const auto it = valueIndex.find(folded); it != valueIndex.end()) {
        // The entry keeps its position and its first spelling; only data and time change.
        values[it->second].value = std::move(value);
        values[it->second].changedNs = changedNs;
        return;
    }
    // The size before the push is the new value's position. The index copies folded here, before
    // the next line moves it away.
    valueIndex.emplace(folded, values.size());
    values.push_back(NamedValue{std::string(valueName), std::move(folded), std::move(value), changedNs});
}

bool KeyNode::RemoveValue(std::string_view foldedName) {
    const auto it = valueIndex.find(std::string(foldedName));
    if (it == valueIndex.end()) return false;
    const std::size_t at = it->second;
    valueIndex.erase(it);
    values.erase(values.begin() + static_cast<std::ptrdiff_t>(at));
    // Later values moved down one: with A, B, C at 0, 1, 2, removing B puts C at 1, so its entry
    // changes from 2 to 1.
    for (std::size_t i = at; i < values.size(); ++i) valueIndex[values[i].folded] = i;
    return true;
}

void KeyNode::ClearValues() {
    values.clear();
    valueIndex.clear();
}

void KeyNode::SwapValues(KeyNode& other) {
    values.swap(other.values);
    valueIndex.swap(other.valueIndex);
}

}  // namespace platform::registry_detail

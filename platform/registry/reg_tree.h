#pragma once
// The in-memory tree of one hive: keys with subkeys and values. Names keep the
// case they were first written with and are looked up by their folded form.
// Not thread-safe by itself: the store's lock guards every node.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/registry/reg_types.h"

namespace platform::registry_detail {

struct Hive;

// Limits of the Windows registry, kept so that a hive stays loadable there and
// a deep file cannot exhaust the stack of the recursive walks.
inline constexpr std::size_t kMaxKeyNameLength = 255;      // UTF-16 units per component
inline constexpr std::size_t kMaxValueNameLength = 16383;  // UTF-16 units
inline constexpr std::size_t kMaxKeyDepth = 512;           // components below the root

// Checks a key path relative to some key: components separated by '\', one
// trailing '\' allowed. Fills the components.
LSTATUS SplitKeyPath(std::string_view path, std::vector<std::string_view>& parts);
// Checks one key name component / a value name ("" is the default value).
LSTATUS CheckKeyName(std::string_view name);
LSTATUS CheckValueName(std::string_view name);

struct NamedValue {
    std::string name;  // as first written; "" is the default value
    std::string folded;
    RegValue value;
    // When a change made before its save set it (ns since the epoch; 0: set by
    // a change saved as it was made). Lets a change kept unsaved tell whether
    // the value another process saved meanwhile is older or newer than it.
    long long changedNs = 0;
};

struct KeyNode {
    std::string name;  // as first written; empty for a hive's root
    std::string folded;
    KeyNode* parent = nullptr;  // valid while !deleted
    Hive* hive = nullptr;       // the hive this node belongs to (hives are never destroyed)
    bool deleted = false;       // removed from its hive; open handles see ERROR_KEY_DELETED
    // Subkeys sorted by folded name (the order in which they enumerate).
    // Shared: an open key handle keeps its node alive after the key is deleted.
    std::vector<std::shared_ptr<KeyNode>> children;
    // In the order they were first set; changed only through the calls below,
    // which keep valueIndex (folded name -> position) with them.
    std::vector<NamedValue> values;
    std::unordered_map<std::string, std::size_t> valueIndex;

    std::size_t Depth() const;
    std::shared_ptr<KeyNode> FindChild(std::string_view foldedName) const;
    // Returns the existing child of that name or a new one.
    std::shared_ptr<KeyNode> AddChild(std::string_view name, bool* created = nullptr);
    // Unlinks the child (and its subtree) and marks it deleted.
    void RemoveChild(const KeyNode* child);
    // Marks this node and its whole subtree deleted and drops their contents.
    void MarkDeleted();

    const NamedValue* FindValue(std::string_view foldedName) const;
    // Sets a value; an existing value keeps the case of its name.
    void SetValue(std::string_view name, RegValue value, long long changedNs = 0);
    bool RemoveValue(std::string_view foldedName);
    void ClearValues();
    // Exchanges the values with other's.
    void SwapValues(KeyNode& other);
};

}  // namespace platform::registry_detail

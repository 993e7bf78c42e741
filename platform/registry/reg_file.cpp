/*
 * Converts between the text of a .reg file and a tree of registry keys. ParseHiveText decodes the
 * bytes to UTF-8 and gives them to a Parser, which goes line by line: a section selects, creates
 * or deletes a key, and the value lines after it change the selected key. The first bad line stops
 * it and is reported through ParseError. FormatHiveText walks a tree from the root down and writes
 * the same syntax, with data that has no readable form as hex bytes.
 */
#include "platform/registry/reg_file.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>
#include <cstdio>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/registry/reg_unicode.h"

namespace platform::registry_detail {
namespace {

constexpr std::string_view kHeader5 = "Windows Registry Editor Version 5.00";
constexpr std::string_view kHeader4 = "REGEDIT4";
constexpr std::string_view kEol = "\r\n";
// Counted in bytes, and applied to hex data alone; long quoted strings are not wrapped.
constexpr std::size_t kWrapColumn = 80;
// A comment line before a value: when the change that set it was made, where
// it was saved later than made (";changed 1765969140123456789").
constexpr std::string_view kChangedComment = "changed ";

// Ties a root key name in a section to the hive it belongs to. A prefix lets a root stand for a
// key further down; unused prefix entries are empty and get skipped.
struct RootName {
    std::string_view name;
    HiveKind kind;
    std::array<std::string_view, 2> prefix;  // path below the hive's root the section maps to
};

// RootNameOf relies on the order of the first two entries. With the third,
// [HKEY_CLASSES_ROOT\.txt] becomes Software\Classes\.txt in the machine hive, and is written back
// under HKEY_LOCAL_MACHINE.
constexpr std::array<RootName, 3> kRootNames{{
    {"HKEY_CURRENT_USER", HiveKind::User, {}},
    {"HKEY_LOCAL_MACHINE", HiveKind::Machine, {}},
    {"HKEY_CLASSES_ROOT", HiveKind::Machine, {"Software", "Classes"}},
}};

std::string_view RootNameOf(HiveKind kind) {
    return kind == HiveKind::User ? kRootNames[0].name : kRootNames[1].name;
}

std::string_view TrimLeft(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}
std::string_view TrimRight(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}
std::string_view Trim(std::string_view s) { return TrimRight(TrimLeft(s)); }

// Folds a to z and nothing else, which is enough for the fixed ASCII words it is compared with.
// Key and value names go through FoldName instead.
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

// Leaves s untouched when the prefix does not match, so that the caller can try the next form on
// the same text.
bool ConsumePrefixIgnoreCase(std::string_view& s, std::string_view prefix) {
    if (s.size() < prefix.size() || !EqualsIgnoreAsciiCase(s.substr(0, prefix.size()), prefix)) return false;
    s.remove_prefix(prefix.size());
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// 1 to 8 hex digits.
std::optional<std::uint32_t> ParseHex32(std::string_view s) {
    // More than eight digits would push the first ones out of the 32-bit value.
    if (s.empty() || s.size() > 8) return std::nullopt;
    std::uint32_t v = 0;
    for (char c : s) {
        const int d = HexDigit(c);
        if (d < 0) return std::nullopt;
        v = (v << 4) | static_cast<std::uint32_t>(d);
    }
    return v;
}

// Applies one text to a key tree. The lines and the section state are not reset, so each text
// needs a new Parser. The root and the error object belong to the caller and must outlive it.
class Parser {
public:
    Parser(HiveKind kind, KeyNode& root, ParseError& error) : kind_(kind), root_(root), error_(error) {}

    // Subkeys are appended as they come and sorted once at the end, so that a
    // file in any order loads in linear time (inserting each in its sorted
    // place would take quadratic time for keys out of order).
    bool Run(std::string_view text) {
        const bool ok = ParseLines(text);
        // Runs after a failed parse as well, so the children come out sorted even if just part of
        // the file was applied. These pointers are valid because Unindex takes deleted nodes out
        // of the set.
        for (KeyNode* node : unsorted_) {
            std::sort(node->children.begin(), node->children.end(),
                      [](const std::shared_ptr<KeyNode>& a, const std::shared_ptr<KeyNode>& b) {
                          return a->folded < b->folded;
                      });
        }
        unsorted_.clear();
        index_.clear();
        return ok;
    }

private:
    bool ParseLines(std::string_view text) {
        SplitLines(text);
        bool headerSeen = false;
        for (next_ = 0; next_ < lines_.size();) {
            // Lines count from 1. The number stays at the start of a value whose hex data goes on
            // over several lines, so an error names the line where the value begins.
            lineNo_ = next_ + 1;
            // next_ already points behind this line when it is handled, which is where HexBytes
            // picks up continuation lines.
            const std::string_view line = Trim(lines_[next_++]);
            if (!headerSeen) {
                if (line.empty()) continue;
                // The first line that is not blank must match one of the two headers exactly,
                // including case.
                if (line != kHeader5 && line != kHeader4)
                    return Fail("the file does not begin with \"" + std::string(kHeader5) + "\"");
                headerSeen = true;
                continue;
            }
            if (line.empty()) continue;
            if (line.front() == ';') {
                // The time of a change saved after it was made, for the value that follows.
                std::string_view rest = line.substr(1);
                // Any comment line drops an earlier time, also one that holds no time itself.
                changedNs_ = 0;
                if (rest.starts_with(kChangedComment)) {
                    rest.remove_prefix(kChangedComment.size());
                    long long ns = 0;
                    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), ns);
                    // The number must be positive, in range and fill the rest of the comment.
                    // Otherwise the line counts as an ordinary comment and is not an error.
                    if (ec == std::errc() && end == rest.data() + rest.size() && ns > 0) changedNs_ = ns;
                }
                continue;
            }
            // Takes the pending time away and gives it back for a value line, so that a time in
            // front of a section does not reach a value in that section.
            const long long changedNs = std::exchange(changedNs_, 0);
            if (line.front() == '"' || line.front() == '@') changedNs_ = changedNs;
            const bool ok = line.front() == '['                            ? Section(line)
                            : (line.front() == '"' || line.front() == '@') ? Value(line)
                                                                           : Fail("unexpected text");
            if (!ok) return false;
        }
        if (!headerSeen) {
            lineNo_ = 0;
            return Fail("the file does not begin with \"" + std::string(kHeader5) + "\"");
        }
        return true;
    }

    // The subkeys of node by folded name, built on first use.
    std::unordered_map<std::string, KeyNode*>& IndexOf(KeyNode* node) {
        // The returned reference stays valid when other nodes are added to index_, since an
        // unordered_map does not move its elements.
        auto [it, made] = index_.try_emplace(node);
        if (made) {
            for (const auto& c : node->children) it->second.emplace(c->folded, c.get());
        }
        return it->second;
    }

    KeyNode* FindSubkey(KeyNode* node, std::string_view name) {
        auto& index = IndexOf(node);
        const auto it = index.find(FoldName(name));
        return it == index.end() ? nullptr : it->second;
    }

    // Returns the existing key if the folded name is known, so a section that appears twice goes
    // on filling the same key and the spelling seen first is kept.
    KeyNode* AddSubkey(KeyNode* node, std::string_view name) {
        std::string folded = FoldName(name);
        auto& index = IndexOf(node);
        if (const auto it = index.find(folded); it != index.end()) return it->second;
        auto child = std::make_shared<KeyNode>();
        child->name = std::string(name);
        child->folded = folded;
        child->parent = node;
        child->hive = node->hive;
        KeyNode* raw = child.get();
        node->children.push_back(std::move(child));
        index.emplace(std::move(folded), raw);
        // The new child went to the end of the list, so its parent has to be sorted when the parse
        // ends.
        unsorted_.insert(node);
        return raw;
    }

    // Forgets what the parse knows of node's subtree before it is deleted.
    void Unindex(KeyNode* node) {
        for (const auto& c : node->children) Unindex(c.get());
        index_.erase(node);
        unsorted_.erase(node);
    }

    bool Fail(std::string message) {
        error_.line = lineNo_;
        error_.message = std::move(message);
        return false;
    }

    // Accepts both line endings. The lines are views into text, which must stay alive and
    // unchanged during the parse. A line break at the very end adds no empty line.
    void SplitLines(std::string_view text) {
        while (!text.empty()) {
            const std::size_t nl = text.find('\n');
            std::string_view line = text.substr(0, nl);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            lines_.push_back(line);
            if (nl == std::string_view::npos) break;
            text.remove_prefix(nl + 1);
        }
    }

    bool Section(std::string_view line) {
        // Searched from the right, so a ']' within the path does not end the section. A line
        // without any fails the next test too, as npos is not a valid position.
        const std::size_t close = line.rfind(']');
        if (close != line.size() - 1) return Fail("a key section must end with ']'");
        std::string_view path = line.substr(1, close - 1);
        // A minus right after the bracket deletes the key with everything below it, as in
        // [-HKEY_CURRENT_USER\Software\X].
        const bool deletion = !path.empty() && path.front() == '-';
        if (deletion) path.remove_prefix(1);

        const std::size_t slash = path.find('\\');
        const std::string_view rootName = path.substr(0, slash);
        const RootName* root = nullptr;
        for (const RootName& r : kRootNames) {
            if (EqualsIgnoreAsciiCase(rootName, r.name)) root = &r;
        }
        if (root == nullptr) return Fail("unknown root key \"" + std::string(rootName) + "\"");
        // A file holds one hive, so a section of the other one is an error and is not skipped.
        if (root->kind != kind_) {
            return Fail("a key of " + std::string(root->name) + " does not belong in the " +
                        (kind_ == HiveKind::User ? "user" : "machine") + " hive");
        }

        std::vector<std::string_view> parts;
        for (std::string_view p : root->prefix) {
            if (!p.empty()) parts.push_back(p);
        }
        if (slash != std::string_view::npos) {
            std::vector<std::string_view> rest;
            const std::string_view sub = path.substr(slash + 1);
            // A backslash at the end, or nothing after the first one, is refused here; the other
            // rules for names are left to SplitKeyPath.
            if (sub.empty() || sub.back() == '\\' || SplitKeyPath(sub, rest) != ERROR_SUCCESS) {
                return Fail("invalid key path \"" + std::string(path) + "\"");
            }
            parts.insert(parts.end(), rest.begin(), rest.end());
        }
        // The prefix counts too: a path below HKEY_CLASSES_ROOT has two levels less to use.
        if (parts.size() > kMaxKeyDepth) return Fail("the key path is too deep");

        if (deletion) {
            if (parts.empty()) return Fail("a root key cannot be deleted");
            section_ = SectionState::Deleted;
            // The selected key may lie in the subtree that is about to go, so the pointer is
            // dropped before anything is deleted.
            current_ = nullptr;
            KeyNode* node = &root_;
            for (std::string_view p : parts) {
                node = FindSubkey(node, p);
                // The state is already Deleted, so values that follow are ignored in this case as
                // well.
                if (node == nullptr) return true;  // nothing to delete
            }
            // The order matters: both index steps read the node or its children, which RemoveChild
            // may destroy.
            Unindex(node);
            IndexOf(node->parent).erase(node->folded);
            node->parent->RemoveChild(node);
            return true;
        }
        KeyNode* node = &root_;
        // Creates the missing keys along the way, so a file need not list the parents first. A
        // path without parts selects the root itself.
        for (std::string_view p : parts) node = AddSubkey(node, p);
        section_ = SectionState::Key;
        current_ = node;
        return true;
    }

    // A quoted text at the start of s with the \\ and \" escapes; s is advanced past it.
    bool QuotedText(std::string_view& s, std::string& out) {
        out.clear();
        // Starts at 1 because the callers have checked that s begins with a quote. From "a\\b"=1
        // this makes a\b and leaves =1 in s.
        for (std::size_t i = 1; i < s.size(); ++i) {
            const char c = s[i];
            if (c == '"') {
                s.remove_prefix(i + 1);
                return true;
            }
            if (c == '\\') {
                if (i + 1 == s.size() || (s[i + 1] != '\\' && s[i + 1] != '"'))
                    return Fail("unknown escape in a quoted text");
                out += s[++i];
            } else {
                out += c;
            }
        }
        // The search ends with the line, so a quoted text cannot contain a line break.
        return Fail("a quoted text is not closed");
    }

    bool Value(std::string_view line) {
        std::string name;
        // An @ stands for the value with the empty name, the key's default value.
        if (line.front() == '@') {
            line.remove_prefix(1);
        } else if (!QuotedText(line, name)) {
            return false;
        }
        if (const LSTATUS rc = CheckValueName(name); rc != ERROR_SUCCESS) return Fail("invalid value name");
        line = TrimLeft(line);
        if (line.empty() || line.front() != '=') return Fail("expected '=' after the value name");
        line = TrimLeft(line.substr(1));

        std::optional<RegValue> value;
        if (!line.empty() && line.front() == '"') {
            std::string text;
            if (!QuotedText(line, text)) return false;
            if (!TrimRight(line).empty()) return Fail("unexpected text after the string");
            RegValue v{REG_SZ, {}};
            AppendUtf16Le(text, v.data);
            // Strings are stored with their terminating zero: "A" becomes the bytes 41 00 00 00.
            v.data.insert(v.data.end(), {0, 0});
            value = std::move(v);
        } else if (line == "-") {
            // deletion: value stays empty
        } else if (ConsumePrefixIgnoreCase(line, "dword:")) {
            const auto dw = ParseHex32(line);
            if (!dw) return Fail("a dword needs 1 to 8 hex digits");
            RegValue v{REG_DWORD, {}};
            // Stored little-endian: dword:1 becomes 01 00 00 00.
            for (int i = 0; i < 4; ++i) v.data.push_back(static_cast<std::uint8_t>(*dw >> (8 * i)));
            value = std::move(v);
        } else if (ConsumePrefixIgnoreCase(line, "hex")) {
            RegValue v{REG_BINARY, {}};
            if (!line.empty() && line.front() == '(') {
                const std::size_t close = line.find(')');
                // The type is itself a hex number, so hex(7) gives type 7 and hex(10) type 16.
                // Without brackets it stays REG_BINARY.
                const auto type =
                    close == std::string_view::npos ? std::nullopt : ParseHex32(line.substr(1, close - 1));
                if (!type) return Fail("invalid type in hex(...)");
                v.type = *type;
                line.remove_prefix(close + 1);
            }
            if (line.empty() || line.front() != ':') return Fail("expected ':' after hex");
            line.remove_prefix(1);
            if (!HexBytes(line, v.data)) return false;
            value = std::move(v);
        } else {
            return Fail("unknown value data");
        }

        // The section is looked at after the data has been parsed. Returning earlier for a deleted
        // key would leave the continuation lines of its hex data to be read as lines of their own,
        // and those would fail as unexpected text.
        if (section_ == SectionState::None) return Fail("a value before the first key section");
        if (section_ == SectionState::Deleted) return true;  // values under a deleted key are ignored
        if (value) {
            current_->SetValue(name, std::move(*value), std::exchange(changedNs_, 0));
        } else {
            current_->RemoveValue(FoldName(name));
        }
        return true;
    }

    // Comma-separated hex bytes; a trailing '\' continues them on the next line.
    bool HexBytes(std::string_view first, std::vector<std::uint8_t>& out) {
        // The parts are joined into a string of their own, because the backslashes and line breaks
        // between them must not reach the split at the commas.
        std::string text;
        std::string_view part = TrimRight(first);
        while (!part.empty() && part.back() == '\\') {
            part.remove_suffix(1);
            text += part;
            if (next_ >= lines_.size()) return Fail("hex data continues past the end of the file");
            // Trimming removes the indentation of the continued line. Moving next_ on keeps
            // ParseLines from seeing this line again.
            part = Trim(lines_[next_++]);
        }
        text += part;
        std::string_view rest = text;
        while (!rest.empty()) {
            const std::size_t comma = rest.find(',');
            const std::string_view token = Trim(rest.substr(0, comma));
            // One digit is enough for a byte, so "a" reads as 0A. An empty token, as between two
            // commas, is an error.
            if (token.empty() || token.size() > 2 || HexDigit(token[0]) < 0 ||
                (token.size() == 2 && HexDigit(token[1]) < 0)) {
                return Fail("invalid hex byte \"" + std::string(token) + "\"");
            }
            out.push_back(static_cast<std::uint8_t>(
                token.size() == 1 ? HexDigit(token[0]) : HexDigit(token[0]) * 16 + HexDigit(token[1])));
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
            if (Trim(rest).empty()) break;  // a trailing comma
        }
        return true;
    }

    const HiveKind kind_;
    KeyNode& root_;
    ParseError& error_;
    // Views into the text given to Run.
    std::vector<std::string_view> lines_;
    // Index of the next unread line; ParseLines and HexBytes both move it.
    std::size_t next_ = 0;
    std::size_t lineNo_ = 0;
    enum class SectionState { None, Key, Deleted };
    SectionState section_ = SectionState::None;
    // Null unless section_ is Key; Value checks the state before using it.
    KeyNode* current_ = nullptr;
    long long changedNs_ = 0;  // of the value on the next line
    // Search aid for the time of one parse. It must change together with the children lists, since
    // FindSubkey and AddSubkey look here and not in the tree.
    std::unordered_map<KeyNode*, std::unordered_map<std::string, KeyNode*>> index_;
    std::unordered_set<KeyNode*> unsorted_;
};

// The counterpart of QuotedText: a backslash goes in front of the two characters that have an
// escape there.
void AppendEscaped(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    out += '"';
}

void AppendHexBytes(std::string& out, std::size_t lineStart, const std::vector<std::uint8_t>& data) {
    static constexpr char kDigits[] = "0123456789abcdef";
    // The name and the type prefix already take up part of the first line, so the count starts
    // behind them.
    std::size_t column = out.size() - lineStart;
    for (std::size_t i = 0; i < data.size(); ++i) {
        const bool last = i + 1 == data.size();
        // Keep room for the byte, its comma and a continuation backslash.
        if (column + 4 > kWrapColumn) {
            out += '\\';
            out += kEol;
            out += "  ";
            column = 2;
        }
        out += kDigits[data[i] >> 4];
        out += kDigits[data[i] & 0xF];
        column += 2;
        if (!last) {
            out += ',';
            ++column;
        }
    }
}

void AppendValue(std::string& out, const NamedValue& v) {
    // Has to come directly before the value, because the parser applies the time to the value that
    // follows. Without a positive time no comment is written.
    if (v.changedNs > 0) {
        out += ';';
        out += kChangedComment;
        out += std::to_string(v.changedNs);
        out += kEol;
    }
    const std::size_t lineStart = out.size();
    if (v.name.empty()) {
        out += '@';
    } else {
        AppendEscaped(out, v.name);
    }
    out += '=';
    std::string text;
    // The readable forms are used just where they give back the same bytes. A REG_SZ without its
    // terminating zero goes out as hex(1), and a REG_DWORD that is not four bytes long as hex(4).
    if (v.value.type == REG_SZ && StringFormOf(v.value, text)) {
        AppendEscaped(out, text);
    } else if (v.value.type == REG_DWORD && v.value.data.size() == 4) {
        const auto& d = v.value.data;
        char buf[16];
        std::snprintf(buf, sizeof buf, "dword:%08x",
                      static_cast<unsigned>(d[0] | (d[1] << 8) | (d[2] << 16) |
                                            (static_cast<std::uint32_t>(d[3]) << 24)));
        out += buf;
    } else {
        if (v.value.type == REG_BINARY) {
            out += "hex:";
        } else {
            char buf[24];
            std::snprintf(buf, sizeof buf, "hex(%x):", static_cast<unsigned>(v.value.type));
            out += buf;
        }
        AppendHexBytes(out, lineStart, v.value.data);
    }
    out += kEol;
}

// Writes the key, its values and then its subkeys with their full path. A key without values gets
// its section line too, otherwise it would be missing after loading. The path needs no escapes, as
// sections are read without them.
void AppendKey(std::string& out, const KeyNode& node, const std::string& path) {
    out += '[';
    out += path;
    out += ']';
    out += kEol;
    for (const NamedValue& v : node.values) AppendValue(out, v);
    out += kEol;
    for (const auto& child : node.children) AppendKey(out, *child, path + '\\' + child->name);
}

}  // namespace

// Tells whether string data can be written in quotes. It must be whole UTF-16 units with a single
// zero unit, at the end: 41 00 00 00 gives "A", and 00 00 alone the empty string. If the result is
// false, text is not to be used.
bool StringFormOf(const RegValue& value, std::string& text) {
    const auto& d = value.data;
    if (d.size() < 2 || d.size() % 2 != 0 || d[d.size() - 1] != 0 || d[d.size() - 2] != 0) return false;
    for (std::size_t i = 0; i + 2 < d.size(); i += 2) {
        if (d[i] == 0 && d[i + 1] == 0) return false;
    }
    if (!Utf16LeToUtf8(std::span(d).first(d.size() - 2), text, false)) return false;
    // A line break has no escape in the format and would split the value into two lines.
    return text.find_first_of("\r\n") == std::string::npos;
}

// Changes root while it reads: after a failure, root keeps what the lines before the error did. A
// caller that needs all or nothing should parse into a fresh tree.
bool ParseHiveText(std::span<const std::uint8_t> bytes, HiveKind kind, KeyNode& root, ParseError& error) {
    std::string text;
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        if (!Utf16LeToUtf8(bytes.subspan(2), text, false)) {
            error = {0, "the file is not valid UTF-16LE text"};
            return false;
        }
    } else if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        error = {0, "UTF-16 big-endian files are not supported"};
        return false;
    } else {
        if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
            bytes = bytes.subspan(3);
        text.assign(bytes.begin(), bytes.end());
        if (!IsValidUtf8(text)) {
            error = {0, "the file is neither UTF-8 nor UTF-16LE text"};
            return false;
        }
    }
    // Checked once for the whole text, so that no name or string can contain a NUL. The line
    // number is the count of line breaks before it plus one.
    if (const std::size_t nul = text.find('\0'); nul != std::string::npos) {
        error = {static_cast<std::size_t>(std::count(text.begin(), text.begin() + nul, '\n')) + 1,
                 "unexpected NUL character"};
        return false;
    }
    Parser parser(kind, root, error);
    return parser.Run(text);
}

// Keys and values appear in the order the tree holds them. The text has no byte order mark, so
// ParseHiveText takes it as UTF-8.
std::string FormatHiveText(const KeyNode& root, HiveKind kind) {
    std::string out;
    out += kHeader5;
    out += kEol;
    out += kEol;
    AppendKey(out, root, std::string(RootNameOf(kind)));
    return out;
}

}  // namespace platform::registry_detail

#pragma once
// The ".reg" text form of a hive, as the Windows registry editor exports it:
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CURRENT_USER\Software\Ostrel\Quorell]
//   "Comm Port"="COM1"
//   "Splitter"=dword:00000104
//   @="default value"
//   "Blob"=hex:01,02,03,\   <- a final backslash continues the bytes
//     04,05                   on the next line
//   "Path"=hex(2):25,00,...            (any other type: hex(<type>):bytes)
//
// Read: UTF-16LE with a byte-order mark (what the registry editor writes) and
// UTF-8 with or without one; "REGEDIT4" files too; comment lines (";"); key
// deletions ("[-HKEY_...\key]") and value deletions ("name"=-) are applied.
// Written: UTF-8 without a byte-order mark, CR LF line ends, every key as its
// own section (so empty keys survive), subkeys in enumeration order, long hex
// data wrapped at 80 columns.
//
// The user hive holds HKEY_CURRENT_USER only. The machine hive holds
// HKEY_LOCAL_MACHINE; "[HKEY_CLASSES_ROOT\...]" sections are read into
// HKEY_LOCAL_MACHINE\Software\Classes, which is where they are written back.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/registry/reg_tree.h"

namespace platform::registry_detail {

enum class HiveKind { User, Machine };

struct ParseError {
    std::size_t line = 0;  // 1-based; 0 for the file as a whole (encoding)
    std::string message;
};

// Fills root (an empty hive root) from a hive file's bytes. On failure root
// holds whatever was read so far and error says where and why.
bool ParseHiveText(std::span<const std::uint8_t> bytes, HiveKind kind, KeyNode& root, ParseError& error);

std::string FormatHiveText(const KeyNode& root, HiveKind kind);

// The string form of a REG_SZ value, when it has one: UTF-16LE ending in one
// terminator, no other NUL and no line break.
bool StringFormOf(const RegValue& value, std::string& text);

}  // namespace platform::registry_detail

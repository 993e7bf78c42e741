/*
 * Converts GUIDs to braced text and back at run time, using the same parser that checks literals
 * at compile time.
 */
#include "platform/com/guid.h"

#include <cstdio>

namespace platform {

namespace guid_detail {
void MalformedGuidLiteral() {}
}  // namespace guid_detail

std::string GuidToString(const GUID& g) {
    // 38 characters and the terminating null that snprintf writes.
    char text[guid_detail::kBracedLength + 1];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2,
                  g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                  g.Data4[7]);
    return text;
}

std::optional<GUID> GuidFromString(std::string_view text) { return guid_detail::Parse(text); }

}  // namespace platform

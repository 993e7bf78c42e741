// libFuzzer target for the compound-file reader. Whatever the reader accepts must also survive
// the writer and read back as the same tree; anything else is a finding.

#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/storage/cfb_document.h"

using platform::FAILED;
using platform::cfb::Node;

namespace {

// Walks both trees in step with an explicit stack instead of recursion, so the nesting depth of a
// fuzzed file costs heap, not call stack.
bool SameTree(const Node& a, const Node& b) {
    std::vector<std::pair<const Node*, const Node*>> pending{{&a, &b}};
    while (!pending.empty()) {
        auto [x, y] = pending.back();
        pending.pop_back();
        if (x->IsStorage() != y->IsStorage() || x->data != y->data || x->clsid != y->clsid ||
            x->stateBits != y->stateBits || x->creationTime != y->creationTime ||
            x->modifiedTime != y->modifiedTime || x->children.size() != y->children.size()) {
            return false;
        }
        // The child counts were found equal above, so iy cannot run past the end; children are
        // paired by position, and the first differing name ends the comparison.
        auto iy = y->children.begin();
        for (const auto& [name, child] : x->children) {
            if (name != iy->first) return false;
            pending.emplace_back(child.get(), iy->second.get());
            ++iy;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const platform::cfb::ParseResult parsed = platform::cfb::Parse({data, size});
    if (FAILED(parsed.hr)) return 0;
    const std::vector<std::uint8_t> image = platform::cfb::Serialize(*parsed.root);
    const platform::cfb::ParseResult again = platform::cfb::Parse(image);
    // The hr test comes first, so again.root is dereferenced only after a successful parse;
    // libFuzzer reports the abort as a crash.
    if (FAILED(again.hr) || !SameTree(*parsed.root, *again.root)) std::abort();
    return 0;
}

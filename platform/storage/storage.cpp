/*
 * Reads and changes the elements of compound files, each held in memory as a tree of nodes. The
 * handles of one file share a DocFile with its mutex and dirty flag, and each handle points at one
 * node. The Try... methods check arguments, state and access, act on the node and mark the file
 * dirty after a change; throwing forms such as Read and CreateStream wrap them. The tree goes back
 * to disk through DocFile when the root commits or the last handle goes. An element that is
 * destroyed or replaced is flagged reverted, so handles still open on it fail.
 */
#include "platform/storage/storage.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

#include "platform/storage/cfb_document.h"
#include "platform/storage/docfile.h"

namespace platform {

using storage_detail::DocFile;
using storage_detail::ModeCanRead;
using storage_detail::ModeCanWrite;
using storage_detail::ValidateMode;

namespace {

// Runs an operation that reports through exceptions and returns its HRESULT instead.
template <class Fn>
HRESULT Guarded(Fn&& fn) noexcept {
    // The Try... methods and the Stg functions are noexcept, so errors thrown inside them have to
    // become result codes here. An exception of a type not caught below ends the process, because
    // this function is noexcept too.
    try {
        return fn();
    } catch (const ComError& e) {
        return e.Error();
    } catch (const std::bad_alloc&) {
        return STG_E_INSUFFICIENTMEMORY;
    } catch (const std::length_error&) {
        // A vector or string asked to grow past its max_size throws this instead of bad_alloc;
        // callers see both as lack of memory.
        return STG_E_INSUFFICIENTMEMORY;
    }
}

// The converter gives no value for malformed UTF-8. The error then carries the name's bytes as
// they came, since there is no UTF-16 form to describe.
std::u16string NameFromUtf8(std::string_view name) {
    std::optional<std::u16string> converted = Utf8ToUtf16(name);
    if (!converted) throw ComError(STG_E_INVALIDNAME, std::string(name));
    return std::move(*converted);
}

std::string Describe(std::u16string_view name) { return Utf16ToUtf8Lossy(name); }

// Throws for failure codes only: a success code other than S_OK, such as S_FALSE, passes.
void Check(HRESULT hr, std::u16string_view name = {}) {
    if (FAILED(hr)) throw ComError(hr, Describe(name));
}

// The handle a Try... form gives through its out-parameter, or its failure thrown.
template <class Handle, class Attempt>
std::shared_ptr<Handle> HandleOrThrow(std::u16string_view name, Attempt attempt) {
    // The attempt receives this pointer by reference and fills it. On failure Check throws, so a
    // caller never gets a null handle together with a failure it could overlook.
    std::shared_ptr<Handle> out;
    Check(attempt(out), name);
    return out;
}

// Marks an element and everything below it as gone, so that handles on them fail.
void Revert(const std::shared_ptr<cfb::Node>& top) {
    // Walks the tree with its own stack instead of recursion, so deep nesting cannot exhaust the
    // call stack. Callers hold the file's lock and call this before they unlink the element, while
    // the map still keeps the nodes alive.
    std::vector<cfb::Node*> pending{top.get()};
    while (!pending.empty()) {
        cfb::Node* node = pending.back();
        pending.pop_back();
        node->reverted = true;
        for (auto& entry : node->children) pending.push_back(entry.second.get());
    }
}

// Copies the node's fields, so the result stays valid after the lock is released. The caller holds
// the file's lock while this runs.
StatStg StatOf(const cfb::Node& node, std::uint32_t mode) {
    StatStg st;
    st.name = node.name;
    st.type = node.type == cfb::EntryType::Stream ? STGTY_STREAM : STGTY_STORAGE;
    st.size = node.type == cfb::EntryType::Stream ? node.data.size() : 0;
    st.mode = mode;
    st.clsid = node.clsid;
    st.stateBits = node.stateBits;
    st.creationTime = node.creationTime;
    st.modifiedTime = node.modifiedTime;
    return st;
}

}  // namespace

std::string StatStg::NameUtf8() const { return Utf16ToUtf8Lossy(name); }

// ---- Stream ----

Stream::Stream(std::shared_ptr<DocFile> file, std::shared_ptr<cfb::Node> node, std::uint32_t mode)
    : file_(std::move(file)), node_(std::move(node)), mode_(mode) {}

// Handles take no lock when they go: one may be released while its file's lock is held (a
// failed create), and it is never the last holder of the file then. The last handle of a
// file saves it from DocFile's destructor.
Stream::~Stream() = default;

HRESULT Stream::TryRead(void* buffer, std::size_t count, std::size_t* read) noexcept {
    // Cleared before the checks, so that a failed read also reports 0 bytes.
    if (read) *read = 0;
    // The lock covers the node, which other handles may share, and this handle's seek pointer as
    // well. The reverted flag is therefore read only once the lock is held.
    std::lock_guard lock(file_->mutex);
    if (node_->reverted) return STG_E_REVERTED;
    if (!ModeCanRead(mode_)) return STG_E_ACCESSDENIED;
    if (count > 0 && buffer == nullptr) return STG_E_INVALIDPOINTER;
    const std::vector<std::uint8_t>& data = node_->data;
    std::size_t n = 0;
    // The seek pointer may lie beyond the end after a seek or a shrink; the read then succeeds
    // with 0 bytes. With 100 bytes of data, the pointer at 90 and count 20, n is 10 and the
    // pointer moves to 100.
    if (position_ < data.size()) {
        n = static_cast<std::size_t>(std::min<std::uint64_t>(count, data.size() - position_));
        std::memcpy(buffer, data.data() + position_, n);
        position_ += n;
    }
    if (read) *read = n;
    return S_OK;
}

HRESULT Stream::TryWrite(const void* buffer, std::size_t count, std::size_t* written) noexcept {
    if (written) *written = 0;
    std::lock_guard lock(file_->mutex);
    if (node_->reverted) return STG_E_REVERTED;
    if (!ModeCanWrite(mode_)) return STG_E_ACCESSDENIED;
    if (count == 0) return S_OK;
    if (buffer == nullptr) return STG_E_INVALIDPOINTER;
    // The pointer is compared first because the subtraction is unsigned and would wrap if the
    // pointer lay beyond the limit. Comparing count with the room left also avoids an overflow in
    // position_ + count.
    if (position_ > cfb::kMaxStreamSizeV3 || count > cfb::kMaxStreamSizeV3 - position_)
        return STG_E_DOCFILETOOLARGE;
    return Guarded([&] {
        std::vector<std::uint8_t>& data = node_->data;
        const auto end = static_cast<std::size_t>(position_ + count);
        // Growing comes before the copy and before the pointer moves, so a failed allocation
        // leaves data and pointer as they were. With 10 bytes of data, the pointer at 15 and count
        // 5, the size becomes 20 and bytes 10 to 14 are zero.
        if (end > data.size()) data.resize(end, 0);
        std::memcpy(data.data() + position_, buffer, count);
        position_ = end;
        file_->dirty = true;
        if (written) *written = count;
        return S_OK;
    });
}

// Moves only this handle's pointer; the stream neither grows nor becomes dirty, even for a place
// beyond its end. With 100 bytes of data, an offset of -30 from the end gives 70.
HRESULT Stream::TrySeek(std::int64_t offset, SeekOrigin origin, std::uint64_t* position) noexcept {
    std::lock_guard lock(file_->mutex);
    if (node_->reverted) return STG_E_REVERTED;
    std::int64_t base;
    switch (origin) {
    case SeekOrigin::Set: base = 0; break;
    case SeekOrigin::Current: base = static_cast<std::int64_t>(position_); break;
    case SeekOrigin::End: base = static_cast<std::int64_t>(node_->data.size()); break;
    default: return STG_E_INVALIDFUNCTION;
    }
    // The overflow test comes first, since signed overflow in base + offset would be undefined. A
    // negative offset needs no such test because base is not negative. On failure the pointer
    // stays where it was.
    if ((offset > 0 && base > std::numeric_limits<std::int64_t>::max() - offset) || base + offset < 0) {
        return STG_E_INVALIDFUNCTION;
    }
    position_ = static_cast<std::uint64_t>(base + offset);
    if (position) *position = position_;
    return S_OK;
}

HRESULT Stream::TrySetSize(std::uint64_t size) noexcept {
    std::lock_guard lock(file_->mutex);
    if (node_->reverted) return STG_E_REVERTED;
    if (!ModeCanWrite(mode_)) return STG_E_ACCESSDENIED;
    if (size > cfb::kMaxStreamSizeV3) return STG_E_DOCFILETOOLARGE;
    return Guarded([&] {
        // Grows with zeros or cuts the tail off. Seek pointers are left alone, on this handle and
        // on others of the same stream: one beyond the new end reads 0 bytes, and a write there
        // fills the gap with zeros.
        node_->data.resize(static_cast<std::size_t>(size), 0);
        file_->dirty = true;
        return S_OK;
    });
}

// Runs after the Try... method has released the lock, and takes it again to copy the name, which
// RenameElement may be changing on another thread.
void Stream::Check(HRESULT hr) const {
    if (SUCCEEDED(hr)) return;
    std::u16string name;
    {
        std::lock_guard lock(file_->mutex);
        name = node_->name;
    }
    throw ComError(hr, Describe(name));
}

std::size_t Stream::Read(void* buffer, std::size_t count) {
    std::size_t n = 0;
    Check(TryRead(buffer, count, &n));
    return n;
}

void Stream::Write(const void* buffer, std::size_t count) { Check(TryWrite(buffer, count, nullptr)); }

std::uint64_t Stream::Seek(std::int64_t offset, SeekOrigin origin) {
    std::uint64_t position = 0;
    Check(TrySeek(offset, origin, &position));
    return position;
}

void Stream::SetSize(std::uint64_t size) { Check(TrySetSize(size)); }

StatStg Stream::Stat() const {
    std::lock_guard lock(file_->mutex);
    if (node_->reverted) throw ComError(STG_E_REVERTED, Describe(node_->name));
    return StatOf(*node_, mode_);
}

void Stream::Commit() {
    std::lock_guard lock(file_->mutex);
    if (node_->reverted) throw ComError(STG_E_REVERTED, Describe(node_->name));
}

// ---- Storage ----

Storage::Storage(std::shared_ptr<DocFile> file, std::shared_ptr<cfb::Node> node, std::uint32_t mode,
                 bool isRoot)
    : file_(std::move(file)), node_(std::move(node)), mode_(mode), isRoot_(isRoot) {}

Storage::~Storage() = default;

// Handle and the storage flag must agree: Stream with false, Storage with true. The flag sets the
// type of the new node, while Handle picks the class that is built on it.
template <class Handle>
HRESULT Storage::CreateElement(std::u16string_view name, std::uint32_t mode, bool storage,
                               std::shared_ptr<Handle>& out) {
    out.reset();
    if (HRESULT hr = ValidateMode(mode); FAILED(hr)) return hr;
    if (!IsValidElementName(name)) return STG_E_INVALIDNAME;
    std::lock_guard lock(file_->mutex);
    if (node_->reverted) return STG_E_REVERTED;
    if (!ModeCanWrite(mode_)) return STG_E_ACCESSDENIED;
    return Guarded([&] {
        auto& children = node_->children;
        auto it = children.find(name);
        if (it != children.end()) {
            if ((mode & STGM_CREATE) == 0) return STG_E_FILEALREADYEXISTS;
            // Handles on the old element keep its nodes alive after the erase, so the nodes must
            // be flagged or those handles would go on working on data that is no longer in the
            // file.
            Revert(it->second);
            children.erase(it);
        }
        auto node = std::make_shared<cfb::Node>(std::u16string(name),
                                                storage ? cfb::EntryType::Storage : cfb::EntryType::Stream);
        // The handle is built before the node is linked into the tree, so a failed allocation here
        // cannot leave a new element that the caller was never given.
        std::shared_ptr<Handle> handle;
        if constexpr (std::is_same_v<Handle, Storage>) {
            // The constructors are private and open to this class, which std::make_shared could
            // not use; hence the plain new.
            handle.reset(new Storage(file_, node, mode, false));
        } else {
            handle.reset(new Stream(file_, node, mode));
        }
        children.emplace(node->name, std::move(node));
        file_->dirty = true;
        out = std::move(handle);
        return S_OK;
    });
}

// Two handles opened on one element share its node, so each sees the other's writes at once, but
// each has its own mode and seek pointer. As in CreateElement, Handle and the storage flag must
// agree.
template <class Handle>
HRESULT Storage::OpenElement(std::u16string_view name, std::uint32_t mode, bool storage,
                             std::shared_ptr<Handle>& out) {
    out.reset();
    if (HRESULT hr = ValidateMode(mode); FAILED(hr)) return hr;
    if ((mode & STGM_CREATE) != 0) return STG_E_INVALIDFLAG;
    if (!IsValidElementName(name)) return STG_E_INVALIDNAME;
    std::lock_guard lock(file_->mutex);
    if (node_->reverted) return STG_E_REVERTED;
    // An element cannot be opened for writing through a storage handle that is itself read-only.
    if (ModeCanWrite(mode) && !ModeCanWrite(mode_)) return STG_E_ACCESSDENIED;
    return Guarded([&] {
        auto it = node_->children.find(name);
        // An element of the right name but the other kind counts as not found, so opening a
        // storage as a stream gives STG_E_FILENOTFOUND.
        if (it == node_->children.end() || it->second->IsStorage() != storage) return STG_E_FILENOTFOUND;
        if constexpr (std::is_same_v<Handle, Storage>) {
            out.reset(new Storage(file_, it->second, mode, false));
        } else {
            out.reset(new Stream(file_, it->second, mode));
        }
        return S_OK;
    });
}

HRESULT Storage::TryCreateStream(std::u16string_view name, std::uint32_t mode,
                                 std::shared_ptr<Stream>& out) noexcept {
    return Guarded([&] { return CreateElement(name, mode, false, out); });
}

HRESULT Storage::TryCreateStorage(std::u16string_view name, std::uint32_t mode,
                                  std::shared_ptr<Storage>& out) noexcept {
    return Guarded([&] { return CreateElement(name, mode, true, out); });
}

HRESULT Storage::TryOpenStream(std::u16string_view name, std::uint32_t mode,
                               std::shared_ptr<Stream>& out) noexcept {
    return Guarded([&] { return OpenElement(name, mode, false, out); });
}

HRESULT Storage::TryOpenStorage(std::u16string_view name, std::uint32_t mode,
                                std::shared_ptr<Storage>& out) noexcept {
    return Guarded([&] { return OpenElement(name, mode, true, out); });
}

HRESULT Storage::TryDestroyElement(std::u16string_view name) noexcept {
    if (!IsValidElementName(name)) return STG_E_INVALIDNAME;
    std::lock_guard lock(file_->mutex);
    if (node_->reverted) return STG_E_REVERTED;
    if (!ModeCanWrite(mode_)) return STG_E_ACCESSDENIED;
    auto it = node_->children.find(name);
    if (it == node_->children.end()) return STG_E_FILENOTFOUND;
    // Flagged before the erase, which may drop the last reference to the subtree. Nodes with open
    // handles live on until those handles go, and their operations give STG_E_REVERTED.
    Revert(it->second);
    node_->children.erase(it);
    file_->dirty = true;
    return S_OK;
}

HRESULT Storage::TryCommit() noexcept {
    std::lock_guard lock(file_->mutex);
    if (node_->reverted) return STG_E_REVERTED;
    // A commit on an inner storage, or on a file opened for reading, succeeds without saving.
    if (!isRoot_ || !file_->writable) return S_OK;
    // The lock stays held during the save, so no other handle can change the tree while it is
    // being written.
    return file_->Save();
}

std::shared_ptr<Stream> Storage::CreateStream(std::u16string_view name, std::uint32_t mode) {
    return HandleOrThrow<Stream>(name, [&](auto& out) { return TryCreateStream(name, mode, out); });
}

std::shared_ptr<Storage> Storage::CreateStorage(std::u16string_view name, std::uint32_t mode) {
    return HandleOrThrow<Storage>(name, [&](auto& out) { return TryCreateStorage(name, mode, out); });
}

std::shared_ptr<Stream> Storage::OpenStream(std::u16string_view name, std::uint32_t mode) {
    return HandleOrThrow<Stream>(name, [&](auto& out) { return TryOpenStream(name, mode, out); });
}

std::shared_ptr<Storage> Storage::OpenStorage(std::u16string_view name, std::uint32_t mode) {
    return HandleOrThrow<Storage>(name, [&](auto& out) { return TryOpenStorage(name, mode, out); });
}

void Storage::DestroyElement(std::u16string_view name) { Check(TryDestroyElement(name), name); }

// Has no Try... form and throws directly. The node itself is kept, so handles open on the element
// stay valid and report the new name.
void Storage::RenameElement(std::u16string_view oldName, std::u16string_view newName) {
    if (!IsValidElementName(oldName)) throw ComError(STG_E_INVALIDNAME, Describe(oldName));
    if (!IsValidElementName(newName)) throw ComError(STG_E_INVALIDNAME, Describe(newName));
    std::lock_guard lock(file_->mutex);
    if (node_->reverted) throw ComError(STG_E_REVERTED);
    if (!ModeCanWrite(mode_)) throw ComError(STG_E_ACCESSDENIED, Describe(oldName));
    auto& children = node_->children;
    auto it = children.find(oldName);
    if (it == children.end()) throw ComError(STG_E_FILENOTFOUND, Describe(oldName));
    auto clash = children.find(newName);
    // Names compare without regard to case, so renaming "abc" to "ABC" finds the element itself;
    // that is allowed and changes only the spelling.
    if (clash != children.end() && clash != it) throw ComError(STG_E_FILEALREADYEXISTS, Describe(newName));
    // Keeps the node alive across the erase. The name is the map's key and cannot be changed in
    // place, so the entry is taken out and put back under the new name.
    std::shared_ptr<cfb::Node> node = it->second;
    children.erase(it);
    node->name = std::u16string(newName);
    children.emplace(node->name, node);
    file_->dirty = true;
}

std::vector<StatStg> Storage::EnumElements() const {
    std::lock_guard lock(file_->mutex);
    if (node_->reverted) throw ComError(STG_E_REVERTED);
    std::vector<StatStg> out;
    out.reserve(node_->children.size());
    for (const auto& entry : node_->children) out.push_back(StatOf(*entry.second, 0));
    return out;
}

StatStg Storage::Stat() const {
    std::lock_guard lock(file_->mutex);
    if (node_->reverted) throw ComError(STG_E_REVERTED);
    StatStg st = StatOf(*node_, mode_);
    // The root node's own name is fixed by the format, so the file's name on disk is reported
    // instead; the node's name is kept if that one is not valid UTF-8.
    if (isRoot_) st.name = Utf8ToUtf16(file_->path.filename().string()).value_or(st.name);
    return st;
}

void Storage::Commit() { Check(TryCommit()); }

std::shared_ptr<Stream> Storage::CreateStream(std::string_view name, std::uint32_t mode) {
    // The converted string is a temporary that lives until the whole call has returned, so the
    // view on it stays valid throughout. The other UTF-8 overloads rely on the same.
    return CreateStream(std::u16string_view(NameFromUtf8(name)), mode);
}

std::shared_ptr<Storage> Storage::CreateStorage(std::string_view name, std::uint32_t mode) {
    return CreateStorage(std::u16string_view(NameFromUtf8(name)), mode);
}

std::shared_ptr<Stream> Storage::OpenStream(std::string_view name, std::uint32_t mode) {
    return OpenStream(std::u16string_view(NameFromUtf8(name)), mode);
}

std::shared_ptr<Storage> Storage::OpenStorage(std::string_view name, std::uint32_t mode) {
    return OpenStorage(std::u16string_view(NameFromUtf8(name)), mode);
}

void Storage::DestroyElement(std::string_view name) {
    DestroyElement(std::u16string_view(NameFromUtf8(name)));
}

// ---- Files ----

HRESULT StgCreateDocfile(const std::filesystem::path& path, std::uint32_t mode,
                         std::shared_ptr<Storage>& out) noexcept {
    out.reset();
    return Guarded([&] {
        std::shared_ptr<DocFile> file;
        if (HRESULT hr = storage_detail::CreateDocFile(path, mode, file); FAILED(hr)) return hr;
        // Copied beforehand because file is moved from in the call below, and the order in which
        // arguments are evaluated is not fixed.
        std::shared_ptr<cfb::Node> root = file->root;
        // The creation flag concerned this call only, so the root handle keeps the mode without
        // it, as a root from StgOpenStorage does.
        out.reset(new Storage(std::move(file), std::move(root), mode & ~STGM_CREATE, true));
        return S_OK;
    });
}

HRESULT StgOpenStorage(const std::filesystem::path& path, std::uint32_t mode,
                       std::shared_ptr<Storage>& out) noexcept {
    // Applies the default limit of 256 MiB, that is 268435456 bytes.
    return StgOpenStorage(path, mode, kMaxDocfileSize, out);
}

HRESULT StgOpenStorage(const std::filesystem::path& path, std::uint32_t mode, std::uint64_t maxSize,
                       std::shared_ptr<Storage>& out) noexcept {
    out.reset();
    return Guarded([&] {
        if ((mode & STGM_CREATE) != 0) return STG_E_INVALIDFLAG;
        std::shared_ptr<DocFile> file;
        if (HRESULT hr = storage_detail::OpenDocFile(path, mode, maxSize, file); FAILED(hr)) return hr;
        std::shared_ptr<cfb::Node> root = file->root;
        out.reset(new Storage(std::move(file), std::move(root), mode, true));
        return S_OK;
    });
}

HRESULT StgIsStorageFile(const std::filesystem::path& path) noexcept {
    return Guarded([&] { return storage_detail::IsStorageFile(path); });
}

std::shared_ptr<Storage> CreateDocfile(const std::filesystem::path& path, std::uint32_t mode) {
    std::shared_ptr<Storage> out;
    // The error names the path, since there is no element to name at this point.
    if (HRESULT hr = StgCreateDocfile(path, mode, out); FAILED(hr)) throw ComError(hr, path.string());
    return out;
}

std::shared_ptr<Storage> OpenDocfile(const std::filesystem::path& path, std::uint32_t mode) {
    std::shared_ptr<Storage> out;
    if (HRESULT hr = StgOpenStorage(path, mode, out); FAILED(hr)) throw ComError(hr, path.string());
    return out;
}

}  // namespace platform

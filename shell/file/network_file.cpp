#include "shell/file/network_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "network/dali_system.h"
#include "platform/storage/storage.h"
#include "shell/services/shell_frame.h"
#include "platform/log/log.h"

namespace shell {
namespace {

constexpr platform::Logger kLog("file");

// Transacted, so that nothing reaches the disk before the commit at the end:
// a write that fails half-way is dropped with the handles.
constexpr uint32_t kCreateFileMode = platform::STGM_CREATE | platform::STGM_READWRITE |
                                     platform::STGM_SHARE_EXCLUSIVE | platform::STGM_TRANSACTED;
// Reading never writes back: the read-write open is transacted too.
constexpr uint32_t kOpenReadWriteMode =
    platform::STGM_READWRITE | platform::STGM_SHARE_EXCLUSIVE | platform::STGM_TRANSACTED;
constexpr uint32_t kOpenReadOnlyMode = platform::STGM_READ | platform::STGM_SHARE_DENY_WRITE;
constexpr int kChannelOrderDone = 0;

}  // namespace

bool CChannelOrderStream::SaveTo(platform::Stream& stream) {
    return graph_ && graph_->SaveChannelOrder(&stream) == kChannelOrderDone;
}

bool CChannelOrderStream::LoadFrom(platform::Stream& stream) {
    return graph_ && graph_->LoadChannelOrder(&stream) == kChannelOrderDone;
}

int WriteNetworkFile(const std::filesystem::path& path, CDaliSystem& network, IChannelGraph* graph) {
    std::error_code ec;
    const bool existed = std::filesystem::exists(path, ec);
    if (IsReadOnlyFile(path)) {
        kLog.Warning("The network file " + path.string() + " is read-only");
        return kWriteFailed;
    }
    bool written = false;
    {
        std::shared_ptr<platform::Storage> root;
        const platform::HRESULT hr = platform::StgCreateDocfile(path, kCreateFileMode, root);
        if (platform::FAILED(hr)) {
            kLog.Warning("The network file " + path.string() +
                         " could not be created: " + platform::HresultMessage(hr));
            return kWriteFailed;
        }
        try {
            CChannelOrderStream order(graph);
            written = NetworkFile::Write(*root, network, order.Streams());
            if (written) root->Commit();
        } catch (const platform::ComError& e) {
            kLog.Warning("The network file " + path.string() + " could not be written: " + e.what());
            written = false;
        }
    }
    if (!written) {
        // A file that did not exist before is the empty one the create made.
        if (!existed) std::filesystem::remove(path, ec);
        // Records written before the failure cleared their modified flags;
        // nothing of them reached the disk.
        network.SetImageModified(true);
        return kWriteFailed;
    }
    return kWriteDone;
}

bool IsReadOnlyFile(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;
    return (st.st_mode & kWriteBits) == 0 || ::access(path.c_str(), W_OK) != 0;
}

platform::HRESULT OpenNetworkFile(const std::filesystem::path& path, OpenedNetworkFile& out) noexcept {
    out = {};
    platform::HRESULT hr = platform::STG_E_ACCESSDENIED;
    if (!IsReadOnlyFile(path))
        hr = platform::StgOpenStorage(path, kOpenReadWriteMode, kMaxNetworkFileSize, out.root);
    if (hr != platform::STG_E_ACCESSDENIED && hr != platform::STG_E_LOCKVIOLATION) return hr;
    hr = platform::StgOpenStorage(path, kOpenReadOnlyMode, kMaxNetworkFileSize, out.root);
    out.readOnly = platform::SUCCEEDED(hr);
    return hr;
}

}  // namespace shell

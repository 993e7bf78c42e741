#include "engines/unrec_device_eng.h"

#include <string>
#include <utility>

#include "network/engine_owner.h"
#include "network/ui_interfaces.h"

CpUnrecDeviceEng::CpUnrecDeviceEng(uint8_t shortAddress)
    : CpDaliDeviceEngine(DeviceTypeId::kUnrecognised, shortAddress, kImageSize) {}

CpUnrecDeviceEng::~CpUnrecDeviceEng() {
    WithdrawRequests();
    // The face would otherwise keep a pointer to a deleted engine. It is told
    // without the lock: it waits for its own calls into the engine first.
    std::unique_lock lock(faceLock_);
    if (CUnrecDevUI* face = std::exchange(face_, nullptr)) {
        forgetting_ = face;
        lock.unlock();
        face->Attach(nullptr);
        lock.lock();
        forgetting_ = nullptr;
        faceForgotten_.notify_all();
    }
    // A face that began detaching is still inside this engine: it leaves first.
    faceForgotten_.wait(lock, [this] { return facesLeaving_ == 0; });
}

void CpUnrecDeviceEng::DetachWindow(CQuorellUI* window) {
    if (BeginDetachWindow(window)) FinishDetachWindow(window);
}

bool CpUnrecDeviceEng::BeginDetachWindow(CQuorellUI* window) {
    std::lock_guard lock(faceLock_);
    if (!window) return false;
    if (window == face_) face_ = nullptr;
    if (window != forgetting_) return false;
    ++facesLeaving_;
    return true;
}

void CpUnrecDeviceEng::FinishDetachWindow(CQuorellUI* window) {
    std::unique_lock lock(faceLock_);
    faceForgotten_.wait(lock, [this, window] { return window != forgetting_; });
    --facesLeaving_;
    faceForgotten_.notify_all();
}

const char* CpUnrecDeviceEng::GetName() {
    const char* name = CpDaliDeviceEngine::GetName();
    return name ? name : kDefaultName;
}

void CpUnrecDeviceEng::SetName(const char* text) {
    CpDaliDeviceEngine::SetName(text);
    std::lock_guard lock(faceLock_);
    if (face_) face_->SetCaptionText(GetName());
}

int CpUnrecDeviceEng::OnBusFrame(int relation, uint8_t bits, uint32_t frame, uint16_t answer, bool, bool) {
    int state = 0;
    if (relation == BusRelation::Own && HandleTransactionAnswer(relation, bits, frame, answer, state)) {
        return state == 0 ? 0 : 2;
    }
    return 2;
}

int CpUnrecDeviceEng::GetFrameToSend(uint8_t& bits, uint32_t& frame, uint8_t& flag) {
    GetTransactionFrame(bits, frame, flag);
    return 0;
}

bool CpUnrecDeviceEng::Disconnect() {
    if (disconnected_.exchange(true)) return false;
    WithdrawRequests();
    SetSystem(nullptr);
    return true;
}

bool CpUnrecDeviceEng::AttachDeviceWindow(CUnrecDevUI* face) {
    std::lock_guard lock(faceLock_);
    face_ = face;
    if (!face) return false;
    face->SetCaptionText(GetName());
    return true;
}

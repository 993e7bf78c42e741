/*
 * Delegates most of the engine's work: the base class handles the stored name, the requests and
 * the running transaction, while the face slot guards the window pointer. The face gets its
 * caption on attaching and on a rename, both times through GetName, so the fallback name applies
 * to both. Bus callbacks pass answers to the transaction and fetch its next frame.
 */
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
    face_.Forget([](IUnrecDevUI* face) { face->Attach(nullptr); });
}

void CpUnrecDeviceEng::DetachWindow(IQuorellUI* window) { face_.Detach(window); }

bool CpUnrecDeviceEng::BeginDetachWindow(IQuorellUI* window) { return face_.BeginDetach(window); }

void CpUnrecDeviceEng::FinishDetachWindow(IQuorellUI* window) { face_.FinishDetach(window); }

const char* CpUnrecDeviceEng::GetName() {
    const char* name = CpDaliDeviceEngine::GetName();
    return name ? name : kDefaultName;
}

void CpUnrecDeviceEng::SetName(const char* text) {
    CpDaliDeviceEngine::SetName(text);
    face_.With([this](IUnrecDevUI& face) { face.SetCaptionText(GetName()); });
}

int CpUnrecDeviceEng::OnBusFrame(int relation, uint8_t bits, uint32_t frame, uint16_t answer, bool, bool) {
    int state = 0;
    // Only own frames are offered to the transaction. If it takes the answer and leaves state at
    // 0, the result is 0; a state of 1 gives 2.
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
    // The exchange tests and sets the flag in one step, so of two simultaneous callers only one
    // withdraws the requests and clears the owner.
    if (disconnected_.exchange(true)) return false;
    WithdrawRequests();
    SetSystem(nullptr);
    return true;
}

bool CpUnrecDeviceEng::AttachDeviceWindow(IUnrecDevUI* face) {
    face_.Set(face, [this](IUnrecDevUI* kept) {
        if (kept) kept->SetCaptionText(GetName());
    });
    return face != nullptr;
}

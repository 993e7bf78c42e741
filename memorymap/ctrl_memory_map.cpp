/*
 * Implements a reference-counted COM object that shows a modal dialog over a block of bytes.
 * Callers reach CreateMemoryMap directly, with the dialog working on their own memory, or through
 * Invoke, which checks and converts the arguments and works on a copy. Names and type information
 * come from a type library built on first use. Both routes need the apartment's thread, and the
 * dialog also needs a running QApplication.
 */
#include "memorymap/ctrl_memory_map.h"

#include <QApplication>
#include <QString>
#include <cstring>
#include <vector>

#include "memorymap/dlg_memory_map.h"
#include "memorymap/murrowin_app.h"
#include "platform/com/apartment.h"

namespace murrowin {

using namespace platform;

namespace {

// The arguments are the array, the size and the title, in the same order as CreateMemoryMap's
// parameters.
constexpr std::size_t kCreateMemoryMapArgs = 3;

// The library is a function-local static, created once and shared by later calls. An empty pointer
// tells the callers that the library or the interface's entry could not be had.
ComPtr<ITypeInfo> InterfaceTypeInfo() {
    static const ComPtr<ITypeLib> lib = CreateTableTypeLib(kMurrowinTypeLib);
    ComPtr<ITypeInfo> info;
    if (!lib || FAILED(lib->GetTypeInfoOfGuid(IID_ICtrlMemoryMap, info.Put()))) return {};
    return info;
}

}  // namespace

// Each live object holds one count on the application's lock, given back in the destructor.
CCtrlMemoryMap::CCtrlMemoryMap() { TheApp().Lock().Lock(); }
CCtrlMemoryMap::~CCtrlMemoryMap() { TheApp().Lock().Unlock(); }

HRESULT CCtrlMemoryMap::Create(const IID& iid, void** out) {
    auto* object = new CCtrlMemoryMap();
    const HRESULT hr = object->QueryInterface(iid, out);
    // Drops the creator's own reference. After a successful query the caller's reference keeps the
    // object alive; after E_NOINTERFACE this was the last one, and the object deletes itself.
    object->Release();
    return hr;
}

HRESULT CCtrlMemoryMap::QueryInterface(const IID& iid, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // IUnknown and IDispatch are answered through the ICtrlMemoryMap base, so a query for IUnknown
    // gives the same pointer each time, as COM identity requires.
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_ICtrlMemoryMap) {
        *out = static_cast<ICtrlMemoryMap*>(this);
    } else if (iid == IID_ISupportErrorInfo) {
        *out = static_cast<ISupportErrorInfo*>(this);
    } else {
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG CCtrlMemoryMap::AddRef() { return refs_.Increment(); }

ULONG CCtrlMemoryMap::Release() {
    // The count is kept in a local because refs_ no longer exists once the object has deleted
    // itself.
    const ULONG n = refs_.Decrement();
    if (n == 0) delete this;
    return n;
}

HRESULT CCtrlMemoryMap::GetTypeInfoCount(std::uint32_t* count) {
    if (count == nullptr) return E_POINTER;
    *count = 1;
    return S_OK;
}

HRESULT CCtrlMemoryMap::GetTypeInfo(std::uint32_t index, LCID, ITypeInfo** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    ComPtr<ITypeInfo> info = InterfaceTypeInfo();
    if (!info) return TYPE_E_ELEMENTNOTFOUND;
    // The local ComPtr gives up its reference on return, so the caller needs one of its own.
    info->AddRef();
    *out = info.Get();
    return S_OK;
}

HRESULT CCtrlMemoryMap::GetIDsOfNames(std::span<const std::string_view> names, LCID, std::span<DISPID> ids) {
    ComPtr<ITypeInfo> info = InterfaceTypeInfo();
    if (!info) return TYPE_E_ELEMENTNOTFOUND;
    return info->GetIDsOfNames(names, ids);
}

HRESULT CCtrlMemoryMap::Invoke(DISPID id, LCID, WORD flags, DISPPARAMS& params, Variant*) {
    if (const HRESULT hr = CheckApartmentThread(); FAILED(hr)) return hr;
    if (id != DISPID_CreateMemoryMap) return DISP_E_MEMBERNOTFOUND;
    // Only a method call is accepted; a property get or put on the same id is refused as an
    // unknown member.
    if ((flags & DISPATCH_METHOD) == 0) return DISP_E_MEMBERNOTFOUND;
    return InvokeCreateMemoryMap(params);
}

// The late-bound call edits a copy of the caller's array and puts it back after OK, so that a
// size or title that is refused leaves the array as it was.
HRESULT CCtrlMemoryMap::InvokeCreateMemoryMap(DISPPARAMS& params) {
    if (params.args.size() != kCreateMemoryMapArgs) return DISP_E_BADPARAMCOUNT;
    // The array must come by reference, as there would otherwise be nowhere to put the edited
    // bytes.
    Variant* target = params.args[0].RefVariantTarget();
    if (target == nullptr || target->Array() == nullptr) return DISP_E_TYPEMISMATCH;
    Variant size;
    if (const HRESULT hr = VariantChangeType(size, params.args[1], VT_I2); FAILED(hr)) return hr;
    if (params.args[2].Type() != VT_BSTR) return DISP_E_TYPEMISMATCH;
    std::vector<std::uint8_t> bytes = target->Array()->data;
    // Must precede the cast below, where a negative size would turn into a huge unsigned number.
    if (size.I2() < 1) return E_INVALIDARG;
    // The size may be smaller than the array: with 256 bytes and a size of 16, the dialog gets the
    // first 16 and the other 240 are put back as they were.
    if (static_cast<std::size_t>(size.I2()) > bytes.size()) return E_INVALIDARG;
    const std::string title = params.args[2].Text();
    const HRESULT hr = CreateMemoryMap(bytes.data(), size.I2(), title.c_str());
    if (hr == kMemoryMapOk) *target = Variant::FromBytes(bytes);
    return hr;
}

HRESULT CCtrlMemoryMap::CreateMemoryMap(std::uint8_t* memory, std::int16_t memorySize,
                                        const char* dialogTitle) {
    if (memory == nullptr || dialogTitle == nullptr) return E_POINTER;
    if (memorySize < 1) return E_INVALIDARG;
    if (const HRESULT hr = CheckApartmentThread(); FAILED(hr)) return hr;
    // The cast also gives null for a plain QCoreApplication, which cannot show widgets, and when
    // there is no application at all.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return E_UNEXPECTED;
    // The object stays alive during the dialog even if the caller drops it meanwhile.
    const ComPtr<ICtrlMemoryMap> self(this);
    CDlgMemoryMap dialog(std::span<std::uint8_t>(memory, static_cast<std::size_t>(memorySize)),
                         QString::fromUtf8(dialogTitle, static_cast<qsizetype>(std::strlen(dialogTitle))));
    return dialog.exec() == QDialog::Accepted ? kMemoryMapOk : kMemoryMapCancel;
}

HRESULT CCtrlMemoryMap::InterfaceSupportsErrorInfo(const IID& iid) {
    return iid == IID_ICtrlMemoryMap ? S_OK : S_FALSE;
}

}  // namespace murrowin

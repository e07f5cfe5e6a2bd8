// The SMBIOS table on Windows: the raw structure table that WMI publishes as
// the "SMBiosData" of "MSSMBios_RawSMBiosTables" in "ROOT\WMI".
#include "smbios_source.h"

#include <objbase.h>
#include <oleauto.h>
#include <wbemcli.h>
#include <windows.h>

#include <cstring>

namespace vrx::platform {
namespace {

// WBEM_INFINITE as the LONG that IEnumWbemClassObject::Next takes.
constexpr LONG WAIT_WITHOUT_LIMIT = -1;

// COM on this thread in the multithreaded apartment, for as long as the
// object lives. A thread already in a single-threaded apartment cannot enter.
class ComApartment {
public:
    ComApartment() : m_entered(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}
    ~ComApartment() {
        if (m_entered) ::CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

    bool Entered() const { return m_entered; }

private:
    bool m_entered;
};

// An interface pointer released when it goes.
template <class Interface>
class ComRef {
public:
    ComRef() = default;
    ~ComRef() {
        if (m_pointer) m_pointer->Release();
    }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;

    Interface** Out() { return &m_pointer; }
    void** OutVoid() { return reinterpret_cast<void**>(&m_pointer); }
    Interface* Get() const { return m_pointer; }
    Interface* operator->() const { return m_pointer; }

private:
    Interface* m_pointer = nullptr;
};

class Bstr {
public:
    explicit Bstr(const wchar_t* text) : m_string(::SysAllocString(text)) {}
    ~Bstr() { ::SysFreeString(m_string); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;

    BSTR Get() const { return m_string; }

private:
    BSTR m_string;
};

class Property {
public:
    Property() { ::VariantInit(&m_value); }
    ~Property() { ::VariantClear(&m_value); }
    Property(const Property&) = delete;
    Property& operator=(const Property&) = delete;

    bool Read(IWbemClassObject* object, const wchar_t* name) {
        return SUCCEEDED(object->Get(name, 0, &m_value, nullptr, nullptr));
    }
    const VARIANT& Value() const { return m_value; }

private:
    VARIANT m_value;
};

// The element count of a one-dimensional array; false for any other shape.
bool ElementCount(SAFEARRAY* array, std::size_t& count) {
    LONG lower = 0;
    LONG upper = 0;
    if (!array || ::SafeArrayGetDim(array) != 1 || FAILED(::SafeArrayGetLBound(array, 1, &lower)) ||
        FAILED(::SafeArrayGetUBound(array, 1, &upper)))
        return false;
    count = upper >= lower ? static_cast<std::size_t>(upper - lower) + 1 : 0;
    return true;
}

// Copies "SMBiosData" of the instance. A property that cannot be read, or is
// no byte array, leaves the table empty.
TableRead CopyTableOf(IWbemClassObject* instance, std::uint8_t* destination, std::size_t capacity,
                      std::size_t& length) {
    // An instance whose version properties cannot be read counts as having
    // no table; only the table itself is used.
    Property major;
    Property minor;
    Property data;
    if (!major.Read(instance, L"SmbiosMajorVersion") || !minor.Read(instance, L"SmbiosMinorVersion") ||
        !data.Read(instance, L"SMBiosData") || data.Value().vt != (VT_ARRAY | VT_UI1))
        return TableRead::Ok;
    SAFEARRAY* array = data.Value().parray;
    std::size_t count = 0;
    if (!ElementCount(array, count)) return TableRead::Ok;
    if (count >= capacity) return TableRead::TooLarge;
    void* bytes = nullptr;
    if (FAILED(::SafeArrayAccessData(array, &bytes))) return TableRead::Ok;
    std::memcpy(destination, bytes, count);
    ::SafeArrayUnaccessData(array);
    length = count;
    return TableRead::Ok;
}

}  // namespace

bool SmbiosTableOverridden() { return false; }

TableRead ReadSmbiosTable(std::uint8_t* destination, std::size_t capacity, std::size_t& length) {
    length = 0;
    ComApartment apartment;
    if (!apartment.Entered()) return TableRead::Unreadable;
    ComRef<IWbemLocator> locator;
    if (FAILED(::CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                  locator.OutVoid())))
        return TableRead::Unreadable;
    const Bstr name_space(L"ROOT\\WMI");
    ComRef<IWbemServices> services;
    if (FAILED(locator->ConnectServer(name_space.Get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                      services.Out())))
        return TableRead::Unreadable;
    if (FAILED(::CoSetProxyBlanket(services.Get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                                   RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE)))
        return TableRead::Unreadable;
    const Bstr class_name(L"MSSMBios_RawSMBiosTables");
    ComRef<IEnumWbemClassObject> instances;
    if (FAILED(services->CreateInstanceEnum(class_name.Get(), 0, nullptr, instances.Out())))
        return TableRead::Unreadable;
    ComRef<IWbemClassObject> instance;
    ULONG returned = 0;
    // No instance: an empty table, which reads as the zero structure.
    if (FAILED(instances->Next(WAIT_WITHOUT_LIMIT, 1, instance.Out(), &returned)) || returned == 0)
        return TableRead::Ok;
    return CopyTableOf(instance.Get(), destination, capacity, length);
}

// Windows publishes the BIOS version only in the SMBIOS table.
bool ReadBiosVersionAttribute(char*, std::size_t) { return false; }

}  // namespace vrx::platform

// COM basics of our own: GUIDs, result codes, IUnknown, per-process initialisation, a class
// table behind CoCreateInstance (in-process classes that this layer registers itself), task
// memory and a small owning pointer. Only what the DirectShow stand-in and its users call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

using HRESULT = int32_t;
using ULONG = uint32_t;

struct GUID {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    uint8_t Data4[8] = {};
    friend bool operator==(const GUID& a, const GUID& b) {
        if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
        for (int i = 0; i < 8; ++i)
            if (a.Data4[i] != b.Data4[i]) return false;
        return true;
    }
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const GUID&;
using REFCLSID = const GUID&;

namespace com {
constexpr int HexDigit(char c) {
    return c >= '0' && c <= '9' ? c - '0' : (c >= 'a' && c <= 'f' ? c - 'a' + 10 : c - 'A' + 10);
}
constexpr uint32_t Hex(const char* s, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v * 16 + uint32_t(HexDigit(s[i]));
    return v;
}
}  // namespace com

// A GUID from its registry form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
constexpr GUID MakeGUID(const char* s) {
    GUID g;
    g.Data1 = com::Hex(s + 1, 8);
    g.Data2 = uint16_t(com::Hex(s + 10, 4));
    g.Data3 = uint16_t(com::Hex(s + 15, 4));
    g.Data4[0] = uint8_t(com::Hex(s + 20, 2));
    g.Data4[1] = uint8_t(com::Hex(s + 22, 2));
    for (int i = 0; i < 6; ++i) g.Data4[2 + i] = uint8_t(com::Hex(s + 25 + 2 * i, 2));
    return g;
}
std::string GUIDToString(const GUID& g);

constexpr GUID GUID_NULL{};

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = HRESULT(0x80004001);
constexpr HRESULT E_NOINTERFACE = HRESULT(0x80004002);
constexpr HRESULT E_POINTER = HRESULT(0x80004003);
constexpr HRESULT E_FAIL = HRESULT(0x80004005);
constexpr HRESULT E_UNEXPECTED = HRESULT(0x8000FFFF);
constexpr HRESULT E_OUTOFMEMORY = HRESULT(0x8007000E);
constexpr HRESULT E_INVALIDARG = HRESULT(0x80070057);
constexpr HRESULT REGDB_E_CLASSNOTREG = HRESULT(0x80040154);
constexpr HRESULT CO_E_NOTINITIALIZED = HRESULT(0x800401F0);
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

constexpr uint32_t CLSCTX_INPROC_SERVER = 1;

inline constexpr IID IID_IUnknown = MakeGUID("{00000000-0000-0000-C000-000000000046}");

struct IUnknown {
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

// Per-thread initialisation count, as the system keeps it; the stand-in needs no apartment.
HRESULT CoInitialize(void* reserved);
void CoUninitialize();
// Creates a registered in-process class (the outer object must be null).
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, uint32_t context, REFIID iid,
                         void** object);
void* CoTaskMemAlloc(size_t bytes);
void CoTaskMemFree(void* block);

namespace com {
// A class of the in-process table: returns a new object with one reference.
using TClassMaker = IUnknown* (*)();
void RegisterClass(const CLSID& clsid, TClassMaker maker);
bool IsClassRegistered(const CLSID& clsid);

// Owns one reference.
template <class T>
class Ptr {
public:
    Ptr() = default;
    explicit Ptr(T* p, bool addRef = true) : p_(p) {
        if (p_ && addRef) p_->AddRef();
    }
    Ptr(const Ptr& o) : p_(o.p_) {
        if (p_) p_->AddRef();
    }
    Ptr(Ptr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    Ptr& operator=(Ptr o) {
        std::swap(p_, o.p_);
        return *this;
    }
    ~Ptr() {
        if (p_) p_->Release();
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // For out parameters: releases what is held and gives the slot.
    T** Out() {
        if (p_) p_->Release();
        p_ = nullptr;
        return &p_;
    }
    void** OutVoid() { return reinterpret_cast<void**>(Out()); }
    T* Detach() { return std::exchange(p_, nullptr); }

private:
    T* p_ = nullptr;
};

// Queries `from` for interface iid, typed.
template <class T>
Ptr<T> Query(IUnknown* from, REFIID iid) {
    Ptr<T> out;
    if (from) from->QueryInterface(iid, out.OutVoid());
    return out;
}
}  // namespace com

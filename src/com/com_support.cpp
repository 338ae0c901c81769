/*
 * Holds the COM plumbing shared by the server modules: a module use count and handle, UTF-8/UTF-16
 * conversion, mapping between error numbers and HRESULTs, IErrorInfo reporting, cached
 * type-library access and registry self-registration. DllMain stores the module handle that
 * typeInfoOf and modulePath use to find the embedded type library. The exported entry points find
 * classes in thisServer() and hand registration to registerServer and unregisterServer.
 */
#include "com/com_support.h"

#include <mutex>
#include <string>
#include <vector>

#include "errors/per_thread.h"

namespace varnel::detail::com {

std::atomic<long>& moduleUsers() {
    // A function-local static, so it is initialized on first use, whichever translation unit asks
    // first.
    static std::atomic<long> users{0};
    return users;
}

HMODULE& thisModule() {
    static HMODULE module = nullptr;
    return module;
}

std::string toUtf8(const wchar_t* text, std::size_t length) {
    if (!text || length == 0) return {};
    const int wide = static_cast<int>(length);
    // A first call measures the output and a second call fills it. length counts UTF-16 units
    // without a terminator, so the result has no trailing NUL; a failed measurement gives 0 and an
    // empty string.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, wide, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, wide, out.data(), bytes, nullptr, nullptr);
    return out;
}

// The length comes from SysStringLen, so embedded NULs are kept; a null BSTR gives "".
std::string toUtf8(BSTR text) { return toUtf8(text, text ? SysStringLen(text) : 0); }

BSTR toBstr(const std::string& text) {
    const int bytes = static_cast<int>(text.size());
    const int wide = MultiByteToWideChar(CP_UTF8, 0, text.data(), bytes, nullptr, 0);
    // Empty text still yields an empty, non-null BSTR; null means only that the allocation failed.
    BSTR out = SysAllocStringLen(nullptr, static_cast<UINT>(wide));
    if (out && wide > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), bytes, out, wide);
    return out;
}

HRESULT hresultOf(std::int32_t number) {
    if (number < 0) return static_cast<HRESULT>(number);
    // For example, 5 becomes 0x800A0005, and a negative number passes through unchanged. 0 and
    // anything above 0xFFFF become E_FAIL.
    if (number > 0 && number <= 0xFFFF) return MAKE_HRESULT(SEVERITY_ERROR, FACILITY_CONTROL, number);
    return E_FAIL;
}

std::int32_t numberOf(HRESULT hr) {
    // 0x800A0005 gives back 5. Any other HRESULT is returned as its signed value.
    if (HRESULT_FACILITY(hr) == FACILITY_CONTROL && HRESULT_CODE(hr) != 0) return HRESULT_CODE(hr);
    return static_cast<std::int32_t>(hr);
}

HRESULT reportError(const wchar_t* progId, REFIID iid, std::int32_t number, const std::string& description) {
    ICreateErrorInfo* create = nullptr;
    if (SUCCEEDED(CreateErrorInfo(&create))) {
        // The buffer is sized by the byte count, which is never less than the UTF-16 units needed.
        // It is then cut to the count actually written; a failed conversion writes 0 and leaves
        // the description empty.
        std::wstring wide(description.size(), L'\0');
        wide.resize(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, description.data(),
                                                                 static_cast<int>(description.size()), wide.data(),
                                                                 static_cast<int>(wide.size()))));
        create->SetGUID(iid);
        create->SetSource(const_cast<LPOLESTR>(progId));
        create->SetDescription(const_cast<LPOLESTR>(wide.c_str()));
        IErrorInfo* info = nullptr;
        if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
            // SetErrorInfo keeps its own reference, so ours is released. If CreateErrorInfo fails,
            // no error info is set but the HRESULT is still returned.
            SetErrorInfo(0, info);
            info->Release();
        }
        create->Release();
    }
    return hresultOf(number);
}

HRESULT typeInfoOf(REFGUID guid, ITypeInfo** info) {
    // Loaded once per module and kept: the type information is read-only and
    // may be asked for from any thread.
    static std::mutex guard;
    static ITypeLib* library = nullptr;
    std::lock_guard<std::mutex> lock(guard);
    // A failed load leaves library null, so the next call tries again. Once loaded, the library is
    // never released; the ITypeInfo handed out belongs to the caller.
    if (!library) {
        wchar_t path[MAX_PATH];
        const DWORD n = GetModuleFileNameW(thisModule(), path, MAX_PATH);
        // n equal to MAX_PATH means the path was cut; unlike modulePath, this buffer does not
        // grow.
        if (n == 0 || n >= MAX_PATH) return HRESULT_FROM_WIN32(GetLastError());
        // REGKIND_NONE loads the library without registering it.
        const HRESULT hr = LoadTypeLibEx(path, REGKIND_NONE, &library);
        if (FAILED(hr)) return hr;
    }
    return library->GetTypeInfoOfGuid(guid, info);
}

namespace {

std::wstring guidText(REFGUID guid) {
    wchar_t text[64];
    // 64 characters hold the braced GUID form of 38 characters plus its NUL.
    StringFromGUID2(guid, text, 64);
    return text;
}

LONG setValue(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& value) {
    HKEY h = nullptr;
    LONG r = RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr);
    if (r != ERROR_SUCCESS) return r;
    // The size is in bytes and includes the terminating NUL.
    r = RegSetValueExW(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(h);
    return r;
}

std::wstring modulePath() {
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        // n equal to the buffer size means the path was cut, so the buffer doubles and the call
        // repeats. An empty result means the lookup failed.
        const DWORD n = GetModuleFileNameW(thisModule(), path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) return std::wstring(path.data(), n);
        path.resize(path.size() * 2);
    }
}

}  // namespace

HRESULT registerServer(const Server& server) {
    std::wstring path = modulePath();
    if (path.empty()) return HRESULT_FROM_WIN32(GetLastError());
    ITypeLib* library = nullptr;
    HRESULT hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, &library);
    if (FAILED(hr)) return hr;
    hr = RegisterTypeLib(library, path.data(), nullptr);
    library->Release();
    if (FAILED(hr)) return hr;
    const std::wstring lib = guidText(*server.libid);
    // Per class it writes the coclass name, InprocServer32 with the path and Apartment threading,
    // TypeLib, and optionally the ProgID keys in both directions. Each write runs only while r is
    // still ERROR_SUCCESS.
    for (const ClassEntry& c : server.classes) {
        const std::wstring key = L"CLSID\\" + guidText(*c.clsid);
        LONG r = setValue(HKEY_CLASSES_ROOT, key, nullptr, c.name);
        if (r == ERROR_SUCCESS) r = setValue(HKEY_CLASSES_ROOT, key + L"\\InprocServer32", nullptr, path);
        if (r == ERROR_SUCCESS)
            r = setValue(HKEY_CLASSES_ROOT, key + L"\\InprocServer32", L"ThreadingModel", L"Apartment");
        if (r == ERROR_SUCCESS) r = setValue(HKEY_CLASSES_ROOT, key + L"\\TypeLib", nullptr, lib);
        if (r == ERROR_SUCCESS && c.progId) {
            r = setValue(HKEY_CLASSES_ROOT, key + L"\\ProgID", nullptr, c.progId);
            if (r == ERROR_SUCCESS) r = setValue(HKEY_CLASSES_ROOT, c.progId, nullptr, c.name);
            if (r == ERROR_SUCCESS)
                r = setValue(HKEY_CLASSES_ROOT, std::wstring(c.progId) + L"\\CLSID", nullptr, guidText(*c.clsid));
        }
        if (r != ERROR_SUCCESS) {
            // Any failed write removes everything, including classes written earlier and the type
            // library registration, before the Win32 error is returned.
            unregisterServer(server);
            return HRESULT_FROM_WIN32(r);
        }
    }
    return S_OK;
}

HRESULT unregisterServer(const Server& server) {
    HRESULT result = S_OK;
    auto remove = [&](const std::wstring& key) {
        // RegDeleteTreeW empties the key and RegDeleteKeyW then deletes the key itself. A missing
        // key is not an error, so unregistering twice succeeds.
        const LONG r = RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
        if (r == ERROR_SUCCESS) RegDeleteKeyW(HKEY_CLASSES_ROOT, key.c_str());
        if (r != ERROR_SUCCESS && r != ERROR_FILE_NOT_FOUND) result = HRESULT_FROM_WIN32(r);
    };
    for (const ClassEntry& c : server.classes) {
        remove(L"CLSID\\" + guidText(*c.clsid));
        if (c.progId) remove(c.progId);
    }
    // The version and locale the library was registered with, read from the library itself.
    ITypeLib* library = nullptr;
    if (SUCCEEDED(LoadTypeLibEx(modulePath().c_str(), REGKIND_NONE, &library))) {
        TLIBATTR* attr = nullptr;
        if (SUCCEEDED(library->GetLibAttr(&attr))) {
            const HRESULT hr =
                UnRegisterTypeLib(*server.libid, attr->wMajorVerNum, attr->wMinorVerNum, attr->lcid, attr->syskind);
            // TYPE_E_REGISTRYACCESS is not reported; any other failure replaces the result.
            if (FAILED(hr) && hr != TYPE_E_REGISTRYACCESS) result = hr;
            library->ReleaseTLibAttr(attr);
        }
        library->Release();
    }
    return result;
}

}  // namespace varnel::detail::com

using varnel::detail::com::moduleUsers;
using varnel::detail::com::registerServer;
using varnel::detail::com::thisModule;
using varnel::detail::com::unregisterServer;

// What every server module exports.
extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    // Thread notifications stay on: a thread's per-thread objects are destroyed when it ends.
    if (reason == DLL_PROCESS_ATTACH) thisModule() = instance;
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // The classes are searched in order; an unknown clsid leaves *out null.
    for (const varnel::detail::com::ClassEntry& c : varnel::detail::com::thisServer().classes)
        if (clsid == *c.clsid) return c.factory(riid, out);
    return CLASS_E_CLASSNOTAVAILABLE;
}

// Not while a thread keeps per-thread objects of the module (its timer window
// among them): their destructors run from the module when the thread ends.
STDAPI DllCanUnloadNow() {
    // The module may unload only when no object, lock or live thread slot remains.
    return moduleUsers() == 0 && varnel::detail::ThreadSlot::live() == 0 ? S_OK : S_FALSE;
}

STDAPI DllRegisterServer() { return registerServer(varnel::detail::com::thisServer()); }

STDAPI DllUnregisterServer() { return unregisterServer(varnel::detail::com::thisServer()); }

}  // extern "C"

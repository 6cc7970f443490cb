#include "Machine.h"

#include <dxgi.h>

#include <string>

#include "Text_win32.h"

const char* ProgramName() {
    static const std::string name = [] {
        wchar_t path[MAX_PATH];
        const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
        std::string file = length > 0 && length < MAX_PATH ? Utf8Of(path, static_cast<int>(length))
                                                           : std::string("vortane.exe");
        const auto slash = file.find_last_of("\\/");
        if (slash != std::string::npos) file.erase(0, slash + 1);
        return file;
    }();
    return name.c_str();
}

bool GraphicsDevicePresent() {
    // A graphics adapter that is not the system's processor-side one (the Basic Render Driver,
    // vendor 0x1414, and anything flagged as software). DXGI is looked up at run time: without
    // it (a very old system) there is no Direct3D 11 to use anyway.
    const HMODULE dxgi = LoadLibraryExW(L"dxgi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (dxgi == nullptr) return false;
    using CreateFactory = HRESULT(WINAPI*)(REFIID, void**);
    const auto create =
        reinterpret_cast<CreateFactory>(reinterpret_cast<void*>(GetProcAddress(dxgi, "CreateDXGIFactory1")));
    bool found = false;
    IDXGIFactory1* factory = nullptr;
    if (create != nullptr && SUCCEEDED(create(__uuidof(IDXGIFactory1),
                                              reinterpret_cast<void**>(&factory)))) {
        IDXGIAdapter1* adapter = nullptr;
        for (UINT i = 0; !found && factory->EnumAdapters1(i, &adapter) != DXGI_ERROR_NOT_FOUND;
             ++i) {
            DXGI_ADAPTER_DESC1 desc{};
            if (SUCCEEDED(adapter->GetDesc1(&desc)))
                found = (desc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE) == 0 && desc.VendorId != 0x1414 &&
                        desc.DedicatedVideoMemory > 0;
            adapter->Release();
        }
        factory->Release();
    }
    FreeLibrary(dxgi);
    return found;
}

bool StderrIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

/*
 * Answers questions about the process and the machine through Win32 calls. The graphics check
 * takes one of two routes: under Wine it makes a short-lived OpenGL context and judges the
 * renderer's name, elsewhere it goes through DXGI's adapters until one qualifies. Both routes load
 * their library from System32 at run time and free it before returning, and a library or entry
 * point that cannot be had counts as no device.
 */
#include "sys/Machine.h"

#include <dxgi.h>

#include <cctype>
#include <string>

#include "sys/Text_win32.h"

const char* ProgramName() {
    static const std::string name = [] {
        wchar_t path[MAX_PATH];
        const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
        // A length of MAX_PATH means the path was cut short, so it is treated like the failure
        // value 0 and the fixed name is used.
        std::string file = length > 0 && length < MAX_PATH ? Utf8Of(path, static_cast<int>(length))
                                                           : std::string("vortane.exe");
        const auto slash = file.find_last_of("\\/");
        if (slash != std::string::npos) file.erase(0, slash + 1);
        return file;
    }();
    return name.c_str();
}

namespace {

// T must match the export's real signature and calling convention, since the casts check nothing.
// Null when the module has no such name.
template <typename T> T Function(HMODULE module, const char* name) {
    return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

bool UnderWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    // Wine's ntdll exports this name, Windows' own does not. GetModuleHandleW takes no reference,
    // so there is nothing to free.
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// What OpenGL calls its renderer on a window of ours; empty when it cannot be asked.
std::string OpenGLRenderer() {
    const HMODULE gl = LoadLibraryExW(L"opengl32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (gl == nullptr) return "";
    using CreateContext = HGLRC(WINAPI*)(HDC);
    using MakeCurrent = BOOL(WINAPI*)(HDC, HGLRC);
    using DeleteContext = BOOL(WINAPI*)(HGLRC);
    using GetString = const unsigned char*(WINAPI*)(unsigned);
    const auto create = Function<CreateContext>(gl, "wglCreateContext");
    const auto current = Function<MakeCurrent>(gl, "wglMakeCurrent");
    const auto remove = Function<DeleteContext>(gl, "wglDeleteContext");
    const auto getString = Function<GetString>(gl, "glGetString");
    std::string name;
    // Never shown: it exists because a WGL context needs a device context with a pixel format set.
    const HWND window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                        GetModuleHandleW(nullptr), nullptr);
    const HDC dc = window != nullptr ? GetDC(window) : nullptr;
    PIXELFORMATDESCRIPTOR format{};
    format.nSize = sizeof format;
    format.nVersion = 1;
    format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    format.iPixelType = PFD_TYPE_RGBA;
    format.cColorBits = 32;
    // WGL fixes the order: pixel format, context, then making it current, without which
    // glGetString has no answer. A step that fails leaves name empty.
    if (create && current && remove && getString && dc != nullptr &&
        SetPixelFormat(dc, ChoosePixelFormat(dc, &format), &format)) {
        if (const HGLRC context = create(dc)) {
            if (current(dc, context)) {
                constexpr unsigned kGLRenderer = 0x1F01;
                // The string belongs to OpenGL, so it is copied into name while the context is
                // still current.
                if (const unsigned char* text = getString(kGLRenderer))
                    name = reinterpret_cast<const char*>(text);
                current(nullptr, nullptr);
            }
            remove(context);
        }
    }
    // Given back before its window is destroyed, and opengl32 goes last, after the final call
    // through its pointers.
    if (dc != nullptr) ReleaseDC(window, dc);
    if (window != nullptr) DestroyWindow(window);
    FreeLibrary(gl);
    return name;
}

// Works on its own lower-case copy and matches anywhere in it: "GDI Generic" becomes "gdi generic"
// and is found.
bool DrawsOnProcessor(std::string renderer) {
    for (char& c : renderer)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* name :
         {"llvmpipe", "softpipe", "swrast", "software rasterizer", "gdi generic"})
        if (renderer.find(name) != std::string::npos) return true;
    // An empty name means OpenGL could not be asked, which counts as drawing on the processor.
    return renderer.empty();
}

} // namespace

bool GraphicsDevicePresent() {
    // Wine names a made-up card for whatever draws its Direct3D: the OpenGL below it tells
    // whether that is a graphics device or the processor (Mesa's llvmpipe).
    if (UnderWine()) return !DrawsOnProcessor(OpenGLRenderer());
    // A graphics adapter that is not the system's processor-side one (the Basic Render Driver,
    // vendor 0x1414, and anything flagged as software). DXGI is looked up at run time: without
    // it (a very old system) there is no Direct3D 11 to use anyway.
    const HMODULE dxgi = LoadLibraryExW(L"dxgi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (dxgi == nullptr) return false;
    using CreateFactory = HRESULT(WINAPI*)(REFIID, void**);
    const auto create = reinterpret_cast<CreateFactory>(
        reinterpret_cast<void*>(GetProcAddress(dxgi, "CreateDXGIFactory1")));
    bool found = false;
    IDXGIFactory1* factory = nullptr;
    if (create != nullptr &&
        SUCCEEDED(create(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(&factory)))) {
        IDXGIAdapter1* adapter = nullptr;
        // Testing found first stops the loop before another adapter is fetched. Each adapter
        // handed out carries a reference, so the body releases it whether it qualifies or not.
        for (UINT i = 0; !found && factory->EnumAdapters1(i, &adapter) != DXGI_ERROR_NOT_FOUND;
             ++i) {
            DXGI_ADAPTER_DESC1 desc{};
            // Dedicated video memory is required too: an adapter reporting 0 bytes of it is passed
            // over, whatever its vendor.
            if (SUCCEEDED(adapter->GetDesc1(&desc)))
                found = (desc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE) == 0 && desc.VendorId != 0x1414 &&
                        desc.DedicatedVideoMemory > 0;
            adapter->Release();
        }
        factory->Release();
    }
    // The factory's code lives in this library, so it may go only after the last Release.
    FreeLibrary(dxgi);
    return found;
}

bool DisplayNamed() {
    return true;
}

bool StderrIsTerminal() {
    DWORD mode = 0;
    // GetConsoleMode succeeds only on a console handle, so standard error sent to a file or a pipe
    // gives false.
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

// Private directories on Windows. Private means: a real directory (a junction or symbolic link
// in its place is Windows' way to redirect our writes elsewhere, and is refused), owned by the
// user running the program, and with a discretionary ACL that lets in no one else (but the
// system and its administrators, whom no ACL keeps out). It is held
// open without delete sharing, so while the program runs neither it nor a directory above it
// can be renamed or removed: its path keeps naming the directory that was checked.
#include "sys/Text_win32.h"
// windows.h spells DeleteFile as DeleteFileA or DeleteFileW: the class's member keeps its name.
#undef DeleteFile

#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <vector>

#include "sys/PrivateDir.h"

namespace {

HANDLE HandleOf(int value) {
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(value));
}

// Kernel handles fit in 32 bits on 64-bit Windows (so 32-bit processes can share them), and the
// class keeps its descriptor in an int; INVALID_HANDLE_VALUE becomes -1.
int ValueOf(HANDLE handle) {
    return static_cast<int>(reinterpret_cast<std::intptr_t>(handle));
}

struct TLocalFree {
    void operator()(void* memory) const { LocalFree(memory); }
};

// The SID of the user the process runs as (its token's user), copied out; empty on failure.
const std::vector<unsigned char>& UserSid() {
    static const std::vector<unsigned char> sid = [] {
        std::vector<unsigned char> copy;
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return copy;
        DWORD size = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        std::vector<unsigned char> buffer(size);
        if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
            const PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
            const auto* begin = static_cast<const unsigned char*>(user);
            copy.assign(begin, begin + GetLengthSid(user));
        }
        CloseHandle(token);
        return copy;
    }();
    return sid;
}

bool IsUser(PSID sid) {
    const auto& user = UserSid();
    return sid != nullptr && !user.empty() && IsValidSid(sid) &&
           EqualSid(sid, const_cast<unsigned char*>(user.data()));
}

// Who may be let in: the user, and the system itself and its administrators, who can take any
// directory anyway (Windows and Wine grant them access by default).
bool MayEnter(PSID sid) {
    return IsUser(sid) || IsWellKnownSid(sid, WinLocalSystemSid) ||
           IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
}

// "O:<user>D:P(A;OICI;FA;;;<user>)": owned by the user, full access for the user alone, and
// the same for everything made inside; "P": nothing inherited from the parent.
std::unique_ptr<void, TLocalFree> OwnerOnlyDescriptor() {
    const auto& user = UserSid();
    wchar_t* text = nullptr;
    if (user.empty() || !ConvertSidToStringSidW(const_cast<unsigned char*>(user.data()), &text))
        return nullptr;
    const std::wstring sid = text;
    LocalFree(text);
    const std::wstring sddl = L"O:" + sid + L"D:P(A;OICI;FA;;;" + sid + L")";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr))
        return nullptr;
    return std::unique_ptr<void, TLocalFree>(descriptor);
}

// Owned by the user, and an ACL that lets in no one else but the system. A missing DACL lets in
// everyone. Empty when so, else what is wrong, to follow the directory's name.
std::string WhyNotTheUsers(HANDLE handle) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD error = GetSecurityInfo(handle, SE_FILE_OBJECT,
                                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                        &owner, nullptr, &dacl, nullptr, &descriptor);
    if (error != ERROR_SUCCESS) return ": " + SystemErrorText(error);
    const std::unique_ptr<void, TLocalFree> held(descriptor);
    if (!IsUser(owner)) return " belongs to another user";
    constexpr const char* open = " is open to other users";
    if (dacl == nullptr) return open;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace)) return open;
        const auto* header = static_cast<const ACE_HEADER*>(ace);
        if (header->AceType == ACCESS_DENIED_ACE_TYPE) continue; // keeps people out
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) return open;
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
        if (!MayEnter(const_cast<DWORD*>(&allowed->SidStart))) return open;
    }
    return {};
}

bool OnlyTheUsers(HANDLE handle) {
    return WhyNotTheUsers(handle).empty();
}

// Why the directory held by handle is not a private one, to follow its name; empty when it is.
std::string WhyNotPrivate(HANDLE dir) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(dir, &info)) return ": " + SystemErrorText(GetLastError());
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return " is a junction or another link";
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return " is not a directory";
    return WhyNotTheUsers(dir);
}

HANDLE OpenDirectoryItself(const std::wstring& path) {
    // FILE_FLAG_OPEN_REPARSE_POINT: a junction is opened as itself, not followed, so it shows.
    return CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | READ_CONTROL | SYNCHRONIZE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// A plain file: not a directory, not a reparse point.
bool IsRegularFile(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

// The create error, with the system's words for why.
// The system's text for code, where the caller wants it.
// Writes all of it; ERROR_SUCCESS, or the system's code for why not. A write that reports
// success but stops short has found the disk full.
DWORD WriteWhole(HANDLE file, const void* data, std::size_t size) {
    if (size == 0) return ERROR_SUCCESS;
    if (size > MAXDWORD) return ERROR_FILE_TOO_LARGE;
    DWORD done = 0;
    if (WriteFile(file, data, static_cast<DWORD>(size), &done, nullptr) == 0) return GetLastError();
    return done == size ? ERROR_SUCCESS : ERROR_DISK_FULL;
}

void Tell(std::string* reason, DWORD code) {
    if (reason != nullptr) *reason = SystemErrorText(code);
}

} // namespace

TPrivateDir::~TPrivateDir() {
    Close();
}

void TPrivateDir::Close() {
    if (FFd != -1) CloseHandle(HandleOf(FFd));
    FFd = -1;
    FPath.clear();
}

bool TPrivateDir::Open(const std::string& path, bool create, bool createParent) {
    Close();
    FRefusal.clear();
    const auto refuse = [this](const std::string& why) {
        FRefusal = why;
        return false;
    };
    std::string trimmed = path;
    while (!trimmed.empty() && (trimmed.back() == '\\' || trimmed.back() == '/'))
        trimmed.pop_back();
    const auto slash = trimmed.find_last_of("\\/");
    const std::string leaf = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
    if (leaf.empty() || leaf == "." || leaf == ".." || leaf.back() == ':')
        return refuse(path + " names no directory of its own");
    if (createParent && slash != std::string::npos)
        CreateDirectoryW(WideOf(trimmed.substr(0, slash)).c_str(), nullptr);
    const std::wstring wide = WideOf(trimmed);
    DWORD madeError = 0;
    if (create) {
        const auto descriptor = OwnerOnlyDescriptor();
        if (!descriptor) return refuse(trimmed + ": " + SystemErrorText(GetLastError()));
        SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
        // Already there: checked below all the same.
        if (!CreateDirectoryW(wide.c_str(), &attributes) && GetLastError() != ERROR_ALREADY_EXISTS)
            madeError = GetLastError();
    }
    const HANDLE dir = OpenDirectoryItself(wide);
    if (dir == INVALID_HANDLE_VALUE) {
        const DWORD openError = GetLastError();
        // Nothing there because it could not be made: why it could not.
        const bool missing = openError == ERROR_FILE_NOT_FOUND || openError == ERROR_PATH_NOT_FOUND;
        return refuse(trimmed + ": " +
                      SystemErrorText(missing && madeError != 0 ? madeError : openError));
    }
    FFd = ValueOf(dir);
    FPath = trimmed + '\\';
    if (const std::string why = WhyNotPrivate(dir); !why.empty()) {
        Close();
        return refuse(trimmed + why);
    }
    return true;
}

bool TPrivateDir::StillPrivate() const {
    if (FFd == -1) return false;
    const HANDLE dir = HandleOf(FFd);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(dir, &info)) return false;
    const bool directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const bool redirected = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    return directory && !redirected && OnlyTheUsers(dir);
}

bool TPrivateDir::NoExec() const {
    return false; // Windows runs libraries from any directory it can read
}

std::string TPrivateDir::Through(const std::string& name) const {
    // The held handle has no path of its own to hand out; it denies delete sharing instead, so
    // the path still names the directory that was checked.
    return FPath + name;
}

TSaveResult TPrivateDir::SaveFile(const std::string& name, const void* data, std::size_t size,
                                  std::string* reason) const {
    const std::string fileName = FPath + name;
    if (!StillPrivate()) return Tell(reason, ERROR_ACCESS_DENIED), TSaveResult::CannotCreate;
    const std::wstring target = WideOf(fileName);

    // What is at the name now must be a plain, writable file that no one has open: opened
    // with no sharing, which fails while a running copy holds its loaded library.
    const HANDLE old =
        CreateFileW(target.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (old == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code != ERROR_FILE_NOT_FOUND) return Tell(reason, code), TSaveResult::CannotCreate;
    } else {
        BY_HANDLE_FILE_INFORMATION info{};
        const bool read = GetFileInformationByHandle(old, &info) != 0;
        CloseHandle(old);
        if (!read) return Tell(reason, GetLastError()), TSaveResult::CannotCreate;
        if (info.dwFileAttributes &
            (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_READONLY))
            return Tell(reason, ERROR_ACCESS_DENIED), TSaveResult::CannotCreate;
    }

    // A new name of our own, created only if nothing is there; it inherits the directory's
    // owner-only ACL.
    std::wstring temporary;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (unsigned attempt = 0; file == INVALID_HANDLE_VALUE && attempt < 100; ++attempt) {
        temporary = WideOf(FPath + "." + name + "." + std::to_string(GetCurrentProcessId()) + "." +
                           std::to_string(attempt));
        file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (file == INVALID_HANDLE_VALUE)
        return Tell(reason, GetLastError()), TSaveResult::CannotCreate;
    // Each failure's code is taken where it happens: CloseHandle and the rest overwrite it.
    DWORD code = WriteWhole(file, data, size);
    CloseHandle(file);
    const bool written = code == ERROR_SUCCESS;
    bool replaced = false;
    if (written) {
        replaced = MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
        if (!replaced) code = GetLastError();
    }
    if (!replaced) DeleteFileW(temporary.c_str());
    if (!written) return Tell(reason, code), TSaveResult::WriteFailed;
    if (!replaced) return Tell(reason, code), TSaveResult::CannotCreate;
    return TSaveResult::Saved;
}

void TPrivateDir::DeleteFile(const std::string& name) const {
    if (FFd != -1) DeleteRegularFile(FPath + name);
}

void DeleteRegularFile(const std::string& path) {
    if (path.empty()) return;
    const std::wstring wide = WideOf(path);
    if (IsRegularFile(wide)) DeleteFileW(wide.c_str());
}

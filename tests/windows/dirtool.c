/* Makes what the private-directory cases put in the intro's way, as a Windows program would:
 *
 *   dirtool.exe dir PATH SDDL        a directory with that security descriptor
 *   dirtool.exe junction LINK TARGET a junction (mount point) at LINK leading to TARGET
 *   dirtool.exe sd PATH              prints the owner and DACL that PATH has, as SDDL
 *
 * Exits 0 when done; else prints the system's error number and exits 1 (3: Wine has no such
 * thing, error 50). */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <winioctl.h>
#include <sddl.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

/* The mount-point form of REPARSE_DATA_BUFFER (mingw's headers keep it for the kernel). */
typedef struct {
    DWORD ReparseTag;
    WORD ReparseDataLength;
    WORD Reserved;
    WORD SubstituteNameOffset;
    WORD SubstituteNameLength;
    WORD PrintNameOffset;
    WORD PrintNameLength;
    WCHAR PathBuffer[1024];
} MountPoint;

static int failed(const char *what) {
    fprintf(stderr, "dirtool: %s: error %lu\n", what, GetLastError());
    return 1;
}

static int make_dir(const wchar_t *path, const wchar_t *sddl) {
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, NULL, FALSE};
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1,
                                                              &attributes.lpSecurityDescriptor, NULL))
        return failed("descriptor");
    if (!CreateDirectoryW(path, &attributes)) return failed("CreateDirectoryW");
    return 0;
}

static int make_junction(const wchar_t *link, const wchar_t *target) {
    if (!CreateDirectoryW(link, NULL)) return failed("CreateDirectoryW");
    HANDLE dir = CreateFileW(link, GENERIC_WRITE, 0, NULL, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
    if (dir == INVALID_HANDLE_VALUE) return failed("CreateFileW");
    MountPoint point;
    memset(&point, 0, sizeof point);
    wchar_t substitute[1024];
    swprintf(substitute, 1024, L"\\??\\%ls", target);
    const size_t sub = wcslen(substitute) * sizeof(wchar_t);
    const size_t print = wcslen(target) * sizeof(wchar_t);
    point.ReparseTag = IO_REPARSE_TAG_MOUNT_POINT;
    point.SubstituteNameOffset = 0;
    point.SubstituteNameLength = (WORD)sub;
    point.PrintNameOffset = (WORD)(sub + sizeof(wchar_t));
    point.PrintNameLength = (WORD)print;
    memcpy(point.PathBuffer, substitute, sub + sizeof(wchar_t));
    memcpy((char *)point.PathBuffer + sub + sizeof(wchar_t), target, print + sizeof(wchar_t));
    point.ReparseDataLength = (WORD)(8 + sub + print + 2 * sizeof(wchar_t));
    DWORD returned = 0;
    const BOOL ok = DeviceIoControl(dir, FSCTL_SET_REPARSE_POINT, &point,
                                    point.ReparseDataLength + 8, NULL, 0, &returned, NULL);
    CloseHandle(dir);
    if (!ok && GetLastError() == ERROR_NOT_SUPPORTED) {
        RemoveDirectoryW(link);
        failed("FSCTL_SET_REPARSE_POINT");
        return 3;
    }
    return ok ? 0 : failed("FSCTL_SET_REPARSE_POINT");
}

static int print_sd(const wchar_t *path) {
    const SECURITY_INFORMATION what = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    DWORD size = 0;
    GetFileSecurityW(path, what, NULL, 0, &size);
    static unsigned char buffer[65536];
    wchar_t *text = NULL;
    if (size > sizeof buffer || !GetFileSecurityW(path, what, buffer, size, &size) ||
        !ConvertSecurityDescriptorToStringSecurityDescriptorW(buffer, SDDL_REVISION_1, what, &text,
                                                              NULL))
        return failed("GetFileSecurityW");
    printf("%ls\n", text);
    LocalFree(text);
    return 0;
}

int wmain(int argc, wchar_t **argv) {
    if (argc == 4 && wcscmp(argv[1], L"dir") == 0) return make_dir(argv[2], argv[3]);
    if (argc == 4 && wcscmp(argv[1], L"junction") == 0) return make_junction(argv[2], argv[3]);
    if (argc == 3 && wcscmp(argv[1], L"sd") == 0) return print_sd(argv[2]);
    fprintf(stderr, "usage: dirtool.exe dir PATH SDDL | junction LINK TARGET\n");
    return 2;
}

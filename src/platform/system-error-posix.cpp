// Windows' error codes over errno.
#include "system-error.h"

#include <cerrno>
#include <cstring>

namespace {

thread_local DWORD gLastError = ERROR_SUCCESS;

}  // namespace

DWORD GetLastError() { return gLastError; }

void SetLastError(DWORD aCode) { gLastError = aCode; }

DWORD ErrorFromErrno(int aErrno) {
    switch (aErrno) {
        case 0: return ERROR_SUCCESS;
        case ENOENT: return ERROR_FILE_NOT_FOUND;
        case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        // Windows opens no folder as a file either, and says so the same way.
        case EACCES: case EPERM: case EISDIR: case EROFS: return ERROR_ACCESS_DENIED;
        // A node without its device: Windows has no such port at all.
        case ENXIO: case ENODEV: return ERROR_DEV_NOT_EXIST;
        case EIO: return ERROR_GEN_FAILURE;
        case EBUSY: case EWOULDBLOCK: return ERROR_SHARING_VIOLATION;
        case ENOTTY: return ERROR_INVALID_FUNCTION;
        case EBADF: return ERROR_INVALID_HANDLE;
        case EINVAL: return ERROR_INVALID_PARAMETER;
        case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        case ENAMETOOLONG: return ERROR_INVALID_NAME;
        default: return KErrorOwn | static_cast<DWORD>(aErrno & 0xFFFF);
    }
}

bool FailWithErrno() {
    SetLastError(ErrorFromErrno(errno));
    return false;
}

std::string SystemErrorText(DWORD aCode) {
    // The texts Windows gives for the codes this layer makes.
    switch (aCode) {
        case ERROR_SUCCESS: return "";
        case ERROR_INVALID_FUNCTION: return "incorrect function";
        case ERROR_FILE_NOT_FOUND: return "the system cannot find the file specified";
        case ERROR_PATH_NOT_FOUND: return "the system cannot find the path specified";
        case ERROR_ACCESS_DENIED: return "access is denied";
        case ERROR_INVALID_HANDLE: return "the handle is invalid";
        case ERROR_NOT_ENOUGH_MEMORY: return "not enough memory";
        case ERROR_GEN_FAILURE: return "a device attached to the system is not functioning";
        case ERROR_SHARING_VIOLATION: return "the port is being used by another process";
        case ERROR_DEV_NOT_EXIST: return "the device does not exist";
        case ERROR_INVALID_PARAMETER: return "the parameter is incorrect";
        case ERROR_INVALID_NAME: return "the name is too long";
        default: break;
    }
    if ((aCode & 0xFFFF0000u) == KErrorOwn) {
        std::string text = std::strerror(static_cast<int>(aCode & 0xFFFFu));
        if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && (text.size() < 2 || text[1] < 'A' || text[1] > 'Z')) {
            text[0] = static_cast<char>(text[0] - 'A' + 'a');
        }
        return text;
    }
    return "";
}

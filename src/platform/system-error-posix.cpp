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
    // The texts Windows gives for the codes this layer makes, picked as
    // pointers (see line/open-cause.cpp).
    const char* text = nullptr;
    switch (aCode) {
        case ERROR_INVALID_FUNCTION: text = "incorrect function"; break;
        case ERROR_FILE_NOT_FOUND: text = "the system cannot find the file specified"; break;
        case ERROR_PATH_NOT_FOUND: text = "the system cannot find the path specified"; break;
        case ERROR_ACCESS_DENIED: text = "access is denied"; break;
        case ERROR_INVALID_HANDLE: text = "the handle is invalid"; break;
        case ERROR_NOT_ENOUGH_MEMORY: text = "not enough memory"; break;
        case ERROR_GEN_FAILURE: text = "a device attached to the system is not functioning"; break;
        case ERROR_SHARING_VIOLATION: text = "the port is being used by another process"; break;
        case ERROR_DEV_NOT_EXIST: text = "the device does not exist"; break;
        case ERROR_INVALID_PARAMETER: text = "the parameter is incorrect"; break;
        case ERROR_INVALID_NAME: text = "the name is too long"; break;
        default: break;
    }
    if (aCode == ERROR_SUCCESS) return std::string();
    if (text != nullptr) return text;
    if ((aCode & 0xFFFF0000u) == KErrorOwn) {
        std::string own = std::strerror(static_cast<int>(aCode & 0xFFFFu));
        if (!own.empty() && own[0] >= 'A' && own[0] <= 'Z' && (own.size() < 2 || own[1] < 'A' || own[1] > 'Z')) {
            own[0] = static_cast<char>(own[0] - 'A' + 'a');
        }
        return own;
    }
    return "";
}

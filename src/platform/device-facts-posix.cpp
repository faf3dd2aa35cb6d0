// A node's type and group, and the user's, from the password and group
// files: kept out of the serial layer, which statically linked programs use.
#include "device-facts.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "device-posix.h"

namespace {

// A name from the password or group file, or the number when it has none.
std::string UserName(uid_t aUid) {
    const passwd* entry = getpwuid(aUid);
    return entry != nullptr && entry->pw_name != nullptr ? entry->pw_name : std::to_string(aUid);
}

bool HasGroup(gid_t aGid) {
    if (getegid() == aGid) return true;
    const int count = getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = getgroups(count, groups.data());
    for (int i = 0; i < got; ++i) {
        if (groups[static_cast<std::size_t>(i)] == aGid) return true;
    }
    return false;
}

}  // namespace

bool DeviceFacts(const char* aDevice, TDeviceFacts* aFacts) {
    *aFacts = TDeviceFacts();
    if (!DevicePath(aDevice, &aFacts->iPath)) return false;
    aFacts->iUser = UserName(geteuid());
    struct stat node;
    if (stat(aFacts->iPath.c_str(), &node) != 0) return true;
    if (S_ISCHR(node.st_mode)) aFacts->iNode = ENodeCharDevice;
    else if (S_ISDIR(node.st_mode)) aFacts->iNode = ENodeFolder;
    else if (S_ISREG(node.st_mode)) aFacts->iNode = ENodeFile;
    else aFacts->iNode = ENodeOther;
    aFacts->iInGroup = HasGroup(node.st_gid);
    const group* owner = getgrgid(node.st_gid);
    aFacts->iGroup = owner != nullptr && owner->gr_name != nullptr ? owner->gr_name : std::to_string(node.st_gid);
    if (owner != nullptr && owner->gr_mem != nullptr) {
        for (char** member = owner->gr_mem; *member != nullptr; ++member) {
            if (aFacts->iUser == *member) aFacts->iListedInGroup = true;
        }
    }
    const passwd* me = getpwuid(geteuid());
    if (me != nullptr && me->pw_gid == node.st_gid) aFacts->iListedInGroup = true;
    return true;
}

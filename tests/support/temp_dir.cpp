/*
 * Creates a uniquely named folder under TMPDIR or /tmp with mkdtemp and deletes it with all its
 * contents through nftw; Make first removes any folder already held.
 */
#include "temp_dir.h"

#include <ftw.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>

namespace {

int RemoveEntry(const char* aPath, const struct stat*, int, struct FTW*) { return std::remove(aPath); }

}  // namespace

bool CTempDir::Make(const std::string& aPrefix) {
    Remove();
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; mkdtemp rewrites the six X's in place, hence the writable
    // buffer.
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + aPrefix + "-XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) return false;
    iPath = pattern;
    return true;
}

void CTempDir::Remove() {
    if (iPath.empty()) return;
    // FTW_DEPTH visits a folder's contents before the folder, so each is empty when removed, and
    // FTW_PHYS removes symbolic links without following them; failures are ignored and the path is
    // forgotten regardless.
    nftw(iPath.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    iPath.clear();
}

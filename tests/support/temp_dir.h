// A folder of a test's own under $TMPDIR (or /tmp), removed with everything
// in it when the object goes.
#ifndef TARNEL_TESTS_TEMP_DIR_H
#define TARNEL_TESTS_TEMP_DIR_H

#include <string>

class CTempDir {
public:
    CTempDir() = default;
    ~CTempDir() { Remove(); }
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;

    // Makes a fresh folder whose name begins with the prefix; false when none
    // could be made.
    bool Make(const std::string& aPrefix);
    void Remove();

    bool Made() const { return !iPath.empty(); }
    const std::string& Path() const { return iPath; }
    std::string PathOf(const std::string& aName) const { return iPath + "/" + aName; }

private:
    std::string iPath;
};

#endif

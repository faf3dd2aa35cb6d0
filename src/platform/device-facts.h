// What the system tells of a device's node and of the user running the
// tool, for saying why the node would not open.
#ifndef TARNEL_PLATFORM_DEVICE_FACTS_H
#define TARNEL_PLATFORM_DEVICE_FACTS_H

#include <string>

enum TNodeType { ENodeUnknown, ENodeCharDevice, ENodeFolder, ENodeFile, ENodeOther };

struct TDeviceFacts {
    TNodeType iNode = ENodeUnknown;
    std::string iPath;            // the node the text names
    std::string iGroup;           // the group that owns the node, by name
    std::string iUser;            // the user the tool runs as, by name
    bool iInGroup = false;        // the run has the group's rights
    bool iListedInGroup = false;  // the user is the group's member, maybe since after login
};

// False where the platform names devices otherwise (Windows), or when the
// text names no node.
bool DeviceFacts(const char* aDevice, TDeviceFacts* aFacts);

#endif

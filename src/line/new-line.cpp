// The one place where the kind of a device text chooses what carries it.
#include "line/line.h"

MLine* NewLine(TDeviceKind aKind) { return aKind == EDeviceNetwork ? NewNetworkLine() : NewCommLine(); }

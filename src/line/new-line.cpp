// The one place where the kind of a device text chooses what carries it.
#include "line/line.h"

MLine* NewLine(TDeviceKind aKind) {
    switch (aKind) {
        case EDeviceNetwork: return NewNetworkLine();
        case EDeviceAdapter: return NewAdapterLine();
        case EDeviceComPort:
        case EDevicePath: break;
    }
    return NewCommLine();
}

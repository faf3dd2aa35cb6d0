// What a device text names: the one reading of it, for the command line,
// CSerial and the platform's serial layer alike.
#ifndef TARNEL_LINE_DEVICE_TEXT_H
#define TARNEL_LINE_DEVICE_TEXT_H

enum TDeviceKind {
    EDeviceComPort,  // a COM port's name, read as on Windows (com3, COM 7, \\.\COM12)
    EDevicePath,     // a device node: a path, or a name under /dev (not on Windows)
    EDeviceNetwork,  // rfc2217:// or socket://, in any case, valid or not
    EDeviceAdapter,  // usb: and what names a USB adapter, in any case, valid or not
};

TDeviceKind ClassifyDevice(const char* aDevice);

#endif

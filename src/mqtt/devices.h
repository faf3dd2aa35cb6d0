// The sensors of a run, each read in a process of its own, at once, under
// the lock that runs of tarnel's programs take on the device.
#ifndef TARNEL_MQTT_DEVICES_H
#define TARNEL_MQTT_DEVICES_H

#include <string>
#include <vector>

enum TReadOutcome {
    EReadDone,   // read: what the sensor gave, perhaps nothing
    EReadBusy,   // another run of ours still read it after the wait
    EReadLate,   // waiting for another run took the run's share
    EReadHeld,   // another program holds the port
    EReadSlow,   // the sensor took longer than the run's share
    EReadLost,   // the reading ended without a result
};

struct TDeviceReading {
    std::string iPath;
    TReadOutcome iOutcome = EReadLost;
    double iWaited = 0;  // seconds the lock was waited for
    bool iPortOpen = false;
    bool iExists = true;
    std::string iOpenError;  // the serial layer's text for a failed open
    std::string iCause;      // why it failed, as tarnel -v says it; empty when unknown
    bool iObtained[3] = {false, false, false};
    float iReadings[3] = {0, 0, 0};
    bool iNameObtained = false;
    std::string iName;
};

// Reads every path at once; each reading ends by aReadEnds (a monotonic
// time in seconds), the wait for its lock included, which lasts 10 s at
// most.
std::vector<TDeviceReading> ReadDevices(const std::vector<std::string>& aPaths, double aReadEnds);

// Seconds on a clock that no change of the date moves.
double MonotonicSeconds();

// The file under /run/lock that runs of tarnel's programs take turns on for
// a device: named after the device the path leads to.
std::string LockPath(const std::string& aPath);

#endif

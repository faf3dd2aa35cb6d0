// Debian's ser2net as a background process of a test, serving one terminal
// on 127.0.0.1: over RFC 2217 on one free port, as raw TCP on another.
#ifndef TARNEL_TESTS_SER2NET_H
#define TARNEL_TESTS_SER2NET_H

#include <sys/types.h>

#include <string>

class CSer2Net {
public:
    CSer2Net() = default;
    ~CSer2Net() { Stop(); }
    CSer2Net(const CSer2Net&) = delete;
    CSer2Net& operator=(const CSer2Net&) = delete;

    // The installed program, or empty.
    static std::string Program();

    // Serves the terminal, its line at aLine (ser2net's form, 9600n81) when a
    // client sets none, with the configuration and log in aDir; waits until
    // both ports listen. False with a reason when it did not come up.
    bool Start(const std::string& aTerminal, const std::string& aLine, const std::string& aDir,
               std::string* aError = nullptr);
    // Ends it with the signal and reaps it.
    void Stop(int aSignal = 15);

    pid_t Pid() const { return iPid; }
    std::string Rfc2217() const { return "rfc2217://127.0.0.1:" + std::to_string(iTelnetPort); }
    std::string Raw() const { return "socket://127.0.0.1:" + std::to_string(iRawPort); }
    int TelnetPort() const { return iTelnetPort; }

private:
    pid_t iPid = -1;
    int iTelnetPort = 0;
    int iRawPort = 0;
};

// A port on 127.0.0.1 that nothing listens on right now.
int FreeTcpPort();

// Whether something listens on the port of 127.0.0.1, from the kernel's
// table: a connection to try would make ser2net open the device.
bool ListeningOn(int aPort);

#endif

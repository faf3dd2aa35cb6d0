/*
 * Runs ser2net as a child process of a test. It picks two loopback ports and writes a YAML
 * configuration that serves one terminal over RFC 2217 on one port and as raw TCP on the other. It
 * then forks and execs the program with its output in a log, and polls the kernel's TCP table
 * until both ports listen. Start calls Stop first, so a running instance is replaced. Stop signals
 * the child and reaps it.
 */
#include "ser2net.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "text.h"

std::string CSer2Net::Program() {
    // The first executable of these fixed paths wins; PATH is not searched.
    for (const char* path : {"/usr/sbin/ser2net", "/usr/bin/ser2net", "/usr/local/sbin/ser2net"}) {
        if (access(path, X_OK) == 0) return path;
    }
    return "";
}

bool CSer2Net::Start(const std::string& aTerminal, const std::string& aLine, const std::string& aDir,
                     std::string* aError) {
    Stop();
    const std::string program = Program();
    if (program.empty()) {
        if (aError != nullptr) *aError = "ser2net is not installed (tools/install-deps.sh)";
        return false;
    }
    iTelnetPort = FreeTcpPort();
    // Each port is the kernel's choice for a socket that is closed at once, so both draws can give
    // the same number; drawing again until they differ keeps the two accepters apart.
    iRawPort = FreeTcpPort();
    while (iRawPort == iTelnetPort) iRawPort = FreeTcpPort();
    const std::string config = aDir + "/ser2net.yaml";
    const std::string log = aDir + "/ser2net.log";
    const std::string pidFile = aDir + "/ser2net.pid";
    // Both entries use the same device and line setting, so only the accepter differs between the
    // two ports.
    std::ofstream(config) << "connection: &telnet\n"
                          << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << iTelnetPort << "\n"
                          << "  connector: serialdev," << aTerminal << "," << aLine << ",local\n"
                          << "connection: &raw\n"
                          << "  accepter: tcp,127.0.0.1," << iRawPort << "\n"
                          << "  connector: serialdev," << aTerminal << "," << aLine << ",local\n";
    iPid = fork();
    if (iPid == 0) {
        // In the child, standard output and error go to the log so that a failed start can quote
        // it; the dup2 copies do not carry O_CLOEXEC and stay open across execl.
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(out, 1);
        dup2(out, 2);
        execl(program.c_str(), program.c_str(), "-n", "-d", "-c", config.c_str(), "-P", pidFile.c_str(),
              static_cast<char*>(nullptr));
        // Reached only when execl fails; _exit skips the parent's stdio buffers and destructors
        // copied by fork.
        _exit(127);
    }
    if (iPid < 0) {
        if (aError != nullptr) *aError = "cannot start ser2net";
        return false;
    }
    // Polls up to 500 times, 10 ms apart, so about five seconds.
    for (int i = 0; i < 500; ++i) {
        if (ListeningOn(iTelnetPort) && ListeningOn(iRawPort)) return true;
        usleep(10000);
    }
    if (aError != nullptr) *aError = "ser2net did not come up: " + ReadWholeFile(log);
    // The log is read first, then the child is stopped so a half-started ser2net does not outlive
    // the failed Start.
    Stop();
    return false;
}

void CSer2Net::Stop(int aSignal) {
    // A pid of zero or below means never started or already stopped, so repeated calls and the
    // destructor do nothing.
    if (iPid <= 0) return;
    kill(iPid, aSignal);
    int status = 0;
    // Blocks until the child has exited, so no zombie remains.
    waitpid(iPid, &status, 0);
    iPid = -1;
}

int FreeTcpPort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    // The zeroed port lets the kernel assign one at bind, read back with getsockname; once closed,
    // nothing holds it.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

bool ListeningOn(int aPort) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    char want[16];
    std::snprintf(want, sizeof want, "0100007F:%04X", aPort);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (local == want && state == "0A") return true;
    }
    return false;
}

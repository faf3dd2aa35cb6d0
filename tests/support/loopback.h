// A listening socket of the test's own on 127.0.0.1, at a port the kernel
// picks: the servers and peers that the network tests play.
#ifndef TARNEL_TESTS_LOOPBACK_H
#define TARNEL_TESTS_LOOPBACK_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// The socket, or -1; aPort gets its port. A receive buffer above 0 is set
// before listening, so that accepted connections take it.
inline int ListenOnLoopback(int aBacklog, int& aPort, int aReceiveBuffer = 0) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (aReceiveBuffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &aReceiveBuffer, sizeof aReceiveBuffer);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, aBacklog) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        return -1;
    }
    aPort = ntohs(address.sin_port);
    return fd;
}

#endif

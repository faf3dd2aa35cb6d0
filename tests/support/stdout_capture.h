// Collects what the code under test writes to standard output.
#ifndef TARNEL_TESTS_STDOUT_CAPTURE_H
#define TARNEL_TESTS_STDOUT_CAPTURE_H

#include <unistd.h>

#include <cstdio>
#include <string>

// Points descriptor 1 at a temporary file for the object's life, catching both stdio writes and
// direct writes to the descriptor; the first flush keeps earlier buffered output out of the
// capture.
class StdoutCapture {
public:
    StdoutCapture() {
        std::fflush(stdout);
        iFile = std::tmpfile();
        iSaved = dup(1);
        dup2(fileno(iFile), 1);
    }
    ~StdoutCapture() { Finish(); }

    // Can be called again, and the destructor calls it too: after the first call it only returns
    // the stored text; the flush before restoring moves stdio's buffered bytes into the file.
    std::string Finish() {
        if (iFile == nullptr) return iText;
        std::fflush(stdout);
        dup2(iSaved, 1);
        close(iSaved);
        std::rewind(iFile);
        // Reads from the start of the temporary file in 4096-byte blocks until fread returns
        // nothing.
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, iFile)) > 0) iText.append(buf, n);
        std::fclose(iFile);
        iFile = nullptr;
        return iText;
    }

private:
    std::FILE* iFile = nullptr;
    int iSaved = -1;
    std::string iText;
};

#endif

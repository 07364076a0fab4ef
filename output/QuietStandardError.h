#pragma once
// Sound libraries tried on the way to a device (ALSA above all) print their
// diagnostics straight to file descriptor 2; while one of these lives they go nowhere.

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

struct QuietStandardError {
    int saved = -1;
    QuietStandardError()
    {
        std::fflush(stderr);
        saved = ::dup(2);
        const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved >= 0 && nowhere >= 0) {
            ::dup2(nowhere, 2);
        }
        if (nowhere >= 0) {
            ::close(nowhere);
        }
    }
    ~QuietStandardError()
    {
        if (saved >= 0) {
            ::dup2(saved, 2);
            ::close(saved);
        }
    }
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;
};

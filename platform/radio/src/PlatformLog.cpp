#include "PlatformLog.h"

#include <cstdarg>
#include <cstdio>
#include <unistd.h>

void platformLog(const char* aFormat, ...)
{
    char line[512];
    int length = std::snprintf(line, sizeof(line), "host-radio: ");
    va_list args;
    va_start(args, aFormat);
    int body = std::vsnprintf(line + length, sizeof(line) - length - 1, aFormat, args);
    va_end(args);
    if (body < 0)
        body = 0;
    length += body;
    if (length > static_cast<int>(sizeof(line)) - 2)
        length = sizeof(line) - 2;
    line[length++] = '\n';
    // stderr may be redirected to the daemon's log file; a lost line is no reason to stop.
    ssize_t written = write(STDERR_FILENO, line, length);
    (void)written;
}

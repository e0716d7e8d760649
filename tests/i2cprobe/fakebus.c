// SPDX-License-Identifier: MIT
/* Preloaded into the probe: stands in for the I2C bus device, appends every call it receives to
 * the file named by I2C_FAKE_LOG and answers reads from the file named by I2C_FAKE_REPLY (no such
 * file: the read fails with EIO). I2C_FAKE_OPEN_ERRNO makes opening the bus fail with that errno.
 * Every other path and descriptor goes to the system library. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static const char busDevice[] = "/dev/i2c-1";
static int busFd = -1;

typedef int (*OpenFn)(const char *, int, ...);
typedef int (*IoctlFn)(int, unsigned long, ...);
typedef ssize_t (*ReadFn)(int, void *, size_t);
typedef ssize_t (*WriteFn)(int, const void *, size_t);
typedef int (*CloseFn)(int);

static void *next(const char *name)
{
    return dlsym(RTLD_NEXT, name);
}

static void record(const char *line)
{
    const char *path = getenv("I2C_FAKE_LOG");
    if (!path)
        return;
    const int fd = ((OpenFn)next("open"))(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const size_t length = strlen(line);
    ssize_t written = ((WriteFn)next("write"))(fd, line, length);
    written = ((WriteFn)next("write"))(fd, "\n", 1);
    (void)written;
    ((CloseFn)next("close"))(fd);
}

static int openBus(const char *path, int flags)
{
    char line[256];
    snprintf(line, sizeof line, "open %s accmode=%d", path, flags & O_ACCMODE);
    record(line);
    const char *failure = getenv("I2C_FAKE_OPEN_ERRNO");
    if (failure) {
        errno = atoi(failure);
        return -1;
    }
    /* A real descriptor, so that the probe cannot tell it from the device's. */
    busFd = ((OpenFn)next("open"))("/dev/null", O_RDWR | O_CLOEXEC);
    return busFd;
}

static int openOrForward(const char *name, const char *path, int flags, mode_t mode)
{
    if (path && strcmp(path, busDevice) == 0)
        return openBus(path, flags);
    return ((OpenFn)next(name))(path, flags, mode);
}

static mode_t modeArgument(int flags, va_list ap)
{
    const int needsMode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
    return needsMode ? (mode_t)va_arg(ap, unsigned int) : 0;
}

int open(const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = modeArgument(flags, ap);
    va_end(ap);
    return openOrForward("open", path, flags, mode);
}

int open64(const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = modeArgument(flags, ap);
    va_end(ap);
    return openOrForward("open64", path, flags, mode);
}

/* The fortified entry points that a build with _FORTIFY_SOURCE calls instead of open. */
int __open_2(const char *path, int flags)
{
    return openOrForward("open", path, flags, 0);
}

int __open64_2(const char *path, int flags)
{
    return openOrForward("open64", path, flags, 0);
}

int ioctl(int fd, unsigned long request, ...)
{
    va_list ap;
    va_start(ap, request);
    const unsigned long argument = va_arg(ap, unsigned long);
    va_end(ap);
    if (fd != busFd || fd < 0)
        return ((IoctlFn)next("ioctl"))(fd, request, argument);
    char line[64];
    snprintf(line, sizeof line, "ioctl 0x%04lx 0x%lx", request, argument);
    record(line);
    return 0;
}

ssize_t write(int fd, const void *data, size_t count)
{
    if (fd != busFd || fd < 0)
        return ((WriteFn)next("write"))(fd, data, count);
    char line[512];
    int used = snprintf(line, sizeof line, "write %zu", count);
    for (size_t i = 0; i < count && used < (int)sizeof line - 4; ++i)
        used +=
            snprintf(line + used, sizeof line - used, " %02x", ((const unsigned char *)data)[i]);
    record(line);
    return (ssize_t)count;
}

ssize_t read(int fd, void *buffer, size_t count)
{
    if (fd != busFd || fd < 0)
        return ((ReadFn)next("read"))(fd, buffer, count);
    char line[64];
    snprintf(line, sizeof line, "read %zu", count);
    record(line);
    const char *path = getenv("I2C_FAKE_REPLY");
    const int replyFd = path ? ((OpenFn)next("open"))(path, O_RDONLY | O_CLOEXEC) : -1;
    if (replyFd < 0) {
        errno = EIO;
        return -1;
    }
    const ssize_t got = ((ReadFn)next("read"))(replyFd, buffer, count);
    ((CloseFn)next("close"))(replyFd);
    return got;
}

int close(int fd)
{
    if (fd == busFd && fd >= 0) {
        record("close");
        busFd = -1;
    }
    return ((CloseFn)next("close"))(fd);
}

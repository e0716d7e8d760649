// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

static const char busDevice[] = "/dev/i2c-1";
static const unsigned long deviceAddress = 0x28;
static const unsigned char request[] = {0x00, 0x20};
static const size_t signatureOffset = 32;
static const unsigned char signature[] = {0x03, 0x69, 0xC7, 0xEA};

int main(void)
{
    const int fd = open(busDevice, O_RDWR);
    if (fd < 0) {
        perror("open failed:");
        return 1;
    }

    /* The verdict rests on the reply alone: a step that fails leaves zeros where the signature
     * belongs. The descriptor is left for the process exit to close. */
    int status = ioctl(fd, I2C_TENBIT, 0UL);
    status = ioctl(fd, I2C_SLAVE, deviceAddress);
    (void)status;
    ssize_t transferred = write(fd, request, sizeof request);

    unsigned char reply[128];
    memset(reply, 0, sizeof reply);
    transferred = read(fd, reply, sizeof reply);
    (void)transferred;

    return memcmp(reply + signatureOffset, signature, sizeof signature) == 0 ? 0 : 1;
}

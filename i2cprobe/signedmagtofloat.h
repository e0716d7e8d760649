// SPDX-License-Identifier: MIT
#ifndef SIGNEDMAGTOFLOAT_H
#define SIGNEDMAGTOFLOAT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Decodes an 11-bit magnitude with its sign in bit 15; bits 11 to 14 carry nothing. */
float signedMagToFloat(uint16_t value);

#ifdef __cplusplus
}
#endif

#endif

// SPDX-License-Identifier: MIT
#include "signedmagtofloat.h"

float signedMagToFloat(uint16_t value)
{
    const float magnitude = (float)(value & 0x7FF);
    /* A subtraction rather than a negation, so that a signed zero decodes as +0.0. */
    return (value & 0x8000) ? 0.0f - magnitude : magnitude;
}

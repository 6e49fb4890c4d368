/* The sources of the test reader plug-in: their description text and the picture and sound
 * values they deliver, shared by the plug-in (C) and the tests (C++). */
#ifndef VR_TESTS_SOURCE_TESTREADERPATTERN_H
#define VR_TESTS_SOURCE_TESTREADERPATTERN_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

typedef struct TestSourceDesc {
    int64_t frames;
    uint32_t rate, scale;
    int32_t width, height, bitCount;
    int64_t samples;
    uint32_t hz;
    int32_t bits, channels;
    int32_t seed;
    int32_t overstate; /* samples a read reports beyond those it delivered (a faulty reader) */
} TestSourceDesc;

/* Reads "TSRC key=value ..."; unknown keys are ignored. Returns 0 when it is no source. */
static inline int ParseTestSource(const char* text, TestSourceDesc* d) {
    const char* p;
    long long v;
    char key[16];
    int used;
    memset(d, 0, sizeof *d);
    d->bitCount = 24;
    d->scale = 1;
    if (strncmp(text, "TSRC", 4) != 0) return 0;
    p = text + 4;
    while (sscanf(p, " %15[a-z]=%lld%n", key, &v, &used) == 2) {
        p += used;
        if (strcmp(key, "frames") == 0)
            d->frames = v;
        else if (strcmp(key, "rate") == 0)
            d->rate = (uint32_t)v;
        else if (strcmp(key, "scale") == 0)
            d->scale = (uint32_t)v;
        else if (strcmp(key, "width") == 0)
            d->width = (int32_t)v;
        else if (strcmp(key, "height") == 0)
            d->height = (int32_t)v;
        else if (strcmp(key, "bitcount") == 0)
            d->bitCount = (int32_t)v;
        else if (strcmp(key, "samples") == 0)
            d->samples = v;
        else if (strcmp(key, "hz") == 0)
            d->hz = (uint32_t)v;
        else if (strcmp(key, "bits") == 0)
            d->bits = (int32_t)v;
        else if (strcmp(key, "channels") == 0)
            d->channels = (int32_t)v;
        else if (strcmp(key, "seed") == 0)
            d->seed = (int32_t)v;
        else if (strcmp(key, "overstate") == 0)
            d->overstate = (int32_t)v;
    }
    if (d->frames > 0 && (d->width <= 0 || d->height <= 0 || d->width > 4096 || d->height > 4096))
        return 0;
    if (d->samples > 0 && (d->channels < 1 || d->channels > 8 || (d->bits != 8 && d->bits != 16)))
        return 0;
    return 1;
}

static inline void TestPictureRow(const TestSourceDesc* d, int64_t frame, int32_t y, uint8_t* row) {
    int32_t i;
    for (i = 0; i < d->width * 3; ++i) row[i] = (uint8_t)(d->seed * 31 + frame * 7 + i * 3 + y * 5);
}

/* One sample of sound frame index, channel c: signed 16-bit or unsigned 8-bit. */
static inline int32_t TestSampleValue(const TestSourceDesc* d, int64_t index, int32_t c) {
    if (d->bits == 16) return (int16_t)(uint16_t)(d->seed * 1000 + index * 13 + c * 3000);
    return (uint8_t)(d->seed * 17 + index * 3 + c * 50);
}

static inline void TestSamples(const TestSourceDesc* d, int64_t start, int32_t count,
                               uint8_t* out) {
    int32_t f, c;
    for (f = 0; f < count; ++f)
        for (c = 0; c < d->channels; ++c) {
            const int32_t v = TestSampleValue(d, start + f, c);
            if (d->bits == 16) {
                out[0] = (uint8_t)(v & 0xFF);
                out[1] = (uint8_t)((v >> 8) & 0xFF);
                out += 2;
            } else {
                *out++ = (uint8_t)v;
            }
        }
}

#endif

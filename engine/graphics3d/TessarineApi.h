#pragma once
// Marks what libTessarine.so exports; everything else in the library is hidden.
#define TESSARINE_API __attribute__((visibility("default")))

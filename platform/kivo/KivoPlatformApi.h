#pragma once
// Marks what libKivoPlatform.so exports; everything else in the library is hidden.
#define KIVO_PLATFORM_API __attribute__((visibility("default")))

#pragma once
// Marks what libSonavel.so exports; everything else in the library is hidden.
#define SONAVEL_API __attribute__((visibility("default")))

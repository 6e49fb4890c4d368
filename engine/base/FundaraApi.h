#pragma once
// Marks what libFundara.so exports; everything else in the library is hidden.
#define FUNDARA_API __attribute__((visibility("default")))

#pragma once
// Marks what libCasemont.so exports; everything else in the library is hidden.
#define CASEMONT_API __attribute__((visibility("default")))

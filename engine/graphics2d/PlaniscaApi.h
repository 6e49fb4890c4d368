#pragma once
// Marks what libPlanisca.so exports; everything else in the library is hidden.
#define PLANISCA_API __attribute__((visibility("default")))

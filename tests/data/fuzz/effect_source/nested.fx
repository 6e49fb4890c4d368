#include "nested.fxh"
float4 x;

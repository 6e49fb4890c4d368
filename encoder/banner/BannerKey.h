// The program's built-in banner key: the public half of the key pair the build made for its
// own banner files (256 upper-case hexadecimal digits each). They are the defaults of the
// settings [Banner] Modulus and Exponent.
#pragma once

const char* BuiltInBannerModulus();
const char* BuiltInBannerExponent();

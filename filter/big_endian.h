// Big-endian (network order) fields of binary headers.
#ifndef PWGFILTER_BIG_ENDIAN_H
#define PWGFILTER_BIG_ENDIAN_H

#include <cstdint>

// Stores v at p as 4 bytes, most significant first.
inline void PutBigEndian32(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

// Stores a signed value as its 32-bit two's complement, most significant byte first.
inline void PutBigEndian32Signed(unsigned char* p, int32_t v) {
    PutBigEndian32(p, static_cast<uint32_t>(v));
}

inline uint32_t GetBigEndian32(const unsigned char* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

#endif  // PWGFILTER_BIG_ENDIAN_H

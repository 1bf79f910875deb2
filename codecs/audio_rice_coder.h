#pragma once
// Adaptive Rice codes of the audio prediction errors: zigzag value u, u >> k zero bits, a
// one bit and the low k bits; k follows a running magnitude of the recent errors.
#include <cstdint>

#include "codecs/audio_bit_stream.h"

class AudioRiceCoder {
public:
    // The parameter a channel frame starts with, from the first (up to) 8 errors: the
    // smallest k0 in 5..12 with 8 * 2^k0 >= their magnitude sum.
    static int startParameter(const int32_t* errors, int count);

    // Starts a channel frame: k = k0 + 1 and m = 2^k.
    void start(int k0) {
        k = k0 + 1;
        m = uint64_t(1) << k;
    }

    void put(AudioBitWriter& out, int32_t e) {
        uint32_t u = zigzag(e);
        out.putZeros(u >> k);
        out.put(1, 1);
        out.put(u, k);
        adapt(e);
    }
    int32_t get(AudioBitReader& in) {
        uint64_t q = in.getUnary();
        if (q > (uint64_t(0xFFFFFFFF) >> k)) raiseError("damaged audio stream: code too long");
        uint32_t u = uint32_t(q << k) | in.get(k);
        int32_t e = unzigzag(u);
        adapt(e);
        return e;
    }

    int parameter() const { return k; }

private:
    static uint32_t zigzag(int32_t e) { return uint32_t(e) << 1 ^ uint32_t(e >> 31); }
    static int32_t unzigzag(uint32_t u) { return int32_t(u >> 1 ^ (0u - (u & 1))); }
    static uint64_t magnitude(int32_t e) { return e < 0 ? uint64_t(-int64_t(e)) : uint64_t(e); }

    void adapt(int32_t e) {
        m = magnitude(e) + m - (m >> 3);
        while ((uint64_t(8) << k) < m && k < 30) ++k;
        if (m < (uint64_t(4) << k) && k > 0) --k;
    }

    int k = 6;
    uint64_t m = 64;
};

inline int AudioRiceCoder::startParameter(const int32_t* errors, int count) {
    uint64_t s = 0;
    for (int i = 0; i < count && i < 8; ++i) s += magnitude(errors[i]);
    int k0 = 5;
    while (k0 < 12 && (uint64_t(8) << k0) < s) ++k0;
    return k0;
}

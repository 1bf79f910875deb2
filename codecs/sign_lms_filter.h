#pragma once
// SignLmsFilter: an adaptive linear predictor whose weights move by the signs of past
// inputs, the newer inputs weighing more (their sign values halve with age). encode turns
// a value into its prediction error, decode turns the error back into the value.
#include <array>
#include <cstdint>

class SignLmsFilter {
public:
    static constexpr int maxOrder = 256;

    // Zero weights and history; order 32, 128 or 256 (any other order runs as 256).
    void reset(int order, int shift);

    int32_t encode(int32_t value) {
        int32_t prediction = predict();
        int32_t error = int32_t(uint32_t(value) - uint32_t(prediction));
        update(error, value);
        return error;
    }
    int32_t decode(int32_t error) {
        int32_t value = int32_t(uint32_t(error) + uint32_t(predict()));
        update(error, value);
        return value;
    }

    int order() const { return order_; }

private:
    // History slides down through a buffer longer than the order; it is moved back to the
    // top only once per `slack` inputs, so the taps always sit contiguously at newest_.
    static constexpr int slack = 2048;
    static constexpr int bufferSize = maxOrder + slack;

    int32_t predict() const;
    void update(int32_t error, int32_t value);

    int order_ = 32;
    int shift_ = 10;
    int step_ = 2;
    int newest_ = slack;  // taps are [newest_, newest_ + order_), age 0 first
    alignas(64) std::array<int32_t, maxOrder> weights_{};
    alignas(64) std::array<int32_t, bufferSize> inputs_{};
    alignas(64) std::array<int32_t, bufferSize> signs_{};
};

// The sixteen filters of the audio codec, allocated once for each thread: filter k and
// filter k + 8 serve residual kind k.
constexpr int audioFilterCount = 16;
SignLmsFilter* audioFilters();

// Resets all sixteen for a segment of `segmentLength` bytes: filters 0..7 have 128 taps up
// to 524,288 bytes and 256 beyond, with shift 12; filters 8..15 have 32 taps, shift 10.
void resetAudioFilters(int64_t segmentLength);

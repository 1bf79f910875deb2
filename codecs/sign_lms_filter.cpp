#include "codecs/sign_lms_filter.h"

#include <cstring>
#include <memory>

void SignLmsFilter::reset(int order, int shift) {
    order_ = order;
    shift_ = shift;
    step_ = order == 256 ? 4 : order == 128 ? 3 : 2;
    newest_ = slack;
    weights_.fill(0);
    inputs_.fill(0);
    signs_.fill(0);
}

namespace {

// Tap loops with the order fixed at compile time, which lets the compiler vectorise them.
// Wrapping arithmetic: damaged streams may drive the sums anywhere.
template <int Order>
uint32_t dotProduct(const uint32_t* __restrict w, const uint32_t* __restrict in) {
    uint32_t sum = 0;
    for (int j = 0; j < Order; ++j) sum += w[j] * in[j];
    return sum;
}

// Adds (sign ^ flip) + carry to each weight: the signs for carry 0, their negation for
// flip ~0 and carry 1.
template <int Order>
void moveWeights(uint32_t* __restrict w, const uint32_t* __restrict sign, uint32_t flip, uint32_t carry) {
    for (int j = 0; j < Order; ++j) w[j] += (sign[j] ^ flip) + carry;
}

}  // namespace

int32_t SignLmsFilter::predict() const {
    const uint32_t* w = reinterpret_cast<const uint32_t*>(weights_.data());
    const uint32_t* in = reinterpret_cast<const uint32_t*>(inputs_.data() + newest_);
    uint32_t sum = uint32_t(1) << (shift_ - 1);
    switch (order_) {
    case 32: sum += dotProduct<32>(w, in); break;
    case 128: sum += dotProduct<128>(w, in); break;
    default: sum += dotProduct<256>(w, in); break;
    }
    return int32_t(sum) >> shift_;
}

void SignLmsFilter::update(int32_t error, int32_t value) {
    if (error != 0) {
        // The weights move against the error's sign: minus the input signs for a positive
        // error, plus them for a negative one.
        uint32_t* w = reinterpret_cast<uint32_t*>(weights_.data());
        const uint32_t* sign = reinterpret_cast<const uint32_t*>(signs_.data() + newest_);
        uint32_t flip = error > 0 ? ~0u : 0u;
        uint32_t carry = error > 0 ? 1u : 0u;
        switch (order_) {
        case 32: moveWeights<32>(w, sign, flip, carry); break;
        case 128: moveWeights<128>(w, sign, flip, carry); break;
        default: moveWeights<256>(w, sign, flip, carry); break;
        }
    }
    if (newest_ == 0) {
        std::memmove(inputs_.data() + slack, inputs_.data(), size_t(order_) * sizeof(int32_t));
        std::memmove(signs_.data() + slack, signs_.data(), size_t(order_) * sizeof(int32_t));
        newest_ = slack;
    }
    --newest_;
    inputs_[newest_] = value;
    signs_[newest_] = value > 0 ? -4 : value < 0 ? 4 : 0;
    signs_[newest_ + step_] >>= 1;
    signs_[newest_ + 2 * step_] >>= 1;
}

SignLmsFilter* audioFilters() {
    thread_local std::unique_ptr<SignLmsFilter[]> filters(new SignLmsFilter[audioFilterCount]);
    return filters.get();
}

void resetAudioFilters(int64_t segmentLength) {
    SignLmsFilter* filters = audioFilters();
    int longOrder = segmentLength <= 524288 ? 128 : 256;
    for (int k = 0; k < 8; ++k) filters[k].reset(longOrder, 12);
    for (int k = 8; k < 16; ++k) filters[k].reset(32, 10);
}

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

int32_t SignLmsFilter::predict() const {
    // Wrapping arithmetic: damaged streams may drive the sums anywhere.
    uint32_t sum = uint32_t(1) << (shift_ - 1);
    const int32_t* in = inputs_.data() + newest_;
    for (int j = 0; j < order_; ++j) sum += uint32_t(weights_[j]) * uint32_t(in[j]);
    return int32_t(sum) >> shift_;
}

void SignLmsFilter::update(int32_t error, int32_t value) {
    const int32_t* sign = signs_.data() + newest_;
    if (error < 0) {
        for (int j = 0; j < order_; ++j) weights_[j] = int32_t(uint32_t(weights_[j]) + uint32_t(sign[j]));
    } else if (error > 0) {
        for (int j = 0; j < order_; ++j) weights_[j] = int32_t(uint32_t(weights_[j]) - uint32_t(sign[j]));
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
    static std::unique_ptr<SignLmsFilter[]> filters(new SignLmsFilter[audioFilterCount]);
    return filters.get();
}

void resetAudioFilters(int64_t segmentLength) {
    SignLmsFilter* filters = audioFilters();
    int longOrder = segmentLength <= 524288 ? 128 : 256;
    for (int k = 0; k < 8; ++k) filters[k].reset(longOrder, 12);
    for (int k = 8; k < 16; ++k) filters[k].reset(32, 10);
}

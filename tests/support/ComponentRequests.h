// Requests built as the toolkit sends them: a selector and up to six
// pointer-wide parameter slots, sent to an open component instance.
#pragma once

#include "platform/movies/ComponentCalls.h"

#include <algorithm>
#include <vector>

namespace tessik::testing {

inline ComponentResult sendRequest(ComponentInstance instance, SInt16 selector, const std::vector<long> &slots) {
    platform::movies::ComponentRequest<6> request;
    request.what = selector;
    request.paramSize = UInt8(std::min<size_t>(slots.size(), 6) * sizeof(long));
    std::copy_n(slots.begin(), std::min<size_t>(slots.size(), 6), request.params);
    return CallComponent(instance, reinterpret_cast<ComponentParameters *>(&request));
}

} // namespace tessik::testing

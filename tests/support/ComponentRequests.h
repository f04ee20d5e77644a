// Requests built as the toolkit sends them (a selector and up to six
// pointer-wide parameter slots, sent to an open component instance), and a
// recorder that test components derive from to write down the operations
// the requests reach.
#pragma once

#include "platform/movies/ComponentCalls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace tessik::testing {

inline ComponentResult sendRequest(ComponentInstance instance, SInt16 selector, const std::vector<long> &slots) {
    platform::movies::ComponentRequest<6> request;
    request.what = selector;
    request.paramSize = UInt8(std::min<size_t>(slots.size(), 6) * sizeof(long));
    std::copy_n(slots.begin(), std::min<size_t>(slots.size(), 6), request.params);
    return CallComponent(instance, reinterpret_cast<ComponentParameters *>(&request));
}

// Each operation noted is one line of text, its name and its arguments as
// numbers; note answers kOperationAnswer, which a request must not pass on.
class CallRecorder {
  public:
    static constexpr ComponentResult kOperationAnswer = 7;

    std::vector<std::string> calls;
    // Run by every operation before it notes its call.
    std::function<void()> beforeEach;

  protected:
    template <class... Args> ComponentResult note(const char *operation, Args... args) {
        if (beforeEach) {
            beforeEach();
        }
        std::ostringstream line;
        line << operation;
        ((line << ' ' << number(args)), ...);
        calls.push_back(line.str());
        return kOperationAnswer;
    }

  private:
    static long number(long value) { return value; }
    template <class T> static long number(T *pointer) { return long(reinterpret_cast<uintptr_t>(pointer)); }
};

// One request, the operation call it must reach (empty: none) and its
// answer.
struct ExpectedRequest {
    SInt16 selector;
    std::vector<long> slots;
    const char *call;
    ComponentResult answer;
};

inline void expectRequests(ComponentInstance instance, CallRecorder &recorder,
                           const std::vector<ExpectedRequest> &table) {
    for (const ExpectedRequest &row : table) {
        recorder.calls.clear();
        EXPECT_EQ(sendRequest(instance, row.selector, row.slots), row.answer) << std::hex << row.selector;
        const std::vector<std::string> expected =
            *row.call == '\0' ? std::vector<std::string>{} : std::vector<std::string>{row.call};
        EXPECT_EQ(recorder.calls, expected) << std::hex << row.selector;
    }
}

} // namespace tessik::testing

// A platform write stream for tests: it takes what its script says and
// records every call made to it.
//
// Each write takes the next scripted answer (none left: it takes every
// byte): how many bytes to take (the answer is the smaller of that and the
// length; a negative figure is answered as such) and an error to set. close
// may set an error too. The record lists "open", "write <length>", "close",
// "property" and "wake" in call order; written holds the bytes taken.
#pragma once

#include "platform/cf/internal/WriteStream.h"

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

namespace tessik::testing {

class ScriptedWriteStream : public platform::cf::WriteStream {
  public:
    struct Answer {
        CFIndex take;
        SInt32 error = 0;
    };

    explicit ScriptedWriteStream(bool opens = true, std::deque<Answer> answers = {}, SInt32 closeError = 0)
        : m_opens(opens), m_answers(std::move(answers)), m_closeError(closeError) {}

    bool open() override {
        calls.push_back("open");
        return m_opens;
    }
    CFIndex write(const UInt8 *bytes, CFIndex length) override {
        calls.push_back("write " + std::to_string(length));
        Answer answer{length};
        if (!m_answers.empty()) {
            answer = m_answers.front();
            m_answers.pop_front();
        }
        setError(answer.error);
        const CFIndex taken = std::min(answer.take, length);
        written.append(reinterpret_cast<const char *>(bytes), size_t(std::max<CFIndex>(taken, 0)));
        return taken;
    }
    CFStreamError error() const override { return m_error; }
    void close() override {
        calls.push_back("close");
        setError(m_closeError);
    }
    bool setProperty(CFStringRef, CFTypeRef) override {
        calls.push_back("property");
        return true;
    }
    void wakeUp() override { calls.push_back("wake"); }

    std::vector<std::string> calls;
    std::string written;

  private:
    void setError(SInt32 error) {
        if (error != 0) {
            m_error = CFStreamError{kCFStreamErrorDomainPOSIX, error};
        }
    }

    const bool m_opens;
    std::deque<Answer> m_answers;
    const SInt32 m_closeError;
    CFStreamError m_error{0, 0};
};

} // namespace tessik::testing

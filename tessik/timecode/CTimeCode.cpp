/*
 * Converts between frame counts, clock fields and text at a given frame rate. rateKind sorts the
 * rate and so decides the arithmetic: counted and NTSC rates are split into hours, minutes,
 * seconds and frames, a plain-frame rate keeps the whole count in m_frames, and an unknown one is
 * refused. Times and archive strings become a count and go through setFromFrameNum, while
 * setFromString fills the fields directly; frameNumber leads back from fields to a count. The rate
 * and the drop flag must be set before a count is split, because the same count gets other labels
 * under other settings.
 */
#include "tessik/timecode/CTimeCode.h"

#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/ExceptionKinds.h"
#include "tessik/base/Guards.h"
#include "tessik/base/internal/FieldScanner.h"
#include "tessik/base/internal/SystemError.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace tessik {

namespace {

// Frames in ten minutes and in one minute after the first, under 29.97 drop
// frame; the same spans of labels without dropping.
constexpr int64_t kDropFramesPerTenMinutes = 17982;
// A dropping minute has 1800 labels less 2, so 1798 frames. Nine of ten minutes drop, which takes
// 18 from 18000 and gives the 17982 above.
constexpr int64_t kDropFramesPerMinute = 1798;
constexpr int64_t kLabelsPerTenMinutes = 18000;
constexpr int64_t kLabelsPerMinute = 1800;

int32_t toFrameCount(double count) {
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    if (!(count >= std::numeric_limits<int32_t>::min() && count <= std::numeric_limits<int32_t>::max())) {
        internal::throwFailure<CParamException>(kinds::kParam, "frame count outside 32 bits: %.0f", count);
    }
    return static_cast<int32_t>(count);
}

int32_t toFrameCount(int64_t count) {
    if (count < std::numeric_limits<int32_t>::min() || count > std::numeric_limits<int32_t>::max()) {
        internal::throwFailure<CParamException>(kinds::kParam, "frame count outside 32 bits: %lld",
                                                static_cast<long long>(count));
    }
    return static_cast<int32_t>(count);
}

// The whole number of units in rest, truncated, taken out of rest. A count
// of at most 32 bits plus what drop frame adds, split by a unit of at least
// one frame, gives a quotient that fits 32 bits; an infinite unit gives 0.
int32_t takeWhole(double &rest, double unit) {
    const int32_t whole = int32_t(rest / unit);
    // An infinite unit, as 3600 times a huge rate can be, gives 0 here; 0 times infinity is NaN
    // and would spoil rest.
    if (whole != 0) {
        rest -= whole * unit; // whole numbers below 2^53: exact
    }
    return whole;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSeparator(char c) { return c == ':' || c == ';' || c == '.'; }

// Two decimal digits, or printf's form for a value outside 0..99.
char *putField(char *out, const char *end, int32_t value) {
    if (value >= 0 && value < 100) {
        // Writes both digits or none, so a field is never cut in half.
        if (end - out >= 2) {
            *out++ = char('0' + value / 10);
            *out++ = char('0' + value % 10);
        }
        return out;
    }
    // Handles values such as 100, printed with three digits, or -5, printed with its sign; only
    // what fits before end is copied.
    char digits[16];
    const int length = std::snprintf(digits, sizeof digits, "%02d", value);
    const int room = int(end - out);
    const int copied = length < room ? length : room;
    std::memcpy(out, digits, size_t(copied));
    return out + copied;
}

// "%02d:%02d:%02d%c%02d", cut to the buffer's size.
void formatFields(char *buffer, int32_t hours, int32_t minutes, int32_t seconds, char separator, int32_t frames) {
    // The last byte of the buffer is kept for the terminator.
    char *const end = buffer + CTimeCode::k_maxSMPTEStringLength - 1;
    char *out = putField(buffer, end, hours);
    const int32_t rest[] = {minutes, seconds, frames};
    const char separators[] = {':', ':', separator};
    for (int i = 0; i < 3 && out < end; ++i) {
        *out++ = separators[i];
        out = putField(out, end, rest[i]);
    }
    *out = '\0';
}

} // namespace

CTimeCode::CTimeCode(double rate, bool dropFrame)
    : m_rate(rate), m_dropFrame(dropFrame), m_hours(0), m_minutes(0), m_seconds(0), m_frames(0), m_reserved(0) {
    // Drop frame is kept only at the NTSC rate; at other rates the request is ignored.
    if (!sameRate(rate, k_rate_NTSC)) {
        m_dropFrame = false;
    }
}

// Starts from zero fields, so parts the text leaves out stay 0, and a text that setFromString
// rejects leaves the zero time code.
CTimeCode::CTimeCode(const CStringRef &text, double rate) : CTimeCode(rate, false) {
    setFromString(text, kSeparatorSetsDropFrame);
}

namespace {

// Past 10^12 a rate times 10000 no longer fits the rounding's result type.
constexpr double kRateLimit = 1e12;

int64_t scaledRate(double rate) { return std::llround(rate * 10000.0); }

// llround(rate x 10000) == round(constant x 10000), for a positive rate,
// without a call to the rounding: halves round away from zero.
bool isRate(double rate, double constant) {
    // The upper bound is excluded because a half rounds up, away from zero, to the next whole
    // number.
    const double target = double(scaledRate(constant));
    const double scaled = rate * 10000.0;
    return scaled >= target - 0.5 && scaled < target + 0.5;
}

} // namespace

bool CTimeCode::sameRate(double a, double b) {
    // The negated test also turns away NaN and infinities. Below the limit, rates are equal when
    // they agree to four decimals: 29.97 and 29.97003 both scale to 299700.
    if (!(std::fabs(a) < kRateLimit && std::fabs(b) < kRateLimit)) {
        return false;
    }
    return scaledRate(a) == scaledRate(b);
}

CTimeCode::RateKind CTimeCode::rateKind() const {
    // Tested first, because isRate is right only for positive rates.
    if (!(std::isfinite(m_rate) && m_rate > 0.0)) {
        return RateKind::kUnknown;
    }
    if (m_rate >= kRateLimit) {
        return m_rate == std::trunc(m_rate) ? RateKind::kCounted : RateKind::kPlainFrame;
    }
    if (isRate(m_rate, k_rate_NTSC)) {
        return RateKind::kNTSC;
    }
    // Whole rates such as 25 are counted in clock fields, while a rate such as 12.5 falls through
    // to plain frames.
    if (isRate(m_rate, k_rate_24p) || isRate(m_rate, k_rate_60p) || m_rate == std::trunc(m_rate)) {
        return RateKind::kCounted;
    }
    return RateKind::kPlainFrame;
}

CTimeCode::RateKind CTimeCode::knownRateKind() const {
    const RateKind kind = rateKind();
    if (kind == RateKind::kUnknown) {
        internal::throwFailure<CParamException>(kinds::kParam,
                                                "Can't do frame number calculations with unknown rate timecodes");
    }
    return kind;
}

// Rounded to the nearest whole number, ties to even.
double CTimeCode::nominalRate() const { return isRate(m_rate, k_rate_NTSC) ? 30.0 : std::nearbyint(m_rate); }

void CTimeCode::setFromFrameNum(int frameNumber) {
    const RateKind kind = knownRateKind();
    if (kind == RateKind::kPlainFrame) {
        m_hours = m_minutes = m_seconds = m_reserved = 0;
        m_frames = frameNumber;
        return;
    }
    const double fps = nominalRate();
    const double fpm = 60.0 * fps;
    const double fph = 3600.0 * fps;
    int64_t n = frameNumber;
    // Adds the dropped labels, so the plain split below gives the right fields. Frame 1799 has
    // minute 1 and frame 1, skips 0 and shows 00:00:59;29; frame 1800 has frame 2, skips 2,
    // becomes label 1802 and shows 00:01:00;02.
    if (m_dropFrame && kind == RateKind::kNTSC) {
        const int64_t tens = n / kDropFramesPerTenMinutes;
        const int64_t within = n - kDropFramesPerTenMinutes * tens;
        const int64_t minute = within / kDropFramesPerMinute;
        int64_t skipped = 0;
        // The first minute has two frames more than 1798, so the last two of the ten, 17980 and
        // 17981, divide to 10; they still belong to the tenth minute, after nine drops.
        if (minute >= 10) {
            skipped = 18;
        } else if (minute > 0) {
            const int64_t frame = within % kDropFramesPerMinute;
            skipped = (frame == 0 || frame == 1) ? 2 * (minute - 1) : 2 * minute;
        }
        n += 18 * tens + skipped;
    }
    double rest = double(n);
    // Largest unit first, each taking its share out of rest. Division truncates toward zero, so
    // without drop frame -31 at 30 frames gives seconds -1 and frames -1.
    const int32_t hours = takeWhole(rest, fph);
    const int32_t minutes = takeWhole(rest, fpm);
    const int32_t seconds = takeWhole(rest, fps);
    m_frames = int32_t(rest);
    m_seconds = seconds;
    m_minutes = minutes;
    // Wraps at a day, so hour 25 becomes 1; the days are not kept.
    m_hours = hours % 24;
    m_reserved = 0;
}

int CTimeCode::frameNumber() const {
    const int64_t wholeSeconds = 3600 * int64_t(m_hours) + 60 * int64_t(m_minutes) + int64_t(m_seconds);
    // Uses the rounded rate, the same one setFromFrameNum split by, so a count below one day comes
    // back unchanged.
    if (!m_dropFrame) {
        return toFrameCount(std::trunc(nominalRate() * double(wholeSeconds) + m_frames));
    }
    // The flag can be set at another rate by setFromArchiveString or setFromString; the count then
    // comes from the real rate, not the NTSC tables.
    if (rateKind() != RateKind::kNTSC) {
        return toFrameCount(std::trunc(m_rate * double(wholeSeconds) + m_frames));
    }
    const int64_t labels = 30 * wholeSeconds + m_frames;
    const int64_t tens = labels / kLabelsPerTenMinutes;
    const int64_t within = labels - kLabelsPerTenMinutes * tens;
    const int64_t minute = within / kLabelsPerMinute;
    int64_t skipped = 0;
    if (minute > 0) {
        const int64_t label = within - kLabelsPerMinute * minute;
        // Labels 0 and 1 of a dropping minute do not exist but can be typed in. They count as the
        // first real one: labels 1800, 1801 and 1802 skip 0, 1 and 2 and all give frame 1800.
        skipped = label == 0 ? 2 * minute - 2 : label == 1 ? 2 * minute - 1 : 2 * minute;
    }
    return toFrameCount(labels - (18 * tens + skipped));
}

void CTimeCode::setFromTime(double seconds, bool roundDown) {
    // Called only for its exception on an unknown rate, before the rate is used.
    knownRateKind();
    // The small addition keeps a product just under a whole number from losing a frame: 0.29 times
    // 100 comes out slightly below 29 and would be floored to 28.
    const double frames = roundDown ? std::floor(seconds * m_rate + 0.000001) : std::round(seconds * m_rate);
    setFromFrameNum(toFrameCount(frames));
}

bool CTimeCode::treatStringAsDecimal() const {
    const RateKind kind = rateKind();
    return kind != RateKind::kUnknown && (m_rate >= k_rate_DECIMAL || kind == RateKind::kPlainFrame);
}

void CTimeCode::toStringBuffer(char *buffer) const {
    // The buffer must hold k_maxSMPTEStringLength bytes, as formatFields relies on that size.
    throwIfNull(buffer, "buffer");
    if (treatStringAsDecimal()) {
        CTimeCode decimal(k_rate_DECIMAL, false);
        // Goes through real seconds: 25 frames at 12.5 are 2 seconds. The fields are formatted
        // here, because calling toStringBuffer on the decimal code would enter this branch again.
        decimal.setFromTime(frameNumber() / m_rate, false);
        formatFields(buffer, decimal.m_hours, decimal.m_minutes, decimal.m_seconds, '.', decimal.m_frames);
        return;
    }
    formatFields(buffer, m_hours, m_minutes, m_seconds, m_dropFrame ? ';' : ':', m_frames);
}

CStringRef CTimeCode::toString() const {
    char buffer[k_maxSMPTEStringLength];
    toStringBuffer(buffer);
    return new CString(buffer, kCFStringEncodingUTF8);
}

CStringRef CTimeCode::toArchiveString() const {
    // Three decimals are kept of the rate: 29.97003 is written as 29.970, which sameRate still
    // treats as equal.
    return CString::sprintf("%6.3f %d %s", m_rate, frameNumber(), m_dropFrame ? "DF" : "NDF");
}

void CTimeCode::setFromArchiveString(const CStringRef &text) {
    throwIfNull(text.get(), "text");
    const char *const whole = text->getUTF8Ptr();
    internal::FieldScanner scanner(whole);
    double rate = 0.0;
    int count = 0;
    std::string_view word;
    if (!scanner.readDouble(rate) || !scanner.readInt(count) || !scanner.readWord(word)) {
        internal::throwFailure<CParamException>(kinds::kParam, "badly formed string: %s", whole);
    }
    m_rate = rate;
    // Only the start of the word is compared, so further characters after DF or NDF are accepted.
    if (word.starts_with("DF")) {
        m_dropFrame = true;
    } else if (word.starts_with("NDF")) {
        m_dropFrame = false;
    } else {
        internal::throwFailure<CParamException>(kinds::kParam, "badly formed string: %s", whole);
    }
    // Comes last, since the split depends on the rate and the flag just read.
    setFromFrameNum(count);
}

bool CTimeCode::setFromString(const CStringRef &text, stringInterpretationType how) {
    throwIfNull(text.get(), "text");
    // Every false return leaves the object unchanged, because parsing works on local copies.
    if (rateKind() == RateKind::kUnknown) {
        return false;
    }
    const char *const chars = text->getUTF8Ptr();
    const int64_t length = int64_t(std::strlen(chars));
    // Frames, seconds, minutes, hours, wide enough that no carry overflows.
    int64_t fields[4] = {m_frames, m_seconds, m_minutes, m_hours};
    bool dropFrame = m_dropFrame != 0;
    int64_t at = length - 1;
    // Reads from the right, at most two digits a field, so 1:02 sets frames to 2 and seconds to 1
    // and leaves minutes and hours as they were. Separators are optional: 1234 gives seconds 12
    // and frames 34.
    for (int field = 0; field < 4 && at >= 0; ++field) {
        if (isSeparator(chars[at])) {
            // A separator at the very end has no frames after it, so the text is refused.
            if (field == 0) {
                return false;
            }
            // On this pass the separator stands between seconds and frames, the one that shows
            // drop frame.
            if (field == 1 && how == kSeparatorSetsDropFrame) {
                dropFrame = chars[at] == ';';
            }
            // A text may begin with a separator; the field before it then keeps its old value.
            if (--at < 0) {
                break;
            }
        }
        if (!isDigit(chars[at])) {
            return false;
        }
        fields[field] = chars[at] - '0';
        if (--at < 0) {
            break;
        }
        if (isDigit(chars[at])) {
            fields[field] += 10 * (chars[at] - '0');
        } else if (!isSeparator(chars[at])) {
            return false;
        }
        // Steps past the second digit, or past the separator when the field had only one digit.
        --at;
    }
    int64_t &frames = fields[0];
    int64_t &seconds = fields[1];
    int64_t &minutes = fields[2];
    int64_t &hours = fields[3];
    if (how == kDecimalWhenRateIsDecimal && treatStringAsDecimal()) {
        // A single digit after the point means tenths, so the 3 in 5.3 becomes 30.
        if (length > 1 && chars[length - 2] == '.') {
            frames *= 10;
        }
        // Without a separator the number is whole seconds: 12 means 12 seconds, not 12 frames.
        if (std::strpbrk(chars, ".;:") == nullptr) {
            seconds = frames;
            frames = 0;
        }
    }
    // A rate below half a frame per second rounds to no frames: nothing to
    // carry.
    const double wholeRate = std::round(double(float(m_rate)));
    // Carries surplus frames into seconds: at rate 25, 30 frames leave 5 and add 1 second.
    if (wholeRate >= 1.0 && double(frames) >= wholeRate) {
        const int64_t perSecond = int64_t(wholeRate);
        const int64_t left = frames % perSecond;
        seconds += int64_t(std::trunc(double(frames - left) / m_rate));
        frames = left;
    }
    // Carries upward in order, so 75 seconds add a minute and leave 15 before the minutes are
    // tested.
    if (seconds >= 60) {
        minutes += seconds / 60;
        seconds %= 60;
    }
    if (minutes >= 60) {
        hours += minutes / 60;
        minutes %= 60;
    }
    // Held at 23 instead of wrapped as in setFromFrameNum, so 99 hours become 23.
    if (hours > 23) {
        hours = 23;
    }
    // Stored only now that the whole text has been accepted. Labels that drop frame skips are
    // stored as typed, and frameNumber maps them to a real frame.
    m_dropFrame = dropFrame;
    m_hours = int32_t(hours);
    m_minutes = int32_t(minutes);
    m_seconds = int32_t(seconds);
    m_frames = int32_t(frames);
    return true;
}

} // namespace tessik

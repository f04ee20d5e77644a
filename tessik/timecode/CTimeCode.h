// tessik::CTimeCode: an SMPTE timecode value: a frame rate, a drop-frame
// flag and the fields hours, minutes, seconds and frames, open to callers.
//
// Rates come in three kinds. The unknown rate (k_rate_UNKNOWN, and also any
// rate that is zero, negative or not finite) has no frame arithmetic. A whole
// rate, or 29.97, 23.976 or 59.94, is counted: frame counts are split by the
// nominal rate (the rate rounded to a whole number). Any other rate counts
// plain frames: the whole count sits in m_frames. Two rates are the same when
// their values times 10000 round to the same integer. Drop-frame counting
// exists only at 29.97: the labels 00 and 01 of every minute not divisible by
// ten are skipped.
//
// Text forms: SMPTE "01:00:00;00" (';' before the frames under drop frame),
// decimal seconds "00:02:03.45" for rates that treatStringAsDecimal(), and
// the archive text "29.970 1800 DF" (rate, frame count, flag).
//
// Errors: frame arithmetic at an unknown rate throws CParamException "Can't
// do frame number calculations with unknown rate timecodes"; a frame count
// that does not fit 32 bits throws CParamException "frame count outside 32
// bits: %.0f"; a malformed archive text throws CParamException "badly formed
// string: %s". setFromString answers false and changes nothing for text it
// refuses. A timecode is a plain value for one thread at a time.
#pragma once

#include "tessik/base/CString.h"

#include <cstdint>

namespace tessik {

class CTimeCode {
  public:
    static constexpr double k_rate_UNKNOWN = -1.0;
    static constexpr double k_rate_DECIMAL = 100.0;
    static constexpr double k_rate_NTSC = 29.97;
    static constexpr double k_rate_PAL = 25.0;
    static constexpr double k_rate_FILM = 24.0;
    static constexpr double k_rate_24p = 23.976;
    static constexpr double k_rate_1080p = 23.976;
    static constexpr double k_rate_50p = 50.0;
    static constexpr double k_rate_60p = 59.94;
    // Bytes that toStringBuffer may write, terminator included.
    static constexpr int k_maxSMPTEStringLength = 16;

    // How setFromString reads its text.
    enum stringInterpretationType : int {
        // The separator before the frames sets the drop-frame flag (';') or
        // clears it (':' or '.').
        kSeparatorSetsDropFrame = 0,
        // Decimal seconds when treatStringAsDecimal(); separators leave the
        // flag alone.
        kDecimalWhenRateIsDecimal = 1,
    };

    // All fields 0; the flag is kept only at 29.97.
    explicit CTimeCode(double rate = k_rate_UNKNOWN, bool dropFrame = false);
    // All fields 0 and no drop frame, then setFromString(text,
    // kSeparatorSetsDropFrame); refused text leaves the fields at 0. A null
    // text throws CNullPointerException "Error: text is null!".
    CTimeCode(const CStringRef &text, double rate);

    void setFromFrameNum(int frameNumber);
    // Hours wrap at 24 only in setFromFrameNum; here they count as stored.
    int frameNumber() const;
    // roundDown: floor(seconds x rate + 0.000001); else rounded to nearest,
    // halves away from zero.
    void setFromTime(double seconds, bool roundDown);
    bool treatStringAsDecimal() const;

    // Writes at most k_maxSMPTEStringLength bytes, terminator included; a
    // longer text is cut.
    void toStringBuffer(char *buffer) const;
    CStringRef toString() const;
    CStringRef toArchiveString() const;
    // Reads "rate frames flag"; the flag word begins with "DF" or "NDF". The
    // rate is stored before the flag word is checked.
    void setFromArchiveString(const CStringRef &text);
    // Reads the text from its end: frames, seconds, minutes, hours; fields it
    // does not reach keep their values; hours above 23 become 23.
    bool setFromString(const CStringRef &text, stringInterpretationType how);

    // round(a x 10000) == round(b x 10000), for finite rates.
    static bool sameRate(double a, double b);

    double m_rate;
    int32_t m_dropFrame;
    int32_t m_hours;
    int32_t m_minutes;
    int32_t m_seconds;
    int32_t m_frames;
    int32_t m_reserved;

  private:
    enum class RateKind { kUnknown, kCounted, kNTSC, kPlainFrame };
    RateKind rateKind() const;
    // The kind, throwing the unknown-rate error for kUnknown.
    RateKind knownRateKind() const;
    double nominalRate() const;
};

} // namespace tessik

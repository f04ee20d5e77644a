/*
 * Measures which field of two consecutive frames comes first by counting comb points into a
 * histogram and voting on it. AnalyzeFieldOrderL and AnalyzeFieldOrderB choose rows, testRowTriple
 * finds their luma, testLine walks the samples and testPoint raises the counters. The caller's
 * SAnalyzeRecord carries the frame size in and the counts out; the counters are added to and not
 * cleared here, so it must be zeroed before the first pair and can gather several pairs before
 * AnalyzeRecord reads it.
 */
#include "tessik/media/FieldOrderAnalysis.h"

#include "tessik/base/CExceptionSubclasses.h"
#include "tessik/base/ExceptionKinds.h"
#include "tessik/base/Guards.h"
#include "tessik/base/internal/SystemError.h"

#include <cstdlib>
#include <iterator>

using namespace tessik;

namespace {

// Counters 1 to 9 of a histogram count the strengths above these.
constexpr int kThresholds[] = {30, 40, 50, 60, 70, 80, 100, 120, 150};
constexpr int kAgreement = 9;
constexpr int kStrong = 50;
// A pair of frames stops once more points than this were strong.
constexpr int kEnoughHits = 10;
// Row triples need three rows, and the sampled ones start below height - 4.
constexpr int kFewestRows = 5;

// Parity is an index into the two histogram halves, so this keeps outside callers within the
// array. Inside, parity comes from row % 2 and 1 - parity and needs no check.
void requireParity(unsigned short parity) {
    if (parity > 1) {
        internal::throwFailure<CParamException>(kinds::kParam, "parity %u is neither 0 nor 1", unsigned(parity));
    }
}

// Example: a = 100, c = 104, d = 103, b = 180 give the mean 102, differences 1 and 78, and
// strength 77. That passes 30 to 70, raises counters 1 to 5 and is strong.
bool testPoint(int a, int b, int c, int d, unsigned parity, SAnalyzeRecord &record) {
    int average = (a + c) / 2;
    int againstOther = std::abs(average - d);
    int againstMiddle = std::abs(average - b);
    if (std::abs(a - c) > kAgreement || againstOther > kAgreement || againstMiddle <= againstOther) {
        return false;
    }
    int strength = againstMiddle - againstOther;
    uint32_t *counters = record.histogram[parity];
    // The thresholds must stay ascending, since the loop ends at the first one not passed. Counter
    // 0 is not raised here.
    for (int k = 0; k < int(std::size(kThresholds)) && strength > kThresholds[k]; ++k) {
        ++counters[k + 1];
    }
    return strength > kStrong;
}

int testLine(const unsigned char *a0, const unsigned char *a1, const unsigned char *a2, const unsigned char *b0,
             const unsigned char *b1, const unsigned char *b2, unsigned parity, SAnalyzeRecord &record) {
    int strong = 0;
    for (int j = 0; j < record.width; ++j) {
        int at = 2 * j;
        // The two calls swap the frames' roles, so each middle row is judged once against its own
        // neighbours. The step of two bytes skips chroma, provided the row pointers already stand
        // on a luma byte.
        strong += testPoint(a0[at], a1[at], a2[at], b1[at], parity, record);
        strong += testPoint(b0[at], b1[at], b2[at], a1[at], 1 - parity, record);
    }
    return strong;
}

// Tests rows row ... row + 2 of both frames, returning the strong points.
int testRowTriple(const char *frameA, const char *frameB, long row, SAnalyzeRecord &record) {
    size_t rowBytes = 2 * size_t(record.width);
    // The final + 1 steps over the leading Cb byte to Y0. With width 720, row 3 and offset 1 start
    // at 1440 * 4 + 1 = 5761.
    auto luma = [rowBytes, row](const char *frame, long offset) {
        return reinterpret_cast<const unsigned char *>(frame) + rowBytes * size_t(row + offset) + 1;
    };
    return testLine(luma(frameA, 0), luma(frameA, 1), luma(frameA, 2), luma(frameB, 0), luma(frameB, 1),
                    luma(frameB, 2), unsigned(row % 2), record);
}

bool tooSmall(const SAnalyzeRecord &record) { return record.height < kFewestRows || record.width <= 0; }

} // namespace

// The caller keeps the three references between calls. Total 100 with 0/4 gives 25, 50, 75, then
// in eighths 12, 37, 62, 87. Later rounds step by two because even numerators repeat earlier
// fractions.
long GetNextTimeVal(long total, unsigned int &numerator, unsigned int &denominator, bool &firstRound) {
    if (denominator == 0) {
        numerator = 1;
        denominator = 2;
    } else if (numerator == 0) {
        numerator = 1;
        firstRound = true;
    } else {
        numerator += firstRound ? 1 : 2;
        if (numerator >= denominator) {
            denominator *= 2;
            numerator = 1;
            firstRound = false;
        }
    }
    // Repeated doubling can wrap the denominator to 0, which must not reach the division; the next
    // call then restarts at 1/2.
    if (total <= 0 || denominator == 0) {
        return 0;
    }
    // total x numerator / denominator, exact without a wider type.
    uint64_t whole = uint64_t(total);
    return long((whole / denominator) * numerator + (whole % denominator) * numerator / denominator);
}

bool AnalyzePoint(unsigned char a, unsigned char b, unsigned char c, unsigned char d, unsigned short parity,
                  SAnalyzeRecord &record) {
    requireParity(parity);
    return testPoint(a, b, c, d, parity, record);
}

int AnalyzeLine(unsigned char *a0, unsigned char *a1, unsigned char *a2, unsigned char *b0, unsigned char *b1,
                unsigned char *b2, unsigned short parity, SAnalyzeRecord &record) {
    requireParity(parity);
    const unsigned char *rows[] = {a0, a1, a2, b0, b1, b2};
    const char *names[] = {"a0", "a1", "a2", "b0", "b1", "b2"};
    for (int row = 0; row < 6; ++row) {
        throwIfNull(rows[row], names[row]);
    }
    return testLine(a0, a1, a2, b0, b1, b2, parity, record);
}

void AnalyzeFieldOrderL(char *frameA, char *frameB, int minRows, int maxRows, SAnalyzeRecord &record) {
    throwIfNull(frameA, "frameA");
    throwIfNull(frameB, "frameB");
    if (tooSmall(record)) {
        return;
    }
    unsigned int numerator = 0;
    // The first round thus spreads minRows positions evenly, and later rounds fill the gaps
    // between them.
    unsigned int denominator = unsigned(minRows) + 1u;
    bool firstRound = false;
    int hits = 0;
    for (int i = 0; i < maxRows; ++i) {
        long row = GetNextTimeVal(record.height - 4, numerator, denominator, firstRound);
        hits += testRowTriple(frameA, frameB, row, record);
        // The index counts from 0, so with minRows 3 the earliest stop is after the fifth triple.
        if (i > minRows && hits > kEnoughHits) {
            return;
        }
    }
}

void AnalyzeFieldOrderB(char *frameA, char *frameB, SAnalyzeRecord &record) {
    throwIfNull(frameA, "frameA");
    throwIfNull(frameB, "frameB");
    if (tooSmall(record)) {
        return;
    }
    for (long row = 0; row <= record.height - kFewestRows; ++row) {
        testRowTriple(frameA, frameB, row, record);
    }
}

// Each counter gives one vote however large its lead, and a tie gives none. Five counters against
// two is a lead of three and decides; an empty record stays undetermined.
int AnalyzeRecord(SAnalyzeRecord &record) {
    int parityZeroWins = 0;
    int parityOneWins = 0;
    for (int k = 0; k < 10; ++k) {
        parityZeroWins += record.histogram[0][k] > record.histogram[1][k];
        parityOneWins += record.histogram[0][k] < record.histogram[1][k];
    }
    if (parityZeroWins - parityOneWins >= 3) {
        return 3;
    }
    if (parityOneWins - parityZeroWins >= 3) {
        return 2;
    }
    return 100;
}

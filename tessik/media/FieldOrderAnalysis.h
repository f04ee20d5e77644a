// The field-order analysis: comb artefacts counted on the luma of two
// consecutive '2vuy' frames (bytes Cb, Y0, Cr, Y1; rows 2 x width bytes
// apart), voted into a field-dominance code: 2 upper field first, 3 lower
// field first, 100 undetermined.
//
// AnalyzePoint tests one sample: a and c are the rows around b in one
// frame, d is b's row in the other frame. It is a comb point when a and c
// agree (within 9), d agrees with their mean (within 9) and b differs more
// than d does; its strength (b's difference less d's) raises the counters
// 1 to 9 of histogram[parity] that it passes (30, 40, 50, 60, 70, 80, 100,
// 120, 150); it is strong above 50. AnalyzeLine tests the record's width of
// samples of rows r, r + 1, r + 2 of frames A and B both ways (B under the
// other parity) and counts the strong points. AnalyzeFieldOrderL tests row
// triples at bisected positions (at most maxRows, stopping once more than
// minRows were tested and more than 10 points were strong);
// AnalyzeFieldOrderB tests every triple, each under its first row's parity.
// Both read nothing of a frame under 5 rows or of no width, and never read
// past row height - 1. AnalyzeRecord votes over the ten counters: parity 0
// winning three more of them gives 3, parity 1 three more gives 2, anything
// else 100.
//
// GetNextTimeVal walks 0 ... total - 1 by halving: with denominator n > 0 it
// answers total x 1/n, 2/n, ... (n - 1)/n, then the odd twelfths of a 2n
// denominator, and so on; a zero denominator starts at 1/2. Products are
// exact in 64 bits; a total of 0 or below answers 0.
//
// A parity other than 0 or 1 throws CParamException "parity %u is neither 0
// nor 1"; null rows or frames throw CNullPointerException naming them.
#pragma once

#include <cstdint>

struct SAnalyzeRecord {
    int16_t width;
    int16_t height;
    uint32_t histogram[2][10];
};

long GetNextTimeVal(long total, unsigned int &numerator, unsigned int &denominator, bool &firstRound);
bool AnalyzePoint(unsigned char a, unsigned char b, unsigned char c, unsigned char d, unsigned short parity,
                  SAnalyzeRecord &record);
int AnalyzeLine(unsigned char *a0, unsigned char *a1, unsigned char *a2, unsigned char *b0, unsigned char *b1,
                unsigned char *b2, unsigned short parity, SAnalyzeRecord &record);
void AnalyzeFieldOrderL(char *frameA, char *frameB, int minRows, int maxRows, SAnalyzeRecord &record);
void AnalyzeFieldOrderB(char *frameA, char *frameB, SAnalyzeRecord &record);
int AnalyzeRecord(SAnalyzeRecord &record);

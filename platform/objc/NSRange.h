// The object framework's index type and ranges of indexes.
#pragma once

typedef unsigned long NSUInteger;

struct NSRange {
    NSUInteger location;
    NSUInteger length;
};

inline NSRange NSMakeRange(NSUInteger location, NSUInteger length) { return NSRange{location, length}; }

// The location of a range that found nothing.
constexpr NSUInteger NSNotFound = static_cast<NSUInteger>(-1) >> 1;

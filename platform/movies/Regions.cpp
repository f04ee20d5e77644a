/*
 * Builds and compares regions by reducing each list of rectangles to one canonical list of bands.
 * RectRgn, CopyRgn and UnionRgn collect rectangles and pass them to assign, which puts them in
 * canonical form and writes the list and its bounding box together, so the two agree.
 */
#include "platform/movies/Regions.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <utility>

namespace {

bool isEmpty(const Rect &r) { return r.bottom <= r.top || r.right <= r.left; }

// The canonical bands of the union of rects.
std::vector<Rect> canonical(const std::vector<Rect> &rects) {
    // Each top and bottom becomes a cut between bands. Rectangles (top, left, bottom, right)
    // 0,0,10,10 and 5,5,15,15 cut at 0, 5, 10 and 15, giving rows 0-5 with span 0-10, rows 5-10
    // with span 0-15 and rows 10-15 with span 5-15.
    std::vector<SInt16> edges;
    for (const Rect &r : rects) {
        if (!isEmpty(r)) {
            edges.push_back(r.top);
            edges.push_back(r.bottom);
        }
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    std::vector<Rect> bands;
    size_t previousBand = 0; // where the spans of the band above begin in `bands`
    size_t previousCount = 0;
    for (size_t i = 0; i + 1 < edges.size(); ++i) {
        const SInt16 top = edges[i];
        const SInt16 bottom = edges[i + 1];
        std::vector<std::pair<SInt16, SInt16>> spans;
        for (const Rect &r : rects) {
            // No rectangle starts or ends inside a band, so one that touches the band spans its
            // full height.
            if (!isEmpty(r) && r.top <= top && r.bottom >= bottom) {
                spans.emplace_back(r.left, r.right);
            }
        }
        std::sort(spans.begin(), spans.end());
        std::vector<std::pair<SInt16, SInt16>> merged;
        for (const auto &span : spans) {
            // Spans that merely touch are joined too: 0-10 and 10-20 become 0-20. Left apart, the
            // same pixels could have two different lists and EqualRgn would fail.
            if (!merged.empty() && span.first <= merged.back().second) {
                merged.back().second = std::max(merged.back().second, span.second);
            } else {
                merged.push_back(span);
            }
        }
        // A band that continues the one above with the same spans grows it.
        const bool continues =
            previousCount == merged.size() && previousCount > 0 && bands[previousBand].bottom == top &&
            std::equal(merged.begin(), merged.end(), bands.begin() + std::ptrdiff_t(previousBand),
                       [](const auto &span, const Rect &r) { return span.first == r.left && span.second == r.right; });
        if (continues) {
            for (size_t k = previousBand; k < bands.size(); ++k) {
                bands[k].bottom = bottom;
            }
            continue;
        }
        // A gap between rectangles stores a count of 0 here, which keeps the next band from
        // joining across it and from reading bands past its end.
        previousBand = bands.size();
        previousCount = merged.size();
        for (const auto &span : merged) {
            bands.push_back(Rect{top, span.first, bottom, span.second});
        }
    }
    return bands;
}

void assign(RgnHandle rgn, std::vector<Rect> rects) {
    if (rgn == nullptr || *rgn == nullptr) {
        return;
    }
    MacRegion &region = **rgn;
    region.rects = canonical(rects);
    region.rgnBBox = Rect{0, 0, 0, 0};
    if (region.rects.empty()) {
        return;
    }
    Rect box = region.rects.front();
    for (const Rect &r : region.rects) {
        box.top = std::min(box.top, r.top);
        box.left = std::min(box.left, r.left);
        box.bottom = std::max(box.bottom, r.bottom);
        box.right = std::max(box.right, r.right);
    }
    region.rgnBBox = box;
}

const std::vector<Rect> &rectsOf(RgnHandle rgn) {
    static const std::vector<Rect> none;
    return rgn == nullptr || *rgn == nullptr ? none : (*rgn)->rects;
}

} // namespace

RgnHandle NewRgn() {
    auto *region = new (std::nothrow) MacRegion{};
    // The handle is a second allocation holding the region's pointer; if either fails, the region
    // is freed and null is returned.
    auto *handle = region == nullptr ? nullptr : new (std::nothrow) RgnPtr(region);
    if (handle == nullptr) {
        delete region;
    }
    return handle;
}

void DisposeRgn(RgnHandle rgn) {
    if (rgn != nullptr) {
        delete *rgn;
        delete rgn;
    }
}

void RectRgn(RgnHandle rgn, const Rect *r) { assign(rgn, r == nullptr ? std::vector<Rect>{} : std::vector<Rect>{*r}); }

void CopyRgn(RgnHandle srcRgn, RgnHandle dstRgn) {
    if (srcRgn != dstRgn) {
        assign(dstRgn, rectsOf(srcRgn));
    }
}

void UnionRgn(RgnHandle srcRgnA, RgnHandle srcRgnB, RgnHandle dstRgn) {
    // The first list is copied and the second read before assign runs, so dstRgn may be either
    // source.
    std::vector<Rect> all = rectsOf(srcRgnA);
    const std::vector<Rect> &b = rectsOf(srcRgnB);
    all.insert(all.end(), b.begin(), b.end());
    assign(dstRgn, std::move(all));
}

// Lists of different length compare unequal, and a null handle equals an empty region.
Boolean EqualRgn(RgnHandle rgnA, RgnHandle rgnB) {
    const std::vector<Rect> &a = rectsOf(rgnA);
    const std::vector<Rect> &b = rectsOf(rgnB);
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Rect &x, const Rect &y) {
        return x.top == y.top && x.left == y.left && x.bottom == y.bottom && x.right == y.right;
    });
}

void GetRegionBounds(RgnHandle region, Rect *bounds) {
    if (bounds != nullptr) {
        *bounds = region == nullptr || *region == nullptr ? Rect{0, 0, 0, 0} : (*region)->rgnBBox;
    }
}

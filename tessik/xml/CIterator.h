// tessik::CIterator<T>: an abstract iterator over values of T. Iterators are
// plain objects made with new and deleted by whoever holds them; copy()
// makes a new one at the same place.
#pragma once

namespace tessik {

template <class T> class CIterator {
  public:
    CIterator() = default;
    CIterator(const CIterator &) = default;
    CIterator &operator=(const CIterator &) = default;
    virtual ~CIterator() = default;

    // The value at the iterator's place.
    virtual T get() const = 0;
    virtual void next() = 0;
    virtual void prev() = 0;
    // Negative, 0 or positive as this place lies before, at or after other's.
    virtual int cmp(const CIterator &other) const = 0;
    virtual CIterator *copy() const = 0;
};

} // namespace tessik

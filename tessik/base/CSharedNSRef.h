// tessik::CSharedNSRef<T>: a reference to an object-framework object (an
// NSObject). Making one from a non-null object and copying one send the
// object retain; destroying one, or pointing it elsewhere, sends release.
// Member access through a null reference throws the null-reference error
// (CSharedObject::LogNullRef); get() yields the raw pointer without error.
// A reference object is not itself guarded: two threads must not change one
// reference at the same time.
#pragma once

#include "tessik/base/CSharedObject.h"

#include <utility>

namespace tessik {

template <class T> class CSharedNSRef {
  public:
    CSharedNSRef() = default;
    explicit CSharedNSRef(T *object) : m_object(object) { retain(m_object); }
    CSharedNSRef(const CSharedNSRef &other) : m_object(other.m_object) { retain(m_object); }
    CSharedNSRef &operator=(const CSharedNSRef &other) {
        retain(other.m_object);
        release(std::exchange(m_object, other.m_object));
        return *this;
    }
    ~CSharedNSRef() { release(m_object); }

    T *operator->() const {
        if (m_object == nullptr) {
            CSharedObject::LogNullRef();
        }
        return m_object;
    }
    T *get() const { return m_object; }
    bool isNull() const { return m_object == nullptr; }

  private:
    static void retain(T *object) {
        if (object != nullptr) {
            object->retain();
        }
    }
    static void release(T *object) {
        if (object != nullptr) {
            object->release();
        }
    }

    T *m_object = nullptr;
};

} // namespace tessik

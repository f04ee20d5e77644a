// tessik::CSharedObjectRef<T>: a smart reference to a shared object.
//
// One pointer wide. It holds one count on the object it points to for as
// long as it points to it: construction from a pointer and copying retain,
// assignment retains the new object before it releases the old one (the new
// one may be kept alive only by the old), destruction releases. Destruction
// and assignment let no exception out: a release that throws is reported on
// the standard error stream. Member access and dereference through a null
// reference throw the null-reference error (CSharedObject::LogNullRef);
// get() yields the raw pointer, null included, without error.
//
// tessik::CDowncastRef<Derived, Base> is the base of a named reference to a
// subclass: it holds a reference to Base and its typed accessor get() yields
// the object as Derived, or null when the reference is null or the object is
// of another class. Its member access throws the null-reference error for a
// null reference, and for a value of another class the error a method's own
// null-object guard gives: CNullPointerException 0x02000000 "Error: this is
// null!".
//
// A reference object is not itself guarded: two threads must not change one
// reference at the same time; each may hold its own reference to one object.
#pragma once

#include "tessik/base/CException.h"
#include "tessik/base/CSharedObject.h"

#include <type_traits>

namespace tessik {

namespace internal {
// Releases an object for a destructor or an assignment, which must not throw.
void releaseWithoutThrowing(CSharedObject *object) noexcept;
// The null-object guard of a method: CNullPointerException "Error: this is null!".
[[noreturn]] void throwNullObject();
} // namespace internal

template <class T> class CSharedObjectRef {
  public:
    CSharedObjectRef() = default;
    CSharedObjectRef(T *object) : m_object(object) { retain(m_object); } // NOLINT: pointers convert
    CSharedObjectRef(std::nullptr_t) {}                                  // NOLINT
    CSharedObjectRef(const CSharedObjectRef &other) : m_object(other.m_object) { retain(m_object); }
    template <class U>
    requires std::is_convertible_v<U *, T *> CSharedObjectRef(const CSharedObjectRef<U> &other)
        : m_object(other.get()) { // NOLINT
        retain(m_object);
    }
    ~CSharedObjectRef() { reset(nullptr); }

    CSharedObjectRef &operator=(const CSharedObjectRef &other) {
        reset(other.m_object);
        return *this;
    }
    CSharedObjectRef &operator=(T *object) {
        reset(object);
        return *this;
    }
    CSharedObjectRef &operator=(std::nullptr_t) {
        reset(nullptr);
        return *this;
    }

    T *operator->() const {
        if (m_object == nullptr) {
            CSharedObject::LogNullRef();
        }
        return m_object;
    }
    T &operator*() const { return *operator->(); }
    T *get() const { return m_object; }
    bool isNull() const { return m_object == nullptr; }
    explicit operator bool() const { return m_object != nullptr; }

    friend bool operator==(const CSharedObjectRef &a, const CSharedObjectRef &b) { return a.m_object == b.m_object; }
    friend bool operator==(const CSharedObjectRef &a, const T *b) { return a.m_object == b; }
    friend bool operator==(const CSharedObjectRef &a, std::nullptr_t) { return a.m_object == nullptr; }

  private:
    static void retain(T *object) {
        if (object != nullptr) {
            object->Retain();
        }
    }

    // Points at object: retains it first, then releases the old one.
    void reset(T *object) noexcept {
        if (object == m_object) {
            return;
        }
        retain(object);
        T *old = m_object;
        m_object = object;
        if (old != nullptr) {
            internal::releaseWithoutThrowing(old);
        }
    }

    T *m_object = nullptr;
};

template <class Derived, class Base> class CDowncastRef : public CSharedObjectRef<Base> {
  public:
    using CSharedObjectRef<Base>::CSharedObjectRef;
    CDowncastRef(const CSharedObjectRef<Base> &other) : CSharedObjectRef<Base>(other) {} // NOLINT

    Derived *get() const { return dynamic_cast<Derived *>(CSharedObjectRef<Base>::get()); }
    // A null reference is the null-reference error; a value of another class
    // is no Derived object, so it meets the object's own null guard.
    Derived *operator->() const {
        Derived *object = dynamic_cast<Derived *>(CSharedObjectRef<Base>::operator->());
        if (object == nullptr) {
            internal::throwNullObject();
        }
        return object;
    }
    Derived &operator*() const { return *operator->(); }
};

} // namespace tessik

// tessik::CComponentObject: the base of movie-toolkit components written as
// classes, and the bridge between them and the component manager.
//
// A component kind is a CComponentObjectFactory (a static object that lives
// as long as the process) registered with sRegister: the newest
// registration of a type, subtype and manufacturer serves every later open.
// Each open instance gets one object, made by its factory's makeInstance and
// kept as the instance's storage; the close request deletes it. Every
// request of every such component reaches sComponentMainEntry: selectors 0
// and above, and the target request (-6), go to the object's
// subComponentMainEntry; open (-1), close (-2), can-do (-3) and version (-4)
// are answered here; any other negative selector answers -50.
//
// Answers are 32-bit component results, 0 for success. No exception leaves
// the entry: a CException answers -34 when its kind's second subtype byte is
// 6 (no space), else its error number, or -50 when that is 0;
// std::bad_alloc answers -108 and anything else -50. An open that finds no
// factory, or whose object cannot be made or stored, answers -2005 and
// keeps nothing.
//
// Registration throws: CParamException "Invalid name, > 255 len %s" for a
// name of more than 255 UTF-8 bytes, CNullPointerException "Error: m_handle
// is null!" when the name's handle cannot be made, "Error: C is null!" when
// the component manager refuses. The factory list has no lock: register
// before any open, from one thread.
//
// getSelectorName names a data-handler selector for diagnostics: "" for 0
// and 0x100, "out of range" outside the two name tables or on their unused
// entries.
#pragma once

#include "platform/movies/ComponentCalls.h"
#include "tessik/base/CString.h"

#include <cstdint>
#include <list>

namespace tessik {

class CComponentObject {
  public:
    class CComponentObjectFactory {
      public:
        explicit CComponentObjectFactory(const ComponentDescription &description) : m_description(description) {}

        // The component's name; null (the base's answer) registers none.
        virtual CStringRef getName();
        // A new object for the instance, owned by the caller.
        virtual CComponentObject *makeInstance(ComponentInstance instance) = 0;

        const ComponentDescription &getDescription() const { return m_description; }

      protected:
        // Factories are static objects, never deleted through this base.
        ~CComponentObjectFactory() = default;

      private:
        ComponentDescription m_description;
    };

    explicit CComponentObject(ComponentInstance self) : m_self(self) {}
    CComponentObject(const CComponentObject &) = delete;
    CComponentObject &operator=(const CComponentObject &) = delete;
    virtual ~CComponentObject();

    // The result of a request whose selector is 0 or above, or the target
    // request.
    virtual ComponentResult subComponentMainEntry(ComponentParameters *params) = 0;
    // 1 when the component answers the selector, 0 when not.
    virtual ComponentResult canDo(short selector) = 0;

    ComponentInstance getComponentInstance() const { return m_self; }

    static void sRegister(CComponentObjectFactory *factory);
    static ComponentResult sComponentMainEntry(ComponentParameters *params, char **storage);
    static ComponentResult sOpen(ComponentInstance instance);
    static ComponentResult sClose(CComponentObject *object);
    static ComponentResult sCanDo(CComponentObject *object, short selector);
    static ComponentResult sVersion();

  protected:
    ComponentInstance m_self;

  private:
    static std::list<CComponentObjectFactory *> sComponents;
    static const ComponentRoutineUPP EntryRD;
    static const ComponentFunctionUPP OpenRD;
    static const ComponentFunctionUPP CloseRD;
    static const ComponentFunctionUPP CanDoSelectorRD;
    static const ComponentFunctionUPP GetVersionRD;
};

extern const char *const g_DataHNamesRange1[91];
extern const char *const g_DataHNamesRange2[22];

const char *getSelectorName(int selector);

} // namespace tessik

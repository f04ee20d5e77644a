// Calling components by selector: the routine descriptors a component's
// entry routine hands requests to, and requests sent to an open instance.
//
// A request carries one pointer-wide slot per parameter, in the order the
// function declares them (Components.h). A component function descriptor is
// made from the function's own signature, so its thunk converts each slot to
// the parameter's real type (pointers bit for bit, integers by value
// conversion) and calls the function through that type; the procedure
// information word is accepted and not needed. CallComponentFunction passes
// every parameter from the request; CallComponentFunctionWithStorage passes
// the instance's storage as the first parameter and the request's slots as
// the rest. A request with fewer slots than the function takes answers
// paramErr and calls nothing.
#pragma once

#include "platform/movies/Components.h"
#include "platform/toolbox/FSRef.h"

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <utility>

typedef UInt32 ProcInfoType;

enum : SInt16 {
    kComponentCanDoSelect = -3,
    kComponentVersionSelect = -4,
    kComponentTargetSelect = -6,
};

enum : ComponentResult {
    // The answer to a selector the component does not handle.
    badComponentSelector = static_cast<ComponentResult>(0x80008002),
};

constexpr ComponentRoutineUPP NewComponentRoutineUPP(ComponentRoutineProcPtr routine) { return routine; }

namespace platform::movies {

using ComponentSlot = std::remove_extent_t<decltype(ComponentParameters::params)>;

template <class T> T argumentOfSlot(ComponentSlot slot) {
    if constexpr (std::is_pointer_v<T>) {
        return reinterpret_cast<T>(slot);
    } else {
        return static_cast<T>(slot);
    }
}

template <class T> ComponentSlot slotOfArgument(T argument) {
    if constexpr (std::is_pointer_v<T> || std::is_null_pointer_v<T>) {
        return reinterpret_cast<ComponentSlot>(argument);
    } else {
        return static_cast<ComponentSlot>(argument);
    }
}

// Calls call with the request's first sizeof...(Args) slots as arguments of
// those types; paramErr when the request carries fewer.
template <class... Args, class Call>
ComponentResult callWithParameters(const ComponentParameters *params, Call &&call) {
    if (params->paramSize < sizeof...(Args) * sizeof(ComponentSlot)) {
        return paramErr;
    }
    const ComponentSlot *slots = params->params;
    return [&]<size_t... Index>(std::index_sequence<Index...>) { return call(argumentOfSlot<Args>(slots[Index])...); }
    (std::index_sequence_for<Args...>{});
}

// A request of count slots laid out as ComponentParameters.
template <size_t count> struct ComponentRequest {
    UInt8 flags = 0;
    UInt8 paramSize = UInt8(count * sizeof(ComponentSlot));
    SInt16 what = 0;
    ComponentSlot params[std::max<size_t>(count, 1)] = {};
};

} // namespace platform::movies

class ComponentFunctionRoutine {
  public:
    virtual ComponentResult call(ComponentParameters *params, Handle storage, bool withStorage) const = 0;

  protected:
    ~ComponentFunctionRoutine() = default;
};
typedef const ComponentFunctionRoutine *ComponentFunctionUPP;

template <class... Args> class ComponentFunctionThunk final : public ComponentFunctionRoutine {
  public:
    explicit ComponentFunctionThunk(ComponentResult (*function)(Args...)) : m_function(function) {}

    ComponentResult call(ComponentParameters *params, Handle storage, bool withStorage) const override {
        if (!withStorage) {
            return platform::movies::callWithParameters<Args...>(params, m_function);
        }
        return callWithStorage(m_function, params, storage);
    }

  private:
    static ComponentResult callWithStorage(ComponentResult (*)(), ComponentParameters *, Handle) { return paramErr; }
    template <class First, class... Rest>
    static ComponentResult callWithStorage(ComponentResult (*function)(First, Rest...), ComponentParameters *params,
                                           Handle storage) {
        static_assert(std::is_pointer_v<First>, "the storage is passed as a pointer");
        return platform::movies::callWithParameters<Rest...>(
            params, [&](Rest... rest) { return function(reinterpret_cast<First>(storage), rest...); });
    }

    ComponentResult (*m_function)(Args...);
};

// The descriptor lives as long as the process (descriptors are made once).
template <class... Args>
ComponentFunctionUPP NewComponentFunctionUPP(ComponentResult (*function)(Args...), ProcInfoType /*procInfo*/) {
    return new ComponentFunctionThunk<Args...>(function);
}

inline ComponentResult CallComponentFunction(ComponentParameters *params, ComponentFunctionUPP function) {
    return function->call(params, nullptr, false);
}

inline ComponentResult CallComponentFunctionWithStorage(Handle storage, ComponentParameters *params,
                                                        ComponentFunctionUPP function) {
    return function->call(params, storage, true);
}

// Sends the request selector with the arguments, one slot each, to the
// instance (CallComponent's answers).
template <class... Args>
ComponentResult CallComponentRequest(ComponentInstance instance, SInt16 selector, Args... args) {
    platform::movies::ComponentRequest<sizeof...(Args)> request;
    request.what = selector;
    [&]<size_t... Index>(std::index_sequence<Index...>) {
        ((request.params[Index] = platform::movies::slotOfArgument(args)), ...);
    }
    (std::index_sequence_for<Args...>{});
    return CallComponent(instance, reinterpret_cast<ComponentParameters *>(&request));
}

// 1 when the instance answers the selector, 0 when not (the can-do request).
inline ComponentResult ComponentFunctionImplemented(ComponentInstance instance, SInt16 selector) {
    return CallComponentRequest(instance, kComponentCanDoSelect, selector);
}

inline ComponentResult GetComponentVersion(ComponentInstance instance) {
    return CallComponentRequest(instance, kComponentVersionSelect);
}

inline ComponentResult ComponentSetTarget(ComponentInstance instance, ComponentInstance target) {
    return CallComponentRequest(instance, kComponentTargetSelect, target);
}

// Passes a request on, unchanged, to another instance (a delegate): its
// answer, or badComponentInstance for an instance that is not open.
inline ComponentResult DelegateComponentCall(ComponentParameters *originalParams, ComponentInstance ci) {
    return CallComponent(ci, originalParams);
}

#pragma once

// Classes. Each Python instance holds one C++ core object by value beside its borrow flag.
// A class is declared as a struct:
//
//   struct DrawdownTrackerClass {
//       using Core = core::DrawdownTracker;            // the C++ object held by value
//       static constexpr const char* name = "DrawdownTracker";
//       static constexpr const char* doc = "";            // after the rendered signature line
//       // Constructor (leave out `construct` for a class without one):
//       static constexpr std::array params = {Param{"initial_value"}, Param{"limit"}};
//       static Core construct(double initial_value, double limit);  // or std::expected<Core, E>
//       using methods = List<Update, Reset>;              // optional
//       using static_methods = List<FromSavedModel>;      // optional
//       using properties = List<Peak, Current>;           // optional, read-only
//       static std::string repr(const Core&);             // optional
//   };
//
// A method is a struct with `name`, `doc`, `params` and `static R call(Core& or const Core&,
// ...)`: a method taking `const Core&` reads the object and shares it with other reading calls,
// one taking `Core&` changes it and holds it alone. A method without parameters takes none (the
// interpreter refuses extra arguments). A static method has `name`, `doc`, `params` and
// `static R call(...)`. A property has `name`, `static R get(const Core&)` and optionally a `doc`.
// Methods, static methods and a class with a constructor get a rendered signature line before
// their `doc` (see signature_doc.hpp); a class without a constructor and a property do not.
// Bodies may return `Self{}` (the receiver), `New<OtherClass>{core}` (a new instance of a
// registered class), or anything `to_python` converts.
//
// FIXED TEXTS: the messages, representations and log events written here are compared byte for
// byte by callers and tests; do not reword them.

#include <Python.h>

#include <algorithm>
#include <array>
#include <new>
#include <string>
#include <vector>

#include "tarmelix/py/binding/borrow.hpp"
#include "tarmelix/py/binding/invoke.hpp"
#include "tarmelix/py/binding/signature_doc.hpp"

namespace tarmelix::py::binding {

template <class... T>
struct List {};

// The Core of a class that holds no state (its methods call free functions of the cores).
struct Stateless {};

template <class Core>
struct Instance {
    PyObject_HEAD BorrowFlag borrow;
    alignas(Core) unsigned char storage[sizeof(Core)];

    Core& core() { return *std::launder(reinterpret_cast<Core*>(storage)); }
};

// The type object of each registered class, built once at import and kept for the process.
template <class Class>
inline PyTypeObject* type_of = nullptr;

// A new Python instance of `Class` taking over `core`.
template <class Class>
struct New {
    typename Class::Core core;
};

template <class Class>
PyObject* make_instance(typename Class::Core&& core) {
    using Core = typename Class::Core;
    PyTypeObject* type = type_of<Class>;
    PyObject* object = type->tp_alloc(type, 0);
    if (object == nullptr) return nullptr;
    auto* instance = reinterpret_cast<Instance<Core>*>(object);
    new (&instance->borrow) BorrowFlag();
    try {
        new (instance->storage) Core(std::move(core));
    } catch (...) {
        type->tp_free(object);
        Py_DECREF(type);
        throw;
    }
    return object;
}

template <class Class>
PyObject* to_python(New<Class> created) {
    return make_instance<Class>(std::move(created.core));
}

// The receiver as an instance of `Class`, or NULL with TypeError set.
template <class Class>
Instance<typename Class::Core>* instance_of(PyObject* self) {
    if (self == nullptr || !PyObject_TypeCheck(self, type_of<Class>)) {
        PyErr_Format(PyExc_TypeError, "'%s' object cannot be converted to '%s'",
                     self != nullptr ? type_name(self).c_str() : "NoneType", Class::name);
        return nullptr;
    }
    return reinterpret_cast<Instance<typename Class::Core>*>(self);
}

// Returns `body(core)` with the receiver's core borrowed as `kind`; NULL with an exception set
// when the receiver is not an instance of Class or the borrow is refused.
template <class Class, class Body>
PyObject* with_borrowed_core(PyObject* self, Borrow kind, Body&& body) {
    auto* instance = instance_of<Class>(self);
    if (instance == nullptr) return nullptr;
    BorrowGuard borrow(instance->borrow, kind);
    if (!borrow.held()) return nullptr;
    return body(instance->core());
}

// "DrawdownTracker.update()": how argument errors name a method.
template <class Class, class Method>
const Signature& method_signature() {
    static const Signature signature{std::string(Class::name) + "." + Method::name + "()",
                                     Method::params};
    return signature;
}

// The receiver is borrowed after parsing and before conversion, so a conversion hook calling
// back into the same object is refused.
template <class Class, class Method>
PyObject* method_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    using Body = MethodCallable<decltype(&Method::call)>;
    return guard([&]() -> PyObject* {
        return with_parsed_arguments<Method::params.size()>(
            method_signature<Class, Method>(), args, nargs, kwnames, [&](PyObject* const* slots) {
                return with_borrowed_core<Class>(self, Body::borrow, [&](auto& core) {
                    return Body::template call<Method::params>(&Method::call, core, self, slots);
                });
            });
    });
}

template <class Class, class Method>
PyObject* method_without_arguments_entry(PyObject* self, PyObject*) {
    using Body = MethodCallable<decltype(&Method::call)>;
    return guard([&]() -> PyObject* {
        return with_borrowed_core<Class>(self, Body::borrow, [&](auto& core) {
            return Body::template call<Method::params>(&Method::call, core, self, nullptr);
        });
    });
}

template <class Class, class Method>
PyObject* static_method_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) {
    return guard([&]() -> PyObject* {
        return with_parsed_arguments<Method::params.size()>(
            method_signature<Class, Method>(), args, nargs, kwnames, [](PyObject* const* slots) {
                return Callable<decltype(&Method::call)>::template call<Method::params>(
                    &Method::call, slots);
            });
    });
}

template <class Class, class Property>
PyObject* property_entry(PyObject* self, void*) {
    return guard([&]() -> PyObject* {
        return with_borrowed_core<Class>(
            self, Borrow::Shared, [](const auto& core) { return to_python(Property::get(core)); });
    });
}

template <class Class>
PyObject* repr_entry(PyObject* self) {
    return guard([&]() -> PyObject* {
        return with_borrowed_core<Class>(
            self, Borrow::Shared, [](const auto& core) { return to_python(Class::repr(core)); });
    });
}

// Wraps `construct` so a plain core value and an expected core value both become an instance.
template <class Class, class... Args>
PyObject* construct_instance(Args&&... args) {
    auto built = Class::construct(std::forward<Args>(args)...);
    if constexpr (std::is_same_v<decltype(built), typename Class::Core>)
        return make_instance<Class>(std::move(built));
    else
        return make_instance<Class>(value_or_raise(std::move(built)));
}

template <class Class, class F>
struct ConstructorCallable;
template <class Class, class R, class... A>
struct ConstructorCallable<Class, R (*)(A...)> {
    static Object body(A... args) {
        return Object(construct_instance<Class>(std::forward<A>(args)...));
    }
};

template <class Class>
PyObject* constructor_entry(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    return guard([&]() -> PyObject* {
        static const Signature signature{std::string(Class::name) + ".__new__()", Class::params};
        std::array<PyObject*, std::max<std::size_t>(Class::params.size(), 1)> slots{};
        if (!parse_tuple_and_dict(signature, args, kwargs, slots.data())) return nullptr;
        using Constructor = ConstructorCallable<Class, decltype(&Class::construct)>;
        return Callable<decltype(&Constructor::body)>::template call<Class::params>(
            &Constructor::body, slots.data());
    });
}

template <class Class>
PyObject* no_constructor_entry(PyTypeObject*, PyObject*, PyObject*) {
    PyErr_Format(PyExc_TypeError, "No constructor defined for %s", Class::name);
    return nullptr;
}

template <class Class>
void dealloc_entry(PyObject* self) {
    using Core = typename Class::Core;
    auto* instance = reinterpret_cast<Instance<Core>*>(self);
    instance->core().~Core();
    instance->borrow.~BorrowFlag();
    PyTypeObject* type = Py_TYPE(self);
    type->tp_free(self);
    Py_DECREF(type);
}

// The docstring of a method (or static method) with its signature line; the type keeps a
// pointer to it, so it lives as long as the process.
template <class Method, CallKind kind>
const char* method_doc() {
    static const std::string doc = signature_doc(Method::name, kind, Method::params, Method::doc);
    return doc.c_str();
}

template <class Class, class Method>
PyMethodDef method_definition() {
    const char* doc = method_doc<Method, CallKind::Method>();
    if constexpr (Method::params.size() == 0) {
        return {Method::name,
                reinterpret_cast<PyCFunction>(
                    reinterpret_cast<void (*)()>(method_without_arguments_entry<Class, Method>)),
                METH_NOARGS, doc};
    } else {
        return {Method::name,
                reinterpret_cast<PyCFunction>(
                    reinterpret_cast<void (*)()>(method_entry<Class, Method>)),
                METH_FASTCALL | METH_KEYWORDS, doc};
    }
}

template <class Class, class Method>
PyMethodDef static_method_definition() {
    return {Method::name,
            reinterpret_cast<PyCFunction>(
                reinterpret_cast<void (*)()>(static_method_entry<Class, Method>)),
            METH_FASTCALL | METH_KEYWORDS | METH_STATIC, method_doc<Method, CallKind::Plain>()};
}

template <class Class, class... Methods, class... Statics>
std::vector<PyMethodDef> method_table(List<Methods...>, List<Statics...>) {
    return {method_definition<Class, Methods>()..., static_method_definition<Class, Statics>()...,
            PyMethodDef{nullptr, nullptr, 0, nullptr}};
}

// A property's docstring is its `doc` member when it has one.
template <class Property>
const char* property_doc() {
    if constexpr (requires { Property::doc; })
        return Property::doc;
    else
        return nullptr;
}

template <class Class, class... Properties>
std::vector<PyGetSetDef> property_table(List<Properties...>) {
    return {PyGetSetDef{Properties::name, property_entry<Class, Properties>, nullptr,
                        property_doc<Properties>(), nullptr}...,
            PyGetSetDef{nullptr, nullptr, nullptr, nullptr, nullptr}};
}

// The member lists a class may declare; `declared<Class, Methods>()` is the class's list, or
// an empty one when it declares none.
struct Methods {
    template <class Class>
    using of = typename Class::methods;
};
struct StaticMethods {
    template <class Class>
    using of = typename Class::static_methods;
};
struct Properties {
    template <class Class>
    using of = typename Class::properties;
};

template <class Class, class Member>
auto declared() {
    if constexpr (requires { typename Member::template of<Class>; })
        return typename Member::template of<Class>{};
    else
        return List<>{};
}

// The class's docstring: with the constructor's signature line when it has a constructor.
template <class Class>
const char* class_doc() {
    if constexpr (requires { &Class::construct; }) {
        static const std::string doc =
            signature_doc(Class::name, CallKind::Plain, Class::params, Class::doc);
        return doc.c_str();
    } else {
        return Class::doc;
    }
}

// Builds the type object: named "builtins.{name}" (so __module__ is "builtins" and __name__ the
// bare class name), not subclassable, no instance __dict__ and no weak references.
template <class Class>
PyObject* class_type(PyObject* /*module*/) {
    static std::vector<PyMethodDef> methods =
        method_table<Class>(declared<Class, Methods>(), declared<Class, StaticMethods>());
    static std::vector<PyGetSetDef> properties =
        property_table<Class>(declared<Class, Properties>());

    std::vector<PyType_Slot> slots;
    slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(dealloc_entry<Class>)});
    slots.push_back({Py_tp_doc, const_cast<char*>(class_doc<Class>())});
    slots.push_back({Py_tp_methods, methods.data()});
    slots.push_back({Py_tp_getset, properties.data()});
    if constexpr (requires { &Class::construct; })
        slots.push_back({Py_tp_new, reinterpret_cast<void*>(constructor_entry<Class>)});
    else
        slots.push_back({Py_tp_new, reinterpret_cast<void*>(no_constructor_entry<Class>)});
    if constexpr (requires { &Class::repr; })
        slots.push_back({Py_tp_repr, reinterpret_cast<void*>(repr_entry<Class>)});
    slots.push_back({0, nullptr});

    // The type keeps a pointer to its name, so the text must live as long as the process.
    static const std::string qualified_name = std::string("builtins.") + Class::name;
    PyType_Spec spec{qualified_name.c_str(),
                     static_cast<int>(sizeof(Instance<typename Class::Core>)), 0,
                     Py_TPFLAGS_DEFAULT, slots.data()};
    PyObject* type = PyType_FromSpec(&spec);
    if (type == nullptr) return nullptr;
    type_of<Class> = reinterpret_cast<PyTypeObject*>(Py_NewRef(type));
    return type;
}

}  // namespace tarmelix::py::binding

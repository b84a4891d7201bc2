// FIXED TEXTS: the messages, representations and log events written here are compared byte for
// byte by callers and tests; do not reword them.

#include "tarmelix/py/binding/borrow.hpp"

#include <Python.h>

namespace tarmelix::py::binding {

BorrowGuard::BorrowGuard(BorrowFlag& flag, Borrow kind) : flag_(flag), kind_(kind) {
    held_ = kind == Borrow::Shared ? flag.try_share() : flag.try_take();
    if (!held_)
        PyErr_SetString(PyExc_RuntimeError,
                        kind == Borrow::Shared ? "Already mutably borrowed" : "Already borrowed");
}

BorrowGuard::~BorrowGuard() {
    if (!held_) return;
    if (kind_ == Borrow::Shared)
        flag_.unshare();
    else
        flag_.give_back();
}

}  // namespace tarmelix::py::binding

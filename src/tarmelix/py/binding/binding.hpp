#pragma once

// Everything a subsystem's Python surface needs: declare functions and classes as small
// structs (see function.hpp and class.hpp) and build them from the registration table.

#include "tarmelix/py/binding/borrow.hpp"
#include "tarmelix/py/binding/class.hpp"
#include "tarmelix/py/binding/convert_in.hpp"
#include "tarmelix/py/binding/convert_out.hpp"
#include "tarmelix/py/binding/errors.hpp"
#include "tarmelix/py/binding/function.hpp"
#include "tarmelix/py/binding/invoke.hpp"
#include "tarmelix/py/binding/object.hpp"
#include "tarmelix/py/binding/parse.hpp"
#include "tarmelix/py/binding/registration.hpp"
#include "tarmelix/py/binding/result_dict.hpp"
#include "tarmelix/py/binding/signature_doc.hpp"
#include "tarmelix/py/binding/unlocked.hpp"

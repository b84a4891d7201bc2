#pragma once

// The Python surfaces of the subsystems: each lists the functions and classes its file declares.
// module.cpp adds them to the module in the public order it fixes.

#include <span>

#include "tarmelix/py/binding/registration.hpp"

namespace tarmelix::py {

std::span<const binding::Registration> series_surface();    // series.cpp
std::span<const binding::Registration> core_surface();      // core.cpp
std::span<const binding::Registration> nlp_surface();       // nlp.cpp
std::span<const binding::Registration> rl_surface();        // rl.cpp
std::span<const binding::Registration> backtest_surface();  // backtest.cpp
std::span<const binding::Registration> dl_surface();        // dl.cpp
std::span<const binding::Registration> tf_surface();        // tf.cpp

}  // namespace tarmelix::py

#pragma once

// The training configuration in one include.

#include "tarmelix/dl/lr_schedule.hpp"
#include "tarmelix/dl/optimizer_type.hpp"
#include "tarmelix/dl/training_config.hpp"

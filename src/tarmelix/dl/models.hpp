#pragma once

// The network configurations in one include.

#include "tarmelix/dl/autoencoder_config.hpp"
#include "tarmelix/dl/lstm_config.hpp"
#include "tarmelix/dl/transformer_config.hpp"

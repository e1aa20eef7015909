// The status of the network steps for a model, record or input they cannot use.
#pragma once

#include <cstdint>

constexpr int32_t kBadArgument = 1;

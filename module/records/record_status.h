// How the record operations report: the status goes to the optional out-parameter and is also
// the result.
#pragma once

#include <cstdint>

inline int32_t ReportStatus(int32_t* status, int32_t value) {
    if (status) *status = value;
    return value;
}

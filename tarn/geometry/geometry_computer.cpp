#include "tarn/geometry/geometry_computer.h"

namespace Tarn {

// No geometry computer exists yet: every op reaches its backend as it is.
void GeometryComputer::init() {}

}  // namespace Tarn

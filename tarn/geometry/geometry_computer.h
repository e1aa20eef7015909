// Geometry lowering: rewrites high-level ops into raster regions and simpler commands before they
// run. Only the registry's start-up is here so far.
#pragma once

namespace Tarn {

class GeometryComputer {
  public:
    // Makes the process-wide registry of geometry computers on the first call; later calls
    // return at once. Run by the engine's one-time registration, after the shape rules.
    static void init();
};

}  // namespace Tarn

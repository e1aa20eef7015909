// Scheduling: from a model's Net table and a list of requests, the net's tensors with their first
// shapes, types, layouts and usages, one ordered op list per request, and the maps from names to
// the net's input and output tensors. It reads the model buffer in place and allocates no tensor
// memory.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tarn/core/backend.h"

namespace Tarn {

struct Net;
struct Op;
class Tensor;

// One schedule request.
struct ScheduleConfig {
    // Tensor names to reach as outputs besides the net's own.
    std::vector<std::string> keepTensors;
    TarnForwardType forwardType = FORWARD_CPU;
    int32_t threadCount = 4;

    enum RouteMode : int32_t {
        ROUTE_BY_OP = 0,      // the route's names are op names
        ROUTE_BY_TENSOR = 1,  // they are tensor names
    };
    // A sub-graph between named inputs and outputs; the whole net when both lists are empty.
    struct Route {
        std::vector<std::string> inputs;
        std::vector<std::string> outputs;
        RouteMode mode = ROUTE_BY_OP;
    };
    Route route;

    // Used when forwardType has no registered creator.
    TarnForwardType fallbackType = FORWARD_CPU;
    const BackendConfig* backendConfig = nullptr;  // not owned
};

class Schedule {
  public:
    // One scheduled op with its tensors.
    struct PipelineInfo {
        const Op* op = nullptr;  // inside the model buffer
        std::vector<Tensor*> inputs;
        std::vector<Tensor*> outputs;
        int32_t type = 0;
    };

    struct ScheduleInfo {
        // One entry per request, in request order.
        std::vector<std::pair<Backend::Info, std::vector<PipelineInfo>>> pipelines;
        std::map<std::string, Tensor*> inputs;
        std::map<std::string, Tensor*> outputs;
        // Every tensor of the net in index order; the number is 0.
        std::vector<std::pair<int, std::shared_ptr<Tensor>>> tensors;
        // False when an Input op declares an unusable extent, or when the net was refused.
        bool shapesValid = false;
    };

    // A net that is not fit to schedule (no op list, an index outside the tensors, a region
    // with too few sizes or strides, ...) prints "Error net for schedule" and gives the empty
    // result with shapesValid false.
    static ScheduleInfo schedule(const Net* net, const std::vector<ScheduleConfig>& configs);
    // The kind a runtime will be made for: the requested one when registered, else the fallback.
    static TarnForwardType getApprociateType(const ScheduleConfig& config);
};

}  // namespace Tarn

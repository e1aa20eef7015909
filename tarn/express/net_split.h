// Loading a verified net as modules: one static module when it has no control flow, else a
// pipeline of units (runs of ordinary ops, and each While, If or Where alone) over its named
// sub-graphs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tarn/express/control_flow_module.h"

namespace Tarn {
struct Net;

namespace Express {

// The checks a net from outside passes before the loaders read its tables: every op's and
// tensor description's indexes inside the tensor list, Const blobs holding their values, and
// every output name borne by a tensor. False after one line.
bool netFitForLoading(const Net* net, const std::vector<std::string>& outputs);

// Modules for the net's sub-graphs, by name, each able to use those listed before it; false
// after one line when a sub-graph is malformed or cannot be loaded.
bool createSubGraphs(const Net* net, const Module::Config& options,
                     std::map<std::string, SubGraph>& subGraphs);

// The net of `bytes` (verified, aligned, with index lists in range) as a module; null after a
// line when a part of it cannot be built.
Module* loadNet(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs,
                const uint8_t* bytes, std::size_t length, const Module::Config& options,
                const std::map<std::string, SubGraph>& subGraphs, bool nested);

}  // namespace Express
}  // namespace Tarn

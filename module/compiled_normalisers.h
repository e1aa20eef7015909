// Normalisers compiled from a language record's rule sources, kept for the selections that follow.
// Compiling a language's rules is most of what a selection costs (a tenth of a second and more
// for the larger letters languages), and a normaliser is read-only once built: every engine of
// the process that selects a language whose source it holds takes the same one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "tn/tn.h"

// The normaliser built from `source` (TN::BuildFromRules), or null with `*status` the build's
// failure (printed as the build prints it; a failed build is not kept). The normalisers of the
// last kKeptNormalisers sources compiled stay, with their sources, after every engine that used
// them has gone; those in use stay while they are.
std::shared_ptr<const TN> CompiledNormaliser(const std::shared_ptr<const TN>& source,
                                             int32_t* status);

inline constexpr std::size_t kKeptNormalisers = 32;

#include "module/compiled_normalisers.h"

#include <algorithm>
#include <list>
#include <mutex>
#include <utility>

namespace {

struct Kept {
    std::shared_ptr<const TN> source;  // held, so that no other source takes its address
    std::shared_ptr<const TN> compiled;
};

std::mutex& KeptMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

// The most recently used first.
std::list<Kept>& KeptNormalisers() {
    static auto* kept = new std::list<Kept>;
    return *kept;
}

// The normaliser kept for `source`, made the most recently used; null when none is. The caller
// holds the lock.
std::shared_ptr<const TN> TakeKept(const TN* source) {
    std::list<Kept>& kept = KeptNormalisers();
    const auto found = std::find_if(
        kept.begin(), kept.end(), [&](const Kept& entry) { return entry.source.get() == source; });
    if (found == kept.end()) return nullptr;
    kept.splice(kept.begin(), kept, found);
    return found->compiled;
}

}  // namespace

std::shared_ptr<const TN> CompiledNormaliser(const std::shared_ptr<const TN>& source,
                                             int32_t* status) {
    int32_t ignored = 0;
    if (status == nullptr) status = &ignored;
    if (source == nullptr) {
        *status = 1;
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(KeptMutex());
        if (std::shared_ptr<const TN> kept = TakeKept(source.get())) {
            *status = 0;
            return kept;
        }
    }
    // Compiled outside the lock: other selections go on meanwhile. Two threads compiling the same
    // source build the same normaliser; the first kept serves both from then on.
    auto compiled = std::make_shared<TN>();
    compiled->BuildFromRules(source.get(), status);
    if (*status != 0) return nullptr;
    std::lock_guard<std::mutex> lock(KeptMutex());
    if (std::shared_ptr<const TN> kept = TakeKept(source.get())) return kept;
    std::list<Kept>& kept = KeptNormalisers();
    kept.push_front({source, compiled});
    if (kept.size() > kKeptNormalisers) kept.pop_back();
    return compiled;
}

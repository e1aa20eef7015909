// The places that Festival's evaluator makes known to the collector in its frames, and their
// forgetting once an error has jumped out of those frames.
#include <festival/festival.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "externals/festival_frontend/festival_modules.h"
#include "externals/festival_frontend/frontend_internal.h"

// The interpreter's list of places known to the collector, newest first; its layout is checked
// (ProtectedListKnown) before it is walked.
struct ProtectedPlace {
    LISP* location;
    long length;
    ProtectedPlace* next;
};
extern ProtectedPlace* protected_registers;

namespace festival_frontend {

// The list has the layout walked below when a place made known is the new head, holding it, with
// the old head after it, and goes again when forgotten.
bool ProtectedListKnown() {
    static const bool known = [] {
        static LISP probe = NIL;
        ProtectedPlace* const before = protected_registers;
        gc_protect(&probe);
        const ProtectedPlace* const head = protected_registers;
        const bool laid_out = head != nullptr && head != before && head->location == &probe &&
                              head->length == 1 && head->next == before;
        gc_unprotect(&probe);
        return laid_out && protected_registers == before;
    }();
    return known;
}

namespace {

// The known places on the calling thread's stack below `frame`, in frames that have returned or
// been jumped out of when `frame` is the caller's. None for a `frame` outside the thread's stack.
std::vector<LISP*> KnownPlacesBelow(const void* frame) {
    thread_local const std::pair<char*, std::size_t> stack = ThreadStack();
    std::vector<LISP*> places;
    if (stack.first == nullptr || !ProtectedListKnown()) return places;
    const auto low = reinterpret_cast<std::uintptr_t>(stack.first);
    const auto high = reinterpret_cast<std::uintptr_t>(frame);
    if (high <= low || high - low > stack.second) return places;
    for (const ProtectedPlace* p = protected_registers; p != nullptr; p = p->next) {
        const auto place = reinterpret_cast<std::uintptr_t>(p->location);
        if (place >= low && place < high) places.push_back(p->location);
    }
    return places;
}

}  // namespace

void ForgetUnwoundPlaces(const void* trap_frame) {
    for (LISP* location : KnownPlacesBelow(trap_frame)) gc_unprotect(location);
}

std::size_t KnownPlaceCountBelow(const void* frame) { return KnownPlacesBelow(frame).size(); }

}  // namespace festival_frontend

#include "files/io_failure.h"

#include <new>

#include "files/file_service.h"

namespace talvora {

std::string IoFailure::text() const {
    if (step == nullptr) return {};
    std::string s = step;
    if (code != 0) s += ": " + errorText(code);
    if (!detail.empty()) s += ": " + detail;
    return s;
}

IoFailure failureOfCurrentException() {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    } catch (const std::exception& e) {
        return IoFailure{"failed", 0, e.what()};
    } catch (...) {
        return IoFailure{"failed for a reason that was not given", 0, {}};
    }
}

}  // namespace talvora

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
        return IoFailure::because("failed", e.what());
    } catch (...) {
        return IoFailure::failed("failed for a reason that was not given");
    }
}

}  // namespace talvora

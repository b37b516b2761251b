#include "files/io_failure.h"

#include "files/file_service.h"

namespace talvora {

std::string IoFailure::text() const {
    if (step == nullptr) return {};
    std::string s = step;
    if (code != 0) s += ": " + errorText(code);
    return s;
}

}  // namespace talvora

// The real files as a file system without hard links shows them (exFAT, FAT, many network
// shares): every link fails with EPERM, everything else is passed on.
#pragma once

#include <cerrno>

#include "files/forwarding_file_service.h"

namespace talvora::test {

class LinklessFileService final : public ForwardingFileService {
public:
    using ForwardingFileService::ForwardingFileService;

    int linkTempAt(Handle, Handle, const std::string&, std::string&) override { return EPERM; }
};

}  // namespace talvora::test

// The backup options as GNU cp reads them: --backup[=CONTROL], -b, -S/--suffix, and the
// environment's VERSION_CONTROL and SIMPLE_BACKUP_SUFFIX.
#pragma once

#include <optional>
#include <string>

#include "runs/document_rewrite.h"

namespace talvora {

struct BackupArguments {
    bool asked = false;                        // --backup, -b or -S given
    std::optional<std::string> control;        // the word of --backup=WORD
    std::optional<std::string> suffix;         // -S / --suffix
    const char* versionControl = nullptr;      // $VERSION_CONTROL
    const char* simpleBackupSuffix = nullptr;  // $SIMPLE_BACKUP_SUFFIX
};

// The suffix used when neither -S nor SIMPLE_BACKUP_SUFFIX gives one (GNU's is ~).
inline constexpr const char* kDefaultBackupSuffix = ".bak";

// Sets the backup of the settings (none when the control is none or off); returns the one-line
// reason when the arguments are refused.
std::optional<std::string> applyBackupArguments(const BackupArguments& args,
                                                RewriteSettings& settings);

}  // namespace talvora

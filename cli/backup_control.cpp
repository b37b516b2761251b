/*
 * Turns the backup options and the two environment values into the suffix and numbering of the
 * rewrite settings. The control is settled first: the option's word, else the environment's, else
 * existing. The suffix then comes from -S or the option's word, else the environment, else the
 * default, and is checked last. Settings without a suffix mean no backup, which is also how a
 * refusal leaves them.
 */
#include "cli/backup_control.h"

namespace talvora {
namespace {

enum class Control { None, Simple, Numbered, Existing, Unknown };

// The match is exact: no abbreviation or other case is taken, and an empty word is Unknown.
Control controlOf(const std::string& word) {
    if (word == "none" || word == "off") return Control::None;
    if (word == "simple" || word == "never") return Control::Simple;
    if (word == "numbered" || word == "t") return Control::Numbered;
    if (word == "existing" || word == "nil") return Control::Existing;
    return Control::Unknown;
}

// Spelled out in both refusals, so it has to list the same words as controlOf.
constexpr const char* kControls = "none, off, numbered, t, existing, nil, simple or never";

bool validSuffix(const std::string& suffix) {
    return !suffix.empty() && suffix.find_first_of("/\\") == std::string::npos;
}

}  // namespace

std::optional<std::string> applyBackupArguments(const BackupArguments& args,
                                                RewriteSettings& settings) {
    settings.backupSuffix.reset();
    settings.backupNumbering = BackupNumbering::Simple;
    if (!args.asked) return std::nullopt;
    std::optional<std::string> suffix = args.suffix;
    Control control = Control::Existing;  // GNU's default
    if (args.control) {
        control = controlOf(*args.control);
        // The earlier form --backup=SUFFIX, which no control word begins like.
        if (control == Control::Unknown && !args.control->empty() &&
            (args.control->front() == '.' || args.control->front() == '~')) {
            if (suffix)
                return "--backup=" + *args.control +
                       " names a suffix and so does -S; give one of them";
            suffix = *args.control;
            control = Control::Simple;
        }
        if (control == Control::Unknown)
            return "--backup wants " + std::string(kControls) +
                   ", or a suffix that begins with . or ~, not '" + *args.control + "'";
    } else if (args.versionControl != nullptr && *args.versionControl != '\0') {
        // Read only when --backup carries no word, so a bad value here cannot refuse a run that
        // names its own control.
        control = controlOf(args.versionControl);
        if (control == Control::Unknown)
            return "VERSION_CONTROL wants " + std::string(kControls) + ", not '" +
                   args.versionControl + "'";
    }
    // As GNU does, a suffix from the environment that could name another folder is passed over.
    if (!suffix && args.simpleBackupSuffix != nullptr &&
        validSuffix(std::string(args.simpleBackupSuffix)))
        suffix = std::string(args.simpleBackupSuffix);
    if (!suffix) suffix = kDefaultBackupSuffix;
    // Comes before the test for none, so --backup=none with -S a/b is still refused.
    if (!validSuffix(*suffix)) return "the backup suffix must be a non-empty name without / or \\";
    if (control == Control::None) return std::nullopt;
    settings.backupSuffix = *suffix;
    settings.backupNumbering = control == Control::Numbered   ? BackupNumbering::Numbered
                               : control == Control::Existing ? BackupNumbering::Existing
                                                              : BackupNumbering::Simple;
    return std::nullopt;
}

}  // namespace talvora

// The names of the tool's temporary files, made and read here alone.
//
// A temporary file is named ".STEM.talvora-PID-XXXXXX.tmp": STEM the name of the document, or
// of its backup, cut to kTemporaryStemLimit bytes between two UTF-8 characters, so that the
// whole name stays within a file system's limit on one name and is still UTF-8 where the
// stem was; PID the process that made it, which says only who made it; XXXXXX six letters or
// digits. An earlier backup that a run moves aside while it replaces the backup has a stem of
// its own form (asideStem): the backup's name, cut one byte shorter, and "~".
#pragma once

#include <cstddef>
#include <string>

namespace talvora {

inline constexpr std::size_t kTemporaryStemLimit = 96;
inline constexpr std::size_t kTemporaryRandomLength = 6;

// The name of a temporary file of stem made by process pid; random holds the six letters or
// digits that keep names apart.
std::string temporaryName(const std::string& stem, unsigned long pid, const std::string& random);

// The stem of the names an earlier backup takes while a run replaces it.
std::string asideStem(const std::string& backup);

// What a temporary file's name says.
struct TemporaryName {
    std::string stem;  // as it stands in the name, with the aside mark
    long owner = 0;    // the process id
    bool aside = false;
    // The name the stem was made from: the document's or, aside, the backup's (the beginning
    // of it, where the stem was cut).
    std::string madeFrom;
    // Whether madeFrom may be only the beginning of that name: a stem this long may have been
    // cut before a character that did not fit.
    bool mayBeCut = false;
};

// False when the name is not of the form.
bool parseTemporaryName(const std::string& name, TemporaryName& parsed);

// Whether a temporary file of that name may have been made from the file named name, or from
// its backup (name and a suffix).
bool madeFromName(const TemporaryName& parsed, const std::string& name);

// The process id in a temporary file's name, or 0 when the name is not of that form.
long temporaryFileOwner(const std::string& name);
// The stem of a temporary file's name, or an empty text when the name is not of that form.
std::string temporaryFileStem(const std::string& name);

}  // namespace talvora

// Runs a check as an unprivileged user. Root ignores permission bits, and the tests run as root
// in CI: then the check runs in a child process that has become the user "nobody".
#pragma once

#include <functional>
#include <string>

namespace talvora::test {

// The check returns an empty text when it holds, else what went wrong. Returns the same, or
// why the check could not be run unprivileged.
std::string runUnprivileged(const std::function<std::string()>& check);

}  // namespace talvora::test

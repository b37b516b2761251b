// The Lao sample pages of samples/, which several layers' tests convert.
#pragma once

#include <string>
#include <vector>

namespace talvora::test {

// Every .html and .htm page of samples/, in the order of their names; the test fails when there
// is none, so that a test over them cannot pass by reading nothing.
std::vector<std::string> samplePages();

}  // namespace talvora::test

// The worked examples and edge cases of the rule table, shared by the tests of every engine.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace talvora::test {

struct TableCase {
    const char* name;
    std::string input;
    std::string expected;
};

inline void PrintTo(const TableCase& c, std::ostream* os) { *os << c.name; }

// Inputs with the text after rules 1 to 75.
const std::vector<TableCase>& afterRule75Cases();
// Inputs with the text after the whole table.
const std::vector<TableCase>& wholeTableCases();

}  // namespace talvora::test

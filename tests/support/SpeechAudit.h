#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace veldorik::test {

// The first two words of English prose left in `line` ("no page"), empty when none: what is
// quoted or bracketed, the C library's and libcurl's words, names, options, files and addresses
// aside.
std::string englishLeftIn(std::string_view line);

// A line of the checker's standard error as a Russian user reads it: as it is when the checker
// spoke Russian, else told in Russian by the checker's table and the core's.
std::string heardInRussian(std::string_view line, bool russianAlready);

// Fails the running test for each line of `said` (a checker's standard error, run with `env`)
// that heardInRussian() leaves with English in it.
void auditCheckerSpeech(const std::string& said, const std::vector<std::string>& env);

}  // namespace veldorik::test

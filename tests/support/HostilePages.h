#pragma once

#include <cstddef>
#include <string>

namespace veldorik::test {

// Pages on which an HTML5 parser works far longer than their size says: for the page reader's
// budget, in the tests and the benchmarks.

// One <a> with `count` attributes, each a name the parser has not seen yet.
inline std::string manyAttributesPage(std::size_t count) {
    std::string page = "<a href=\"https://mysite.ru/\"";
    for (std::size_t i = 0; i < count; ++i) page += " a" + std::to_string(i);
    return page + ">Купить слона</a>";
}

// `count` times <b><i>x</p>: formatting elements the tree builder opens again and again.
inline std::string misnestedPage(std::size_t count) {
    std::string page;
    for (std::size_t i = 0; i < count; ++i) page += "<b><i>x</p>";
    return page + "<a href=\"https://mysite.ru/\">Купить слона</a>";
}

}  // namespace veldorik::test

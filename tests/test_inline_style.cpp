// A link hidden by the page's source alone: the hidden attribute and the style attribute's
// display and visibility, on the link and its ancestors, read as browsers read them. The style
// attribute's syntax is held against tinycss2 (Debian's python3-tinycss2, a CSS parser that is
// not ours).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "PageVerdict.h"
#include "ReferenceScripts.h"
#include "TestSupport.h"
#include "live/InlineStyle.h"
#include "live/PageReader.h"
#include "live/PageReading.h"

using namespace veldorik;
using namespace veldorik::test;

namespace {

// The anchor text and the host are the ones link() writes into its tag, so a change to either has
// to be made in both helpers.
std::string verdictOf(const std::string& html) {
    return pageVerdict(html, "Купить слона", true, {"mysite.ru"}).verdict;
}

// `attributes` goes into the tag as it stands, ahead of href, so a case brings its own quotes:
// link("hidden") gives `<a hidden href=...>`. A style given in double quotes can hold CSS strings
// only in single quotes.
std::string link(const std::string& attributes) {
    return "<a " + attributes + R"( href="https://mysite.ru/">Купить слона</a>)";
}

// Puts a reading into the form of the reference script's lines, display first and then visibility:
// "display:none" alone gives "none -". The two are compared as whole strings, so the words and the
// single space must match what the script prints.
std::string said(const InlineStyle& s) {
    // Three outcomes are kept apart: no usable declaration ("-"), none, and another valid value.
    // The last two differ from "-" in effect too, since a valid display:inline overrides the
    // hidden attribute while a missing one leaves it in force. The empty optional is tested first
    // because the dereference needs a value.
    const std::string display = !s.displayNone ? "-" : *s.displayNone ? "none" : "other";
    const std::string visibility = !s.visibilityHidden   ? "-"
                                   : *s.visibilityHidden ? "hidden"
                                                         : "visible";
    return display + " " + visibility;
}

}  // namespace

// The cases turn on a difference between the two properties: a descendant cannot undo display:none
// on an ancestor, but visibility is inherited and the link may set it back to visible.
TEST(HiddenInSource, TheLinkAndItsAncestorsAttributesAndStyles) {
    struct Case {
        const char* name;
        std::string html;
        const char* verdict;
    };
    // In the escaped name, \69 is the code of "i" and ends at "s", which is no hex digit, so
    // d\69splay reads as display. With "display:none; display:nnone" the later declaration is
    // invalid and does not count as the last one, so none stays.
    const std::vector<Case> cases = {
        {"shown", link(""), "есть"},
        {"display none on the link", link(R"(style="display:none")"), "есть, но скрыта"},
        {"display none, spaces and case", link(R"(style=" DISPLAY : None ")"), "есть, но скрыта"},
        {"hidden attribute", link("hidden"), "есть, но скрыта"},
        {"hidden until found", link(R"(hidden="until-found")"), "есть, но скрыта"},
        {"hidden attribute, display set back", link(R"(hidden style="display:inline")"), "есть"},
        {"display none on an ancestor", "<div style='display:none'><p>" + link("") + "</p></div>",
         "есть, но скрыта"},
        {"hidden ancestor, the link's display does not bring it back",
         "<div hidden>" + link(R"(style="display:block")") + "</div>", "есть, но скрыта"},
        {"an ancestor's hidden attribute set back by its own style",
         "<div hidden style='display:block'>" + link("") + "</div>", "есть"},
        {"visibility hidden on an ancestor",
         "<div style='visibility:hidden'>" + link("") + "</div>", "есть, но скрыта"},
        {"visibility set back by the link",
         "<div style='visibility:hidden'>" + link(R"(style="visibility:visible")") + "</div>",
         "есть"},
        {"visibility collapse on the link", link(R"(style="visibility:collapse")"),
         "есть, но скрыта"},
        {"a later declaration wins", link(R"(style="display:none; display:block")"), "есть"},
        {"!important wins over a later one",
         link(R"(style="display:none !important; display:block")"), "есть, но скрыта"},
        {"an invalid value is dropped", link(R"(style="display:none; display:nnone")"),
         "есть, но скрыта"},
        {"a commented-out declaration", link(R"(style="/* display:none */ color:red")"), "есть"},
        {"a semicolon in a string ends nothing",
         link(R"(style="content:'a;display:none'; color:red")"), "есть"},
        {"an escaped name", link(R"(style="d\69splay: none")"), "есть, но скрыта"},
        {"a hidden sibling hides nothing", "<div hidden></div>" + link(""), "есть"},
        {"inside a closed ancestor, after it",
         "<span style='display:none'></span><p>" + link("") + "</p>", "есть"},
        {"a visible link beside a hidden one counts", link(R"(style="display:none")") + link(""),
         "есть"},
        {"hidden and nofollow", link(R"(rel="nofollow" hidden)"), "есть, но nofollow, скрыта"},
    };
    for (const Case& c : cases) EXPECT_EQ(verdictOf(c.html), c.verdict) << c.name;
}

// The reader program tells the mark back to the checker.
TEST(HiddenInSource, ComesBackFromTheReaderProgram) {
    PageReader reader;
    // The first link is inside the hidden div and the second comes after it has closed, so the
    // mark must belong to each link and not to the page.
    const PageRead read =
        reader.read("<div hidden>" + link("") + "</div>" + link(""), "http://donor.test/");
    ASSERT_TRUE(read.reading) << read.error;
    // Asserted, not expected, because the lines below index both links.
    ASSERT_EQ(read.reading->links.size(), 2u);
    EXPECT_TRUE(read.reading->links[0].hiddenInSource);
    EXPECT_FALSE(read.reading->links[1].hiddenInSource);
}

TEST(InlineStyleSyntax, ReadAsTinycss2ReadsIt) {
    // These must be valid UTF-8, since dump() throws on anything else. Backslashes are doubled for
    // C++: "n\\6f ne" is n\6f ne in CSS, where 6f is "o" and the space after it only ends the
    // escape, giving none.
    const std::vector<std::string> styles = {
        "display:none",
        "display: none !important",
        "display:none!IMPORTANT; display:block",
        "display:block; display:none",
        "display : inline flex",
        "display: block flow list-item",
        "display: none block",
        "display: 5px",
        "display: url(none)",
        "display: \"none\"",
        "display: inherit",
        "/**/display/**/:/**/none/**/",
        "dis/**/play: none",
        "display: none; /* unclosed",
        "display: n\\6f ne",
        "display: \\6e one",
        "d\\isplay: none",
        "display: none;;; ;visibility: hidden",
        "background: url(a;b); display: none",
        "background: url( 'a;b' ); display: none",
        "background: url(a;b display: none",
        "content: \"a;display:none\"; visibility: visible",
        "content: 'unclosed; display: none",
        "x: [a;b]; display: none",
        "x: {a;b}; display: none",
        "x: f(a;b); display: none",
        "x: f(a; display: none",
        "visibility: hidden",
        "visibility: COLLAPSE",
        "visibility: visible !important; visibility: hidden",
        "visibility: unset",
        "visibility: inherit",
        "visibility: hidden; visibility: inherit",
        "visibility: initial",
        "visibility: hidden visible",
        ": none; display: none",
        "display none; visibility: hidden",
        "-display: none",
        "--display: none",
        "display: none !important !important",
        "display: none ! important",
        "display: -webkit-box",
        "display:\tnone\n",
        "\xD0\xB4: 1; display: none",
        "display: \xD0\xBD\xD0\xB5\xD1\x82",
        "",
        ";",
        "display",
        "display:",
    };
    TempDir dir;
    // All the styles go in one file, so the script runs once and answers with one line per style,
    // in the same order.
    writeFile(dir.file("styles.json"), nlohmann::json(styles).dump());
    const std::optional<std::string> tinycss2 =
        referenceScript("tinycss2_style.py", {dir.file("styles.json")});
    ASSERT_TRUE(tinycss2) << "tinycss2_style.py failed: is python3-tinycss2 installed?";
    const std::string& out = *tinycss2;
    std::vector<std::string> theirs;
    // `end` gets its value in the loop's condition before it is used. Empty lines are kept as
    // entries, and text after the last newline is dropped, so each answer needs its newline.
    for (std::size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1)
        theirs.push_back(out.substr(at, end - at));
    // Answers are paired with styles by index, so one line missing or extra would set every later
    // pair against the wrong style.
    ASSERT_EQ(theirs.size(), styles.size()) << out;
    for (std::size_t i = 0; i < styles.size(); ++i)
        EXPECT_EQ(said(readInlineStyle(styles[i])), theirs[i]) << "style=\"" << styles[i] << '"';

    // Bytes a page may hold that no JSON (nor tinycss2) takes: an escape whose character is cut
    // short ends at the byte that is no part of it, and a backslash may be the last byte.
    EXPECT_EQ(said(readInlineStyle("\xCC\\\xE4"
                                   "c;display:none")),
              "none -");
    // Here the backslash comes last inside a string still open, and in the next check outside any
    // string. Both times the display read before it must be kept.
    EXPECT_EQ(said(readInlineStyle("display:none;x:'a \\")), "none -");
    EXPECT_EQ(said(readInlineStyle("display:none;x:a\\")), "none -");
}

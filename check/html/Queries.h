#pragma once

#include <string>
#include <string_view>

namespace veldorik {

// The text rules of the searches: how a page address P and an anchor phrase A (both
// Windows-1251, exactly as typed) become request URLs, and how a result page becomes a verdict.
// In the URLs, the bytes of P and A that would change the query ("#", "&", "+", "%" and the
// control bytes) are percent-encoded; every other byte, Cyrillic letters and quotes included,
// goes out raw, and a space in A becomes "+".

// Returns `text` with every `from` replaced by `to`.
std::string ConvertStr(std::string_view text, char from, char to);

// "http://" + host + "/yandsearch?text=url%3D%22www." + P + ...: is page P in the index at all?
std::string pageQuery(std::string_view searchHost, std::string_view page);

// Does the indexed copy of page P contain anchor A, as loose words or (quoted) as an exact phrase?
std::string linkQuery(std::string_view searchHost, std::string_view page, std::string_view anchor,
                      bool quoted);

// "Искомая комбинация слов нигде не встречается." as UTF-8: the engine's sentence for "nothing
// found", the one text compared without conversion.
std::string_view notFoundMarker();

// The verdict of a whole result page: "нет в индексе" when the marker occurs in it.
const std::string& verdictFor(bool markerFound);

}  // namespace veldorik

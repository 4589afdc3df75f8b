#pragma once

#include <libxml/xmlreader.h>
#include <unzip.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/Message.h"

namespace veldorik::xlsx {

// The parts of an XLSX workbook as the table reader reads them: a zip archive (minizip) whose
// XML parts stream through libxml2's xmlTextReader.

inline constexpr const char* kRelationshipNamespaces[] = {
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
    "http://purl.oclc.org/ooxml/officeDocument/relationships",
};

struct ZipClose {
    void operator()(void* zip) const { unzClose(zip); }
};
using Zip = std::unique_ptr<void, ZipClose>;

struct ReaderFree {
    void operator()(xmlTextReader* reader) const { xmlFreeTextReader(reader); }
};

// One part of the archive, unpacked as xmlTextReader asks for it and counted as it comes, so
// that a part that would unpack past kMaxPartBytes (a zip bomb) stops there.
class PartReader {
public:
    PartReader(unzFile zip, std::string part) : m_zip(zip), m_part(std::move(part)) {}
    ~PartReader();
    PartReader(const PartReader&) = delete;
    PartReader& operator=(const PartReader&) = delete;

    // False when the archive has no such part.
    bool open();
    const std::string& part() const { return m_part; }
    xmlTextReader* get() { return m_reader.get(); }

    // The next node: true; false at the end of the part or when it broke (failure() then set).
    bool read() { return xmlTextReaderRead(m_reader.get()) == 1; }

    // Why the part could not be read to its end, if it could not; `name` names the workbook.
    std::optional<Message> failure(const std::string& name) const;

private:
    static int onRead(void* self, char* buffer, int length);
    static void onError(void* self, xmlErrorPtr error);

    unzFile m_zip;
    std::string m_part;
    bool m_open = false;
    std::unique_ptr<xmlTextReader, ReaderFree> m_reader;
    std::size_t m_bytes = 0;
    bool m_tooLarge = false;
    bool m_unzipFailed = false;
    std::string m_xmlError;
};

inline std::string_view localName(xmlTextReader* reader) {
    const xmlChar* name = xmlTextReaderConstLocalName(reader);
    return name ? reinterpret_cast<const char*>(name) : "";
}

inline std::string_view textOf(xmlTextReader* reader) {
    const xmlChar* value = xmlTextReaderConstValue(reader);
    return value ? reinterpret_cast<const char*>(value) : "";
}

std::optional<std::string> attribute(xmlTextReader* reader, const char* name,
                                     const char* ns = nullptr);

// Each attribute of the element the reader is on, as `f(name, value)`, without copying them (a
// sheet's cells are many).
template <class F>
void eachAttribute(xmlTextReader* reader, F f) {
    if (xmlTextReaderMoveToFirstAttribute(reader) != 1) return;
    do f(localName(reader), textOf(reader));
    while (xmlTextReaderMoveToNextAttribute(reader) == 1);
    xmlTextReaderMoveToElement(reader);
}

inline bool isElement(xmlTextReader* reader) {
    return xmlTextReaderNodeType(reader) == XML_READER_TYPE_ELEMENT;
}
inline bool isEnd(xmlTextReader* reader) {
    return xmlTextReaderNodeType(reader) == XML_READER_TYPE_END_ELEMENT;
}
inline bool isText(xmlTextReader* reader) {
    const int type = xmlTextReaderNodeType(reader);
    return type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA ||
           type == XML_READER_TYPE_WHITESPACE || type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE;
}

// A part named by a relationship of xl/workbook.xml: relative to xl/, or from the root.
std::string partOf(std::string_view target);

}  // namespace veldorik::xlsx

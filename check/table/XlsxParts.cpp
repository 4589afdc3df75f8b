/*
 * Streams one zip entry through libxml2 without unpacking it whole first. open() makes the entry
 * current and gives the XML reader onRead and onError as callbacks; read() then pulls blocks
 * through onRead. Both callbacks note trouble in members, which failure() turns into a Message
 * once read() has returned false.
 */
#include "table/XlsxParts.h"

#include "table/XlsxTable.h"

namespace veldorik::xlsx {

using Id = Message::Id;

PartReader::~PartReader() {
    // The XML reader goes before the entry it draws on; m_open keeps an object that opened nothing
    // from closing an entry another one is reading.
    m_reader.reset();
    if (m_open) unzCloseCurrentFile(m_zip);
}

bool PartReader::open() {
    if (unzLocateFile(m_zip, m_part.c_str(), 2) != UNZ_OK) return false;
    if (unzOpenCurrentFile(m_zip) != UNZ_OK) return false;
    m_open = true;
    // libxml2 keeps `this` for its callbacks, so the object must stay at its address.
    m_reader.reset(xmlReaderForIO(onRead, nullptr, this, m_part.c_str(), nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!m_reader) return false;
    xmlTextReaderSetStructuredErrorHandler(m_reader.get(), onError, this);
    return true;
}

std::optional<Message> PartReader::failure(const std::string& name) const {
    // Told before any XML error, because a read refused in onRead can surface as one too.
    if (m_tooLarge)
        return Message(Id::TablePartTooLarge, {name, m_part, std::to_string(kMaxPartBytes >> 20)});
    if (m_unzipFailed) return Message(Id::TableNotWorkbook, {name, m_part + " cannot be unpacked"});
    if (!m_xmlError.empty() || xmlTextReaderReadState(m_reader.get()) == XML_TEXTREADER_MODE_ERROR)
        return Message(Id::TableBadXml, {name, m_part, m_xmlError.empty() ? "broken" : m_xmlError});
    return std::nullopt;
}

int PartReader::onRead(void* self, char* buffer, int length) {
    auto* p = static_cast<PartReader*>(self);
    const int got = unzReadCurrentFile(p->m_zip, buffer, static_cast<unsigned>(length));
    if (got < 0) {
        p->m_unzipFailed = true;
        return -1;
    }
    p->m_bytes += static_cast<std::size_t>(got);
    // Counted after unpacking; the block that passes the limit is refused and not parsed.
    if (p->m_bytes > kMaxPartBytes) {
        p->m_tooLarge = true;
        return -1;
    }
    return got;
}

void PartReader::onError(void* self, xmlErrorPtr error) {
    auto* p = static_cast<PartReader*>(self);
    // The first error is kept, as later ones often follow from it; warnings are passed over.
    if (!p->m_xmlError.empty() || !error || error->level < XML_ERR_ERROR) return;
    std::string text = error->message ? error->message : "broken";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    p->m_xmlError = "line " + std::to_string(error->line) + ": " + text;
}

std::optional<std::string> attribute(xmlTextReader* reader, const char* name, const char* ns) {
    xmlChar* value =
        ns ? xmlTextReaderGetAttributeNs(reader, reinterpret_cast<const xmlChar*>(name),
                                         reinterpret_cast<const xmlChar*>(ns))
           : xmlTextReaderGetAttribute(reader, reinterpret_cast<const xmlChar*>(name));
    if (!value) return std::nullopt;
    std::string out(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return out;
}

std::string partOf(std::string_view target) {
    // Entry names have no leading slash: "/xl/styles.xml" gives "xl/styles.xml", and
    // "./styles.xml" gives the same.
    if (target.starts_with('/')) return std::string(target.substr(1));
    while (target.starts_with("./")) target.remove_prefix(2);
    return "xl/" + std::string(target);
}

}  // namespace veldorik::xlsx

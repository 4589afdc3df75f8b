// The search services' answers as hostile bytes: the XML document, the cloud JSON around it with
// its base64, and the address comparison on what comes out.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "api/SearchAnswer.h"
#include "api/ApiQueries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const veldorik::SearchAnswer xml = veldorik::readSearchXml(bytes);
    for (const std::string& url : xml.urls) (void)veldorik::isSamePage(url, "site.ru/a");
    const veldorik::CloudAnswer cloud = veldorik::readCloudJson(bytes);
    if (cloud.xml) (void)veldorik::readSearchXml(*cloud.xml);
    (void)veldorik::decodeBase64(bytes);
    (void)veldorik::queryTooLong(bytes);
    const std::size_t half = size / 2;
    (void)veldorik::isSamePage(bytes.substr(0, half), bytes.substr(half));
    return 0;
}

/*
 * Saves a lost link's page as a pair of files, the raw bytes and a JSON record that describes
 * them. EvidenceFolder::write() takes the page out of the row, builds the record from the row, the
 * page and the previous check, then looks for a number at which both names are free. The helper
 * that creates files reports through errno, so errno is saved before a cleanup call that could
 * change it. The folder object keeps the totals, the first failure's reason and the name of the
 * last page written.
 */
#include "output/Evidence.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>

#include "base/DataFolder.h"

namespace veldorik {
namespace {

std::string systemError(int error) {
    char buf[256];
    // This is the GNU strerror_r, which returns the message and need not put it in `buf`, so the
    // return value is what counts.
    return strerror_r(error, buf, sizeof buf);
}

// Writes `bytes` whole to a new file at `path` (0600); false with errno set when it cannot.
bool writeNew(const std::string& path, std::string_view bytes) {
    // O_EXCL makes the open fail with EEXIST when the name is taken; write() relies on that to
    // move on to the next number.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so EIO is reported for it instead of a stale
            // value.
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(path.c_str());
            errno = error;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int error = errno;
        ::unlink(path.c_str());
        errno = error;
        return false;
    }
    return true;
}

// "20261220T093000Z"
std::string stamp(std::time_t when) {
    std::tm tm{};
    gmtime_r(&when, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
    return buf;
}

// Needs `row.live` to be set, which write() checks before it calls. The hash is taken over the
// same bytes that go into the page's file.
nlohmann::json record(const RowResult& row, const PageEvidence& page,
                      const std::optional<PreviousCheck>& previous) {
    nlohmann::json headers = nlohmann::json::array();
    // An array of pairs can hold the same header name twice and keeps the order, which an object's
    // keys would not.
    for (const auto& [name, value] : page.headers) headers.push_back({name, value});
    const auto nullable = [](const std::optional<std::string>& text) {
        return text ? nlohmann::json(*text) : nlohmann::json();
    };
    return {
        {"url", row.link && !row.link->donor.empty() ? row.link->donor : row.page},
        {"final_url", row.live->url},
        {"status", row.live->status},
        {"headers", std::move(headers)},
        {"fetched_at", isoUtc(std::chrono::system_clock::from_time_t(page.fetchedAt))},
        {"sha256", sha256Hex(page.body)},
        {"verdict", row.live->verdict},
        {"previous_verdict", previous ? nullable(previous->liveVerdict) : nlohmann::json()},
        {"previous_checked_at", previous ? nlohmann::json(previous->checkedAt) : nlohmann::json()},
    };
}

}  // namespace

std::string sha256Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < size; ++i) {
        // The high half of the byte goes first: 0xAF gives "af".
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0xF];
    }
    return hex;
}

std::variant<std::unique_ptr<EvidenceFolder>, std::string> EvidenceFolder::open(
    const std::string& folder) {
    std::string warning, error;
    if (!makePrivateFolder(folder, warning, error)) return error;
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<EvidenceFolder>(new EvidenceFolder(folder));
}

std::optional<std::string> EvidenceFolder::write(const RowResult& row,
                                                 const std::optional<PreviousCheck>& previous) {
    // Cleared before the first return, so that a row without evidence or a failed write does not
    // show an earlier row's file.
    m_last.clear();
    if (!row.live || !row.live->evidence) return std::nullopt;
    // The bytes are let go of whatever comes of the writing.
    const std::shared_ptr<const PageEvidence> page = std::move(row.live->evidence);
    row.live->evidence.reset();
    const std::string json = record(row, *page, previous).dump(2) + "\n";
    const std::string base =
        m_folder + "/строка-" + std::to_string(row.line) + "-" + stamp(page->fetchedAt);
    // The first try has no number, the second ends in "-2" and the last in "-999"; after that the
    // write fails with EEXIST.
    for (int n = 1; n < 1000; ++n) {
        const std::string name = n == 1 ? base : base + "-" + std::to_string(n);
        if (!writeNew(name + ".html", page->body)) {
            if (errno == EEXIST) continue;
            return failure(name + ".html: " + systemError(errno));
        }
        if (!writeNew(name + ".json", json)) {
            const int error = errno;
            ::unlink((name + ".html").c_str());
            // The page written a moment ago has been removed, so the next try starts afresh and a
            // page and its record share one number.
            if (error == EEXIST) continue;
            return failure(name + ".json: " + systemError(error));
        }
        ++m_written;
        m_last = name + ".html";
        return std::nullopt;
    }
    return failure(base + ".html: " + systemError(EEXIST));
}

std::string EvidenceFolder::failure(std::string why) {
    // Later failures are only counted; the first reason stays.
    if (m_failed++ == 0) m_firstFailure = why;
    return why;
}

}  // namespace veldorik

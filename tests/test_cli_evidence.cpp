// veldorik-check --live --evidence DIR: the page of each lost link kept as fetched (its content
// coding undone), a record beside it, nothing for links still there, the folder private.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>

#include "CliProcess.h"
#include "DonorServer.h"
#include "Gzip.h"
#include "TestSupport.h"

using namespace veldorik;
using namespace veldorik::test;

namespace {

const std::string kLink = R"(<a href="https://www.mysite.ru/">Купить слона</a>)";

// The digest of a file by coreutils' sha256sum, a reader that is not ours.
std::string sha256sum(const std::string& path) {
    // The single quotes keep the shell from splitting the path at spaces.
    FILE* pipe = ::popen(("sha256sum '" + path + "'").c_str(), "r");
    // An empty string equals no digest, so a pipe that fails to open fails the comparison in the
    // test.
    if (!pipe) return {};
    char buf[65] = {};
    // sha256sum prints 64 hex digits and then the file name; reading 64 bytes takes the digest
    // alone.
    const std::size_t n = std::fread(buf, 1, 64, pipe);
    ::pclose(pipe);
    return std::string(buf, n);
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // directory_iterator gives no fixed order; the tests pick files by index, so the names must be
    // sorted.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// Makes the same run twice over one kept link, one page without its link and one missing page. The
// first run shows what is saved and how the record describes it; the second shows that new files
// are added beside the old and that their records draw on the history.
TEST(CliEvidence, ThePagesOfLostLinksAsFetchedWithTheirRecords) {
    const std::string lostPage = "<html><p>Купить слона</p>" + std::string(3000, ' ') + "</html>";
    DonorServer donor({
        {"/kept", httpResponse(kLink)},
        {"/lost",
         httpResponse(gzipped(lostPage),
                      "Content-Encoding: gzip\r\nContent-Type: text/html; charset=utf-8\r\n"
                      "X-Served-By: loopback\r\n")},
    });
    TempDir dir;
    // Line numbers matter, as they go into the evidence names: 1 is /kept, 2 is /lost, 3 is /gone,
    // which the donor was given no answer for and which comes back as 404.
    writeFile(dir.file("pages"),
              donor.url("/kept") + "\n" + donor.url("/lost") + "\n" + donor.url("/gone") + "\n");
    writeFile(dir.file("anchors"), "Купить слона\n");
    // Neither level exists yet, so the run has to make the parent as well.
    const std::string folder = dir.file("evidence/2027");
    // The history has to be on: the second run takes the previous verdicts from it.
    const std::vector<std::string> run = {"--no-page",
                                          "--no-link",
                                          "--live",
                                          "--target",
                                          "mysite.ru",
                                          "--pause-max",
                                          "0",
                                          "--history",
                                          dir.file("history.sqlite3"),
                                          "--evidence",
                                          folder,
                                          "--format",
                                          "jsonl",
                                          dir.file("pages"),
                                          dir.file("anchors")};
    const int first = runCli(dir, run);
    ASSERT_TRUE(first == 0 || first == 4) << first << readFile(dir.file("stderr"));

    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "the folder is private";
    // Line 2 lost its link, line 3's page is gone; line 1 still has its link: nothing of it.
    std::vector<std::string> names = namesIn(folder);
    // Two lines with a loss, each with an .html and a .json: 2 x 2 = 4.
    ASSERT_EQ(names.size(), 4u) << ::testing::PrintToString(names);
    const std::regex name(R"(строка-([23])-\d{8}T\d{6}Z\.(html|json))");
    for (const std::string& n : names) EXPECT_TRUE(std::regex_match(n, name)) << n;
    const std::string lostBase = folder + "/" + names[0].substr(0, names[0].rfind('.'));
    ASSERT_TRUE(names[0].starts_with("строка-2-"));

    // The bytes as the page was, its gzip undone; the record's digest is of those bytes.
    EXPECT_EQ(readFile(lostBase + ".html"), lostPage);
    const nlohmann::json record = nlohmann::json::parse(readFile(lostBase + ".json"));
    EXPECT_EQ(record["url"], donor.url("/lost"));
    EXPECT_EQ(record["final_url"], donor.url("/lost"));
    EXPECT_EQ(record["status"], 200);
    EXPECT_EQ(record["verdict"], "нет ссылки");
    // The digest is worked out afresh from the saved file, so the record and the file must agree.
    EXPECT_EQ(record["sha256"], sha256sum(lostBase + ".html"));
    EXPECT_TRUE(std::regex_match(record["fetched_at"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
        << record["fetched_at"];
    // Headers are a list of [name, value] pairs with the names in lower case. They stay as the
    // server sent them otherwise, so content-encoding still says gzip though the saved page is
    // unpacked.
    const nlohmann::json& headers = record["headers"];
    EXPECT_NE(
        std::find(headers.begin(), headers.end(), nlohmann::json({"content-encoding", "gzip"})),
        headers.end())
        << headers;
    EXPECT_NE(
        std::find(headers.begin(), headers.end(), nlohmann::json({"x-served-by", "loopback"})),
        headers.end())
        << headers;
    // The history was empty before this run, so the fields are there but null.
    EXPECT_TRUE(record["previous_verdict"].is_null());
    EXPECT_TRUE(record["previous_checked_at"].is_null());
    const nlohmann::json gone = nlohmann::json::parse(readFile(folder + "/" + names[3]));
    EXPECT_EQ(gone["status"], 404);
    EXPECT_EQ(gone["verdict"], "нет страницы (HTTP 404)");
    ::chmod((lostBase + ".html").c_str(), 0644);

    // Again: the earlier files stay as they were, the new ones tell the previous check.
    const int second = runCli(dir, run);
    ASSERT_TRUE(second == 0 || second == 4) << second << readFile(dir.file("stderr"));
    names = namesIn(folder);
    // Four files from each run. The indexes into names now mean something else, but lostBase still
    // points to the first run's page.
    ASSERT_EQ(names.size(), 8u) << ::testing::PrintToString(names);
    EXPECT_EQ(readFile(lostBase + ".html"), lostPage);
    std::size_t withPrevious = 0;
    for (const std::string& n : names) {
        if (!n.ends_with(".json")) continue;
        const nlohmann::json r = nlohmann::json::parse(readFile(folder + "/" + n));
        // The first run's two records still hold null here and are passed over.
        if (r["previous_verdict"].is_null()) continue;
        ++withPrevious;
        // The donor has not changed between the runs, so the earlier verdict equals the new one.
        EXPECT_EQ(r["previous_verdict"], r["verdict"]) << n;
        EXPECT_TRUE(r["previous_checked_at"].is_string()) << n;
    }
    // One for each lost line of the second run; a higher count would mean that an older record had
    // been rewritten.
    EXPECT_EQ(withPrevious, 2u);
    // The folder's own path contains this word, so a warning that names the folder would be caught
    // as well.
    EXPECT_EQ(readFile(dir.file("stderr")).find("evidence"), std::string::npos)
        << readFile(dir.file("stderr"));
}

// A folder that cannot be made stops the run before it begins.
TEST(CliEvidence, AFolderThatCannotBeMadeIsBadUsage) {
    TempDir dir;
    writeFile(dir.file("pages"), "http://127.0.0.1:9/\n");
    // A regular file stands where the parent folder would have to be, so file/sub cannot be made,
    // even by root.
    writeFile(dir.file("file"), "");
    EXPECT_EQ(runCli(dir, {"--no-page", "--no-link", "--live", "--target", "mysite.ru",
                           "--no-history", "--evidence", dir.file("file/sub"), dir.file("pages")}),
              2);
    // The message names the option and the path as given, with the reason after the colon.
    EXPECT_NE(readFile(dir.file("stderr")).find("--evidence " + dir.file("file/sub") + ": "),
              std::string::npos)
        << readFile(dir.file("stderr"));
    // No row was printed, so the run stopped before reporting on the page.
    EXPECT_EQ(readFile(dir.file("stdout")), "");
}

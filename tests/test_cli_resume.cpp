// veldorik-check --resume over a results file longer than the blocks it is read in: the rows in
// any order, some missing, a torn last record, over lists and over a table.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "CliProcess.h"
#include "TestSupport.h"

using namespace veldorik::test;

namespace {

constexpr std::size_t kLines = 3000;  // a results file of several 64 KiB blocks

// The file's records without the CSV header, each with its end; `csv` ends them at CR LF.
std::vector<std::string> recordsOf(const std::string& text, bool csv) {
    const std::string end = csv ? "\r\n" : "\n";
    std::vector<std::string> records;
    for (std::size_t from = 0; from < text.size();) {
        const std::size_t at = text.find(end, from);
        const std::size_t next = at == std::string::npos ? text.size() : at + end.size();
        records.push_back(text.substr(from, next - from));
        from = next;
    }
    if (csv && !records.empty()) records.erase(records.begin());
    return records;
}

std::string joined(const std::vector<std::string>& records) {
    std::string text;
    for (const std::string& r : records) text += r;
    return text;
}

// Writes the lists (or, with `table`, a table with an empty row every 10 rows) of kLines lines,
// and gives the arguments of a run over them that asks nothing.
std::vector<std::string> writeInputs(const TempDir& dir, bool table, const std::string& format) {
    std::string pages, anchors, links = "Донор;Анкор\n";
    for (std::size_t i = 1; i <= kLines; ++i) {
        const std::string page = "donor" + std::to_string(i) + ".ru/articles/" + std::to_string(i);
        const std::string anchor = "купить слона " + std::to_string(i);
        pages += page + "\n";
        anchors += anchor + "\n";
        links += page + ";" + anchor + "\n" + (i % 10 == 0 ? "\n" : "");
    }
    std::vector<std::string> args = {"--no-page", "--no-link", "--no-history", "--format",
                                     format,      "-o",        dir.file("out")};
    if (table) {
        writeFile(dir.file("links.csv"), links);
        args.insert(args.end(), {"--links", dir.file("links.csv")});
    } else {
        writeFile(dir.file("pages"), pages);
        writeFile(dir.file("anchors"), anchors);
        args.insert(args.end(), {dir.file("pages"), dir.file("anchors")});
    }
    return args;
}

}  // namespace

// A stopped run's file, read block by block, holds two rows in three, out of order, and a torn
// record at its end: the resumed run asks exactly the others, and the file ends with each row
// once.
TEST(CliResume, ALongFileInAnyOrderIsGoneOnWith) {
    for (const bool table : {false, true}) {
        for (const std::string format : {"csv", "jsonl"}) {
            SCOPED_TRACE(format + (table ? " over a table" : " over lists"));
            TempDir dir;
            const std::vector<std::string> args = writeInputs(dir, table, format);
            ASSERT_EQ(runCli(dir, args), 0) << readFile(dir.file("stderr"));
            const bool csv = format == "csv";
            const std::string whole = readFile(dir.file("out"));
            const std::string header = whole.substr(0, whole.find("\r\n") + 2);
            std::vector<std::string> records = recordsOf(whole, csv), kept;
            ASSERT_EQ(records.size(), kLines);
            for (std::size_t i = 0; i < records.size(); ++i)
                if (i % 3 != 1) kept.push_back(records[i]);
            std::shuffle(kept.begin(), kept.end(), std::mt19937(7));
            const std::string torn = records[1].substr(0, records[1].size() / 2);
            writeFile(dir.file("out"), (csv ? header : "") + joined(kept) + torn);

            std::vector<std::string> resumed = args;
            resumed.insert(resumed.begin(), "--resume");
            ASSERT_EQ(runCli(dir, resumed), 0) << readFile(dir.file("stderr"));
            const std::string err = readFile(dir.file("stderr"));
            EXPECT_TRUE(contains(err, "1000 of 1000 rows done")) << err;
            EXPECT_TRUE(contains(err, "(" + std::to_string(kept.size()) + " rows done before)"))
                << err;
            const std::string after = readFile(dir.file("out"));
            if (csv) {
                EXPECT_EQ(after.substr(0, header.size()), header);
            }
            std::vector<std::string> now = recordsOf(after, csv);
            std::sort(now.begin(), now.end());
            std::sort(records.begin(), records.end());
            EXPECT_EQ(now, records);
        }
    }
}

// A long file written for other lists is refused, naming the lowest line that differs however
// late in the file its row comes, and is left as it was.
TEST(CliResume, ALongFileOfOtherListsNamesTheFirstLineThatDiffers) {
    TempDir dir;
    const std::vector<std::string> args = writeInputs(dir, false, "jsonl");
    ASSERT_EQ(runCli(dir, args), 0) << readFile(dir.file("stderr"));
    std::vector<std::string> records = recordsOf(readFile(dir.file("out")), false);
    std::reverse(records.begin(), records.end());
    writeFile(dir.file("out"), joined(records));
    std::string pages = readFile(dir.file("pages"));
    for (const std::string line : {"donor1700.ru/articles/1700\n", "donor2500.ru/articles/2500\n"})
        pages.replace(pages.find(line), line.size(), "other.ru\n");
    writeFile(dir.file("pages"), pages);

    std::vector<std::string> resumed = args;
    resumed.insert(resumed.begin(), "--resume");
    EXPECT_EQ(runCli(dir, resumed), 2);
    EXPECT_TRUE(contains(readFile(dir.file("stderr")),
                         "it was written for other lists (line 1700 there is "
                         "'donor1700.ru/articles/1700' with 'купить слона 1700')"))
        << readFile(dir.file("stderr"));
    EXPECT_EQ(readFile(dir.file("out")), joined(records));
}

// A test of a written report: local time apart from UTC, so that a date written in UTC would
// show, and a folder of its own for the workbook.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "TestSupport.h"

namespace veldorik::test {

// The local time openpyxl gives back for a spreadsheet date written from `when`.
inline std::string localIso(std::time_t when) {
    std::tm tm{};
    localtime_r(&when, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    return buf;
}

class ReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TZ", "Asia/Yekaterinburg", 1);
        ::tzset();
    }
    void TearDown() override {
        ::unsetenv("TZ");
        ::tzset();
    }
    TempDir m_dir;
};

}  // namespace veldorik::test

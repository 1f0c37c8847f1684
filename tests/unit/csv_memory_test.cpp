// Hostile CSV files through the real headless program, sent as the page
// sends a chosen file (or named by path): each is answered as it should be,
// and the program's peak memory (VmHWM, read from the kernel and started
// again before each call) stays within ten times the body or the file.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/json.hpp"
#include "base/json_read.hpp"
#include "headless_process.hpp"
#include "process_memory.hpp"
#include "temp_folder.hpp"

namespace {

namespace fs = std::filesystem;

class CsvMemoryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        program_ = new test_support::HeadlessProcess;
        ASSERT_EQ(program_->start(TORVANEL_EXE), "");
    }
    static void TearDownTestSuite() {
        EXPECT_EQ(program_->stop(), 0);
        delete program_;
    }

    struct Answer {
        int status = 0;
        base::Json body;
        std::uint64_t growth = 0;  // the peak above the resident set before the call
    };
    Answer post(const std::string& command, const std::string& body) {
        // The resident set of a program at rest: what the call's peak is
        // measured from.
        EXPECT_TRUE(test_support::reset_peak(program_->pid));
        const std::uint64_t before = test_support::peak_bytes(program_->pid);
        httplib::Client client("127.0.0.1", program_->port);
        client.set_read_timeout(300);
        client.set_write_timeout(300);
        // Handed out from the body in place. The plain string call copies
        // the body into its request only after it has connected, and on a
        // loaded machine a copy of 134 MB can outlast the time the program
        // gives a new connection to begin its request: the program closes
        // the silent connection and the call fails without an answer.
        auto r = client.Post("/ipc/" + command, {{"X-Torvanel-Token", program_->token}}, body.size(),
                             [&body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 return sink.write(body.data() + offset, std::min<std::size_t>(length, 1u << 20));
                             },
                             "application/json");
        Answer answer;
        if (!r) return answer;
        answer.status = r->status;
        auto json = base::parse_json_value(r->body);
        if (json) answer.body = std::move(*json);
        const std::uint64_t peak = test_support::peak_bytes(program_->pid);
        answer.growth = test_support::kPeaksMeasured && peak > before ? peak - before : 0;
        return answer;
    }
    std::string path_body(const fs::path& file, bool dry_run) {
        return "{\"path\":" + base::write_json(base::Json(file.string())) + ",\"dryRun\":" + (dry_run ? "true" : "false") +
               "}";
    }

    test_support::TempFolder folder{"csv-memory"};
    static test_support::HeadlessProcess* program_;
};
test_support::HeadlessProcess* CsvMemoryTest::program_ = nullptr;

std::uint64_t count(const base::Json& report, std::string_view key) {
    const base::Json* v = report.find(key);
    return v && v->is_u64() ? std::get<std::uint64_t>(v->value) : 999999999;
}
std::string reason(const base::Json& report, std::size_t i) {
    const base::Json* e = report.find("errors");
    if (!e || !e->is_array() || e->as_array().size() <= i) return "(none)";
    return e->as_array()[i].find("reason")->as_string();
}
std::size_t error_rows(const base::Json& report) {
    const base::Json* e = report.find("errors");
    return e && e->is_array() ? e->as_array().size() : 999999999;
}

// A million records of "," (2 MB): every one refused and counted, the first
// 500 listed.
TEST_F(CsvMemoryTest, AMillionRefusedRecordsListTheFirstFiveHundred) {
    std::string csv = "name\n";
    for (int i = 0; i < 1000000; ++i) csv += ",\n";
    for (bool dry_run : {true, false}) {
        SCOPED_TRACE(dry_run ? "dry run" : "import");
        const std::string body = test_support::csv_page_body("commas.csv", csv, dry_run);
        auto answer = post("csv_import_product_bytes", body);
        ASSERT_EQ(answer.status, 200) << base::write_json(answer.body);
        EXPECT_EQ(count(answer.body, "total_rows"), 1000000u);
        EXPECT_EQ(count(answer.body, "skipped_error"), 1000000u);
        EXPECT_EQ(error_rows(answer.body), 500u);
        EXPECT_EQ(reason(answer.body, 499), "name が空です");
        EXPECT_LE(answer.growth, 10 * body.size());
    }
}

// A 20 MB quoted cell is refused as too long, the record after it stands,
// and a 64 MiB file never reaches the decoder.
TEST_F(CsvMemoryTest, AHugeCellIsRefusedAndAHugeFileIsNotRead) {
    std::string csv = "name,email\n\"" + std::string(20u << 20, 'x') + "\",a@example.jp\n佐藤,s@example.jp\n";
    std::string body = test_support::csv_page_body("huge.csv", csv, false);
    auto answer = post("csv_import_customer_bytes", body);
    ASSERT_EQ(answer.status, 200) << base::write_json(answer.body);
    EXPECT_EQ(count(answer.body, "inserted"), 1u);
    EXPECT_EQ(count(answer.body, "skipped_error"), 1u);
    EXPECT_EQ(reason(answer.body, 0), "2 行目：長すぎます（1 行は 1 MB、1 つの欄は 64 KB まで）");
    EXPECT_LE(answer.growth, 10 * body.size());

    body = test_support::csv_page_body("big.csv", std::string((64u << 20) + 1, '\0'), true);
    answer = post("csv_import_product_bytes", body);
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.body, base::Json("ファイルが大きすぎます（64 MB まで）"));
    EXPECT_LE(answer.growth, 10 * body.size());

    // By path: a sparse file of 65 MiB, which costs the disk nothing; the
    // program refuses it before reading any of it.
    const fs::path sparse = folder.path() / "sparse.csv";
    std::ofstream(sparse).close();
    fs::resize_file(sparse, 65u << 20);
    answer = post("csv_import_customer", path_body(sparse, true));
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.body, base::Json("ファイルが大きすぎます（64 MB まで）"));
    EXPECT_LE(answer.growth, 16u << 20);  // far below the file
}

// A quote left open swallows the rest of a 30 MB file: that record is
// refused with the line its quote opened on, the one before it stands.
TEST_F(CsvMemoryTest, AQuoteLeftOpenRefusesItsRecordOnly) {
    const fs::path file = folder.path() / "open.csv";
    {
        std::ofstream out(file, std::ios::binary);
        out << "name,email\n伊藤,i@example.jp\n\n\"鈴木,k@example.jp\n";
        const std::string line = "田中,t@example.jp\n";
        for (std::size_t written = 0; written < (30u << 20); written += line.size()) out << line;
    }
    auto answer = post("csv_import_customer", path_body(file, false));
    ASSERT_EQ(answer.status, 200) << base::write_json(answer.body);
    EXPECT_EQ(count(answer.body, "total_rows"), 2u);
    EXPECT_EQ(count(answer.body, "inserted"), 1u);
    EXPECT_EQ(count(answer.body, "skipped_error"), 1u);
    EXPECT_EQ(reason(answer.body, 0), "引用符が閉じていません（4 行目から）");
    EXPECT_LE(answer.growth, 10 * fs::file_size(file));
}

}  // namespace

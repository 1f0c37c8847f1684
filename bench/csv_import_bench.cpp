// A 200,000-row purchases CSV (about 20 MB, Japanese names, CP932) sent
// through the real headless bridge as the page sends it (a JSON array of
// byte values), dry run and real import, beside the floor: the sqlite3
// command-line tool's `.import` of the same rows into a table of the same
// columns with the same unique index. The split of our figure (decoding,
// tokenizing, the dry run's checks and writes, the commit) comes from the
// same steps run in-process; the transfer is timed by sending the same body to a command
// that reads none of it. Both sides run
// three times on fresh databases, in turn, and the best of each is compared.
#include <httplib.h>
#include <iconv.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "headless_process.hpp"
#include "process_memory.hpp"
#include "sales/csv_decode.hpp"
#include "sales/csv_importers.hpp"
#include "sales/csv_tokenize.hpp"
#include "store/db.hpp"
#include "temp_folder.hpp"

namespace {

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }
// This process's processor time: on a shared machine the wall figures wait
// for a core too, this one does not.
double cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}
// The processor time of the children waited for so far (the floor's tool).
double children_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return s(usage.ru_utime) + s(usage.ru_stime);
}

constexpr int kCustomers = 10000;
constexpr int kRows = 200000;

const char* const kFamily[] = {"佐藤", "鈴木", "高橋", "田中", "伊藤", "渡辺", "山本", "中村", "小林", "加藤"};
const char* const kGiven[] = {"陽子", "健太", "真理", "翔", "美咲", "大輔", "由美", "拓也", "恵", "誠"};

std::string customer_name(int i) {
    return std::string(kFamily[i % 10]) + " " + kGiven[(i / 10) % 10] + std::to_string(i);
}
std::string customer_email(int i) { return "user" + std::to_string(i) + "@example.jp"; }

std::string customers_csv() {
    std::string out = "name,email\n";
    for (int i = 0; i < kCustomers; ++i) out += customer_name(i) + "," + customer_email(i) + "\n";
    return out;
}

// One purchase per row; every row differs in its date or amount.
std::string purchases_csv() {
    std::string out = "name,email,transacted_at,amount_incl,product_name,memo\n";
    out.reserve(24u << 20);
    char date[16];
    for (int r = 0; r < kRows; ++r) {
        int c = r % kCustomers;
        std::snprintf(date, sizeof date, "2025/%d/%d", 1 + (r / kCustomers) % 12, 1 + (r / (kCustomers * 12)) % 28);
        out += customer_name(c) + "," + customer_email(c) + "," + date + ",\"" + std::to_string(1000 + r % 9000) +
               "\",,定期購入の分・第" + std::to_string(r) + "回目のお届け（季節の詰め合わせ）\n";
    }
    return out;
}

std::string to_cp932(const std::string& utf8) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    std::string out(utf8.size() * 2, '\0');
    char* in = const_cast<char*>(utf8.data());
    char* dst = out.data();
    std::size_t in_left = utf8.size(), out_left = out.size();
    iconv(cd, &in, &in_left, &dst, &out_left);
    iconv_close(cd);
    out.resize(out.size() - out_left);
    return out;
}

std::string page_body(const std::string& filename, const std::string& bytes, bool dry_run) {
    return test_support::csv_page_body(filename, bytes, dry_run);
}

constexpr std::size_t kSendSlice = std::size_t{1} << 20;

double bridge_call(httplib::Client& client, const httplib::Headers& headers, const std::string& command,
                   const std::string& body) {
    auto start = Clock::now();
    // Handed out from the body in place: the plain string call would first
    // copy the 76 MB into the client's request, a cost of this test client
    // and not of the program.
    auto r = client.Post("/ipc/" + command, headers, body.size(),
                         [&body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             return sink.write(body.data() + offset, std::min<std::size_t>(length, kSendSlice));
                         },
                         "application/json");
    double took = seconds_since(start);
    if (!r || r->status != 200) {
        std::fprintf(stderr, "%s failed: %s\n", command.c_str(), r ? r->body.substr(0, 300).c_str() : "no answer");
        return -1;
    }
    return took;
}

struct BridgeRound {
    double dry = -1;
    double real = -1;
    double transfer = -1;  // the real body to a command that reads none of it
};

// One program on a fresh database: the customers, then the purchases'
// dry run and real import.
BridgeRound bridge_round(const std::string& customers_body, const std::string& dry_body, const std::string& real_body) {
    test_support::HeadlessProcess program;
    if (auto why = program.start(TORVANEL_EXE); !why.empty()) {
        std::fprintf(stderr, "could not start the program: %s\n", why.c_str());
        return {};
    }
    httplib::Client client("127.0.0.1", program.port);
    client.set_read_timeout(600);
    client.set_write_timeout(600);
    const httplib::Headers headers{{"X-Torvanel-Token", program.token}};
    if (bridge_call(client, headers, "csv_import_customer_bytes", customers_body) < 0) return {};
    BridgeRound round;
    round.transfer = bridge_call(client, headers, "app_version", real_body);
    round.dry = bridge_call(client, headers, "csv_import_customer_month_bytes", dry_body);
    round.real = bridge_call(client, headers, "csv_import_customer_month_bytes", real_body);
    return round;
}

// The floor's tool on a fresh database: wall seconds and its processor time.
struct FloorRound {
    double wall = -1;
    double cpu = 0;
};

FloorRound floor_round(const std::string& db, const std::string& script) {
    std::filesystem::remove(db);
    auto t0 = Clock::now();
    const double cpu_before = children_cpu_seconds();
    const std::string command = "sqlite3 " + db + " < " + script;
    if (std::system(command.c_str()) != 0) return {};
    return {seconds_since(t0), children_cpu_seconds() - cpu_before};
}

// Each side is timed this many times, the two in turn, and its best kept:
// the slower runs measure what else the machine was doing.
constexpr int kRounds = 3;

}  // namespace

int main() {
    test_support::TempFolder work{"csv-bench"};
    const std::string customers = customers_csv();
    const std::string purchases_utf8 = purchases_csv();
    const std::string purchases = to_cp932(purchases_utf8);
    std::printf("purchases CSV: %d rows, %.1f MB in CP932\n", kRows, static_cast<double>(purchases.size()) / 1e6);

    const std::string customers_body = page_body("customer.csv", customers, false);
    const std::string dry_body = page_body("purchases.csv", purchases, true);
    const std::string real_body = page_body("purchases.csv", purchases, false);
    std::printf("bridge body: %.1f MB\n", static_cast<double>(real_body.size()) / 1e6);

    // --- the same steps in-process, for the split ---
    const std::string db_path = (work / "split.db").string();
    {
        auto db = store::open_torvanel_db(db_path);
        if (!db) return 1;
    }
    {
        auto db = sales::ensure_csv_unique_keys(db_path, sales::kCustomerTableKey);
        auto text = sales::decode_csv_bytes(std::span(reinterpret_cast<const unsigned char*>(customers.data()), customers.size()));
        (void)sales::import_customer_csv(*db, {text.text, "csv:customer.csv", false, text.encoding});
    }
    auto t0 = Clock::now();
    double c0 = cpu_seconds();
    auto decoded = sales::decode_csv_bytes(std::span(reinterpret_cast<const unsigned char*>(purchases.data()), purchases.size()));
    const double decode_s = seconds_since(t0);
    const double decode_cpu = cpu_seconds() - c0;
    t0 = Clock::now();
    auto records = sales::tokenize_csv(decoded.text);
    const double tokenize_s = seconds_since(t0);
    auto db = sales::ensure_csv_unique_keys(db_path, sales::kPurchaseTableKey);
    t0 = Clock::now();
    c0 = cpu_seconds();
    auto dry = sales::import_customer_month_csv(*db, {decoded.text, "csv:purchases.csv", true, decoded.encoding});
    const double dry_s = seconds_since(t0);
    const double dry_cpu = cpu_seconds() - c0;
    t0 = Clock::now();
    c0 = cpu_seconds();
    auto real = sales::import_customer_month_csv(*db, {decoded.text, "csv:purchases.csv", false, decoded.encoding});
    const double real_s = seconds_since(t0);
    const double real_cpu = cpu_seconds() - c0;
    if (!dry || !real || real->inserted != static_cast<std::uint64_t>(kRows)) {
        std::fprintf(stderr, "in-process import went wrong\n");
        return 1;
    }

    // --- the floor: sqlite3's .import of the same rows ---
    const std::string floor_csv = (work / "floor.csv").string();
    {
        std::ofstream out(floor_csv);
        for (std::size_t i = 1; i < records.size(); ++i) {
            int c = static_cast<int>((i - 1) % kCustomers);
            out << "csv:purchases.csv,customer," << (c + 1) << "," << records[i][2] << "," << records[i][3] << ",,"
                << records[i][5] << "\n";
        }
    }
    const std::string floor_db = (work / "floor.db").string();
    const std::string script = (work / "floor.sql").string();
    {
        std::ofstream sql(script);
        sql << "CREATE TABLE customer_month (source TEXT NOT NULL, genre TEXT NOT NULL, customer_id INTEGER NOT NULL, "
               "transacted_at TEXT NOT NULL, amount_incl INTEGER NOT NULL, product_id INTEGER, memo TEXT);\n"
               "CREATE UNIQUE INDEX ux_customer_month_natkey ON customer_month(customer_id, transacted_at, amount_incl, "
               "COALESCE(product_id, 0), COALESCE(memo, ''));\n"
               ".mode csv\n.import "
            << floor_csv << " customer_month\n";
    }
    // --- ours through the headless bridge, and the floor, in turn ---
    BridgeRound best{1e9, 1e9, 1e9};
    FloorRound best_floor{1e9, 0};
    for (int round = 0; round < kRounds; ++round) {
        auto ours = bridge_round(customers_body, dry_body, real_body);
        if (ours.dry < 0 || ours.real < 0 || ours.transfer < 0) return 1;
        auto floor = floor_round(floor_db, script);
        if (floor.wall < 0) return 1;
        std::printf("round %d: ours %.3f s (dry run %.3f s), floor %.3f s\n", round + 1, ours.real, ours.dry, floor.wall);
        best.dry = std::min(best.dry, ours.dry);
        best.real = std::min(best.real, ours.real);
        best.transfer = std::min(best.transfer, ours.transfer);
        if (floor.wall < best_floor.wall) best_floor = floor;
    }
    const double bridge_dry = best.dry, bridge_real = best.real;
    const double floor_s = best_floor.wall, floor_cpu = best_floor.cpu;

    std::printf("split (in-process): decoding %.3f s, tokenizing %.3f s, dry run (row checks and writes, rolled back; "
                "tokenizing included) %.3f s, the commit (real minus dry) %.3f s\n",
                decode_s, tokenize_s, dry_s, real_s - dry_s);
    std::printf("processor time (in-process): dry run %.3f s, real import %.3f s; decoding and real import %.3f s "
                "beside the floor's %.3f s, ratio %.2f\n",
                dry_cpu, real_cpu, decode_cpu + real_cpu, floor_cpu, (decode_cpu + real_cpu) / floor_cpu);
    std::printf("transfer and the body's check (the real body sent to app_version, which reads none of it): %.3f s\n",
                best.transfer);
    std::printf("dry run through the bridge: %.3f s\n", bridge_dry);
    std::printf("csv_import_customer_month_bytes real import, best of %d: ours %.3f s, floor (sqlite3 .import) %.3f s, ratio %.2f (target 2.00)\n",
                kRounds,
                bridge_real, floor_s, bridge_real / floor_s);
    return 0;
}

// The sales side of a data set: each table filled through its CSV import
// command as the page sends a file, the Stripe charges through the import's
// store fed the service's charge objects.
#include <array>
#include <cstdio>
#include <vector>

#include "base/json_read.hpp"
#include "bench_data/bench_data.hpp"
#include "sales/csv_commands.hpp"
#include "sales/stripe_charges.hpp"
#include "sales/stripe_import.hpp"

namespace bench_data {

namespace {

using namespace std::chrono;

struct Name {
    std::string_view kanji, kana, romaji;
};

constexpr std::array<Name, 30> kFamily{{
    {"佐藤", "サトウ", "sato"},       {"鈴木", "スズキ", "suzuki"},     {"高橋", "タカハシ", "takahashi"},
    {"田中", "タナカ", "tanaka"},     {"伊藤", "イトウ", "ito"},        {"渡辺", "ワタナベ", "watanabe"},
    {"山本", "ヤマモト", "yamamoto"}, {"中村", "ナカムラ", "nakamura"}, {"小林", "コバヤシ", "kobayashi"},
    {"加藤", "カトウ", "kato"},       {"吉田", "ヨシダ", "yoshida"},    {"山田", "ヤマダ", "yamada"},
    {"佐々木", "ササキ", "sasaki"},   {"山口", "ヤマグチ", "yamaguchi"}, {"松本", "マツモト", "matsumoto"},
    {"井上", "イノウエ", "inoue"},    {"木村", "キムラ", "kimura"},     {"林", "ハヤシ", "hayashi"},
    {"斎藤", "サイトウ", "saito"},    {"清水", "シミズ", "shimizu"},    {"山崎", "ヤマザキ", "yamazaki"},
    {"森", "モリ", "mori"},           {"池田", "イケダ", "ikeda"},      {"橋本", "ハシモト", "hashimoto"},
    {"阿部", "アベ", "abe"},          {"石川", "イシカワ", "ishikawa"}, {"山下", "ヤマシタ", "yamashita"},
    {"中島", "ナカジマ", "nakajima"}, {"石井", "イシイ", "ishii"},      {"小川", "オガワ", "ogawa"},
}};

// Together with kFamily this gives 30 x 30 = 900 full names, so the larger customer counts must
// repeat names; the e-mail address tells such customers apart.
constexpr std::array<Name, 30> kGiven{{
    {"陽子", "ヨウコ", "yoko"},     {"健太", "ケンタ", "kenta"},     {"真理", "マリ", "mari"},
    {"翔", "ショウ", "sho"},        {"美咲", "ミサキ", "misaki"},    {"大輔", "ダイスケ", "daisuke"},
    {"由美", "ユミ", "yumi"},       {"拓也", "タクヤ", "takuya"},    {"恵", "メグミ", "megumi"},
    {"誠", "マコト", "makoto"},     {"さくら", "サクラ", "sakura"},  {"蓮", "レン", "ren"},
    {"結衣", "ユイ", "yui"},        {"大翔", "ヒロト", "hiroto"},    {"陽菜", "ヒナ", "hina"},
    {"悠真", "ユウマ", "yuma"},     {"葵", "アオイ", "aoi"},         {"湊", "ミナト", "minato"},
    {"直樹", "ナオキ", "naoki"},    {"智子", "トモコ", "tomoko"},    {"裕子", "ユウコ", "yuko"},
    {"浩二", "コウジ", "koji"},     {"明美", "アケミ", "akemi"},     {"隆", "タカシ", "takashi"},
    {"久美子", "クミコ", "kumiko"}, {"哲也", "テツヤ", "tetsuya"},   {"千尋", "チヒロ", "chihiro"},
    {"和也", "カズヤ", "kazuya"},   {"奈々", "ナナ", "nana"},        {"修", "オサム", "osamu"},
}};

// customers_csv draws from this and the next two lists with the literal bounds 6, 3 and 4, and
// products_csv takes remainders by 4 and 3, so a list that grows or shrinks needs those numbers
// changed too.
constexpr std::array<std::string_view, 6> kInflow{"紹介", "検索", "SNS", "展示会", "チラシ", "広告"};
constexpr std::array<std::string_view, 3> kLayer{"front", "middle", "back"};
constexpr std::array<std::string_view, 4> kType{"お試し", "常連", "ファン", ""};
constexpr std::array<std::string_view, 4> kQuadrant{"star", "cash_cow", "problem_child", "dog"};

constexpr std::array<std::string_view, 10> kProductStems{"はじめての相談会", "お試しセット", "定番コース", "季節の特別講座",
                                                         "個別面談", "年間サポート", "オンライン講座", "月例勉強会",
                                                         "詰め合わせ便", "上級者コース"};
// Paired with kProductStems by index. Each list is indexed by the remainder of its own length, so
// equal lengths keep a stem at its base price.
constexpr std::array<std::int64_t, 10> kProductPrices{5000, 9800, 15000, 30000, 12000, 120000, 19800, 3000, 6800, 50000};

// Kept in memory beside the imported rows so that purchases and payments can name the same person.
// None of them is dated before first.
struct Customer {
    std::string name, kana, email;
    sys_days first;
};

// The customer number ends the local part, and the romaji hold no digits, so two customers with
// the same name still get different addresses. The .invalid domain is reserved and never resolves.
std::string customer_email(const Name& family, const Name& given, int i) {
    return std::string(given.romaji) + "." + std::string(family.romaji) + std::to_string(i) + "@example.invalid";
}

std::vector<Customer> make_customers(const SetSize& size, Period period, Dice& dice) {
    std::vector<Customer> out;
    // Both ends count: a period from the 1st to the 31st gives 31, and the draws fall on 0 to 30.
    // The local name hides std::chrono::days, hence the full spelling below.
    const auto days = (period.last - period.first).count() + 1;
    for (int i = 0; i < size.customers; ++i) {
        const auto& family = kFamily[static_cast<std::size_t>(dice.below(kFamily.size()))];
        const auto& given = kGiven[static_cast<std::size_t>(dice.below(kGiven.size()))];
        // more customers join as the business grows: later days weigh more
        auto a = dice.below(days), b = dice.below(days);
        // The later of two uniform draws falls in the second half of the period about three times
        // in four.
        out.push_back({std::string(family.kanji) + " " + std::string(given.kanji),
                       std::string(family.kana) + " " + std::string(given.kana), customer_email(family, given, i),
                       period.first + std::chrono::days(std::max(a, b))});
    }
    return out;
}

// After every ten products the stems start again with a higher term number: 3 gives the bare
// 季節の特別講座, 13 the same with 第2期. Names stay distinct this way, and the purchase rows refer to a
// product by nothing else.
std::string product_name(int i) {
    auto stem = kProductStems[static_cast<std::size_t>(i) % kProductStems.size()];
    int round = i / static_cast<int>(kProductStems.size());
    return round == 0 ? std::string(stem) : std::string(stem) + " 第" + std::to_string(round + 1) + "期";
}

// Each further round of ten adds 1000 yen: product 2 costs 15000, product 12 costs 16000 and
// product 22 costs 17000.
std::int64_t product_price(int i) {
    return kProductPrices[static_cast<std::size_t>(i) % kProductPrices.size()] + 1000 * (i / 10);
}

// A buyer: a few customers buy most (the square of a uniform draw).
const Customer& some_customer(const std::vector<Customer>& customers, Dice& dice) {
    auto n = static_cast<std::int64_t>(customers.size());
    auto u = dice.below(n);
    // Two draws are multiplied and scaled back by n, which favours low indexes: with 300
    // customers, 150 and 100 give index 50. Both draws are at most n - 1, so the result stays
    // below n.
    return customers[static_cast<std::size_t>(u * dice.below(n) / n)];
}

// A uniform day from first to the period's last day, both included. The floor of 1 on the span
// keeps a zero or negative bound away from below; a first day later than the period then comes
// back unchanged.
sys_days day_from(sys_days first, Period period, Dice& dice) {
    auto span = (period.last - first).count() + 1;
    return first + std::chrono::days(dice.below(std::max<std::int64_t>(span, 1)));
}

std::string time_text(Dice& dice) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", 9 + static_cast<int>(dice.below(13)), static_cast<int>(dice.below(60)),
                  static_cast<int>(dice.below(60)));
    return buf;
}

base::Bytes bytes_of(const std::string& text) { return {std::vector<std::uint8_t>(text.begin(), text.end())}; }

std::expected<void, std::string> import(sales::CsvReply (*command)(const store::AppState&, sales::CsvBytesArgs),
                                        const store::AppState& state, std::string_view file, const std::string& csv) {
    auto report = command(state, {std::string(file), bytes_of(csv), std::nullopt, false});
    if (!report) return std::unexpected(std::string(file) + ": " + report.error());
    // A command can succeed and still have refused rows. A single one fails the set here, so that
    // it does not end up smaller than its size says.
    if (report->skipped_error > 0)
        return std::unexpected(std::string(file) + ": " + std::to_string(report->skipped_error) + " rows refused");
    std::fprintf(stderr, "  %s: %llu rows, %llu new\n", std::string(file).c_str(),
                 static_cast<unsigned long long>(report->total_rows), static_cast<unsigned long long>(report->inserted));
    return {};
}

// Fields are joined without quoting, which works only as long as the name lists and the other
// texts contain no comma, quote or line break.
std::string customers_csv(const std::vector<Customer>& customers, Dice& dice) {
    std::string csv = "name,name_kana,email,inflow_source,layer,type\n";
    for (const auto& c : customers) {
        csv += c.name + "," + c.kana + "," + c.email + "," + std::string(kInflow[static_cast<std::size_t>(dice.below(6))]) +
               "," + std::string(kLayer[static_cast<std::size_t>(dice.below(3))]) + "," +
               std::string(kType[static_cast<std::size_t>(dice.below(4))]) + "\n";
    }
    return csv;
}

// Uses no dice, so the products are the same for every seed. Quadrant and layer cycle at different
// lengths and pair up anew for 12 products: number 5 is cash_cow and back, number 12 is star and
// front again.
std::string products_csv(const SetSize& size) {
    std::string csv = "name,price,ppm_quadrant,layer\n";
    for (int i = 0; i < size.products; ++i)
        csv += product_name(i) + "," + std::to_string(product_price(i)) + "," +
               std::string(kQuadrant[static_cast<std::size_t>(i) % 4]) + "," +
               std::string(kLayer[static_cast<std::size_t>(i) % 3]) + "\n";
    return csv;
}

std::string purchases_csv(const SetSize& size, const std::vector<Customer>& customers, Period period, Dice& dice) {
    std::string csv = "name,email,transacted_at,amount_incl,product_name,memo\n";
    for (int r = 0; r < size.purchases; ++r) {
        const auto& c = some_customer(customers, dice);
        int p = static_cast<int>(dice.below(size.products));
        // One to three units: product 2 at 15000 gives 15000, 30000 or 45000.
        auto amount = product_price(p) * (1 + dice.below(3));
        csv += c.name + "," + c.email + "," + ymd_text(day_from(c.first, period, dice), '/') + "," +
               std::to_string(amount) + "," + product_name(p) + ",\n";
    }
    return csv;
}

std::string atmark_csv(const SetSize& size, Period period, Dice& dice) {
    std::string csv = "month,gross_profit,headcount\n";
    year_month_day from{period.first}, to{period.last};
    // Goes by calendar month with both ends included, so a twelve-month period from the 16th to
    // the 15th gives 13 rows, the first and last for months it covers only in part.
    for (auto m = from.year() / from.month(); m <= to.year() / to.month(); m += months(1)) {
        char month[16];
        std::snprintf(month, sizeof month, "%04d-%02u", static_cast<int>(m.year()), static_cast<unsigned>(m.month()));
        // Gross profit is 60 % of monthly sales, give or take a fifth: sales of 3000000 give about
        // 1440000 to 2160000.
        auto gross = static_cast<std::int64_t>(static_cast<double>(size.monthly_sales) * 0.6 * dice.wobble(0.2));
        csv += std::string(month) + "," + std::to_string(gross) + "," + std::to_string(3 + dice.below(3)) + "\n";
    }
    return csv;
}

std::string utage_csv(const SetSize& size, const std::vector<Customer>& customers, Period period, Dice& dice) {
    std::string csv = "名前,メールアドレス,商品,商品詳細,金額,ステータス,売上日時\n";
    for (int r = 0; r < size.payments_each; ++r) {
        const auto& c = some_customer(customers, dice);
        int p = static_cast<int>(dice.below(size.products));
        csv += c.name + "," + c.email + "," + product_name(p) + ",月額プラン," + std::to_string(product_price(p)) +
               ",支払完了," + ymd_text(day_from(c.first, period, dice), '/') + " " + time_text(dice) + "\n";
    }
    return csv;
}

// One charge object as the charge list answers it.
std::string stripe_charge_json(const Customer& c, std::int64_t amount, std::int64_t created, int r, Dice& dice) {
    char id[40];
    // The mask keeps 32 bits, so the hex part is exactly eight digits; the running number r after
    // it makes the ids differ even when two draws agree.
    std::snprintf(id, sizeof id, "ch_3B%08llx%06d", static_cast<unsigned long long>(dice.next() & 0xffffffffull), r);
    // Written without escaping, so names and addresses must hold no quote or backslash. Amounts
    // are whole yen, as jpy has no smaller unit here. The customer id comes from a hash of the
    // e-mail, so one buyer's charges share it.
    return std::string("{\"id\":\"") + id + "\",\"object\":\"charge\",\"amount\":" + std::to_string(amount) +
           ",\"amount_captured\":" + std::to_string(amount) +
           ",\"amount_refunded\":0,\"currency\":\"jpy\",\"status\":\"succeeded\",\"paid\":true,\"created\":" +
           std::to_string(created) + ",\"description\":\"月額プラン\",\"billing_details\":{\"email\":\"" + c.email +
           "\",\"name\":\"" + c.name + "\"},\"customer\":\"cus_" + std::to_string(std::hash<std::string>{}(c.email) % 100000000) +
           "\",\"receipt_email\":\"" + c.email + "\"}";
}

std::expected<void, std::string> write_stripe(const std::string& db_path, const SetSize& size,
                                              const std::vector<Customer>& customers, Period period, Dice& dice) {
    auto db = store::open_db(db_path);
    if (!db) return std::unexpected(db.error().detail);
    // Each page is built and parsed as a whole, so this bounds the text held in memory: 1000
    // charges make one page, 100000 make 20.
    constexpr int kPage = 5000;
    sales::StripeImportSummary summary;
    for (int done = 0; done < size.payments_each; done += kPage) {
        std::string page = "{\"object\":\"list\",\"has_more\":false,\"data\":[";
        for (int r = done; r < std::min(done + kPage, size.payments_each); ++r) {
            const auto& c = some_customer(customers, dice);
            // The day is midnight UTC, already 09:00 in Japan, so adding less than 13 hours stays
            // on the same date in both zones.
            sys_days day = day_from(c.first, period, dice);
            // created between 09:00 and 22:00 of that day in Japan (UTC+9)
            auto created = sys_seconds(day).time_since_epoch().count() + dice.below(13 * 3600);
            auto amount = product_price(static_cast<int>(dice.below(size.products)));
            // The comma test compares with done, not 0, because each page begins its own list.
            page += (r > done ? "," : "") + stripe_charge_json(c, amount, created, r, dice);
        }
        page += "]}";
        auto reply = base::parse_json_value(page);
        if (!reply) return std::unexpected("stripe page: not JSON");
        auto [charges, more] = sales::read_stripe_charge_page(*reply);
        (void)more;
        auto stored = sales::upsert_stripe_payment(*db, charges, summary, sales::batch_fx_rate(charges));
        if (!stored) return std::unexpected("stripe: " + stored.error());
        // (the store links the page's buyers to customers by e-mail itself)
    }
    std::fprintf(stderr, "  stripe: %d charges, %lld new\n", size.payments_each, static_cast<long long>(summary.inserted));
    return {};
}

}  // namespace

std::string ymd_text(sys_days day, char separator) {
    year_month_day d{day};
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d%c%02u%c%02u", static_cast<int>(d.year()), separator, static_cast<unsigned>(d.month()),
                  separator, static_cast<unsigned>(d.day()));
    return buf;
}

// One Dice runs through all steps, so a draw added or removed in an early step changes the tables
// after it and calls for a new kMakerVersion. The same customers feed the purchases and both
// payment services, which ties their rows together by name and e-mail. The first failure returns
// at once and leaves the later tables unwritten.
std::expected<void, std::string> write_sales(const std::string& db_path, const SetSize& size, Period period,
                                             std::uint64_t seed) {
    Dice dice(seed);
    const store::AppState state{db_path};
    auto customers = make_customers(size, period, dice);
    if (auto r = import(&sales::csv_import_product_bytes, state, "products.csv", products_csv(size)); !r) return r;
    if (auto r = import(&sales::csv_import_customer_bytes, state, "customers.csv", customers_csv(customers, dice)); !r)
        return r;
    if (auto r = import(&sales::csv_import_customer_month_bytes, state, "purchases.csv",
                        purchases_csv(size, customers, period, dice));
        !r)
        return r;
    if (auto r = import(&sales::csv_import_atmark_bytes, state, "atmark.csv", atmark_csv(size, period, dice)); !r) return r;
    auto utage = sales::csv_import_utage_uriage_bytes(state, {"utage_sales.csv", bytes_of(utage_csv(size, customers, period, dice)), false});
    if (!utage) return std::unexpected("utage_sales.csv: " + utage.error());
    std::fprintf(stderr, "  utage_sales.csv: %llu rows, %llu new\n", static_cast<unsigned long long>(utage->total_rows),
                 static_cast<unsigned long long>(utage->inserted));
    return write_stripe(db_path, size, customers, period, dice);
}

}  // namespace bench_data

/*
 * Holds fixed CSV texts and returns a copy of the one whose kind is asked for, or an error naming
 * the unknown kind.
 */
#include "sales/csv_samples.hpp"

namespace sales {
namespace {

// Amounts with thousands separators are quoted: bare, 3,800,000 would split into three cells and
// push the headcount out of its column.
constexpr std::string_view kAtmark =
    "month,gross_profit,headcount\n"
    "2026-06,\"3,800,000\",2.5\n"
    "2026-07,\"4,200,000\",2.5\n"
    "2026-08,\"4,500,000\",2.5\n";

constexpr std::string_view kProduct =
    "name,price,ppm_quadrant,layer\n"
    "BE-02,\"1,200,000\",star,back\n"
    "BE-01,\"600,000\",cash_cow,back\n"
    "MI-05,\"180,000\",problem_child,middle\n"
    "FE-01,4980,dog,front\n";

// The header and the records each span two literals that are joined into one line, so the line
// break stands only at the end of the second.
constexpr std::string_view kCustomer =
    "name,name_kana,email,inflow_source,assignee,dmi_position,layer,type,strength_slot,kuchiguse,first_paid_at,"
    "total_paid_amount\n"
    "青木 陽子,アオキ ヨウコ,yoko.aoki@example.jp,紹介,森川,右上,ベーシック,素直,実行力,やってみます,2026-04-01,"
    "\"1,200,000\"\n"
    "石田 健,イシダ ケン,ken.ishida@example.jp,Facebook広告,森川,右下,リーダー,エセ素直,共感力,わかりました,2026-05-15,"
    "600000\n"
    "上野 真理,ウエノ マリ,mari.ueno@example.jp,YouTube,森川,左上,アンバサダー,頑固,発信力,自分でやります,2026-08-29,"
    "4980\n";

// Names and emails must match kCustomer, and product names kProduct, because the purchases
// importer refuses a row whose customer or product is not stored.
constexpr std::string_view kCustomerMonth =
    "name,email,transacted_at,amount_incl,product_name,memo\n"
    "青木 陽子,yoko.aoki@example.jp,2026-08-01,\"1,200,000\",BE-02,初回申込\n"
    "石田 健,ken.ishida@example.jp,2026-08-15,\"600,000\",BE-01,\n"
    "上野 真理,mari.ueno@example.jp,2026/8/29,4980,FE-01,追加購入\n";

}  // namespace

std::expected<std::string, std::string> csv_sample_get(CsvSampleGetArgs args) {
    if (args.kind == "atmark") return std::string(kAtmark);
    if (args.kind == "product") return std::string(kProduct);
    if (args.kind == "customer") return std::string(kCustomer);
    if (args.kind == "customer_month") return std::string(kCustomerMonth);
    return std::unexpected("見本 CSV の種類が不明です: " + args.kind);
}

}  // namespace sales

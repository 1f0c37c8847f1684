/*
 * Holds the fixed tables that tie rows and screens to outside lessons, videos and help pages, and
 * turns them into JSON lists in table order. The tables are constexpr, so ids_well_formed() can
 * check their ids during the build. The table functions give whole rows with their ids, while the
 * JSON functions give a reduced form in which only moshikizu_list() includes the id.
 */
#include "shell/content_learning.hpp"

#include <array>
#include <string>

#include "shell/manabi_link.hpp"

namespace shell {
namespace {

// Lessons of the course site. Rows that are taught by the same lesson share
// its id and its title.
constexpr std::string_view kLessonLifePlan = "M0XvqZjxTW3x";
constexpr std::string_view kLessonBusinessGoal = "vboSRt5Mh3dA";
constexpr std::string_view kLessonGrossTarget = "wVtRMflhbmua";
// Used in both kManabi and kManabiPages, as is kLessonStrategy, so a new id here reaches both
// tables.
constexpr std::string_view kLessonThreeWages = "ptt0Azn0DNRU";
constexpr std::string_view kLessonYoyudo = "QxA71p2Td8VK";
constexpr std::string_view kLessonStrategy = "qxryo1nIj7BR";
constexpr std::string_view kLessonCpf = "d03Q2ybv097S";
constexpr std::string_view kLessonFbas = "HzxgQA6TCvY4";

// Four rows of kManabi are taught by this one lesson; the constant keeps its title the same in all
// of them.
constexpr std::string_view kNameGrossTarget = "粗利の目標を立てる（ギネスの線・必要粗利・配分）";

// An empty lesson id means that no lesson is chosen yet, as in the two-year goal row. The id check
// lets it pass, and manabi_links() reports it as false.
constexpr std::array<ManabiLinkRow, 10> kManabi{{
    {"長期の人生設定", "人生の設計図 ── 長期の人生設定", kLessonLifePlan},
    {"5〜7年程度のビジネス目標", "5〜7年後のビジネスの姿を描く", kLessonBusinessGoal},
    {"2年程度の目標", "カヴォ公式サイト（この段に当たる教材はまだ決めていません）", ""},
    {"① 目標を決める", kNameGrossTarget, kLessonGrossTarget},
    {"② 粗利のギネスの線", kNameGrossTarget, kLessonGrossTarget},
    {"③ 目標純利益", "目標純利益と3つの時給", kLessonThreeWages},
    {"④ 必要粗利", kNameGrossTarget, kLessonGrossTarget},
    {"⑤ 粗利の配分", kNameGrossTarget, kLessonGrossTarget},
    {"⑥ 余裕度24", "余裕度24で手元の余裕を測る", kLessonYoyudo},
    {"＠の道のり", "＠の道のり ── PPM・DMi・風桶で戦略を組む", kLessonStrategy},
}};

// Unlike in kManabi, a row here needs either VIDEO_MARKER or a well-formed lesson id. The marker
// stands in the lesson_id field itself, so code reading that field must test for it before using
// the value as an id.
constexpr std::array<ManabiPageRow, 12> kManabiPages{{
    {"戦略", "PPM（商品の位置づけ）", "スター／金牛／問題児／負け犬 ── 商品を売上比で置く", kLessonStrategy},
    {"戦略", "DMi（ダイヤモンドマトリックス）", "できる × 売れる の四つ角", kLessonStrategy},
    {"戦略", "CPF軸", "我が社が棚のどこに並ぶか（コンビニ・プロ・フレンドリー）", kLessonCpf},
    {"戦略", "FBAS（時間配分）", "フロント／バック × アタック／サポートの4象限", kLessonFbas},
    {"戦略", "KAZEOKE（風桶）", "戦略構築の際に用いる たった1枚のシート", kLessonStrategy},
    {"戦略", "CPF（流れ・左から中央へ）",
     "C＝モノ・コンテンツ／F＝サービス・仕組み／P＝私・労働力 ── 我が社が棚のどこに並ぶかの3層", kLessonCpf},
    {"リズム", "年のリズム", "会計年度と「意識の上の当年度」を 3 ヶ月ずらす", VIDEO_MARKER},
    {"リズム", "月のリズム", "月末まで何日・月の何日目", VIDEO_MARKER},
    {"リズム", "毎月 5 日 ── 月次決算（反省会）", "前月確定・分配率・ズレの指摘・今月の一手", VIDEO_MARKER},
    {"リズム", "年と月は同じ三拍子", "妄想 → 検証 → 熟成 → 実行", VIDEO_MARKER},
    {"仕事", "仕事測定", "FBAS 4象限別の時間内訳", kLessonFbas},
    {"仕事", "3つの時給", "3種類を分けて見る", kLessonThreeWages},
}};

// These ids have the video form, which allows "-" and "_" as in "nZ5R-j_8U_m". The array length is
// written out, so adding a row means raising it; a length set too high leaves blank rows, whose
// empty id fails the check below.
constexpr std::array<MoshikizuRow, 15> kMoshikizu{{
    {"勉強会", "模式図勉強会 第1回（2023年4月15日）", "mKaUyvBPs0j"},
    {"勉強会", "模式図勉強会 第2回（2023年6月17日）", "SO2Jkf08MMF"},
    {"勉強会", "模式図勉強会 第3回（2023年8月19日）", "1ulMMCw3XVy"},
    {"勉強会", "模式図勉強会 第4回（2023年10月21日）", "27dFanUrOSE"},
    {"勉強会", "模式図勉強会 第5回（2023年12月16日）", "62chn4xdeJg"},
    {"お金・会計編", "お金・会計編① 売上と粗利", "1Kza5KxxGWf"},
    {"お金・会計編", "お金・会計編② 経費を4つの箱に分ける", "vmaQtKnP_VS"},
    {"お金・会計編", "お金・会計編③ 利益と税金", "GVBrYSuIb9O"},
    {"お金・会計編", "お金・会計編④ 現預金と資金繰り", "ZiFZ3HLKv79"},
    {"お金・会計編", "お金・会計編⑤ 貸借対照表を図で読む", "7TPNbpjava1"},
    {"お金・会計編", "お金・会計編⑥ 月次決算の見方", "bMZwIMlvdp5"},
    {"戦略として読む", "模式図を戦略として読む① 商品の位置づけ", "gjTrD8Osj_L"},
    {"戦略として読む", "模式図を戦略として読む② 時間の使い方", "nZ5R-j_8U_m"},
    {"戦略として読む", "模式図を戦略として読む③ お客さんとの距離", "7aSz7NRSOtv"},
    {"戦略として読む", "模式図を戦略として読む④ 4つの面を同時に動かす", "75y4SXvE9rw"},
}};

// Shared by the "top" and "manabi" screens, which have the same help page.
constexpr std::string_view kHelpTop = "dhKMlRdZQ9Qs";

constexpr std::array<HelpPageRow, 10> kHelpPages{{
    {"top", kHelpTop},
    {"bunseki", "TXUuSnH6av1I"},
    {"kokyaku", "b8pp1xxXHU0B"},
    {"sanbo", "ScJXj675eVq3"},
    {"getsuji", "0XYqaNUDqN9N"},
    {"settings", "ifp28uwCDyde"},
    {"jisha", "sokF5NSAllsN"},
    {"manabi", kHelpTop},
    {"aikoza", "dV40J599dTCZ"},
    {"yobo", "WZYvRSZeyx4A"},
}};

// std::isalnum is not constexpr and depends on the locale, so the ASCII ranges are spelled out for
// use in the static_assert.
constexpr bool is_alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
// Lesson and help page ids are exactly 12 ASCII letters or digits, so a video id put in the wrong
// table fails on its length.
constexpr bool is_site_id(std::string_view id) {
    if (id.size() != 12) return false;
    for (char c : id)
        if (!is_alnum(c)) return false;
    return true;
}
// One character shorter than a site id, with two more characters allowed.
constexpr bool is_video_id(std::string_view id) {
    if (id.size() != 11) return false;
    for (char c : id)
        if (!is_alnum(c) && c != '-' && c != '_') return false;
    return true;
}
// Goes through all four tables and fails on the first malformed id. It proves the form only, not
// that an id leads to the intended material.
constexpr bool ids_well_formed() {
    for (const auto& r : kManabi)
        if (!r.lesson_id.empty() && !is_site_id(r.lesson_id)) return false;
    for (const auto& r : kManabiPages)
        if (r.lesson_id != VIDEO_MARKER && !is_site_id(r.lesson_id)) return false;
    for (const auto& r : kMoshikizu)
        if (!is_video_id(r.video_id)) return false;
    for (const auto& r : kHelpPages)
        if (!is_site_id(r.page_id)) return false;
    return true;
}
static_assert(ids_well_formed(), "ids of outside material keep their form and length");

}  // namespace

// The spans cover static constants, so callers may keep them for as long as the program runs.
std::span<const ManabiLinkRow> manabi_link_table() { return kManabi; }
std::span<const ManabiPageRow> manabi_page_table() { return kManabiPages; }
std::span<const MoshikizuRow> moshikizu_table() { return kMoshikizu; }
std::span<const HelpPageRow> help_page_table() { return kHelpPages; }

// Passes on whether a row has a lesson, but not the id, which stays available through
// manabi_link_table().
base::Json manabi_links() {
    base::JsonArray out;
    out.reserve(kManabi.size());
    for (const ManabiLinkRow& r : kManabi)
        out.push_back(base::to_json(ManabiLink{std::string(r.head), std::string(r.name),
                                                           !r.lesson_id.empty()}));
    return out;
}

// "yt" is true for the rows that hold VIDEO_MARKER; a row with a lesson id, such as the PPM one,
// gets "decided" true and "yt" false.
base::Json manabi_page_list() {
    base::JsonArray out;
    out.reserve(kManabiPages.size());
    for (const ManabiPageRow& r : kManabiPages)
        out.push_back(base::JsonObject{{"decided", !r.lesson_id.empty()},
                                          {"group", r.group},
                                          {"sub", r.sub},
                                          {"title", r.title},
                                          {"yt", r.lesson_id == VIDEO_MARKER}});
    return out;
}

base::Json moshikizu_list() {
    base::JsonArray out;
    out.reserve(kMoshikizu.size());
    for (const MoshikizuRow& r : kMoshikizu)
        out.push_back(base::JsonObject{{"group", r.group}, {"id", r.video_id}, {"title", r.title}});
    return out;
}

// Lists the screen names without their page ids, so "top" and "manabi" both appear although they
// share a page.
base::Json help_screens() {
    base::JsonArray out;
    out.reserve(kHelpPages.size());
    for (const HelpPageRow& r : kHelpPages) out.push_back(r.screen);
    return out;
}

}  // namespace shell

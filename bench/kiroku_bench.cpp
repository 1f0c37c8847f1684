// The records index on 10,000 Japanese Markdown notes (about 50 MB): a
// rebuild of the filled index against the least such a rebuild costs (a
// bare FTS5 trigram table holding the same notes emptied, every file read
// and its text inserted whole, in one transaction), and searches on the
// rebuilt index against the 10 ms a search may take. A second index holds
// 200 long notes cut into about twenty chunks each, where a search passes
// over many rows of each note before it has the wanted count of notes: a
// common word stands in nearly every chunk, and a word in the titles of
// three notes matches every chunk of each, fewer notes than are wanted, so
// that the whole ranking is read.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "knowledge/kiroku_index.hpp"
#include "knowledge/kiroku_search.hpp"
#include "knowledge/read_only_file.hpp"
#include "store/db.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kNotes = 10'000;
constexpr std::size_t kNoteBytes = 5'000;
constexpr int kLongNotes = 200;
constexpr std::size_t kLongNoteBytes = 100'000;
constexpr double kSearchTargetMs = 10.0;

// The vocabulary of a small business's working notes: a few thousand words
// (kanji compounds, katakana and ASCII names) drawn with a Zipf weight, so
// that the common ones stand in nearly every note and most in few. The
// searched words sit at fixed ranks: "請求書" (rank 600) and "Stripe" (800)
// in about one note in six, "見積書" (1,000) in about one in nine and "粗利"
// (1,500) in about one in thirteen. "設定" (rank 10) stands in nearly every
// chunk of a long note.
const char* const kCommon[] = {"今日", "作業", "確認", "対応", "お客さま", "メール", "資料", "会議", "予定", "修正",
                               "設定", "データ", "ツール", "サイト", "商品", "更新", "テスト", "売上", "記事", "動画"};
const char* const kKanji[] = {"計", "画", "書", "類", "契", "約", "顧", "客", "管", "理", "運", "用", "広", "告",
                              "集", "販", "促", "経", "費", "税", "務", "会", "社", "店", "舗", "在", "庫", "発",
                              "送", "品", "質", "価", "格", "新", "規", "継", "続", "解", "分", "析", "報", "告",
                              "講", "座", "研", "修", "採", "人", "材", "育", "成"};
const char* const kKatakana[] = {"アカウント", "ダッシュボード", "テンプレート", "ワークフロー", "フォーム",
                                 "キャンペーン", "レポート", "スライド", "サムネイル", "チェックリスト"};
const char* const kParticles[] = {"を", "の", "に", "で", "が", "は", "と", "から", "まで", "も"};
const char* const kEndings[] = {"した。", "する。", "しておく。", "を確認した。", "が必要。", "を進めた。"};

std::vector<std::string> vocabulary() {
    std::vector<std::string> words(std::begin(kCommon), std::end(kCommon));
    for (const char* a : kKanji)
        for (const char* b : kKanji)
            if (a != b) words.push_back(std::string(a) + b);
    for (const char* k : kKatakana)
        for (int i = 0; i < 20; ++i) words.push_back(std::string(k) + std::to_string(i));
    words.resize(3'000);
    words[600] = "請求書";
    words[800] = "Stripe";
    words[1'000] = "見積書";
    words[1'500] = "粗利";
    return words;
}

std::string make_note(std::mt19937& rng, int n, std::size_t note_bytes, std::string_view title_word) {
    static const std::vector<std::string> words = vocabulary();
    static std::discrete_distribution<std::size_t> word = [] {
        std::vector<double> weights;
        for (std::size_t i = 0; i < words.size(); ++i) weights.push_back(1.0 / static_cast<double>(i + 1));
        return std::discrete_distribution<std::size_t>(weights.begin(), weights.end());
    }();
    std::uniform_int_distribution<std::size_t> particle(0, std::size(kParticles) - 1), ending(0, std::size(kEndings) - 1);
    std::string text = "---\ntitle: 作業記録 " + std::to_string(n) + std::string(title_word) + "\ndate: 2025-0" + std::to_string(1 + n % 9) +
                       "-1" + std::to_string(n % 10) + "\n---\n# 作業記録\n";
    int sentence = 0;
    while (text.size() < note_bytes) {
        if (sentence % 12 == 0) text += "\n## " + words[word(rng)] + "について\n";
        for (int w = 0; w < 4; ++w) text += words[word(rng)] + kParticles[particle(rng)];
        text += kEndings[ending(rng)];
        if (++sentence % 3 == 0) text += '\n';
    }
    return text + "\n";
}

// A home folder with the notes under the "memory" source folder and the
// index rebuilt from them, made once.
struct Corpus {
    fs::path root;
    fs::path home;
    fs::path memory;
    std::string db_path;
    std::size_t bytes = 0;
    knowledge::KirokuReindexReport report;
    double first_build_ms = 0, floor_ms = 0;

    // Every `titled_every`-th note (none when 0) has "年次決算", a word of no
    // note's text, in its title.
    Corpus(int notes, std::size_t note_bytes, int titled_every) {
        std::string pattern = (fs::temp_directory_path() / "torvanel-kiroku-bench-XXXXXX").string();
        root = mkdtemp(pattern.data());
        home = root / "home";
        memory = home / "Drive" / "workspace" / ".claude" / "memory";
        std::mt19937 rng(20250301);
        for (int n = 0; n < notes; ++n) {
            fs::path dir = memory / ("2025-" + std::to_string(n % 12 + 1)) / std::to_string(n % 7);
            fs::create_directories(dir);
            const bool titled = titled_every > 0 && n % titled_every == 0;
            std::string text = make_note(rng, n, note_bytes, titled ? " 年次決算" : "");
            bytes += text.size();
            std::ofstream(dir / ("note-" + std::to_string(n) + ".md"), std::ios::binary) << text;
        }
        db_path = (root / "torvanel.db").string();
        auto db = store::open_torvanel_db(db_path);
        if (!db) std::abort();
        auto t0 = Clock::now();
        auto r = reindex(*db);
        first_build_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (!r) std::abort();
        report = *r;
    }
    // The rebuild reads the notes of the home folder the environment names.
    std::expected<knowledge::KirokuReindexReport, store::Error> reindex(const store::Db& db) const {
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("TORVANEL_NOTES_DRIVE", "Drive", 1);
        ::setenv("TORVANEL_NOTES_WORKSPACE", "workspace", 1);
        return knowledge::reindex_kiroku(db);
    }
    ~Corpus() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // Empty a bare trigram table that holds the notes, then read every note
    // and insert its text whole.
    double floor_rebuild() {
        std::vector<fs::path> files;
        for (const auto& e : fs::recursive_directory_iterator(memory))
            if (e.is_regular_file()) files.push_back(e.path());
        std::string path = (root / "floor.db").string();
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; CREATE VIRTUAL TABLE f USING fts5(title, body, tokenize='trigram');",
                     nullptr, nullptr, nullptr);
        auto fill = [&] {
            sqlite3_exec(db, "BEGIN; DELETE FROM f;", nullptr, nullptr, nullptr);
            sqlite3_stmt* insert = nullptr;
            sqlite3_prepare_v2(db, "INSERT INTO f (title, body) VALUES ('', ?1)", -1, &insert, nullptr);
            for (const auto& f : files) {
                auto text = knowledge::read_whole_file(f, knowledge::kMaxNoteBytes);
                if (!text) std::abort();
                sqlite3_bind_text(insert, 1, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
                sqlite3_step(insert);
                sqlite3_reset(insert);
            }
            sqlite3_finalize(insert);
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        };
        fill();
        auto t0 = Clock::now();
        fill();
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        sqlite3_close(db);
        return ms;
    }
};

Corpus& corpus() {
    static Corpus c(kNotes, kNoteBytes, 0);
    return c;
}

Corpus& long_notes() {
    static Corpus c(kLongNotes, kLongNoteBytes, 70);
    return c;
}

void BM_Reindex(benchmark::State& state) {
    Corpus& c = corpus();
    if (c.floor_ms == 0) c.floor_ms = c.floor_rebuild();
    for (auto _ : state) {
        auto db = store::open_torvanel_db(c.db_path);
        auto t0 = Clock::now();
        auto r = c.reindex(*db);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
        if (!r) state.SkipWithError("rebuild failed");
    }
    state.counters["notes"] = static_cast<double>(c.report.doc_count);
    state.counters["chunks"] = static_cast<double>(c.report.chunk_count);
    state.counters["MB"] = static_cast<double>(c.bytes) / 1e6;
}
BENCHMARK(BM_Reindex)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

void search(benchmark::State& state, const char* question, const Corpus& notes = corpus()) {
    auto db = store::open_torvanel_db(notes.db_path);
    std::size_t hits = 0;
    for (auto _ : state) {
        auto r = knowledge::search_kiroku(*db, question, 5);
        if (!r) state.SkipWithError("search failed");
        hits = r ? r->size() : 0;
    }
    state.counters["hits"] = static_cast<double>(hits);
}

void BM_SearchThreeCharacterTerm(benchmark::State& state) { search(state, "見積書"); }
void BM_SearchTwoCharacterTerm(benchmark::State& state) { search(state, "粗利"); }
void BM_SearchMixedQuery(benchmark::State& state) { search(state, "Stripe の請求書を確認"); }
// The ranked query at its worst: a long term that every note holds is scored in all of them.
void BM_SearchThreeCharacterTermInEveryNote(benchmark::State& state) { search(state, "作業記録"); }
// The substring scan at its worst: a short term that no note holds reads every chunk.
void BM_SearchTwoCharacterTermFoundNowhere(benchmark::State& state) { search(state, "鰻丼"); }
// Where the time of the search above goes: the phrase matched in every
// chunk without ranking, and the ranking query alone, as the search runs it.
void run_rowids(benchmark::State& state, const char* sql) {
    auto db = store::open_torvanel_db(corpus().db_path);
    std::size_t rows = 0;
    for (auto _ : state) {
        auto stmt = store::Stmt::prepare(*db, sql);
        if (!stmt || !stmt->bind_all({std::string("\"作業記録\"")})) state.SkipWithError("prepare failed");
        rows = 0;
        while (stmt) {
            auto more = stmt->next_row();
            if (!more || !*more) break;
            ++rows;
        }
    }
    state.counters["rows"] = static_cast<double>(rows);
}
void BM_PartMatchEveryNoteUnranked(benchmark::State& state) {
    run_rowids(state, "SELECT rowid FROM kiroku_fts WHERE kiroku_fts MATCH ?1");
}
void BM_PartRankEveryNote(benchmark::State& state) {
    run_rowids(state, "SELECT rowid FROM kiroku_fts WHERE kiroku_fts MATCH ?1 ORDER BY bm25(kiroku_fts, 2.0, 1.0), rowid "
                      "LIMIT 20 OFFSET 0");
}
// Notes of many chunks: the ranked query over the chunks of the three notes
// with the word in their title, read to its end for want of five notes,
// and the substring scan, the word in nearly every chunk, read until five
// notes are found.
void BM_SearchThreeCharacterTermInNotesOfManyChunks(benchmark::State& state) {
    search(state, "年次決算", long_notes());
}
void BM_SearchTwoCharacterTermInNotesOfManyChunks(benchmark::State& state) { search(state, "設定", long_notes()); }
BENCHMARK(BM_PartMatchEveryNoteUnranked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PartRankEveryNote)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchThreeCharacterTerm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchTwoCharacterTerm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchMixedQuery)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchThreeCharacterTermInEveryNote)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchTwoCharacterTermFoundNowhere)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchThreeCharacterTermInNotesOfManyChunks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchTwoCharacterTermInNotesOfManyChunks)->Unit(benchmark::kMillisecond);

class FigureReporter : public benchmark::ConsoleReporter {
public:
    FigureReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            const std::string& name = run.run_name.function_name;
            double ms = run.GetAdjustedRealTime();  // in the benchmark's unit, milliseconds
            if (name == "BM_Reindex")
                reindex_.push_back(ms);
            else if (name.starts_with("BM_Search"))
                searches_[name] = ms;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        Corpus& c = corpus();
        std::printf("first build of the index: %.0f ms for %llu notes (%llu chunks, %.1f MB)\n", c.first_build_ms,
                    static_cast<unsigned long long>(c.report.doc_count),
                    static_cast<unsigned long long>(c.report.chunk_count), static_cast<double>(c.bytes) / 1e6);
        const Corpus& l = long_notes();
        std::printf("notes of many chunks: %llu notes in %llu chunks (%.1f MB)\n",
                    static_cast<unsigned long long>(l.report.doc_count),
                    static_cast<unsigned long long>(l.report.chunk_count), static_cast<double>(l.bytes) / 1e6);
        if (!reindex_.empty())
            std::printf("kiroku_reindex of the filled index %.0f ms, floor %.0f ms, ratio %.2f\n", reindex_.back(),
                        c.floor_ms, reindex_.back() / c.floor_ms);
        for (const auto& [name, ms] : searches_)
            std::printf("%s %.2f ms, target %.0f ms, ratio %.2f\n", name.c_str(), ms, kSearchTargetMs,
                        ms / kSearchTargetMs);
    }

private:
    std::vector<double> reindex_;
    std::map<std::string, double> searches_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    corpus();
    long_notes();
    FigureReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

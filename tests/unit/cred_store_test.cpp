/*
 * Exercises an encrypted credential store from the outside: the JSON text of its entries, the
 * AES-256-GCM values, the key derivation, file modes, error texts and concurrent use. The
 * CredStore fixture points the store at a fresh temporary folder and sets USER, and the tests then
 * go through the store's free functions, which work on the path last given to init_cred_path.
 * Broken states are planted below the encryption, either as raw bytes with spit or as chosen
 * entries with write_cred_file, and read back as message texts. Helpers at the top recompute key,
 * Base64 and ciphertext with OpenSSL directly, so that the store isn't checked against itself.
 */
#include <gtest/gtest.h>

#include <memory>
#include <openssl/evp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "temp_folder.hpp"
#include "store/cred_store.hpp"
#include "store/enc_entry.hpp"
#include "store/error.hpp"
#include "test_env.hpp"

using namespace base;
using namespace store;
using store::EncEntries;
using store::EncEntry;

namespace fs = std::filesystem;

namespace {

using test_support::EnvVar;
using test_support::slurp;
using test_support::spit;

// The tests compare whole messages with these texts, so a change of wording in the store has to be
// made here too.
const char* const kUninit = "鍵ファイルエラー: cred path が未初期化（init_cred_path 未呼び出し）";
const char* const kDecrypt = "暗号化エラー: decrypt: authentication failed";

// The mask keeps the permission bits together with setuid, setgid and sticky, and drops the file
// type. A stray special bit therefore also fails a comparison with 0700 or 0600.
unsigned mode_of(const fs::path& p) {
    struct stat st{};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

std::string b64(const std::string& bytes) {
    // Base64 gives 4 characters for every 3 bytes begun, and EVP_EncodeBlock adds a terminating
    // NUL that needs the extra byte. 12 bytes take 4 * (14 / 3) + 1 = 17 places; the returned
    // length is 16, and the resize below cuts the NUL off.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string sha256(const std::string& text) {
    // A SHA-256 digest has 32 bytes, which is also the key length AES-256 takes, so expected_key
    // can hand the result straight to seal_by_hand.
    std::string out(32, '\0');
    unsigned int len = 0;
    EVP_Digest(text.data(), text.size(), reinterpret_cast<unsigned char*>(out.data()), &len, EVP_sha256(), nullptr);
    return out;
}

std::string host_name() {
    // The buffer is zeroed and gethostname is given one byte less than its size, so the text ends
    // in a NUL even if the name had to be cut.
    char buf[256] = {};
    ::gethostname(buf, sizeof buf - 1);
    return buf;
}

// The key computed here from its definition, not through the store.
std::string expected_key(const std::string& user) {
    // The order salt, host, "|", user is part of the stored format: another order or separator
    // gives another key, and entries already written would no longer decrypt.
    return sha256(std::string(store::kCredKeySalt) + host_name() + "|" + user);
}

// An entry made with OpenSSL directly: ciphertext followed by the 16-byte tag.
EncEntry seal_by_hand(const std::string& key, const std::string& nonce, const std::string& plain) {
    // The key must be 32 bytes and the nonce 12, the default GCM length, because only pointers are
    // passed and OpenSSL reads those amounts without seeing the strings' sizes.
    auto* ctx = EVP_CIPHER_CTX_new();
    auto u = [](const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); };
    // GCM doesn't pad, so the ciphertext is as long as the plaintext; the other 16 bytes are for
    // the tag.
    std::string out(plain.size() + 16, '\0');
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    int len = 0, tail = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, u(key), u(nonce));
    EVP_EncryptUpdate(ctx, o, &len, u(plain), static_cast<int>(plain.size()));
    EVP_EncryptFinal_ex(ctx, o + len, &tail);
    // The tag exists only after EncryptFinal, so this call has to come last. It is written right
    // behind the ciphertext, at offset len + tail.
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, 16, o + len + tail);
    EVP_CIPHER_CTX_free(ctx);
    return {b64(nonce), b64(out)};
}

// While it lives, no file of this process grows: a write fails with EFBIG
// (the signal that would end the process is ignored meanwhile).
class NoFileGrowth {
public:
    NoFileGrowth() {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        // The signal is ignored before the limit drops, so no write can meet the new limit while
        // SIGXFSZ still ends the process.
        old_signal_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit none = old_;
        // Only the soft limit goes to zero. The hard limit keeps its value, since an ordinary
        // process may raise its soft limit again up to the hard one but can't raise a lowered hard
        // limit.
        none.rlim_cur = 0;
        ::setrlimit(RLIMIT_FSIZE, &none);
    }
    ~NoFileGrowth() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        // This comes after the limit is back, the reverse of the constructor's order, so the old
        // signal handling never applies while growth is still forbidden.
        std::signal(SIGXFSZ, old_signal_);
    }
    // A copy would put limit and signal back a second time, and the first of the two to go would
    // end the guard early.
    NoFileGrowth(const NoFileGrowth&) = delete;
    NoFileGrowth& operator=(const NoFileGrowth&) = delete;

private:
    rlimit old_{};
    void (*old_signal_)(int) = nullptr;
};

// Gives each test its own folder and store path. Tests that only handle the text form use plain
// TEST instead, since they need neither path nor user.
class CredStore : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::make_unique<test_support::TempFolder>("cred_store_test");
        root_ = folder_->path();
        // The folder "conf" is deliberately not made here: the first write has to create it, and a
        // read must leave it absent.
        file_ = root_ / "conf" / "credentials.json";
        store::init_cred_path(file_);
    }
    void TearDown() override {
        // The slot is emptied before the folder goes, so the store doesn't keep a path into a
        // removed folder.
        store::clear_cred_path();
        folder_.reset();  // removed also where a test took its permissions away
    }
    // Reads the raw entries, still encrypted. A failed read is recorded as a test failure and
    // gives an empty map, so a following at() throws rather than working on a missing value.
    EncEntries entries() {
        auto e = store::read_cred_file();
        EXPECT_TRUE(e.has_value()) << (e ? "" : store::message(e.error()));
        return e ? *e : EncEntries{};
    }
    // The names in the store's folder.
    std::set<std::string> beside_the_store() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(file_.parent_path())) names.insert(e.path().filename().string());
        return names;
    }
    // Turns an unexpected success into a text that no store error has, so comparing with the
    // wanted message fails with a readable result. An absent key counts as success too.
    std::string get_error(const std::string& key) {
        auto r = store::cred_get(key);
        return r ? std::string("(no error)") : store::message(r.error());
    }

    // As a member it is set before SetUp runs. The encryption key depends on USER, so a fixed name
    // makes it predictable, and tests that change it do so through this object.
    EnvVar user_{"USER", "cred-tester"};
    // Held by pointer so that TearDown decides when the folder is removed, after the path slot has
    // been emptied.
    std::unique_ptr<test_support::TempFolder> folder_;
    fs::path root_;
    fs::path file_;
};

// ---- the file's written form and its reader -----------------------------------

TEST(CredEntryFile, WritesTheIndentedFormInKeyOrder) {
    EXPECT_EQ(store::write_enc_entries({}), "{}");
    // The keys are given out of order and compared bytewise on output: "Z" (0x5a) comes before the
    // lower-case names, and "auth.name" before "autostart_initialized" because 'h' is less than
    // 'o'. The quote inside one ct checks the escaping.
    EncEntries map{{"mf_access_expires_at", {"n3", "c3"}},
                   {"autostart_initialized", {"n2", "c2"}},
                   {"auth.name", {"n1", "c\"1"}},
                   {"Z", {"n0", "c0"}}};
    EXPECT_EQ(store::write_enc_entries(map),
              "{\n"
              "  \"Z\": {\n"
              "    \"nonce\": \"n0\",\n"
              "    \"ct\": \"c0\"\n"
              "  },\n"
              "  \"auth.name\": {\n"
              "    \"nonce\": \"n1\",\n"
              "    \"ct\": \"c\\\"1\"\n"
              "  },\n"
              "  \"autostart_initialized\": {\n"
              "    \"nonce\": \"n2\",\n"
              "    \"ct\": \"c2\"\n"
              "  },\n"
              "  \"mf_access_expires_at\": {\n"
              "    \"nonce\": \"n3\",\n"
              "    \"ct\": \"c3\"\n"
              "  }\n"
              "}");
    EXPECT_EQ(store::parse_enc_entries(store::write_enc_entries(map)), map);
}

TEST(CredEntryFile, ReadsEntriesLeniently) {
    struct Case {
        const char* text;
        EncEntries want;
    };
    // The expected entries are written as nonce, then ct, whatever the order in the text. The
    // first case holds blanks around an empty object, and the last one checks that a JSON escape
    // in a key is decoded and that empty fields are accepted.
    const Case cases[] = {
        {" {} \r\n\t", {}},
        {R"({"k":{"ct":"c","nonce":"n"}})", {{"k", {"n", "c"}}}},
        // Extra members of an entry are skipped, however nested.
        {R"({"k":{"nonce":"n","x":{"y":[1,{"z":null}]},"ct":"c"}})", {{"k", {"n", "c"}}}},
        // A key given twice keeps its later entry.
        {R"({"k":{"nonce":"a","ct":"b"},"k":{"nonce":"n","ct":"c"}})", {{"k", {"n", "c"}}}},
        {R"({"\u00e9":{"nonce":"","ct":""}})", {{"é", {"", ""}}}},
    };
    for (const auto& c : cases) {
        auto got = store::parse_enc_entries(c.text);
        ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error();
        EXPECT_EQ(*got, c.want) << c.text;
    }
}

TEST(CredEntryFile, RejectsMalformedTextWithItsPlace) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Lines and columns count from 1. A value of the wrong type is reported at its last character:
    // in {"k":{"nonce":5 the digit is character 15. A missing field is reported at the entry's
    // closing brace. A field repeated inside an entry is an error, although a repeated entry key
    // is accepted.
    const Case cases[] = {
        {"[]", "invalid type: sequence, expected a map at line 1 column 2"},
        {R"("x")", "invalid type: string \"x\", expected a map at line 1 column 3"},
        {R"({"k": []})", "invalid type: sequence, expected struct EncEntry at line 1 column 8"},
        {R"({"k":"s"})", "invalid type: string \"s\", expected struct EncEntry at line 1 column 8"},
        {R"({"k":{"nonce":"n"}})", "missing field `ct` at line 1 column 18"},
        {R"({"k":{"ct":"c"}})", "missing field `nonce` at line 1 column 15"},
        {R"({"k":{"nonce":"a","nonce":"b","ct":"c"}})", "duplicate field `nonce` at line 1 column 26"},
        {R"({"k":{"nonce":5,"ct":"c"}})", "invalid type: integer `5`, expected a string at line 1 column 15"},
        {R"({"k":{"nonce":"n","ct":null}})", "invalid type: null, expected a string at line 1 column 27"},
        {"{} x", "trailing characters at line 1 column 4"},
        {"{}\n{}", "trailing characters at line 2 column 1"},
        {R"({"k":{"nonce":"a","ct":"b"},})", "trailing comma at line 1 column 29"},
        {R"({"k":{"nonce":"a","ct":"b"})", "EOF while parsing an object at line 1 column 27"},
        {R"({"k" {}})", "expected `:` at line 1 column 6"},
        {"{k:1}", "key must be a string at line 1 column 2"},
    };
    for (const auto& c : cases) {
        auto got = store::parse_enc_entries(c.text);
        ASSERT_FALSE(got.has_value()) << c.text;
        EXPECT_EQ(got.error(), c.error) << c.text;
    }
}

// ---- values ---------------------------------------------------------------------

TEST_F(CredStore, ValuesRoundTrip) {
    // The empty string must come back as a present value, not as an absent one. The length 3 is
    // given explicitly because a plain literal would stop at the NUL byte.
    const std::vector<std::string> values = {"", "sk_live_abc", "利用者の名前", std::string(10000, 'x'),
                                             std::string("a\0b", 3)};
    // All values are stored before the first is read, so a save that dropped earlier keys would
    // show up in the second loop.
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::string key = "key" + std::to_string(i);
        ASSERT_TRUE(store::cred_set(key, values[i]).has_value()) << i;
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        auto got = store::cred_get("key" + std::to_string(i));
        ASSERT_TRUE(got.has_value()) << store::message(got.error());
        // The result has two layers: the outer one says whether the read worked, the inner
        // optional whether the key exists. Comparing with a filled optional checks both presence
        // and text.
        EXPECT_EQ(*got, std::optional<std::string>(values[i])) << i;
    }
    // Replacing a value.
    ASSERT_TRUE(store::cred_set("key1", "sk_live_new").has_value());
    EXPECT_EQ(*store::cred_get("key1"), std::optional<std::string>("sk_live_new"));
}

TEST_F(CredStore, GetWithoutFileIsNoneAndCreatesNothing) {
    auto got = store::cred_get("mf_access_token");
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, std::nullopt);
    // Reading must have no side effects: not even the folder is made.
    EXPECT_FALSE(fs::exists(file_.parent_path()));
    ASSERT_TRUE(store::cred_set("a", "1").has_value());
    // Now the file exists but lacks the key, which must give the same answer as no file at all.
    EXPECT_EQ(*store::cred_get("b"), std::nullopt);
}

TEST_F(CredStore, EveryWriteDrawsAFreshNonceAndTheFileNeverHoldsThePlaintext) {
    const std::string secret = "super-secret-refresh-token-9f8e7d";
    // The same key and text are saved twice, so whatever differs between the two entries comes
    // from the encryption alone.
    ASSERT_TRUE(store::cred_set("mf_refresh_token", secret).has_value());
    EncEntry first = entries().at("mf_refresh_token");
    std::string bytes1 = slurp(file_);
    ASSERT_TRUE(store::cred_set("mf_refresh_token", secret).has_value());
    EncEntry second = entries().at("mf_refresh_token");
    std::string bytes2 = slurp(file_);

    EXPECT_NE(first.nonce, second.nonce);
    EXPECT_NE(first.ct, second.ct);
    EXPECT_EQ(first.nonce.size(), 16u);                    // 12 bytes
    // The secret has 33 bytes, and with the 16-byte tag that makes 49, or 68 Base64 characters.
    // The filler text doesn't matter, only its length.
    EXPECT_EQ(first.ct.size(), b64(std::string(secret.size() + 16, 'x')).size());  // ciphertext and tag
    for (const auto& bytes : {bytes1, bytes2}) {
        EXPECT_EQ(bytes.find(secret), std::string::npos);
        // Key names stand in the file in clear text, so this search works only because
        // "mf_refresh_token" doesn't contain the word itself.
        EXPECT_EQ(bytes.find("secret"), std::string::npos);
        // The 33 bytes divide by 3 and so encode without padding. A value that was merely
        // Base64-encoded would show up here even if more bytes followed it.
        EXPECT_EQ(bytes.find(b64(secret)), std::string::npos);
        EXPECT_EQ(bytes.front(), '{');
        EXPECT_EQ(bytes.back(), '}');  // no final line break
    }
    // The file must be exactly what the writer makes of its own entries, with nothing added around
    // it.
    EXPECT_EQ(bytes2, store::write_enc_entries(entries()));
    EXPECT_EQ(*store::cred_get("mf_refresh_token"), std::optional<std::string>(secret));
}

TEST_F(CredStore, SetKeepsOtherEntriesByteForByte) {
    ASSERT_TRUE(store::cred_set("auth.name", "山田").has_value());
    ASSERT_TRUE(store::cred_set("utage_api_key", "u-1").has_value());
    // Encrypting this value again would draw a new nonce, so an unchanged entry proves that later
    // saves carried it over without touching it.
    EncEntry kept = entries().at("auth.name");
    ASSERT_TRUE(store::cred_set("utage_api_key", "u-2").has_value());
    ASSERT_TRUE(store::cred_set("stripe_secret_key", "rk_1").has_value());
    EXPECT_EQ(entries().at("auth.name"), kept);
    EXPECT_EQ(entries().size(), 3u);
}

// ---- broken entries ---------------------------------------------------------------

TEST_F(CredStore, TamperedEntriesFailAtTheRightStage) {
    ASSERT_TRUE(store::cred_set("a", "value-a").has_value());
    ASSERT_TRUE(store::cred_set("b", "value-b").has_value());
    const EncEntry a = entries().at("a");
    const EncEntry b = entries().at("b");
    // The new first character is still in the Base64 alphabet, so the text decodes and the failure
    // comes from the authentication, not from the decoder.
    auto flip_first = [](std::string s) {
        s[0] = s[0] == 'A' ? 'B' : 'A';
        return s;
    };
    // These are well-formed Base64 of the wrong number of bytes, so decoding succeeds and it is
    // the length check that refuses them.
    const std::string n11 = b64(std::string(11, '\x01'));
    const std::string n13 = b64(std::string(13, '\x01'));
    struct Case {
        EncEntry entry;
        std::string error;
    };
    // The groups follow the stages: authentication, nonce length, Base64 form. "AAAA" decodes to 3
    // bytes, too few for a 16-byte tag. In "AAB=" three characters carry 18 bits for 2 bytes, so
    // the last two bits must be zero, but 'B' is 000001; that is the trailing-bits error at offset
    // 14. Before "==" four bits must be zero, so the same letter fails at offset 21. The URL-safe
    // characters '-' and '_' are refused as well.
    const std::vector<Case> cases = {
        {{a.nonce, flip_first(a.ct)}, kDecrypt},
        {{flip_first(a.nonce), a.ct}, kDecrypt},
        {{b.nonce, a.ct}, kDecrypt},                               // another entry's nonce
        {{a.nonce, b.ct}, kDecrypt},                               // another entry's ciphertext
        {{a.nonce, a.ct.substr(0, a.ct.size() - 4)}, kDecrypt},    // cut, still Base64
        {{a.nonce, "AAAA"}, kDecrypt},                             // shorter than the tag
        {{a.nonce, ""}, kDecrypt},
        {{n11, a.ct}, "暗号化エラー: nonce length 11"},
        {{n13, a.ct}, "暗号化エラー: nonce length 13"},
        {{"", a.ct}, "暗号化エラー: nonce length 0"},
        {{a.nonce.substr(0, 15), a.ct}, "暗号化エラー: b64 nonce: invalid length 15"},
        {{"AAAAAAAAAAAAAAA", a.ct}, "暗号化エラー: b64 nonce: invalid length 15"},  // pad left out
        {{"AAAAAAAA AAAAAAA", a.ct}, "暗号化エラー: b64 nonce: invalid character 0x20 at offset 8"},
        {{"AAAAAAAAAAAAAAA\n", a.ct}, "暗号化エラー: b64 nonce: invalid character 0x0a at offset 15"},
        {{"AAAAAAAAAAAAAA-_", a.ct}, "暗号化エラー: b64 nonce: invalid character 0x2d at offset 14"},
        {{"AAAAAAAAAAAA====", a.ct}, "暗号化エラー: b64 nonce: invalid padding at offset 12"},
        {{"AAAAAAA=AAAAAAAA", a.ct}, "暗号化エラー: b64 nonce: invalid padding at offset 7"},
        {{"AAAAAAAAAAAAAAB=", a.ct}, "暗号化エラー: b64 nonce: trailing bits set at offset 14"},
        {{a.nonce, "AAAAAAAAAAAAAAAAAAAAAB=="}, "暗号化エラー: b64 ct: trailing bits set at offset 21"},
        {{a.nonce, a.ct + "="}, "暗号化エラー: b64 ct: invalid length " + std::to_string(a.ct.size() + 1)},
    };
    for (const auto& c : cases) {
        // write_cred_file stores entries as given, without encrypting, which is how a broken one
        // gets in beside the intact "b".
        ASSERT_TRUE(store::write_cred_file({{"a", c.entry}, {"b", b}}).has_value());
        EXPECT_EQ(get_error("a"), c.error) << c.entry.nonce << " / " << c.entry.ct;
        // Only the broken key fails; the others still read and write.
        EXPECT_EQ(*store::cred_get("b"), std::optional<std::string>("value-b"));
    }
    ASSERT_TRUE(store::cred_set("c", "value-c").has_value());
    // The last broken entry of the loop is still in the file. Saving "c" must carry it along
    // unchanged rather than drop it or fail on it.
    EXPECT_EQ(entries().at("a"), cases.back().entry);
    // Saving over a broken entry works, so a damaged value can be replaced without deleting it
    // first.
    ASSERT_TRUE(store::cred_set("a", "fixed").has_value());
    EXPECT_EQ(*store::cred_get("a"), std::optional<std::string>("fixed"));
}

// A snapshot reads the file once and then answers for many keys. Errors are reported per key by
// get, while a file that can't be read or parsed fails the snapshot as a whole.
TEST_F(CredStore, OneSnapshotAnswersEachKeyAsItsOwnReadWould) {
    ASSERT_TRUE(store::cred_set("good", "value-good").has_value());
    ASSERT_TRUE(store::cred_set("later", "value-later").has_value());
    const EncEntry good = entries().at("good");
    const EncEntry later = entries().at("later");
    struct Case {
        const char* name;
        EncEntry broken;
        const char* error;
    };
    const Case cases[] = {
        {"changed ciphertext", {good.nonce, later.ct}, kDecrypt},
        {"short nonce", {b64(std::string(11, '\x01')), good.ct}, "暗号化エラー: nonce length 11"},
        {"nonce not Base64", {"AAAAAAAA AAAAAAA", good.ct}, "暗号化エラー: b64 nonce: invalid character 0x20 at offset 8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // "broken" sorts between the two good entries.
        ASSERT_TRUE(store::write_cred_file({{"good", good}, {"broken", c.broken}, {"later", later}}).has_value());
        auto snapshot = store::read_cred_snapshot();
        ASSERT_TRUE(snapshot.has_value()) << store::message(snapshot.error());
        auto broken = snapshot->get("broken");
        ASSERT_FALSE(broken.has_value());
        EXPECT_EQ(store::message(broken.error()), c.error);
        // A failed entry leaves the others readable, asked before or after it.
        EXPECT_EQ(*snapshot->get("good"), std::optional<std::string>("value-good"));
        EXPECT_EQ(*snapshot->get("later"), std::optional<std::string>("value-later"));
        EXPECT_EQ(*snapshot->get("absent"), std::nullopt);
        EXPECT_EQ(*snapshot->get("good"), std::optional<std::string>("value-good"));
    }
    {
        // The entry "good" is intact, but under another user the derived key differs and
        // authentication fails. An absent key still answers with nothing, since there is no entry
        // to decrypt.
        EnvVar other("USER", "someone-else");
        auto snapshot = store::read_cred_snapshot();
        ASSERT_TRUE(snapshot.has_value());
        EXPECT_EQ(store::message(snapshot->get("good").error()), kDecrypt);
        EXPECT_EQ(*snapshot->get("absent"), std::nullopt);
    }
    spit(file_, "[]");
    auto unreadable = store::read_cred_snapshot();
    ASSERT_FALSE(unreadable.has_value());
    // rfind with position 0 matches only at the very start, so this tests a prefix. The parser's
    // own wording after it is covered by the tests of the text form.
    EXPECT_EQ(store::message(unreadable.error()).rfind("鍵ファイルエラー: parse " + file_.string() + ": ", 0), 0u);
}

TEST_F(CredStore, ValuesSetTogetherAreReadTogether) {
    // One thread stores three values of one generation at a time; another
    // reads all three from one snapshot. Each reading must find one
    // generation: no write can land between the keys, on either side.
    std::atomic<int> written{0};
    // Atomic because the reading thread sets it while the writer polls it before each round.
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int n = 1; !done; ++n) {
            std::string v = std::to_string(n);
            const store::CredValue values[] = {{"t.access", v}, {"t.refresh", v}, {"t.expiry", v}};
            // Holds the last generation whose save succeeded, so the reading loop counts real
            // writes and not attempts.
            if (store::cred_set_many(values).has_value()) written = n;
        }
    });
    int torn = 0, readings = 0;
    std::set<std::string> generations;
    // Until the readings have met the writer at work, however the two threads
    // are scheduled on a loaded machine (a bound keeps a stuck writer from
    // holding the test for good).
    while ((written < 40 || readings < 200 || generations.size() < 2) && written < 1000000) {
        auto snapshot = store::read_cred_snapshot();
        ASSERT_TRUE(snapshot.has_value()) << store::message(snapshot.error());
        auto access = snapshot->get("t.access"), refresh = snapshot->get("t.refresh"), expiry = snapshot->get("t.expiry");
        ASSERT_TRUE(access && refresh && expiry);
        // Before the first save all three are empty optionals, which compare equal and so don't
        // count as torn. A file holding only some of the keys would count.
        if (*access != *refresh || *access != *expiry) ++torn;
        if (*access) generations.insert(**access);
        ++readings;
    }
    // The flag must be set before the join, as the writer's loop has no other end.
    done = true;
    writer.join();
    EXPECT_EQ(torn, 0);
    // Without at least two generations seen, zero torn readings would prove nothing, because the
    // reader might never have met a change.
    EXPECT_GT(generations.size(), 1u);
}

TEST_F(CredStore, SetManyStoresEveryValueAndKeepsTheRest) {
    // C++ has no arrays of length zero, so an empty span is taken over an array of one element
    // that must not be stored.
    const store::CredValue none[] = {{"unused", "x"}};
    ASSERT_TRUE(store::cred_set_many(std::span(none, 0)).has_value());
    EXPECT_FALSE(fs::exists(file_));  // nothing to store: nothing read or written

    ASSERT_TRUE(store::cred_set("kept", "k").has_value());
    const EncEntry kept = entries().at("kept");
    // Three values but two different keys: "x" ends as "3", and together with "kept" the store
    // holds three entries.
    const store::CredValue values[] = {{"x", "1"}, {"y", "2"}, {"x", "3"}};
    ASSERT_TRUE(store::cred_set_many(values).has_value());
    EXPECT_EQ(*store::cred_get("x"), std::optional<std::string>("3"));  // the later of a key given twice
    EXPECT_EQ(*store::cred_get("y"), std::optional<std::string>("2"));
    EXPECT_EQ(entries().at("kept"), kept);
    EXPECT_EQ(entries().size(), 3u);
    // One save of several values must still draw a nonce for each, because GCM loses its
    // protection when a nonce is used twice under one key.
    EXPECT_NE(entries().at("x").nonce, entries().at("y").nonce);

    // A file that can't be parsed must stop the save. Treating it as empty would overwrite entries
    // that might still be recovered.
    spit(file_, "{ broken");
    auto refused = store::cred_set_many(values);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, store::Error::Kind::KeyFile);
    EXPECT_EQ(slurp(file_), "{ broken");
}

TEST_F(CredStore, KeyIsTheDigestOfSaltHostAndUser) {
    // The salt goes into every derived key, so an accidental edit would make existing entries
    // unreadable. Its length and alphabet are pinned here.
    EXPECT_EQ(store::kCredKeySalt.size(), 45u);
    for (char c : store::kCredKeySalt) EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') << c;

    struct Case {
        const char* user;
        const char* username;
        const char* taken;
    };
    // USER wins whenever it is set to valid UTF-8, even if empty; then USERNAME is taken, and last
    // the fixed text "unknown-user". A null pointer stands for a variable that isn't set.
    const Case cases[] = {
        {"alice", "bob", "alice"},
        {"", "bob", ""},  // an empty USER is still set
        {nullptr, "bob", "bob"},
        {"\xff\xfe", "bob", "bob"},  // not UTF-8: as if unset
        {nullptr, nullptr, "unknown-user"},
        {"田中", nullptr, "田中"},
    };
    for (const auto& c : cases) {
        user_.set(c.user);
        EnvVar username("USERNAME", c.username);
        EXPECT_EQ(store::cred_user_name(), c.taken);
        auto key = store::derive_cred_key();
        ASSERT_TRUE(key.has_value());
        // The expected key comes from this file's own SHA-256 of salt, host and user, so a change
        // of the derivation can't pass unnoticed.
        EXPECT_EQ(std::string(key->begin(), key->end()), expected_key(c.taken)) << c.taken;
    }
    EXPECT_EQ(store::cred_host_name(), host_name());
}

TEST_F(CredStore, EntriesMadeOutsideTheStoreAreRead) {
    // Exactly 12 characters, the nonce length that both the store and seal_by_hand work with.
    const std::string nonce = "0123456789ab";
    const std::string key = expected_key("cred-tester");
    // All four entries authenticate, so the bad ones fail only at the UTF-8 check after
    // decryption. 0xff can't occur in UTF-8; e3 81 is a three-byte sequence cut short; ed a0 80
    // would encode a surrogate. The literal is split after \xff because the letters c and d would
    // otherwise be read as more hex digits.
    ASSERT_TRUE(store::write_cred_file({{"ok", seal_by_hand(key, nonce, "こんにちは")},
                                 {"bad1", seal_by_hand(key, nonce, "ab\xff" "cd")},
                                 {"bad2", seal_by_hand(key, nonce, "ab\xe3\x81")},
                                 {"bad3", seal_by_hand(key, nonce, "\xed\xa0\x80")}})
                    .has_value());
    EXPECT_EQ(*store::cred_get("ok"), std::optional<std::string>("こんにちは"));
    EXPECT_EQ(get_error("bad1"), "暗号化エラー: utf8: invalid UTF-8 sequence of 1 byte at byte 2");
    EXPECT_EQ(get_error("bad2"), "暗号化エラー: utf8: incomplete UTF-8 sequence at byte 2");
    EXPECT_EQ(get_error("bad3"), "暗号化エラー: utf8: invalid UTF-8 sequence of 1 byte at byte 0");
}

TEST_F(CredStore, EntriesAreBoundToTheUser) {
    ASSERT_TRUE(store::cred_set("mf_client_secret", "s-1").has_value());
    user_.set("someone-else");
    EXPECT_EQ(get_error("mf_client_secret"), kDecrypt);
    // Another user can save into the same file: the entry they can't decrypt is carried along, as
    // the last read under the first name shows.
    ASSERT_TRUE(store::cred_set("mf_client_id", "id-2").has_value());
    EXPECT_EQ(*store::cred_get("mf_client_id"), std::optional<std::string>("id-2"));
    EXPECT_EQ(get_error("mf_client_secret"), kDecrypt);
    user_.set("cred-tester");
    EXPECT_EQ(*store::cred_get("mf_client_secret"), std::optional<std::string>("s-1"));
}

// ---- the file ---------------------------------------------------------------------

TEST_F(CredStore, EmptyOrBlankFilesAreAnEmptyStore) {
    fs::create_directories(file_.parent_path());
    // The third text holds an ideographic space and a no-break space. JSON doesn't count these as
    // white space, so the blank check has to know them itself.
    for (const char* text : {"", " \n\t\r ", "\u3000\u00a0\n"}) {
        spit(file_, text);
        EXPECT_TRUE(entries().empty()) << text;
        EXPECT_EQ(*store::cred_get("k"), std::nullopt);
    }
    ASSERT_TRUE(store::cred_set("k", "v").has_value());
    EXPECT_EQ(entries().size(), 1u);
}

TEST_F(CredStore, MalformedFilesFailEveryOperationAndStayUntouched) {
    fs::create_directories(file_.parent_path());
    const std::string p = file_.string();
    struct Case {
        std::string text;
        std::string error;
    };
    // The first three texts fail in the parser and are reported as "parse"; the last isn't valid
    // UTF-8 and is refused one step earlier, as "read".
    const Case cases[] = {
        {"[]", "鍵ファイルエラー: parse " + p + ": invalid type: sequence, expected a map at line 1 column 2"},
        {"{\"k\":{\"nonce\":\"n\"}}", "鍵ファイルエラー: parse " + p + ": missing field `ct` at line 1 column 18"},
        {"{} {}", "鍵ファイルエラー: parse " + p + ": trailing characters at line 1 column 4"},
        {"\xff{}", "鍵ファイルエラー: read " + p + ": the file is not valid UTF-8"},
    };
    for (const auto& c : cases) {
        spit(file_, c.text);
        EXPECT_EQ(get_error("k"), c.error);
        auto set = store::cred_set("k", "v");
        ASSERT_FALSE(set.has_value());
        EXPECT_EQ(store::message(set.error()), c.error);
        // Deleting a key that could not be looked up must fail too. Reporting success would
        // suggest that the key is gone.
        auto del = store::cred_delete("k");
        ASSERT_FALSE(del.has_value());
        EXPECT_EQ(store::message(del.error()), c.error);
        EXPECT_EQ(slurp(file_), c.text);
        EXPECT_FALSE(fs::exists(p + ".tmp"));
    }
}

TEST_F(CredStore, UnreadableAndUnwritablePathsGiveTheirTexts) {
    // The file's path is a folder: reading fails.
    fs::create_directories(file_);
    EXPECT_EQ(get_error("k"), "鍵ファイルエラー: read " + file_.string() + ": Is a directory");
    // ... and the rename over it fails; the temporary file, whose name
    // nobody would ever use again, goes.
    auto written = store::write_cred_file({{"k", {"n", "c"}}});
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(store::message(written.error()), "鍵ファイルエラー: rename " + file_.string() + ": Is a directory");
    // Here "credentials.json" is the folder itself. The lock file stays behind after a failed
    // write, the temporary file doesn't.
    EXPECT_EQ(beside_the_store(), std::set<std::string>({"credentials.json", "credentials.lock"}));
    // The folder has to go before the next part, which needs a regular file at this path.
    fs::remove_all(file_);

    // The temporary file cannot be written (the disk takes no more bytes):
    // the old file stays, and so does nothing else.
    ASSERT_TRUE(store::cred_set("k", "old").has_value());
    std::string before = slurp(file_);
    std::string error;
    {
        // Only the save runs under the limit, and its message is copied out, so the checks below
        // run when this process can write files again.
        NoFileGrowth full;
        auto set = store::cred_set("k", "new");
        ASSERT_FALSE(set.has_value());
        error = store::message(set.error());
    }
    const std::string temporary = "鍵ファイルエラー: write " + (file_.parent_path() / ".credentials.json.").string();
    EXPECT_TRUE(error.starts_with(temporary) && error.ends_with(": File too large")) << error;
    // The temporary name ends in 6 characters that differ from run to run, so only the text around
    // them is compared and the total length shows that nothing else was added.
    EXPECT_EQ(error.size(), temporary.size() + 6 + std::string_view(": File too large").size()) << error;
    EXPECT_EQ(slurp(file_), before);
    EXPECT_EQ(beside_the_store(), std::set<std::string>({"credentials.json", "credentials.lock"}));

    // A file that cannot even be looked at is not an empty store: a write
    // must not replace it with a single entry.
    fs::remove(file_);
    // Following the link fails with ELOOP, not with "no such file". Only a missing file may be
    // taken for an empty store.
    fs::create_symlink(file_.filename(), file_);  // a link to itself
    auto looped = store::cred_set("k", "v");
    ASSERT_FALSE(looped.has_value());
    EXPECT_EQ(store::message(looped.error()),
              "鍵ファイルエラー: read " + file_.string() + ": Too many levels of symbolic links");
    EXPECT_TRUE(fs::is_symlink(file_));
    fs::remove(file_);

    // A folder above the file is a plain file: the folder cannot be made.
    spit(root_ / "plain", "x");
    store::init_cred_path(root_ / "plain" / "sub" / "credentials.json");
    auto made = cred_set("k", "v");
    ASSERT_FALSE(made.has_value());
    // The message names the whole folder that was wanted, "plain/sub", and not the plain file
    // above it that stood in the way.
    EXPECT_EQ(store::message(made.error()), "鍵ファイルエラー: mkdir " + (root_ / "plain" / "sub").string() + ": Not a directory");
}

TEST_F(CredStore, FoldersAre0700AndTheFileIs0600WhateverTheUmask) {
    store::init_cred_path(root_ / "a" / "b" / "credentials.json");
    // With a umask of 0 nothing is masked out, so the modes checked below can only come from what
    // the store itself asks for.
    mode_t old = ::umask(0);
    auto set = store::cred_set("k", "v");
    ::umask(old);
    // Checked only after the umask is back, since a failing ASSERT leaves the test at once and
    // would otherwise leave 0 set for the whole process.
    ASSERT_TRUE(set.has_value());
    EXPECT_EQ(mode_of(root_ / "a"), 0700u);
    EXPECT_EQ(mode_of(root_ / "a" / "b"), 0700u);
    EXPECT_EQ(mode_of(root_ / "a" / "b" / "credentials.json"), 0600u);
    EXPECT_EQ(mode_of(root_ / "a" / "b" / "credentials.lock"), 0600u);
    // Two names, the store and its lock: no temporary file is left over.
    EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "a" / "b"), fs::directory_iterator()), 2);

    // A file left with looser bits is written back as 0600.
    fs::permissions(root_ / "a" / "b" / "credentials.json", fs::perms::all);
    ASSERT_TRUE(store::cred_set("k", "w").has_value());
    EXPECT_EQ(mode_of(root_ / "a" / "b" / "credentials.json"), 0600u);
}

TEST_F(CredStore, DeleteRemovesOnlyPresentKeys) {
    // Absent key, no file: nothing is written.
    ASSERT_TRUE(store::cred_delete("k").has_value());
    // A delete with nothing to remove must not create the file, just as a read doesn't.
    EXPECT_FALSE(fs::exists(file_));

    ASSERT_TRUE(store::cred_set("a", "1").has_value());
    ASSERT_TRUE(store::cred_set("b", "2").has_value());
    // Absent key: the file's bytes and its modification time stay.
    auto stamp = fs::last_write_time(file_);
    std::string before = slurp(file_);
    // Gives the clock time to move on, so that a needless rewrite would show as a new modification
    // time even where file times are coarse.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(store::cred_delete("zz").has_value());
    EXPECT_EQ(slurp(file_), before);
    EXPECT_EQ(fs::last_write_time(file_), stamp);

    ASSERT_TRUE(store::cred_delete("a").has_value());
    EXPECT_EQ(*store::cred_get("a"), std::nullopt);
    EXPECT_EQ(*store::cred_get("b"), std::optional<std::string>("2"));
    ASSERT_TRUE(store::cred_delete("b").has_value());
    // Deleting the last key leaves an empty object; the file itself isn't removed.
    EXPECT_EQ(slurp(file_), "{}");
}

// ---- the path slot and concurrency ------------------------------------------------

TEST_F(CredStore, EmptySlotFailsEveryOperation) {
    store::clear_cred_path();
    auto path = store::cred_path();
    ASSERT_FALSE(path.has_value());
    EXPECT_EQ(path.error().kind, store::Error::Kind::KeyFile);
    EXPECT_EQ(store::message(path.error()), kUninit);
    EXPECT_EQ(get_error("k"), kUninit);
    EXPECT_EQ(store::message(store::cred_set("k", "v").error()), kUninit);
    EXPECT_EQ(store::message(store::cred_delete("k").error()), kUninit);
    EXPECT_EQ(store::message(store::read_cred_file().error()), kUninit);
    // Even an empty map is refused, so a missing path is noticed whatever there is to write.
    EXPECT_EQ(store::message(store::write_cred_file({}).error()), kUninit);

    // Filling it again replaces any earlier path.
    store::init_cred_path(root_ / "first.json");
    store::init_cred_path(root_ / "second.json");
    EXPECT_EQ(*store::cred_path(), root_ / "second.json");
}

TEST_F(CredStore, ConcurrentWritersLoseNoEntry) {
    // 16 threads with 5 keys each must leave 80 entries. A save reads the whole file, changes it
    // and writes it back, so two saves overlapping without a lock would lose one of the keys.
    constexpr int kThreads = 16;
    constexpr int kEach = 5;
    std::vector<std::thread> threads;
    // Each thread counts in its own element, so the counters need no lock, and they are read only
    // after the joins.
    std::vector<int> failures(static_cast<std::size_t>(kThreads), 0);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < kEach; ++i) {
                std::string key = "k" + std::to_string(t) + "_" + std::to_string(i);
                if (!store::cred_set(key, "v" + key).has_value()) ++failures[static_cast<std::size_t>(t)];
                if (!store::cred_get(key).has_value()) ++failures[static_cast<std::size_t>(t)];
            }
        });
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[static_cast<std::size_t>(t)], 0) << t;
    auto all = entries();
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
    // The value was made from the key, so an entry stored under another thread's key would be
    // found here.
    for (const auto& [key, entry] : all) EXPECT_EQ(*store::cred_get(key), std::optional<std::string>("v" + key));
}

TEST_F(CredStore, WritersInSeveralProcessesLoseNoEntry) {
    // Several programs on one folder (two shells, or the command-line tool
    // beside the program) save at the same time, each its own keys, while
    // this process keeps reading.
    constexpr int kProcesses = 3;
    constexpr int kRounds = 12;
    constexpr int kKeys = 3;
    auto key_of = [](int p, int k) { return "p" + std::to_string(p) + "_k" + std::to_string(k); };
    auto value_of = [](int p, int k, int round) { return "v" + std::to_string(p) + "." + std::to_string(k) + "." + std::to_string(round); };
    std::vector<pid_t> writers;
    for (int p = 0; p < kProcesses; ++p) {
        // The child inherits the path slot and USER, so it works on the same file with the same
        // key and needs no setup of its own.
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child only counts its failures and hands the count over as its exit status. It
            // leaves through _exit so that it doesn't run the rest of the test or the parent's
            // cleanup, which would remove the shared folder.
            int failed = 0;
            for (int round = 0; round < kRounds; ++round) {
                // Single saves and a save of several keys at once, both rewrite the file.
                if (round % 2 == 0) {
                    for (int k = 0; k < kKeys; ++k)
                        if (!store::cred_set(key_of(p, k), value_of(p, k, round))) ++failed;
                } else {
                    // All texts are in place before the list is built from them, so the strings
                    // stay where they are until the save has returned.
                    std::vector<std::pair<std::string, std::string>> texts;
                    for (int k = 0; k < kKeys; ++k) texts.emplace_back(key_of(p, k), value_of(p, k, round));
                    std::vector<CredValue> many;
                    for (const auto& [key, value] : texts) many.push_back({key, value});
                    if (!store::cred_set_many(many)) ++failed;
                }
                // A key that comes and goes: deletes rewrite the file too.
                std::string passing = "gone_" + std::to_string(p);
                if (!store::cred_set(passing, "x") || !store::cred_delete(passing)) ++failed;
            }
            ::_exit(failed > 255 ? 255 : failed);
        }
        writers.push_back(pid);
    }
    int failed_reads = 0, done = 0;
    std::string first_failure;
    while (done < kProcesses) {
        auto snapshot = store::read_cred_snapshot();
        // The counter goes up only when a read fails, and only the first failure's text is kept
        // for the report.
        if (!snapshot && failed_reads++ == 0) first_failure = store::message(snapshot.error());
        // Counted anew on each pass, because WNOWAIT leaves a finished child waiting and it is
        // reported again every time.
        done = 0;
        for (pid_t pid : writers) {
            siginfo_t info{};  // looked at, left to be reaped below
            // With WNOHANG the call also returns 0 while the child is still running, and si_pid
            // then stays 0; comparing it with pid tells the two cases apart.
            if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) ++done;
        }
    }
    for (pid_t pid : writers) {
        int status = -1;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status)) << status;
        // An exit status keeps only 8 bits, which is why the child caps its count at 255: 256
        // failures would arrive here as 0.
        EXPECT_EQ(WEXITSTATUS(status), 0) << "failed saves in writer " << pid;
    }
    EXPECT_EQ(failed_reads, 0) << first_failure;

    auto all = store::read_cred_file();
    ASSERT_TRUE(all) << store::message(all.error());
    // 3 writers with 3 keys each leave 9 entries; the "gone_" keys were deleted at the end of
    // every round.
    EXPECT_EQ(all->size(), static_cast<std::size_t>(kProcesses * kKeys));
    // Each key must hold its writer's last round, 11, which was saved with cred_set_many as an odd
    // round: writer 1's key 2 ends as "v1.2.11". An older number would mean that another process
    // had written back a stale copy.
    for (int p = 0; p < kProcesses; ++p)
        for (int k = 0; k < kKeys; ++k)
            EXPECT_EQ(*store::cred_get(key_of(p, k)), std::optional<std::string>(value_of(p, k, kRounds - 1))) << key_of(p, k);
    // Nothing is left beside the store but its lock.
    for (const auto& e : fs::directory_iterator(file_.parent_path()))
        EXPECT_TRUE(e.path() == file_ || e.path().filename() == "credentials.lock") << e.path();
}

}  // namespace

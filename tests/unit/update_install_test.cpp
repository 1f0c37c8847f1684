/*
 * Runs updater::install_update_for against a fake update server and looks at what is left: the
 * executable's bytes, mode and neighbours, the events sent, and the error text. The fixture holds
 * an installed old version, a signing key, the server and a page that records events and the
 * restart. A test publishes a manifest and a download, calls install(), and only then reads the
 * page and the folder. The parameterized part at the end does the same with offers that must be
 * refused, each of which has to leave the old executable in place.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/base64.hpp"
#include "base/json_read.hpp"
#include "installer_maker.hpp"
#include "minisign_tool.hpp"
#include "temp_folder.hpp"
#include "test_env.hpp"
#include "update_server.hpp"
#include "updater/update_commands.hpp"
#include "updater/updater.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::slurp;
using test_support::spit;

// The padding in kNew makes the download large enough to arrive in several pieces, which
// expect_progress requires, and leaves room for the byte that flipped_byte changes at offset 5000.
const std::string kOld = test_fakes::elf_for_this_machine("the running version");
const std::string kNew = test_fakes::elf_for_this_machine(std::string(100000, 'n') + "the new version");
const std::string kDownload = "/download/torvanel-1.73.29";

struct Event {
    std::string name;
    base::Json payload;
};

// The page's side: every event in order, and the restart asked for.
struct Page {
    // Guards events while emit appends to them; phases() takes no lock, so read the events only
    // after install() has returned.
    std::mutex mutex;
    std::vector<Event> events;
    std::optional<std::string> restarted;
    shell::AppHandle app;

    // Both callbacks hold this, so a Page has to stay where it was built.
    Page() {
        app.emit = [this](std::string_view name, const base::Json& payload) {
            std::lock_guard lock(mutex);
            // The wire form, read back: what a listener would get.
            events.push_back({std::string(name), *base::parse_json_value(base::write_json(payload))});
        };
        // Only notes the path, so the test process goes on and can check it.
        app.restart = [this](const std::string& exe) { restarted = exe; };
    }

    // A phase event gives its own text and every other event becomes "progress", so a good run
    // reads check, download, progress, progress, restart. A failure shows up as a phase too, with
    // the text "error:" and the reason.
    std::vector<std::string> phases() {
        std::vector<std::string> out;
        for (const auto& e : events)
            out.push_back(e.name == "update://phase" ? e.payload.as_string() : std::string("progress"));
        return out;
    }
};

// Member order matters: the key and exe are built from folder, so folder has to be declared before
// them, and it is destroyed after them.
class UpdateInstall : public ::testing::Test {
protected:
    test_support::TempFolder folder{"torvanel-install"};
    test_fakes::MinisignKey key{folder.path(), "maker"};
    test_fakes::FakeUpdateServer server;
    fs::path exe = folder / "torvanel/torvanel";
    Page page;
    // Lets a test tell the old file itself from a copy with the same bytes.
    ino_t old_inode = 0;
    // How the update stub answers `--version` in this test.
    std::optional<test_support::EnvVar> mood;

    // Mode 0751 is an unusual choice on purpose of the checks: a replacement that got a default
    // mode such as 0755 would be noticed. The inode is taken last, from the finished file.
    void SetUp() override {
        ASSERT_TRUE(key.made());
        fs::create_directory(folder / "torvanel");
        spit(exe, kOld);
        ::chmod(exe.c_str(), 0751);
        struct stat st {};
        ASSERT_EQ(::stat(exe.c_str(), &st), 0);
        old_inode = st.st_ino;
    }

    // The manifest offers 1.73.29 with this signature; the download serves `file`.
    void publish(const std::string& signature, test_fakes::FakeFile file) {
        // The URL and signature are pasted into the JSON without escaping, so neither may hold a
        // quote or a backslash.
        server.set_manifest(200, R"({"version":"1.73.29","notes":"","platforms":{"linux-x86_64":{"url":")" +
                                     server.url(kDownload) + R"(","signature":")" + signature + R"("}}})");
        server.set_file(kDownload, std::move(file));
    }

    // The running version is fixed at 1.73.28, one below the 1.73.29 that publish() offers. The
    // default deadline of 600 seconds is far more than a local download needs, so only a test that
    // passes its own is meant to reach it.
    std::expected<void, std::string> install(std::chrono::seconds deadline = std::chrono::seconds(600)) {
        return updater::install_update_for(
            {exe.string(), server.url("/latest.json"), key.pubkey_base64(), "1.73.28", deadline}, page.app);
    }

    // A signed .tar.gz of the one file "torvanel" holding `content`.
    std::string archive_of(const std::string& content, std::uint64_t zeros_after = 0) {
        // Gives back the bare archive; the caller signs these bytes and publishes both.
        return test_fakes::gzip_of(test_fakes::tar_of(folder.path(), content), zeros_after);
    }

    // Nothing changed beside the executable, and no restart.
    void expect_untouched() {
        EXPECT_EQ(slurp(exe), kOld);
        struct stat st {};
        ASSERT_EQ(::stat(exe.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0751u);
        // The listing must hold the one name and nothing else, so a leftover download or a
        // torvanel.previous fails the check as well.
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder / "torvanel")) names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"torvanel"});
        EXPECT_FALSE(page.restarted);
    }

    // Every progress event: downloaded grows and ends at `size`; total as announced.
    void expect_progress(std::size_t size, std::optional<std::uint64_t> total) {
        // Equal neighbours are accepted, a step back is not. The last value must match the body's
        // size, so a missing final event is caught.
        std::uint64_t last = 0;
        std::size_t count = 0;
        for (const auto& e : page.events) {
            if (e.name != "update://progress") continue;
            ++count;
            ASSERT_TRUE(e.payload.is_fields() || e.payload.is_object());
            // Position 0 means downloaded is the first key of the written JSON, not just present
            // somewhere in it.
            EXPECT_EQ(base::write_json(e.payload).find("{\"downloaded\":"), 0u) << base::write_json(e.payload);
            const auto downloaded = std::get<std::uint64_t>(e.payload.find("downloaded")->value);
            EXPECT_GE(downloaded, last);
            last = downloaded;
            const base::Json& t = *e.payload.find("total");
            // Without an announced length the total key must still be there, holding null.
            if (total)
                EXPECT_EQ(std::get<std::uint64_t>(t.value), *total);
            else
                EXPECT_TRUE(t.is_null()) << base::write_json(e.payload);
        }
        EXPECT_GE(count, 2u);  // the body came in pieces, one event each
        EXPECT_EQ(last, size);
    }
};

TEST_F(UpdateInstall, ReplacesTheExecutableAndAsksForTheRestart) {
    publish(key.sign(kNew, "torvanel 1.73.29"), {200, kNew});
    auto done = install();
    ASSERT_TRUE(done) << done.error();
    auto phases = page.phases();
    // Four is the least a good run can have: check, download, one progress, restart.
    ASSERT_GE(phases.size(), 4u);
    EXPECT_EQ(phases.front(), "check");
    EXPECT_EQ(phases[1], "download");
    EXPECT_EQ(phases.back(), "restart");
    // Looks at what lies between the two opening phases and the last one: with six phases, indexes
    // 2, 3 and 4.
    for (std::size_t i = 2; i + 1 < phases.size(); ++i) EXPECT_EQ(phases[i], "progress");
    expect_progress(kNew.size(), kNew.size());

    EXPECT_EQ(slurp(exe), kNew);
    struct stat st {};
    ASSERT_EQ(::stat(exe.c_str(), &st), 0);
    // The new file has to take over the mode of the one it replaces.
    EXPECT_EQ(st.st_mode & 07777, 0751u);
    EXPECT_EQ(page.restarted, exe.string());
    // The old file stays beside it, the very same, until the new one is up.
    struct stat previous {};
    ASSERT_EQ(::stat((folder / "torvanel/torvanel.previous").c_str(), &previous), 0);
    // The same inode shows that the old file was kept under another name and not copied.
    EXPECT_EQ(previous.st_ino, old_inode);
    EXPECT_EQ(slurp(folder / "torvanel/torvanel.previous"), kOld);
    // One request for the manifest, then one for the download, with no retry or extra probe.
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].path, kDownload);
    EXPECT_EQ(requests[1].accept, "application/octet-stream");
}

TEST_F(UpdateInstall, ChunkedBodyWithoutLengthReportsNoTotal) {
    // The signature covers the whole body, so sending it in chunks changes only what the progress
    // events can say about the total.
    publish(key.sign(kNew, "torvanel 1.73.29"), {200, kNew, true, 7000});
    ASSERT_TRUE(install());
    expect_progress(kNew.size(), std::nullopt);
    EXPECT_EQ(slurp(exe), kNew);
}

TEST_F(UpdateInstall, ArchiveHoldingTheExecutableAndALegacySignature) {
    fs::create_directory(folder / "stage");
    spit(folder / "stage/torvanel", kNew);
    // Uses the tar program, so the archive is not one shaped by the test's own helpers. With -C
    // the entry is named plain torvanel, without its folder.
    ASSERT_EQ(test_fakes::run_program({"tar", "-czf", (folder / "update.tar.gz").string(), "-C",
                                       (folder / "stage").string(), "torvanel"}),
              0);
    const std::string archive = slurp(folder / "update.tar.gz");
    // The signature is over the archive's bytes, not over the program inside; the executable must
    // still end up as the unpacked kNew.
    publish(key.sign(archive, "torvanel 1.73.29", true), {200, archive});
    auto done = install();
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(slurp(exe), kNew);
    EXPECT_EQ(page.phases().back(), "restart");
}

// Having nothing newer is returned as an error, yet the page gets no error phase and no download
// phase. An empty 204 answer, an equal version and an older one are all covered.
TEST_F(UpdateInstall, NoNewerVersionSendsOnlyCheck) {
    struct Case {
        int status;
        std::string manifest;
        std::string error;
    };
    const Case cases[] = {
        {204, "", "新しい版はありません（置き場が空でした）"},
        {200, R"({"version":"1.73.28","url":"u","signature":"s"})",
         "新しい版はありません（置き場にあるのは 1.73.28 で、いまの版 1.73.28 より新しくありません）"},
        {200, R"({"version":"1.72.0","url":"u","signature":"s"})",
         "新しい版はありません（置き場にあるのは 1.72.0 で、いまの版 1.73.28 より新しくありません）"},
    };
    for (const Case& c : cases) {
        // The page is shared by the cases, so events of the one before would be counted again.
        page.events.clear();
        server.set_manifest(c.status, c.manifest);
        auto done = install();
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error(), c.error);
        EXPECT_EQ(page.phases(), std::vector<std::string>{"check"});
    }
    expect_untouched();
}

// A host that sends one byte every 0.4 s would hold the install for days.
TEST_F(UpdateInstall, DownloadPastItsDeadlineIsCutAndSaysSo) {
    test_fakes::FakeFile slow{200, kNew};
    slow.trickle = std::chrono::milliseconds(400);
    publish(key.sign(kNew, "torvanel 1.73.29"), slow);
    // At one byte every 0.4 seconds about five bytes arrive in 2 seconds, out of more than 100000,
    // so only the deadline can end this download.
    auto done = install(std::chrono::seconds(2));
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "ダウンロードが2秒たっても終わらないため、打ち切りました（置き場からの届きが遅すぎます）。"
                            "回線の具合を確かめて、もう一度お試しください。");
    EXPECT_EQ(page.phases().back(), "error:" + done.error());
    expect_untouched();
}

// 7200 seconds are exactly 2 hours; 5400 would be one and a half, so they are given as 90 minutes;
// 45 stay seconds.
TEST_F(UpdateInstall, DeadlineTextNamesTheTimeInItsUnit) {
    EXPECT_TRUE(updater::deadline_text(std::chrono::seconds(7200)).starts_with("ダウンロードが2時間たっても"));
    EXPECT_TRUE(updater::deadline_text(std::chrono::seconds(5400)).starts_with("ダウンロードが90分たっても"));
    EXPECT_TRUE(updater::deadline_text(std::chrono::seconds(45)).starts_with("ダウンロードが45秒たっても"));
}

// Signed archives that unpack to more than the largest installer: refused
// as they grow, nothing left beside the executable.
TEST_F(UpdateInstall, ArchiveInflatingTo600MiBIsRefused) {
    const std::string padded = archive_of(test_fakes::elf_for_this_machine("small"), std::uint64_t{600} << 20);
    // The zeros compress to almost nothing. Keeping the download below 4 MiB makes sure that the
    // refusal comes from the unpacked size and not from the size of the body.
    ASSERT_LT(padded.size(), std::size_t{4} << 20);
    publish(key.sign(padded, "torvanel 1.73.29"), {200, padded});
    auto done = install();
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "installer too large");
    EXPECT_EQ(page.phases().back(), "error:installer too large");
    expect_untouched();
}

// Signatures the maker's tool made, and installers that do not go with them.
struct Tampered {
    // name picks the branch in publish_case as well as naming the test, so the two must be spelled
    // alike; a name without a branch publishes nothing.
    std::string name;
    std::string expected_error;
    bool progress;  // the body came before the failure
};

void PrintTo(const Tampered& c, std::ostream* os) { *os << c.name; }

// Takes WithParamInterface and not TestWithParam, because UpdateInstall already derives from
// ::testing::Test and a second such base would be ambiguous.
class UpdateInstallRefuses : public UpdateInstall, public ::testing::WithParamInterface<Tampered> {
protected:
    // The signature and file of each case.
    void publish_case(const std::string& name) {
        // A valid signature for kNew, used by the branches that spoil something else.
        const std::string sig = key.sign(kNew, "torvanel 1.73.29");
        if (name == "not_found") {
            publish(sig, {404, "no such file"});
        } else if (name == "flipped_byte") {
            std::string flipped = kNew;
            // Flips a single bit and keeps the length, so only the signature can show the change.
            flipped[5000] = static_cast<char>(flipped[5000] ^ 0x01);
            publish(sig, {200, flipped});
        } else if (name == "other_key") {
            test_fakes::MinisignKey other(folder.path(), "stranger");
            publish(other.sign(kNew, "torvanel 1.73.29"), {200, kNew});
        } else if (name == "edited_trusted_comment") {
            // An old signature whose trusted comment was changed to the new version.
            auto text = *base::decode_base64(key.sign(kNew, "torvanel 1.73.27"));
            auto at = text.find("torvanel 1.73.27");
            // Both texts are 16 characters long, so the rest of the signature keeps its place.
            text.replace(at, 16, "torvanel 1.73.29");
            publish(base::encode_base64(text), {200, kNew});
        } else if (name == "replayed_older_installer") {
            // File and signature agree here; what gives it away is the signed comment, which names
            // 1.73.27 while the manifest offers 1.73.29.
            const std::string older = test_fakes::elf_for_this_machine(std::string(50000, 'o'));
            publish(key.sign(older, "torvanel 1.73.27"), {200, older});
        } else if (name == "not_an_executable") {
            // Correctly signed and for the right version, so the refusal has to come from the
            // file's format.
            const std::string script = "#!/bin/sh\n" + std::string(50000, '#');
            publish(key.sign(script, "torvanel 1.73.29"), {200, script});
        } else if (name == "program_for_another_machine") {
            const std::string other = test_fakes::elf_for_another_machine(std::string(50000, 'a'));
            publish(key.sign(other, "torvanel 1.73.29"), {200, other});
        } else if (name == "archive_with_a_text_file") {
            const std::string archive = archive_of("#!/bin/sh\necho 'the new version'\n" + std::string(50000, '#'));
            publish(key.sign(archive, "torvanel 1.73.29"), {200, archive});
        } else if (name == "archive_with_another_machines_program") {
            const std::string archive = archive_of(test_fakes::elf_for_another_machine(std::string(50000, 'a')));
            publish(key.sign(archive, "torvanel 1.73.29"), {200, archive});
        } else if (name == "archive_with_parent_path") {
            fs::create_directories(folder / "stage/sub");
            spit(folder / "stage/torvanel", kNew);
            // -P keeps the leading ../ that tar would otherwise strip from the entry name. Seen
            // from stage/sub, ../torvanel is the file written just above.
            EXPECT_EQ(test_fakes::run_program({"tar", "-czPf", (folder / "bad.tar.gz").string(), "-C",
                                                (folder / "stage/sub").string(), "../torvanel"}),
                      0);
            const std::string archive = slurp(folder / "bad.tar.gz");
            publish(key.sign(archive, "torvanel 1.73.29"), {200, archive});
        } else if (name == "answers_another_version") {
            // The file and signature are good; only the answer to --version differs from the
            // offered 1.73.29. The variable sits in the fixture so that it is still set when
            // install() runs the program.
            mood.emplace("TORVANEL_STUB_ON_VERSION", "say:1.73.30");
            publish(sig, {200, kNew});
        } else if (name == "fails_its_own_start") {
            mood.emplace("TORVANEL_STUB_ON_VERSION", "fail");
            const std::string archive = archive_of(kNew);
            publish(key.sign(archive, "torvanel 1.73.29"), {200, archive});
        } else if (name == "announced_too_large") {
            test_fakes::FakeFile huge;
            // 512 MiB plus one byte, 536870913 in all. The announced length alone must be enough
            // for the refusal, before any progress is sent.
            huge.announced = (std::uint64_t{512} << 20) + 1;
            publish(sig, huge);
        } else if (name == "unreadable_signature") {
            publish("bm90IGEgc2lnbmF0dXJl", {200, kNew});
        }
    }
};

TEST_P(UpdateInstallRefuses, FailsWithAnErrorPhaseAndLeavesTheExecutable) {
    const Tampered& c = GetParam();
    publish_case(c.name);
    auto done = install();
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), c.expected_error);
    auto phases = page.phases();
    // A failure before the body gives exactly check, download and the error; anything beyond three
    // means progress was reported in between.
    ASSERT_GE(phases.size(), 3u);
    EXPECT_EQ(phases[0], "check");
    EXPECT_EQ(phases[1], "download");
    EXPECT_EQ(phases.back(), "error:" + c.expected_error);
    EXPECT_EQ(phases.size() > 3, c.progress) << phases.size();
    expect_untouched();
}

// progress is false only where the reply's status or announced length already settles it. The
// unreadable signature has true, so the body is fetched before the signature is judged.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateInstallRefuses,
    ::testing::Values(Tampered{"not_found", "Download request failed with status: 404 Not Found", false},
                      Tampered{"flipped_byte", "the installer does not match its signature", true},
                      Tampered{"other_key", "the signature was made with another key than the configured one", true},
                      Tampered{"edited_trusted_comment", "the trusted comment does not match its signature", true},
                      Tampered{"replayed_older_installer", "signature does not match the offered version", true},
                      Tampered{"not_an_executable", "invalid updater binary format", true},
                      Tampered{"program_for_another_machine", "invalid updater binary format", true},
                      Tampered{"archive_with_a_text_file", "invalid updater binary format", true},
                      Tampered{"archive_with_another_machines_program", "invalid updater binary format", true},
                      Tampered{"archive_with_parent_path", "invalid updater binary format", true},
                      Tampered{"answers_another_version", "invalid updater binary format", true},
                      Tampered{"fails_its_own_start", "invalid updater binary format", true},
                      Tampered{"announced_too_large", "installer too large", false},
                      Tampered{"unreadable_signature",
                               "the signature is unreadable: the signature is not the four lines of a minisign signature",
                               true}),
    [](const ::testing::TestParamInfo<Tampered>& param) { return param.param.name; });

}  // namespace

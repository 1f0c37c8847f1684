// The fake update host as a program of its own, for tests that are not
// written in C++ (the page tests): it makes a signing key, serves on
// 127.0.0.1 and takes its orders one line at a time on standard input.
//
// First line out: "fake update host: http://127.0.0.1:PORT PUBKEY", PUBKEY
// being the key's Base64 as TORVANEL_UPDATE_PUBKEY takes it. Orders, each
// answered "ok" (or "error: ..."):
//   offer VERSION SIZE plain|chunked HOLD [NOTES...]
//       the manifest offers VERSION, its installer SIZE zero bytes, signed;
//       chunked: without a Content-Length; HOLD > 0: the transfer stops
//       after HOLD bytes until "release"
//   manifest STATUS [BODY...]   the manifest answers STATUS with BODY
//   release                     the transfers held now, or whose bytes up to
//                               the hold are out, run to their end
// The host ends when its standard input closes.
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "minisign_tool.hpp"
#include "temp_folder.hpp"
#include "update_server.hpp"

namespace {

// The manifest offering `version`, its installer at `url`.
std::string manifest_of(const std::string& version, const std::string& notes, const std::string& url,
                        const std::string& signature) {
    std::string escaped;
    for (char c : notes) {
        if (c == '"' || c == '\\') escaped += '\\';
        escaped += c;
    }
    return R"({"version":")" + version + R"(","notes":")" + escaped + R"(","platforms":{"linux-x86_64":{"url":")" +
           url + R"(","signature":")" + signature + R"("}}})";
}

std::string rest_of(std::istringstream& in) {
    std::string rest;
    std::getline(in >> std::ws, rest);
    return rest;
}

std::string obey(test_fakes::FakeUpdateServer& host, const test_fakes::MinisignKey& key, const std::string& line) {
    std::istringstream in(line);
    std::string order;
    in >> order;
    if (order == "offer") {
        std::string version, mode;
        std::size_t size = 0, hold = 0;
        if (!(in >> version >> size >> mode >> hold) || (mode != "plain" && mode != "chunked"))
            return "error: offer VERSION SIZE plain|chunked HOLD [NOTES]";
        const std::string notes = rest_of(in);
        const std::string path = "/torvanel-" + version;
        test_fakes::FakeFile file;
        file.body.assign(size, '\0');
        file.chunked = mode == "chunked";
        file.hold_at = hold;
        const std::string signature = key.sign(file.body, "torvanel " + version);
        if (signature.empty()) return "error: signing failed";
        host.set_file(path, std::move(file));
        host.set_manifest(200, manifest_of(version, notes, host.url(path), signature));
        return "ok";
    }
    if (order == "manifest") {
        int status = 0;
        if (!(in >> status)) return "error: manifest STATUS [BODY]";
        host.set_manifest(status, rest_of(in));
        return "ok";
    }
    if (order == "release") {
        host.release_held();
        return "ok";
    }
    return "error: unknown order " + order;
}

}  // namespace

int main() {
    test_support::TempFolder folder{"torvanel-update-host"};
    test_fakes::MinisignKey key(folder.path(), "maker");
    if (!key.made()) {
        std::fprintf(stderr, "fake update host: minisign could not make a key\n");
        return 1;
    }
    test_fakes::FakeUpdateServer host;
    std::cout << "fake update host: " << host.url("") << " " << key.pubkey_base64() << std::endl;
    for (std::string line; std::getline(std::cin, line);) {
        if (line.empty()) continue;
        std::cout << obey(host, key, line) << std::endl;
    }
    return 0;
}

// The maker's side of signing, done by the real `minisign` program: a fresh
// key pair without a password, and signatures of given bytes. Keys and
// signatures come as the update settings and manifests carry them: Base64
// of the whole key or signature file.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace test_fakes {

// Runs a program found on PATH with its output dropped; its exit status, or
// -1 when it could not run.
int run_program(const std::vector<std::string>& argv);

class MinisignKey {
public:
    // Makes the pair in `folder` (which must exist) under `name`.
    MinisignKey(const std::filesystem::path& folder, const std::string& name);

    bool made() const { return !pubkey_base64_.empty(); }
    const std::string& pubkey_base64() const { return pubkey_base64_; }
    const std::filesystem::path& pubkey_file() const { return pub_; }

    // Signs the file with the trusted comment (prehashed, or the legacy form
    // over the whole file); the signature file's path, empty on failure.
    std::filesystem::path sign_file(const std::filesystem::path& file, const std::string& trusted_comment,
                                    bool legacy = false) const;
    // The same for bytes, as Base64 of the signature file.
    std::string sign(const std::string& bytes, const std::string& trusted_comment, bool legacy = false) const;

private:
    std::filesystem::path folder_;
    std::filesystem::path pub_;
    std::filesystem::path sec_;
    std::string pubkey_base64_;
};

}  // namespace test_fakes

// The credential store: the secrets of the outside services, each encrypted
// on its own with AES-256-GCM, in one JSON file ("credentials.json") in the
// configuration folder.
//
// The key is SHA-256 of the fixed salt, the host name, "|" and the user name,
// derived anew for every operation (once for all the entries it touches) and
// never kept, so a file only opens on the machine and under the account that
// wrote it. The file's path sits in a process-wide slot behind a read-write
// lock.
//
// Several processes may work on one folder at once (the program and the
// command-line tool beside it). Every read-modify-write of the file, and every
// replacement, holds a process-wide mutex together with an flock on
// "credentials.lock" (0600) in the same folder. The new file is written under
// a temporary name of its own in that folder, fsync'd and renamed over the
// old one, so a reader, which takes no lock, sees either the old file or the
// new one.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/text.hpp"
#include "store/enc_entry.hpp"
#include "store/error.hpp"

namespace store {

// The fixed salt of the credential key (45 characters of a-z, 0-9 and "-").
// Changing it makes every stored entry unreadable.
inline constexpr std::string_view kCredKeySalt = "torvanel-credentials-aes256gcm-key-salt-v0001";

using CredKey = std::array<unsigned char, 32>;

template <class T>
using CredResult = std::expected<T, Error>;

// Puts the credential file's path in the slot, replacing an earlier one.
void init_cred_path(std::filesystem::path path);
// Empties the slot again (shutdown, tests).
void clear_cred_path();
// The stored path, or the key-file error of an empty slot.
CredResult<std::filesystem::path> cred_path();

// The whole store; a missing file, or one holding only white space, is empty.
CredResult<store::EncEntries> read_cred_file();
// Replaces the file with the map (folder 0700 when created, file 0600),
// under the rewrite lock.
CredResult<void> write_cred_file(const store::EncEntries& entries);

// The store as one reading of the file found it, with the key derived once:
// as many values as wanted from one read and one derivation, all of them from
// the same moment, whatever other threads write meanwhile. Each value (or its
// error) is what cred_get would have answered at that moment.
class CredSnapshot {
public:
    CredSnapshot(CredSnapshot&&) = default;
    CredSnapshot& operator=(CredSnapshot&&) = default;
    CredSnapshot(const CredSnapshot&) = delete;
    CredSnapshot& operator=(const CredSnapshot&) = delete;
    ~CredSnapshot();  // wipes the key

    // The value stored under `key`, or none when there is no such entry.
    CredResult<std::optional<std::string>> get(std::string_view key) const;

private:
    CredSnapshot() = default;
    friend CredResult<CredSnapshot> read_cred_snapshot();
    store::EncEntries entries_;
    std::optional<CredResult<CredKey>> key_;  // none while the store is empty
};
// A failure to read the file is the snapshot's; a broken entry fails only
// its own get.
CredResult<CredSnapshot> read_cred_snapshot();

// The value stored under `key`, or none when there is no such entry.
CredResult<std::optional<std::string>> cred_get(std::string_view key);

struct CredValue {
    std::string_view key;
    std::string_view value;
};
// Stores every value under its key, each with a fresh nonce, in one
// read-modify-write of the file: readers see all of them or none. Other
// entries stay as read; a key given twice keeps its later value. Nothing is
// written when any value fails to encrypt or the file cannot be read.
CredResult<void> cred_set_many(std::span<const CredValue> values);
// cred_set_many of the one value.
CredResult<void> cred_set(std::string_view key, std::string_view value);
// Removes `key`'s entry; nothing is written when there is none.
CredResult<void> cred_delete(std::string_view key);

// The parts of the key as the derivation takes them: the host name
// ("unknown-host" when unavailable or not UTF-8) and the user name (USER when
// set, even empty; else USERNAME; else "unknown-user"; non-UTF-8 counts as unset).
std::string cred_host_name();
std::string cred_user_name();
CredResult<CredKey> derive_cred_key();

using base::find_utf8_fault;
using base::Utf8Fault;
// The encryption error of decrypted bytes that are not UTF-8: "utf8: ..." .
Error format_store_error(const Utf8Fault& fault);

}  // namespace store

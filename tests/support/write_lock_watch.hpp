// Counts how often connections take the database's write lock, seen from
// below the engine: a VFS that hands every call on to the default one and
// counts the exclusive lock on the WAL's writer slot (and, for a file not
// in WAL mode, a RESERVED or stronger file lock).
#pragma once

namespace test_support {

// While an object lives, its VFS is the default, so every connection opened
// meanwhile goes through it (and keeps doing so after the object is gone).
class WriteLockWatch {
public:
    WriteLockWatch();
    ~WriteLockWatch();
    WriteLockWatch(const WriteLockWatch&) = delete;
    WriteLockWatch& operator=(const WriteLockWatch&) = delete;

    // Write locks taken through any connection since the watch began or
    // since the last reset.
    int count() const;
    void reset();
};

}  // namespace test_support

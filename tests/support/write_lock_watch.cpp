/*
 * Puts a thin layer between SQLite and its "unix" VFS and counts successful write locks on the way
 * through. Opening a file places the inner VFS's file object behind ours in the same block of
 * memory; later calls on the file find it there and are passed on. The two lock methods also look
 * at the result and raise a counter shared by the whole process. The watch object only registers
 * the layer as default and takes it out again, so connections must be opened during its life to be
 * counted.
 */
#include "write_lock_watch.hpp"

#include <sqlite3.h>

#include <atomic>
#include <cstdlib>

namespace test_support {

namespace {

// The engine's WAL lock slots: 0 is the writer's.
constexpr int kWalWriterSlot = 0;

// Atomic because connections on different threads may take locks at the same time.
std::atomic<int> g_write_locks{0};
sqlite3_vfs* g_inner = nullptr;

// Our file: the io methods first, the inner VFS's own file right after.
struct WatchedFile {
    // Must stay the first member: SQLite hands back a sqlite3_file pointer, which is cast to
    // WatchedFile.
    sqlite3_file base;
    // One whole WatchedFile past this is the first byte behind it, where the inner file begins.
    sqlite3_file* inner() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

sqlite3_file* inner_of(sqlite3_file* f) { return reinterpret_cast<WatchedFile*>(f)->inner(); }
const sqlite3_io_methods* methods_of(sqlite3_file* f) { return inner_of(f)->pMethods; }

int x_close(sqlite3_file* f) { return methods_of(f)->xClose(inner_of(f)); }
int x_read(sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return methods_of(f)->xRead(inner_of(f), b, n, o); }
int x_write(sqlite3_file* f, const void* b, int n, sqlite3_int64 o) { return methods_of(f)->xWrite(inner_of(f), b, n, o); }
int x_truncate(sqlite3_file* f, sqlite3_int64 s) { return methods_of(f)->xTruncate(inner_of(f), s); }
int x_sync(sqlite3_file* f, int flags) { return methods_of(f)->xSync(inner_of(f), flags); }
int x_file_size(sqlite3_file* f, sqlite3_int64* s) { return methods_of(f)->xFileSize(inner_of(f), s); }
int x_lock(sqlite3_file* f, int level) {
    int rc = methods_of(f)->xLock(inner_of(f), level);
    // A refused lock, such as SQLITE_BUSY, is not counted, nor is SHARED, which ranks below
    // RESERVED.
    if (rc == SQLITE_OK && level >= SQLITE_LOCK_RESERVED) ++g_write_locks;
    return rc;
}
int x_unlock(sqlite3_file* f, int level) { return methods_of(f)->xUnlock(inner_of(f), level); }
int x_check_reserved(sqlite3_file* f, int* out) { return methods_of(f)->xCheckReservedLock(inner_of(f), out); }
int x_file_control(sqlite3_file* f, int op, void* arg) { return methods_of(f)->xFileControl(inner_of(f), op, arg); }
int x_sector_size(sqlite3_file* f) { return methods_of(f)->xSectorSize(inner_of(f)); }
int x_device(sqlite3_file* f) { return methods_of(f)->xDeviceCharacteristics(inner_of(f)); }
int x_shm_map(sqlite3_file* f, int i, int size, int extend, void volatile** p) {
    return methods_of(f)->xShmMap(inner_of(f), i, size, extend, p);
}
int x_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
    int rc = methods_of(f)->xShmLock(inner_of(f), offset, n, flags);
    bool exclusive_lock = (flags & SQLITE_SHM_LOCK) && (flags & SQLITE_SHM_EXCLUSIVE);
    // A call covers the slots from offset up to, but not including, offset + n. Offset 0 with n 1
    // includes the writer's slot and counts; offset 3 with n 5 covers slots 3 to 7 and does not.
    // Unlocking and shared locks are left out by the flags.
    if (rc == SQLITE_OK && exclusive_lock && offset <= kWalWriterSlot && kWalWriterSlot < offset + n) ++g_write_locks;
    return rc;
}
void x_shm_barrier(sqlite3_file* f) { methods_of(f)->xShmBarrier(inner_of(f)); }
int x_shm_unmap(sqlite3_file* f, int del) { return methods_of(f)->xShmUnmap(inner_of(f), del); }
int x_fetch(sqlite3_file* f, sqlite3_int64 o, int n, void** p) { return methods_of(f)->xFetch(inner_of(f), o, n, p); }
int x_unfetch(sqlite3_file* f, sqlite3_int64 o, void* p) { return methods_of(f)->xUnfetch(inner_of(f), o, p); }

// The leading 3 is the interface version: SQLite uses the shared-memory methods from version 2 and
// the fetch methods from version 3. The order has to match the struct's.
const sqlite3_io_methods kMethods = {
    3,           x_close,       x_read,        x_write,        x_truncate,       x_sync,
    x_file_size, x_lock,        x_unlock,      x_check_reserved, x_file_control, x_sector_size,
    x_device,    x_shm_map,     x_shm_lock,    x_shm_barrier,  x_shm_unmap,      x_fetch,
    x_unfetch,
};

int x_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
    auto* watched = reinterpret_cast<WatchedFile*>(f);
    // SQLite calls xClose after a failed open if the methods are set, so they start as null.
    watched->base.pMethods = nullptr;
    int rc = g_inner->xOpen(g_inner, name, watched->inner(), flags, out_flags);
    // Without inner methods there is nothing to close, and neither must we.
    if (watched->inner()->pMethods) watched->base.pMethods = &kMethods;
    return rc;
}

// Everything but xOpen goes to the inner VFS unchanged.
sqlite3_vfs* watch_vfs() {
    // Built once, on first use, and kept until the program ends, so connections that outlive a
    // watch still point to a valid VFS.
    static sqlite3_vfs vfs = [] {
        g_inner = sqlite3_vfs_find("unix");
        if (!g_inner) std::abort();
        // The copy brings along the fields not set below, such as the longest path name.
        sqlite3_vfs v = *g_inner;
        // SQLite allocates this many bytes per open file, so it must hold our part and the inner
        // VFS's part together.
        v.szOsFile = static_cast<int>(sizeof(WatchedFile)) + g_inner->szOsFile;
        v.zName = "write-lock-watch";
        // The link belongs to SQLite's list of registered VFSs; the copied one would be the inner
        // VFS's neighbour.
        v.pNext = nullptr;
        v.xOpen = x_open;
        // The others are handed the inner VFS, as if called on it directly.
        v.xDelete = [](sqlite3_vfs*, const char* name, int sync) { return g_inner->xDelete(g_inner, name, sync); };
        v.xAccess = [](sqlite3_vfs*, const char* name, int flags, int* out) {
            return g_inner->xAccess(g_inner, name, flags, out);
        };
        v.xFullPathname = [](sqlite3_vfs*, const char* name, int n, char* out) {
            return g_inner->xFullPathname(g_inner, name, n, out);
        };
        v.xRandomness = [](sqlite3_vfs*, int n, char* out) { return g_inner->xRandomness(g_inner, n, out); };
        v.xSleep = [](sqlite3_vfs*, int us) { return g_inner->xSleep(g_inner, us); };
        v.xCurrentTime = [](sqlite3_vfs*, double* t) { return g_inner->xCurrentTime(g_inner, t); };
        v.xGetLastError = [](sqlite3_vfs*, int n, char* out) { return g_inner->xGetLastError(g_inner, n, out); };
        v.xCurrentTimeInt64 = [](sqlite3_vfs*, sqlite3_int64* t) { return g_inner->xCurrentTimeInt64(g_inner, t); };
        return v;
    }();
    return &vfs;
}

}  // namespace

WriteLockWatch::WriteLockWatch() {
    // Registers the built-in VFSs, among them the "unix" one that watch_vfs() looks up.
    sqlite3_initialize();
    sqlite3_vfs_register(watch_vfs(), 1);
    // The counter outlives each watch, so what an earlier one counted is cleared here.
    reset();
}

WriteLockWatch::~WriteLockWatch() {
    sqlite3_vfs_unregister(watch_vfs());
    // Made default again by name, since after unregistering the default SQLite promises no
    // particular successor.
    sqlite3_vfs_register(g_inner, 1);
}

int WriteLockWatch::count() const { return g_write_locks.load(); }

void WriteLockWatch::reset() { g_write_locks = 0; }

}  // namespace test_support

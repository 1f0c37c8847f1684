#!/usr/bin/env python3
"""torvanel_call beside the running program while it imports a long file.

The program (headless) imports a customers CSV of 1,000,000 rows from a
file; once it holds the database's write lock, twelve writes go through
torvanel_call, one after another, on the same configuration folder. Every
write must succeed: a write from outside waits for the import to end. The
import must succeed too, and every write must be found stored afterwards.

usage: call_beside_a_long_import.py TORVANEL_CALL TORVANEL
"""
import fcntl
import json
import os
import shutil
import sqlite3
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

ROWS = 1_000_000
# Far above anything this test waits for on a loaded machine: the waits
# below end on a state, this only ends a wait that never would.
PATIENCE_S = 600
# The byte of the WAL index that the writer of the database locks
# (SQLite's WAL_WRITE_LOCK, at the start of the shared-memory locks).
WAL_WRITE_LOCK_BYTE = 120


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


def write_lock_held(shm_path):
    """Whether another process holds the database's write lock, asked
    without taking it (taking it would stand in the import's way)."""
    try:
        fd = os.open(shm_path, os.O_RDONLY)
    except FileNotFoundError:
        return False
    try:
        query = struct.pack("hhqqi4x", fcntl.F_WRLCK, os.SEEK_SET, WAL_WRITE_LOCK_BYTE, 1, 0)
        answer = fcntl.fcntl(fd, fcntl.F_GETLK, query)
        return struct.unpack("hhqqi4x", answer)[0] != fcntl.F_UNLCK
    finally:
        os.close(fd)


def wait_for(condition, what):
    deadline = time.monotonic() + PATIENCE_S
    while not condition():
        if time.monotonic() > deadline:
            fail("gave up waiting for " + what)
        time.sleep(0.01)


def start_program(torvanel, env):
    program = subprocess.Popen([torvanel, "--headless", "--port", "0"], env=env, stdout=subprocess.PIPE, text=True)
    line = []
    reader = threading.Thread(target=lambda: line.append(program.stdout.readline()), daemon=True)
    reader.start()
    reader.join(PATIENCE_S)
    if not line or "serving http://" not in line[0]:
        program.kill()
        fail("the program did not start: %r" % line)
    address = line[0].split("serving ", 1)[1].strip()
    origin, token = address.split("/?token=")
    return program, origin, token


def call_program(origin, token, command, args):
    request = urllib.request.Request(origin + "/ipc/" + command, data=json.dumps(args).encode(), method="POST",
                                     headers={"X-Torvanel-Token": token, "Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(request, timeout=PATIENCE_S) as reply:
            return reply.status, json.loads(reply.read())
    except urllib.error.HTTPError as refused:
        return refused.code, refused.read().decode()


def main():
    torvanel_call, torvanel = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="torvanel-call-beside-import-")
    env = dict(os.environ, HOME=os.path.join(work, "home"), TORVANEL_CONFIG_DIR=os.path.join(work, "config"))
    os.makedirs(env["HOME"])
    big = os.path.join(work, "customers.csv")
    with open(big, "w", encoding="utf-8") as out:
        out.write("name,email\n")
        out.writelines("顧客%d,user%d@example.jp\n" % (i, i) for i in range(ROWS))
    small = os.path.join(work, "more_customers.csv")
    with open(small, "w", encoding="utf-8") as out:
        out.write("name,email\n外の顧客一,outside1@example.jp\n外の顧客二,outside2@example.jp\n")
    shm = os.path.join(env["TORVANEL_CONFIG_DIR"], "torvanel.db-shm")

    program, origin, token = start_program(torvanel, env)
    try:
        # A first import makes the importer's keys, so that the write lock
        # the big one is seen holding is that of its transaction.
        status, reply = call_program(origin, token, "csv_import_customer", {"path": small, "source": None, "dryRun": True})
        if status != 200:
            fail("the first import failed: %s" % str(reply)[:300])
        imported = []
        importer = threading.Thread(target=lambda: imported.append(
            call_program(origin, token, "csv_import_customer", {"path": big, "source": None, "dryRun": False})))
        importer.start()
        wait_for(lambda: write_lock_held(shm) or not importer.is_alive(), "the import to take the write lock")
        if not importer.is_alive():
            fail("the import ended before it was seen writing: %s" % str(imported)[:300])

        writes = [("setup_set", {"headcount": n}) for n in range(1, 9)]
        writes[1:1] = [("stance_set", {"cpf": "F", "move": "tate"}),
                       ("mapping_set", {"items": [{"account_name": "給料賃金", "kind": "human"}]}),
                       ("csv_import_customer", {"path": small, "source": None, "dryRun": False}),
                       ("settings_set_thresholds", {"fiscalMonth": 4})]
        for n, (command, args) in enumerate(writes):
            started_beside = importer.is_alive()
            started = time.monotonic()
            done = subprocess.run([torvanel_call, command, json.dumps(args, ensure_ascii=False)], env=env,
                                  capture_output=True, text=True, timeout=PATIENCE_S)
            print("write %d %s (%.1f s, the import %s): %s" % (
                n + 1, command, time.monotonic() - started, "still running" if importer.is_alive() else "over",
                done.stdout.strip()[:120]), flush=True)
            if done.returncode != 0 or not done.stdout.startswith("ok "):
                fail("write %d (%s) failed: %s %s" % (n + 1, command, done.stdout[:300], done.stderr[:300]))
            if n == 0 and not started_beside:
                fail("the first write did not start during the import")
        importer.join(PATIENCE_S)
        if not imported or imported[0][0] != 200 or imported[0][1].get("inserted") != ROWS:
            fail("the import did not succeed: %s" % str(imported[0] if imported else None)[:300])
    finally:
        program.terminate()
        program.wait(PATIENCE_S)

    db = sqlite3.connect(os.path.join(env["TORVANEL_CONFIG_DIR"], "torvanel.db"))
    stored = {
        "customers": db.execute("SELECT COUNT(*) FROM customer").fetchone()[0],
        "outside customer": db.execute("SELECT COUNT(*) FROM customer WHERE email='outside2@example.jp'").fetchone()[0],
        "mapping": db.execute("SELECT COUNT(*) FROM expense_mapping WHERE account_name='給料賃金'").fetchone()[0],
    }
    db.close()
    if stored != {"customers": ROWS + 2, "outside customer": 1, "mapping": 1}:
        fail("not all was stored: %r" % stored)
    for command, expected in [("setup_get", '"headcount":8.0'), ("stance_get", '"cpf":"F"')]:
        got = subprocess.run([torvanel_call, command], env=env, capture_output=True, text=True, timeout=PATIENCE_S)
        if expected not in got.stdout:
            fail("%s does not show the write: %s" % (command, got.stdout))
    shutil.rmtree(work)
    print("every write beside the import succeeded", flush=True)


if __name__ == "__main__":
    main()

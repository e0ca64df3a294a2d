#!/usr/bin/env python3
"""Runs the installed door as each example service runs it, under strace, and
fails when it makes a system call that the service's SystemCallFilter= would
refuse: a caller on a TCP connection who adds a line (with --limit and --web,
on a wall shared over the network, so its record is made too), and the
imports that post that line from the caller's board and take it in on the
other's.

    release/check_unit_calls.py PROGRAM DEMO_FOLDER UNIT.service...
"""
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile

TIMEOUT = 60  # seconds, a hang guard only


def resolve(word, groups):
    """The system calls a filter word names, a group's resolved."""
    if not word.startswith("@"):
        return {word}
    if word not in groups:
        out = subprocess.run(["systemd-analyze", "syscall-filter", "--no-pager", word],
                             capture_output=True, text=True, check=True).stdout
        names = set()
        for line in out.splitlines()[1:]:
            line = line.strip()
            if line and not line.startswith("#") and line != word:
                names |= resolve(line, groups)
        groups[word] = names
    return groups[word]


def allowed(unit, groups):
    """What the unit's SystemCallFilter= lines allow, in their order: the first
    an allow list, each later one taking away (~) or adding back."""
    filters = re.findall(r"^SystemCallFilter=(.*)$", open(unit).read(), re.M)
    if not filters or filters[0].startswith("~"):
        sys.exit(f"{unit}: no SystemCallFilter= allow list first")
    calls = set()
    for value in filters:
        deny = value.startswith("~")
        names = set()
        for word in value.lstrip("~").split():
            names |= resolve(word, groups)
        calls = calls - names if deny else calls | names
    return calls


def traced_calls(trace):
    calls = set()
    for line in open(trace):
        match = re.match(r"^\d+\s+([a-z0-9_]+)\(", line)
        if match:
            calls.add(match.group(1))
    return calls


def read_until(connection, needle):
    seen = b""
    while needle not in seen:
        chunk = connection.recv(4096)
        if not chunk:
            sys.exit(f"the door closed the line before {needle!r}")
        seen += chunk


def board(root, name, demo, address, uplink, send, receive):
    folder = os.path.join(root, name)
    os.makedirs(folder)
    for file in ("QUIPWALL.INI", "QUIPWALL.ANS"):
        shutil.copy(os.path.join(demo, file), folder)
    with open(os.path.join(folder, "QUIPWALL.FTN"), "w") as settings:
        settings.write(f"Address = {address}\nUplink = {uplink}\nArea = QUIPWALL\n"
                       f"Send = {send}\nReceive = {receive}\nReceiveKind = folder\n"
                       f"Origin = {name}\n")
    return folder


def run_caller(program, arguments, folder, web, trace):
    """A caller from 127.0.0.2 who adds a line, as inetd or the socket unit
    hands the door the connection."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    client = socket.create_connection(listener.getsockname(), TIMEOUT, ("127.0.0.2", 0))
    accepted, _ = listener.accept()
    listener.close()
    door = subprocess.Popen(["strace", "-f", "-qq", "-o", trace, program, *arguments,
                             "--limit", "5", "--web", web],
                            cwd=folder, stdin=accepted, stdout=accepted,
                            stderr=subprocess.PIPE)
    accepted.close()
    read_until(client, b"aDD a LiNe ? ")
    client.sendall(b"y")
    read_until(client, b"\x1b[21;21H")  # the name field
    client.sendall(b"audit\r\nunder the service's filter\r\n")
    while client.recv(4096):
        pass
    client.close()
    errors = door.communicate(timeout=TIMEOUT)[1].decode()
    if door.returncode != 0 or errors:
        sys.exit(f"the caller's run ended with {door.returncode}: {errors}")


def run_import(program, arguments, folder, web, trace, done_what):
    """One import, traced; it must have done `done_what` ("1 lines posted")."""
    done = subprocess.run(["strace", "-f", "-qq", "-o", trace, program, *arguments,
                           "--web", web],
                          cwd=folder, capture_output=True, text=True, timeout=TIMEOUT)
    if done.returncode != 0 or f" {done_what}" not in done.stdout:
        sys.exit(f"the import ended with {done.returncode}: {done.stdout}{done.stderr}")


def main():
    program, demo, units = sys.argv[1], sys.argv[2], sys.argv[3:]
    root = tempfile.mkdtemp(prefix="quipwall-units.")
    try:
        send, web = os.path.join(root, "send"), os.path.join(root, "web")
        for folder in (send, web):
            os.makedirs(folder)
        # The caller's board posts into `send`, which the other board reads:
        # its packets come from the caller's, its uplink.
        caller = board(root, "a", demo, "21:1/100.1", "21:1/100", send, os.path.join(root, "in"))
        other = board(root, "b", demo, "21:1/100", "21:1/100.1", os.path.join(root, "out"), send)
        for folder in ("in", "out"):
            os.makedirs(os.path.join(root, folder))
        groups = {}
        # The caller first; then the imports: the caller's board's posts the
        # line the caller saved, the other's takes it in.
        for unit in sorted(units, key=lambda unit: "--import" in open(unit).read()):
            command = re.search(r"^ExecStart=(\S+)(.*)$", open(unit).read(), re.M)
            arguments = command.group(2).split()
            trace = os.path.join(root, os.path.basename(unit) + ".trace")
            if "--import" in arguments:
                run_import(program, arguments, caller, web, trace + ".post", "1 lines posted")
                run_import(program, arguments, other, web, trace, "1 lines added")
                made = traced_calls(trace + ".post") | traced_calls(trace)
            else:
                run_caller(program, arguments, caller, web, trace)
                made = traced_calls(trace)
            refused = sorted(made - allowed(unit, groups))
            if refused:
                sys.exit(f"{os.path.basename(unit)}: the door calls what its filter refuses: "
                         + " ".join(refused))
            print(f"{os.path.basename(unit)}: the door's {len(made)} system calls "
                  "all within its filter")
    finally:
        shutil.rmtree(root, ignore_errors=True)


main()

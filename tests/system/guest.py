#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The ARM builds' tests in qemu-system guests of Debian's ARM kernels: no
emulator between a test and the kernel. A guest boots an initramfs of the
build (its files at the same paths as on the host, stripped of debug
information) with the target's C libraries and an init of its own, the
agent (guest/agent.c), which runs the jobs the host sends over the serial
console and sends back their output and exit status.

  guest.py image --config FILE --arch ARCH --kernel FILE --agent FILE
                 --strip PROGRAM --readelf PROGRAM [--build DIR --source DIR]
                 [--root DIR...] [--sysroot DIR...]
      writes the build's image beside FILE, and FILE, which says how to
      boot it; each --root DIR's files go where they lie below DIR, as a
      board holds what an install with DESTDIR=DIR put there;
  guest.py run --config FILE [--name NAME] [--timeout SECONDS] -- COMMAND...
      boots the guest, runs COMMAND on the host with BOARDID_GUEST set, so
      that every `guest.py exec` under it runs its program in this guest,
      powers the guest off, and exits with COMMAND's status; a guest that
      does not boot, panics or hangs fails, with the console's last lines;
  guest.py exec --config FILE [--put FILE...] [--get FILE...] [--cwd DIR]
                PROGRAM [ARGUMENT...]
      runs PROGRAM in the guest of BOARDID_GUEST, or, without one, in a
      guest booted for it alone, with this process's working directory
      (or DIR) and environment (TMPDIR aside: the guest's is its own
      /tmp); its output comes back as it comes, and its exit status is
      this one's.
      Each --put FILE is written at the same path in the guest before
      PROGRAM starts; each --get FILE is copied back after it ends.

A test run under `run` is one CTest test: one boot a suite, not a case.
"""

import argparse
import ctypes
import glob
import json
import os
import re
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import zlib

sys.dont_write_bytecode = True  # the source tree is not the build's
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import initramfs  # noqa: E402

ARCHES = {
    "armhf": {"qemu": "qemu-system-arm", "cpu": "cortex-a15"},
    "arm64": {"qemu": "qemu-system-aarch64", "cpu": "cortex-a53"},
}
# The serial console, only the kernel's gravest messages on it (loglevel
# after quiet, which would set the console's level to 4 again), a reboot
# (so qemu ends) on a panic. A config may give a command line of its own.
APPEND = "console=ttyAMA0 quiet loglevel=1 panic=-1"
ELF = b"\x7fELF"
HEX = set(b"0123456789abcdef")
# The agent's limit on a line from the host (agent.c's LINE_MAX_BYTES):
# a job's request, its files to put among it, as hex.
LINE_LIMIT = 8 << 20


# ---- the image --------------------------------------------------------------

def is_elf(path):
    with open(path, "rb") as f:
        return f.read(4) == ELF


def needed(path, readelf):
    """The shared libraries PATH names as NEEDED, and its interpreter."""
    done = subprocess.run([readelf, "-dlW", path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    names = []
    for line in done.stdout.splitlines():
        if "(NEEDED)" in line:
            names.append(line.split("[", 1)[1].rstrip("]"))
        elif "Requesting program interpreter:" in line:
            names.append(os.path.basename(line.split(":", 1)[1].strip().rstrip("]")))
    return names


def image(args):
    """The build's files, stripped, at their paths; the C libraries' files
    the programs need, in /lib; the agent as /init."""
    with tempfile.TemporaryDirectory(prefix="boardid-image-") as scratch:
        return make_image(args, scratch)


def make_image(args, scratch):
    """image(), its stripped copies in scratch."""
    files, directories, links = {}, set(), {}
    elf_files = []

    def add_directory(path):
        while path not in ("", "/") and path not in directories:
            directories.add(path)
            path = os.path.dirname(path)

    def add_tree(top, at=None):
        """top's files at their own paths, or for a root (at), at theirs below it."""
        def place(path):
            return (os.path.relpath(path, at) if at else path.lstrip("/")).replace(os.sep, "/")

        for root, dirs, names in os.walk(top):
            # Not CMake's and CTest's own files, nor the image's directory.
            dirs[:] = [d for d in dirs if d not in ("CMakeFiles", "Testing")
                       and os.path.join(root, d) != os.path.dirname(args.config)]
            if place(root) != ".":
                add_directory(place(root))
            for name in dirs:
                path = os.path.join(root, name)
                if os.path.islink(path):
                    links[place(path)] = os.readlink(path)
            for name in names:
                path = os.path.join(root, name)
                if name.endswith((".o", ".a")) or os.path.islink(path) and not os.path.exists(path):
                    continue
                if os.path.islink(path):
                    links[place(path)] = os.readlink(path)
                    continue
                elf = is_elf(path)
                mode = os.stat(path).st_mode & 0o777
                if elf:
                    stripped = os.path.join(scratch, "%d" % len(elf_files))
                    subprocess.run([args.strip, "--strip-debug", "-o", stripped, path], check=True)
                    files[place(path)] = (stripped, mode)
                    elf_files.append(path)
                else:
                    files[place(path)] = (path, mode)

    if args.build:
        add_tree(os.path.abspath(args.build))
        add_tree(os.path.join(os.path.abspath(args.source), "tests", "data"))
    for root in args.root or []:
        add_tree(os.path.abspath(root), at=os.path.abspath(root))

    # The C libraries: what the programs need, found in the sysroots, the
    # first first (a linker script of the same name is no library).
    readelf = args.readelf
    places = []
    for sysroot in args.sysroot or []:
        places.append([os.path.join(sysroot, d) for d in ("lib", "usr/lib")] +
                      sorted(glob.glob(os.path.join(sysroot, "lib", "*", "")) +
                             glob.glob(os.path.join(sysroot, "usr", "lib", "*", ""))))
    wanted, seen = [], set()
    for path in elf_files:
        wanted.extend(needed(path, readelf))
    while wanted:
        name = wanted.pop()
        if name in seen:
            continue
        seen.add(name)
        for sysroot_places in places:
            found = [os.path.join(d, name) for d in sysroot_places]
            found = [p for p in found if os.path.isfile(p) and is_elf(p)]
            if found:
                files["lib/" + name] = (os.path.realpath(found[0]), 0o755)
                wanted.extend(needed(found[0], readelf))
                break
    add_directory("lib")
    files["init"] = (args.agent, 0o755)
    for path in ("proc", "dev", "tmp", "sys", "usr/lib", "usr/bin"):
        add_directory(path)
    image_path = os.path.join(os.path.dirname(args.config), "image.cpio")
    os.makedirs(os.path.dirname(args.config), exist_ok=True)
    initramfs.write(image_path, files, sorted(directories, key=lambda d: (d.count("/"), d)), links)
    config = {"arch": args.arch, "kernel": os.path.abspath(args.kernel), "image": image_path, "smp": args.smp,
              "memory": args.memory, "build": os.path.abspath(args.build) if args.build else None}
    with open(args.config + ".new", "w") as f:
        json.dump(config, f)
    os.replace(args.config + ".new", args.config)
    print("guest image: %s, %d files, %d MB" % (image_path, len(files), os.path.getsize(image_path) >> 20))
    return 0


# ---- the guest --------------------------------------------------------------

class Guest:
    """A booted guest: frames from its console routed to the jobs, every
    other line kept as the console's; the console, frames decoded, in a
    text log."""

    def __init__(self, config, name, log_path):
        self.config = config
        arch = ARCHES[config["arch"]]
        self.command = [arch["qemu"], "-M", "virt", "-cpu", arch["cpu"], "-smp", str(config["smp"]),
                        "-m", str(config["memory"]), "-display", "none", "-monitor", "none", "-serial", "stdio",
                        "-no-reboot", "-nic", "none", "-kernel", config["kernel"], "-initrd", config["image"],
                        "-append", config.get("append", APPEND)]
        self.name = name
        self.log = open(log_path, "w", errors="replace")
        self.log_path = log_path
        self.lines = []  # the console's lines that are no frames
        self.jobs = {}  # id -> the connection its output goes to
        self.next_id = 1
        self.lock = threading.Lock()
        self.ready = threading.Event()
        self.ended = threading.Event()
        self.halting = False  # the runner asked the guest to power off
        self.partial = {}  # (job, stream) -> the start of a line of its output
        self.problem = None
        self.line_limit = LINE_LIMIT

    def start(self):
        self.process = subprocess.Popen(self.command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, bufsize=0, preexec_fn=end_with_parent)
        threading.Thread(target=self.read_console, daemon=True).start()

    def note(self, text):
        """A line of the text log, from any thread, while it is open."""
        with self.lock:
            if not self.log.closed:
                self.log.write(text)
                self.log.flush()

    def fail(self, problem):
        """The guest's first problem, which fails whatever it carries."""
        with self.lock:
            if self.problem is None:
                self.problem = problem

    def read_console(self):
        pending = b""
        while True:
            chunk = self.process.stdout.read1(1 << 16) if hasattr(self.process.stdout, "read1") else \
                os.read(self.process.stdout.fileno(), 1 << 16)
            if not chunk:
                break
            pending += chunk
            *lines, pending = pending.split(b"\n")
            for line in lines:
                self.take(line.rstrip(b"\r"))
        if pending:
            self.take(pending)
        self.process.wait()
        status = self.process.returncode
        if not self.halting:
            self.fail("the guest ended before the runner halted it (qemu's status %d): a reset or a power-off "
                      "of its own" % status)
        elif status != 0:
            self.fail("qemu ended with status %d" % status)
        with self.lock:
            for connection in self.jobs.values():
                send(connection, {"error": self.problem or "the guest has ended"})
            self.jobs.clear()
            self.log.close()
        self.ended.set()
        self.ready.set()

    def take(self, line):
        """One line of the console: a frame, whose CRC holds, for a job; any
        other line the console's, and a damaged frame the guest's problem."""
        start = line.find(b"@")
        frame = line[start:] if start >= 0 else b""
        head, _, crc = frame.rpartition(b":")
        if frame and len(crc) == 8 and set(crc) <= HEX and zlib.crc32(head) == int(crc, 16):
            try:
                self.route(head[1:].decode())
                return
            except (ValueError, UnicodeDecodeError, KeyError) as error:
                self.fail("a frame the runner cannot read (%s): %r" % (error, line[:80]))
        elif any(b"@%s:" % kind in line for kind in (b"ready", b"out", b"file", b"got", b"exit", b"error")):
            self.fail("a damaged frame from the guest: %r" % line[:80])
        text = line.decode(errors="replace")
        self.note(text + "\n")
        self.lines.append(text)
        del self.lines[:-200]
        if b"Kernel panic" in line:
            self.fail("the guest's kernel panicked: %s" % text.strip())

    def route(self, frame):
        kind, _, rest = frame.partition(":")
        if kind == "ready":
            # The kernel's console level, and the agent's limit on a line.
            said = dict(item.split("=", 1) for item in bytes.fromhex(rest).decode().split(";") if "=" in item)
            level = said.get("printk", "?").split()[0]
            self.line_limit = int(said.get("line", LINE_LIMIT))
            self.note("[guest ready: console level %s, /proc/sys/kernel/printk %s]\n" % (level, said.get("printk")))
            if level != "1":
                self.fail("the kernel's console level is %s, not 1: its messages would share the console with "
                          "the frames (%s)" % (level, " ".join(self.command[-1:])))
            self.ready.set()
            return
        if kind == "out":
            job, stream, data = rest.split(":", 2)
            message = {"fd": int(stream), "data": data}
            self.log_output(job, stream, bytes.fromhex(data))
        elif kind == "file":
            job, number, data = rest.split(":", 2)
            message = {"file": int(number), "data": data}
        elif kind == "got":
            job, number, problem = rest.split(":", 2)
            message = {"got": int(number), "errno": int(problem)}
        elif kind == "exit":
            job, status = rest.split(":", 1)
            message = {"status": int(status)}
            for stream in ("1", "2"):
                self.log_output(job, stream, b"", end=True)
            self.note("[job %s exited: status %s]\n" % (job, status))
        elif kind == "error":
            job, data = rest.split(":", 1)
            message = {"error": "the guest could not run the job: " + bytes.fromhex(data).decode(errors="replace")}
            self.note("[job %s: %s]\n" % (job, message["error"]))
            if job == "0":  # the agent's own, before any job
                self.fail("the guest's agent: %s" % bytes.fromhex(data).decode(errors="replace"))
        else:
            raise ValueError("no frame of kind %r" % kind)
        with self.lock:
            connection = self.jobs.get(int(job))
            if "status" in message or "error" in message:
                self.jobs.pop(int(job), None)
        if connection is not None:
            send(connection, message)

    def log_output(self, job, stream, data, end=False):
        """A job's output in the text log, a line at a time, each marked
        with the job and the stream."""
        key = (job, stream)
        pending = self.partial.pop(key, b"") + data
        *lines, pending = pending.split(b"\n")
        if end and pending:
            lines, pending = lines + [pending], b""
        for line in lines:
            self.note("[job %s %s] %s\n" % (job, "out" if stream == "1" else "err", line.decode(errors="replace")))
        if pending:
            self.partial[key] = pending

    def write(self, text):
        with self.lock:
            try:
                self.process.stdin.write(text.encode())
                self.process.stdin.flush()
            except OSError:
                pass

    def submit(self, request, connection):
        fields = [request["cwd"], str(len(request["argv"]))] + request["argv"] + \
            [str(len(request["env"]))] + ["%s=%s" % item for item in request["env"].items()]
        payload = b"".join(field.encode() + b"\0" for field in fields)
        payload += b"%d\0" % len(request["put"])
        for path, data in request["put"]:
            payload += path.encode() + b"\0" + b"%d\0" % (len(data) // 2) + bytes.fromhex(data)
        payload += b"%d\0" % len(request["get"]) + b"".join(p.encode() + b"\0" for p in request["get"])
        with self.lock:
            if self.ended.is_set():
                send(connection, {"error": self.problem or "the guest has ended"})
                return None
            job = self.next_id
            self.next_id += 1
            self.jobs[job] = connection
        line = "@run:%d:%s\n" % (job, payload.hex())
        if len(line) > self.line_limit:
            with self.lock:
                self.jobs.pop(job, None)
            send(connection, {"error": "the job's request is %d bytes as hex, over the guest's limit of %d on a "
                                       "line: its files to put may hold %d bytes in all"
                                       % (len(line), self.line_limit, self.line_limit // 2 - len(fields) * 64)})
            return None
        self.note("[job %d: %s]\n" % (job, " ".join(request["argv"])))
        self.write(line)
        return job

    def kill(self, job):
        with self.lock:
            self.jobs.pop(job, None)
        self.write("@kill:%d\n" % job)

    def halt(self, timeout=60):
        self.halting = True
        self.write("@halt\n")
        try:
            self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.fail("the guest did not power off within %d s of the runner's halt" % timeout)
            self.process.kill()
        self.ended.wait(10)

    def tail(self, count=30):
        return "\n".join(self.lines[-count:])

    def describe(self):
        """Where this ran: the emulator, the machine, Debian's kernel."""
        package = os.path.join(os.path.dirname(self.config["kernel"]), "package")
        kernel = self.config["kernel"]
        if os.path.exists(package):
            with open(package) as f:
                kernel = "Debian's %s" % f.read().strip()
        return "a %s guest (-M virt -cpu %s -smp %s, %s MB) of %s" % (
            self.command[0], self.command[4], self.config["smp"], self.config["memory"], kernel)


def end_with_parent():
    """qemu ends with the process that started it, even one killed."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, 9)


def send(connection, message):
    try:
        connection.sendall(json.dumps(message).encode() + b"\n")
    except OSError:
        pass


def serve(guest, server):
    """Each connection: one job, its request a line of JSON; its output
    and status back as lines of JSON."""
    while True:
        try:
            connection, _ = server.accept()
        except OSError:
            return
        threading.Thread(target=serve_one, args=(guest, connection), daemon=True).start()


def serve_one(guest, connection):
    reader = connection.makefile("rb")
    line = reader.readline()
    if not line:
        connection.close()
        return
    job = guest.submit(json.loads(line), connection)
    if job is None:
        connection.close()
        return
    # The client gone before its job ended (killed at a timeout): the job
    # goes too.
    if not reader.readline():
        with guest.lock:
            running = job in guest.jobs
        if running:
            guest.kill(job)
    connection.close()


def boot(config, name, timeout):
    """A booted guest with its job server, or exits with the console."""
    logs = os.path.join(os.path.dirname(config["image"]), "consoles")
    os.makedirs(logs, exist_ok=True)
    guest = Guest(config, name, os.path.join(logs, name.replace("/", "_") + ".log"))
    if shutil.which(guest.command[0]) is None:
        sys.exit("guest: %s is not installed (Debian: apt-get install qemu-system-arm)" % guest.command[0])
    guest.start()
    if not guest.ready.wait(timeout) or guest.ended.is_set() or guest.problem:
        guest.fail("the guest did not boot within %d s" % timeout)
        guest.halting = True
        guest.process.kill()
        guest.ended.wait(10)
        print("guest: %s; the console's last lines (%s):\n%s" % (guest.problem, guest.log_path, guest.tail()))
        sys.exit(1)
    # The socket's path must be short (108 bytes), so not in the build tree.
    work = tempfile.mkdtemp(prefix="boardid-guest-")
    path = os.path.join(work, "jobs")
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(path)
    server.listen(64)
    threading.Thread(target=serve, args=(guest, server), daemon=True).start()
    return guest, server, path, work


def finish(guest, server, work, status, name, rerun):
    """Powers the guest off and judges how it went, for run and exec
    alike: a problem of the guest's (a damaged frame, a panic, an end it
    was not asked for) fails what it carried, whatever its status. A
    failure says where it ran, where the console is, and how to rerun it."""
    guest.halt()
    server.close()
    shutil.rmtree(work, ignore_errors=True)
    if guest.problem:
        print("guest: %s; the console's last lines (%s):\n%s" % (guest.problem, guest.log_path, guest.tail()))
        status = status or 1
    if status != 0:
        build = guest.config.get("build", "BUILD")
        print("guest: %s failed (status %d) in %s; its console, as text: %s; to rerun it after a rebuild:\n"
              "  cmake --build %s && ctest --test-dir %s -R '^guest.image$'" % (
                  name, status, guest.describe(), guest.log_path, build, build))
        for command in rerun:
            print("  " + " ".join(shlex.quote(word) for word in command))
    return status


def stale_programs(config, program):
    """The ELF files of the build that are newer than its image: a rebuild
    the image does not have."""
    image_time = os.path.getmtime(config["image"])
    build = config.get("build")
    candidates = [os.path.abspath(program)]
    for root, dirs, names in os.walk(build) if build else []:
        dirs[:] = [d for d in dirs if d not in ("CMakeFiles", "Testing")
                   and os.path.join(root, d) != os.path.dirname(config["image"])]
        candidates.extend(os.path.join(root, n) for n in names if not n.endswith((".o", ".a")))
    stale = []
    for path in candidates:
        try:
            if os.path.isfile(path) and os.path.getmtime(path) > image_time and is_elf(path):
                stale.append(path)
        except OSError:
            pass
    return sorted(set(stale))


class Relay:
    """Passes a command's output on as it comes, and keeps the names of the
    GoogleTest cases it says failed."""

    FAILED = re.compile(rb"^\[  FAILED  \] ([A-Za-z0-9_/.]+)(, where .*)? \(\d+ ms\)$")

    def __init__(self):
        self.failed = []

    def run(self, command, env, timeout):
        # In a session of its own: at the time out its whole group goes, and
        # with it every holder of the pipe.
        process = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                   start_new_session=True, preexec_fn=end_with_parent)
        expired = threading.Event()

        def end():
            expired.set()
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except OSError:
                pass

        timer = threading.Timer(timeout, end)
        timer.start()
        try:
            for line in process.stdout:
                sys.stdout.buffer.write(line)
                sys.stdout.buffer.flush()
                matched = self.FAILED.match(line.rstrip(b"\r\n"))
                if matched and matched.group(1).decode() not in self.failed:
                    self.failed.append(matched.group(1).decode())
            process.wait()
        finally:
            timer.cancel()
        if expired.is_set():
            raise subprocess.TimeoutExpired(command, timeout)
        return process.returncode


def program_of(command):
    """The program a command runs through `guest.py exec`, with the
    arguments before it, or None."""
    for at, word in enumerate(command):
        if word == "exec" and at + 2 < len(command) and command[at + 1] == "--config":
            rest = command[at + 3:]
            while rest and rest[0] in ("--put", "--get", "--cwd"):
                rest = rest[2:]
            return command[:at + 3], rest[:1]
    return None


def run(args):
    with open(args.config) as f:
        config = json.load(f)
    if args.append:
        config["append"] = args.append
    guest, server, path, work = boot(config, args.name, args.boot_timeout)
    env = dict(os.environ, BOARDID_GUEST=path)
    relay = Relay()
    try:
        status = relay.run(args.command, env, args.timeout)
    except subprocess.TimeoutExpired:
        guest.fail("the tests did not end within %d s" % args.timeout)
        status = 1
    # Rerun the whole test as CTest does, or one case that failed alone.
    rerun = [[sys.executable, os.path.abspath(__file__), "run", "--config", os.path.abspath(args.config), "--"] +
             args.command]
    found = program_of(args.command)
    if found:
        rerun += [found[0] + found[1] + ["--gtest_filter=" + case] for case in relay.failed[:5]]
    return finish(guest, server, work, status, args.name, rerun)


def job(path, argv, cwd="/", env=None, puts=(), gets=(), output=None, timeout=None):
    """Runs argv as a job of the guest whose job server is at path, with
    the files puts (paths) written at their paths there first and gets
    copied back after; output(fd, bytes) takes its output as it comes.
    Returns its status, or None where it did not end (why, on stderr's
    output)."""
    put = []
    for name in puts:
        with open(name, "rb") as f:
            put.append((os.path.abspath(name), f.read().hex()))
    gets = [os.path.abspath(name) for name in gets]
    request = {"cwd": cwd, "argv": list(argv), "env": env if env is not None else {"PATH": "/usr/bin:/bin"},
               "put": put, "get": gets}
    client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    client.settimeout(timeout)
    client.connect(path)
    client.sendall(json.dumps(request).encode() + b"\n")
    status = None
    got = {n: [] for n in range(len(gets))}
    try:
        for line in client.makefile("rb"):
            message = json.loads(line)
            if "fd" in message:
                output(message["fd"], bytes.fromhex(message["data"]))
            elif "file" in message:
                got[message["file"]].append(bytes.fromhex(message["data"]))
            elif "got" in message:
                # The host's copy is the guest's, or none where the guest had none.
                if message["errno"] == 0:
                    with open(gets[message["got"]], "wb") as f:
                        f.write(b"".join(got[message["got"]]))
                elif os.path.exists(gets[message["got"]]):
                    os.unlink(gets[message["got"]])
            elif "status" in message:
                status = message["status"]
                break
            elif "error" in message:
                output(2, ("guest: %s\n" % message["error"]).encode())
                break
    except socket.timeout:
        output(2, b"guest: the job did not end within %d s\n" % timeout)
    client.close()
    return status


def capture(path, argv, timeout):
    """Runs argv as a job of the guest whose job server is at path: its
    stdout, its stderr and its status (None, with why in stderr, where it
    did not end)."""
    streams = {1: [], 2: []}
    status = job(path, argv, output=lambda fd, data: streams[fd].append(data), timeout=timeout)
    return b"".join(streams[1]), b"".join(streams[2]), status


def execute(args):
    path = os.environ.get("BOARDID_GUEST")
    with open(args.config) as f:
        config = json.load(f)
    stale = stale_programs(config, args.program[0])
    if stale:
        print("guest: the image %s is older than %s%s: remake it first (ctest --test-dir %s -R '^guest.image$')"
              % (config["image"], ", ".join(stale[:3]), " and %d more" % (len(stale) - 3) if len(stale) > 3 else "",
                 config.get("build", "BUILD")), file=sys.stderr)
        return 125
    own = None
    if not path:
        own = boot(config, "exec-%d" % os.getpid(), args.boot_timeout)
        path = own[2]
    env = {k: v for k, v in os.environ.items() if k not in ("TMPDIR", "BOARDID_GUEST")}

    def output(fd, data):
        out = sys.stdout.buffer if fd == 1 else sys.stderr.buffer
        out.write(data)
        out.flush()

    status = job(path, args.program, args.cwd or os.getcwd(), env, args.put or [], args.get or [], output)
    status = 125 if status is None else status
    if own is not None:
        guest, server, _, work = own
        return finish(guest, server, work, status, " ".join(args.program),
                      [[sys.executable, os.path.abspath(__file__), "exec", "--config", os.path.abspath(args.config)] +
                       args.program])
    return status


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    commands = parser.add_subparsers(dest="what", required=True)
    made = commands.add_parser("image")
    made.add_argument("--config", required=True)
    made.add_argument("--arch", required=True, choices=sorted(ARCHES))
    made.add_argument("--kernel", required=True)
    made.add_argument("--agent", required=True)
    made.add_argument("--strip", required=True)
    made.add_argument("--readelf", required=True)
    made.add_argument("--build")
    made.add_argument("--source")
    made.add_argument("--root", action="append")
    made.add_argument("--sysroot", action="append")
    made.add_argument("--smp", type=int, default=2)
    made.add_argument("--memory", type=int, default=512)
    running = commands.add_parser("run")
    running.add_argument("--config", required=True)
    running.add_argument("--name", default="run")
    running.add_argument("--timeout", type=int, default=1500)
    running.add_argument("--boot-timeout", type=int, default=180)
    running.add_argument("--append", help="the kernel's command line, in place of the config's")
    running.add_argument("command", nargs="+")
    executing = commands.add_parser("exec")
    executing.add_argument("--config", required=True)
    executing.add_argument("--boot-timeout", type=int, default=180)
    executing.add_argument("--put", action="append", metavar="FILE", help="copied to the same path in the guest first")
    executing.add_argument("--get", action="append", metavar="FILE", help="copied back from the guest after")
    executing.add_argument("--cwd", help="the working directory in the guest (default: this one)")
    executing.add_argument("program", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    if getattr(args, "program", None) and args.program[0] == "--":
        del args.program[0]
    if args.what == "exec" and not args.program:
        parser.error("exec: no program")
    if args.what == "image" and bool(args.build) != bool(args.source):
        parser.error("image: --build and --source go together")
    return {"image": image, "run": run, "exec": execute}[args.what](args)


if __name__ == "__main__":
    sys.exit(main())

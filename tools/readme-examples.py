#!/usr/bin/env python3
"""Runs the README's examples from the README's own text, so that an edit
that breaks one fails the test command.

Each example block (an indented block, a table or a paragraph) follows a
comment naming how it runs, invisible in the rendered page:

    <!-- example: NAME -->        run by this script (NAME is one of EXAMPLES)
    <!-- not run: REASON -->      shown only; the reason says why

Every indented or fenced block needs one of the two. Commands:

    check README                  the markers, and the 32-bit set named as
                                  tests/app/i386.cmake has it (no program runs)
    imports README OBJDUMP EXE... the Unicode functions the import paragraph
                                  names are the ones the 32-bit programs import
    rescue README BUILD PLANTER   the rescue scanner's examples (build/rescue)
    wine README BUILD HELPER      the console program's examples, in the Wine
                                  prefix WINEPREFIX names (a throwaway copy)

Transcripts ("$ command" and the output below it) run as written, with what a
test cannot do mapped:
  - `sudo` is dropped (the tests run with the rights they need);
  - `apt install ./scourix-rescue_*.deb` is skipped: the built program is
    first on PATH (the package itself is tested by the rescue suite);
  - `mount -o ro DEVICE DIR` plants the example's disk at DIR instead, and
    `mount -o remount,rw DIR` is skipped: the planted disk is writable;
  - paths under /mnt are folders of the scratch folder in the build folder,
    and /var/lib is a folder in /dev/shm (made, as a fresh system has
    /var/lib): the quarantine may not lie on the scanned disk's file system;
  - a SHA-256 written with an ellipsis (`3f5c...e21a`) is the only one the
    quarantine's manifest.tsv holds.
Output is compared line by line; the lines of standard output and standard
error may interleave (a terminal shows them as they come). Placeholders: a
line `...` stands for any number of lines; a SHA-256 with an ellipsis for
any; the count of files scanned, times, the machine's name and the Windows
version for whatever the run gives. Windows paths are compared without
regard to letter case (the prefix spells C:\\windows in lower case). A run
that prints "Exit code: N" must end with N.
"""
import hashlib
import os
import re
import shlex
import shutil
import subprocess
import sys

# Each example this script knows, and what runs it.
EXAMPLES = {
    "rescue-usage": "rescue",
    "rescue-exit-codes": "rescue",
    "rescue-worked": "rescue",
    "rescue-restore": "rescue",
    "cli-quarantine": "wine",
    "cli-report": "wine",
    "cli-exit-codes": "wine",
    "i386-set": "check",
    "imports": "imports",
}

MARKER = re.compile(r"^<!-- (example|not run): (.+?) -->$")
ELLIPSIS_SHA = re.compile(r"\b[0-9a-f]{2,63}\.\.\.[0-9a-f]{2,63}\b")


class Failure(Exception):
    pass


def fail(text):
    raise Failure(text)


# --- the README's blocks ----------------------------------------------------


def read_lines(path):
    with open(path, encoding="utf-8") as f:
        return f.read().split("\n")


def take_block(lines, at):
    """The block starting at line index at: (kind, lines, next index)."""
    line = lines[at]
    if line.startswith("```"):
        end = at + 1
        while end < len(lines) and not lines[end].startswith("```"):
            end += 1
        return "fenced", lines[at + 1:end], end + 1
    if line.startswith("    "):
        end = at
        while end < len(lines):
            if lines[end].startswith("    "):
                end += 1
            elif lines[end] == "" and end + 1 < len(lines) and lines[end + 1].startswith("    "):
                end += 1
            else:
                break
        return "indented", [l[4:] for l in lines[at:end]], end
    end = at
    while end < len(lines) and lines[end].strip():
        end += 1
    return ("table" if line.startswith("|") else "paragraph"), lines[at:end], end


def parse_readme(path):
    """The examples ({name: (kind, lines)}) and the problems found."""
    lines = read_lines(path)
    examples, problems = {}, []
    i, previous_blank, pending = 0, True, None
    while i < len(lines):
        line = lines[i]
        m = MARKER.match(line)
        if m:
            pending = (m.group(1), m.group(2).strip(), i + 1)
            i += 1
            continue
        if not line.strip():
            previous_blank = True
            i += 1
            continue
        is_code = line.startswith("```") or (previous_blank and line.startswith("    "))
        if pending or is_code:
            kind, body, i = take_block(lines, i)
            if pending:
                what, arg, where = pending
                if what == "example":
                    if arg not in EXAMPLES:
                        problems.append(f"line {where}: unknown example {arg!r}")
                    elif arg in examples:
                        problems.append(f"line {where}: example {arg!r} marked twice")
                    else:
                        examples[arg] = (kind, body)
            elif is_code:
                problems.append(f"line {i - len(body)}: a code block without an example or not-run marker")
            pending = None
            previous_blank = False
            continue
        previous_blank = False
        i += 1
    for name in EXAMPLES:
        if name not in examples:
            problems.append(f"example {name!r} is not marked in the README")
    return examples, problems


def example(examples, name):
    if name not in examples:
        fail(f"the README has no example {name!r}")
    return examples[name][1]


# --- matching output ------------------------------------------------------

DATE_TIME = r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC \(local time UTC[+-]\d\d:\d\d\)"
PLACEHOLDERS = [
    (re.compile(r"^(Total files scanned\t\t:  )\d+$"), lambda m: re.escape(m.group(1)) + r"\d+"),
    (re.compile(r"^(Started|Ended): " + DATE_TIME + "$"), lambda m: re.escape(m.group(1)) + ": " + DATE_TIME),
    (re.compile(r"^(Machine|Windows): .+$"), lambda m: re.escape(m.group(1)) + ": .+"),
]


def line_pattern(expected, ignore_case):
    for pattern, make in PLACEHOLDERS:
        m = pattern.match(expected)
        if m:
            return re.compile(make(m) + r"\Z", re.I if ignore_case else 0)
    parts = ELLIPSIS_SHA.split(expected)
    text = "[0-9a-f]{64}".join(re.escape(p) for p in parts)
    return re.compile(text + r"\Z", re.I if ignore_case else 0)


def interleaves(expected, out, err, ignore_case=False):
    """Whether the expected lines are out's and err's lines interleaved, each
    stream in its own order; `...` takes any number of lines of either."""
    patterns = [None if e == "..." else line_pattern(e, ignore_case) for e in expected]
    seen = set()
    stack = [(0, 0, 0)]
    while stack:
        state = stack.pop()
        if state in seen:
            continue
        seen.add(state)
        i, j, k = state
        if i == len(patterns):
            if j == len(out) and k == len(err):
                return True
            continue
        p = patterns[i]
        if p is None:
            stack.append((i + 1, j, k))
            if j < len(out):
                stack.append((i, j + 1, k))
            if k < len(err):
                stack.append((i, j, k + 1))
            continue
        if j < len(out) and p.match(out[j]):
            stack.append((i + 1, j + 1, k))
        if k < len(err) and p.match(err[k]):
            stack.append((i + 1, j, k + 1))
    return False


def output_lines(data):
    text = data.decode("utf-8", "replace").replace("\r\n", "\n")
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return lines


def check_exit_line(lines, status, what):
    for line in lines:
        m = re.match(r"Exit code: (\d+) ", line)
        if m and int(m.group(1)) != status:
            fail(f"{what}: prints {line!r} but ends with {status}")


def report_mismatch(what, expected, out, err):
    shown = "\n".join(["expected:"] + ["  " + e for e in expected] + ["standard output:"] +
                      ["  " + o for o in out] + ["standard error:"] + ["  " + e for e in err])
    fail(f"{what}: the output is not what the README shows\n{shown}")


def transcripts(body):
    """(command, expected lines) of a transcript block."""
    steps = []
    for line in body:
        if line.startswith("$ "):
            steps.append((line[2:], []))
        elif not steps:
            fail(f"a transcript starts with {line!r}, not a command")
        else:
            steps[-1][1].append(line)
    return steps


# --- the exit-code tables -----------------------------------------------------


def program_codes(text, lead):
    """{code: meaning} from a program's own sentence such as "Exit codes: 0
    nothing found, 1 found and all removed, ..."."""
    at = text.find(lead)
    if at < 0:
        fail(f"the program's help has no {lead!r}")
    sentence = " ".join(text[at + len(lead):].split(".")[0].split())
    codes = {}
    for part in re.split(r",\s*(?=\d+ )", sentence):
        m = re.match(r"(\d+) (.+)$", part.strip())
        if not m:
            fail(f"cannot read {part!r} in the program's {lead!r}")
        codes[int(m.group(1))] = m.group(2).strip()
    return codes


def norm(text):
    return " ".join(text.replace("`", "").split()).lower()


def compare_codes(block_kind, body, codes, what):
    """Each code the program names is documented with the program's own
    words, and the README documents no other."""
    if block_kind == "table":
        documented = {}
        for row in body:
            cells = [c.strip() for c in row.strip("|").split("|")]
            if cells and cells[0].isdigit():
                documented[int(cells[0])] = norm(cells[1])
        for code, meaning in codes.items():
            if code not in documented:
                fail(f"{what}: code {code} ({meaning}) is not in the table")
            if not documented[code].startswith(norm(meaning)):
                fail(f"{what}: code {code} reads {documented[code]!r}; the program says {meaning!r}")
        extra = set(documented) - set(codes)
    else:
        text = norm(" ".join(body))
        for code, meaning in codes.items():
            if f"{code} {norm(meaning)}" not in text:
                fail(f"{what}: '{code} {meaning}' is not in the paragraph")
        extra = {int(c) for c in re.findall(r"(?:^|[:,] )(\d+) ", text)} - set(codes)
    if extra:
        fail(f"{what}: the README names codes {sorted(extra)} that the program does not")


# --- check: the text alone ----------------------------------------------------


def run_check(readme, root):
    examples, problems = parse_readme(readme)
    if problems:
        fail("\n".join(problems))
    # The 32-bit set as the README lists it, and as its table defines it.
    listed = set(re.findall(r"`i386\.(\w+)`", "\n".join(example(examples, "i386-set"))))
    with open(os.path.join(root, "tests/app/i386.cmake"), encoding="utf-8") as f:
        # Table rows, and the cases written out in full (add_test NAME i386.X).
        text = f.read()
        defined = set(re.findall(r"^scx_add_i386_case\((\w+)", text, re.M))
        defined |= set(re.findall(r"^add_test\(NAME i386\.(\w+)", text, re.M))
    if not defined:
        fail("tests/app/i386.cmake defines no case")
    if listed != defined:
        fail(f"the README lists the 32-bit set as {sorted(listed)}; tests/app/i386.cmake has {sorted(defined)}")
    print(f"README: {len(examples)} examples marked; the 32-bit set's {len(defined)} cases listed")


# --- imports: what the 32-bit programs import ---------------------------------


def run_imports(readme, objdump, programs):
    examples, _ = parse_readme(readme)
    paragraph = " ".join(example(examples, "imports"))
    named = set(re.findall(r"`(\w+W)`", paragraph))
    imported = set()
    for program in programs:
        dump = subprocess.run([objdump, "-p", program], capture_output=True, text=True, check=True).stdout
        for m in re.finditer(r"^\s+[0-9a-f]+\s+(\d+\s+)?(\w+)$", dump, re.M):
            name = m.group(2)
            if re.search(r"[a-z]W$", name):
                imported.add(name)
    if named != imported:
        fail(f"the import paragraph names the Unicode functions {sorted(named)}; the 32-bit programs import "
             f"{sorted(imported)}")
    print(f"imports: the 32-bit programs import {sorted(imported)}, as the README says")


# --- rescue: the rescue scanner's examples --------------------------------------


class Session:
    """The scratch folder the rescue transcripts share."""

    def __init__(self, build, planter):
        self.scratch = os.path.join(build, "readme-examples")
        shutil.rmtree(self.scratch, ignore_errors=True)
        os.makedirs(os.path.join(self.scratch, "mnt"))
        # Named after the build folder: several builds may run their suites at once.
        tag = hashlib.sha256(build.encode()).hexdigest()[:8]
        self.system = f"/dev/shm/scourix-readme-{tag}"
        shutil.rmtree(self.system, ignore_errors=True)
        if os.stat("/dev/shm").st_dev == os.stat(self.scratch).st_dev:
            fail("/dev/shm is on the build folder's file system: no quarantine folder off the scanned disk")
        os.makedirs(os.path.join(self.system, "var/lib"), mode=0o700)
        self.env = dict(os.environ, PATH=build + os.pathsep + os.environ.get("PATH", ""))
        self.planter = planter

    def map(self, word):
        if word.startswith("/mnt/"):
            return os.path.join(self.scratch, word[1:])
        if word.startswith("/var/lib/"):
            return os.path.join(self.system, word[1:])
        return word

    def remove(self):
        shutil.rmtree(self.scratch, ignore_errors=True)
        shutil.rmtree(self.system, ignore_errors=True)

    def quarantine_sha(self, words):
        at = words.index("--quarantine") if "--quarantine" in words else -1
        if at < 0 or at + 1 >= len(words):
            fail("a SHA-256 with an ellipsis, but no --quarantine folder to take it from")
        with open(os.path.join(words[at + 1], "manifest.tsv"), encoding="utf-8") as f:
            rows = [r for r in f.read().split("\r\n") if r]
        if len(rows) != 1:
            fail(f"the quarantine's manifest has {len(rows)} lines, not one")
        return rows[0].split("\t")[1]

    def run(self, command, expected, what):
        words = shlex.split(command)
        if words[:1] == ["sudo"]:
            words = words[1:]
        if words[:2] == ["apt", "install"]:
            print(f"  skipped (the built program stands for the package): {command}")
            return
        if words[:1] == ["mount"]:
            options = words[words.index("-o") + 1] if "-o" in words else ""
            if "remount" in options.split(","):
                print(f"  skipped (the planted disk is writable): {command}")
                return
            root = self.map(words[-1])
            subprocess.run([self.planter, root], check=True)
            print(f"  planted the example's disk at {root} for: {command}")
            return
        words = [self.map(w) for w in words]
        for n, w in enumerate(words):
            if ELLIPSIS_SHA.fullmatch(w):
                words[n] = self.quarantine_sha(words)
        print(f"  $ {' '.join(shlex.quote(w) for w in words)}")
        done = subprocess.run(words, capture_output=True, env=self.env)
        out, err = output_lines(done.stdout), output_lines(done.stderr)
        if not interleaves(expected, out, err):
            report_mismatch(f"{what}: {command}", expected, out, err)
        check_exit_line(out, done.returncode, f"{what}: {command}")


def run_rescue(readme, build, planter):
    examples, problems = parse_readme(readme)
    program = os.path.join(build, "scourix-rescue")
    help_text = subprocess.run([program, "--help"], capture_output=True, text=True).stdout
    usage = [" ".join(l.split()) for l in help_text.split("\n")[:2]]
    for line in example(examples, "rescue-usage"):
        if line.strip() and not any(u.endswith(" ".join(line.split())) for u in usage):
            fail(f"the usage line {line!r} is not in scourix-rescue --help")
    kind, body = examples["rescue-exit-codes"]
    codes = program_codes(help_text, "Exit status:")
    compare_codes(kind, body, codes, "rescue exit codes")
    # Real runs for the codes the worked example does not give (it gives 2
    # and 1).
    empty = os.path.join(build, "readme-examples-empty")
    os.makedirs(empty, exist_ok=True)
    for want, args in ((0, [empty]), (4, []), (5, [os.path.join(empty, "missing")])):
        got = subprocess.run([program, *args], capture_output=True).returncode
        if got != want:
            fail(f"scourix-rescue {' '.join(args)}: code {got}, the README's case is {want} ({codes.get(want)})")
    os.rmdir(empty)
    print("rescue: the usage lines and the exit codes read as --help says; real runs gave 0, 4 and 5")

    session = Session(build, planter)
    try:
        for name in ("rescue-worked", "rescue-restore"):
            print(f"rescue: {name}")
            for command, expected in transcripts(example(examples, name)):
                session.run(command, expected, name)
    finally:
        session.remove()
    print("rescue: every example gave the output the README shows")


# --- wine: the console program's examples ---------------------------------------


class Prefix:
    """The throwaway prefix (WINEPREFIX) and the console program on its C:."""

    def __init__(self, build, helper):
        self.prefix = os.environ.get("WINEPREFIX", "")
        if not self.prefix or not os.path.isdir(os.path.join(self.prefix, "drive_c")):
            fail("WINEPREFIX names no prefix")
        self.c = os.path.join(self.prefix, "drive_c")
        self.work = os.path.join(self.c, "readme")
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        # The README's name for the program: the 64-bit build's program under it.
        shutil.copy(os.path.join(build, "cli", "scourix-cli64.exe"), os.path.join(self.work, "scourix-cli.exe"))
        shutil.copy(helper, os.path.join(self.work, "helper.exe"))

    def unix(self, windows_path):
        """The Unix path of a C: path (letter case as Wine's folders have it)."""
        if not re.match(r"^[Cc]:\\", windows_path):
            fail(f"not a path on C: {windows_path!r}")
        path = self.c
        for part in windows_path[3:].split("\\"):
            found = [n for n in os.listdir(path) if n.lower() == part.lower()] if os.path.isdir(path) else []
            path = os.path.join(path, found[0] if found else part)
        return path

    def wine(self, *args):
        """Runs a Windows program in the prefix from the work folder."""
        # On a busy host Wine may fail a start itself ("ShellExecuteEx
        # failed: Internal error"): nothing of the program ran, so it is
        # started again.
        for attempt in range(3):
            done = subprocess.run(["wine", *args], capture_output=True, cwd=self.work, stdin=subprocess.DEVNULL)
            if done.returncode == 0 or b"ShellExecuteEx failed: Internal error" not in done.stderr + done.stdout:
                break
        return done.returncode, output_lines(done.stdout), output_lines(done.stderr)

    def cli(self, command):
        """A command line as a user types it at a prompt: cmd expands %windir%."""
        return self.wine("cmd", "/c", command)

    def helper(self, *args):
        code, out, err = self.wine("C:\\readme\\helper.exe", *args)
        if code != 0:
            fail(f"helper {' '.join(args)} ended with {code}: {' '.join(out + err)}")


class Held:
    """A file held open by a Windows process that allows no other access, or
    (readable) reading only: it can be checked but not removed."""

    def __init__(self, prefix, path, readable=False):
        self.prefix, self.stop = prefix, os.path.join(prefix.work, "release")
        ready = os.path.join(prefix.work, "ready")
        for f in (self.stop, ready):
            if os.path.exists(f):
                os.remove(f)
        args = ["wine", "C:\\readme\\helper.exe", "hold", path, "C:\\readme\\ready", "C:\\readme\\release"]
        self.process = subprocess.Popen(args + (["read"] if readable else []), cwd=prefix.work,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        # The helper says when it holds the file; it never ends by itself.
        while not os.path.exists(ready):
            if self.process.poll() is not None:
                fail(f"the helper could not hold {path}")
            self.process_wait(0.05)

    def process_wait(self, seconds):
        try:
            self.process.wait(seconds)
        except subprocess.TimeoutExpired:
            pass

    def release(self):
        open(self.stop, "w").close()
        self.process.wait()


def plant(prefix, path, record):
    prefix.helper("plant", path, str(record))


def run_value(prefix, name, data, add=True):
    key = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"
    args = ["reg", "add", key, "/v", name, "/d", data, "/f"] if add else ["reg", "delete", key, "/v", name, "/f"]
    code, _, _ = prefix.wine(*args)
    if add and code != 0:
        fail(f"could not set the Run value {name}")


def sha256_of(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def read_report(path):
    with open(path, "rb") as f:
        return output_lines(f.read())


def run_cli_quarantine(prefix, examples):
    """The /B example, then the quarantine's round trip: /LIST shows the kept
    file and /RESTORE puts its bytes back."""
    lines = [l for l in example(examples, "cli-quarantine") if l.strip()]
    if len(lines) != 1:
        fail("the /B example is not one command line")
    command = lines[0]
    sample = "C:\\readme\\invoice.exe"
    plant(prefix, sample, 1)
    before = sha256_of(prefix.unix(sample))
    code, out, err = prefix.cli(command)
    if code != 1 or out or err:
        fail(f"{command}: ended with {code} (1 expected, /Q prints nothing): {out + err}")
    if os.path.exists(prefix.unix(sample)):
        fail(f"{command}: {sample} is still there")
    folder = re.search(r"/B:(\S+)", command).group(1)
    report_path = re.search(r"/L:(\S+)", command).group(1)
    windir = prefix.cli("echo %windir%")[1][0]
    folder, report_path = folder.replace("%windir%", windir), report_path.replace("%windir%", windir)
    report = read_report(prefix.unix(report_path))
    if f"Action: remove, after keeping a copy in {folder}".lower() not in (l.lower() for l in report):
        fail(f"the report does not name the quarantine {folder}: {report}")
    with open(os.path.join(prefix.unix(folder), "manifest.tsv"), "rb") as f:
        manifest = output_lines(f.read())
    if len(manifest) != 1 or manifest[0].split("\t")[1] != before:
        fail(f"the manifest does not hold the one kept file: {manifest}")
    print(f"wine: {command}: code 1, the copy kept in {folder}")

    code, out, err = prefix.cli(f"scourix-cli.exe /LIST:{folder}")
    if code != 0 or out != manifest:
        fail(f"/LIST:{folder} ended with {code} and printed {out + err}")
    code, out, err = prefix.cli(f"scourix-cli.exe /B:{folder} /RESTORE:{before}")
    if code != 0 or not os.path.exists(prefix.unix(sample)) or sha256_of(prefix.unix(sample)) != before:
        fail(f"/RESTORE:{before} ended with {code} ({out + err}) and did not give the bytes back")
    os.remove(prefix.unix(sample))
    print("wine: /LIST printed the manifest and /RESTORE gave the file back byte for byte")


def run_cli_report(prefix, examples):
    """The report shown, from a run of the command its Switches line names on
    the disk it describes: a running-free sample in the system folder, a Run
    value starting it, and a file no one may open."""
    expected = example(examples, "cli-report")
    switches = next((l for l in expected if l.startswith("Switches: ")), None)
    if not switches:
        fail("the report example has no Switches line")
    command = "scourix-cli.exe " + switches[len("Switches: "):]
    found = [re.match(r"(.+\.exe)     (\S+) removed$", l) for l in expected]
    found = [m for m in found if m and not m.group(1).startswith("System ")]
    held = [re.match(r"Not checked: (.+) \((.+)\)$", l) for l in expected]
    held = [m.group(1) for m in held if m and m.group(2) == "sharing violation"]
    if len(found) != 1:
        fail("the report example should show one removed file")
    sample = found[0].group(1)
    name = os.path.splitext(sample.split("\\")[-1])[0]
    record = detection_record(found[0].group(2))
    plant(prefix, sample, record)
    run_value(prefix, name, sample)
    holders = [Held(prefix, path) for path in held]
    try:
        code, out, err = prefix.cli(command)
    finally:
        for h in holders:
            h.release()
        run_value(prefix, name, sample, add=False)
    report_path = re.search(r"/L:(\S+)", command).group(1)
    report = read_report(prefix.unix(report_path))
    # The file keeps earlier runs (the quarantine example's among them): the
    # example shows the last.
    starts = [i for i, line in enumerate(report) if line == expected[0]]
    if starts:
        report = report[starts[-1]:]
    if not interleaves(expected, report, [], ignore_case=True):
        report_mismatch(command, expected, report, out + err)
    check_exit_line(report, code, command)
    for path in held:
        os.remove(prefix.unix(path))
    print(f"wine: {command}: the report reads as the README shows")


def detection_record(name):
    """The index of the first detection record of this name."""
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    with open(os.path.join(root, "detect", "detection_table.cpp"), encoding="utf-8") as f:
        names = re.findall(r'^\s+\{"([^"]+)",', f.read(), re.M)
    if name not in names:
        fail(f"no detection record is named {name}")
    return names.index(name)


def run_cli_exit_codes(prefix, examples):
    """The table reads as /? says, and real runs end with each code."""
    code, out, err = prefix.cli("scourix-cli.exe /?")
    kind, body = examples["cli-exit-codes"]
    codes = program_codes("\n".join(out), "Exit codes:")
    compare_codes(kind, body, codes, "console exit codes")
    folder = "C:\\readme\\codes"
    os.makedirs(prefix.unix(folder), exist_ok=True)
    sample = folder + "\\vex.exe"
    cases = [
        (0, f"/F:{folder}", None),
        (1, f"/F:{folder}", "plant"),
        (2, f"/N /F:{folder}", "plant"),
        (3, f"/F:{folder}", "hold"),
        (4, "/X", None),
        (5, f"/F:{folder}\\missing", None),
        (6, f"/F:{folder}", "lock"),
        (8, f"/F:{folder} /L:{folder}", None),
    ]
    for want, switches, setup in cases:
        held = None
        if setup:
            plant(prefix, sample, 1)
        if setup == "hold":
            held = Held(prefix, sample, readable=True)
        elif setup == "lock":
            held = Held(prefix, sample)
        try:
            got, out, err = prefix.cli(f"scourix-cli.exe /Q {switches}")
        finally:
            if held:
                held.release()
        if got != want:
            fail(f"scourix-cli.exe /Q {switches}: code {got}, the table's case is {want} ({codes.get(want)})")
        if os.path.exists(prefix.unix(sample)):
            os.remove(prefix.unix(sample))
    print(f"wine: the exit-code table reads as /? says; real runs gave {[c[0] for c in cases]}")


def run_wine(readme, build, helper):
    examples, _ = parse_readme(readme)
    prefix = Prefix(build, helper)
    run_cli_exit_codes(prefix, examples)
    run_cli_quarantine(prefix, examples)
    run_cli_report(prefix, examples)
    print("wine: every example gave what the README shows")


def main(argv):
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    try:
        if len(argv) == 3 and argv[1] == "check":
            run_check(argv[2], root)
        elif len(argv) >= 5 and argv[1] == "imports":
            run_imports(argv[2], argv[3], argv[4:])
        elif len(argv) == 5 and argv[1] == "rescue":
            run_rescue(argv[2], os.path.abspath(argv[3]), os.path.abspath(argv[4]))
        elif len(argv) == 5 and argv[1] == "wine":
            run_wine(argv[2], os.path.abspath(argv[3]), os.path.abspath(argv[4]))
        else:
            print(__doc__, file=sys.stderr)
            return 2
    except Failure as e:
        print(f"FAIL: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

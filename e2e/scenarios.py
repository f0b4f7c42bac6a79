"""End-to-end scenarios: the real program in a virtual display, driven through WebKitWebDriver.

Usage: scenarios.py --quarrow PROGRAM --invoke INVOKE --artefacts DIR [--big FILE] SCENARIO

Each scenario works in a fresh temporary folder with real files, a fake default browser that
only records the addresses it is asked to open, and the program started with its automation
switch, under an instance name and in a runtime folder of the scenario's own (so scenarios run
side by side and beside the user's own window). Screenshots of the key steps are kept in DIR
and must not be blank.

  noop           a small UTF-8 file: the "提示" alert, nothing written
  malformed      the "错误" alert with the engine's own message
  close          "取消" ends the program with status 0
  update         the update link from a local HTTPS manifest; a failed check's toast
  native-dialog  the real GTK file dialog, picked by typing the path
  unusable-path  a file whose name is not UTF-8: the dialog's choice is refused with a toast
  split          the large GBK file beside older outputs 1 to 5: question, progress, result,
                 parts checked record by record against the input
  cancel         "取消分割" during that split leaves the folder as it was
  second-start   a second start during the split exits 0 and changes nothing
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

from manifest_server import ManifestServer, make_authority
from records import record_digests
from webdriver import Driver, WebDriverError, env_with, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))

SMALL_UTF8 = """<?xml version="1.0" encoding="UTF-8"?>
<电子账簿>
  <总账基础信息><会计年度>2023</会计年度></总账基础信息>
  <会计科目><科目编码>1002</科目编码><科目名称>银行存款</科目名称></会计科目>
</电子账簿>
"""

MALFORMED = """<?xml version="1.0" encoding="UTF-8"?>
<电子账簿><会计科目><科目编码>1002</会计科目></电子账簿>
"""

# No server listens on the discard port: the update check fails at once, on this machine.
CLOSED_MANIFEST_URL = "https://127.0.0.1:9/downloads/quarrow/latest/update-manifest.json"
UPDATE_FAILED_TOAST = "版本检查失败，请检查网络后重启程序重试"
UNUSABLE_PATH_TOAST = ("所选文件的路径无法处理：路径中含有不是 UTF-8 编码的字符，"
                       "请重命名文件或其所在的文件夹后重新选择")

# Page helpers, run inside the page. Each returns plain values or element references.
FIND_BUTTON = """
const want = arguments[0];
return [...document.querySelectorAll('button')].find(
    b => b.textContent.trim() === want && b.getClientRects().length > 0) || null;
"""
BUTTON_ENABLED = """
const b = (() => {""" + FIND_BUTTON + """})();
return b !== null && !b.disabled;
"""
MESSAGE_BOX = """
const box = [...document.querySelectorAll('.el-message-box')].find(b => b.offsetParent !== null);
if (!box) return null;
const part = c => { const e = box.querySelector(c); return e ? e.innerText.replace(/\\n+$/, '') : null; };
return {title: part('.el-message-box__title'), message: part('.el-message-box__message')};
"""
TOASTS = """
return [...document.querySelectorAll('.el-message .el-message__content')].map(e => e.textContent);
"""
OVERLAY_TEXT = """
const text = document.querySelector('.el-loading-mask .el-loading-text');
return text ? text.textContent : null;
"""
# Collects every text the busy overlay shows, from now on, in window.__overlayTexts.
WATCH_OVERLAY = """
window.__overlayTexts = [];
new MutationObserver(() => {
  const text = document.querySelector('.el-loading-mask .el-loading-text');
  const seen = window.__overlayTexts;
  if (text && seen[seen.length - 1] !== text.textContent) seen.push(text.textContent);
}).observe(document.body, {subtree: true, childList: true, characterData: true});
"""


class Failure(AssertionError):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


class Run:
    """One scenario's world: its folders, fake browser, driver and program."""

    def __init__(self, args, name):
        self.args = args
        self.name = name
        self.root = tempfile.mkdtemp(prefix=f"quarrow-e2e-{name}-")
        self.files = os.path.join(self.root, "files")
        self.state = os.path.join(self.root, "state")
        for d in (self.files, self.state):
            os.makedirs(d)
        self.runtime = os.path.join(self.root, "runtime")
        os.makedirs(self.runtime, mode=0o700)
        self.instance = f"quarrow-e2e-{name}-{os.getpid()}"
        self.browser_log = os.path.join(self.root, "browser.log")
        self.driver = None
        self.session = None

    def fake_browser_env(self):
        """XDG folders whose default handler of web and mail addresses is a recorder."""
        data = os.path.join(self.root, "xdg-data")
        config = os.path.join(self.root, "xdg-config")
        os.makedirs(os.path.join(data, "applications"), exist_ok=True)
        os.makedirs(config, exist_ok=True)
        recorder = os.path.join(self.root, "fake-browser")
        with open(recorder, "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{self.browser_log}"\n')
        os.chmod(recorder, 0o755)
        with open(os.path.join(data, "applications", "quarrow-fake-browser.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Fake browser\n"
                    f"Exec={recorder} %u\nNoDisplay=true\n"
                    "MimeType=x-scheme-handler/http;x-scheme-handler/https;"
                    "x-scheme-handler/mailto;x-scheme-handler/tel;\n")
        with open(os.path.join(config, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n")
            for scheme in ("http", "https", "mailto", "tel"):
                f.write(f"x-scheme-handler/{scheme}=quarrow-fake-browser.desktop\n")
        return {"XDG_DATA_HOME": data, "XDG_CONFIG_HOME": config}

    def program_env(self, **extra):
        """The environment of every start of the program in this scenario."""
        return env_with(ASAN_OPTIONS="detect_leaks=0", QUARROW_TEST_INSTANCE=self.instance,
                        XDG_RUNTIME_DIR=self.runtime, **extra)

    def start(self, dialog_path, **extra_env):
        """Starts the driver and the program; waits for the idle page. The update check goes
        to a closed local port unless extra_env names a manifest."""
        extra_env.setdefault("QUARROW_TEST_MANIFEST_URL", CLOSED_MANIFEST_URL)
        env = self.program_env(
            UBSAN_OPTIONS="print_stacktrace=1:suppressions=" + os.path.join(HERE, "..", "src", "shell", "ubsan.supp"),
            QUARROW_TEST_DIALOG_PATH=dialog_path,
            QUARROW_E2E_PROGRAM=self.args.quarrow,
            QUARROW_E2E_STATE=self.state,
            **self.fake_browser_env(), **extra_env)
        self.driver = Driver(env, os.path.join(self.root, "driver.log"))
        self.session = self.driver.session(os.path.join(HERE, "launch.sh"), ["--automation"])
        wait_until("the idle page", lambda: self.button("选择文件"))
        return self.session

    # --- the page ---
    def button(self, text):
        return self.session.script(FIND_BUTTON, text)

    def click_button(self, text, timeout=30):
        found = wait_until(f'the button "{text}"', lambda: self.button(text), timeout)
        self.session.click(found[next(iter(found))])

    def message_box(self, timeout=60):
        return wait_until("a message box", lambda: self.session.script(MESSAGE_BOX), timeout)

    def toasts(self):
        return self.session.script(TOASTS)

    def choose_and_agree(self, path):
        self.click_button("选择文件")
        wait_until("the chosen path in the field", lambda: self.session.script(
            "return document.querySelector('.el-input input').value") == path)
        checkbox = self.session.find(".el-checkbox")
        check(checkbox, "no agreement box")
        self.session.click(checkbox[0])
        wait_until('"确认" enabled', lambda: self.session.script(BUTTON_ENABLED, "确认"))

    def shot(self, step):
        """Keeps a screenshot of the page as an artefact; it must not be blank."""
        path = os.path.join(self.args.artefacts, f"e2e_{self.name}_{step}.png")
        time.sleep(0.5)  # let a dialog that just opened finish its fade-in
        self.session.screenshot(path)
        self.check_not_blank(path)

    def shot_display(self, step):
        """Keeps a screenshot of the whole display (native windows included) as an artefact."""
        path = os.path.join(self.args.artefacts, f"e2e_{self.name}_{step}.png")
        subprocess.run(["import", "-window", "root", path], check=True)
        self.check_not_blank(path)

    def check_not_blank(self, path):
        colours = int(subprocess.run(["convert", path, "-format", "%k", "info:"],
                                     capture_output=True, text=True, check=True).stdout)
        check(colours >= 16, f"screenshot {path} is blank ({colours} colours)")

    # --- the process ---
    def program_status(self, timeout=20):
        """The program's exit status, once it has ended."""
        status = os.path.join(self.state, "status")
        wait_until("the program's end", lambda: os.path.exists(status), timeout)
        with open(status) as f:
            return int(f.read().strip())

    def program_pid(self):
        with open(os.path.join(self.state, "pid")) as f:
            return int(f.read().strip())

    def close(self):
        if self.session is not None:
            self.session.end()
        if self.driver is not None:
            self.driver.close()
        # The launcher records the program's end in this folder; let it finish first.
        if os.path.exists(os.path.join(self.state, "pid")):
            try:
                self.program_status()
            except AssertionError:
                pass
        shutil.rmtree(self.root, ignore_errors=True)


def write(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def scenario_noop(run):
    path = os.path.join(run.files, "small.xml")
    write(path, SMALL_UTF8)
    run.start(path)
    run.shot("idle")
    run.choose_and_agree(path)
    run.click_button("确认")
    box = run.message_box()
    check(box == {"title": "提示", "message": "文件符合要求，无需分割。"}, f"alert {box}")
    check(sorted(os.listdir(run.files)) == ["small.xml"],
          f"files beside the input: {sorted(os.listdir(run.files))}")


def scenario_malformed(run):
    path = os.path.join(run.files, "broken.xml")
    write(path, MALFORMED)
    # The engine's own message, through the real command handler without a window.
    engine = subprocess.run([run.args.invoke, "splitter_file", json.dumps({"filePath": path})],
                            capture_output=True, text=True, env=env_with(
                                ASAN_OPTIONS="detect_leaks=0"))
    check(engine.returncode == 1, f"the command driver answered {engine.stdout!r}")
    want = engine.stdout.rstrip("\n")
    check(want.startswith("XML 解析出错，文件可能已损坏："), f"engine message {want!r}")
    run.start(path)
    run.choose_and_agree(path)
    run.click_button("确认")
    box = run.message_box()
    check(box == {"title": "错误", "message": want}, f"alert {box}, want {want!r}")
    run.shot("error")
    check(sorted(os.listdir(run.files)) == ["broken.xml"],
          f"files beside the input: {sorted(os.listdir(run.files))}")


def click_closing(run, text):
    """Clicks a button that closes the window; the program must end with status 0."""
    try:
        run.click_button(text)
    except WebDriverError:
        pass  # the window may close before the driver has answered the click
    status = run.program_status()
    check(status == 0, f"the program ended with {status}")
    run.session.end()
    run.session = None  # the window and with it the session are gone


def scenario_close(run):
    run.start(None)
    click_closing(run, "取消")


def big_folder(run, stem="big"):
    """The large GBK input (a link to the generated file) beside older outputs 1 to 5."""
    path = os.path.join(run.files, f"{stem}.xml")
    os.link(run.args.big, path)
    older = {}
    for number in range(1, 6):
        name = f"{stem}_{number}.xml"
        older[name] = f"<old>{number}</old>\n"
        write(os.path.join(run.files, name), older[name])
    return path, older


def confirm_overwrite(run, older):
    box = run.message_box()
    want = "以下文件将被覆盖：\n" + "\n".join(sorted(older))
    check(box == {"title": "覆盖确认", "message": want}, f"overwrite question {box}")
    run.shot("overwrite")
    run.session.script(WATCH_OVERLAY)
    run.click_button("继续")
    wait_until("the question to close", lambda: run.session.script(MESSAGE_BOX) is None, 30)


def wait_progress(run):
    """Waits until the overlay shows a percentage; returns its text."""
    return wait_until("a percentage in the overlay", lambda: (
        lambda text: text if text and text.endswith("%") else None)(
            run.session.script(OVERLAY_TEXT)), 120, 0.05)


def start_big_split(run):
    """Starts the split of the large input beside older outputs; returns once it reports a
    percentage, with the input's path and the older outputs' names and contents."""
    path, older = big_folder(run)
    run.start(path)
    run.choose_and_agree(path)
    run.click_button("确认")
    confirm_overwrite(run, older)
    wait_progress(run)
    return path, older


def parts_on_disk(run, stem, older):
    """The numbered outputs that this split wrote, in order: those no longer the older files."""
    parts = []
    number = 1
    while True:
        path = os.path.join(run.files, f"{stem}_{number}.xml")
        if not os.path.exists(path):
            break
        with open(path, "rb") as f:
            if f.read(64) == older.get(f"{stem}_{number}.xml", "").encode():
                break
        parts.append(path)
        number += 1
    return parts


def scenario_split(run):
    path, older = start_big_split(run)
    run.shot("progress")
    box = run.message_box(timeout=240)
    run.shot("done")
    parts = check_completed(run, box, older)
    check_records(path, parts)


def check_completed(run, box, older):
    """Checks the overlay's texts, the completion alert and the files after a split of the
    large input; returns the parts written."""
    texts = run.session.script("return window.__overlayTexts;")
    check(any(t.endswith("%") for t in texts), f"no percentage among {texts}")
    check(any(t.startswith("请稍后……正在生成第2个文件：") for t in texts),
          f"no text for the second part among {texts}")

    parts = parts_on_disk(run, "big", older)
    count = len(parts)
    check(count >= 2, f"{count} parts")
    stale = [f"big_{n}.xml" for n in range(count + 1, 6)]
    message = f"分割完成，共生成 {count} 个文件。"
    if stale:
        message += (f"\n注意：目录中还有 {len(stale)} 个更早的高编号输出文件（如 {stale[0]}），"
                    "本次未覆盖，可能已过期，请自行确认。")
    check(box == {"title": "完成", "message": message}, f"completion alert {box}")
    for name in stale:
        with open(os.path.join(run.files, name)) as f:
            check(f.read() == older[name], f"the older {name} changed")
    check(not [n for n in os.listdir(run.files) if n.endswith(".part")], "a .part file remains")
    return parts


def check_records(path, parts):
    """The parts are well-formed UTF-8 and their records, joined, are the input's records."""
    for part in parts:
        lint = subprocess.run(["xmllint", "--noout", "--stream", part],
                              capture_output=True, text=True)
        check(lint.returncode == 0, f"{part} is not well-formed: {lint.stderr[:500]}")
    with open(path, "rb") as f:
        want = record_digests(f.read().decode("gb18030").encode("utf-8"), "UTF-8")
    got = []
    header = None
    for index, part in enumerate(parts):
        with open(part, "rb") as f:
            data = f.read()
        check(not data.startswith(b"\xef\xbb\xbf"), f"{part} starts with a byte-order mark")
        records = record_digests(data)
        if index > 0:
            # Later parts repeat the input's leading sections before their own records.
            if header is None:
                header = 0
                while header < len(records) and records[header] == want[header]:
                    header += 1
            check(records[:header] == want[:header], f"{part} does not repeat the header")
            records = records[header:]
        got.extend(records)
    check(len(got) == len(want), f"{len(got)} records in the parts, {len(want)} in the input")
    check(got == want, "the parts' records differ from the input's")


def scenario_cancel(run):
    path, older = start_big_split(run)
    run.click_button("取消分割")
    wait_until("the toast 已取消分割", lambda: "已取消分割" in run.toasts(), 60)
    box = run.session.script(MESSAGE_BOX)
    check(box is None, f"an alert after cancelling: {box}")
    names = sorted(os.listdir(run.files))
    check(names == sorted(["big.xml", *older]), f"files after cancelling: {names}")
    for name, text in older.items():
        with open(os.path.join(run.files, name)) as f:
            check(f.read() == text, f"the older {name} changed")


def scenario_second_start(run):
    path, older = start_big_split(run)
    before = len(run.session.script("return window.__overlayTexts;"))
    second = subprocess.run([run.args.quarrow, path], capture_output=True, text=True, timeout=30,
                            env=run.program_env())
    check(second.returncode == 0, f"the second start ended with {second.returncode}: "
          f"{second.stderr[-500:]}")
    windows = visible_windows()
    check(len(windows) == 1, f"{len(windows)} windows after the second start")
    os.kill(run.program_pid(), 0)  # the first instance still runs
    box = run.message_box(timeout=240)
    texts = run.session.script("return window.__overlayTexts;")
    check(len(texts) > before, "no progress after the second start")
    percents = [int(t[:-1]) for t in texts if t.endswith("%")]
    check(percents == sorted(percents), f"percentages out of order: {percents}")
    check_completed(run, box, older)


def scenario_update(run):
    folder = os.path.join(run.root, "tls")
    os.makedirs(folder)
    ca_file = make_authority(folder)
    download = "https://downloads.example.invalid/quarrow/9.9.9"
    manifest = ('{"latest": "9.9.9", "url": "%s", "notes": "新版本说明"}' % download)
    server = ManifestServer(folder, 200, manifest)
    try:
        run.start(None, QUARROW_TEST_MANIFEST_URL=server.url, QUARROW_TEST_CA_FILE=ca_file)
        wait_until("the update link", lambda: run.button("有新版本更新"), 30)
        run.shot("update_link")
        click_closing(run, "有新版本更新")
        opened = wait_until("the fake browser's record", lambda: os.path.exists(run.browser_log)
                            and open(run.browser_log).read(), 20)
        check(opened == download + "\n", f"the browser was asked for {opened!r}")
    finally:
        server.close()
    run.driver.close()
    run.driver = None

    # A manifest that cannot be fetched: the toast, and no link.
    os.remove(os.path.join(run.state, "status"))
    server = ManifestServer(folder, 500, "{}")
    try:
        run.start(None, QUARROW_TEST_MANIFEST_URL=server.url, QUARROW_TEST_CA_FILE=ca_file)
        wait_until("the toast", lambda: UPDATE_FAILED_TOAST in run.toasts(), 30)
        check(not run.button("有新版本更新"), "an update link after a failed check")
    finally:
        server.close()


def visible_windows(pid=None):
    args = ["xdotool", "search", "--onlyvisible"]
    args += ["--pid", str(pid)] if pid else ["--name", "^Quarrow$"]
    return subprocess.run(args, capture_output=True, text=True).stdout.split()


def scenario_native_dialog(run):
    path = os.path.join(run.files, "picked.xml")
    write(path, SMALL_UTF8)
    run.start(None)  # no stand-in answer: the real dialog opens
    main_window = visible_windows()
    check(len(main_window) == 1, f"windows before the dialog: {main_window}")
    run.click_button("选择文件")
    dialog = wait_until("the file dialog", lambda: [
        w for w in visible_windows(run.program_pid()) if w not in main_window], 30)[0]
    subprocess.run(["xdotool", "windowfocus", "--sync", dialog], check=True)
    time.sleep(0.5)  # the dialog takes keys once GTK has handled its focus
    subprocess.run(["xdotool", "key", "--delay", "100", "ctrl+l"], check=True)
    subprocess.run(["xdotool", "type", "--delay", "20", path], check=True)
    time.sleep(0.5)  # the entry completes the typed path as it comes
    run.shot_display("dialog")
    subprocess.run(["xdotool", "key", "--delay", "200", "Return"], check=True)
    wait_until("the picked path in the field", lambda: run.session.script(
        "return document.querySelector('.el-input input').value") == path, 30)


def scenario_unusable_path(run):
    # A GBK file name, as an older system may have written it: bytes, not UTF-8.
    path = os.path.join(os.fsencode(run.files), "总账".encode("gbk") + b".xml")
    with open(path, "w", encoding="utf-8") as f:
        f.write(SMALL_UTF8)
    run.start(os.fsdecode(path))  # the environment carries the name's bytes unchanged
    run.click_button("选择文件")
    wait_until("the toast", lambda: UNUSABLE_PATH_TOAST in run.toasts(), 30)
    field = run.session.script("return document.querySelector('.el-input input').value")
    check(field == "", f"the field holds {field!r}")
    check(not run.session.script(BUTTON_ENABLED, "确认"), '"确认" is enabled')
    run.shot("toast")


SCENARIOS = {
    "unusable-path": scenario_unusable_path,
    "native-dialog": scenario_native_dialog,
    "update": scenario_update,
    "second-start": scenario_second_start,
    "split": scenario_split,
    "cancel": scenario_cancel,
    "noop": scenario_noop,
    "malformed": scenario_malformed,
    "close": scenario_close,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quarrow", required=True)
    parser.add_argument("--invoke", required=True)
    parser.add_argument("--artefacts", required=True)
    parser.add_argument("--big")
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    args = parser.parse_args()
    os.makedirs(args.artefacts, exist_ok=True)
    run = Run(args, args.scenario)
    started = time.monotonic()
    try:
        SCENARIOS[args.scenario](run)
    except Exception:
        log = os.path.join(run.root, "driver.log")
        if os.path.exists(log):
            with open(log, errors="replace") as f:
                sys.stderr.write("--- driver and program output (tail)\n" + f.read()[-4000:])
        raise
    finally:
        run.close()
    print(f"PASS: {args.scenario} in {time.monotonic() - started:.1f} s")


if __name__ == "__main__":
    main()

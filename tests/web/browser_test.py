#!/usr/bin/python3
"""The printer application's web interface in headless Chromium, as people use it.

One private server (state in a temporary directory, 127.0.0.1 on a free port) and two
browsers, each a chromedriver with its own Chromium, kept to loopback:

  - the administrator: root, from loopback;
  - another local user: user nobody, from loopback.

The table PAGES says which pages each of them opens. On every page opened the test checks
that it is not refused, that every link and form on it that leads to this server answers
that same viewer (no 403, no broken link), that its pictures load and that the footer and
the jobs table are not cut off. Then the administrator adds a printer through the form (a
file: directory, then a network printer by address and port), changes a default and sees
it on the next job, cancels a held job from the jobs page and sees the job pictures.

Exit status 77 (skipped) with a message when Chromium, chromedriver or Selenium is absent.
ZQ_BROWSER_TIMES=1 prints the time taken at each step.

  browser_test.py APP JOBVIEW
"""
import concurrent.futures
import os
import pwd
import shutil
import signal
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import time
import traceback
import zlib

SKIP = 77
DEADLINE = 60  # seconds for any one wait; the test waits for events, not for time

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select
except ImportError:
    print("SKIPPED: Python's selenium is not installed (Debian: python3-selenium)")
    sys.exit(SKIP)

# ZQ_CHROMIUM names another browser program (or a missing one, to see the skip).
CHROMIUM = os.environ.get("ZQ_CHROMIUM") or shutil.which("chromium") or "/usr/bin/chromium"
CHROMEDRIVER = shutil.which("chromedriver") or "/usr/bin/chromedriver"

# Which pages each viewer opens: (path, administrator, other user). "open" pages must show,
# "refused" ones answer 403 (and no page the viewer opens links to them).
PAGES = [
    ("/",                   "open", "open"),
    ("/office",             "open", "open"),
    ("/office/jobs",        "open", "open"),
    ("/office/supplies",    "open", "open"),
    ("/office/media",       "open", "refused"),
    ("/office/printing",    "open", "refused"),
    ("/office/config",      "open", "refused"),
    ("/office/delete",      "open", "refused"),
    ("/addprinter",         "open", "refused"),
    ("/pictures",           "open", "refused"),
    ("/logs",               "open", "refused"),
]

failures = []


def note(what):
    if os.environ.get("ZQ_BROWSER_TIMES"):
        print("%6.1f s %s" % (time.monotonic() - STARTED, what), flush=True)


STARTED = time.monotonic()


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL: " + message, flush=True)
    return condition


def wait_until(predicate, what, seconds=DEADLINE):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def tiny_png(path, rgb):
    """A 64x64 PNG of one colour."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    raw = b"".join(b"\0" + bytes(rgb) * 64 for _ in range(64))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 64, 64, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


class Server:
    """The printer application on a private state directory."""

    def __init__(self, app, tmp):
        self.app, self.dir, self.port = app, os.path.join(tmp, "state"), free_port()
        os.mkdir(self.dir, 0o700)
        os.mkdir(os.path.join(self.dir, "out"), 0o700)
        self.log = open(os.path.join(tmp, "server.out"), "w")
        self.proc = subprocess.Popen(
            [app, "server", "-o", "server-hostname=127.0.0.1", "-o", "server-port=%d" % self.port,
             "-o", "state-directory=" + self.dir, "-o", "log-level=debug"],
            stdout=self.log, stderr=subprocess.STDOUT)
        wait_until(self.answers, "the server to listen")

    def answers(self):
        try:
            with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                return True
        except OSError:
            return self.proc.poll() is not None and (_ for _ in ()).throw(
                AssertionError("the server ended: " + self.log_text()))

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def client(self, *args):
        return subprocess.run([self.app, *args, "-o", "state-directory=" + self.dir],
                              capture_output=True, text=True, timeout=DEADLINE)

    def log_text(self):
        path = os.path.join(self.dir, "norvane-printer-app.log")
        return open(path, errors="replace").read()[-3000:] if os.path.exists(path) else ""

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.log.close()


def browser(tmp, name, user):
    """A chromedriver and its headless Chromium, run as `user`, kept to loopback."""
    home = os.path.join(tmp, name)
    os.mkdir(home)
    entry = pwd.getpwnam(user)
    os.chown(home, entry.pw_uid, entry.pw_gid)
    driver = CHROMEDRIVER
    if entry.pw_uid != os.geteuid():
        driver = os.path.join(tmp, name + "-chromedriver")
        with open(driver, "w") as f:
            f.write("#!/bin/sh\nexec setpriv --reuid=%d --regid=%d --clear-groups "
                    "env HOME=%s %s \"$@\"\n" % (entry.pw_uid, entry.pw_gid, home, CHROMEDRIVER))
        os.chmod(driver, stat.S_IRWXU)
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                "--no-first-run", "--disable-extensions", "--disable-background-networking",
                "--disable-component-update", "--disable-sync",
                "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
                "--user-data-dir=" + os.path.join(home, "profile"), "--window-size=1200,900"):
        options.add_argument(arg)
    service = Service(executable_path=driver, log_path=os.path.join(home, "chromedriver.log"))
    session = webdriver.Chrome(service=service, options=options)
    session.set_page_load_timeout(DEADLINE)
    session.set_script_timeout(DEADLINE)
    return session


FETCH = """
const done = arguments[arguments.length - 1];
fetch(arguments[0], {method: arguments[1], redirect: 'manual'})
  .then(r => done(r.type == 'opaqueredirect' ? 302 : r.status)).catch(e => done(-1));
"""

PAGE_FACTS = """
const footer = document.querySelector('.footer');
const facts = {
  title: document.title,
  text: document.body ? document.body.innerText : '',
  links: [...document.querySelectorAll('a[href]')].map(a => a.href),
  // (a form's own "action" input hides its action property)
  forms: [...document.querySelectorAll('form')].map(f => [f.getAttribute('method') || 'get',
          new URL(f.getAttribute('action') || '', location.href).href]),
  brokenImages: [...document.images].filter(i => !i.complete || i.naturalWidth == 0).map(i => i.src),
  footerCut: footer ? footer.scrollHeight > footer.clientHeight + 1 : false,
  tablesCut: [...document.querySelectorAll('table.list')].filter(t => {
    const r = t.getBoundingClientRect();
    return r.right > window.innerWidth + 1 && t.scrollWidth <= t.clientWidth;
  }).length,
};
return facts;
"""


def body_text(session):
    """The text of the page shown; "" while a page is being loaded."""
    try:
        return session.execute_script("return document.body ? document.body.innerText : ''")
    except Exception:
        return ""


def page_facts(session, server, path):
    session.get(server.url(path))
    return session.execute_script(PAGE_FACTS)


def status_of(session, url, method="GET"):
    return session.execute_async_script(FETCH, url, method)


def check_page(session, server, who, path, expected, seen_links):
    facts = page_facts(session, server, path)
    refused = "403" in facts["title"] or "Forbidden" in facts["text"][:200]
    if expected == "refused":
        check(status_of(session, server.url(path)) == 403, "%s: %s is not refused" % (who, path))
        return
    if not check(not refused, "%s: %s is refused" % (who, path)):
        return
    check(not facts["brokenImages"], "%s: %s has broken pictures %s" % (who, path, facts["brokenImages"]))
    check(not facts["footerCut"], "%s: %s cuts the footer" % (who, path))
    check(facts["tablesCut"] == 0, "%s: %s cuts a table off on the right" % (who, path))
    origin = server.url("")
    for link in facts["links"]:
        link = link.split("#")[0]
        if not link.startswith(origin) or link in seen_links:
            continue
        seen_links.add(link)
        code = status_of(session, link)
        check(200 <= code < 300, "%s: %s links to %s, which answers %s" % (who, path, link, code))
    for method, action in facts["forms"]:
        # A form the viewer may not send is a button that leads to a 403.
        if action.startswith(origin) and method.lower() == "post":
            check(who == "administrator", "%s: %s has a form to %s" % (who, path, action))


def check_pages(session, server, who, column):
    """The pages of the table for one viewer (column 1 the administrator, 2 the other)."""
    # Links are checked once per viewer; the table's own pages are opened instead.
    seen = {server.url(row[0]) for row in PAGES if row[column] == "open"}
    for row in PAGES:
        check_page(session, server, who, row[0], row[column], seen)


def narrow_window_keeps_tables(session, server):
    session.set_window_size(420, 800)
    facts = page_facts(session, server, "/office/jobs")
    check(facts["tablesCut"] == 0, "a narrow window cuts the jobs table off")
    session.set_window_size(1200, 900)


def add_printer(session, server, name, device, fields, model=None):
    session.get(server.url("/addprinter"))
    session.find_element(By.NAME, "printer_name").send_keys(name)
    Select(session.find_element(By.NAME, "device_uri")).select_by_value(device)
    for field, value in fields.items():
        element = session.find_element(By.NAME, field)
        element.clear()
        element.send_keys(value)
    if model:
        Select(session.find_element(By.NAME, "driver_name")).select_by_value(model)
    session.find_element(By.CSS_SELECTOR, "input[type=submit]").click()
    wait_until(lambda: session.current_url.rstrip("/").endswith("/" + name) or
               session.find_elements(By.CLASS_NAME, "banner"), "the add printer answer")
    banners = session.find_elements(By.CLASS_NAME, "banner")
    return banners[0].text if banners else ""


def submit(server, printer, document, title, *options):
    out = server.client("submit", "-d", printer, "-t", title, *options, document)
    check(out.returncode == 0, "submit %s: %s" % (title, out.stdout + out.stderr))
    return out


def job_file(server, title):
    path = os.path.join(server.dir, "out", title + ".prn")

    def whole():
        # The printer job ends with the PJL end of job.
        return os.path.exists(path) and b"@PJL EOJ" in open(path, "rb").read()[-200:] and path
    return wait_until(whole, "the job " + title + " on the device")


def held_job(server, printer, document):
    """A job held on the printer (ipptool), its id."""
    test = os.path.join(os.path.dirname(document), "hold.test")
    with open(test, "w") as f:
        f.write('{ OPERATION Print-Job GROUP operation-attributes-tag\n'
                ' ATTR charset attributes-charset utf-8\n ATTR naturalLanguage attributes-natural-language en\n'
                ' ATTR uri printer-uri $uri\n ATTR name requesting-user-name root\n'
                ' ATTR mimeMediaType document-format image/png\n ATTR name job-name held\n'
                ' GROUP job-attributes-tag\n ATTR keyword job-hold-until indefinite\n'
                ' FILE $filename\n STATUS successful-ok\n DISPLAY job-id }\n')
    out = subprocess.run(["ipptool", "-tv", "-f", document, server.url("/ipp/print/" + printer), test],
                         capture_output=True, text=True, timeout=DEADLINE)
    for line in out.stdout.splitlines():
        if line.strip().startswith("job-id (integer) = "):
            return int(line.split("=")[1])
    raise AssertionError("no held job: " + out.stdout)


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    app, jobview = sys.argv[1], sys.argv[2]
    missing = [p for p in (CHROMIUM, CHROMEDRIVER) if not os.access(p, os.X_OK)]
    if missing:
        print("SKIPPED: %s not installed (Debian: chromium, chromium-driver)" % ", ".join(missing))
        return SKIP
    if os.geteuid() != 0:
        print("SKIPPED: needs root to show the pages to another local user (nobody)")
        return SKIP
    started = time.monotonic()
    tmp = tempfile.mkdtemp(prefix="zq_browser_")
    os.chmod(tmp, 0o755)
    server = None
    pool = concurrent.futures.ThreadPoolExecutor(2)
    starting = []
    try:
        server = Server(app, tmp)
        # The two browsers start side by side (each takes seconds); the other user's is
        # needed only once the printers are there.
        starting = [pool.submit(browser, tmp, "admin", "root"),
                    pool.submit(browser, tmp, "other", "nobody")]
        admin = starting[0].result()
        note("administrator's browser started")
        doc = os.path.join(tmp, "red.png")
        tiny_png(doc, (255, 0, 0))
        os.chmod(doc, 0o644)

        # Adding printers through the form: a file: directory with the default model, a
        # network printer by address and port.
        out_dir = os.path.join(server.dir, "out")
        note("adding printers")
        check(add_printer(admin, server, "office", "file", {"directory": out_dir}) == "",
              "adding a printer on a file: directory failed")
        banner = add_printer(admin, server, "net", "socket", {"hostname": "127.0.0.1", "port": "9101"})
        check(banner == "", "adding a network printer with a port failed: " + banner)
        state = os.path.join(server.dir, "norvane-printer-app.state")
        wait_until(lambda: os.path.exists(state) and 'uri="socket://127.0.0.1:9101"' in open(state).read(),
                   "the network printer on socket://127.0.0.1:9101 in the state file")

        note("printers added")
        # One job printed, so that the job lists and the pictures have something to show.
        submit(server, "office", doc, "first")
        job_file(server, "first")

        note("first job printed")
        # Both viewers go through the table at the same time, each in its own browser.
        other = starting[1].result()
        viewing = [pool.submit(check_pages, admin, server, "administrator", 1),
                   pool.submit(check_pages, other, server, "other user", 2)]
        for future in viewing:
            future.result()
        narrow_window_keeps_tables(other, server)

        note("pages checked")
        # The top bar: the application's name before the job pictures.
        admin.get(server.url("/"))
        bar = admin.find_element(By.CLASS_NAME, "header").text
        check(bar.find("Norvane Printer Application") < bar.find("Job Pictures"),
              "the top bar: " + bar)
        admin.get(server.url("/office"))
        check(admin.find_elements(By.CSS_SELECTOR, "a[href$='/office/supplies']"),
              "the printer's page does not link its supplies page")

        # A default changed on the page is the next job's: gray.
        admin.get(server.url("/office/printing"))
        admin.find_element(By.CSS_SELECTOR, "input[name='print-color-mode'][value='monochrome']").click()
        admin.find_element(By.CSS_SELECTOR, "input[type=submit]").click()
        wait_until(lambda: "Changes saved" in body_text(admin),
                   "the defaults to be saved")
        submit(server, "office", doc, "after-default")
        words = subprocess.run([jobview, job_file(server, "after-default")],
                               capture_output=True, text=True).stdout
        check("RENDERMODE=GRAYSCALE" in words,
              "the job after the default change is not gray: " + words[:600])

        note("default changed")
        # Cancelling a held job from the jobs page.
        job_id = held_job(server, "office", doc)
        admin.get(server.url("/office/jobs"))
        buttons = admin.find_elements(
            By.XPATH, "//form[input[@name='job-id' and @value='%d']]/input[@value='Cancel Job']" % job_id)
        if check(buttons, "no Cancel Job button for job %d" % job_id):
            buttons[0].click()
            wait_until(lambda: "Job canceled" in body_text(admin),
                       "the cancel to be confirmed")
            wait_until(lambda: "Canceled at" in page_facts(admin, server, "/office/jobs")["text"],
                       "the job to show as canceled")

        note("job cancelled")
        # The job pictures: one picture per finished job, each one drawn.
        def pictures_drawn():
            facts = page_facts(admin, server, "/pictures")
            count = admin.execute_script(
                "return [...document.images].filter(i => i.src.indexOf('/pictures.png') >= 0"
                " && i.complete && i.naturalWidth > 0).length")
            return count >= 2 and not facts["brokenImages"]
        wait_until(pictures_drawn, "the job pictures")
    except Exception as error:  # a failed wait or a browser error
        traceback.print_exc()
        failures.append(repr(error))
        print("FAIL: %r" % error, flush=True)
    finally:
        for future in starting:
            if not future.exception():
                future.result().quit()
        pool.shutdown()
        if server:
            server.stop()
            if failures:
                print("server log (end):\n" + server.log_text())
        shutil.rmtree(tmp, ignore_errors=True)
    print("%d checks failed; %.1f s" % (len(failures), time.monotonic() - started))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

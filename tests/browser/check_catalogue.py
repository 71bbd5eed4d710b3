#!/usr/bin/python3
"""Opens catalogue pages of rectool html in headless Chromium and checks what a reader meets.

usage: check_catalogue.py [--screenshot OUT.png] [--marks NAME,...] [--texts FILE] PAGE...

For every page: no console error and no failed request; every image decoded at the size its
entry gives; every <audio> loads its metadata with the duration its entry gives (within 0.1 s);
every link within the page leads to an element; no sideways scroll at 375 px; the dark scheme
changes the colours. --marks: window properties that planted record texts would set, none of
which may exist; --texts: a file of texts (one a line, UTF-8) that the page must show as text.
--screenshot: the first page at 1280 px. One line per failed check; the status is 1 if any.
"""
import argparse
import base64
import json
import os
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

CHROMIUM = os.environ.get("CHROMIUM", "/usr/bin/chromium")
CHROMEDRIVER = os.environ.get("CHROMEDRIVER", "/usr/bin/chromedriver")
FLAGS = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync",
         "--mute-audio", "--autoplay-policy=no-user-gesture-required"]

failures = []


def fail(page, text):
    failures.append(f"{os.path.basename(os.path.dirname(page))}: {text}")


def start(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in FLAGS:
        options.add_argument(flag)
    # As root Chromium starts only without its sandbox; anyone else keeps it.
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.add_argument("--user-data-dir=" + profile)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
    return webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)


def viewport(driver, width, height=900, dark=False):
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": width, "height": height, "deviceScaleFactor": 1,
                            "mobile": width < 600})
    driver.execute_cdp_cmd("Emulation.setEmulatedMedia",
                           {"features": [{"name": "prefers-color-scheme",
                                          "value": "dark" if dark else "light"}]})


def wait_for(driver, script, seconds=10):
    end = time.time() + seconds
    while True:
        value = driver.execute_script(script)
        if value or time.time() > end:
            return value
        time.sleep(0.05)


def check_logs(driver, page):
    for entry in driver.get_log("browser"):
        if entry["level"] in ("SEVERE", "ERROR"):
            fail(page, "console: " + entry["message"])
    # Requests of this page only: the browser's own pages and the media controls' icons
    # (data: and chrome: addresses inside the browser) are not the catalogue's.
    url = "file://" + os.path.abspath(page)
    ours = {}
    for entry in driver.get_log("performance"):
        message = json.loads(entry["message"])["message"]
        params = message.get("params", {})
        if message.get("method") == "Network.requestWillBeSent":
            if params.get("documentURL") != url:
                continue
            target = params["request"]["url"]
            ours[params["requestId"]] = target
            if not target.startswith(("file://", "data:", "chrome:")):
                fail(page, "a request leaves the folder: " + target)
        elif message.get("method") == "Network.loadingFailed" and params["requestId"] in ours:
            target = ours[params["requestId"]]
            # A media element lets go of a request it no longer needs once it has the metadata.
            if params.get("errorText") == "net::ERR_ABORTED" and params.get("type") == "Media":
                continue
            fail(page, f"request failed: {target} {params.get('errorText', '')} "
                       f"{params.get('blockedReason', '')}")


def check_images(driver, page):
    wait_for(driver, "return [...document.images].every(i => i.complete)")
    for image in driver.execute_script(
            "return [...document.images].map(i => [i.getAttribute('src'), i.naturalWidth,"
            " i.naturalHeight, +i.dataset.width, +i.dataset.height])"):
        src, width, height, want_width, want_height = image
        if width == 0:
            fail(page, f"{src} is not decoded")
        elif (width, height) != (want_width, want_height):
            fail(page, f"{src} is {width} x {height}, its entry says {want_width} x {want_height}")
    # Crisp pixels, and the second of a pair at twice the size wherever the card has room.
    for src, rendering, shown, natural, room in driver.execute_script(
            "return [...document.images].map(i => [i.getAttribute('src'),"
            " getComputedStyle(i).imageRendering, i.getBoundingClientRect().width,"
            " i.naturalWidth * (i.alt.endsWith(' at 2x') ? 2 : 1), i.parentElement.clientWidth])"):
        if rendering != "pixelated":
            fail(page, f"{src} is drawn {rendering}, not pixelated")
        if natural and abs(shown - min(natural, room)) > 0.5:
            fail(page, f"{src} is shown {shown} px wide, not {min(natural, room)}")


def check_audio(driver, page):
    count = driver.execute_script("return document.querySelectorAll('audio').length")
    wait_for(driver, "return [...document.querySelectorAll('audio')]"
                     ".every(a => a.readyState >= 1 || a.error)")
    for src, duration, want, error in driver.execute_script(
            "return [...document.querySelectorAll('audio')].map(a => [a.getAttribute('src'),"
            " a.duration, +a.dataset.seconds, a.error ? a.error.code : 0])"):
        if error or duration is None:
            fail(page, f"{src} does not load (media error {error})")
        elif abs(duration - want) >= 0.1:
            fail(page, f"{src} lasts {duration:.3f} s, its entry says {want:.3f} s")
    return count


def check_links(driver, page):
    for href in driver.execute_script(
            "return [...document.querySelectorAll('a[href^=\"#\"]')]"
            ".filter(a => !document.getElementById(a.getAttribute('href').slice(1)))"
            ".map(a => a.getAttribute('href'))"):
        fail(page, f"the link {href} leads nowhere")


def check_phone(driver, page):
    viewport(driver, 375, 800)
    wide = driver.execute_script("return [document.documentElement.scrollWidth,"
                                 " document.documentElement.clientWidth]")
    if wide[0] > wide[1]:
        fail(page, f"at 375 px the page is {wide[0]} px wide: it scrolls sideways")


def check_dark(driver, page):
    colours = []
    for dark in (False, True):
        viewport(driver, 1280, 900, dark)
        colours.append(driver.execute_script(
            "return getComputedStyle(document.body).backgroundColor"))
    if colours[0] == colours[1]:
        fail(page, "the dark scheme leaves the background " + colours[0])


def check_texts(driver, page, texts, marks):
    shown = driver.execute_script("return document.body.innerText")
    for text in texts:
        if text not in shown:
            fail(page, f"{text!r} is not shown as text")
    for mark in marks:
        if driver.execute_script(f"return typeof window[{mark!r}] !== 'undefined'"):
            fail(page, f"window.{mark} is set: a planted text ran")
    planted = driver.execute_script(
        "return document.querySelectorAll('main img:not([data-width]), main i, script,"
        " main svg:not([aria-hidden])').length")
    if planted:
        fail(page, f"{planted} elements stand on the page that no catalogue writes")


def screenshot(driver, out):
    viewport(driver, 1280, 1000)
    driver.execute_script("window.scrollTo(0, 0)")
    shot = driver.execute_cdp_cmd("Page.captureScreenshot", {"format": "png"})
    tmp = out + ".part"
    with open(tmp, "wb") as f:
        f.write(base64.b64decode(shot["data"]))
    os.replace(tmp, out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--screenshot")
    parser.add_argument("--marks", default="")
    parser.add_argument("--texts")
    parser.add_argument("pages", nargs="+")
    args = parser.parse_args()
    texts = []
    if args.texts:
        with open(args.texts, encoding="utf-8") as f:
            texts = [line.rstrip("\n") for line in f if line.strip()]
    marks = [m for m in args.marks.split(",") if m]
    with tempfile.TemporaryDirectory() as profile:
        driver = start(profile)
        try:
            driver.execute_cdp_cmd("Network.enable", {})
            for n, page in enumerate(args.pages):
                viewport(driver, 1280)
                driver.get("file://" + os.path.abspath(page))
                check_images(driver, page)
                audio = check_audio(driver, page)
                check_links(driver, page)
                check_texts(driver, page, texts, marks)
                check_dark(driver, page)
                check_phone(driver, page)
                check_logs(driver, page)
                if n == 0 and args.screenshot:
                    screenshot(driver, args.screenshot)
                images = driver.execute_script("return document.images.length")
                print(f"{page}: {images} images, {audio} sounds checked")
        finally:
            driver.quit()
    for line in failures:
        print(line)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

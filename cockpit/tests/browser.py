"""Debian's headless Chromium driven through its WebDriver (chromium-driver),
with a profile of its own and nothing fetched from the network."""

import os
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
DESKTOP = (1280, 1000)


def start_chromium(log_dir):
    """A headless Chromium; the caller quits it and removes profile_dir."""
    profile_dir = tempfile.mkdtemp(prefix="vrx4620-chromium.")
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--user-data-dir=" + profile_dir,
                 "--window-size=%d,%d" % DESKTOP):
        options.add_argument(flag)
    # Chromium's sandbox needs a user namespace, which it may not create as root.
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    service = Service(CHROMEDRIVER, log_path=os.path.join(log_dir, "chromedriver.log"))
    driver = webdriver.Chrome(service=service, options=options)
    driver.profile_dir = profile_dir
    return driver

"""The board page in a real browser: headless Chromium through Cockpit's
shell, against the simulated board, the real service and a fake polkit on a
private bus (rig.py). Each state is kept as a screenshot in the build tree.

Run by ctest; alone: VRX4620_BUILD_DIR=build /usr/bin/python3 -m pytest cockpit/tests
"""

import os
import re
import shutil
import time

import pytest
from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select, WebDriverWait

import browser
import rig

BUILD_DIR = os.environ.get("VRX4620_BUILD_DIR", "build")
ARTEFACTS = os.environ.get("VRX4620_COCKPIT_ARTEFACTS", os.path.join(BUILD_DIR, "cockpit"))
SCREENSHOTS = os.path.join(ARTEFACTS, "screenshots")
PAGE_FRAME = "cockpit1:localhost/vrx4620"
PHONE = (390, 844)


@pytest.fixture(scope="module")
def board_rig():
    logs = os.path.join(ARTEFACTS, "logs")
    shutil.rmtree(logs, ignore_errors=True)
    os.makedirs(SCREENSHOTS, exist_ok=True)
    started = rig.Rig(BUILD_DIR, log_dir=logs)
    yield started
    started.close()


@pytest.fixture(scope="module")
def driver(board_rig):
    chromium = browser.start_chromium(board_rig.logs)
    yield chromium
    chromium.quit()
    shutil.rmtree(chromium.profile_dir, ignore_errors=True)


def wait(driver, condition, what, guard=rig.GUARD):
    """Waits for condition(driver); a stale element (the page redrew it) is tried again."""
    def attempt(d):
        try:
            return condition(d)
        except StaleElementReferenceException:
            return False
    return WebDriverWait(driver, guard, poll_frequency=0.05).until(attempt, f"waiting for {what}")


def text_of(driver, element_id):
    return driver.find_element(By.ID, element_id).text


def status_value(driver, label):
    """The value beside a label in the page's description lists."""
    for group in driver.find_elements(By.CSS_SELECTOR, ".pf-c-description-list__group"):
        if group.find_element(By.CSS_SELECTOR, "dt").text == label:
            return group.find_element(By.CSS_SELECTOR, "dd").text
    raise AssertionError(f"no row {label!r} on the page")


def wait_for_text(driver, element_id, text, guard=rig.GUARD):
    return wait(driver, lambda d: text in text_of(d, element_id) and text_of(d, element_id),
                f"{text!r} in #{element_id}", guard)


def screenshot(driver, name):
    """Saves the browser's window as an artefact of the test; the whole page, not just what fits."""
    path = os.path.join(SCREENSHOTS, name + ".png")
    driver.save_screenshot(path)
    return path


def full_page_screenshot(driver, name):
    """The page alone, as tall as its content, so that nothing is cut off."""
    size = driver.get_window_size()
    height = driver.execute_script(
        "const main = document.querySelector('.pf-c-page__main'); main.scrollTop = 0;"
        "return main.scrollHeight + window.outerHeight - window.innerHeight;")
    driver.set_window_size(size["width"], max(height, size["height"]))
    try:
        return screenshot(driver, name)
    finally:
        driver.set_window_size(size["width"], size["height"])


def open_page(driver, board_rig):
    """The page on its own (without the shell), as the shell would show it."""
    driver.switch_to.default_content()
    driver.get(board_rig.url + "/cockpit/@localhost/vrx4620/index.html")
    wait_for_text(driver, "board-answering", "Board answering")


def open_in_shell(driver, board_rig):
    """The page through Cockpit's menu; the driver is left in the page's frame."""
    driver.switch_to.default_content()
    driver.get(board_rig.url + "/system")
    link = wait(driver, lambda d: d.find_element(By.LINK_TEXT, "Vehicle board"), "the menu entry")
    link.click()
    wait(driver, lambda d: d.current_url.endswith("/vrx4620"), "the page's address")
    wait(driver, lambda d: d.find_element(By.NAME, PAGE_FRAME), "the page's frame")
    driver.switch_to.frame(driver.find_element(By.NAME, PAGE_FRAME))
    wait_for_text(driver, "board-answering", "Board answering")


def shell_screenshot(driver, name):
    """The shell's window with the page in it, as a technician sees it."""
    driver.switch_to.default_content()
    screenshot(driver, name)
    driver.switch_to.frame(driver.find_element(By.NAME, PAGE_FRAME))


def test_the_menu_lists_the_page_and_it_shows_the_board(board_rig, driver):
    open_in_shell(driver, board_rig)
    wait(driver, lambda d: status_value(d, "MCU firmware") == "VRX46M05", "the firmware")
    assert status_value(driver, "PCB revision") == "C"
    assert status_value(driver, "Ignition") == "on"
    assert status_value(driver, "Supply voltage") == "12.4 V"
    assert status_value(driver, "Input frequency") == "50 Hz"
    assert status_value(driver, "Power-off delay") == "20 s (off)"
    assert status_value(driver, "Fan speeds") == "CPU 1900 rpm, top 1520 rpm, kit 1140 rpm"
    assert driver.find_element(By.ID, "control-gps-0").is_selected()
    shell_screenshot(driver, "shell-menu")


def test_a_change_at_the_board_shows_within_3_seconds_and_its_events_are_listed(board_rig, driver):
    open_page(driver, board_rig)
    wait(driver, lambda d: status_value(d, "Supply voltage") == "12.4 V", "the first reading")
    board_rig.board_types("voltage 11.2")
    changed = time.monotonic()
    wait(driver, lambda d: status_value(d, "Supply voltage") == "11.2 V", "11.2 V on the page")
    took = time.monotonic() - changed
    assert took < 3.0, f"the new supply voltage took {took:.1f} s to show"

    board_rig.board_types("alarm 0x03")
    wait_for_text(driver, "events", "Over voltage")
    assert "Lower voltage" in text_of(driver, "events")
    wait(driver, lambda d: "Over voltage" in text_of(d, "history-rows"), "the alarm in the history")

    # The sleep key: the service suspends through the stand-in logind, which only says so.
    board_rig.board_types("key")
    wait_for_text(driver, "events", "Sleep key pressed")
    wait_for_text(driver, "events", "Suspend taken")
    board_rig.logind.lines.wait_for("suspended")
    full_page_screenshot(driver, "status-and-events")


def gps_on_the_board(board_rig):
    """The GPS switch as the simulated board holds it."""
    return board_rig.board_says("status", "  gps: ").split(":")[1].strip() == "1"


def click_switch(driver, key):
    driver.find_element(By.CSS_SELECTOR, f"label[for='control-{key}']").click()


def test_the_gps_toggle_switches_the_board_and_a_refusal_is_shown(board_rig, driver):
    open_page(driver, board_rig)
    gps = wait(driver, lambda d: d.find_element(By.ID, "control-gps-0"), "the GPS switch")
    wait(driver, lambda d: gps.is_selected() and gps.is_enabled(), "the GPS switch on")
    assert gps.get_attribute("role") == "switch"
    assert driver.find_element(By.ID, gps.get_attribute("aria-labelledby")).text == "GPS"

    click_switch(driver, "gps-0")
    wait_for_text(driver, "answer-gps-0", "Board: off")
    assert not gps.is_selected()
    assert not gps_on_the_board(board_rig)

    board_rig.polkit_says("no")
    click_switch(driver, "gps-0")
    answer = wait_for_text(driver, "answer-gps-0", "Refused")
    wait(driver, lambda d: gps.is_enabled() and not gps.is_selected(), "the switch back off")
    assert "Refused" in answer
    assert not gps_on_the_board(board_rig)
    full_page_screenshot(driver, "gps-refused")
    board_rig.polkit_says("yes")


def test_ignition_off_counts_down_to_the_power_off_and_ignition_on_clears_it(board_rig, driver):
    open_in_shell(driver, board_rig)
    board_rig.board_types("ignition off")
    wait_for_text(driver, "pending-action", "Power-off pending")
    first = wait(driver, lambda d: text_of(d, "pending-countdown"), "the countdown")
    minutes, seconds = re.fullmatch(r"in (\d+):(\d\d)", first).groups()
    assert 0 < int(minutes) * 60 + int(seconds) <= rig.IGNITION_OFF_DELAY, first
    wait(driver, lambda d: text_of(d, "pending-countdown") not in ("", first), "the countdown to move on")
    assert "ignition" in text_of(driver, "pending-reason")
    wait_for_text(driver, "events", "Power-off scheduled")
    shell_screenshot(driver, "shell-pending-power-off")

    board_rig.board_types("ignition on")
    wait_for_text(driver, "pending-action", "No action pending")
    assert text_of(driver, "pending-countdown") == ""
    wait_for_text(driver, "events", "Power-off cancelled")
    shell_screenshot(driver, "shell-power-off-cancelled")


def test_the_page_fits_a_phone(board_rig, driver):
    size = driver.get_window_size()
    driver.set_window_size(*PHONE)
    try:
        open_page(driver, board_rig)
        wait(driver, lambda d: status_value(d, "MCU firmware") == "VRX46M05", "the firmware")
        overflow = driver.execute_script(
            "const main = document.querySelector('.pf-c-page__main');"
            "return main.scrollWidth - main.clientWidth;")
        assert overflow <= 0, f"the page is {overflow} px wider than the phone"
        unlabelled = driver.execute_script(
            "return [...document.querySelectorAll('input, select, button')]"
            ".filter(e => !(e.labels && e.labels.length) && !e.getAttribute('aria-label')"
            " && !e.getAttribute('aria-labelledby') && !e.textContent.trim()).map(e => e.id);")
        assert unlabelled == [], f"controls without a label: {unlabelled}"
        for card in ("status", "policy", "controls", "events"):
            driver.execute_script("document.getElementById(arguments[0]).scrollIntoView()", card + "-card")
            screenshot(driver, "phone-" + card)
    finally:
        driver.set_window_size(size["width"], size["height"])


def test_a_drift_from_the_held_profile_is_set_back_on_release(board_rig, driver):
    open_page(driver, board_rig)
    wait_for_text(driver, "profile-matches", "Matches the profile")
    hold = driver.find_element(By.ID, "profile-hold")
    release = driver.find_element(By.ID, "profile-release")
    wait(driver, lambda d: hold.is_enabled() and not release.is_enabled(), "Hold to be offered")
    hold.click()
    wait_for_text(driver, "profile-held", "Held by a technician")
    wait(driver, lambda d: release.is_enabled() and not hold.is_enabled(), "Release to be offered")

    # The profile has the fan mode smart; while it is held, manual stays.
    fan_mode = driver.find_element(By.ID, "control-fan-mode")
    Select(fan_mode).select_by_value("manual")
    wait_for_text(driver, "answer-fan-mode", "Board: manual")

    release.click()
    wait_for_text(driver, "profile-held", "Applied")
    assert "Released" in text_of(driver, "profile-answer")
    drift = wait_for_text(driver, "events", "Profile drift")
    assert "fan-mode was manual, the profile has smart; set back" in drift
    wait(driver, lambda d: status_value(d, "Fan mode") == "smart", "the fan mode set back")
    wait(driver, lambda d: d.find_element(By.ID, "control-fan-mode").get_attribute("value") == "smart",
         "the fan mode's list set back")
    assert board_rig.board_says("status", "  fan_mode: ").split(":")[1].strip() == "0"
    full_page_screenshot(driver, "profile-drift")


def test_a_colour_and_the_fan_values_reach_the_board(board_rig, driver):
    open_page(driver, board_rig)
    led = wait(driver, lambda d: d.find_element(By.ID, "control-led-3"), "LED3's list")
    wait(driver, lambda d: led.is_enabled() and led.get_attribute("value") == "off", "LED3 off")
    Select(led).select_by_value("green")
    wait_for_text(driver, "answer-led-3", "Board: green")
    assert board_rig.board_says("status", "  leds: ").split(":")[1].split() == ["0", "0", "2", "0", "0"]

    for fan, value in zip(("CPU", "top", "kit"), ("40", "60", "80")):
        field = driver.find_element(By.ID, "control-fan-values-" + fan)
        field.send_keys(Keys.CONTROL, "a")
        field.send_keys(value)
    driver.find_element(By.ID, "control-fan-values-apply").click()
    wait_for_text(driver, "answer-fan-values", "Board: CPU 40 %, top 60 %, kit 80 %")
    assert board_rig.board_says("status", "  fan_values: ").split(":")[1].split() == ["40", "60", "80"]
    wait(driver, lambda d: status_value(d, "Fan values") == "CPU 40 %, top 60 %, kit 80 %", "the new fan values")

/* The board page: what the board service vrx4620d publishes on the system
 * bus (io.vrx4620.Board1, io.vrx4620.Policy1), shown and changed through
 * Cockpit's D-Bus channel. Every change goes through Board1.Set, whose answer
 * (the board's read-back, or polkit's refusal) is shown beside the control.
 * Tables below describe the rows and controls; shared code does the rest. */
"use strict";

const SERVICE = "io.vrx4620.Board1";
const BOARD = { path: "/io/vrx4620/Board1", iface: "io.vrx4620.Board1" };
const POLICY = { path: "/io/vrx4620/Policy1", iface: "io.vrx4620.Policy1" };
const HISTORY_LIMIT = 50;
const CHART_SPAN_MS = 60 * 60 * 1000;
const CHART_MIN_SPAN_MS = 60 * 1000;
const CHART_SAMPLE_MS = 10 * 1000;
const ACCESS_DENIED = "org.freedesktop.DBus.Error.AccessDenied";

// ---- Words ------------------------------------------------------------------

const onOff = on => on ? "on" : "off";
const volts = mv => (mv / 1000).toFixed(1) + " V";
const seconds = s => s < 60 ? s + " s" : s < 3600 ? (s / 60) + " min" : (s / 3600) + " h";
const delay = (s, enabled) => seconds(s) + (enabled ? "" : " (off)");
const ACTION_NAMES = { poweroff: "Power-off", suspend: "Suspend", hibernate: "Hibernate" };
const actionName = action => ACTION_NAMES[action] || action;

// Times as the service writes them: 24-hour, local; dates year first.
const two = n => String(n).padStart(2, "0");
const timeText = when => two(when.getHours()) + ":" + two(when.getMinutes()) + ":" + two(when.getSeconds());
const clockTime = microseconds => timeText(new Date(microseconds / 1000));

function dateTime(microseconds) {
    const when = new Date(microseconds / 1000);
    return when.getFullYear() + "-" + two(when.getMonth() + 1) + "-" + two(when.getDate()) + " " + timeText(when);
}

function countdown(ms) {
    const total = Math.max(0, Math.ceil(ms / 1000));
    const h = Math.floor(total / 3600);
    const m = Math.floor(total / 60) % 60;
    const s = String(total % 60).padStart(2, "0");
    return h > 0 ? h + ":" + String(m).padStart(2, "0") + ":" + s : m + ":" + s;
}

// ---- The status rows: label and text from the board's properties -----------

const STATUS_ROWS = {
    "status-power": [
        ["Ignition", p => onOff(p.Ignition)],
        ["Supply voltage", p => volts(p.SupplyMillivolts)],
        ["Input frequency", p => p.InputFrequencyHertz + " Hz"],
        ["Power-off delay", p => delay(p.PowerOffDelaySeconds, p.PowerOffDelayEnabled)],
        ["Power-on delay", p => delay(p.PowerOnDelaySeconds, p.PowerOnDelayEnabled)],
        ["Wake-up time", p => p.WakeUpTime + (p.RtcWakeUp ? "" : " (RTC wake-up off)")],
        ["Low-battery option", p => String(p.LowBatteryOption)],
        ["Watchdog", p => onOff(p.Watchdog) + ", time-out " + p.WatchdogSeconds + " s"],
    ],
    "status-fans": [
        ["Fan mode", p => p.FanMode],
        ["Fan values", p => fanTriple(p.FanValues, " %")],
        ["Fan speeds", p => fanTriple(p.FanSpeedsRpm, " rpm")],
    ],
    "status-identity": [
        ["MCU firmware", p => p.McuFirmware],
        ["PCB revision", p => p.PcbRevision],
        ["MCU DTP version", p => String(p.DtpVersion)],
        ["Boot loader version", p => String(p.BootLoaderVersion)],
        ["Power board version", p => String(p.PowerBoardVersion)],
        ["Expansion boards", p => (p.ExpansionBoardIds || []).join(", ")],
        ["Power type", p => p.PowerType],
        ["Library version", p => p.LibraryVersion],
    ],
    "status-inputs": [1, 2, 3, 4].map(n => ["GPI" + n, p => levelWord((p.DigitalInputs || [])[n - 1])]),
};

const FANS = ["CPU", "top", "kit"];
function fanTriple(values, unit) {
    return FANS.map((fan, i) => fan + " " + ((values || [])[i] ?? "?") + unit).join(", ");
}
const levelWord = high => high ? "high" : "low";

// ---- The controls -------------------------------------------------------------
// Each control: its label, how its state reads from the properties, what
// Set it sends for a new state, and which word of Set's read-back is its own.

// A switch of a setting with several on/off fields: the others are sent as
// the board has them.
function fieldSwitch(setting, fields, index, label) {
    return {
        kind: "switch", key: setting + "-" + index, label,
        read: p => Boolean(p[fields[index]]),
        request: (p, on) => [setting, fields.map((field, i) => onOff(i === index ? on : p[field]))],
        answer: readBack => readBack[index],
        texts: ["Off", "On"],
    };
}

function settingSwitches(setting, fieldsAndLabels) {
    const fields = fieldsAndLabels.map(([field]) => field);
    return fieldsAndLabels.map(([, label], index) => fieldSwitch(setting, fields, index, label));
}

const MODULE_CONTROLS = [
    ...settingSwitches("wwan", [["Wwan1", "WWAN 1"], ["WwanWakeUp1", "WWAN wake-up 1"], ["Wwan2", "WWAN 2"]]),
    ...settingSwitches("wifi", [["Wifi1", "WiFi 1"], ["WifiSecond", "Second WiFi switch"]]),
    ...settingSwitches("bluetooth", [["Bluetooth", "Bluetooth"]]),
    ...settingSwitches("gps", [["Gps", "GPS"]]),
    ...settingSwitches("usb", [1, 2, 3, 4].map(n => ["Usb" + n, "USB " + n])),
    {
        kind: "switch", key: "sim", label: "SIM slot",
        read: p => p.SimSlot === "internal",
        request: (p, internal) => ["sim", [internal ? "internal" : "external"]],
        answer: readBack => readBack[0],
        texts: ["External", "Internal"],
    },
    ...settingSwitches("ext-12v", [["External12V", "External 12 V"]]),
    ...settingSwitches("wake-on-lan", [["WakeOnLan", "Wake-on-LAN"]]),
];

const OUTPUT_CONTROLS = [1, 2, 3, 4].map(n => ({
    kind: "switch", key: "output-" + n, label: "GPO" + n,
    read: p => Boolean((p.DigitalOutputs || [])[n - 1]),
    request: (p, high) => ["output", [String(n), levelWord(high)]],
    answer: readBack => readBack[n - 1],
    texts: ["Low", "High"],
}));

const LED_CONTROLS = [1, 2, 3, 4, 5].map(n => ({
    kind: "select", key: "led-" + n, label: "LED" + n, options: ["off", "red", "green"],
    read: p => (p.Leds || [])[n - 1],
    request: (p, colour) => ["led", [String(n), colour]],
    answer: readBack => readBack[n - 1],
}));

const FAN_CONTROLS = [
    {
        kind: "select", key: "fan-mode", label: "Fan mode", options: ["smart", "manual"],
        read: p => p.FanMode,
        request: (p, mode) => ["fan-mode", [mode]],
        answer: readBack => readBack[0],
    },
    {
        kind: "numbers", key: "fan-values", label: "Fan values", names: FANS, min: 0, max: 100, unit: "%",
        read: p => p.FanValues || [],
        request: (p, values) => ["fan-values", values.map(String)],
        answer: readBack => readBack.slice(0, FANS.length),
    },
];

const CONTROL_GROUPS = {
    "controls-modules": MODULE_CONTROLS,
    "controls-outputs": OUTPUT_CONTROLS,
    "controls-leds": LED_CONTROLS,
    "controls-fans": FAN_CONTROLS,
};

// ---- The page's elements --------------------------------------------------------

const $ = id => document.getElementById(id);

function element(tag, attributes = {}, ...children) {
    const made = document.createElement(tag);
    for (const [name, value] of Object.entries(attributes)) {
        if (name === "text") made.textContent = value;
        else made.setAttribute(name, value);
    }
    made.append(...children);
    return made;
}

function descriptionRow(label) {
    const value = element("div", { class: "pf-c-description-list__text" });
    const group = element("div", { class: "pf-c-description-list__group" },
                          element("dt", { class: "pf-c-description-list__term" },
                                  element("span", { class: "pf-c-description-list__text", text: label })),
                          element("dd", { class: "pf-c-description-list__description" }, value));
    return { group, value };
}

const statusCells = [];  // [{value element, text function}]

function buildStatus() {
    for (const [listId, rows] of Object.entries(STATUS_ROWS)) {
        for (const [label, text] of rows) {
            const row = descriptionRow(label);
            $(listId).append(row.group);
            statusCells.push({ value: row.value, text });
        }
    }
}

const controls = [];  // the descriptors above, with their elements and state

function buildControl(control) {
    const labelId = "label-" + control.key;
    const answerId = "answer-" + control.key;
    control.answerElement = element("span", { class: "vrx-answer", id: answerId, role: "status", "aria-live": "polite" });
    const label = element("span", { class: "vrx-control-label", id: labelId, text: control.label });
    let input;
    if (control.kind === "switch") {
        control.input = element("input", {
            class: "pf-c-switch__input", type: "checkbox", role: "switch", id: "control-" + control.key,
            "aria-labelledby": labelId, "aria-describedby": answerId,
        });
        control.stateText = element("span", { class: "pf-c-switch__label", "aria-hidden": "true" });
        input = element("label", { class: "pf-c-switch", for: control.input.id },
                        control.input, element("span", { class: "pf-c-switch__toggle" }), control.stateText);
        control.input.addEventListener("change", () => change(control, control.input.checked));
    } else if (control.kind === "select") {
        control.input = element("select", {
            class: "pf-c-form-control vrx-select", id: "control-" + control.key,
            "aria-labelledby": labelId, "aria-describedby": answerId,
        }, ...control.options.map(option => element("option", { value: option, text: option })));
        input = control.input;
        control.input.addEventListener("change", () => change(control, control.input.value));
    } else {
        control.inputs = control.names.map(name => element("input", {
            class: "pf-c-form-control vrx-number", type: "number", min: control.min, max: control.max,
            id: "control-" + control.key + "-" + name, "aria-label": control.label + ": " + name,
            "aria-describedby": answerId,
        }));
        control.apply = element("button", {
            type: "button", class: "pf-c-button pf-m-secondary", id: "control-" + control.key + "-apply",
            "aria-describedby": answerId, text: "Apply",
        });
        input = element("div", { class: "vrx-numbers", role: "group", "aria-labelledby": labelId },
                        ...control.names.map((name, i) => element("label", { class: "vrx-number-field" },
                                                                    element("span", { text: name }), control.inputs[i],
                                                                    element("span", { text: control.unit }))),
                        control.apply);
        for (const field of control.inputs) field.addEventListener("input", () => { control.edited = true });
        control.apply.addEventListener("click", () => change(control, control.inputs.map(field => Number(field.value))));
    }
    return element("div", { class: "vrx-control" + (control.kind === "numbers" ? " vrx-control-wide" : "") },
                   label, element("div", { class: "vrx-control-input" }, input), control.answerElement);
}

function buildControls() {
    for (const [groupId, group] of Object.entries(CONTROL_GROUPS)) {
        for (const control of group) {
            $(groupId).append(buildControl(control));
            controls.push(control);
        }
    }
}

// ---- The bus ------------------------------------------------------------------------

// The service's client and proxies exist once its name is on the bus.
let client = null;
let board = null;
let policy = null;
let serviceThere = false;
let serviceProblem = "";  // why the service is out of reach; empty while connecting

function boardValues() {
    return (board && board.data) || {};
}

function policyValues() {
    return (policy && policy.valid && policy.data) || {};
}

const policyThere = () => Boolean(serviceThere && policy && policy.valid);

// A value shown in a control follows the board, unless a change of it is
// still on its way. After a change the board's read-back holds while the
// service's readings still show the value from before it (a few seconds at
// most); once they agree, or show yet another value, they count again.
const READ_BACK_HOLD_MS = 5000;

function sameState(a, b) {
    return Array.isArray(a) ? a.length === b.length && a.every((value, i) => value === b[i]) : a === b;
}

function showControl(control, p) {
    if (control.busy) return;
    let state = control.read(p);
    if (control.readBack !== undefined) {
        const stale = sameState(state, control.before) && Date.now() < control.readBackUntil;
        if (stale) state = control.readBack;
        else control.readBack = undefined;
    }
    if (control.kind === "switch") {
        control.input.checked = state;
        control.stateText.textContent = control.texts[state ? 1 : 0];
    } else if (control.kind === "select") {
        control.input.value = state;
    } else if (!control.edited && !control.inputs.includes(document.activeElement)) {
        // what the technician is typing, or about to, stays
        control.inputs.forEach((field, i) => { field.value = state[i] ?? "" });
    }
}

// A control's state from the words of Set's read-back.
const ON_WORDS = ["on", "high", "internal"];
function stateOfAnswer(control, word) {
    if (control.kind === "switch") return ON_WORDS.includes(word);
    if (control.kind === "select") return word;
    return word.map(Number);
}

function setBusy(control, busy) {
    control.busy = busy;
    for (const input of control.inputs || [control.input]) input.disabled = busy || !serviceThere;
    if (control.apply) control.apply.disabled = busy || !serviceThere;
}

function showAnswer(target, text, kind) {
    target.textContent = text;
    target.className = "vrx-answer" + (kind ? " vrx-answer-" + kind : "");
}

function describeFailure(error) {
    if (error.name === ACCESS_DENIED) return "Refused: " + (error.message || "not authorized");
    return "Failed: " + (error.message || error.problem || error.name || String(error));
}

function change(control, state) {
    const [setting, values] = control.request(boardValues(), state);
    const before = control.read(boardValues());
    setBusy(control, true);
    showAnswer(control.answerElement, "Setting…", "busy");
    client.call(BOARD.path, BOARD.iface, "Set", [setting, values], { type: "sas" })
            .then(([readBack]) => {
                const word = control.answer(readBack);
                showAnswer(control.answerElement, "Board: " + (Array.isArray(word) ? fanTriple(word, " %") : word), "ok");
                control.readBack = stateOfAnswer(control, word);
                control.before = before;
                control.edited = false;
                control.readBackUntil = Date.now() + READ_BACK_HOLD_MS;
                window.setTimeout(() => showControl(control, boardValues()), READ_BACK_HOLD_MS);
            })
            .catch(error => {
                showAnswer(control.answerElement, describeFailure(error), "failed");
                control.edited = false;  // back to what the board holds
            })
            .finally(() => {
                setBusy(control, false);
                showControl(control, boardValues());
            });
}

function showAnswering() {
    const label = $("board-answering");
    const answering = serviceThere && boardValues().BoardAnswering;
    const connecting = !serviceThere && !serviceProblem;
    label.className = "vrx-state" + (connecting ? "" : answering ? " vrx-state-good" : " vrx-state-bad");
    label.textContent = connecting ? "Connecting…" : !serviceThere ? "No board service"
        : answering ? "Board answering" : "Board not answering";
}

function showBoard() {
    const p = boardValues();
    showAnswering();
    if (!serviceThere) return;
    for (const cell of statusCells) cell.value.textContent = cell.text(p);
    for (const control of controls) showControl(control, p);
}

function showServiceProblem(text) {
    serviceProblem = text;
    $("service-problem").hidden = !text;
    $("service-problem-text").textContent = text || "";
    for (const control of controls) setBusy(control, control.busy);
    showAnswering();
}

// ---- The supply chart: the page's own readings of the last hour -------------------

const readings = [];  // [{at: ms, mv}]

function recordSupply() {
    const p = boardValues();
    if (!serviceThere || !p.BoardAnswering) return;
    const now = Date.now();
    readings.push({ at: now, mv: p.SupplyMillivolts });
    while (readings.length && readings[0].at < now - CHART_SPAN_MS) readings.shift();
    drawChart(now);
}

// The time axis ends now and reaches back an hour, or to the first reading
// when the page has been open for less (a minute at least); the last value
// holds until now.
function drawChart(now) {
    if (!readings.length) return;
    const svg = $("supply-chart-svg");
    const width = svg.clientWidth || 600;
    const height = svg.clientHeight || 120;
    svg.setAttribute("viewBox", "0 0 " + width + " " + height);
    const values = readings.map(reading => reading.mv);
    const low = Math.min(...values) - 200;
    const high = Math.max(...values) + 200;
    const span = Math.min(CHART_SPAN_MS, Math.max(CHART_MIN_SPAN_MS, now - readings[0].at));
    const x = at => width * (1 - (now - at) / span);
    const y = mv => height * (high - mv) / (high - low);
    const last = values[values.length - 1];
    // Steps: a reading holds until the next one.
    const points = [];
    readings.forEach((reading, i) => {
        if (i > 0) points.push(x(reading.at).toFixed(1) + "," + y(readings[i - 1].mv).toFixed(1));
        points.push(x(reading.at).toFixed(1) + "," + y(reading.mv).toFixed(1));
    });
    points.push(width + "," + y(last).toFixed(1));
    $("supply-chart-line").setAttribute("points", points.join(" "));
    const dot = $("supply-chart-now");
    dot.setAttribute("cx", String(width - 4));
    dot.setAttribute("cy", y(last).toFixed(1));
    $("supply-chart-max").textContent = volts(high);
    $("supply-chart-min").textContent = volts(low);
    const since = timeText(new Date(readings[0].at));
    $("supply-chart-summary").textContent = readings.length + (readings.length === 1 ? " reading" : " readings") +
        " since " + since + ": lowest " + volts(Math.min(...values)) + ", highest " + volts(Math.max(...values)) +
        ", now " + volts(last);
}

// ---- The power policy ---------------------------------------------------------------

// The vehicle's clock less the browser's, so that a countdown holds on a
// laptop whose clock differs from the vehicle's.
let clockOffsetMs = 0;
const CLOCK_TOLERANCE_MS = 1000;

function measureClockOffset() {
    const sent = Date.now();
    cockpit.spawn(["date", "+%s%3N"], { err: "ignore" })
            .then(output => {
                // Within the round trip the two clocks agree as far as can be told.
                const received = Date.now();
                const offset = Number(output.trim()) - (sent + received) / 2;
                clockOffsetMs = Math.abs(offset) > received - sent + CLOCK_TOLERANCE_MS ? offset : 0;
                showPending();
            })
            .catch(() => { clockOffsetMs = 0 });
}

function showPending() {
    const p = policyValues();
    const pending = policyThere() && p.PendingAction;
    $("pending").className = "vrx-pending" + (pending ? " vrx-pending-active" : "");
    $("pending-action").textContent = pending ? actionName(p.PendingAction) + " pending" : "No action pending";
    $("pending-reason").textContent = pending ? "Because of " + p.PendingReason + "; due at " + clockTime(p.PendingDeadline) : "";
    showCountdown();
}

function showCountdown() {
    const p = policyValues();
    const pending = policyThere() && p.PendingAction;
    const left = pending ? p.PendingDeadline / 1000 - (Date.now() + clockOffsetMs) : 0;
    $("pending-countdown").textContent = pending ? "in " + countdown(left) : "";
}

function showHolders() {
    const holders = policyValues().KeepAwakeHolders || [];
    const list = $("holders");
    list.replaceChildren(...holders.map(([who, pid, why]) =>
        element("li", {}, element("strong", { text: who }), " (process " + pid + "): " + why)));
    if (!holders.length) list.append(element("li", { class: "vrx-empty", text: "Nobody: nothing holds a due action back." }));
}

function showProfile() {
    const p = policyValues();
    $("profile-held").textContent = p.ProfileHeld ? "Held by a technician: drift is not set back"
        : "Applied: drift is set back";
    $("profile-matches").textContent = p.ProfileMatches ? "Matches the profile" : "Differs from the profile, or no profile is kept";
    $("profile-hold").disabled = !policyThere() || Boolean(p.ProfileHeld);
    $("profile-release").disabled = !policyThere() || !p.ProfileHeld;
}

function showPolicy() {
    showPending();
    showHolders();
    showProfile();
}

function profileMethod(method, done) {
    const answer = $("profile-answer");
    showAnswer(answer, "Asking…", "busy");
    client.call(POLICY.path, POLICY.iface, method, [])
            .then(() => showAnswer(answer, done, "ok"))
            .catch(error => showAnswer(answer, describeFailure(error), "failed"));
}

// ---- Events and history ---------------------------------------------------------------

const EVENT_TEXTS = {
    SleepKey: () => "Sleep key pressed",
    Alarm: (code, names) => "Alarm: " + names.join(", "),
    ActionScheduled: (action, reason, deadline) => actionName(action) + " scheduled for " + clockTime(deadline) +
        " because of " + reason,
    ActionCancelled: (action, reason) => actionName(action) + " cancelled (it was for " + reason + ")",
    ActionTaken: (action, reason) => actionName(action) + " taken because of " + reason,
    ProfileDrift: (setting, boardValue, profileValue, corrected) => "Profile drift: " + setting + " was " + boardValue +
        ", the profile has " + profileValue + (corrected ? "; set back" : "; left, the profile is held"),
};

function addEvent(text) {
    $("events-empty").hidden = true;
    const at = timeText(new Date());
    $("events").prepend(element("li", { class: "vrx-event" },
                                element("time", { class: "vrx-event-time", text: at }), " ", text));
}

let historyRequest = null;

function loadHistory() {
    if (historyRequest) return;  // one at a time: the answer has every entry so far
    historyRequest = client.call(POLICY.path, POLICY.iface, "History", [HISTORY_LIMIT], { type: "u" })
            .then(([entries]) => {
                const rows = entries.slice().reverse().map(([time, kind, text, reason]) =>
                    element("tr", { role: "row" },
                            element("td", { role: "cell", "data-label": "Time", text: dateTime(time) }),
                            element("td", { role: "cell", "data-label": "Kind", text: kind.replace("_", " ") }),
                            element("td", { role: "cell", "data-label": "What", text }),
                            element("td", { role: "cell", "data-label": "Reason", text: reason })));
                if (!rows.length) {
                    rows.push(element("tr", { role: "row" },
                                      element("td", { role: "cell", colspan: "4", class: "vrx-empty", text: "Nothing recorded yet." })));
                }
                $("history-rows").replaceChildren(...rows);
            })
            .catch(error => {
                $("history-rows").replaceChildren(element("tr", { role: "row" },
                    element("td", { role: "cell", colspan: "4", text: describeFailure(error) })));
            })
            .finally(() => { historyRequest = null });
}

function onSignal(path, iface, signal, args) {
    const text = EVENT_TEXTS[signal];
    if (!text) return;
    addEvent(text(...args));
    if (policyThere()) loadHistory();
}

// ---- Start ------------------------------------------------------------------------------

function serviceCameOrWent(there, problem) {
    serviceThere = there;
    showServiceProblem(there ? "" : problem);
    showBoard();
    showPolicy();
}

const NOT_RUNNING = "The board service vrx4620d is not running.";

function connect() {
    client = cockpit.dbus(SERVICE, { bus: "system", superuser: "try" });
    board = client.proxy(BOARD.iface, BOARD.path);
    policy = client.proxy(POLICY.iface, POLICY.path);
    board.addEventListener("changed", (event, changed) => {
        showBoard();
        if ("SupplyMillivolts" in (changed || {})) recordSupply();
    });
    policy.addEventListener("changed", showPolicy);
    for (const target of [BOARD, POLICY]) {
        client.subscribe({ path: target.path, interface: target.iface }, onSignal);
    }
    client.addEventListener("close", (event, options) =>
        serviceCameOrWent(false, "The connection to the board service closed (" + (options.problem || "closed") + ")."));
    board.wait()
            .then(() => {
                serviceCameOrWent(board.valid, NOT_RUNNING);
                recordSupply();
            })
            .catch(error => serviceCameOrWent(false, describeFailure(error)));
    const policyReady = () => {
        showPolicy();
        if (policyThere()) loadHistory();
    };
    policy.wait().then(policyReady, policyReady);
}

// The bus itself says when the service comes and goes; the page starts
// afresh when it comes back, so that the proxies introspect it anew.
function watchService() {
    const DBUS = ["/org/freedesktop/DBus", "org.freedesktop.DBus"];
    const bus = cockpit.dbus(DBUS[1], { bus: "system" });
    bus.subscribe({ path: DBUS[0], interface: DBUS[1], member: "NameOwnerChanged", arg0: SERVICE },
                  (path, iface, signal, [name, oldOwner, newOwner]) => {
                      if (name !== SERVICE) return;
                      if (newOwner) window.location.reload();
                      else serviceCameOrWent(false, NOT_RUNNING);
                  });
    bus.call(DBUS[0], DBUS[1], "NameHasOwner", [SERVICE], { type: "s" })
            .then(([there]) => there ? connect() : serviceCameOrWent(false, NOT_RUNNING))
            .catch(error => serviceCameOrWent(false, "The system bus is out of reach: " + describeFailure(error)));
}

function start() {
    buildStatus();
    buildControls();
    $("profile-hold").addEventListener("click", () => profileMethod("HoldProfile", "Held: the profile's corrections wait"));
    $("profile-release").addEventListener("click", () => profileMethod("ReleaseProfile", "Released: the profile is checked now"));
    serviceCameOrWent(false, "");
    watchService();
    measureClockOffset();
    window.setInterval(showCountdown, 250);
    window.setInterval(recordSupply, CHART_SAMPLE_MS);
    window.addEventListener("resize", () => drawChart(Date.now()));
}

start();

// Runs the polkit rule as polkitd would, for each login1 action and for the
// service's user and another one: the user vrx4620 gets exactly the actions
// it needs, nobody else gets anything from this rule.
"use strict";
const fs = require("fs");
const assert = require("assert");

const Result = { YES: "yes", NO: "no", NOT_HANDLED: null };
const rules = [];
const polkit = { Result, addRule: (rule) => rules.push(rule) };
new Function("polkit", fs.readFileSync(process.argv[2], "utf8"))(polkit);
assert.strictEqual(rules.length, 1, "one rule");

const granted = [
    "suspend", "suspend-multiple-sessions",
    "hibernate", "hibernate-multiple-sessions",
    "power-off", "power-off-multiple-sessions", "power-off-ignore-inhibit",
].map((name) => "org.freedesktop.login1." + name);
const refused = [
    "suspend-ignore-inhibit", "hibernate-ignore-inhibit",
    "reboot", "reboot-multiple-sessions", "halt", "manage", "set-wall-message",
    "inhibit-block-shutdown", "inhibit-block-sleep", "set-user-linger", "attach-device",
].map((name) => "org.freedesktop.login1." + name).concat([
    "org.freedesktop.systemd1.manage-units", "org.freedesktop.hostname1.set-hostname",
    "org.freedesktop.login1.suspend.extra",
]);

const decide = (id, user) => rules[0]({ id }, { user, active: false, local: false, isInGroup: () => true });
for (const id of granted) {
    assert.strictEqual(decide(id, "vrx4620"), Result.YES, id + " for vrx4620");
    assert.strictEqual(decide(id, "vrx4620x"), Result.NOT_HANDLED, id + " for another user");
    assert.strictEqual(decide(id, "root"), Result.NOT_HANDLED, id + " for root");
}
for (const id of refused) {
    assert.strictEqual(decide(id, "vrx4620"), Result.NOT_HANDLED, id + " for vrx4620");
}
console.log("polkit rule: " + granted.length + " actions granted to vrx4620, " + refused.length + " left alone");

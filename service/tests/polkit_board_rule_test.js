// Runs the board actions' polkit rule as polkitd would: the group vrx4620
// gets exactly the service's four actions, nobody else gets anything from it.
"use strict";
const fs = require("fs");
const assert = require("assert");

const Result = { YES: "yes", NO: "no", NOT_HANDLED: null };
const rules = [];
const polkit = { Result, addRule: (rule) => rules.push(rule) };
new Function("polkit", fs.readFileSync(process.argv[2], "utf8"))(polkit);
assert.strictEqual(rules.length, 1, "one rule");

const granted = ["board.set-modules", "board.set-io", "board.set-power", "profile.hold"].map((n) => "io.vrx4620." + n);
const refused = [
    "io.vrx4620.board.set-modules.extra", "io.vrx4620.board", "io.vrx4620.board.flash",
    "org.freedesktop.login1.power-off", "org.freedesktop.systemd1.manage-units",
];
const member = (group) => group === "vrx4620";
const decide = (id, inGroup) =>
    rules[0]({ id }, { user: "tech", active: true, local: true, isInGroup: inGroup });
for (const id of granted) {
    assert.strictEqual(decide(id, member), Result.YES, id + " for the group vrx4620");
    assert.strictEqual(decide(id, () => false), Result.NOT_HANDLED, id + " for others");
}
for (const id of refused) {
    assert.strictEqual(decide(id, member), Result.NOT_HANDLED, id + " for the group vrx4620");
}
console.log("polkit board rule: " + granted.length + " actions granted to the group vrx4620, " + refused.length +
            " left alone");

#!/usr/bin/env python3
"""Renders every value template of a Home Assistant discovery message with
Jinja2 against a real state message, as Home Assistant would, with
undefined names refused: each template must select a field the message has
(the pending action's also against the message with a pending action as the
schema describes it). Prints {component: rendered value} as JSON; the
problems, one a line, on standard error and exit status 1.

ha_templates.py DISCOVERY.json STATE.json"""
import json
import sys

import jinja2

# A pending action shaped as the state message's schema has it.
PENDING = {"action": "poweroff", "reason": "the ignition off for 10 s", "deadline": "2026-05-01T17:30:10.104+02:00"}


def render(template, state):
    return template.render(value_json=state, value=json.dumps(state))


def check(discovery, state):
    environment = jinja2.Environment(undefined=jinja2.StrictUndefined)
    rendered, problems = {}, []
    for name, component in discovery["cmps"].items():
        text = component["value_template"]
        reads_pending = "pending_action" in text
        try:
            template = environment.from_string(text)
            value = render(template, state)
            pending_value = render(template, dict(state, pending_action=PENDING)) if reads_pending else None
        except jinja2.TemplateError as error:
            problems.append(f"{name}: {text}: {error}")
            continue
        rendered[name] = value
        if reads_pending:
            if pending_value not in PENDING.values():
                problems.append(f"{name}: {text} gives {pending_value!r} for a pending action")
        elif value == "None":
            problems.append(f"{name}: {text} selects nothing of the state message")
        elif component["p"] == "binary_sensor" and value not in ("ON", "OFF"):
            problems.append(f"{name}: {text} gives {value!r}, neither ON nor OFF")
        elif "unit_of_measurement" in component:
            try:
                float(value)
            except ValueError:
                problems.append(f"{name}: {text} gives {value!r}, not a number")
    return rendered, problems


def main():
    with open(sys.argv[1]) as discovery, open(sys.argv[2]) as state:
        rendered, problems = check(json.load(discovery), json.load(state))
    print(json.dumps(rendered))
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

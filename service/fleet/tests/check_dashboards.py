#!/usr/bin/env python3
"""Checks the Grafana dashboards' queries against Prometheus and the service.

check_dashboards.py --rules RULES.yml [--scrape SCRAPE.txt] DASHBOARD.json...

Every query of every panel (and of every template variable) is checked by
promtool, as the expression of a recording rule in a generated rules file
(Grafana's variables replaced by values); every metric of vrx4620d's that a
query or a rule of RULES.yml names must be in SCRAPE (a real /metrics of the
service), and every recording it names must be one of RULES.yml. Each
dashboard must have a Prometheus data-source variable that every panel
uses. Prints each problem on a line; the exit status is 1 when there is one."""
import argparse
import json
import re
import subprocess
import sys
import tempfile

import yaml

# Grafana's variables as a query sees them once the dashboard is shown.
VARIABLES = [(re.compile(r"\$__(rate_interval|interval|range)\b"), "5m"),
             (re.compile(r"\$\{?job\}?"), "vrx4620"), (re.compile(r"\$\{?instance\}?"), "vehicle:9620")]
# label_values(SELECTOR, label): the selector is the query.
LABEL_VALUES = re.compile(r"^label_values\((.*),\s*\w+\)$")
STRINGS = re.compile(r'"(?:[^"\\]|\\.)*"')
NAMES = re.compile(r"\b(vrx4620[a-zA-Z0-9_:]*)\b(?!\s*\()")


def panels(container):
    for panel in container.get("panels", []):
        yield panel
        yield from panels(panel)


def queries(dashboard):
    """(where, expression) of each panel's targets and each query variable."""
    for panel in panels(dashboard):
        for target in panel.get("targets", []):
            yield f'{dashboard["uid"]}: panel "{panel["title"]}" {target["refId"]}', target["expr"]
    for variable in dashboard["templating"]["list"]:
        if variable["type"] == "query":
            match = LABEL_VALUES.match(variable["query"]["query"])
            yield f'{dashboard["uid"]}: variable {variable["name"]}', match.group(1) if match else variable["query"]["query"]


def concrete(expression):
    for pattern, value in VARIABLES:
        expression = pattern.sub(value, expression)
    return expression


def names(expression):
    return set(NAMES.findall(STRINGS.sub('""', expression)))


def data_source_problems(dashboard):
    problems = []
    variables = [v for v in dashboard["templating"]["list"] if v["type"] == "datasource" and v["query"] == "prometheus"]
    if not variables:
        return [f'{dashboard["uid"]}: no Prometheus data-source variable']
    uid = "${" + variables[0]["name"] + "}"
    for panel in panels(dashboard):
        if panel["type"] != "row" and panel.get("datasource", {}).get("uid") != uid:
            problems.append(f'{dashboard["uid"]}: panel "{panel["title"]}" does not use {uid}')
    if dashboard.get("schemaVersion", 0) < 36:
        problems.append(f'{dashboard["uid"]}: schemaVersion {dashboard.get("schemaVersion")} is older than Grafana 9')
    return problems


def promtool_problems(checked):
    rules = {"groups": [{"name": "dashboard-queries",
                         "rules": [{"record": f"dashboard:query_{i}", "expr": concrete(e)} for i, (_, e) in enumerate(checked)]}]}
    with tempfile.NamedTemporaryFile("w", suffix=".yml") as file:
        json.dump(rules, file)
        file.flush()
        result = subprocess.run(["promtool", "check", "rules", file.name], capture_output=True, text=True)
    if result.returncode == 0:
        return []
    text = result.stdout + result.stderr
    where = {f"dashboard:query_{i}": w for i, (w, _) in enumerate(checked)}
    for record, place in where.items():
        text = re.sub(rf"\b{record}\b", place, text)
    return ["promtool: " + line for line in text.splitlines() if line.strip()]


def scraped_names(path):
    with open(path) as scrape:
        return {re.split(r"[{ ]", line, 1)[0] for line in scrape if line.strip() and not line.startswith("#")}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rules", required=True)
    parser.add_argument("--scrape")
    parser.add_argument("dashboards", nargs="+")
    arguments = parser.parse_args()
    with open(arguments.rules) as file:
        rules = [rule for group in yaml.safe_load(file)["groups"] for rule in group["rules"]]
    recorded = {rule["record"] for rule in rules if "record" in rule}
    problems, checked = [], []
    for path in arguments.dashboards:
        with open(path) as file:
            dashboard = json.load(file)
        problems += data_source_problems(dashboard)
        checked += list(queries(dashboard))
    problems += promtool_problems(checked)
    exposed = scraped_names(arguments.scrape) if arguments.scrape else None
    uses = checked + [(f'{arguments.rules}: {rule.get("record") or rule.get("alert")}', rule["expr"]) for rule in rules]
    for where, expression in uses:
        for name in sorted(names(expression)):
            # A fleet's own overrides (":override", ":fleet") are optional by design.
            if ":" in name:
                if name not in recorded and not re.search(r":(override|fleet)$", name):
                    problems.append(f"{where}: {name} is no recording of {arguments.rules}")
            elif exposed is not None and name not in exposed:
                problems.append(f"{where}: {name} is not in vrx4620d's /metrics")
    print(f"{len(checked)} queries checked", file=sys.stderr)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

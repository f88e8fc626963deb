#!/usr/bin/env python3
"""Checks a JUnit report of the product's test runner: it must be well-formed XML whose
counts agree with its test cases, with the expected failure count and test cases.

usage: check_junit.py REPORT [--failures N] [--expect "CATEGORY::TEST NAME"]... [--exactly]
"""
import argparse
import sys
import xml.etree.ElementTree as ElementTree


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("report")
    parser.add_argument("--failures", type=int)
    parser.add_argument("--expect", action="append", default=[])
    parser.add_argument("--exactly", action="store_true")
    args = parser.parse_args()

    try:
        root = ElementTree.parse(args.report).getroot()
    except (OSError, ElementTree.ParseError) as error:
        print(f"{args.report}: not a readable XML report: {error}")
        return 1

    problems = []
    if root.tag != "testsuites":
        problems.append(f"root element is {root.tag}, not testsuites")

    title = root.get("name", "")
    cases = []
    failures = 0
    for suite in root.findall("testsuite"):
        suite_name = suite.get("name", "")
        category = suite_name[len(title) + 4:] if suite_name.startswith(title + " :: ") else suite_name
        suite_cases = suite.findall("testcase")
        suite_failures = sum(1 for case in suite_cases if case.find("failure") is not None)
        if int(suite.get("tests", "-1")) != len(suite_cases):
            problems.append(f"suite {category}: tests={suite.get('tests')} but {len(suite_cases)} cases")
        if int(suite.get("failures", "-1")) != suite_failures:
            problems.append(f"suite {category}: failures={suite.get('failures')} but {suite_failures} failed cases")
        for case in suite_cases:
            cases.append(f"{category}::{case.get('name')}")
            failure = case.find("failure")
            if failure is not None:
                failures += 1
                print(f"FAILED {category}::{case.get('name')}\n{failure.text}")

    if int(root.get("tests", "-1")) != len(cases):
        problems.append(f"tests={root.get('tests')} but {len(cases)} cases")
    if int(root.get("failures", "-1")) != failures:
        problems.append(f"failures={root.get('failures')} but {failures} failed cases")
    if not cases:
        problems.append("the report holds no test case")
    if args.failures is not None and failures != args.failures:
        problems.append(f"{failures} failed cases, expected {args.failures}")
    for expected in args.expect:
        if expected not in cases:
            problems.append(f"missing test case {expected}")
    if args.exactly:
        for case in cases:
            if case not in args.expect:
                problems.append(f"unexpected test case {case}")

    for problem in problems:
        print(f"{args.report}: {problem}")
    print(f"{args.report}: {len(cases)} test cases, {failures} failed")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

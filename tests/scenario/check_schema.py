#!/usr/bin/env python3
"""Checks docs/scenario.schema.json: it is a valid JSON Schema, every example
scenario passes it, and each document of the shared table of cases is taken
or refused as the table says (the scenario loader's test reads the same
table, so schema and loader agree on it).

    check_schema.py SCHEMA EXAMPLES_DIR CASES
"""
import json
import pathlib
import sys

try:
    import jsonschema
except ImportError:
    sys.exit("check_schema: Python's jsonschema is missing (Debian: python3-jsonschema; scripts/install-deps.sh)")


def main():
    schema_path, examples_dir, cases_path = sys.argv[1:4]
    schema = json.loads(pathlib.Path(schema_path).read_text(encoding="utf-8"))
    validator_class = jsonschema.validators.validator_for(schema)
    validator_class.check_schema(schema)
    validator = validator_class(schema)
    failures = []

    examples = sorted(pathlib.Path(examples_dir).glob("*.json"))
    if not examples:
        failures.append("no example scenarios in " + examples_dir)
    for path in examples:
        document = json.loads(path.read_text(encoding="utf-8"))
        for error in validator.iter_errors(document):
            failures.append("%s: %s: %s" % (path.name, "/".join(map(str, error.absolute_path)), error.message))

    cases = json.loads(pathlib.Path(cases_path).read_text(encoding="utf-8"))
    for case in cases:
        valid = validator.is_valid(case["scenario"])
        if valid != case["valid"]:
            failures.append("case %s: the schema %s it" % (case["name"], "takes" if valid else "refuses"))

    for failure in failures:
        print(failure)
    print("check_schema: %d examples, %d cases, %d failures" % (len(examples), len(cases), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

# SPDX-License-Identifier: MIT
"""How the checks report: a line per finding, "ok" or "FAIL", a last line
naming the check and its outcome, and the exit status to match."""


class Report:
    def __init__(self, name):
        self.name = name
        self.failures = []

    def ok(self, what):
        print(f"ok   {what}", flush=True)

    def fail(self, what):
        self.failures.append(what)
        print(f"FAIL {what}", flush=True)

    def check(self, passed, what):
        """Reports what as ok or failed; returns passed."""
        (self.ok if passed else self.fail)(what)
        return passed

    def status(self):
        """Prints the outcome and returns the exit status."""
        n = len(self.failures)
        print(f"{self.name}: " + (f"{n} failed" if n else "ok"), flush=True)
        return 1 if n else 0

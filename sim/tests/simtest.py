# SPDX-License-Identifier: MIT
"""Shared helpers of the simulator's tests."""

import os
import subprocess
import xml.etree.ElementTree as ElementTree

SIM_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
REPO_DIR = os.path.dirname(SIM_DIR)
RUN_SANDBOX = os.path.join(SIM_DIR, "run-sandbox")
DRIVER = os.path.join(SIM_DIR, "driver")
SIMTOOL = os.path.join(SIM_DIR, "tools", "simtool.py")
TESTDIALOG = os.environ.get("SIM_TESTDIALOG_BIN", os.path.join(REPO_DIR, "build-sim/sim/tests/sim-testdialog"))



def launch_service_contract():
    """Bus name, object path and interface of the launch service, as the launcher describes it."""
    node = ElementTree.parse(os.path.join(REPO_DIR, "src", "adapters", "launchservice.xml")).getroot()
    interface = node.find("interface")
    bus_name = interface.find("annotation[@name='BusName']").get("value")
    return bus_name, node.get("name"), interface.get("name")


def sandbox(command, *settings, timeout=120, out=None):
    """Runs a bash snippet in a fresh sandbox; returns the CompletedProcess."""
    args = [RUN_SANDBOX]
    for s in settings:
        args += ["--set", s]
    if out:
        args += ["--out", out]
    args += ["--", "bash", "-c", command]
    return subprocess.run(args, capture_output=True, text=True, timeout=timeout, cwd=REPO_DIR)

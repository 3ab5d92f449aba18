"""A private session bus for the tests: a dbus-daemon of their own whose activation starts
the real server (MNEMORA_SERVER, set by the build's test registration) over a temporary
drive root, drive D: and application folder."""

import os
import shutil
import subprocess
import tempfile

import pytest
from gi.repository import Gio

CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <servicedir>{services}</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
  <limit name="max_message_size">1000000000</limit>
</busconfig>
"""


@pytest.fixture
def private_bus():
    server = os.environ.get("MNEMORA_SERVER")
    templates = os.environ.get("MNEMORA_TEMPLATES")
    if not server or not templates:
        pytest.skip("MNEMORA_SERVER and MNEMORA_TEMPLATES name the server and its templates (set by ctest)")
    with tempfile.TemporaryDirectory() as root:
        for sub in ("services", "root", "app", "d", "runtime"):
            os.makedirs(os.path.join(root, sub))
        os.chmod(os.path.join(root, "runtime"), 0o700)
        for name in ("Empty.mem", "KDSSYS.KDS"):
            shutil.copy(os.path.join(templates, name), os.path.join(root, "app", name))
        with open(os.path.join(root, "services", "io.mnemora.MnemoraGadget.service"), "w") as f:
            f.write(f"[D-BUS Service]\nName=io.mnemora.MnemoraGadget\nExec={server}\n")
        with open(os.path.join(root, "bus.conf"), "w") as f:
            f.write(CONFIG.format(services=os.path.join(root, "services")))
        env = dict(os.environ,
                   MNEMORA_ROOT=os.path.join(root, "root"), MNEMORA_APP_DIR=os.path.join(root, "app"),
                   MNEMORA_DRIVE_D=os.path.join(root, "d"), MNEMORA_UI="headless", QT_QPA_PLATFORM="offscreen",
                   XDG_RUNTIME_DIR=os.path.join(root, "runtime"), MNEMORA_IDLE_EXIT_MS="300")
        daemon = subprocess.Popen(
            ["dbus-daemon", f"--config-file={os.path.join(root, 'bus.conf')}", "--nofork", "--print-address=1"],
            env=env, stdout=subprocess.PIPE, text=True)
        address = daemon.stdout.readline().strip()
        connections = []

        def connect():
            connection = Gio.DBusConnection.new_for_address_sync(
                address,
                Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
                None, None)
            connections.append(connection)
            return connection

        try:
            yield connect
        finally:
            for connection in connections:
                connection.close_sync(None)
            daemon.terminate()
            daemon.wait()

#!/usr/bin/env bash
# `mnemora import` of N generated gadgets (10 properties each, N=100000 unless given) into a
# new pool on a private bus with this build's server, beside a Python sqlite3 script that
# writes the same rows (Objects and Props, as a pool holds them) in one transaction. Prints
# gadgets/s of both and their ratio. Usage: bench/cli_import_bench.sh [N] [BUILD_DIR]
set -euo pipefail
count=${1:-100000}
build=$(cd "${2:-$(dirname "$0")/../build}" && pwd)
work=$(mktemp -d)
trap 'kill $daemon 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work"/{services,root,app,d,runtime}
chmod 700 "$work/runtime"
cp "$build/bin/Empty.mem" "$build/bin/KDSSYS.KDS" "$work/app/"
printf '[D-BUS Service]\nName=io.mnemora.MnemoraGadget\nExec=%s\n' "$build/bin/MnemoraGadget" \
  >"$work/services/io.mnemora.MnemoraGadget.service"
cat >"$work/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$work/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
  <limit name="max_message_size">1000000000</limit>
</busconfig>
CONF
export MNEMORA_ROOT=$work/root MNEMORA_APP_DIR=$work/app MNEMORA_DRIVE_D=$work/d MNEMORA_UI=headless \
  QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work/runtime
exec 3< <(dbus-daemon --config-file="$work/bus.conf" --nofork --print-address=1 2>/dev/null)
read -r DBUS_SESSION_BUS_ADDRESS <&3
export DBUS_SESSION_BUS_ADDRESS
daemon=$(pgrep -n -f "dbus-daemon --config-file=$work/bus.conf")

python3 - "$count" >"$work/gadgets.jsonl" <<'PY'
import json, sys
for i in range(int(sys.argv[1])):
    print(json.dumps({"Name": f"G{i}", "Type": "Bench", "Container": "Box", "Level": i % 100,
                      "properties": [{"name": f"P{p}", "value": str(i * 10 + p)} for p in range(10)]}))
PY
# The server starts on the first call, outside the time measured.
dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetId >/dev/null
"$build/bin/mnemora" debugqxb status >/dev/null

start=$(date +%s.%N)
"$build/bin/mnemora" import --pool 'D:\Bench.mem' "$work/gadgets.jsonl" 2>"$work/import.err" || { cat "$work/import.err"; exit 1; }
import_s=$(echo "$(date +%s.%N) - $start" | bc)

sqlite_s=$(python3 - "$work/gadgets.jsonl" "$work/raw.db" <<'PY'
import json, sqlite3, sys, time
gadgets = [json.loads(line) for line in open(sys.argv[1])]
start = time.monotonic()
db = sqlite3.connect(sys.argv[2])
db.execute("PRAGMA journal_mode=WAL")
db.execute("CREATE TABLE Objects(ObjectID INTEGER PRIMARY KEY AUTOINCREMENT, Level SMALLINT, GAppName TEXT, "
           "Container TEXT, Type TEXT, Name TEXT, Tag TEXT)")
db.execute("CREATE TABLE Props(ObjectID INTEGER, PropertyID INTEGER PRIMARY KEY AUTOINCREMENT, Property TEXT, "
           "ValueAlpha TEXT, ValueNum DOUBLE, PropSource TEXT, PropType SMALLINT)")
with db:
    for g in gadgets:
        id = db.execute("INSERT INTO Objects(Level, GAppName, Container, Type, Name, Tag) VALUES (?,?,?,?,?,?)",
                        (g["Level"], "", g["Container"], g["Type"], g["Name"], "")).lastrowid
        db.executemany("INSERT INTO Props(ObjectID, Property, ValueAlpha, ValueNum, PropSource, PropType) "
                       "VALUES (?,?,?,?,?,?)",
                       [(id, p["name"], p["value"], float(p["value"]), "None", 99) for p in g["properties"]])
db.close()
print(time.monotonic() - start)
PY
)
printf 'gadgets: %d (10 properties each)\n' "$count"
printf 'mnemora import: %.1f s, %.0f gadgets/s (%s)\n' "$import_s" "$(echo "$count / $import_s" | bc -l)" "$(tail -1 "$work/import.err")"
printf 'python sqlite3: %.2f s, %.0f gadgets/s\n' "$sqlite_s" "$(echo "$count / $sqlite_s" | bc -l)"
printf 'ratio (import time / sqlite3 time): %.1fx\n' "$(echo "$import_s / $sqlite_s" | bc -l)"

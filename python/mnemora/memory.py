"""Memory: one application's view of the server's memory over the session bus.

Each call is one D-Bus method call on io.mnemora.Memory1; the server serves it in the
apartment of the application named when the Memory was made, whatever connection this
process uses, so nothing needs to be kept open between calls.
"""

from __future__ import annotations

from dataclasses import dataclass, field
from typing import Iterable, Iterator, Optional, Sequence

from gi.repository import Gio, GLib

SERVICE = "io.mnemora.MnemoraGadget"
PATH = "/io/mnemora/Memory"
INTERFACE = "io.mnemora.Memory1"
_ERROR_PREFIX = "io.mnemora.Error."


class MnemoraError(Exception):
    """A failure the server reported; `name` is its D-Bus error name."""

    def __init__(self, name: str, message: str):
        super().__init__(message)
        self.name = name
        self.message = message


class NotFound(MnemoraError):
    pass


class InvalidArgument(MnemoraError):
    pass


class Failed(MnemoraError):
    pass


_ERRORS = {"NotFound": NotFound, "InvalidArgument": InvalidArgument, "Failed": Failed}


@dataclass(frozen=True)
class Property:
    name: str
    value: str
    number: float = 0.0


@dataclass
class Gadget:
    name: str
    object_id: int
    level: int = 0
    gapp_name: str = ""
    container: str = ""
    type: str = ""
    tag: str = ""
    status: str = ""
    properties: list[Property] = field(default_factory=list)

    def get(self, name: str, default: Optional[str] = None) -> Optional[str]:
        """The value of the first property called `name`."""
        for p in self.properties:
            if p.name == name:
                return p.value
        return default


@dataclass(frozen=True)
class Change:
    pool: str
    change: str  # "stored", "deleted" or "forgotten"
    ids: tuple[int, ...]


def _error(exc: GLib.Error) -> MnemoraError:
    remote = Gio.DBusError.get_remote_error(exc) or ""
    message = exc.message
    if Gio.DBusError.is_remote_error(exc):
        Gio.DBusError.strip_remote_error(exc)
        message = exc.message
    kind = _ERRORS.get(remote[len(_ERROR_PREFIX):], MnemoraError) if remote.startswith(_ERROR_PREFIX) else MnemoraError
    return kind(remote, message)


def _header(name: str, type: str, container: str, gapp_name: str, tag: str, level: Optional[int]) -> dict:
    header = {"Name": GLib.Variant("s", name)}
    for key, value in (("Type", type), ("Container", container), ("GAppName", gapp_name), ("Tag", tag)):
        if value:
            header[key] = GLib.Variant("s", value)
    if level is not None:
        header["Level"] = GLib.Variant("i", level)  # the server checks its range
    return header


def _properties(properties: Iterable) -> list:
    pairs = []
    for item in properties:
        name, value = item
        pairs.append((str(name), str(value)))
    return pairs


def _gadget(result: dict) -> Gadget:
    return Gadget(
        name=result.get("Name", ""),
        object_id=result.get("ObjectID", 0),
        level=result.get("Level", 0),
        gapp_name=result.get("GAppName", ""),
        container=result.get("Container", ""),
        type=result.get("Type", ""),
        tag=result.get("Tag", ""),
        status=result.get("Status", ""),
        properties=[Property(n, v, d) for n, v, d in result.get("Properties", [])],
    )


class Memory:
    """The memory of application `app` (not empty). `bus` is a Gio.DBusConnection; the
    session bus by default."""

    def __init__(self, app: str, bus: Optional[Gio.DBusConnection] = None, timeout_ms: int = -1):
        self.app = app
        self.bus = bus or Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self.timeout_ms = timeout_ms

    def _call(self, method: str, signature: str, args: tuple, reply: str):
        try:
            result = self.bus.call_sync(
                SERVICE, PATH, INTERFACE, method, GLib.Variant(signature, args),
                GLib.VariantType.new(reply), Gio.DBusCallFlags.NONE, self.timeout_ms, None)
        except GLib.Error as exc:
            raise _error(exc) from None
        return result.unpack()

    def memorize(self, pool: str, name: str, type: str = "", container: str = "", gapp_name: str = "",
                 tag: str = "", level: Optional[int] = None, properties: Iterable = ()) -> int:
        """Stores one gadget; `properties` are (name, value) pairs in order. Returns its id."""
        header = _header(name, type, container, gapp_name, tag, level)
        (gid,) = self._call("Memorize", "(ssa{sv}a(ss))", (self.app, pool, header, _properties(properties)), "(i)")
        return gid

    def memorize_many(self, pool: str, gadgets: Sequence[dict]) -> list[int]:
        """Stores every gadget in one transaction, or none (the error names the index).
        Each gadget is a dict: name, and optionally type, container, gapp_name, tag, level,
        properties."""
        records = []
        for g in gadgets:
            g = dict(g)
            properties = _properties(g.pop("properties", ()))
            header = _header(g.pop("name"), g.pop("type", ""), g.pop("container", ""), g.pop("gapp_name", ""),
                             g.pop("tag", ""), g.pop("level", None))
            if g:
                raise InvalidArgument(_ERROR_PREFIX + "InvalidArgument", f"unknown gadget keys: {sorted(g)}")
            records.append((header, properties))
        (ids,) = self._call("MemorizeMany", "(ssa(a{sv}a(ss)))", (self.app, pool, records), "(ai)")
        return list(ids)

    def recall(self, query: str, pool: str = "") -> Gadget:
        (result,) = self._call("Recall", "(sss)", (self.app, query, pool), "(a{sv})")
        return _gadget(result)

    def recall_by_id(self, object_id: int, pool: str = "") -> Gadget:
        (result,) = self._call("RecallById", "(sis)", (self.app, object_id, pool), "(a{sv})")
        return _gadget(result)

    def forget(self, what: str, pool: str = "") -> str:
        (result,) = self._call("Forget", "(sss)", (self.app, what, pool), "(s)")
        return result

    def forget_by_id(self, object_id: int, pool: str = "") -> str:
        (result,) = self._call("ForgetById", "(sis)", (self.app, object_id, pool), "(s)")
        return result

    def select(self, sql: str, pool: str = "", max_rows: int = 0) -> tuple[list[str], list[list]]:
        """The columns and rows of a "SELECT " query; an empty list stands for NULL."""
        columns, rows = self._call("Select", "(sssu)", (self.app, sql, pool, max_rows), "(asaav)")
        return list(columns), [list(row) for row in rows]

    def changes(self, context: Optional[GLib.MainContext] = None) -> Iterator[Change]:
        """The server's Changed signals, from now on: iterate to wait for each (blocking
        between them, serving `context`). The subscription is made by this call, so changes
        made after it are not missed, and ends when the iterator is closed or collected."""
        context = context or GLib.MainContext.default()
        pending: list[Change] = []

        def heard(_connection, _sender, _path, _interface, _signal, parameters):
            pool, change, ids = parameters.unpack()
            pending.append(Change(pool, change, tuple(ids)))

        subscription = self.bus.signal_subscribe(
            None, INTERFACE, "Changed", PATH, None, Gio.DBusSignalFlags.NONE, heard)

        def stream() -> Iterator[Change]:
            try:
                while True:
                    while not pending:
                        context.iteration(True)
                    yield pending.pop(0)
            finally:
                self.bus.signal_unsubscribe(subscription)

        return stream()

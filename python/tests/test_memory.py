"""The mnemora module against the real server on a private bus."""

import threading

import pytest

from mnemora import Change, InvalidArgument, Memory, NotFound, Property

POOL = "IN D:\\ONE.MEM"


def test_store_recall_and_forget(private_bus):
    memory = Memory("PyApp", bus=private_bus())
    gid = memory.memorize(POOL, "Widget", type="Thing", properties=[("Colour", "Red"), ("Size", "12"), ("Colour", "Blue")])
    assert gid > 0

    # Another connection, the same application: nothing is tied to the first one.
    again = Memory("PyApp", bus=private_bus())
    widget = again.recall("Widget")
    assert (widget.name, widget.object_id, widget.type) == ("Widget", gid, "Thing")
    assert widget.properties == [Property("Colour", "Red", 0.0), Property("Size", "12", 12.0),
                                 Property("Colour", "Blue", 0.0)]
    assert again.recall_by_id(gid, "from ONE.MEM").get("Size") == "12"

    columns, rows = again.select("SELECT Name FROM Objects WHERE Name = 'Widget'", "from ONE.MEM")
    assert columns == ["Name"] and rows == [["Widget"]]

    assert again.forget_by_id(gid, "from ONE.MEM") == "OK"
    with pytest.raises(NotFound):
        again.recall("Widget")


def test_a_batch_is_stored_whole_or_not_at_all(private_bus):
    memory = Memory("PyApp", bus=private_bus())
    gadgets = [{"name": f"G{i}", "properties": [("N", str(i))]} for i in range(1000)]
    gadgets[500]["name"] = "x" * 300  # longer than a pool's Name column
    with pytest.raises(Exception) as refused:
        memory.memorize_many(POOL, gadgets)
    assert "Gadget 500 " in str(refused.value)
    with pytest.raises(NotFound):
        memory.recall("G0")

    gadgets[500]["name"] = "G500"
    ids = memory.memorize_many(POOL, gadgets)
    assert len(ids) == 1000 and memory.recall("G999").object_id == ids[-1]


@pytest.mark.parametrize("call, named", [
    (lambda m: m.memorize(POOL, "W", level=70000), "Level"),
    (lambda m: m.memorize(POOL, "W", properties=[("", "x")]), "empty name"),
    (lambda m: m.memorize_many(POOL, [{"name": "W", "colour": "red"}]), "colour"),
    (lambda m: Memory("", bus=m.bus).recall("W"), "(app)"),
])
def test_bad_input_is_refused_by_name(private_bus, call, named):
    memory = Memory("PyApp", bus=private_bus())
    with pytest.raises(InvalidArgument) as refused:
        call(memory)
    assert named in str(refused.value)


def test_changes_are_heard_on_another_connection(private_bus):
    listener = Memory("Listener", bus=private_bus())
    changes = listener.changes()
    writer_bus = private_bus()

    def write():
        gid = Memory("Writer", bus=writer_bus).memorize(POOL, "Announced")
        stored.append(gid)

    stored = []
    thread = threading.Thread(target=write)
    thread.start()
    heard = next(changes)
    thread.join()
    assert heard == Change(heard.pool, "stored", (stored[0],))
    assert "ONE.MEM" in heard.pool.upper()
    changes.close()

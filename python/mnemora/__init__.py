"""Python access to MnemoraGadget through its plain D-Bus interface (io.mnemora.Memory1).

    from mnemora import Memory
    memory = Memory("MyApp")
    gid = memory.memorize("IN D:\\\\NOTES.MEM", "Widget", type="Thing",
                          properties=[("Colour", "Red"), ("Size", "12")])
    widget = memory.recall("Widget")
    print(widget.name, widget.properties)   # [Property("Colour", "Red", 0.0), ...]

Failures raise MemoryError subclasses: NotFound, InvalidArgument, Failed (the server's
io.mnemora.Error.* names), each carrying the server's one-line message.
"""

from mnemora.memory import (
    Change,
    Failed,
    Gadget,
    InvalidArgument,
    Memory,
    MnemoraError,
    NotFound,
    Property,
)

__all__ = [
    "Change",
    "Failed",
    "Gadget",
    "InvalidArgument",
    "Memory",
    "MnemoraError",
    "NotFound",
    "Property",
]

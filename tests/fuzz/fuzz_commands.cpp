// The memory commands on a small catalogue, with client text in every parameter: RECALL
// (MNP1, MNP2), MEMORIZE (the pool clause and the record), RECALLBYID and FORGETBYID (the
// identifier and the pool clause) and FORGET. Input: one byte choosing the command, then
// NUL-separated fields. Nothing a client sends may crash a command or make it hang.
#include "tests/fuzz/command_sandbox.h"

#include <QStringList>

#include <cstdint>

namespace {

using namespace mnemora;

QStringList fieldsOf(const uint8_t* data, size_t size) {
    QStringList fields;
    size_t start = 0;
    for (size_t i = 0; i <= size; ++i) {
        if (i == size || data[i] == 0) {
            fields.append(QString::fromUtf8(reinterpret_cast<const char*>(data + start), qsizetype(i - start)));
            start = i + 1;
        }
    }
    return fields;
}

QString field(const QStringList& fields, int i) { return i < fields.size() ? fields[i] : QString(); }

// A record whose counts follow its arrays, as a well-behaved client sends it; the gadget
// target covers records that disagree with themselves.
store::Gadget recordOf(const QStringList& fields) {
    store::Gadget g;
    g.Name = field(fields, 1);
    g.Type = field(fields, 2);
    const int properties = std::max<int>(0, int(fields.size()) - 3) / 2;
    if (properties > 0) {
        store::redimPropertyArrays(g, properties, store::Redim::Fresh);
        for (int i = 1; i <= properties; ++i) {
            g.Propity.set(i, field(fields, 1 + 2 * i));
            g.ValueAlpha.set(i, field(fields, 2 + 2 * i));
        }
    }
    g.TotalProperties = properties;
    return g;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::unique_ptr<fuzzing::CommandSandbox> sandbox;
    static int runs = 0;
    if (!sandbox || ++runs % 256 == 0) {
        sandbox.reset();
        sandbox = fuzzing::CommandSandbox::create();
    }
    if (size == 0) return 0;
    const int command = data[0] % 5;
    const bool developmentMode = data[0] & 0x80;
    const QStringList fields = fieldsOf(data + 1, size - 1);
    QString first = field(fields, 0);
    QString second = field(fields, 1);

    switch (command) {
    case 0:
        (void)sandbox->recall(first, second, developmentMode);
        break;
    case 1: {
        store::Gadget g = recordOf(fields);
        (void)sandbox->memorize(g, first);
        break;
    }
    case 2:
        (void)sandbox->recallById(first.toInt(), second);
        break;
    case 3:
        (void)sandbox->forgetById(first.toInt(), second);
        break;
    case 4:
        (void)sandbox->forget(first, second);
        break;
    }
    sandbox->clearRecords();
    return 0;
}

#include "store/property_ops.h"

#include "base/leading_number.h"
#include "base/protocol_texts.h"
#include "base/trap.h"
#include "engine/errors.h"
#include "store/time_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

namespace mnemora::store {

namespace {

constexpr double kSlowCallSeconds = 10.0;

char16_t asciiUpper(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

// The first entry 1..TotalProperties named `name` (for "IS": also valued `value`), or 0.
// Fails, having compared what it could, when the count runs past the arrays.
Result<std::int32_t> findEntry(const Gadget& gadget, const QString& name, const QString& value, bool isIs) {
    for (std::int64_t i = 1; i <= gadget.TotalProperties; ++i) {
        const QString* entryName = gadget.Propity.at(i);
        if (!entryName) return engine::errors::subscriptOutOfRange();
        if (isIs) {
            const QString* entryValue = gadget.ValueAlpha.at(i);
            if (!entryValue) return engine::errors::subscriptOutOfRange();
            if (sameIgnoringCase(*entryName, u"IS") && sameIgnoringCase(*entryValue, value))
                return static_cast<std::int32_t>(i);
        } else if (sameIgnoringCase(*entryName, name)) {
            return static_cast<std::int32_t>(i);
        }
    }
    return 0;
}

// Appends entry TotalProperties + 1. The arrays may be shorter than the count (a record
// from a client); they grow with blanks, but only up to the names that exist: a count
// beyond the name array is refused rather than invented.
Status addEntry(Gadget& gadget, const QString& name, const QString& value) {
    const std::int32_t total = gadget.TotalProperties;
    if (total == std::numeric_limits<std::int32_t>::max()) return engine::errors::overflow();
    if (total < 0 || (total > 0 && total > gadget.Propity.upperBound())) return engine::errors::subscriptOutOfRange();
    const int n = total + 1;
    redimPropertyArrays(gadget, n, Redim::Preserve);
    gadget.Propity.set(n, name);
    gadget.Caption.set(n, QStringLiteral("None"));
    gadget.ValueAlpha.set(n, value);
    gadget.PropSource.set(n, QStringLiteral("None"));
    gadget.PropType.set(n, kPropTypeInMemory);
    gadget.TotalProperties = n;
    return Status::ok();
}

Status setNumber(Gadget& gadget, std::int32_t index, const QString& value) {
    Result<double> number = leadingNumber(value);
    if (!number) return number.status();
    if (!gadget.ValueNum.set(index, *number)) return engine::errors::subscriptOutOfRange();
    return Status::ok();
}

}  // namespace

bool sameIgnoringCase(QStringView a, QStringView b) {
    // Upper-casing maps equal text to equal text, so an identical prefix (skipped four code
    // units at a time) and ASCII letters that differ only in case keep both strings aligned;
    // from there one differing ASCII character, or text left on one side only, decides. Only
    // differing non-ASCII text needs full Unicode upper-casing, which may change lengths
    // ("ß" becomes "SS").
    const qsizetype common = std::min(a.size(), b.size());
    const char16_t* pa = a.utf16();
    const char16_t* pb = b.utf16();
    qsizetype i = 0;
    while (i + 4 <= common) {
        std::uint64_t x;
        std::uint64_t y;
        std::memcpy(&x, pa + i, sizeof x);
        std::memcpy(&y, pb + i, sizeof y);
        if (x != y) break;
        i += 4;
    }
    for (; i < common; ++i) {
        const char16_t x = pa[i];
        const char16_t y = pb[i];
        if (x == y) continue;
        if (x >= 0x80 || y >= 0x80) return a.toString().toUpper() == b.toString().toUpper();
        if (asciiUpper(x) != asciiUpper(y)) return false;
    }
    return a.size() == b.size();
}

namespace {

// SetMemoryProperty, with or without looking for an entry of that name first.
QString setProperty(Gadget& gadget, const QString& name, const QString& value, RoutineContext& context, bool search) {
    const double started = context.clock().elapsedSeconds();
    Trap trap([&](const Error& error) {
        if (context.terminating()) return;
        const QString text = QStringLiteral("Error: ") + error.description + gadget.Name + u'/' + name + u'/' + value;
        context.traceEntry(QStringLiteral("Set Property Error"), text);
        context.errorEntry(QStringLiteral("Set Property Error"), text);
    });

    const bool isIs = sameIgnoringCase(name, u"IS");
    std::int32_t match = 0;
    if (search) {
        trap([&]() -> Status {
            Result<std::int32_t> found = findEntry(gadget, name, value, isIs);
            if (!found) return found.status();
            match = *found;
            return Status::ok();
        });
    }

    bool stored = false;
    if (match > 0) {
        stored = trap([&]() -> Status {
            return gadget.ValueAlpha.set(match, value) ? Status::ok() : Status(engine::errors::subscriptOutOfRange());
        });
        trap([&] { return setNumber(gadget, match, value); });
    } else {
        stored = trap([&] { return addEntry(gadget, name, value); });
        if (stored) trap([&] { return setNumber(gadget, gadget.TotalProperties, value); });
    }

    const double elapsed = context.clock().elapsedSeconds() - started;
    if (elapsed > kSlowCallSeconds) {
        context.showMessage(QStringLiteral(" Time to change Memory Property=") + TimeText::single(static_cast<float>(elapsed)),
                            executableNameUpper() + QStringLiteral(" Debug Error Too Long to change"), false);
    }
    return stored ? QString(texts::kOk) : QStringLiteral("Error");
}

}  // namespace

QString SetMemoryProperty(Gadget& gadget, const QString& name, const QString& value, RoutineContext& context) {
    return setProperty(gadget, name, value, context, true);
}

QString AppendMemoryProperty(Gadget& gadget, const QString& name, const QString& value, RoutineContext& context) {
    return setProperty(gadget, name, value, context, false);
}

QString GetMemoryProperty(const Gadget& gadget, QString& name, RoutineContext& context) {
    name = name.toUpper();
    return GetMemoryProperty(gadget, std::as_const(name), context);
}

// Names compare ignoring case, so the caller's text is read as it stands: no copy, no
// upper-casing (this runs for every catalogue record a pool switch looks at).
QString GetMemoryProperty(const Gadget& gadget, const QString& name, RoutineContext& context) {
    return findProperty(gadget, name, context).value_or(QString(texts::kNotFound));
}

std::optional<QString> findProperty(const Gadget& gadget, const QString& name, RoutineContext& context) {
    std::optional<QString> result;
    Trap trap([&](const Error&) {
        context.showMessage(QStringLiteral("Read Property Error: "), QStringLiteral("Mnemora ReadProperty Error"), false);
    });
    trap([&]() -> Status {
        for (std::int64_t i = 1; i <= gadget.TotalProperties; ++i) {
            const QString* entryName = gadget.Propity.at(i);
            if (!entryName) return engine::errors::subscriptOutOfRange();
            if (!sameIgnoringCase(*entryName, name)) continue;
            const QString* entryValue = gadget.ValueAlpha.at(i);
            if (!entryValue) return engine::errors::subscriptOutOfRange();
            result = *entryValue;
            return Status::ok();
        }
        return Status::ok();
    });
    return result;
}

}  // namespace mnemora::store

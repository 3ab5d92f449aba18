// Gadget: the record of every stored object and of the public interface, 22 fields in their
// public order. Its seven property arrays are parallel and indexed from 1 (entry 0 unused);
// PropertyID may hold fewer entries than TotalProperties, and a record from a client may
// disagree with its counts anywhere, so readers go through the arrays' checked access.
#pragma once

#include "engine/recordset.h"
#include "store/dynamic_array.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace mnemora::store {

struct Gadget {
    std::shared_ptr<engine::Recordset> RS;  // never set or used by the store
    std::int32_t ObjectID = 0;
    std::int16_t Level = 0;
    QString GAppName;
    QString Container;
    QString Type;
    QString Name;
    QString Tag;
    std::int32_t TotalProperties = 0;
    std::int32_t TotalMethods = 0;
    DynamicArray<std::int32_t> PropertyID;
    DynamicArray<QString> Propity;
    DynamicArray<QString> Caption;
    DynamicArray<QString> ValueAlpha;
    DynamicArray<double> ValueNum;
    DynamicArray<QString> PropSource;
    DynamicArray<std::int16_t> PropType;
    DynamicArray<std::int32_t> MethodID;
    DynamicArray<QString> MethType;
    DynamicArray<QString> Method;
    DynamicArray<QString> MethAction;
    QString Status;

    friend bool operator==(const Gadget&, const Gadget&) = default;
};

// How redimPropertyArrays treats what the arrays hold.
enum class Redim {
    Fresh,     // dimensioned afresh, contents cleared
    Preserve,  // dimensioned to exactly 0..upper, contents kept
    GrowOnly,  // grown to 0..upper when shorter, never shrunk
};

// Dimensions the six arrays that every property has an entry in (Propity, Caption,
// ValueAlpha, ValueNum, PropSource, PropType). PropertyID is left alone: it may be shorter.
inline void redimPropertyArrays(Gadget& g, int upper, Redim how) {
    auto one = [&](auto& array) {
        switch (how) {
        case Redim::Fresh:
            array.redim(upper);
            break;
        case Redim::Preserve:
            array.redimPreserve(upper);
            break;
        case Redim::GrowOnly:
            if (array.upperBound() < upper) array.redimPreserve(upper);
            break;
        }
    };
    one(g.Propity);
    one(g.Caption);
    one(g.ValueAlpha);
    one(g.ValueNum);
    one(g.PropSource);
    one(g.PropType);
}

// Removes properties first..first+count-1 (1-based, within TotalProperties) from the six
// arrays and from PropertyID where it reaches them; the later ones move down.
inline void removeProperties(Gadget& g, std::int32_t first, std::int32_t count) {
    if (first < 1 || count <= 0 || first > g.TotalProperties) return;
    count = std::min(count, g.TotalProperties - first + 1);
    for (auto* array : {&g.Propity, &g.Caption, &g.ValueAlpha, &g.PropSource}) array->remove(first, count);
    g.ValueNum.remove(first, count);
    g.PropType.remove(first, count);
    g.PropertyID.remove(first, count);
    g.TotalProperties -= count;
}

// The type code of a property added in memory by name.
inline constexpr std::int16_t kPropTypeInMemory = 99;

}  // namespace mnemora::store

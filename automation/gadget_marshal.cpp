/*
 * Copies a Gadget field by field between store::Gadget and bus::Gadget, turning each DynamicArray
 * into a QList and back. A recordset pointer becomes an exported object path, and back, through
 * RecordsetExports.
 */
#include "automation/gadget_marshal.h"

#include <vector>

namespace mnemora::automation {

namespace {

template <typename T>
QList<T> toList(const store::DynamicArray<T>& array) {
    // Only the array's values cross, so the list has exactly as many elements as the array holds.
    return QList<T>(array.values().begin(), array.values().end());
}

template <typename T>
store::DynamicArray<T> toArray(const QList<T>& list) {
    // The list is copied into a std::vector because that is what fromValues() takes.
    return store::DynamicArray<T>::fromValues(std::vector<T>(list.begin(), list.end()));
}

}  // namespace

bus::Gadget toBus(const store::Gadget& g, RecordsetExports& exports) {
    bus::Gadget b;
    // A null RS keeps the default "/". Exporting can also give "/" when the instance cannot export
    // another recordset, which InstanceObject detects through its own flag.
    if (g.RS) b.RS = exports.exportRecordset(g.RS);
    b.ObjectID = g.ObjectID;
    b.Level = g.Level;
    b.GAppName = g.GAppName;
    b.Container = g.Container;
    b.Type = g.Type;
    b.Name = g.Name;
    b.Tag = g.Tag;
    b.TotalProperties = g.TotalProperties;
    b.TotalMethods = g.TotalMethods;
    b.PropertyID = toList(g.PropertyID);
    b.Propity = toList(g.Propity);
    b.Caption = toList(g.Caption);
    b.ValueAlpha = toList(g.ValueAlpha);
    b.ValueNum = toList(g.ValueNum);
    b.PropSource = toList(g.PropSource);
    b.PropType = toList(g.PropType);
    b.MethodID = toList(g.MethodID);
    b.MethType = toList(g.MethType);
    b.Method = toList(g.Method);
    b.MethAction = toList(g.MethAction);
    b.Status = g.Status;
    return b;
}

store::Gadget fromBus(const bus::Gadget& b, const RecordsetExports& exports) {
    store::Gadget g;
    // A "/" path skips the lookup. Any other path the instance did not export leaves RS null,
    // since exportedRecordset() then returns nullptr.
    if (b.hasRecordset()) g.RS = exports.exportedRecordset(b.RS);
    g.ObjectID = b.ObjectID;
    g.Level = b.Level;
    g.GAppName = b.GAppName;
    g.Container = b.Container;
    g.Type = b.Type;
    g.Name = b.Name;
    g.Tag = b.Tag;
    g.TotalProperties = b.TotalProperties;
    g.TotalMethods = b.TotalMethods;
    g.PropertyID = toArray(b.PropertyID);
    g.Propity = toArray(b.Propity);
    g.Caption = toArray(b.Caption);
    g.ValueAlpha = toArray(b.ValueAlpha);
    g.ValueNum = toArray(b.ValueNum);
    g.PropSource = toArray(b.PropSource);
    g.PropType = toArray(b.PropType);
    g.MethodID = toArray(b.MethodID);
    g.MethType = toArray(b.MethType);
    g.Method = toArray(b.Method);
    g.MethAction = toArray(b.MethAction);
    g.Status = b.Status;
    return g;
}

}  // namespace mnemora::automation

/*
 * Builds the two strings catalogue code matches pools by, reading properties through
 * GetMemoryProperty without changing the entry.
 */
#include "pools/pool_names.h"

#include "host/windows_path.h"
#include "store/property_ops.h"

namespace mnemora::pools {

// Each part is upper-cased separately: "c:\data" and "notes.mdb" give "C:\DATA\NOTES.MDB".
QString fullFileName(const store::Gadget& entry, store::RoutineContext& context) {
    return host::withBackslash(store::GetMemoryProperty(entry, QStringLiteral("Path"), context).toUpper()) +
           store::GetMemoryProperty(entry, QStringLiteral("DB Name"), context).toUpper();
}

QString applicationKey(const store::Gadget& entry) {
    return store::executableNameUpper() + QLatin1Char('-') + entry.Name;
}

}  // namespace mnemora::pools

#include "pools/pool_names.h"

#include "store/property_ops.h"

namespace mnemora::pools {

QString fullFileName(const store::Gadget& entry, store::RoutineContext& context) {
    QString path = store::GetMemoryProperty(entry, QStringLiteral("Path"), context).toUpper();
    if (!path.endsWith(QLatin1Char('\\'))) path += QLatin1Char('\\');
    return path + store::GetMemoryProperty(entry, QStringLiteral("DB Name"), context).toUpper();
}

QString applicationKey(const store::Gadget& entry) {
    return store::executableNameUpper() + QLatin1Char('-') + entry.Name;
}

}  // namespace mnemora::pools

// The fixed texts of the protocol: the words a client reads in a result's Name, Status or a
// routine's answer, and that routines below the command edge still hand each other. One
// spelling each, so that a comparison and the text it compares with cannot drift apart.
#pragma once

#include <QLatin1String>

namespace mnemora::texts {

inline constexpr QLatin1String kOk{"OK"};
inline constexpr QLatin1String kNotFound{"NOT FOUND"};
inline constexpr QLatin1String kFound{"Found"};
inline constexpr QLatin1String kError{"Error"};
inline constexpr QLatin1String kTrue{"True"};
inline constexpr QLatin1String kFalse{"False"};

}  // namespace mnemora::texts

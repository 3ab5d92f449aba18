// The D-Bus error names of the server. The message of each error is the failure's
// description; a failure with a number carries it as the error's second argument, so a
// client gets number and text back as the routine produced them.
#pragma once

namespace mnemora::bus::errors {

// Numeric overflow: an MNIO identifier outside the 32-bit range (number 6, "Overflow").
inline constexpr char kOverflow[] = "io.mnemora.Error.Overflow";
// A failure a command routine or a recordset did not trap itself.
inline constexpr char kFailed[] = "io.mnemora.Error.Failed";
// The instance's apartment has ended; no further command of it runs.
inline constexpr char kApartmentEnded[] = "io.mnemora.Error.ApartmentEnded";
// The object belongs to another client connection.
inline constexpr char kNotOwner[] = "io.mnemora.Error.NotOwner";
// Unadvise with a cookie that is not advised on the instance.
inline constexpr char kNoConnection[] = "io.mnemora.Error.NoConnection";
// Advise beyond the number of sinks one instance accepts.
inline constexpr char kTooManySinks[] = "io.mnemora.Error.TooManySinks";
// The answer would exceed the largest message the server sends.
inline constexpr char kTooLarge[] = "io.mnemora.Error.TooLarge";
// A call nested deeper than an apartment may nest (calls made from inside event handlers),
// or one for which the server's stack has no room left.
inline constexpr char kTooDeep[] = "io.mnemora.Error.TooDeep";
// CreateInstance from a new connection while the server serves as many as it may.
inline constexpr char kServerFull[] = "io.mnemora.Error.ServerFull";
// CreateInstance beyond the number of live instances one connection may hold.
inline constexpr char kTooManyInstances[] = "io.mnemora.Error.TooManyInstances";
// A result whose recordset would exceed the open recordsets one instance may hold.
inline constexpr char kTooManyRecordsets[] = "io.mnemora.Error.TooManyRecordsets";

}  // namespace mnemora::bus::errors

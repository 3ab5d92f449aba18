// The D-Bus error names of the server and the text of its error replies. Every error reply
// carries exactly one string, the message, as GLib, busctl and every binding expect: the
// failure's description, followed by " (N)" when the failure has a classic error number
// ("Overflow (6)"). Clients read the number back out of that text.
#pragma once

#include <QString>

namespace mnemora::bus {

namespace errors {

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

// The plain interface (io.mnemora.Memory1): nothing matched; an argument the method does not
// accept (it is named in the message).
inline constexpr char kNotFound[] = "io.mnemora.Error.NotFound";
inline constexpr char kInvalidArgument[] = "io.mnemora.Error.InvalidArgument";

// The prefix every error name of the server starts with.
inline constexpr char kPrefix[] = "io.mnemora.Error.";

}  // namespace errors

// The message of an error reply: `description`, then " (number)" unless `number` is 0.
QString errorMessage(const QString& description, int number);

// The description and number of a message made by errorMessage(); a message that does not
// end in " (N)" is all description, with number 0.
struct ErrorMessageParts {
    QString description;
    int number = 0;
};
ErrorMessageParts splitErrorMessage(const QString& message);

}  // namespace mnemora::bus

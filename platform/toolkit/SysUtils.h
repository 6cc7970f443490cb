// Errors and text helpers of the platform layer.
#pragma once

#include <exception>
#include <string>

// Base of every error the platform raises; carries the message shown to the user.
class Exception : public std::exception {
  public:
    explicit Exception(std::string message) : FMessage(std::move(message)) {}
    const std::string& Message() const { return FMessage; }
    const char* what() const noexcept override { return FMessage.c_str(); }

  private:
    std::string FMessage;
};

class EFCreateError : public Exception {
    using Exception::Exception;
}; // file cannot be created
class EWriteError : public Exception {
    using Exception::Exception;
}; // short or failed write
class EStreamError : public Exception {
    using Exception::Exception;
}; // memory stream cannot grow
class EListError : public Exception {
    using Exception::Exception;
}; // index out of range
class EDirectDrawError : public Exception {
    using Exception::Exception;
}; // display set-up failed
class EAbort : public Exception {
    using Exception::Exception;
}; // a failure already reported: ends what raised it, shown nowhere

// printf-style formatting into a std::string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The error for a file that cannot be created or opened for writing, followed by the system's
// reason when there is one. The German wording of this and the stream errors is fixed: it is
// the text users of the toolkit have always seen.
inline EFCreateError FileCreateError(const std::string& fileName, const std::string& reason = {}) {
    const std::string text = Format("Datei %s kann nicht erstellt werden", fileName.c_str());
    return EFCreateError(reason.empty() ? text : text + ": " + reason);
}

// The text of the standard error box: the message, with a full stop added when its last
// character's code is above that of ".".
std::string ErrorBoxText(const std::string& message);

#pragma once
// Failures of the presentation application. The message is what the user
// reads in the automation exception: it says what went wrong and on which file.
#include <pressmark/base/errors.h>

namespace pressmark::office {

class OfficeError : public Error {
public:
    using Error::Error;
};

// The caller asked a long operation (an export) to stop, and it did between
// two of its steps: nothing half-done is left behind.
class OfficeStoppedError : public OfficeError {
public:
    using OfficeError::OfficeError;
};

// The office process ended or was stopped: the office is unusable from now on.
class OfficeGoneError : public OfficeError {
public:
    using OfficeError::OfficeError;
};

}  // namespace pressmark::office

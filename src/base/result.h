// The failure-as-value type shared by every module.
// A failure is the message text the user will see, built where the failure is found.
#pragma once

#include <expected>
#include <string>

namespace base {

template <class T>
using Result = std::expected<T, std::string>;

// Success of an operation that yields nothing.
using Status = Result<void>;

}  // namespace base

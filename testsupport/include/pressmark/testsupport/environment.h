#pragma once
// Environment changes a test makes, undone when it leaves, also early (a
// failed ASSERT) or by an exception.
#include <stdlib.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace pressmark::testing {

class ScopedEnv {
public:
    // Sets `name` to `value`, or removes it when `value` is nullopt.
    ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str())) saved_ = old;
        set(value);
    }
    ~ScopedEnv() { set(saved_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    // Changes it again; the value before the first change still comes back.
    void set(const std::optional<std::string>& value) {
        if (value)
            ::setenv(name_.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::optional<std::string> saved_;
};

}  // namespace pressmark::testing

// Sets an environment variable for the life of the object, then puts back
// what was there (or unsets it). Test helper.
#pragma once

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_) setenv(name_.c_str(), old_->c_str(), 1);
        else unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// Several variables at once, for the child processes a test starts (the
// converter stand-in reads its orders from them).
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const std::vector<std::pair<std::string, std::string>>& vars) {
        for (const auto& [name, value] : vars) vars_.push_back(std::make_unique<ScopedEnv>(name.c_str(), value));
    }

private:
    std::vector<std::unique_ptr<ScopedEnv>> vars_;
};

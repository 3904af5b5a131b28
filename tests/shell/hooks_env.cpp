// The layers above wire their hooks before any test runs, as the player does
// at start-up.
#include <gtest/gtest.h>

#include "shell/hooks.h"

namespace {
struct hooks_environment : testing::Environment {
    void SetUp() override { vemox_install_hooks(); }
};
const testing::Environment *const hooks = testing::AddGlobalTestEnvironment(new hooks_environment);
}  // namespace

// Every layer's hooks are wired before any test runs, as the player does at
// start-up.
#include <gtest/gtest.h>

#include "app/hooks.h"

namespace {
struct hooks_environment : testing::Environment {
    void SetUp() override { app_install_hooks(); }
};
const testing::Environment *const hooks = testing::AddGlobalTestEnvironment(new hooks_environment);
}  // namespace

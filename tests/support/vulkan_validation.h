#pragma once
// Base fixture of every test that drives the real Vulkan device: the
// validation layer is on for every instance the code under test creates, and
// the test fails on any error it reports (including objects still alive when
// their device or instance is destroyed).

#include <gtest/gtest.h>

#include <string>

#include "bench/gpu/vk_instance.h"

namespace hv::testing {

class ValidatedGpuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vk::set_validation(true);
    vk::clear_validation_errors();
  }
  void TearDown() override {
    for (const std::string& e : vk::validation_errors()) ADD_FAILURE() << "validation: " << e;
    vk::clear_validation_errors();
    vk::set_validation(false);
  }
};

}  // namespace hv::testing

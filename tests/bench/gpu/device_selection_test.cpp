#include "bench/gpu/device_selection.h"

#include <gtest/gtest.h>

#include <cstring>

namespace hv::vk {
namespace {

// Describes a device with a single queue family. The defaults satisfy both predicates; passing 0
// queues gives a family that has the flags but nothing to submit to.
PhysicalDeviceInfo device(VkPhysicalDeviceType type, VkQueueFlags flags = VK_QUEUE_COMPUTE_BIT | VK_QUEUE_GRAPHICS_BIT,
                          uint32_t queues = 1) {
  PhysicalDeviceInfo d;
  d.type = type;
  d.queue_families.push_back(VkQueueFamilyProperties{flags, queues, 0, {1, 1, 1}});
  return d;
}

constexpr auto kDiscrete = VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
constexpr auto kIntegrated = VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU;
constexpr auto kVirtual = VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU;
constexpr auto kCpu = VK_PHYSICAL_DEVICE_TYPE_CPU;

TEST(SelectPhysicalDevice, IndexForms) {
  // A discrete device first, so that an index that picks the second one is
  // visibly not the automatic choice.
  const std::vector<PhysicalDeviceInfo> two = {device(kDiscrete), device(kIntegrated)};
  struct Case {
    std::optional<std::string_view> index;
    std::optional<size_t> chosen;
  };
  // Digits with an optional plus form an index, so "5" and "2" are past the end of two devices and
  // choose nothing. Other text, and a number too large for 64 bits, counts as unset and gives the
  // automatic choice, device 0.
  const Case cases[] = {
      {"1", 1},   {"+1", 1},  {"01", 1},      {"5", std::nullopt}, {"2", std::nullopt},
      {"-1", 0},  {"1a", 0},  {"", 0},        {"+", 0},            {"-", 0},
      {" 1", 0},  {"1 ", 0},  {"++1", 0},     {std::nullopt, 0},   {"99999999999999999999", 0},
      {"0", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(select_physical_device(two, has_compute_queue, c.index), c.chosen)
        << "HV_GPU_INDEX=" << (c.index ? std::string(*c.index) : "(unset)");
  }
}

TEST(SelectPhysicalDevice, AnIndexNamingAnUnsuitableDeviceChoosesNothing) {
  // Device 0 lacks compute, so naming it yields nothing, though device 1 would do and is what the
  // automatic choice finds. With the graphics predicate the same index is accepted.
  const std::vector<PhysicalDeviceInfo> devices = {device(kDiscrete, VK_QUEUE_GRAPHICS_BIT), device(kIntegrated)};
  EXPECT_EQ(select_physical_device(devices, has_compute_queue, "0"), std::nullopt);
  EXPECT_EQ(select_physical_device(devices, has_compute_queue, std::nullopt), 1u);
  EXPECT_EQ(select_physical_device(devices, has_graphics_queue, "0"), 0u);
}

TEST(SelectPhysicalDevice, AutomaticChoice) {
  struct Case {
    const char* what;
    std::vector<PhysicalDeviceInfo> devices;
    std::optional<size_t> chosen;
  };
  const Case cases[] = {
      {"two discrete: the first one", {device(kDiscrete), device(kDiscrete)}, 0},
      {"discrete beats a later integrated", {device(kDiscrete), device(kIntegrated)}, 0},
      {"integrated beats an earlier virtual", {device(kVirtual), device(kIntegrated)}, 1},
      {"other equals virtual: the first one", {device(kVirtual), device(VK_PHYSICAL_DEVICE_TYPE_OTHER)}, 0},
      {"an unknown type beats a CPU", {device(VkPhysicalDeviceType(7)), device(kCpu)}, 0},
      {"a CPU loses to anything", {device(kCpu), device(kVirtual)}, 1},
      {"a CPU when nothing else has the queue",
       {device(kCpu), device(kDiscrete, VK_QUEUE_GRAPHICS_BIT), device(kIntegrated, VK_QUEUE_COMPUTE_BIT, 0)},
       0},
      {"no device", {}, std::nullopt},
      {"no device with the queue", {device(kDiscrete, VK_QUEUE_TRANSFER_BIT)}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(select_physical_device(c.devices, has_compute_queue, {}), c.chosen) << c.what;
}

PhysicalDeviceInfo translated(VkPhysicalDeviceType type, bool by_driver_id) {
  PhysicalDeviceInfo d = device(type);
  d.layered = true;
  if (by_driver_id) d.driver_id = VK_DRIVER_ID_MESA_DOZEN;
  return d;
}

PhysicalDeviceInfo with_uuid(PhysicalDeviceInfo d, uint8_t first_byte) {
  d.uuid = std::array<uint8_t, VK_UUID_SIZE>{first_byte};
  return d;
}

TEST(SelectPhysicalDevice, EnumerationsOfRealMachines) {
  struct Case {
    const char* what;
    std::vector<PhysicalDeviceInfo> devices;
    std::optional<std::string_view> index;
    std::optional<size_t> chosen;
  };
  const Case cases[] = {
      {"a translated twin listed first yields to the native device",
       {translated(kIntegrated, true), device(kIntegrated)}, {}, 1},
      {"a translated discrete card loses to a native integrated one",
       {translated(kDiscrete, false), device(kIntegrated)}, {}, 1},
      {"a translated device beats a software renderer", {translated(kDiscrete, true), device(kCpu)}, {}, 0},
      {"a translated device alone is still used", {translated(kIntegrated, false)}, {}, 0},
      {"a native device without the queue leaves the translated one",
       {device(kDiscrete, VK_QUEUE_TRANSFER_BIT), translated(kIntegrated, true)}, {}, 1},
      {"HV_GPU_INDEX may still name the translated device",
       {device(kIntegrated), translated(kIntegrated, true)}, "1", 1},
      {"two discrete cards: the one the loader lists first",
       {with_uuid(device(kDiscrete), 1), with_uuid(device(kDiscrete), 2)}, {}, 0},
      {"one UUID through two drivers that type it apart: its first entry",
       {with_uuid(device(kIntegrated), 7), with_uuid(device(kDiscrete), 7), device(kIntegrated)}, {}, 0},
      {"a UUID seen twice does not hide a third device",
       {with_uuid(device(kIntegrated), 7), with_uuid(device(kIntegrated), 7), with_uuid(device(kDiscrete), 8)}, {}, 2},
      {"devices without a UUID are never merged", {device(kCpu), device(kVirtual), device(kVirtual)}, {}, 1},
      {"HV_GPU_INDEX counts every entry, duplicates included",
       {with_uuid(device(kDiscrete), 7), with_uuid(device(kDiscrete), 7)}, "1", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(select_physical_device(c.devices, has_compute_queue, c.index), c.chosen) << c.what;
  }
}

TEST(DeviceTypeScore, Table) {
  EXPECT_EQ(device_type_score(kDiscrete), 4);
  EXPECT_EQ(device_type_score(kIntegrated), 3);
  EXPECT_EQ(device_type_score(kVirtual), 2);
  EXPECT_EQ(device_type_score(VK_PHYSICAL_DEVICE_TYPE_OTHER), 2);
  EXPECT_EQ(device_type_score(kCpu), 0);
  // A type value outside the named ones scores 1, between a CPU and a virtual GPU.
  EXPECT_EQ(device_type_score(VkPhysicalDeviceType(5)), 1);
}

TEST(ParseGpuIndex, LimitsOfSixtyFourBits) {
  EXPECT_EQ(parse_gpu_index("18446744073709551615"), UINT64_MAX);
  EXPECT_EQ(parse_gpu_index("+18446744073709551615"), UINT64_MAX);
  // The largest 64-bit value plus one, then ten times the largest: both must be caught as overflow
  // and not wrap round. Leading zeros add length but no value.
  EXPECT_EQ(parse_gpu_index("18446744073709551616"), std::nullopt);
  EXPECT_EQ(parse_gpu_index("184467440737095516150"), std::nullopt);
  EXPECT_EQ(parse_gpu_index("00000000000000000000000000000003"), 3u);
}

TEST(FindQueueFamily, LowestFamilyWithTheFlagsAndAQueue) {
  // Family 1 has compute but no queues, so the compute search passes over it to family 2; family 3
  // offers more queues but comes later.
  const VkQueueFamilyProperties families[] = {
      {VK_QUEUE_TRANSFER_BIT, 2, 0, {1, 1, 1}},
      {VK_QUEUE_COMPUTE_BIT, 0, 0, {1, 1, 1}},
      {VK_QUEUE_COMPUTE_BIT | VK_QUEUE_GRAPHICS_BIT, 1, 0, {1, 1, 1}},
      {VK_QUEUE_COMPUTE_BIT, 4, 0, {1, 1, 1}},
  };
  EXPECT_EQ(find_queue_family(families, VK_QUEUE_COMPUTE_BIT), 2u);
  EXPECT_EQ(find_queue_family(families, VK_QUEUE_GRAPHICS_BIT), 2u);
  EXPECT_EQ(find_queue_family(families, VK_QUEUE_SPARSE_BINDING_BIT), std::nullopt);
}

TEST(DeviceName, StopsAtNulAndAtTheEndOfTheField) {
  char name[VK_MAX_PHYSICAL_DEVICE_NAME_SIZE];
  // A field filled to its last byte has no terminator, so the reader must stop at the array's
  // length.
  std::memset(name, 'x', sizeof name);
  EXPECT_EQ(device_name_from(name), std::string(VK_MAX_PHYSICAL_DEVICE_NAME_SIZE, 'x'));
  // Copies all 8 bytes, including "def" after the first NUL, which must not show up in the name.
  std::memcpy(name, "abc\0def", 8);
  EXPECT_EQ(device_name_from(name), "abc");
}

}  // namespace
}  // namespace hv::vk

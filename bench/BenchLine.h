// The simulated line the benchmarks time: one device at kBenchDevice on a
// fast, paced line, so answer bytes take their real time and the bus's frame
// gap is the fixed 1.75 ms of fast lines.
#pragma once

#include <cstdint>

#include "sim/DeviceBus.h"

inline constexpr uint8_t kBenchDevice = 1;

inline BusConfig BenchLine() {
    BusConfig config;
    config.baud = 115200;
    config.pacing = true;
    DeviceConfig device;
    device.name = "bench";
    device.address = kBenchDevice;
    device.factoryAddress = kBenchDevice;
    config.devices.push_back(device);
    return config;
}

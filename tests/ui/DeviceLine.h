// DeviceLine: a line of devices that answer as the operations expect, for
// the presenter's tests on any system (no terminal, no simulator).
//
// Each device answers a read of holding registers with its own number in
// the address register (1000) and `status` in the status block
// (1150..1160), zeros elsewhere, and a write with its echo. An address
// without a device stays silent. With `openErrno` set, every open fails
// with it. The answer waits at once after the write (BytesWaiting) and is
// read in one piece; the port has no handle to wait on.
#pragma once

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "modbus/ModbusMaster.h"
#include "modbus/Modbusframe.h"
#include "serial/SerialPort.h"

struct DeviceLine {
    struct Device {
        uint16_t number = 0;
        uint16_t status = 0;  // registers 1150..1160
    };
    std::map<uint8_t, Device> devices;
    int openErrno = 0;
    bool gateway = false;  // the line's settings are a gateway's (ConfiguresLine)
    int requests = 0;

    PortFactory Factory();
};

class DeviceLinePort : public SerialPort {
public:
    explicit DeviceLinePort(DeviceLine& line) : line_(line) {}

    bool Open(int32_t) override {
        if (line_.openErrno != 0) {
            error_ = line_.openErrno;
            return false;
        }
        open_ = true;
        return true;
    }
    bool ConfiguresLine() const override { return !line_.gateway; }
    bool Configure(int32_t, uint8_t, int32_t, int32_t) override { return open_; }
    bool EnableRs485() override { return open_; }
    bool SetTimeouts(int32_t) override { return open_; }
    void Purge() override { answer_.clear(); }
    bool WriteAll(const uint8_t* data, size_t size) override {
        ++line_.requests;
        answer_ = AnswerTo(std::vector<uint8_t>(data, data + size));
        return open_;
    }
    int PendingOutput() override { return open_ ? 0 : -1; }
    int BytesWaiting() override { return open_ ? static_cast<int>(answer_.size()) : -1; }
    int ReadAvailable(uint8_t* buffer, size_t capacity) override {
        const size_t n = std::min(capacity, answer_.size());
        std::memcpy(buffer, answer_.data(), n);
        answer_.erase(answer_.begin(), answer_.begin() + static_cast<std::ptrdiff_t>(n));
        return static_cast<int>(n);
    }
    int WaitHandle() const override { return -1; }
    void Close() override { open_ = false; }
    bool IsOpen() const override { return open_; }
    int LastError() const override { return error_; }

private:
    std::vector<uint8_t> AnswerTo(const std::vector<uint8_t>& request) const {
        const auto device = line_.devices.find(request[0]);
        if (device == line_.devices.end() || request.size() < 8) return {};
        const uint16_t first = static_cast<uint16_t>(request[2] << 8 | request[3]);
        const uint16_t count = static_cast<uint16_t>(request[4] << 8 | request[5]);
        std::vector<uint8_t> answer = {request[0], request[1]};
        if (request[1] == 0x03) {
            answer.push_back(static_cast<uint8_t>(2 * count));
            for (uint16_t r = first; r < first + count; ++r) {
                uint16_t value = 0;
                if (r == 1000) value = device->second.number;
                if (r >= 1150 && r <= 1160) value = device->second.status;
                answer.push_back(static_cast<uint8_t>(value >> 8));
                answer.push_back(static_cast<uint8_t>(value & 0xFF));
            }
        } else {
            answer.insert(answer.end(), request.begin() + 2, request.begin() + 6);
        }
        const uint16_t crc = Crc16(answer.data(), static_cast<uint32_t>(answer.size()));
        answer.push_back(static_cast<uint8_t>(crc & 0xFF));
        answer.push_back(static_cast<uint8_t>(crc >> 8));
        return answer;
    }

    DeviceLine& line_;
    bool open_ = false;
    int error_ = 0;
    std::vector<uint8_t> answer_;
};

inline PortFactory DeviceLine::Factory() {
    return [this](int32_t) -> std::unique_ptr<SerialPort> {
        return std::make_unique<DeviceLinePort>(*this);
    };
}

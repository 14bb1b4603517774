/*
 * Forwards calls to the owned SerialPort behind a null test, so an object built on a null pointer
 * answers with a fixed failure value and never dereferences it.
 */
#include "serial/ReadOnlyPort.h"

#include <cerrno>

ReadOnlyPort::ReadOnlyPort(std::unique_ptr<SerialPort> port) : port_(std::move(port)) {}

ReadOnlyPort::~ReadOnlyPort() { Close(); }

bool ReadOnlyPort::Open(int32_t port) { return port_ && port_->Open(port); }

bool ReadOnlyPort::OpenPending() { return port_ && port_->OpenPending(); }

bool ReadOnlyPort::ConfiguresLine() const { return port_ && port_->ConfiguresLine(); }

bool ReadOnlyPort::Configure(int32_t baudRate, uint8_t byteSize, int32_t parity, int32_t stopBits) {
    return port_ && port_->Configure(baudRate, byteSize, parity, stopBits);
}

bool ReadOnlyPort::EnableRs485() { return port_ && port_->EnableRs485(); }

// Without a port the answer is -1, not 0, which would read as a working line with no input yet.
int ReadOnlyPort::BytesWaiting() { return port_ ? port_->BytesWaiting() : -1; }

int ReadOnlyPort::ReadAvailable(uint8_t* buffer, size_t capacity) {
    return port_ ? port_->ReadAvailable(buffer, capacity) : -1;
}

// Here -1 need not mean failure: an open Windows port returns it too.
int ReadOnlyPort::WaitHandle() const { return port_ ? port_->WaitHandle() : -1; }

void ReadOnlyPort::Close() {
    // The IsOpen test makes a repeated Close, such as the destructor's after an explicit one, do
    // nothing.
    if (port_ && port_->IsOpen()) port_->Close();
}

bool ReadOnlyPort::IsOpen() const { return port_ && port_->IsOpen(); }

int ReadOnlyPort::LastError() const { return port_ ? port_->LastError() : ENODEV; }

std::string ReadOnlyPort::LastErrorDetail() const {
    return port_ ? port_->LastErrorDetail() : std::string();
}

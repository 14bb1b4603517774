// The port factory of the Windows build: the "ports" section of settings.ini
// decides between a gateway (TcpPort) and the system's COM port (RS232Sync),
// looked up afresh for every exchange, as on Linux.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>

#include "LoopbackServer.h"
#include "ScratchFolder.h"
#include "modbus/MbtcpPort.h"
#include "modbus/ModbusMaster.h"
#include "serial/Rs232.h"
#include "serial/TcpPort.h"

namespace {

using SystemPortFactoryWin = ScratchFolder;

TEST_F(SystemPortFactoryWin, AGatewaysAddressGivesATcpPortAnythingElseTheComPort) {
    const std::string ini = Path("settings.ini");
    WriteBytes(ini, "[ports]\r\ncom3=/dev/ttyUSB0\r\ncom4=TCP://127.0.0.1:4001\r\ncom5=\r\n");
    const PortFactory factory = SystemPortFactory(ini);
    const struct {
        int32_t port;
        bool gateway;
    } cases[] = {{3, false}, {4, true}, {5, false}, {6, false}};
    for (const auto& c : cases) {
        const std::unique_ptr<SerialPort> port = factory(c.port);
        ASSERT_NE(port, nullptr) << c.port;
        EXPECT_EQ(dynamic_cast<TcpPort*>(port.get()) != nullptr, c.gateway) << c.port;
        EXPECT_EQ(dynamic_cast<RS232Sync*>(port.get()) != nullptr, !c.gateway) << c.port;
        EXPECT_EQ(port->ConfiguresLine(), !c.gateway) << c.port;
    }
    auto gateway = factory(4);
    EXPECT_EQ(static_cast<TcpPort*>(gateway.get())->Address(), "TCP://127.0.0.1:4001");
}

// A Modbus TCP gateway's address gives the port that speaks MBAP, kept from
// one exchange of an operation to the next.
TEST_F(SystemPortFactoryWin, AModbusTcpGatewaysAddressGivesAnMbtcpPort) {
    const std::string ini = Path("settings.ini");
    WriteBytes(ini, "[ports]\r\ncom7=MbTcp://127.0.0.1\r\n");
    const std::unique_ptr<SerialPort> port = SystemPortFactory(ini)(7);
    const auto* gateway = dynamic_cast<MbtcpPort*>(port.get());
    ASSERT_NE(gateway, nullptr);
    EXPECT_EQ(gateway->Address(), "MbTcp://127.0.0.1");
    EXPECT_FALSE(port->ConfiguresLine());
    EXPECT_TRUE(port->KeepsConnection());
}

// The mapping is read for every exchange: a gateway mapped after the factory
// was made is the one the next port connects to.
TEST_F(SystemPortFactoryWin, TheGatewayMappedNowIsTheOneConnected) {
    const std::string ini = Path("settings.ini");
    const PortFactory factory = SystemPortFactory(ini);
    loopback::LoopbackListener listener;
    ASSERT_NE(listener.Port(), 0);
    WriteBytes(ini, "[ports]\r\ncom2=" + listener.Address() + "\r\n");

    const std::unique_ptr<SerialPort> port = factory(2);
    ASSERT_TRUE(port->Open(2)) << "errno " << port->LastError();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (port->OpenPending() && std::chrono::steady_clock::now() < end) {
        loopback::PollsFor(port->WaitHandle(), loopback::kWritable, 5);
    }
    EXPECT_TRUE(port->IsOpen()) << "errno " << port->LastError();
    const int peer = listener.Accept(5000);
    EXPECT_GE(peer, 0);
    loopback::Close(peer);

    WriteBytes(ini, "[ports]\r\ncom2=tcp://127.0.0.1\r\n");
    const std::unique_ptr<SerialPort> malformed = factory(2);
    EXPECT_FALSE(malformed->Open(2));
    EXPECT_EQ(malformed->LastError(), EINVAL);
    EXPECT_EQ(malformed->LastErrorDetail(), "не указан порт: нужно tcp://адрес:порт");
}

}  // namespace

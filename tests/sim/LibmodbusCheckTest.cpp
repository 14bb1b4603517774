// An independent Modbus master (libmodbus) against the simulated line on its
// pseudo-terminal: if the simulator bent the protocol to suit our own master,
// this master would notice.
#include <gtest/gtest.h>
#include <modbus.h>

#include <cerrno>
#include <vector>

#include "sim/PtyBus.h"
#include "sim/SimIni.h"

namespace {

// Each test gets its own simulated line and its own connected master, so registers or a device
// address changed by one test cannot reach the next. The slave number is state of ctx: every call
// goes to the slave set last.
class LibmodbusCheck : public ::testing::Test {
protected:
    void SetUp() override {
        BusConfig config = DemoConfig();
        // The range is inclusive, so the first device holds 100 plain registers, 0 to 99. The
        // block write below fills it exactly, and register 500 falls outside it.
        config.devices.at(0).registers = {{0, 99}};
        pty = std::make_unique<PtyBus>(std::make_shared<DeviceBus>(config));
        std::string error;
        ASSERT_TRUE(pty->Start("", &error)) << error;
        ctx = modbus_new_rtu(pty->SlavePath().c_str(), 9600, 'N', 8, 1);
        ASSERT_NE(ctx, nullptr);
        modbus_set_response_timeout(ctx, 1, 0);
        ASSERT_EQ(modbus_connect(ctx), 0) << modbus_strerror(errno);
    }
    void TearDown() override {
        // TearDown also runs after a failed assertion in SetUp, when ctx may still be null.
        // Closing comes before freeing because modbus_free does not close the connection.
        if (ctx != nullptr) {
            modbus_close(ctx);
            modbus_free(ctx);
        }
        pty->Stop();
    }

    // Returns the register, 0 to 65535, or the negated errno, so the sign tells a value from a
    // failure. It leaves ctx set to this slave.
    int ReadOne(int slave, int reg) {
        modbus_set_slave(ctx, slave);
        uint16_t value = 0;
        if (modbus_read_registers(ctx, reg, 1, &value) != 1) return -errno;
        return value;
    }

    std::unique_ptr<PtyBus> pty;
    modbus_t* ctx = nullptr;
};

TEST_F(LibmodbusCheck, ReadsAndWritesRegisters) {
    EXPECT_EQ(ReadOne(1, 1000), 1);
    EXPECT_EQ(ReadOne(2, 1000), 5);

    modbus_set_slave(ctx, 1);
    uint16_t written[100];
    // The largest value is 99 * 601 = 59499, which fits 16 bits, so all values differ and a
    // shifted or lost register shows.
    for (int i = 0; i < 100; ++i) written[i] = static_cast<uint16_t>(i * 601);
    ASSERT_EQ(modbus_write_registers(ctx, 0, 100, written), 100) << modbus_strerror(errno);
    uint16_t read[100] = {};
    ASSERT_EQ(modbus_read_registers(ctx, 0, 100, read), 100) << modbus_strerror(errno);
    EXPECT_TRUE(std::equal(written, written + 100, read));

    modbus_set_slave(ctx, 3);
    uint16_t status[11] = {};
    ASSERT_EQ(modbus_read_registers(ctx, 1150, 11, status), 11);
    // Register 1151 must be nonzero first, or the zero read after the write would prove nothing.
    EXPECT_NE(status[1], 0);
    const uint16_t zeros[11] = {};
    ASSERT_EQ(modbus_write_registers(ctx, 1150, 11, zeros), 11) << modbus_strerror(errno);
    ASSERT_EQ(modbus_read_registers(ctx, 1150, 11, status), 11);
    EXPECT_EQ(status[1], 0);
}

TEST_F(LibmodbusCheck, AddressChangeAndFactoryReset) {
    modbus_set_slave(ctx, 1);
    const uint16_t newAddress = 200;  // libmodbus itself addresses only 1..247
    // libmodbus checks the slave number of the answer, so a result of 1 means the device still
    // confirmed under its old address, 1.
    ASSERT_EQ(modbus_write_registers(ctx, 1000, 1, &newAddress), 1) << modbus_strerror(errno);
    EXPECT_EQ(ReadOne(200, 1000), 200);
    EXPECT_EQ(ReadOne(1, 1000), -ETIMEDOUT);

    modbus_set_slave(ctx, 200);
    const uint16_t reset[2] = {0xFFFF, 0xFFFF};
    ASSERT_EQ(modbus_write_registers(ctx, 1000, 2, reset), 2) << modbus_strerror(errno);
    EXPECT_EQ(ReadOne(1, 1000), 1);
}

TEST_F(LibmodbusCheck, ExceptionCodesReachTheMaster) {
    EXPECT_EQ(ReadOne(1, 500), -EMBXILADD);
    EXPECT_EQ(ReadOne(4, 1000), -EMBXSFAIL) << "device 4 refuses the number request";

    modbus_set_slave(ctx, 1);
    const uint16_t zero = 0;
    EXPECT_EQ(modbus_write_registers(ctx, 1000, 1, &zero), -1);
    EXPECT_EQ(errno, EMBXILVAL) << "address 0 must be refused";
    EXPECT_EQ(modbus_write_register(ctx, 10, 1), -1) << "function 6 is not served";
    EXPECT_EQ(errno, EMBXILFUN);

    // libmodbus will not send a quantity of 126 itself; a raw request will.
    const uint8_t tooMany[] = {1, 0x03, 0x00, 0x00, 0x00, 126};
    // libmodbus appends the CRC itself, so the array holds only address, function, start and
    // quantity.
    ASSERT_GT(modbus_send_raw_request(ctx, tooMany, sizeof tooMany), 0);
    uint8_t answer[MODBUS_RTU_MAX_ADU_LENGTH];
    // Five bytes make an exception answer: address, function, code and two of CRC. The function
    // comes back with its top bit set, 0x03 | 0x80 = 0x83.
    ASSERT_EQ(modbus_receive_confirmation(ctx, answer), 5) << modbus_strerror(errno);
    EXPECT_EQ(answer[1], 0x83);
    EXPECT_EQ(answer[2], MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
}

// Coils, discrete inputs and input registers through libmodbus's own
// functions, on the demo line's pump (3) and valve (4): bits packed, byte
// counts and a float's word order as an independent master expects them.
TEST_F(LibmodbusCheck, ReadsAndWritesEveryTable) {
    modbus_set_slave(ctx, 3);
    uint8_t coils[5] = {};
    ASSERT_EQ(modbus_read_bits(ctx, 0, 5, coils), 5) << modbus_strerror(errno);
    EXPECT_EQ(std::vector<uint8_t>(coils, coils + 5), (std::vector<uint8_t>{1, 0, 0, 0, 1}));
    const uint8_t set[4] = {0, 1, 1, 0};
    ASSERT_EQ(modbus_write_bits(ctx, 0, 4, set), 4) << modbus_strerror(errno);
    ASSERT_EQ(modbus_read_bits(ctx, 0, 5, coils), 5) << modbus_strerror(errno);
    // Four coils travel as one byte, here 0x06. Coil 4 must stay on, although its bit in that byte
    // is zero padding.
    EXPECT_EQ(std::vector<uint8_t>(coils, coils + 5), (std::vector<uint8_t>{0, 1, 1, 0, 1}));
    EXPECT_EQ(modbus_write_bit(ctx, 4, 0), -1) << "coil 4 is read-only";
    EXPECT_EQ(errno, EMBXILADD);
    uint8_t inputs[4] = {};
    ASSERT_EQ(modbus_read_input_bits(ctx, 0, 4, inputs), 4) << modbus_strerror(errno);
    EXPECT_EQ(inputs[0], 1) << "the pump is ready";
    uint16_t pressure[2] = {};
    ASSERT_EQ(modbus_read_input_registers(ctx, 0, 2, pressure), 2) << modbus_strerror(errno);
    // The high word comes first: 3.0 is 0x4040 0x0000. Swapped words would give a number near zero
    // and miss the lower bound.
    EXPECT_GE(modbus_get_float_abcd(pressure), 2.9f);
    EXPECT_LE(modbus_get_float_abcd(pressure), 3.1f);

    modbus_set_slave(ctx, 4);
    ASSERT_EQ(modbus_write_register(ctx, 0, 75), 1) << modbus_strerror(errno);
    EXPECT_EQ(ReadOne(4, 0), 75);
    modbus_set_slave(ctx, 4);
    ASSERT_EQ(modbus_write_bit(ctx, 1, 1), 1) << modbus_strerror(errno);
    const uint16_t value = 1;
    // Even a count of one is refused, since the function code decides: modbus_write_registers
    // sends 16, modbus_write_register sends 6.
    EXPECT_EQ(modbus_write_registers(ctx, 0, 1, &value), -1) << "the valve writes one at a time";
    EXPECT_EQ(errno, EMBXILFUN);
}

TEST_F(LibmodbusCheck, NobodyAnswersAtAnEmptyAddress) {
    // The second argument is seconds, the third microseconds: 0.3 s instead of the fixture's 1 s,
    // since this test waits the timeout out.
    modbus_set_response_timeout(ctx, 0, 300000);
    EXPECT_EQ(ReadOne(5, 1000), -ETIMEDOUT);
}

}  // namespace

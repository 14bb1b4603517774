#!/usr/bin/python3
"""A Modbus TCP server of pymodbus for mbtester-cli's end-to-end test.

Usage: PymodbusServer.py PORT -- listens on 127.0.0.1:PORT until it is
terminated. Unit 1 holds holding registers 0..9 with the values 100..109
and tells who it is by function 43/14 (vendor, product code, revision);
every other unit is absent and answered with exception 0x0B, as a gateway
answers for a device that does not respond. pymodbus 3.0 hands a request on
only for a unit its context lists, so the context lists them all.
"""
import sys

from pymodbus.device import ModbusDeviceIdentification
from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                ModbusSlaveContext)
from pymodbus.server import StartTcpServer


class EveryUnit(ModbusServerContext):
    """Lists every unit, holds only those it was given."""

    def slaves(self):
        return list(range(0, 248))


def main():
    port = int(sys.argv[1])
    holding = ModbusSequentialDataBlock(0, [100 + i for i in range(10)])
    unit = ModbusSlaveContext(hr=holding, zero_mode=True)
    identity = ModbusDeviceIdentification(info_name={
        "VendorName": "Third Party Ltd",
        "ProductCode": "TP-100",
        "MajorMinorRevision": "3.1",
    })
    StartTcpServer(context=EveryUnit(slaves={1: unit}, single=False),
                   identity=identity, address=("127.0.0.1", port))


if __name__ == "__main__":
    main()

// MasterWaits: the waits of ModbusMaster's exchange, shared by the files
// that define the master (MasterExchange.cpp, MasterPort.cpp); nothing
// outside them includes it.
//
// Every wait works the same way: a turn of the front end's events on every
// pass, and between passes a sleep on the port (or on the event source
// alone) of at most a few milliseconds, never a spin, so that Stop ends any
// wait at once and an idle wait costs next to no CPU. The member waits of
// the master that share this way (AwaitQuietLine) are defined in
// MasterWaits.cpp as well.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "modbus/EventPump.h"
#include "serial/SerialPort.h"

class ModbusMaster;

namespace MasterWaits {

using Clock = std::chrono::steady_clock;

// Waits until the line has sent the whole frame of `frameSize` bytes, so that
// the answer time-out starts when the request has left, and neither a short
// time-out nor Stop can cut a request mid-frame on a slow line. The front end
// keeps its turns; Stop is seen by the answer wait right after. False when the
// line fails or still holds bytes after the frame's time on the wire at
// `baudRate` and a slack of a second.
bool AwaitFrameSent(SerialPort& port, EventPump& pump, size_t frameSize, int32_t baudRate);

enum class OpenEnd { Ready, Failed, TimedOut, Stopped };

// Waits until a port whose open is still under way (a connection to a
// gateway) is ready: Ready, Failed (the port gave up), TimedOut after
// `timeout` ms (unsigned, as in the answer wait) or Stopped for Stop. A port
// that is ready at once returns Ready without a pass, whatever the Stop flag
// says, as a serial device always does. The port is left as it is.
OpenEnd AwaitOpen(const ModbusMaster& master, SerialPort& port, EventPump& pump, int32_t timeout);

enum class WaitEnd {
    None,
    Answer,
    TimedOut,
    ReadFailed,
    EchoMissing,        // nothing came while the echo was awaited
    EchoDamaged,        // what came is neither the echo nor a whole frame
    AnswerWithoutEcho,  // a whole frame other than the request came instead of the echo
    Overlong,           // the answer went on past its bound (AnswerBound)
};

// The longest answer `pdu` can have, in bytes on the wire: a read of holding
// registers (function 3) answers with address, function, byte count, two
// bytes a register and CRC; a write of registers (16) with address,
// function, first register, count and CRC; anything else may take the
// longest frame.
size_t LongestAnswer(const uint8_t* pdu, size_t pduLength);

// How long an answer may take from its first byte to its last: the time-out
// plus the time its longest frame takes on the wire (`frameBytes` at
// `baudRate`, the widest characters). The silence rule ends an answer that
// stops; this bound ends one that trickles in and never falls silent long
// enough (a byte every 90 ms with a t3.5 of 100 ms).
std::chrono::microseconds AnswerBound(int32_t timeout, size_t frameBytes, int32_t baudRate);

// The answer wait and the read, into `received` (kAnswerBufferSize bytes;
// `*count` of them filled, from 0). Before every pass (the first included)
// the Stop flag is tested, so Stop ends the wait at any moment, also while
// an answer trickles in. Until the first byte the pass checks the time-out;
// from then on it takes what has come and ends once the line has been silent
// for longer than `interval`, the buffer is full, or a byte still comes when
// `bound` has passed since the first one (Overlong: an answer that trickles
// in without end).
//
// With an adapter that echoes, `echo` is the request it sends back first: it
// must come whole and unchanged, within the time-out, before the answer; it
// is taken off, and the time-out of the answer starts anew at its end.
// `*echoTaken` tells whether it was. When nothing comes at all the adapter
// sent no echo (EchoMissing); when what comes differs from the request it
// is read to its end like an answer: a whole frame is the device's answer
// with the echo missing (AnswerWithoutEcho), anything else a damaged echo.
// With `function` other than 0 an answer ends as soon as it is whole for that
// function (with a good CRC), without the silence after it; what is damaged
// or longer still ends by the silence.
// Returns None only when Stop was set before anything else ended the wait;
// with EchoDamaged and Overlong, `received` holds what came. `*quietSince`
// is when the line fell quiet: the last byte read, or the end of the wait
// when it ended by the time-out or brought nothing.
WaitEnd WaitForAnswer(const ModbusMaster& master, SerialPort& port, EventPump& pump,
                      int32_t timeout, std::chrono::milliseconds interval,
                      std::chrono::microseconds bound, const std::vector<uint8_t>& echo,
                      uint8_t function, uint8_t* received, uint32_t* count, bool* echoTaken,
                      Clock::time_point* quietSince);

}  // namespace MasterWaits

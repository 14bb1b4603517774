#include "operations/FramePairing.h"

namespace {

// Whether `frame` (its `bytes`) is the answer the waiting `request` must
// get: same slave, its function or that with the exception bit, and the
// length of that answer. Frames of functions the decoder does not decode
// pair by slave, function and what their own bytes say of their length: a
// read of bits or registers (1, 2, 4) answers with 5 + its byte count bytes,
// so a repeated request is no answer; a write of one or many (5, 6, 15) with
// 8; other functions by slave and function alone.
bool Pairs(const DecodedFrame& request, const DecodedFrame& frame,
           const std::vector<uint8_t>& bytes) {
    const size_t size = bytes.size();
    if (frame.address != request.address) return false;
    if (frame.kind == fkException) {
        return frame.function == (request.function | kExceptionBit) &&
               size == kExceptionAnswerSize;
    }
    if (frame.function != request.function) return false;
    if (frame.kind == fkOther) {
        switch (frame.function) {
            case 1:
            case 2:
            case 4:
            case 5:
            case 6:
            case 15:
                return size == WholeAnswerSize(bytes.data(), size);
            default:
                return true;
        }
    }
    return size == ExpectedAnswerSize(request);
}

}  // namespace

MonitorRole FramePairing::RoleOf(const DecodedFrame& frame,
                                 const std::vector<uint8_t>& bytes) const {
    if (frame.kind == fkFragment) return mrUnknown;
    // A bad CRC on a frame whose lengths do not agree either: noise, or
    // frames run together; its function byte proves nothing.
    if (!frame.crcOk && !frame.wellFormed) return mrUnknown;
    if (IsRequestKind(frame.kind)) return mrRequest;
    if (IsAnswerKind(frame.kind)) return mrAnswer;
    // Another function: only pairing can tell an answer from a request.
    return waiting_ && Pairs(waiting_->request, frame, bytes) ? mrAnswer : mrRequest;
}

MonitorFrame FramePairing::Add(LineFrame line) {
    MonitorFrame frame;
    frame.number = next_++;
    frame.time = line.start;
    frame.gap = line.gap;
    frame.pause = line.pause;
    frame.decoded = DecodeFrame(line.bytes.data(), line.bytes.size());
    frame.bytes = std::move(line.bytes);
    const DecodedFrame& decoded = frame.decoded;
    const size_t size = frame.bytes.size();

    frame.role = RoleOf(decoded, frame.bytes);

    ++summary_.frames;
    if (size >= kMinFrameSize && !decoded.crcOk) ++summary_.crcErrors;
    if (frame.role == mrUnknown) {
        ++summary_.unknown;
        return frame;
    }
    AddressCounts& counts = summary_.addresses[decoded.address];
    if (!decoded.crcOk) ++counts.crcErrors;

    if (frame.role == mrRequest) {
        // A new request ends the wait of the one before: it went unanswered.
        if (waiting_) Unanswered();
        ++summary_.requests;
        ++counts.requests;
        if (decoded.address != 0) waiting_ = Waiting{frame.number, decoded};
        return frame;
    }

    if (waiting_ && Pairs(waiting_->request, decoded, frame.bytes)) {
        frame.answers = waiting_->number;
        waiting_.reset();
        ++summary_.answers;
        ++counts.answers;
        if (decoded.kind == fkException) ++counts.exceptions;
    } else {
        ++summary_.unsolicited;
        ++counts.unsolicited;
    }
    return frame;
}

void FramePairing::Unanswered() {
    ++summary_.unanswered;
    ++summary_.addresses[waiting_->request.address].unanswered;
    waiting_.reset();
}

void FramePairing::Finish() {
    if (waiting_) Unanswered();
}

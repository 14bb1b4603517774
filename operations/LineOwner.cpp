/*
 * Take and Free change the holder before they tell the listeners, so a listener that asks IsFree
 * or Holder sees the new state.
 */
#include "operations/LineOwner.h"

#include <utility>

LineHold& LineHold::operator=(LineHold&& other) noexcept {
    // Without this check a self-move would give the line back.
    if (this != &other) {
        Release();
        owner_ = other.owner_;
        other.owner_ = nullptr;
    }
    return *this;
}

void LineHold::Release() {
    LineOwner* owner = owner_;
    // Emptied before Free runs the listeners: a nested Release of this hold then finds null and
    // frees nothing twice.
    owner_ = nullptr;
    if (owner != nullptr) owner->Free();
}

LineHold LineOwner::Take(LineHolder holder, std::function<void()> stop) {
    if (holder_) return LineHold();
    holder_ = holder;
    stop_ = std::move(stop);
    Tell();
    return LineHold(this);
}

void LineOwner::StopHolder() {
    if (holder_ && stop_) stop_();
}

void LineOwner::Free() {
    holder_.reset();
    stop_ = {};
    Tell();
}

int LineOwner::Listen(Listener listener) {
    const int number = nextListener_++;
    listeners_.emplace_back(number, std::move(listener));
    return number;
}

void LineOwner::Unlisten(int number) {
    std::erase_if(listeners_, [number](const auto& entry) { return entry.first == number; });
}

void LineOwner::Tell() {
    // A listener may listen or unlisten meanwhile: tell a copy.
    const auto listeners = listeners_;
    // A listener removed during this round is still called from the copy; one added waits for the
    // next Tell.
    for (const auto& entry : listeners) {
        if (entry.second) entry.second();
    }
}

// Undo and redo steps as whole pictures: an operation may change every pixel and the size, so
// a step keeps the picture rather than a difference.
#include "viewer/UndoHistory.h"

#include <utility>

uint64_t Picture_Bytes(const Picture_State& state) {
    if (state.image == nullptr || state.image->pixels == nullptr) return 0;
    return TargaImage::Byte_Count(state.image->width, state.image->height);
}

Picture_State Copy_Picture(const Picture_State& state, bool& copied) {
    Picture_State copy;
    copy.name = state.name;
    copy.id = state.id;
    copied = true;
    if (state.image == nullptr) return copy;
    copy.image.reset(new TargaImage(state.image->width, state.image->height, state.image->pixels));
    if (copy.image->pixels == nullptr && state.image->pixels != nullptr) {
        copy.image.reset();
        copied = false;
    }
    return copy;
}

bool Undo_History::Record(Picture_State before, Picture_State& current, uint64_t budget) {
    redo_.clear();
    current.id = next_id_++;
    if (Picture_Bytes(before) > budget) {
        undo_.clear();
        return false;
    }
    undo_.push_back(std::move(before));
    while (Bytes() > budget) undo_.pop_front();
    return true;
}

void Undo_History::Forget(Picture_State& current) {
    undo_.clear();
    redo_.clear();
    current.id = next_id_++;
}

bool Undo_History::Undo(Picture_State& current) {
    if (undo_.empty()) return false;
    redo_.push_back(std::move(current));
    current = std::move(undo_.back());
    undo_.pop_back();
    return true;
}

bool Undo_History::Redo(Picture_State& current) {
    if (redo_.empty()) return false;
    undo_.push_back(std::move(current));
    current = std::move(redo_.back());
    redo_.pop_back();
    return true;
}

uint64_t Undo_History::Bytes() const {
    uint64_t total = 0;
    for (const Picture_State& step : undo_) total += Picture_Bytes(step);
    for (const Picture_State& step : redo_) total += Picture_Bytes(step);
    return total;
}

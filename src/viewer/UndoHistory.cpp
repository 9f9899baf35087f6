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
    copy.image->metadata = state.image->metadata;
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

namespace {

// The newest step of `from` becomes current, and current the newest step of `to`.
bool Step_Across(std::deque<Picture_State>& from, std::deque<Picture_State>& to, Picture_State& current) {
    if (from.empty()) return false;
    to.push_back(std::move(current));
    current = std::move(from.back());
    from.pop_back();
    return true;
}

}  // namespace

bool Undo_History::Undo(Picture_State& current) { return Step_Across(undo_, redo_, current); }

bool Undo_History::Redo(Picture_State& current) { return Step_Across(redo_, undo_, current); }

uint64_t Undo_History::Bytes() const {
    uint64_t total = 0;
    for (const Picture_State& step : undo_) total += Picture_Bytes(step);
    for (const Picture_State& step : redo_) total += Picture_Bytes(step);
    return total;
}

// The window's undo and redo: the pictures as they were before each change, kept within a
// memory budget (the oldest dropped first), and which of the states is the one last loaded or
// saved, so that the window knows when closing would lose work.  No toolkit here.
#ifndef PIXMILL_UNDOHISTORY_H
#define PIXMILL_UNDOHISTORY_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "image/TargaImage.h"

// One state of the window's picture: the image (null before any) and the name it goes by.
struct Picture_State {
    std::unique_ptr<TargaImage> image;
    std::string name;
    uint64_t id = 0;  // tells states apart; a new change makes a new id
};

class Undo_History {
public:
    // A change made `current` out of `before` (the picture as it was, moved in here).  The
    // redo steps are dropped; `before` becomes the newest undo step and the oldest steps go
    // until the steps take at most `budget` bytes.  False when `before` alone is larger than
    // the budget: then no step is kept at all, as undoing past the gap would skip a change.
    bool Record(Picture_State before, Picture_State& current, uint64_t budget);
    // A change that could not be kept as a step (its picture could not be copied): every
    // step is dropped.
    void Forget(Picture_State& current);

    // Swaps `current` with the newest undo (redo) step; false when there is none.
    bool Undo(Picture_State& current);
    bool Redo(Picture_State& current);

    // `current` is what was last loaded or saved: nothing to lose.
    void Mark_Saved(const Picture_State& current) { saved_id_ = current.id; }
    // True when `current` holds a picture changed since it was last loaded or saved.
    bool Unsaved(const Picture_State& current) const {
        return current.image != nullptr && current.id != saved_id_;
    }

    size_t Undo_Steps() const { return undo_.size(); }
    size_t Redo_Steps() const { return redo_.size(); }
    // The bytes the pictures of all steps take.
    uint64_t Bytes() const;

private:
    std::deque<Picture_State> undo_;  // oldest first
    std::deque<Picture_State> redo_;  // next redo last
    uint64_t next_id_ = 1;
    uint64_t saved_id_ = 0;  // the empty slot a window starts with has id 0
};

// The bytes a state's picture takes.
uint64_t Picture_Bytes(const Picture_State& state);

// A copy of the state's picture and name (same id), or a state with no image and `copied`
// false when the memory for it cannot be had.
Picture_State Copy_Picture(const Picture_State& state, bool& copied);

#endif

// The window's undo history without a window: exact pictures back through several steps and
// forward again, the memory budget with the oldest steps dropped first, redo lost after a new
// change, and which state counts as unsaved.
#include <gtest/gtest.h>

#include <memory>

#include "support/TestSupport.h"
#include "viewer/UndoHistory.h"

namespace {

Picture_State State_Of(TargaImage* image, const std::string& name = "") {
    Picture_State state;
    state.image.reset(image);
    state.name = name;
    return state;
}

// The window's way of making a change: the picture as it was goes into the history, and the
// change is made on the current state.
bool Change(Undo_History& history, Picture_State& current, TargaImage* changed, uint64_t budget = UINT64_MAX) {
    bool copied = false;
    Picture_State before = Copy_Picture(current, copied);
    EXPECT_TRUE(copied);
    current.image.reset(changed);
    return history.Record(std::move(before), current, budget);
}

struct Expected {
    int width, height;
    unsigned char red;
};

void Expect_Picture(const Picture_State& state, const Expected& expected) {
    ASSERT_NE(state.image, nullptr);
    EXPECT_EQ(state.image->width, expected.width);
    EXPECT_EQ(state.image->height, expected.height);
    const std::unique_ptr<TargaImage> model(Make_Uniform(expected.width, expected.height, expected.red, 0, 0, 255));
    EXPECT_TRUE(Pixels_Of(*state.image) == Pixels_Of(*model));
}

// From no picture: a load, then three changes of colour and size; undone one by one to no
// picture at all, and redone to the last.
TEST(Undo_History, UndoAndRedoGiveBackEachPictureExactly) {
    const Expected steps[] = {{4, 3, 10}, {4, 3, 20}, {2, 2, 30}, {8, 1, 40}};
    Undo_History history;
    Picture_State current;
    for (const Expected& step : steps)
        ASSERT_TRUE(Change(history, current, Make_Uniform(step.width, step.height, step.red, 0, 0, 255)));
    EXPECT_EQ(history.Undo_Steps(), 4u);
    for (int i = 3; i >= 1; --i) {
        ASSERT_TRUE(history.Undo(current));
        Expect_Picture(current, steps[i - 1]);
    }
    ASSERT_TRUE(history.Undo(current));
    EXPECT_EQ(current.image, nullptr);  // before the load
    EXPECT_FALSE(history.Undo(current));
    EXPECT_EQ(history.Redo_Steps(), 4u);
    for (const Expected& step : steps) {
        ASSERT_TRUE(history.Redo(current));
        Expect_Picture(current, step);
    }
    EXPECT_FALSE(history.Redo(current));
    Expect_Picture(current, steps[3]);
}

// Pictures of 4 x 4 (64 bytes) under a budget of 150: two steps are kept, the oldest dropped.
TEST(Undo_History, KeepsTheNewestStepsWithinTheBudget) {
    Undo_History history;
    Picture_State current = State_Of(Make_Uniform(4, 4, 1, 0, 0, 255));
    for (unsigned char red = 2; red <= 5; ++red) {
        ASSERT_TRUE(Change(history, current, Make_Uniform(4, 4, red, 0, 0, 255), 150));
        EXPECT_LE(history.Bytes(), 150u);
    }
    EXPECT_EQ(history.Undo_Steps(), 2u);
    ASSERT_TRUE(history.Undo(current));
    Expect_Picture(current, {4, 4, 4});
    ASSERT_TRUE(history.Undo(current));
    Expect_Picture(current, {4, 4, 3});
    EXPECT_FALSE(history.Undo(current));
}

// A step larger than the whole budget cannot be kept, and the older steps go with it: undoing
// past the change that was not kept would skip it.
TEST(Undo_History, AStepLargerThanTheBudgetClearsTheHistory) {
    Undo_History history;
    Picture_State current = State_Of(Make_Uniform(2, 2, 1, 0, 0, 255));
    ASSERT_TRUE(Change(history, current, Make_Uniform(8, 8, 2, 0, 0, 255), 100));
    EXPECT_FALSE(Change(history, current, Make_Uniform(2, 2, 3, 0, 0, 255), 100));  // 256 bytes
    EXPECT_EQ(history.Undo_Steps(), 0u);
    EXPECT_FALSE(history.Undo(current));
    Expect_Picture(current, {2, 2, 3});
}

TEST(Undo_History, ANewChangeLosesTheRedoSteps) {
    Undo_History history;
    Picture_State current = State_Of(Make_Uniform(2, 2, 1, 0, 0, 255));
    ASSERT_TRUE(Change(history, current, Make_Uniform(2, 2, 2, 0, 0, 255)));
    ASSERT_TRUE(Change(history, current, Make_Uniform(2, 2, 3, 0, 0, 255)));
    ASSERT_TRUE(history.Undo(current));
    ASSERT_TRUE(Change(history, current, Make_Uniform(2, 2, 9, 0, 0, 255)));
    EXPECT_EQ(history.Redo_Steps(), 0u);
    EXPECT_FALSE(history.Redo(current));
    ASSERT_TRUE(history.Undo(current));
    Expect_Picture(current, {2, 2, 2});
}

// Unsaved means changed since the last load or save, whichever way the history went since.
TEST(Undo_History, UnsavedIsAStateOtherThanTheOneLastLoadedOrSaved) {
    Undo_History history;
    Picture_State current;
    EXPECT_FALSE(history.Unsaved(current));  // nothing to lose
    ASSERT_TRUE(Change(history, current, Make_Uniform(2, 2, 1, 0, 0, 255)));
    history.Mark_Saved(current);  // as a load does
    EXPECT_FALSE(history.Unsaved(current));
    ASSERT_TRUE(Change(history, current, Make_Uniform(2, 2, 2, 0, 0, 255)));
    EXPECT_TRUE(history.Unsaved(current));
    ASSERT_TRUE(history.Undo(current));
    EXPECT_FALSE(history.Unsaved(current));  // back to the picture as loaded
    ASSERT_TRUE(history.Undo(current));
    EXPECT_FALSE(history.Unsaved(current));  // no picture
    ASSERT_TRUE(history.Redo(current));
    ASSERT_TRUE(history.Redo(current));
    EXPECT_TRUE(history.Unsaved(current));
    history.Mark_Saved(current);
    EXPECT_FALSE(history.Unsaved(current));
    history.Forget(current);  // a change that could not be kept
    EXPECT_TRUE(history.Unsaved(current));
    EXPECT_EQ(history.Undo_Steps() + history.Redo_Steps(), 0u);
}

}  // namespace

namespace {

// A picture carrying an EXIF block, then `strip`'s change (the same pixels, no EXIF): undo gives
// the block back with the pixels, redo takes it away again.
TEST(Undo_History, TheMetadataComesBackWithThePixels) {
    Undo_History history;
    Picture_State current;
    TargaImage* photo = Make_Uniform(3, 2, 10, 0, 0, 255);
    auto carried = std::make_shared<Image_Metadata>();
    carried->exif = {'M', 'M', 0, 42};
    photo->metadata = carried;
    ASSERT_TRUE(Change(history, current, photo));
    TargaImage* stripped = Make_Uniform(3, 2, 10, 0, 0, 255);
    stripped->metadata = std::make_shared<Image_Metadata>();
    ASSERT_TRUE(Change(history, current, stripped));
    ASSERT_TRUE(history.Undo(current));
    ASSERT_TRUE(current.image->metadata);
    EXPECT_EQ(current.image->metadata->exif, carried->exif);
    ASSERT_TRUE(history.Redo(current));
    EXPECT_TRUE(current.image->metadata->exif.empty());
}

}  // namespace

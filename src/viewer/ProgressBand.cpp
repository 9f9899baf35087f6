// The progress bar and Cancel button: a timer on the event loop reads the command's Progress,
// which the command thread updates; nothing here is touched by that thread.
#include "viewer/ProgressBand.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Progress.H>

#include <cmath>
#include <string>

#include "system/Progress.h"

namespace {

const int c_cancelWidth = 56;
const int c_gap = 4;

}  // namespace

ProgressBand::ProgressBand(Fl_Widget* label, std::function<void()> cancel)
    : label_(label), cancel_(std::move(cancel)) {
    const int x = label->x(), y = label->y(), w = label->w(), h = label->h();
    bar_ = new Fl_Progress(x, y, w - c_cancelWidth - c_gap, h);
    bar_->minimum(0.0f);
    bar_->maximum(1.0f);
    bar_->selection_color(FL_BLUE);
    bar_->labelsize(12);
    bar_->hide();
    cancel_button_ = new Fl_Button(x + w - c_cancelWidth, y, c_cancelWidth, h, "Cancel");
    cancel_button_->callback(Cancel_Pressed, this);
    // The box keeps the keyboard: Enter there must not press the button.
    cancel_button_->clear_visible_focus();
    cancel_button_->hide();
}

ProgressBand::~ProgressBand() { Fl::remove_timeout(Tick, this); }

void ProgressBand::Follow(const Progress& progress) {
    progress_ = &progress;
    Fl::remove_timeout(Tick, this);
    Fl::add_timeout(c_redrawSeconds, Tick, this);
}

void ProgressBand::Stop() {
    Fl::remove_timeout(Tick, this);
    progress_ = nullptr;
    bar_->hide();
    cancel_button_->hide();
    label_->show();
}

void ProgressBand::Tick(void* data) {
    ProgressBand* band = static_cast<ProgressBand*>(data);
    if (band->progress_ == nullptr) return;
    Fl::repeat_timeout(c_redrawSeconds, Tick, data);
    if (band->progress_->Seconds_Running() < c_showAfterSeconds) return;
    const double fraction = band->progress_->Fraction();
    const std::string text = std::to_string(static_cast<int>(std::floor(fraction * 100.0))) + "%";
    band->bar_->value(static_cast<float>(fraction));
    band->bar_->copy_label(text.c_str());
    if (!band->bar_->visible()) {
        band->label_->hide();
        band->bar_->show();
        band->cancel_button_->show();
    }
}

void ProgressBand::Cancel_Pressed(Fl_Widget*, void* data) {
    ProgressBand* band = static_cast<ProgressBand*>(data);
    if (band->cancel_) band->cancel_();
}

// The window's running-command controls in the command band: a progress bar and a Cancel
// button in place of the "Enter Command:" label, shown for a command that has run longer
// than c_showAfterSeconds and hidden when it ends.  The command box beside them keeps the
// running line.
#ifndef PIXMILL_PROGRESSBAND_H
#define PIXMILL_PROGRESSBAND_H

#include <functional>

class Fl_Button;
class Fl_Progress;
class Fl_Widget;
class Progress;

class ProgressBand {
public:
    // Made in the current group, over the label widget `label` (which it hides while shown).
    // `cancel` is called when the Cancel button is pressed.
    ProgressBand(Fl_Widget* label, std::function<void()> cancel);
    ~ProgressBand();
    ProgressBand(const ProgressBand&) = delete;
    ProgressBand& operator=(const ProgressBand&) = delete;

    // Follows `progress` until Stop; shows the bar once the command has run long enough.
    void Follow(const Progress& progress);
    // Hides the bar and brings the label back.
    void Stop();

    static constexpr double c_showAfterSeconds = 0.3;
    static constexpr double c_redrawSeconds = 0.05;

private:
    static void Tick(void* band);
    static void Cancel_Pressed(Fl_Widget*, void* band);

    Fl_Widget* label_;
    Fl_Progress* bar_;
    Fl_Button* cancel_button_;
    std::function<void()> cancel_;
    const Progress* progress_ = nullptr;
};

#endif

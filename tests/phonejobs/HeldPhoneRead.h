#pragma once

#include "GuiGapProbe.h"
#include "PhoneSimulator.h"

namespace testing_support {

// A simulated phone that reads nothing until the GUI thread has turned a few
// times with the host's request waiting unread on its line. A host that held
// the thread for the phone's answer waits for one that cannot come; one that
// keeps the thread turning gets its answer after those turns. The probe's
// gaps are figures to print.
class HeldPhoneRead {
public:
    explicit HeldPhoneRead(phonesim::PhoneSimulator& sim, int turns = 5)
        : sim_(sim)
        , turns_(turns)
        , probe_([this] {
            if (turnsWhileAsking_ < turns_ && sim_.unreadInputBytes() > 0 && ++turnsWhileAsking_ == turns_)
                sim_.setInputStalled(false);
        })
    {
        sim_.setInputStalled(true);
    }
    ~HeldPhoneRead() { sim_.setInputStalled(false); }
    HeldPhoneRead(const HeldPhoneRead&) = delete;
    HeldPhoneRead& operator=(const HeldPhoneRead&) = delete;

    void stop() { probe_.stop(); }
    // Whether the thread turned as often as asked while the request waited.
    bool released() const { return turnsWhileAsking_ == turns_; }
    const GuiGapProbe& probe() const { return probe_; }

private:
    phonesim::PhoneSimulator& sim_;
    int turns_;
    int turnsWhileAsking_ = 0;
    GuiGapProbe probe_;
};

} // namespace testing_support

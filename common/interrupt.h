// Stopping a long call when its host asks (Ctrl-C in a Python host). The host puts a check in
// place for the length of each call it makes; the text passes ask it between sentences, and the
// start-up between the resources it starts, and stop once it says so. The check runs on the
// call's thread, which holds what the host needs to answer it (Python's interpreter lock).
#pragma once

class InterruptCheck {
  public:
    // True when the call is to stop; it may leave the host's reason to stop (Python's pending
    // exception) for the host to raise once the call has returned.
    using Check = bool (*)();

    // Puts `check` in place for this thread's calls until the object goes; checks nest.
    explicit InterruptCheck(Check check);
    ~InterruptCheck();
    InterruptCheck(const InterruptCheck&) = delete;
    InterruptCheck& operator=(const InterruptCheck&) = delete;

    // Whether a check during this scope said stop.
    bool stopped() const { return stopped_; }

  private:
    friend bool Interrupted();
    Check check_;
    bool stopped_ = false;
    InterruptCheck* outer_;
};

// Asks this thread's check, if any; once it has said stop, true for the rest of its scope without
// asking again. False without a check (C++ callers, tests).
bool Interrupted();

// How the programs take the signals that ask them to end: an interrupt (a
// terminal's Ctrl+C), a termination request and a hang-up (a logout).
//
// The rules, for every program:
// - The handler runs on whichever thread the system picks, between any two
//   instructions. It does two async-signal-safe things only: it sets the stop
//   request (a lock-free atomic) and writes one byte to a pipe, and it keeps
//   errno as it found it.
// - The event loop, on the main thread, watches the pipe's other end
//   (platform::ui::Application::endOnStopSignals) and ends the program there,
//   once the handler that woke it has run and not before.
// - Long work reads stopRequested() where it hands control to the event loop,
//   or once per piece where it does not, and unwinds through its ordinary
//   failure path: a file being written beside its target is removed and the
//   target keeps what it held. A file put in place stays in place. Nothing is
//   asked or shown on the way out: nobody is there to answer.
#pragma once

namespace platform {

// An interrupt, a termination request and a hang-up run `onStop`, which must
// be safe in a signal handler; without one they keep what they do. Passing a file size limit raises nothing: the
// write fails with EFBIG and the run reports it as any failed write.
void setUpProcessSignals(void (*onStop)(int));

// The programs' set-up: the handler of the rules above, with the file size
// limit ignored as above. Returns the end of the pipe to watch, or -1 when no
// pipe could be made; the three signals then end the program as by default.
// A second call returns the same end.
int setUpStopSignals();

// True once one of the three signals has arrived after setUpStopSignals.
bool stopRequested();

} // namespace platform

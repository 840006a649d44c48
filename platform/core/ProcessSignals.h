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
// - Long work hands control to the event loop through yieldThenStopRequested,
//   or reads stopRequested() once per piece where it does not hand control
//   away, and unwinds through its ordinary failure path: a file being written
//   beside its target is removed and the target keeps what it held. A file put
//   in place stays in place. Nothing is asked or shown on the way out: nobody
//   is there to answer. The box seams keep that for every caller
//   (platform::messageBox and warningBox, and platform::ui::runModal, which
//   also opens no file dialog); a question or an alert is its caller's to skip.
// - A few short writes finish instead: stopped, they would leave less than
//   they save. In Ostrel: Save Offsets (one copy of the map, holding the
//   offsets the user entered, which a stop would lose), a texture's DDS
//   extraction (a header and one buffer), a texture's injection (its record
//   and its pixels, written in place into the map and bitmaps.map), a
//   picture export (one picture; a mask's is then not asked for) and a
//   model's raw export (two stretches of the map). In Brenvo: the OBJ export
//   and the raw model write (the files of one model, built while the event
//   loop runs and put in place together). Each writes its files and shows
//   nothing more; the event loop ends the program once the action returns to it.
#pragma once

namespace platform {

// The programs' set-up: the handler of the rules above, with the file size
// limit ignored: a write past it fails with EFBIG and the run reports it as
// any failed write. Returns the end of the pipe to watch, or -1 when no
// pipe could be made; the three signals then end the program as by default.
// A second call returns the same end.
int setUpStopSignals();

// True once one of the three signals has arrived after setUpStopSignals.
bool stopRequested();

// Hands control to the event loop, then tells whether the program is to
// stop: a long loop takes both in one call, so it cannot take the one
// without the other, and sees a stop that arrived during the hand-over.
bool yieldThenStopRequested();

} // namespace platform

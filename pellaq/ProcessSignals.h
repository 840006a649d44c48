// How the program takes the signals the user or the system sends it.
#pragma once

namespace pellaq {

// An interrupt, a termination request and a hang-up run `onStop`, which must
// be safe in a signal handler; without one they keep what they do. Passing a file size limit raises nothing: the
// write fails with EFBIG and the run reports it as any failed write.
void setUpProcessSignals(void (*onStop)(int));

} // namespace pellaq

// The records of a meta reference file laid straight into one buffer: the
// size is known before a byte is written, so the buffer grows once and each
// word goes in as one store. A batch export writes a file of these for every
// tag, millions of records.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "zindar/Markers.h"

namespace zindar {

// Replaces `out` with the file for these markers: the reflexives, the lone
// identifiers, the references, "eof!". `out` keeps its room, so a caller
// that writes many files may hand in the same buffer each time.
void writeRefRecords(std::span<const OffsetMarker<Reflexive>> reflexives, const LoneIDList& loneids,
                     const ReferenceList& references, std::vector<uint8_t>& out);

} // namespace zindar

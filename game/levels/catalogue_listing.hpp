#pragma once
// The level catalogue as text: one line per level number 1 to 1101, the number, a
// colon, a space, then the cell indices separated by single spaces.
#include <iosfwd>

namespace qm {

// What `quillmarch levels` prints, so the catalogue can be compared with the generator's.
void PrintCatalogue(std::ostream& out);

}  // namespace qm
